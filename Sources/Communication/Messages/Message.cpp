/*
 * Builds request frames, matches incoming frames to them and decides when a request is repeated,
 * finished or given up. Compose numbers and frames the request; tryToParse looks for a refusal
 * first and then passes complete frames to tryToParseBody, which checks number, tag and length
 * before the data hook runs. answerReceived and timedOut work on the same retry counter and timer,
 * and the hooks emit the signals an owner reacts to. The number counters are static and shared by
 * the messages to one unit. Big-endian field readers and writers serve both directions.
 */
#include "Message.h"

#include "Datalayer/FlashAddress.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "TsanAnnotations.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QMutexLocker>
#include <QThread>

#include <cstring>

namespace {

// Dynamic property with the signed code of the unit's failure answer (absent when the message
// failed without one).
const char* const kFailureCodeProperty = "unitErrorCode";

// Reads `width` bytes most significant first when they lie inside the array.
inline bool readBigEndian(const char* data, quint64 size, quint64& index, int width, quint64* value)
{
    // The order matters because the values are unsigned: with index past size, size - index would
    // wrap to a huge number and pass the check.
    if (index > size || size - index < quint64(width))
        return false;
    const auto* p = reinterpret_cast<const uchar*>(data) + index;
    // Each pass shifts the earlier bytes up by eight bits: 01 02 03 gives 0x01, 0x0102, then
    // 0x010203.
    quint64 v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | p[i];
    *value = v;
    index += quint64(width);
    return true;
}

// Common body of the fixed-width readers. T only sets the result type; width decides how many
// bytes are consumed, so a 3-byte field can go into a 32-bit T.
template <typename T>
T readField(const QByteArray& data, quint64& index, bool* ok, int width)
{
    quint64 value = 0;
    const bool read = readBigEndian(data.constData(), quint64(data.size()), index, width, &value);
    if (ok)
        *ok = read;
    return read ? T(value) : T(0);
}

// Two's complement of a field of `bits` bits.
inline qint64 signExtend(quint64 value, int bits)
{
    // Flipping the sign bit and subtracting it gives the signed value. For 8 bits, 0xFE becomes
    // 126, minus 128 is -2; 0x05 becomes 133, minus 128 is 5. Bits above the field must be zero.
    const quint64 signBit = quint64(1) << (bits - 1);
    return qint64((value ^ signBit) - signBit);
}

} // namespace

quint8 Message::parseUInt8(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint8>(data, index, ok, 1);
}

quint16 Message::parseUInt16(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint16>(data, index, ok, 2);
}

quint32 Message::parseUInt24(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint32>(data, index, ok, 3);
}

quint32 Message::parseUInt32(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint32>(data, index, ok, 4);
}

quint64 Message::parseUnsigned5Bytes(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint64>(data, index, ok, 5);
}

quint64 Message::parseUInt64(const QByteArray& data, quint64& index, bool* ok)
{
    return readField<quint64>(data, index, ok, 8);
}

double Message::parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const QByteArray& data,
                                 quint64& index, bool* ok)
{
    return parseScalarValue(ByteWidth, Signed, ScaleFactor, data.constData(), quint64(data.size()), index, ok);
}

double Message::parseScalarValue(quint8 ByteWidth, bool Signed, double ScaleFactor, const char* data, quint64 size,
                                 quint64& index, bool* ok)
{
    bool read = false;
    quint64 raw = 0;
    double value = 0.0;
    switch (ByteWidth) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
        read = readBigEndian(data, size, index, ByteWidth, &raw);
        if (read) {
            // Eight bytes fill a qint64, so the cast alone gives the sign; narrower fields need
            // their top bit extended.
            if (Signed)
                value = double(ByteWidth == 8 ? qint64(raw) : signExtend(raw, ByteWidth * 8));
            else
                value = double(raw);
        }
        break;
    case 5:
        // The 40-bit field is unsigned whatever the channel says.
        read = readBigEndian(data, size, index, 5, &raw);
        if (read)
            value = double(raw);
        break;
    default:
        break;
    }
    if (ok)
        *ok = read;
    return read ? value * ScaleFactor : 0.0;
}

