/*
 * Talks to the load-cell boards over a serial port, one request and one answer at a time, blocking
 * the calling thread meanwhile. Each board call builds a frame with request() and hands it to
 * exchange(), directly or through communicate(); the bytes that come back go through the frame
 * reader, and a good answer is then decoded by the parse functions. The port, the reader and the
 * last status are shared by all exchanges, so one must end before the next begins. open() has to
 * come first, and after a port error every exchange reports LinkLost until the port is closed and
 * opened again.
 */
#include "BedSensorComm.h"

#include "Helper.h"

#include <QDebug>
#include <QElapsedTimer>

BedSensorComm::BedSensorComm(QObject* parent)
    : QObject(parent)
{
    QString device = Helper::getInstance()->getSetting("Hospital/BedSensorDevice").toString();
    if (device.isEmpty())
        device = QStringLiteral("/dev/ttyS0");
    // The port is a child of this object, so it is deleted along with it unless stop() did so
    // earlier.
    serialPort = new QSerialPort(device, this);
    connect(serialPort, &QSerialPort::errorOccurred, this, &BedSensorComm::error);
    serialPort->setBaudRate(QSerialPort::Baud115200);
}

bool BedSensorComm::open()
{
    if (!serialPort)
        return false;
    if (serialPort->isOpen())
        return true;
    // Reached with a closed port, so the failure mark of the last session goes away just as a new
    // one starts. On a port still open the early return above keeps the mark, which is why
    // recovery needs close() before open().
    portFailed = false;
    return serialPort->open(QIODevice::ReadWrite);
}

void BedSensorComm::close()
{
    if (serialPort && serialPort->isOpen())
        serialPort->close();
}

// Final, unlike close(): the port object is given up, so open() returns false from then on and
// exchanges report LinkLost.
void BedSensorComm::stop()
{
    if (!serialPort)
        return;
    serialPort->close();
    serialPort->deleteLater();
    serialPort = nullptr;
}

bool BedSensorComm::isOpen() const
{
    return serialPort && serialPort->isOpen();
}

QString BedSensorComm::portName() const
{
    return serialPort ? serialPort->portName() : QString();
}

void BedSensorComm::setWaitTimes(int writtenMsec, int readMsec, int quietMsec)
{
    // At least 1 ms each, because Qt takes a negative wait time as no time limit at all, which
    // could block the worker for good.
    waitWrittenMsec = qMax(1, writtenMsec);
    waitReadMsec = qMax(1, readMsec);
    waitQuietMsec = qMax(1, quietMsec);
}

