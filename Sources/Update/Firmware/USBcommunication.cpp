/*
 * Sends a firmware image over a serial port to a bootloader, one frame at a time, driven by
 * incoming bytes and three timers. readFromUSB() collects bytes, processAnswers() cuts them into
 * answers, and processAnswer() picks the next step, which SendPacket() or SendLastPacket() puts on
 * the wire. packetNumber, sendsOfFrame and awaitingAnswer describe the frame under way, while
 * transferDone and resetting mark the phases after the last data frame. Once ended is set, no
 * second result signal is emitted.
 */
#include "USBcommunication.h"

#include <QDebug>
#include <QMetaEnum>
#include <QUrl>

#include <algorithm>

namespace {
const QByteArray kReady("ready");
const QByteArray kReset("Reset\r\n");
const QByteArray kWaiting("BootLoader waiting for command\r\n");
constexpr char kSoh = 0x01;
constexpr char kEot = 0x04;
constexpr char kCan = 0x18;
constexpr char kPad = 0x1A;
}

USBcommunication::USBcommunication(QString portName, QString firmwareFile)
    : QObject(nullptr)
    , portName(portName)
{
    if (firmwareFile.contains(QLatin1String("file://")))
        firmwareFile = QUrl(firmwareFile).toLocalFile();
    InputFile.setFileName(firmwareFile);
    // Leaving here or at the empty check below keeps active false and serPort null, and no signal
    // follows, so the creator has to ask isActive().
    if (!InputFile.open(QIODevice::ReadOnly)) {
        qDebug() << "Firmware file not found.";
        return;
    }
    CryptedFirmware = InputFile.readAll();
    InputFile.close();
    if (CryptedFirmware.isEmpty()) {
        qDebug() << "Firmware file invalid.";
        return;
    }
    // Set before the port is opened: a port that cannot be opened still counts as active and is
    // reported through UpgradeDoneFailed.
    active = true;
    // None of the three timers is single-shot, so each keeps firing until some step stops it.
    ackTimeOut.setInterval(1000);
    downloadInitTimer.setInterval(1000);
    rebootTimeOut.setInterval(500);
    connect(&ackTimeOut, &QTimer::timeout, this, &USBcommunication::ackTimeout);
    connect(&rebootTimeOut, &QTimer::timeout, this, &USBcommunication::rebootTimeout);
    connect(&downloadInitTimer, &QTimer::timeout, this, &USBcommunication::checkForDeviceReady);
    StartUpdate(portName);
}

USBcommunication::~USBcommunication()
{
    // Stops the timers and silences the port before it is deleted, so closing it cannot call back
    // into this half-destroyed object. serPort is still null when the image could not be loaded.
    disconnected();
    delete serPort;
    qDebug().noquote() << "destroy usb update communication for " + portName;
}

void USBcommunication::StartUpdate(QString portName)
{
    qDebug().noquote() << " Starting update for device on port: " + portName;
    serPort = new QSerialPort(portName);
    connect(serPort, &QSerialPort::readyRead, this, &USBcommunication::readFromUSB);
    if (!serPort->open(QIODevice::ReadWrite)) {
        // Reported once the creator had the chance to connect.
        const QString reason = "Could not open port: " + serPort->errorString();
        // With this as context the pending call is dropped if the object is deleted before the
        // event loop runs it.
        QTimer::singleShot(0, this, [this, reason] { fail(reason, false); });
        return;
    }
    // Connected after the open, so a failed open is reported by fail() alone.
    connect(serPort, &QSerialPort::errorOccurred, this, &USBcommunication::portError);
    downloadInitTimer.start();
}

void USBcommunication::readFromUSB()
{
    received.append(serPort->readAll());
    processAnswers();
}

void USBcommunication::processAnswers()
{
    // The tokens all start with different bytes, so their order does not matter. A new token that
    // is the beginning of another one would be taken too early.
    static const QByteArray tokens[] = { kReady, kReset, kWaiting, QByteArray(1, kStartRequest),
                                         QByteArray(1, kAck), QByteArray(1, kNak) };
    while (!received.isEmpty() && !ended) {
        bool waitForMore = false;
        bool taken = false;
        for (const QByteArray& token : tokens) {
            if (received.startsWith(token)) {
                // Removed before the answer is handled, because SendPacket() may clear the buffer
                // on the way.
                received.remove(0, token.size());
                processAnswer(token);
                taken = true;
                break;
            }
            // The buffer may hold just the beginning of a token. With "xrea" the x fits nothing
            // and is dropped, then "rea" could become "ready" and stays until more bytes come.
            if (token.startsWith(received))
                waitForMore = true;
        }
        if (taken)
            continue;
        if (waitForMore)
            break;
        received.remove(0, 1);  // matches no answer
    }
}