QString Message::parseFirmware(const QByteArray& data, quint64& index, bool* ok)
{
    constexpr quint64 kWidth = 16;
    const quint64 size = quint64(data.size());
    if (index > size || size - index < kWidth) {
        if (ok)
            *ok = false;
        return QStringLiteral("-");
    }
    const char* start = data.constData() + index;
    // The text may fill all 16 bytes without a terminator, so the search is bounded and the length
    // is passed on explicitly.
    const char* zero = static_cast<const char*>(memchr(start, 0, kWidth));
    const int length = zero ? int(zero - start) : int(kWidth);
    // Steps over the whole field even when the text is shorter, so that the next reader starts
    // behind the padding.
    index += kWidth;
    if (ok)
        *ok = true;
    return QString::fromLatin1(start, length);
}

bool Message::checkCRC(const QByteArray& data, quint64 offset, quint16 length)
{
    const quint64 size = quint64(data.size());
    // The block and its two CRC bytes must both fit: offset 4 with length 10 needs at least 16
    // bytes.
    if (offset > size || size - offset < quint64(length) + 2)
        return false;
    // The CRC routine takes a 16-bit offset: hand it the block's own start instead.
    const quint16 crc = Helper::CRC16(data.constData() + offset, 0, length);
    const auto* p = reinterpret_cast<const uchar*>(data.constData()) + offset + length;
    return p[0] == quint8(crc >> 8) && p[1] == quint8(crc & 0xFF);
}

// ---- payload writers ----

namespace {

// Fills the field from its last byte backwards: 0x1234 at index 0 gives 12 34 and leaves index at
// 2. The payload grows when the field reaches past its end, but is not shortened here.
void writeBigEndian(QByteArray& payLoad, quint64 value, int width, int& index)
{
    if (index < 0)
        index = 0;
    if (payLoad.size() < index + width)
        payLoad.resize(index + width);
    for (int i = width - 1; i >= 0; --i) {
        payLoad[index + i] = char(value & 0xFF);
        value >>= 8;
    }
    index += width;
}

} // namespace

void Message::composeUInt8(quint8 value, int& index)
{
    writeBigEndian(payLoad, value, 1, index);
}

void Message::composeUInt16(quint16 value, int& index)
{
    writeBigEndian(payLoad, value, 2, index);
}

void Message::composeUInt32(quint32 value, int& index)
{
    writeBigEndian(payLoad, value, 4, index);
}

void Message::composeUInt64(quint64 value, int& index)
{
    writeBigEndian(payLoad, value, 8, index);
}

// Uses 1, 2 and 1 bytes: lun 1, block 0x0203 and page 4 become 01 02 03 04. The resize cuts off
// what a longer payload held before.
void Message::AddressToPayLoad(const FlashAddress& address)
{
    payLoad.resize(4);
    int index = 0;
    composeUInt8(address.getLun(), index);
    composeUInt16(address.getBlock(), index);
    composeUInt8(address.getPage(), index);
}

// The index runs on through both passes, so start fills bytes 0 to 3 and stop bytes 4 to 7.
void Message::AddressRangeToPayLoad(const FlashAddress& start, const FlashAddress& stop)
{
    payLoad.resize(8);
    int index = 0;
    for (const FlashAddress* address : { &start, &stop }) {
        composeUInt8(address->getLun(), index);
        composeUInt16(address->getBlock(), index);
        composeUInt8(address->getPage(), index);
    }
}

// ---- frame, numbering, answers and retries ----

const QByteArray Message::kStartStreamToken = QByteArrayLiteral("<msg>");
const QByteArray Message::kEndStreamToken = QByteArrayLiteral("</msg>\r\n");
QMap<quint64, quint8> Message::messageNumberPerDevice;

