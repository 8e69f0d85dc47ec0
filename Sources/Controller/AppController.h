#pragma once
// The message engine: the base of every component that talks to sensor units. It accepts
// request messages for a unit, queues them, sends them one at a time, has them re-sent on their
// time-outs, hands the unit's answer frames back to the waiting message, disposes of finished
// messages and reports its load (numberOfMessagesChanged) and idleness (isIdle).
//
// All engines serve the same per-unit lists (MessageLists): a unit's queue is sent strictly in
// order, one request in flight per unit, whichever engine queued it; an engine sends only the
// heads it owns. The first engine built alone is connected to the device manager's frames, raw
// chunks and disconnections and hands each frame to the engine that owns the unit's waiting
// message. Every engine lives in the GUI thread; listening messages live in its live-parse
// thread.
//
// A scheduled message belongs to the engine. It leaves through its disposalHook (messageAborted
// when it was not done). A message dropped from its unit's queue or active list unfinished (a
// flush, the unit's clearing, a send to a unit gone offline) reports its abort to the engine that
// owns it, even one never sent; only a message refused at scheduling, and those left at the
// engine's destruction, are released silently.
// A message leaves its unit's active list when it is done or has failed: at its answer, or, when
// its last time-out fails it, once that failure has been reported, so that a unit that stays
// connected but silent holds up no later message of its queue.
// Messages are disposed of only after the engine's own locks are released, so a result slot may
// call back into the engine.
//
// The send tick (3 ms) runs only while this engine owns a queued message or a re-send is due; a
// handled answer sends the unit's next message at once.
//
// The unit commands (state queries, features, settings, reboot, power-off, measurement ids)
// create their messages, connect what the answers update in the unit records and schedule them;
// none waits for an answer.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class DeviceManager;
class MeasurementController;
class GetState;
class Message;
class ParseBtleScan;
class QThread;
class UnitCommandRound;

class AppController : public QObject
{
    Q_OBJECT

public:
    static constexpr int sendTickIntervalMs = 3;
    // Milliseconds the destructor waits for the live-parse thread to end.
    static constexpr unsigned long liveParseThreadStopMs = 5000;

    AppController(DeviceManager* devManager, MeasurementController* measurementController,
                  QObject* parent = nullptr);
    ~AppController() override;

    // Queues the message at the end of its unit's queue; the engine owns it from here on. A
    // message for a unit that is unknown or offline is refused: it is released at once (its
    // signals disconnected) and false is returned. With flushOldCommands the unit's queued and
    // in-flight messages are dropped first, each reporting its abort to its owner, and its
    // receive buffers emptied; what their owners queue for the unit meanwhile goes first.
    bool scheduleMessage(Message* message, bool flushOldCommands);
    // Sends the message now and keeps it in its unit's active list (the tick's send; set-up
    // controllers also call it directly).
    void sendMessageAndListenForAnswer(Message* message, bool isARetry);
    // Registers a listening message once; it moves into this engine's live-parse thread
    // ("liveParsingThread") and is fed every raw chunk of its unit.
    void addListeningMessage(Message* message);

    // The unit's lists in the shared maps, created empty on first access.
    QList<Message*>* scheduledMessages(quint64 serial);
    QList<Message*>* activeMessages(quint64 serial);
    QList<Message*>* listeningMessages(quint64 serial);
    // Messages in all units' scheduled / active lists.
    int numberOfScheduledMessages();
    quint64 numberOfActiveMessages();
    // Emits isIdle (after idleHook) when nothing is queued or active for any unit, and then,
    // when that still holds, MessageEnginesIdle's report for every engine.
    void checkIdle();

    quint64 getMessagesDone() const { return messagesDone; }
    quint64 getMessagesFailed() const { return messagesFailed; }
    quint64 getMessagesTimedOut() const { return messagesTimedOut; }
    quint64 getMessagesAborted() const { return messagesAborted; }