void USBcommunication::processAnswer(const QByteArray& answer)
{
    // After the closing frame nothing but the waiting text counts, so an ACK for that frame is
    // dropped here. Clearing transferDone lets the later reset text reach its own branch below.
    if (transferDone) {
        if (answer == kWaiting) {
            qDebug() << "Transfer done.";
            transferDone = false;
            resetting = true;
            rebootTimeOut.start(500);
        }
        return;
    }
    if (answer == kReady) {
        // A running timer means the handshake is still open. Several "t" may bring several
        // "ready", but "u" goes out once.
        if (!downloadInitTimer.isActive())
            return;
        downloadInitTimer.stop();
        serPort->write("u");
    } else if (answer == kReset) {
        rebootTimeOut.stop();
        // Silences the port first, so losing it after the reset does not reach portError() as a
        // failure.
        closePort();
        if (!ended) {
            ended = true;
            if (resetting) {
                emit UpgradeDoneSuccessful(portName);
            } else {
                qDebug().noquote() << "Device reset before the image was complete on " + portName;
                failure = QStringLiteral("reset before the image was complete");
                emit UpgradeDoneFailed(portName);
            }
        }
    } else if (settling) {
        // Answers to further copies of the frame just acknowledged.
        return;
    } else if (answer.at(0) == kStartRequest) {
        // A repeated start request sends the current frame again and uses up one of its ten sends.
        if (!resetting)
            SendPacket();
    } else if (answer.at(0) == kAck) {
        // One ACK per frame sent: without a frame waiting for its answer there is nothing to take.
        if (!awaitingAnswer)
            return;
        ackTimeOut.stop();
        awaitingAnswer = false;
        // Advanced before sendNext(), which builds its frame from this number. The closing frame
        // therefore carries the number after the last data frame.
        ++packetNumber;
        if (sendsOfFrame > 1) {
            // The frame went more than once; the answers to its other copies follow this one.
            // Let them arrive and drop them before the next frame goes out.
            settling = true;
            // If frame 5 went out twice, two ACKs may come. Without this pause the second would be
            // taken as the ACK of frame 6, and a frame the device never confirmed would be
            // skipped.
            QTimer::singleShot(kSettleMs, this, [this] {
                settling = false;
                // The port may have been lost and closed during the pause.
                if (ended)
                    return;
                serPort->clear(QSerialPort::Input);
                received.clear();
                sendNext();
            });
            return;
        }
        sendNext();
    } else if (answer.at(0) == kNak) {
        if (!awaitingAnswer)
            return;
        qDebug().noquote() << "Repeat packet: " + QString::number(packetNumber);
        // packetNumber is unchanged, so the same data is built again and the answer timer
        // restarts.
        SendPacket();
    }
}

void USBcommunication::sendNext()
{
    // Reset before sending, otherwise the new frame would inherit the count of the old one and
    // reach the limit early.
    sendsOfFrame = 0;
    if (isLastPacket)
        SendLastPacket();
    else
        SendPacket();
}

void USBcommunication::checkForDeviceReady()
{
    serPort->write("t");
}

// Runs every 1000 ms while a frame is unanswered. With no answer at all, the tenth send is
// followed by one more timeout, which makes SendPacket() give up.
void USBcommunication::ackTimeout()
{
    qDebug() << "timeout waiting for ack from device, send packet again.";
    SendPacket();
}

void USBcommunication::rebootTimeout()
{
    qDebug() << "Reboot timer: Reboot device";
    serPort->write("r");
}

void USBcommunication::SendPacket()
{
    if (sendsOfFrame >= kMaxSendsPerFrame) {
        fail("Frame " + QString::number(packetNumber) + " not acknowledged after "
                 + QString::number(kMaxSendsPerFrame) + " sends",
             true);
        return;
    }
    // packetNumber counts from 1. An image of 1000 bytes takes 8 frames: 7 * 128 = 896 is below
    // 1000, 8 * 128 = 1024 is not, so frame 8 is the last. It holds bytes 896 to 999 and 24 pad
    // bytes, and its progress of 1.024 is capped at 1.0.
    const quint32 n = packetNumber;
    const qint64 size = CryptedFirmware.size();
    emit progress(portName, std::min(1.0, 1.0 / double(size) * 128.0 * double(n)));
    if (qint64(n) * kDataSize >= size)
        isLastPacket = true;
    QByteArray data = CryptedFirmware.mid(int((n - 1) * kDataSize), kDataSize);
    data.append(QByteArray(kDataSize - data.size(), kPad));
    // The number on the wire wraps at 256, so frame 256 carries 0 and frame 257 carries 1. The
    // offset into the image uses the full 32-bit counter and does not wrap.
    Packet = composeXModemPacket(quint8(n), data, false, false);
    if (sendsOfFrame > 0) {
        // A late answer to an earlier copy must not count for this one.
        serPort->clear(QSerialPort::Input);
        received.clear();
    }
    ++sendsOfFrame;
    awaitingAnswer = true;
    serPort->write(Packet);
    ackTimeOut.start();
}