namespace {

quint64 nowMs()
{
    return quint64(QDateTime::currentMSecsSinceEpoch());
}

// `needle` inside data[from, to); -1 when it is not there. Copies nothing.
int indexWithin(const QByteArray& data, const QByteArray& needle, int from, int to)
{
    // Rejecting an empty needle keeps the access to its first byte valid, and a range shorter than
    // the needle would put last before begin.
    if (needle.isEmpty() || from < 0 || to > data.size() || to - from < needle.size())
        return -1;
    const char* begin = data.constData() + from;
    // The last position at which the whole needle still fits before `to`.
    const char* last = data.constData() + to - needle.size();
    for (const char* p = begin; p <= last; ++p) {
        // Jumps to the next possible first byte; the full comparison is made only there.
        p = static_cast<const char*>(memchr(p, needle.at(0), size_t(last - p) + 1));
        if (!p)
            return -1;
        if (memcmp(p, needle.constData(), size_t(needle.size())) == 0)
            return int(p - data.constData());
    }
    return -1;
}

} // namespace

// Init clears the serial, so the serial has to be stored after it. The timer gets no parent, which
// allows it to be moved and deleted separately.
Message::Message(quint64 serial)
    : QObject(nullptr)
    , retryTimer(new QTimer())
{
    Message::Init();
    deviceSerial = serial;
}

Message::Message(const QString& identifier)
    : QObject(nullptr)
    , retryTimer(new QTimer())
{
    Message::Init();
    Identifier = identifier;
}

Message::~Message()
{
    // A timer is stopped and deleted only in its own thread; a message that lives in another
    // thread than its timer hands it over (after any stop already queued there).
    if (retryTimer->thread() == QThread::currentThread())
        delete retryTimer;
    else
        retryTimer->deleteLater();
}

// Restores the default answer tags, flags, counters and retry time. The command tag, the payload
// and the silence limit keep their values. Subclasses with other tags have to set them afterwards,
// in their constructor or in BeforeComposeHook.
void Message::Init()
{
    Identifier.clear();
    answerTime = 65535;
    deviceSerial = 0;
    responseToken = QByteArrayLiteral("<OK>");
    responseTokenNOK = QByteArrayLiteral("<NOK>");
    maxRetries = 20;
    expectedDataLength = 0;
    isDone = false;
    isFailed = false;
    unitWentSilent = false;
    heardSinceTimerStart = false;
    silentTimeOuts = 0;
    doReschedule = false;
    doRetry = false;
    isSlotsConnected = false;
    abortFlag = false;
    isARetry = false;
    retryCounter = 0;
    messageNumber = 0;
    setRetryTime(3000);
    // Init runs again on a reset; the unique connection keeps one expiry from calling timedOut
    // twice.
    connect(retryTimer, &QTimer::timeout, this, &Message::timedOut, Qt::UniqueConnection);
}

void Message::reset()
{
    Init();
}

QString Message::getCommandToken() const
{
    const int zero = commandToken.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? commandToken : commandToken.left(zero));
}

void Message::setRetryTime(quint32 ms)
{
    retryTimeMs = ms;
    // QTimer takes an int, so a longer time is capped rather than turned negative.
    retryTimer->setInterval(int(qMin<quint32>(ms, quint32(INT_MAX))));
    qDebug().noquote() << " set retry time of message " << metaObject()->className() << " to : " << ms;
}

// The queued form calls the timer's own slot by name: Qt carries nothing of ours across then,
// whereas a functor's captures would cross through Qt's queue out of ThreadSanitizer's sight.
void Message::startRetryTimer()
{
    // Begins a new silence check: only frames parsed from here on count as a sign of the unit at
    // the next time-out.
    heardSinceTimerStart = false;
    QTimer* timer = retryTimer;
    if (timer->thread() == QThread::currentThread())
        timer->start();
    else
        QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection);
}