quint16 BedSensorComm::calculate_CRC16(const char* bytes, quint16 length)
{
    // CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, not reflected, no final XOR.
    if (!bytes || length == 0)
        return 0;
    quint16 crc = 0xFFFF;
    for (quint16 i = 0; i < length; ++i) {
        // Each byte enters at the top of the register. For a first byte 0x55, 0xFFFF becomes
        // 0xAAFF; its top bit is set, so the first step shifts it to 0x55FE and XORs 0x1021,
        // giving 0x45DF.
        crc ^= quint16(quint8(bytes[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// Writes len as it stands in the frame, so whoever fills the frame must keep it equal to the
// payload size, as request() does. The CRC is taken before its own two bytes are added.
QByteArray BedSensorComm::composeFrame(const FrameFormat& frame)
{
    QByteArray bytes;
    bytes.reserve(int(kFrameHeaderLength + kCRClength) + frame.payload.size());
    bytes.append(char(frame.sync));
    bytes.append(char(frame.da));
    bytes.append(char(frame.sa));
    bytes.append(char(frame.func));
    bytes.append(char(frame.len));
    bytes.append(frame.payload);
    const quint16 crc = calculate_CRC16(bytes.constData(), quint16(bytes.size()));
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

QString BedSensorComm::describe(AnswerStatus status)
{
    switch (status) {
    case AnswerStatus::Good:
        return QStringLiteral("good answer");
    case AnswerStatus::NoAnswer:
        return QStringLiteral("no answer");
    case AnswerStatus::Short:
        return QStringLiteral("short answer");
    case AnswerStatus::BadCrc:
        return QStringLiteral("CRC error");
    case AnswerStatus::WrongLength:
        return QStringLiteral("answer of the wrong length");
    case AnswerStatus::LinkLost:
        return QStringLiteral("port error");
    }
    return QString();
}

// Returns whatever frame the reader found, which may be one of the wrong length, so callers must
// go by the status and not by whether the answer is empty.
QByteArray BedSensorComm::exchange(const FrameFormat& frame, quint16 expectedPayloadLength, AnswerStatus* result)
{
    // The board asked is the one that must answer, so the request's destination becomes the
    // expected source. Resetting before the port check also keeps the previous answer from being
    // returned when the link is lost.
    reader.reset(frame.da);
    if (!serialPort || !serialPort->isOpen() || portFailed) {
        status = AnswerStatus::LinkLost;
    } else {
        // Bytes still in the port belong to an earlier, failed exchange (a late or overlong
        // answer): they must not be read as this request's answer.
        serialPort->clear(QSerialPort::Input);
        serialPort->readAll();
        serialPort->write(composeFrame(frame));
        // A write that runs out of time is not judged here: error() ignores timeouts, and the
        // request then ends as a missing answer below.
        serialPort->waitForBytesWritten(waitWrittenMsec);

        // Wait up to the read wait for the answer to begin; once bytes came, end at a pause of
        // the quiet wait without a good frame, and never take longer than twice the read wait
        // in all: a line that trickles bytes must not hold the worker.
        const qint64 totalBudget = 2LL * waitReadMsec;
        // Started after the write, so the time spent sending does not count against the answer.
        QElapsedTimer elapsed;
        elapsed.start();
        while (!reader.hasFrame() && !portFailed && serialPort->isOpen()) {
            const qint64 left = totalBudget - elapsed.elapsed();
            if (left <= 0)
                break;
            // With a read wait of 100 ms and a quiet wait of 10 ms the budget is 200 ms: a silent
            // line ends after 100 ms, a pause of 10 ms after the first bytes ends the wait, and a
            // line sending a byte every 5 ms without a good frame is cut off at 200 ms.
            const int wait = reader.received() == 0 ? waitReadMsec : waitQuietMsec;
            const bool arrived = serialPort->waitForReadyRead(int(qMin<qint64>(wait, left)));
            // Empty the port before waiting again, since waitForReadyRead() reports new data and
            // not bytes already buffered. This runs before the check of arrived, so bytes present
            // after a wait that ran out still count.
            while (!reader.hasFrame() && serialPort->isOpen() && serialPort->bytesAvailable() > 0)
                reader.append(serialPort->read(BedFrameReader::kMaxBuffered));
            if (!arrived)
                break;
        }
        // A port failure outranks a frame that was completed before it. Without a frame, BadCrc
        // means that at least one complete frame from this board failed its check, and Short that
        // bytes came but none made up such a frame.
        if (portFailed || !serialPort->isOpen())
            status = AnswerStatus::LinkLost;
        else if (reader.hasFrame())
            status = reader.frame().size() == int(expectedPayloadLength + kFrameHeaderLength + kCRClength)
                ? AnswerStatus::Good
                : AnswerStatus::WrongLength;
        else if (reader.received() == 0)
            status = AnswerStatus::NoAnswer;
        else
            status = reader.damagedFrames() > 0 ? AnswerStatus::BadCrc : AnswerStatus::Short;
    }
    if (result)
        *result = status;
    return reader.frame();
}

// exchange() with a log line for every failure, used for the version, identity, stop and start
// requests. getData() goes round it, because polling is frequent and BedSensor limits its own log
// of lost cycles.
QByteArray BedSensorComm::communicate(const FrameFormat& frame, quint16 expectedPayloadLength, bool* success)
{
    AnswerStatus result = AnswerStatus::Good;
    const QByteArray answer = exchange(frame, expectedPayloadLength, &result);
    const bool ok = result == AnswerStatus::Good;
    switch (result) {
    case AnswerStatus::Good:
        break;
    case AnswerStatus::NoAnswer:
    case AnswerStatus::Short:
        qWarning().noquote() << " short or no answer from sensor. msg size: " + QString::number(reader.received());
        break;
    case AnswerStatus::BadCrc:
        qWarning().noquote() << " CRC error in answer from sensor.";
        break;
    case AnswerStatus::WrongLength:
        qWarning().noquote() << " answer of the wrong length from sensor. msg size: " + QString::number(answer.size());
        break;
    case AnswerStatus::LinkLost:
        qWarning().noquote() << " bed sensor port closed or failed: " + portName();
        break;
    }
    if (success)
        *success = ok;
    if (!ok)
        qWarning().noquote() << "communication error with sensor";
    // Emitted after success is set, since a connected slot may run right here and close the port.
    if (result == AnswerStatus::LinkLost)
        emit sensorDisconnected();
    return answer;
}

bool BedSensorComm::checkAnswer(const QByteArray& answer, quint16 expectedPayloadLength)
{
    if (answer.size() < int(expectedPayloadLength + kFrameHeaderLength + kCRClength))
        return false;
    const quint16 crc = calculate_CRC16(answer.constData(), quint16(qMin(answer.size() - 2, 0xFFFF)));
    const quint16 received = parseUInt16(answer, quint64(expectedPayloadLength + kFrameHeaderLength), nullptr);
    return crc == received;
}

BedSensorComm::Version BedSensorComm::parseVersion(const QByteArray& answer)
{
    Version v;
    // The three values sit at payload bytes 0, 2 and 8; bytes 4 to 7 are not read. A value beyond
    // the end of the answer comes out as 0.
    v.SW_Revision = parseUInt16(answer, dataOffset, nullptr);
    v.SW_Revision_Mod = parseUInt16(answer, dataOffset + 2, nullptr);
    v.HwRevision = parseUInt16(answer, dataOffset + 8, nullptr);
    return v;
}

BedSensorComm::SensorID BedSensorComm::parseId(const QByteArray& answer)
{
    SensorID id;
    id.LowPart = parseUInt32(answer, dataOffset, nullptr);
    // A constant, not taken from the answer, so two boards differ in LowPart alone.
    id.HighPart = 0x7B;
    return id;
}

BedSensorComm::SensorData BedSensorComm::parseSensorData(const QByteArray& answer)
{
    // The channels start at payload bytes 2, 5, 8 and 11, three bytes each, so a full sample takes
    // 14 bytes.
    SensorData d;
    d.id = parseUInt16(answer, dataOffset, nullptr);
    // The id, then the four channels as 24-bit values.
    for (int i = 0; i < 4; ++i)
        d.channel[i] = parseInt24(answer, quint64(dataOffset + 2 + 3 * i), nullptr);
    d.isSensorData = hasFunction(answer, functionCodes::SensorData);
    return d;
}

bool BedSensorComm::isAcknowledge(const QByteArray& answer)
{
    return hasFunction(answer, functionCodes::Acknowledge);
}

bool BedSensorComm::hasFunction(const QByteArray& answer, functionCodes func)
{
    // The size is tested first because at() must not be called beyond the end; an empty answer
    // therefore has no function.
    return answer.size() > int(funcOffset) && quint8(answer.at(funcOffset)) == quint8(func);
}

BedSensorComm::FrameFormat BedSensorComm::request(quint8 board, functionCodes func, const QByteArray& payload) const
{
    FrameFormat f;
    f.sync = 0x55;
    // Boards count from 0 but bus addresses from 1, as address 0 is the host: board 1 is addressed
    // as 2.
    f.da = quint8(board + 1);
    f.sa = 0;
    f.func = quint8(func);
    // One byte, so a payload may have at most 255 bytes; 256 would be sent as length 0.
    f.len = quint8(payload.size());
    f.payload = payload;
    return f;
}

BedSensorComm::Version BedSensorComm::getVersion(quint8 board, bool* success)
{
    bool ok = false;
    const QByteArray a = communicate(request(board, functionCodes::GetVersion), VersionLen, &ok);
    if (success)
        *success = ok;
    // A failed exchange gives a default Version, so success is what tells it from a real answer.
    return ok ? parseVersion(a) : Version();
}

BedSensorComm::SensorID BedSensorComm::getID(quint8 board, bool* success)
{
    bool ok = false;
    const QByteArray a = communicate(request(board, functionCodes::GetId), IdLen, &ok);
    if (success)
        *success = ok;
    return ok ? parseId(a) : SensorID();
}

bool BedSensorComm::stopMeasure(quint8 board, bool* success)
{
    bool ok = false;
    const QByteArray a = communicate(request(board, functionCodes::StopMeasure), AckLen, &ok);
    if (success)
        *success = ok;
    // Stricter than success: a good frame of the right length with another function code sets
    // success but returns false.
    return ok && isAcknowledge(a);
}

bool BedSensorComm::startMeasure(quint8 board, quint16 intervalMsec, bool* success)
{
    QByteArray payload;
    // Low byte first: an interval of 50 ms goes out as 32 00 in hex.
    payload.append(char(intervalMsec & 0xFF));
    payload.append(char(intervalMsec >> 8));
    bool ok = false;
    const QByteArray a = communicate(request(board, functionCodes::StartMeasure, payload), AckLen, &ok);
    if (success)
        *success = ok;
    return ok && isAcknowledge(a);
}

bool BedSensorComm::getData(quint8 board, bool* success)
{
    AnswerStatus result = AnswerStatus::Good;
    const QByteArray a = exchange(request(board, functionCodes::GetSensorData), DataLen, &result);
    const bool ok = result == AnswerStatus::Good;
    if (success)
        *success = ok;
    // BedSensor lives in the same thread, so its slot runs inside this emit and readData() finds
    // the state already disconnected when the call returns.
    if (result == AnswerStatus::LinkLost)
        emit sensorDisconnected();
    if (!ok)
        return false;

    const SensorData d = parseSensorData(a);
    // Board 0 has to be polled first in a cycle, since its id goes out with both samples: with id
    // 7 from board 0 and 9 from board 1, both are sent with 7.
    if (board == 0)
        dataId0 = d.id;
    else if (board == 1)
        dataId1 = d.id;
    // Both boards' samples carry board 0's latest id, so the samples of one poll cycle
    // share an id and the consumer takes each cycle once.
    emit newData(dataId0, d.channel[0], d.channel[1], d.channel[2], d.channel[3], board);
    // Tells whether the answer carried the sensor data function code; success tells whether the
    // exchange worked.
    return d.isSensorData;
}

// Little-endian: the bytes 34 12 give 0x1234. Out of range gives 0, which is also a valid value,
// so a caller that must know the difference has to pass ok.
quint16 BedSensorComm::parseUInt16(const QByteArray& data, quint64 index, bool* ok)
{
    const bool fits = index + 2 <= quint64(data.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return 0;
    const auto* p = reinterpret_cast<const quint8*>(data.constData()) + index;
    return quint16(p[0] | (p[1] << 8));
}

qint32 BedSensorComm::parseInt24(const QByteArray& data, quint64 index, bool* ok)
{
    const bool fits = index + 3 <= quint64(data.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return 0;
    const auto* p = reinterpret_cast<const quint8*>(data.constData()) + index;
    quint32 raw = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16);
    // Bit 23 is the sign, copied into the top byte: FF FF FF becomes 0xFFFFFFFF, which is -1, and
    // 00 00 80 becomes -8388608.
    if (raw & 0x800000)
        raw |= 0xFF000000u;
    return qint32(raw);
}

quint32 BedSensorComm::parseUInt32(const QByteArray& data, quint64 index, bool* ok)
{
    const bool fits = index + 4 <= quint64(data.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return 0;
    const auto* p = reinterpret_cast<const quint8*>(data.constData()) + index;
    // Widened to unsigned before shifting, as a top byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

quint64 BedSensorComm::parseUInt64(const QByteArray& data, quint64 index, bool* ok)
{
    const bool fits = index + 8 <= quint64(data.size());
    if (ok)
        *ok = fits;
    if (!fits)
        return 0;
    quint64 v = 0;
    const auto* p = reinterpret_cast<const quint8*>(data.constData()) + index;
    // Goes from the last byte down to the first, so p[0] ends up lowest: 01 followed by seven zero
    // bytes gives 1.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Can run in the middle of exchange(), while a wait on the port is in progress, which is how that
// loop comes to see portFailed change.
void BedSensorComm::error(QSerialPort::SerialPortError error)
{
    // A wait that ran out is an answer missing, not a port fault.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
        return;
    // Failing the port ends the running exchange; the owner restarts the link. A hung-up
    // port repeats its error at every read notification until it is closed: logged once.
    if (serialPort && serialPort->isOpen()) {
        if (portFailed)
            return;
        // Set for an open port only; a failed open() is logged below but leaves no mark, so the
        // next attempt starts afresh.
        portFailed = true;
    }
    QString name;
    // The temporary QDebug is destroyed at the end of this statement and has then written all its
    // text, so name is complete for the next one.
    QDebug(&name).nospace() << error;
    qWarning().noquote() << "error " + name + " happend on serport: " + (serialPort ? serialPort->portName() : QString())
            + "," + (serialPort ? serialPort->errorString() : QString());
}
