/*
 * Runs one serial port as a link. init() has to come first, as it creates the port and the check
 * timer; doConnect() opens the port and readData() passes on what arrives. Port errors and the
 * periodic check both end in doDisconnect(), which silences the port and reports the loss once.
 * serPortMutex covers opening, reading and the two state queries.
 */
#include "USBinterface.h"

#include "Communication/SerialPortLister.h"

#include <QDebug>
#include <QMetaEnum>
#include <QTimer>

namespace {
constexpr int kCheckPortIntervalMs = 1000;

QString errorName(QSerialPort::SerialPortError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(error));
}
}

USBinterface::USBinterface(QString portname)
    : RemoteInterface(nullptr)
    , PortName(std::move(portname))
{
}

USBinterface::~USBinterface()
{
    // Deleting the port closes it.
    delete serPort;
    qDebug().noquote() << " destroyed usb interface " << PortName;
    delete checkPortTimer;
}

void USBinterface::init()
{
    // A repeated call keeps the existing port and timer.
    if (serPort)
        return;
    // Created here and not in the constructor, because a QObject without a parent belongs to the
    // thread that creates it, and init() runs in the link's thread.
    serPort = new QSerialPort(PortName);
    checkPortTimer = new QTimer();
    connect(serPort, &QSerialPort::readyRead, this, &USBinterface::readData);
    qDebug().noquote() << "Constructed USB-Interface :" << PortName;
    connect(serPort, &QSerialPort::errorOccurred, this, &USBinterface::error);
    checkPortTimer->setInterval(kCheckPortIntervalMs);
    connect(checkPortTimer, &QTimer::timeout, this, &USBinterface::checkPort);
    checkPortTimer->start();
    if (autoConnect)
        doConnect(false);
}

// False before init() has created the port as well as while it is closed.
bool USBinterface::isConnected()
{
    QMutexLocker lock(&serPortMutex);
    return serPort && serPort->isOpen();
}

quint32 USBinterface::bytesAvailable()
{
    QMutexLocker lock(&serPortMutex);
    return serPort ? quint32(serPort->bytesAvailable()) : 0;
}

bool USBinterface::doConnect(bool)
{
    qDebug().noquote() << "connect( USB-Interface :" << identifier();
    // A link that has reported its loss cannot be opened again; its port is silenced and its check
    // timer stopped. This refusal emits no signal.
    if (!serPort || disconnectReported)
        return false;
    // An open port is not opened a second time, but the caller still gets its didConnect().
    if (serPort->isOpen()) {
        emit didConnect(identifier());
        return true;
    }
    bool opened = false;
    {
        // The lock is held for the open alone and is free again when the result is announced.
        QMutexLocker lock(&serPortMutex);
        opened = serPort->open(QIODevice::ReadWrite);
    }
    if (opened) {
        emit didConnect(identifier());
        return true;
    }
    qDebug().noquote() << " error happened connecting USB interface " + identifier() + ": "
            + errorName(serPort->error()) + ", " + serPort->errorString();
    // The manager reports the failure and drops the link, so that the next scan tries again.
    emit failedToConnect(identifier());
    return false;
}

void USBinterface::doDisconnect()
{
    qDebug().noquote() << "disconnect USB-Interface :" << identifier();
    closePort();
    if (disconnectReported)
        return;
    // Set before the signal goes out, so a call that comes back here from a slot ends at the check
    // above.
    disconnectReported = true;
    if (checkPortTimer)
        checkPortTimer->stop();
    emit didDisconnect(identifier());
}

void USBinterface::closePort()
{
    qDebug().noquote() << "disconnect USB-Interface :" << identifier();
    // With signals blocked, neither readData() nor error() is triggered by the port any more.
    if (serPort)
        serPort->blockSignals(true);
}

void USBinterface::write(QByteArray Message)
{
    // Bytes given before init() has created the port are dropped without a report.
    if (serPort)
        serPort->write(Message);
}

void USBinterface::readData()
{
    QMutexLocker lock(&serPortMutex);
    const QByteArray chunk = serPort->readAll();
    if (chunk.isEmpty())
        return;
    // The first signal only announces data; the second overload carries the bytes, so an empty
    // read sends neither.
    emit dataReceived(identifier());
    emit dataReceived(identifier(), chunk);
}

void USBinterface::error(QSerialPort::SerialPortError serialPortError)
{
    switch (serialPortError) {
    case QSerialPort::PermissionError:
        // Reported without disconnecting. When an open fails for this reason, doConnect() sends
        // failedToConnect() as well.
        emit interfaceIsBlocked(identifier());
        break;
    case QSerialPort::ResourceError:
        qDebug().noquote() << " Port " + PortName + " unplugged. ";
        doDisconnect();
        break;
    case QSerialPort::ReadError:
        // A port whose other end hung up (a pseudo-terminal's, some adapters') reads end of
        // file: the port reports this again at every read notification, so the link would spin.
        qDebug().noquote() << " Port " + PortName + " read failed, taken as unplugged: " + serPort->errorString();
        doDisconnect();
        break;
    case QSerialPort::NotOpenError:
        serPort->clearError();
        qDebug().noquote() << "error " + errorName(serialPortError) + " happend on serport: " + PortName + ","
                + serPort->errorString();
        doDisconnect();
        break;
    default:
        break;
    }
}

// Catches a port that vanished without raising an error. doDisconnect() stops the timer, so the
// check ends with the first loss.
void USBinterface::checkPort()
{
    if (!SerialPortLister::instance()->isPresent(PortName))
        doDisconnect();
}