void Message::stopRetryTimer()
{
    QTimer* timer = retryTimer;
    if (timer->thread() == QThread::currentThread())
        timer->stop();
    else
        QMetaObject::invokeMethod(timer, "stop", Qt::QueuedConnection);
}

QByteArray Message::Compose()
{
    // A re-send keeps its number, so a late answer to the earlier sending still matches. With
    // serial 0 no counter is used and the number stays 0 from Init.
    if (deviceSerial != 0 && !isARetry) {
        // A unit without an entry gets one with value 0. The reference writes the increment below
        // straight back into the map.
        quint8& next = messageNumberPerDevice[deviceSerial];
        messageNumber = next;
        // Wraps from 255 to 0, as the frame has a single byte for the number.
        next = quint8(next + 1);
    }
    // Has to run before the frame is put together, because subclasses may set the command tag,
    // payload and answer tags in it.
    BeforeComposeHook();
    QByteArray frame;
    frame.reserve(kStartStreamToken.size() + 1 + commandToken.size() + payLoad.size() + kEndStreamToken.size());
    frame.append(kStartStreamToken);
    frame.append(char(messageNumber));
    frame.append(commandToken);
    frame.append(payLoad);
    frame.append(kEndStreamToken);
    // This frame is the re-send that was asked for; with the flag left set, wantsToRetry would go
    // on asking.
    doRetry = false;
    startTimeStamp = nowMs();
    qCDebug(vkTesting) << "Result: " << frame;
    qCDebug(vkTesting).noquote() << "Message" << this << " " << Description
                                 << " retrytimer interval when starting : " << retryTimer->interval();
    return frame;
}

// The refusal tag must directly follow the number. In "<msg>", number, "<NOK>", code, end token,
// the tag is at 6, the code at 11 and the end token at 12. Frames with another number or tag are
// passed over.
int Message::findOwnRefusal(const QByteArray& data, int* end) const
{
    const int headerSize = kStartStreamToken.size() + 1;
    int from = 0;
    while (true) {
        const int start = indexWithin(data, kStartStreamToken, from, data.size());
        if (start < 0)
            return -1;
        const int frameEnd = indexWithin(data, kEndStreamToken, start + headerSize, data.size());
        if (frameEnd < 0)
            return -1;
        const int tag = start + headerSize;
        if (quint8(data.at(start + kStartStreamToken.size())) == messageNumber && !responseTokenNOK.isEmpty()
            && frameEnd - tag >= responseTokenNOK.size()
            && memcmp(data.constData() + tag, responseTokenNOK.constData(), size_t(responseTokenNOK.size())) == 0) {
            *end = frameEnd;
            return tag;
        }
        from = frameEnd;
    }
}

// Takes the frames of one buffer in order until one ends the message or no complete frame is left.
// Hooks and signals run while parseMutex is held, and it is not recursive, so a directly connected
// slot must not call tryToParse on this message again.
bool Message::tryToParse(const QByteArray& data)
{
    qCDebug(vkUpload) << "try to parse " << data.size() << " bytes";
    QMutexLocker lock(&parseMutex);
    // Whatever the frame is, the unit is there.
    heardSinceTimerStart = true;

    // A refusal is short: look for it before the length gate, so that a message expecting a
    // long answer (a page read) fails at once instead of being retried.
    int refusalEnd = -1;
    const int refusal = findOwnRefusal(data, &refusalEnd);
    if (refusal >= 0) {
        handleFailureAnswer(data, refusal, refusalEnd);
        return false;
    }

    // An expected length of -1 passes this gate with any size, so answers of variable length are
    // always examined.
    if (data.size() < expectedDataLength)
        return false;

    bool result = false;
    int count = 0;
    int from = 0;
    while (true) {
        const int start = indexWithin(data, kStartStreamToken, from, data.size());
        if (start < 0)
            break;
        // Past the start token and the number at least, so that a frame is never cut inside
        // its own header; past the expected data when the length is known.
        const int endFrom = start + kStartStreamToken.size() + 1 + qMax(0, expectedDataLength);
        // For start 0 and one expected data byte, endFrom is 5 + 1 + 1 = 7. When the buffer ends
        // earlier, the cap leaves an empty range, which gives -1 and ends the loop.
        const int end = indexWithin(data, kEndStreamToken, qMin(endFrom, data.size()), data.size());
        if (end < 0)
            break;
        result = tryToParseBody(data, start + kStartStreamToken.size(), end);
        ++count;
        // The slash keeps the end token from matching as a start token, so the search can go on
        // from here.
        from = end;
        if (isFailed || isDone)
            break;
    }
    qCDebug(vkUpload) << "messages parsed " << count << " in " << data.size() << " bytes";
    return result;
}