    // A new host measurement with a fresh id, whose id goes to every connected unit; returns the
    // id whether or not any unit is connected.
    quint64 generateNewMeasurement();

    // The send tick: whether it may run at all (tests stop it to show what answer handling
    // sends by itself), and whether it is running now.
    void setSendTickEnabled(bool enabled);
    bool sendTickRunning() const { return scheduleTimer.isActive(); }

public slots:
    virtual void receivedMessageFromDevice(quint64 DeviceSerial, QByteArray dataReceived);
    virtual void receivedDataFromDevice(quint64 DeviceSerial, QByteArray dataReceived);
    virtual void messageDone(quint64 DeviceSerial);
    virtual void messageFailed(quint64 DeviceSerial);
    virtual void messageAborted(quint64 DeviceSerial);
    virtual void messageTimeout(quint64 DeviceSerial);
    virtual void updateNumberOfTasks();

    void sendScheduledMessages();
    // Disposes of one unit's active, listening and scheduled messages (its disconnection).
    void clearMessageLists(quint64 deviceSerial);
    // Disposes of every message of one list, last first.
    void clearMessageList(QList<Message*>* listToDelete);
    // Disposes of all scheduled and active messages of all units; listening messages stay.
    void FlushAllMessages();
    // Disposes of every queued or sent message of this engine whose abort flag is set, at once
    // rather than at its unit's next answer or turn.
    void disposeAbortedMessages();
    // Aborts and disposes of every queued or sent message of this engine at once.
    void disposeOwnMessages();

    // ---- unit commands: each connected unit gets one message; the broadcasts to every
    // connected unit (reboot, power-off, erase, stored settings, feature, event log) report their
    // round's end by commandRoundEnded and return the round's number ----
    int rebootAllDevicesToFirmware();
    int powerOffAllDevices();
    int deleteMeasurementsOnAllDevices();
    int storeSettings();
    void storeSettings(QString device);
    // The feature switch to every connected unit, as the round "Set Feature".
    void setFeature(int featureIndex, bool value);
    int setFeatureOnAllUnits(int featureIndex, bool value);
    void setDeviceFeature(QString device, int featureIndex, bool value);
    void setDoriRole(QString device, bool isAnchor);
    void setPowerManager(int powerManagerToSet);
    // The event log upload (UploadEventLog) and the erase of the event-log block (0, 2, 0)
    // (DeleteFlashBlock), one per connected unit.
    int requestEventLog();
    int deleteEventLog();
    // The state query set: last address, charging flag, state, battery, [charging current],
    // features; nothing for a unit that is not online.
    void requestDeviceState(quint64 dev);
    Q_INVOKABLE void requestDeviceStateQml(QString device);
    void requestDoriConfig(quint64 dev);
    // The firmware query; its answer is written into the record and then decides the follow-up
    // queries (scheduleFwRevDependentInitialQueries).
    void requestDeviceFirmware(quint64 dev);
    void requestBluetoothAddress(quint64 dev);
    // The heart-rate belt scan: a belt listener for every connected unit, then its
    // "<StartBtleScan>" with the unit's queue flushed first.
    void startBtleScanning();
    // A belt listener for the unit, relayed to HeartBeltFound and removed when its answer time
    // is over; not registered.
    ParseBtleScan* getBtleScan(quint64 dev);

public:
    // How long a belt listener waits for its result (40000 ms; tests shorten it).
    void setBtleScanAnswerTime(int ms) { btleScanAnswerTimeMs = ms; }

signals:
    // Relay of the belt listeners: one belt a unit reported.
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);
    void numberOfMessagesChanged(int numberOfMessaages);
    // A command sent to several units has ended for every one of them: `round` is the number the
    // command returned, `report` says what was sent and which units answered (with what they
    // sent back, where it counts), refused, did not answer or went offline; `allAnswered` is
    // false when any unit did not answer.
    void commandRoundEnded(int round, const QString& command, const QString& report, bool allAnswered);
    void isIdle();

