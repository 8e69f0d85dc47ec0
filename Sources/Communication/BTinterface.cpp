/*
 * Drives one unit's socket through connecting, retrying and loss, and turns its state changes into
 * the link's reports. init() creates the socket; until then connect requests and writes have
 * nothing to act on. doConnect() starts an attempt whose outcome normally arrives in
 * btSocketStateChanged(), which retries, gives up or reports the connection. Two flags steer that
 * handler: connectionAttemptRunning marks a request still open, linkUp a connection already
 * reported. Received bytes pass from portReadyRead() to readData(), which emits them under the
 * link's identifier.
 */
#include "BTinterface.h"

#include "Communication/BluetoothDiscovery.h"
#include "Log/LoggingCategories.h"
#include "platforms/linux/BluetoothSocket.h"
#include "platforms/linux/BluetoothStack.h"

#include <QBluetoothAddress>
#include <QDebug>

BTinterface::BTinterface(quint64 address, BluetoothDiscovery* bt)
    : BtAddress(address)
    , blueman(bt)
{
}

void BTinterface::init()
{
    socket = BluetoothStack::instance()->createSocket(this);
    connect(socket, &BluetoothSocket::stateChanged, this, &BTinterface::btSocketStateChanged);
    connect(socket, &BluetoothSocket::readyRead, this, &BTinterface::portReadyRead);
    // Published only after the signals are connected; from here on isConnected() and
    // bytesAvailable() can reach the socket from another thread.
    sharedSocket = socket;
    if (autoConnect)
        doConnect(false);
    qCDebug(vkBT).noquote() << "BtInterface constructed with address: " + QString::number(BtAddress, 16);
}

bool BTinterface::doConnect(bool connectBurst)
{
    if (!socket)
        return true;
    // Without an adapter nothing can be tried: the request fails at once.
    if (blueman && !blueman->adapterPresent()) {
        // Cleared so that a later unconnected state starts no retry and no second failure report.
        connectionAttemptRunning = false;
        emit failedToConnect(identifier());
        return true;
    }
    // Set before the socket is asked to connect: btSocketStateChanged() retries or reports a
    // failure only while this is set.
    connectionAttemptRunning = true;
    // Retries pass false and keep the count; resetting it for them too would hold it below the
    // limit and retry without end.
    if (connectBurst)
        tryReconnectCounter = 0;
    if (blueman)
        blueman->powerOn();
    const int state = socket->state();
    qCDebug(vkBT).noquote() << "BTinterface, do connect attempt " + QString::number(tryReconnectCounter + 1)
                    + ", socket state: " + QString::number(state);
    if (state == BluetoothSocket::Connected) {
        qCDebug(vkBT).noquote() << "Device connected: " + QString::number(BtAddress, 16);
        // The manager may have set the link aside while its socket stayed up (its records were
        // reloaded): it learns of the connection again.
        connectionAttemptRunning = false;
        emit didConnect(identifier());
        return true;
    }
    // While the socket is already connecting, a further request just joins the attempt under way.
    if (state != BluetoothSocket::Connecting) {
        qCDebug(vkBT).noquote() << "Connecting BT: " + QString::number(BtAddress, 16);
        socket->connectToSerialPort(BtAddress);
    }
    return true;
}

void BTinterface::btSocketStateChanged(int state)
{
    qCDebug(vkBT).noquote() << "========== BT INTERFACE: " + QBluetoothAddress(BtAddress).toString()
                    + "Socket state changed for address:" + QBluetoothAddress(BtAddress).toString()
                    + "New socket state: " + QString::number(state);
    if (state == BluetoothSocket::Unconnected) {
        if (linkUp) {
            // A loss, whether the stack passed through closing or not.
            linkUp = false;
            emit didDisconnect(identifier());
        } else if (connectionAttemptRunning) {
            // With the limit at 3, the first three failures find the count at 0, 1 and 2 and each
            // start another try; the fourth finds 3 and gives up.
            if (tryReconnectCounter < maxReconnectAttempts) {
                ++tryReconnectCounter;
                doConnect(false);
                qCDebug(vkBT).noquote() << "retrying connect " + QString::number(tryReconnectCounter);
            } else {
                ++tryReconnectCounter;
                connectionAttemptRunning = false;
                emit failedToConnect(identifier());
            }
        }
    } else if (state == BluetoothSocket::Connected) {
        connectionAttemptRunning = false;
        if (!linkUp) {
            linkUp = true;
            emit didConnect(identifier());
        }
    }
    socketState_n2 = socketState_n1;
    socketState_n1 = state;
}

void BTinterface::doDisconnect()
{
    qCDebug(vkBT).noquote() << "Do disconnect: " + QString::number(BtAddress, 16);
    if (socket)
        socket->disconnectFromService();
}

void BTinterface::closePort()
{
    if (socket)
        socket->disconnectFromService();
}

void BTinterface::portReadyRead()
{
    emit readyRead(identifier());
    readData();
}

void BTinterface::readData()
{
    if (!socket)
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.isEmpty())
        return;
    // The first signal only announces data, the second carries it; an empty read has sent neither.
    emit dataReceived(identifier());
    emit dataReceived(identifier(), bytes);
}

void BTinterface::write(QByteArray Message)
{
    if (socket)
        socket->write(Message);
}

bool BTinterface::isConnected()
{
    // Read from the main thread; the socket keeps its state for any thread.
    BluetoothSocket* s = sharedSocket.load();
    // Before init() has run there is no socket, which counts as unconnected.
    const int state = s ? s->state() : BluetoothSocket::Unconnected;
    return state == BluetoothSocket::Connected;
}

quint32 BTinterface::bytesAvailable()
{
    BluetoothSocket* s = sharedSocket.load();
    return s ? quint32(s->bytesAvailable()) : 0;
}

bool BTinterface::isPaired()
{
    return blueman && blueman->isPaired(BtAddress);
}