// Locates the data between the answer tag and the end token. For the answer to GetState, the
// number is at 5, "<SndState>" at 6 to 15, the data at 16 and the end token at 17, so the length
// is 17 - 16 = 1.
bool Message::tryToParseBody(const QByteArray& data, int numberIndex, int end)
{
    const quint8 received = quint8(data.at(numberIndex));
    qCDebug(vkUpload).noquote() << "Message : " << getCommandToken() << " Tries to parseBody. Msg Number: "
                                << received << " look for Response: " << responseToken;
    // Another number is not a failure: the flags and the timer stay as they are, and a later frame
    // can still be the answer.
    if (received != messageNumber) {
        qCDebug(vkUpload) << "potential ERROR: message number other than expected expected: " << messageNumber
                          << " received: " << received;
        return false;
    }
    // Both tags count only inside this frame, between its number and its end token.
    const int tag = indexWithin(data, responseToken, numberIndex + 1, end);
    if (tag < 0) {
        const int nok = indexWithin(data, responseTokenNOK, numberIndex + 1, end);
        if (nok >= 0)
            handleFailureAnswer(data, nok, end);
        return false;
    }
    const int dataStart = tag + responseToken.size();
    // Wrong length and rejected data both go through the overridable hook, so a subclass can react
    // in another way than failing.
    if (!matchesExpectedLength(dataStart, end)) {
        failedToParseHook();
        return false;
    }
    if (!tryToParseResponseData(data, dataStart, end)) {
        failedToParseHook();
        return false;
    }
    // Runs before the success hook, so that the timer is stopped and the answer time stored when
    // messageDone is emitted.
    answerReceived();
    if (!expectsMoreResponses())
        isDone = true;
    successfullyParsedHook();
    return true;
}

void Message::handleFailureAnswer(const QByteArray& data, int tagIndex, int end)
{
    int codeIndex = tagIndex + responseTokenNOK.size();
    // The short failure tag "<NOK" of the page reads: the unit sends "<NOK>", and that ">"
    // belongs to the tag, not to the code.
    if (!responseTokenNOK.endsWith('>') && codeIndex < end && data.at(codeIndex) == '>')
        ++codeIndex;
    QString codeText;
    // When the frame ends right behind the tag, the property stays unset and the log says the code
    // is missing.
    if (codeIndex < end) {
        // The byte is signed: 0xFB is code -5.
        const int code = qint8(data.at(codeIndex));
        // The unit's own code, for the engine that reports the failure to the user.
        setProperty(kFailureCodeProperty, code);
        codeText = QString::number(code) + QStringLiteral(": ") + VelkorHelper::stringFromFwErrorCode(code);
    } else {
        codeText = QStringLiteral("missing");
    }
    const QString line = QDateTime::currentDateTime().toString(Qt::TextDate) + QStringLiteral("\tMessage ")
        + getCommandToken() + QStringLiteral(" on device ") + QString::number(deviceSerial, 16)
        + QStringLiteral(" with FW ") + VelkorHelper::getInstance()->getDeviceFw(deviceSerial)
        + QStringLiteral(" NOK with error code ") + codeText;
    qWarning().noquote() << line;
    Helper::debugToFile(QStringLiteral("DeviceErrorLog.txt"), line);
    // Comes last, so that receivers of messageFailed can already read the code property.
    messageFailedHook();
}