protected:
    // Sends one message made by `make` to each of the units as one round, reported by
    // commandRoundEnded when every message has ended or its unit was given up (not answering,
    // or the round's limit passed); `answerText` may describe an answer.
    UnitCommandRound* sendToUnits(const QString& command, const QList<quint64>& serials,
                                  const std::function<Message*(quint64)>& make,
                                  std::function<QString(Message*)> answerText = {});
    virtual void idleHook();
    // Called by requestDeviceState with its state query before it is scheduled (its answer is
    // already connected to the device manager).
    virtual void stateQueryHook(GetState* query);
    void checkPendingMessages(quint64 serial, const QByteArray& frame);
    void checkPendingMessagesPrivate(quint64 serial, const QByteArray& frame);
    void checkListeningMessages(quint64 serial, const QByteArray& bytes);
    void checkListeningMessagesPrivate(quint64 serial, const QByteArray& bytes);
    void removeScheduledMessage(Message* message);
    void connectMessageSlots(Message* message);

    static QString hex(quint64 serial) { return QString::number(serial, 16); }

    DeviceManager* devManager = nullptr;
    MeasurementController* measurementController = nullptr;
    int maxActiveMessages = 1;

protected slots:
    void removeListeningMessage(Message* message);

private slots:
    void scheduleFwRevDependentInitialQueries(quint64 DeviceSerial, QString firmware);

private:
    // Sends the message; false when it was not written (serial 0, unit unknown or offline).
    bool send(Message* message, bool isARetry);
    // The unit's list in `map`, created empty (with the log line `created` and the serial) on
    // first access.
    static QList<Message*>* listIn(QMap<quint64, QList<Message*>*>* map, quint64 serial, const char* created);
    // Takes the message out of the unit's list in `map`; true when it was listed there.
    static bool takeFrom(QMap<quint64, QList<Message*>*>* map, quint64 serial, Message* message);
    // Ends a message without any result signal: signals disconnected, timer stopped, deleted later.
    static void releaseSilently(Message* message);
    // Disposes of the messages, last first.
    static void dispose(const QList<Message*>& messages);
    // Disposes of messages dropped from a queue or an active list, last first: each reports its
    // abort to its owner, one that was never sent too (its result signals are connected first).
    static void disposeDropped(const QList<Message*>& messages);
    // Starts the tick when it may run; stops it when this engine owns no queued message and no
    // re-send is due.
    void startSendTick();
    void updateSendTick();
    // A message that ended as done or failed outside answer handling (a farewell command's
    // time-out, the last time-out of a silent unit): it leaves the active list so that its unit's
    // queue goes on, and the engines report idle when nothing is left.
    void finishEndedMessage(const QObject* ended);
    QList<quint64> connectedSerials() const;
    // Connects the query's answer to the device manager's update slot, then schedules it.
    template <typename Query, typename Answer, typename Update>
    void scheduleQuery(Query* query, Answer answer, Update update)
    {
        connect(query, answer, devManager, update);
        scheduleMessage(query, false);
    }

    quint64 messagesDone = 0;
    quint64 messagesFailed = 0;
    quint64 messagesTimedOut = 0;
    quint64 messagesAborted = 0;
    QMap<quint64, QList<Message*>*>* activeMessageList = nullptr;
    QMap<quint64, QList<Message*>*>* scheduledMessageList = nullptr;
    QMap<quint64, QList<Message*>*>* listeningMessageList = nullptr;
    QMutex scheduledMessageMutex;
    QMutex activeMessageMutex;
    QTimer scheduleTimer;
    bool sendTickEnabled = true;
    int btleScanAnswerTimeMs = 40000;
    QThread* liveParseThread = nullptr;

    // The engine connected to the device manager's signals (the first one built).
    static AppController* devManagerSlotsConnected;
    // Depth of answer handling in progress (any engine): a message done there is disposed of
    // by that handling.
    static int answerHandlingDepth;
};
