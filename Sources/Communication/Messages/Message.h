#pragma once
// Base of the unit protocol's messages.
//
// A request composes itself into one frame: "<msg>", the message number, the command tag, the
// payload as it is, "</msg>" CR LF (no checksum, no length, no escaping). The unit answers with
// the same envelope, the request's number and the answer tag with its data, or the failure tag
// and one signed error code. The message matches answers by number and tag, retries on its
// timer and ends as done, failed or aborted through its signals. Listening messages are not
// sent; they receive what a unit pushes through tryToParseStream.
//
// The payload readers need no message object: the protocol parsers and the track parsing of
// recorded samples both read big-endian fields with them. Every reader checks that the field
// lies inside the array; when it does not, it reports *ok false, returns 0 and leaves the index
// where it was, so a caller can stop at the first failed field and knows where it failed.

#include <atomic>
#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

class AppController;
class FlashAddress;
class QEvent;
class QThread;

class Message : public QObject
{
    Q_OBJECT

public:
    static const QByteArray kStartStreamToken; // "<msg>"
    static const QByteArray kEndStreamToken;   // "</msg>" CR LF
    static constexpr int maxStreamDataBufferSize = 2048;
    // Per unit serial, the number the next new request to that unit gets. Touched only on the
    // thread that composes (the engine's), so it has no lock.
    static QMap<quint64, quint8> messageNumberPerDevice;

    explicit Message(quint64 deviceSerial);
    // A message to a link whose unit is not known yet (the identification query); serial 0.
    explicit Message(const QString& identifier);
    ~Message() override;

    virtual void Init();
    // True when the last complete frame found in `data` was this message's answer and was
    // accepted.
    virtual bool tryToParse(const QByteArray& data);
    virtual bool tryToParseBody(const QByteArray& data, int numberIndex, int end);
    virtual bool tryToParseResponseData(const QByteArray& data, int start, int end);
    virtual bool matchesExpectedLength(int start, int end);
    virtual quint32 iterationsNeeded();
    virtual quint32 iterationsLeft();
    virtual void reset();
    virtual void BeforeComposeHook() = 0;
    virtual void successfullyParsedHook();
    virtual void failedToParseHook();
    virtual void messageFailedHook();
    virtual void messageTimeoutHook();
    virtual void disposalHook();
    virtual bool reschedule();
    virtual bool expectsMoreResponses();
    // Whether the unit's silence after this request tells anything: false for requests after
    // which a unit may restart or leave without a word (reboot, power-off), so that a unit
    // whose link stays is not taken for one that stopped answering.
    virtual bool awaitsAnswer() const { return true; }

    // Numbers the message (unless it is a re-send or has no unit) and builds its frame. The
    // retry timer is not started here.
    QByteArray Compose();
    // Start and stop the retry timer in the timer's own thread (queued when called from another
    // one): a data upload's slots run in its own thread while its frames are parsed in the
    // engine's.
    void startRetryTimer();
    void stopRetryTimer();
    void setRetryTime(quint32 ms);
    quint32 retryTime() const { return retryTimeMs; }
    // With a count above 0, that many time-outs in a row after each of which the unit had sent
    // nothing at all (no frame since the retry timer last started, a whole answer time) fail the
    // request at once instead of sending it again: the unit is gone, whatever the retry count
    // would still allow. 0 (the default) leaves the retries alone.
    void setSilenceEndsRequest(int silentTimeOuts) { silentTimeOutsToFail = silentTimeOuts; }
    // The request failed because its unit sent nothing through a whole answer time.
    bool failedUnanswered() const { return unitWentSilent; }
    // The engine wrote the request; a re-send is `retry`. Emits requestSent for a first send.
    void written(bool retry);
    void setIsARetry(bool retry) { isARetry = retry; }
    void setController(AppController* owner) { controller = owner; }
    AppController* getController() const { return controller; }
    void setSerial(quint64 serial) { deviceSerial = serial; }
    quint64 getDeviceSerial() const { return deviceSerial; }
    QString getInterfaceIdentifier() const { return Identifier; }
    // The command tag as text, up to its first zero byte.
    QString getCommandToken() const;
    quint8 getMessageNumber() const { return messageNumber; }
    int getExpectedDataLength() const { return expectedDataLength; }
    QByteArray getResponseToken() const { return responseToken; }
    QByteArray getPayLoad() const { return payLoad; }
    QString getDescription() const { return Description; }
    quint16 getRetryCounter() const { return retryCounter; }

    // Bookkeeping of an accepted answer: counter back to 0, answer time, timer restarted while
    // more answers are expected, stopped otherwise.
    void answerReceived();

    bool done() const { return isDone; }
    void setDone() { isDone = true; }
    bool failed() const { return isFailed; }
    bool wantsToRetry() const { return doRetry; }
    bool wantsToAbort() const { return abortFlag; }
    bool slotsConnected() const { return isSlotsConnected; }
    void setSlotsConnected(bool connected) { isSlotsConnected = connected; }

    // Milliseconds from the last compose to the answer; 0 reads as 1 (and is stored so).
    quint16 GetAnswerTime();
    double answerSizeInkBytes() const;
    // Kilobytes per second of the last answer.
    double getDataRate();

    // Listening side: moves the message and its timer to `thread`, which gets the name.
    void registerWorkerThread(QThread* thread, const QString& name);
    // Appends to the stream buffer and keeps only its last 2048 bytes; the caller holds
    // bufferMutex.
    void appendToMessageBuffer(const QByteArray& data);
    QByteArray streamBuffer() const { return MessageDataBuffer; }