bool Message::tryToParseResponseData(const QByteArray&, int, int)
{
    return true;
}

// The length must match exactly unless it is -1; the default of 0 accepts only an answer without
// data.
bool Message::matchesExpectedLength(int start, int end)
{
    return expectedDataLength == -1 || expectedDataLength == end - start;
}

quint32 Message::iterationsNeeded()
{
    return 1;
}

quint32 Message::iterationsLeft()
{
    return 1;
}

// While an override returns true, an accepted answer restarts the timer, and the base code neither
// sets isDone nor emits messageDone.
bool Message::expectsMoreResponses()
{
    return false;
}

void Message::answerReceived()
{
    // Each accepted answer restores the full number of tries, so in a transfer of several answers
    // the limit counts only the tries since the last one.
    retryCounter = 0;
    answerTime = quint16((nowMs() - startTimeStamp) & 0xFFFF);
    qCDebug(vkTiming).noquote() << "Message " << getCommandToken() << " done in : " << answerTime
                                << " miliseconds, kB/s" << getDataRate();
    if (expectsMoreResponses()) {
        startRetryTimer();
        startTimeStamp = nowMs();
        qCDebug(vkTesting) << "interval Directly after start:  " << retryTimer->interval();
    } else {
        stopRetryTimer();
    }
}

void Message::successfullyParsedHook()
{
    if (expectsMoreResponses())
        return;
    isDone = true;
    emit messageDone(deviceSerial);
}

// Flags and timer are settled before the signal, so receivers see the final state and no re-send
// stays pending.
void Message::failedToParseHook()
{
    doRetry = false;
    doReschedule = false;
    isFailed = true;
    stopRetryTimer();
    emit messageFailed(deviceSerial);
}

// The qualified call bypasses overrides of failedToParseHook, so a refusal or used-up retries end
// the message even where a subclass treats unusable answers differently.
void Message::messageFailedHook()
{
    Message::failedToParseHook();
}

void Message::messageTimeoutHook()
{
    emit messageTimeout(deviceSerial);
}

// Every message that is not done is reported as aborted, including one that has failed before.
void Message::disposalHook()
{
    if (!isDone) {
        qDebug() << " Message was aborted: " << this;
        emit messageAborted(deviceSerial);
    }
    stopRetryTimer();
    disposeLater();
}

void Message::disposeLater()
{
    VELKOR_TSAN_RELEASE(this);
    deleteLater();
}

bool Message::event(QEvent* e)
{
    // The acquire has to precede the base call, because that call deletes the object.
    if (e->type() == QEvent::DeferredDelete)
        VELKOR_TSAN_ACQUIRE(this);
    return QObject::event(e);
}

bool Message::reschedule()
{
    if (expectsMoreResponses())
        return false;
    return doReschedule;
}

bool Message::tryToParseStream(const QByteArray&)
{
    qCritical() << " empty implementation of message::tryToParseStream was reached, implment this in streaming "
                   "messages!";
    return true;
}

