/*
 * Wraps one accepted TCP socket as a link that passes bytes on by signal and reports its end once.
 * After construction registerWorkerThread() moves the socket to the link's thread, where init()
 * connects the socket's signals, may announce the connection and picks up bytes that are already
 * waiting. Socket closure and a dropped bridge meet in doDisconnect(), which lets
 * disconnectReported decide whether didDisconnect is still due. Quality and ping reports arrive
 * for all bridges, and the link keeps those for its own address.
 */
#include "WifiInterface.h"

#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QTcpSocket>
#include <QThread>

WifiInterface::WifiInterface(QTcpSocket* theSocket)
    : RemoteInterface(nullptr)
    , socket(theSocket)
{
    VelkorHelper::getInstance()->setLoggingFilter();
    peerAddress = plainAddress(socket->peerAddress());
    peerIPv4 = peerAddress.toIPv4Address();
    peerName = peerAddress.toString() + QLatin1Char('_') + QString::number(socket->peerPort());
    connectionOpen.store(socket->state() == QAbstractSocket::ConnectedState);
    qCInfo(vkNet).noquote() << " new wifi interface: " + peerName;
}

WifiInterface::~WifiInterface()
{
    // In the link's own thread the socket goes at once: at shut-down that thread is ending and
    // would not run a deferred deletion any more.
    if (socket && socket->thread() == QThread::currentThread())
        delete socket;
    else if (socket)
        socket->deleteLater();
    qDebug().noquote() << " destroyed Wifi interface " + peerName;
}

QHostAddress WifiInterface::plainAddress(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

void WifiInterface::registerWorkerThread(QThread* thread, QString name)
{
    // An object with a parent cannot be moved to another thread, so the socket must leave the
    // server first.
    socket->setParent(nullptr);
    socket->moveToThread(thread);
    RemoteInterface::registerWorkerThread(thread, name);
}

bool WifiInterface::isConnected()
{
    return connectionOpen.load();
}

quint32 WifiInterface::bytesAvailable()
{
    return socket ? quint32(socket->bytesAvailable()) : 0;
}

void WifiInterface::init()
{
    // Unique, so that a second init() does not double the calls.
    connect(socket, &QTcpSocket::readyRead, this, &WifiInterface::readData, Qt::UniqueConnection);
    connect(socket, &QTcpSocket::aboutToClose, this, &WifiInterface::doDisconnect, Qt::UniqueConnection);
    connect(socket, &QTcpSocket::disconnected, this, &WifiInterface::doDisconnect, Qt::UniqueConnection);
    // A connection that closed while the link was on its way to this thread.
    if (socket->state() != QAbstractSocket::ConnectedState) {
        doDisconnect();
        return;
    }
    if (autoConnect)
        doConnect(false);
    // Bytes that arrived before the signals were connected.
    if (socket->bytesAvailable() > 0)
        readData();
}

bool WifiInterface::doConnect(bool)
{
    // A link whose end has been reported stays ended; a new connection means a new link.
    if (disconnectReported)
        return false;
    emit didConnect(identifier());
    return true;
}

void WifiInterface::doDisconnect()
{
    qDebug().noquote() << "disconnect Wifi-Interface :" + identifier();
    closePort();
    if (disconnectReported)
        return;
    // Set before the signal, so that a slot calling doDisconnect() again returns above without a
    // second report.
    disconnectReported = true;
    connectionOpen.store(false);
    emit didDisconnect(identifier());
}

void WifiInterface::closePort()
{
    qDebug().noquote() << "disconnect Wifi-Interface :" + identifier();
    // The socket is silenced, not closed: its further signals no longer reach readData() or
    // doDisconnect(), and the destructor disposes of it.
    if (socket)
        socket->blockSignals(true);
}

void WifiInterface::write(QByteArray Message)
{
    qDebug().noquote() << "write wifi: " << Message;
    if (socket && !disconnectReported)
        socket->write(Message);
}

void WifiInterface::readData()
{
    while (socket && socket->bytesAvailable() > 0) {
        // An empty read ends the loop, which would otherwise spin while bytesAvailable() stayed
        // above zero.
        const QByteArray chunk = socket->readAll();
        if (chunk.isEmpty())
            break;
        emit dataReceived(identifier());
        emit dataReceived(identifier(), chunk);
    }
}

void WifiInterface::hostDisconnected(quint32 remote)
{
    if (remote == peerIPv4)
        doDisconnect();
}

void WifiInterface::receivedNewLinkQuality(QHostAddress address, qint8 quality)
{
    if (plainAddress(address) != peerAddress)
        return;
    linkQuality = quint8(quality);
    qCDebug(vkNet).noquote() << "Interface " + identifier() + " linkQuality: " + QString::number(quality);
    emit newLinkQuality(quality);
}

void WifiInterface::receivedNewPingTime(QHostAddress address, double time)
{
    if (plainAddress(address) != peerAddress)
        return;
    pingTime = time;
    emit newPingTime(time);
}