// Sent without starting ackTimeOut, so it is not repeated. From here on processAnswer() waits for
// the bootloader's waiting text.
void USBcommunication::SendLastPacket()
{
    const QByteArray frame = composeXModemPacket(quint8(packetNumber), QByteArray(), true, false);
    serPort->write(frame);
    transferDone = true;
    qDebug().noquote() << "Sent last packet. " + QString::number(packetNumber);
}

QByteArray USBcommunication::composeXModemPacket(quint8 number, QByteArray data, bool last, bool abort)
{
    char header = kSoh;
    if (last)
        header = kEot;
    if (abort)
        header = kCan;
    // Must come before the copy, which would otherwise run past the end of field.
    if (data.size() > kDataSize) {
        qDebug() << "Data Packet for composeXModemPacket too big.";
        return QByteArray();
    }
    // Shorter data is filled with zeros here, which is why SendPacket() adds its own padding
    // beforehand. Closing and abort frames carry 128 zero bytes, whose CRC is 0.
    QByteArray field(kDataSize, '\0');
    std::copy(data.cbegin(), data.cend(), field.begin());
    const auto* bytes = reinterpret_cast<const quint8*>(field.constData());
    const quint16 crc = CRC_calc(bytes, bytes + kDataSize);
    QByteArray frame;
    frame.reserve(kFrameSize);
    frame.append('\0');
    frame.append(header);
    frame.append(char(number));
    frame.append(char(quint8(255 - number)));
    frame.append(field);
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
    return frame;
}

// Works bit by bit from the highest bit, starting at 0. The single byte 0x01 gives 0x0100, seven
// shifts make it 0x8000, and the eighth pushes the top bit out and leaves 0x1021.
quint16 USBcommunication::CRC_calc(const quint8* start, const quint8* end)
{
    quint16 crc = 0;
    for (const quint8* p = start; p < end; ++p) {
        crc ^= quint16(*p) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// Stops two timers and blocks the port's signals, but leaves the port open. portError() and fail()
// close it themselves, and otherwise the destructor releases it.
void USBcommunication::closePort()
{
    qDebug().noquote() << "Close USB Port " + portName;
    ackTimeOut.stop();
    downloadInitTimer.stop();
    if (serPort)
        serPort->blockSignals(true);
}

void USBcommunication::disconnected()
{
    rebootTimeOut.stop();
    closePort();
}

void USBcommunication::portError(QSerialPort::SerialPortError error)
{
    // Qt reports ResourceError when the device goes away. Other errors leave the link running, and
    // the frame timeouts deal with lost data.
    if (error != QSerialPort::ResourceError)
        return;
    const QString name = QString::fromLatin1(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error));
    qDebug().noquote() << " Error happend on USB-communication when updating " + portName + " : " + name;
    disconnected();
    serPort->close();
    if (!ended) {
        // ended and failure are set before the signal, so a slot can already read failureReason().
        ended = true;
        failure = QStringLiteral("port lost (") + name + ')';
        emit UpgradeDoneFailed(portName);
    }
}

void USBcommunication::fail(const QString& reason, bool abortTransfer)
{
    if (ended)
        return;
    qDebug().noquote() << "Firmware update on " + portName + " failed: " + reason;
    if (abortTransfer && serPort && serPort->isOpen()) {
        serPort->write(composeXModemPacket(quint8(packetNumber), QByteArray(), false, true));
        // Gives the abort frame up to 100 ms to leave before the port is closed below.
        serPort->waitForBytesWritten(100);
    }
    disconnected();
    // A failed link lets go of the port at once, so that a new link has it to itself.
    if (serPort)
        serPort->close();
    ended = true;
    failure = reason;
    emit UpgradeDoneFailed(portName);
}

QString USBcommunication::decodeAnwser(const QByteArray& answer)
{
    // An empty answer is treated as byte 0 and falls to the default.
    switch (answer.isEmpty() ? 0 : quint8(answer.at(0))) {
    case 0x06: return "acknowledged";
    case 0x15: return "not acknowledged";
    case 0x18: return "cancelled";
    case 0x43: return "next packet";
    default: return " unknown anser code ";
    }
}