void Message::timedOut()
{
    // A time-out already queued when the message failed (its timer may live in another thread):
    // a message fails once.
    if (isFailed)
        return;
    // Counted before the comparison below: with maxRetries 20, time-outs 1 to 19 ask for a re-send
    // and the 20th fails the message.
    ++retryCounter;
    // A frame heard in the interval sets the run back to 0. With a limit of 2, the intervals
    // silent, heard, silent, silent give 1, 0, 1, 2, and the fourth fails the request.
    silentTimeOuts = heardSinceTimerStart ? 0 : silentTimeOuts + 1;
    if (silentTimeOutsToFail > 0 && silentTimeOuts >= silentTimeOutsToFail) {
        // Set before the hook, so that failedUnanswered is already true for receivers of
        // messageFailed.
        unitWentSilent = true;
        isFailed = true;
        doRetry = false;
        stopRetryTimer();
        qInfo().noquote() << "Message " << getCommandToken() << " on device " << QString::number(deviceSerial, 16)
                          << " failed: the unit sent nothing through " << silentTimeOuts << " answer times of "
                          << retryTimeMs << " ms";
        messageFailedHook();
        return;
    }
    // The timer repeats without a new start, so the flag is cleared here for the next interval.
    heardSinceTimerStart = false;
    if (retryCounter < maxRetries) {
        // Nothing is sent here: the flag only marks the wish, and the signal from the hook tells
        // the owner.
        doRetry = true;
        qCDebug(vkUpload).noquote() << " Message " << this << " " << Description << " timed out  " << retryCounter
                                    << " times.";
        messageTimeoutHook();
        return;
    }
    isFailed = true;
    doRetry = false;
    stopRetryTimer();
    qDebug().noquote() << " Message " << this << " failed, no more retries.  ";
    messageFailedHook();
}

void Message::written(bool retry)
{
    if (!retry)
        emit requestSent(deviceSerial);
}

void Message::endUnansweredAsDone()
{
    doRetry = false;
    stopRetryTimer();
    isDone = true;
    // Done, but unanswered: who reports what the units did must not count it as an answer.
    setProperty("endedUnanswered", true);
    qInfo().noquote() << "Message " << getCommandToken() << " on device " << QString::number(deviceSerial, 16)
                      << " got no answer: the unit may have left its link; not sent again";
    // Emitted after the property is set, so that receivers can tell this end from an answered one.
    emit messageDone(deviceSerial);
}

bool Message::askAgainAfterBadAnswer()
{
    // The counter is shared with timedOut, so bad answers and silent intervals use up the same
    // limit.
    ++retryCounter;
    if (retryCounter >= maxRetries) {
        Message::failedToParseHook();
        return false;
    }
    doRetry = true;
    // Restarting gives the re-send a full interval instead of the rest of the running one.
    startRetryTimer();
    messageTimeoutHook();
    return true;
}

// Both counters move together and wrap from 255 to 0. Moving only the message's own number would
// let the next request reuse the number of a page frame.
void Message::pageFrameTaken()
{
    ++messageNumber;
    ++messageNumberPerDevice[deviceSerial];
}

// The sum is cut to one byte: counter 250 with 10 frames to come gives 260, stored as 4. This
// message's own number is not changed.
void Message::skipPageFramesToCome(quint32 frames)
{
    if (frames > 0)
        messageNumberPerDevice[deviceSerial] = quint8(messageNumberPerDevice.value(deviceSerial) + frames);
}

void Message::abort()
{
    abortFlag = true;
}

quint16 Message::GetAnswerTime()
{
    // Replacing 0 also keeps getDataRate from dividing by zero.
    if (answerTime == 0)
        answerTime = 1;
    return answerTime;
}

double Message::answerSizeInkBytes() const
{
    return double((responseToken.size() + 5 + expectedDataLength + 8) / 1024);
}

double Message::getDataRate()
{
    return answerSizeInkBytes() / (GetAnswerTime() / 1000.0);
}

void Message::registerWorkerThread(QThread* thread, const QString& name)
{
    workerThread = thread;
    if (thread)
        thread->setObjectName(name);
    // The timer is not a child of the message and so needs its own move below. Qt lets an object
    // be moved away only from the thread it lives in, so this has to be called there.
    moveToThread(thread);
    retryTimer->moveToThread(thread);
}

void Message::appendToMessageBuffer(const QByteArray& data)
{
    MessageDataBuffer.append(data);
    // With 2000 bytes held and 500 added, the oldest 452 are dropped to get back to 2048.
    if (MessageDataBuffer.size() > maxStreamDataBufferSize)
        MessageDataBuffer.remove(0, MessageDataBuffer.size() - maxStreamDataBufferSize);
}