    // Payload writers: most significant byte first from `index`, which advances by the width.
    void composeUInt8(quint8 value, int& index);
    void composeUInt16(quint16 value, int& index);
    void composeUInt32(quint32 value, int& index);
    void composeUInt64(quint64 value, int& index);
    void AddressToPayLoad(const FlashAddress& address);
    void AddressRangeToPayLoad(const FlashAddress& start, const FlashAddress& stop);

    static quint8 parseUInt8(const QByteArray& data, quint64& index, bool* ok = nullptr);
    static quint16 parseUInt16(const QByteArray& data, quint64& index, bool* ok = nullptr);
    // A 24-bit field (load-cell components of the bed sensor units).
    static quint32 parseUInt24(const QByteArray& data, quint64& index, bool* ok = nullptr);
    static quint32 parseUInt32(const QByteArray& data, quint64& index, bool* ok = nullptr);
    // A 40-bit field; never sign-extended.
    static quint64 parseUnsigned5Bytes(const QByteArray& data, quint64& index, bool* ok = nullptr);
    static quint64 parseUInt64(const QByteArray& data, quint64& index, bool* ok = nullptr);
    // The 16-byte firmware text: Latin-1 up to the first zero byte; "-" when fewer than 16
    // bytes are left.
    static QString parseFirmware(const QByteArray& data, quint64& index, bool* ok = nullptr);

    // A raw sample value of 1, 2, 3, 4, 5 or 8 bytes, two's complement when Signed (except the
    // 40-bit form), times ScaleFactor. Any other width reads nothing, reports *ok false and
    // gives 0.
    static double parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const QByteArray& data,
                                   quint64& index, bool* ok = nullptr);

    // The same on raw bytes (the hot path of the track parsers): `size` bytes at `data`.
    static double parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const char* data,
                                   quint64 size, quint64& index, bool* ok);

    // True when the two bytes after the `length` bytes from `offset` hold their CRC-16/ARC, high
    // byte first. Never reads outside the array.
    static bool checkCRC(const QByteArray& data, quint64 offset, quint16 length);

signals:
    void messageAborted(quint64 deviceSerial);
    void messageDone(quint64 deviceSerial);
    void messageFailed(quint64 deviceSerial);
    void messageTimeout(quint64 deviceSerial);
    // The request was written to its unit for the first time (re-sends are not reported).
    void requestSent(quint64 deviceSerial);

public slots:
    void timedOut();
    void abort();
    virtual bool tryToParseStream(const QByteArray& data);

protected:
    // Takes up, before a deferred deletion, what disposeLater() handed over.
    bool event(QEvent* e) override;
    // Deletes the message in its own thread once control returns there (deleteLater). The
    // thread that disposes of it may be another one; what it wrote reaches the deleting thread
    // through Qt's event queue, which ThreadSanitizer does not see, so the hand-over is announced.
    void disposeLater();
    // A failure answer: the tag lies at `tagIndex` of a frame whose end token starts at `end`.
    // Logs the line to "DeviceErrorLog.txt" and fails the message.
    void handleFailureAnswer(const QByteArray& data, int tagIndex, int end);
    // For commands after which a unit may leave its link: ends the message as done, without a
    // re-send, when its first time-out passed without an answer.
    void endUnansweredAsDone();
    // Page reads: an answer frame that is no page (data of the wrong length) counts as a lost
    // answer: the request is sent again at once, against the retry limit, and the message fails
    // after the last try. False when it failed.
    bool askAgainAfterBadAnswer();
    // Range reads, where a unit answers one request with one frame per page numbered after it:
    // a page frame was taken, so the next frame and the unit's next request carry the
    // following number.
    void pageFrameTaken();
    // A range read ended with `frames` page frames still to come: the unit's counter moves past
    // them, so that no later request takes one of them as its answer.
    void skipPageFramesToCome(quint32 frames);

    quint8 messageNumber = 0;
    QByteArray commandToken;
    QByteArray payLoad;
    QString Identifier;
    quint64 deviceSerial = 0;
    int expectedDataLength = 0;
    QByteArray responseToken;
    QByteArray responseTokenNOK;
    bool isDone = false;
    bool doReschedule = false;
    QTimer* retryTimer = nullptr;
    quint32 retryTimeMs = 3000;
    // Written by the thread that parses answers and by the retry timer's thread.
    std::atomic<quint16> retryCounter { 0 };
    quint16 maxRetries = 20;
    std::atomic<bool> doRetry { false };
    std::atomic<bool> isFailed { false };
    bool isSlotsConnected = false;
    QString Description;
    quint16 answerTime = 65535;
    quint64 startTimeStamp = 0;
    bool abortFlag = false;
    AppController* controller = nullptr;
    QMutex parseMutex;
    QMutex bufferMutex;
    QByteArray MessageDataBuffer;
    QThread* workerThread = nullptr;
    bool isARetry = false;
    int silentTimeOutsToFail = 0;
    // A frame of the unit came since the retry timer last started, and the time-outs in a row
    // without one (written by the thread that parses answers and by the retry timer's thread).
    std::atomic<bool> heardSinceTimerStart { false };
    std::atomic<int> silentTimeOuts { 0 };
    std::atomic<bool> unitWentSilent { false };

private:
    // The first complete frame in `data` that carries this message's number with the failure
    // tag right after it; -1 when there is none. `end` receives its end token's index.
    int findOwnRefusal(const QByteArray& data, int* end) const;
};
