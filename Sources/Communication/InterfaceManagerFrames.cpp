// Received chunks: communication logs, raw hand-on, receive buffers, unit identification and
// frame cutting.
#include "InterfaceManager.h"

#include "Communication/Messages/GetSerial.h"
#include "Communication/Messages/Message.h"
#include "Communication/WifiInterface.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/Store.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>

namespace {

// First index of `needle` in bytes [from, to) of `data`; -1 when it is not there.
int indexBetween(const QByteArray& data, const QByteArray& needle, int from, int to)
{
    if (from < 0)
        from = 0;
    if (to > data.size())
        to = data.size();
    if (to - from < needle.size())
        return -1;
    const void* hit = memmem(data.constData() + from, size_t(to - from), needle.constData(), size_t(needle.size()));
    return hit ? int(static_cast<const char*>(hit) - data.constData()) : -1;
}

} // namespace

bool InterfaceManager::transferDataFromInterface(QString InterfaceIdentifier, QByteArray Data)
{
    return handleChunk(InterfaceIdentifier, Data, true);
}

bool InterfaceManager::handleChunk(const QString& InterfaceIdentifier, const QByteArray& Data, bool current)
{
    QMutexLocker lock(&DeviceDataBufferMutex);
    quint64 serial = 0;
    if (current) {
        if (RemoteInterface* link = ConnectedInterfaces.value(InterfaceIdentifier))
            serial = InterfaceDeviceMap.value(link, 0);
    }
    if (Data.isEmpty())
        return false;
    if (writeLog)
        Store::instance()->writeCommLog(InterfaceIdentifier, Data);
    if (writeInLog)
        Store::instance()->writeCommLogIn(InterfaceIdentifier, Data);
    if (devManager)
        emit devManager->receivedDataFromDevice(serial, Data);
    // The bytes of a link that is gone are handed on raw only: its buffer went with it.
    if (!current)
        return true;
    ReceiveBuffer* buffer = receiveBuffer(InterfaceIdentifier);
    buffer->bytes.append(Data);
    checkPendingIdMessages(InterfaceIdentifier, buffer->bytes);
    cutFrames(InterfaceIdentifier, serial);
    // Receivers of the frames may have dropped the link and its buffer.
    if ((buffer = interfaceDataBuffers.value(InterfaceIdentifier))) {
        dropBytesOutsideFrames(*buffer);
        boundReceiveBuffer(*buffer, InterfaceIdentifier);
    }
    return true;
}

void InterfaceManager::dropBytesOutsideFrames(ReceiveBuffer& buffer)
{
    // Without a start token only the last bytes can still become part of a frame (a start or an
    // end token cut short); everything before them is what the unit pushes outside frames, its
    // live stream, which went to its listeners raw already. A stream of some seconds between two
    // frames must not fill the buffer up to its bound.
    QByteArray& bytes = buffer.bytes;
    const int keep = qMax(Message::kStartStreamToken.size(), Message::kEndStreamToken.size()) - 1;
    if (bytes.size() <= keep || bytes.contains(Message::kStartStreamToken))
        return;
    bytes.remove(0, bytes.size() - keep);
    buffer.searchedUpTo = bytes.size();
}

void InterfaceManager::cutFrames(const QString& identifier, quint64 serial)
{
    const QByteArray& start = Message::kStartStreamToken;
    const QByteArray& end = Message::kEndStreamToken;
    // The buffer is looked up afresh in every pass: the receivers of a frame may clear it, or
    // drop the link with its buffer.
    while (ReceiveBuffer* found = interfaceDataBuffers.value(identifier)) {
        ReceiveBuffer& buffer = *found;
        QByteArray& bytes = buffer.bytes;
        // Bytes searched before hold no end token, except possibly its first bytes at their end.
        const int from = buffer.searchedUpTo <= bytes.size() ? qMax(0, buffer.searchedUpTo - (end.size() - 1)) : 0;
        const int endAt = indexBetween(bytes, end, from, bytes.size());
        if (endAt < 0) {
            buffer.searchedUpTo = bytes.size();
            return;
        }
        const int frameEnd = endAt + end.size();
        const bool startBefore = indexBetween(bytes, start, 0, endAt) >= 0;
        if (!startBefore && indexBetween(bytes, start, frameEnd, bytes.size()) < 0) {
            // No start token anywhere: every end token's bytes would be dropped pass by pass,
            // which is the same as dropping up to the last end token at once.
            bytes.remove(0, bytes.lastIndexOf(end) + end.size());
            buffer.searchedUpTo = bytes.size();
            return;
        }
        const QByteArray frame = bytes.left(frameEnd);
        buffer.searchedUpTo = 0;
        bytes.remove(0, frameEnd);
        if (devManager)
            emit devManager->receivedMessageFromDevice(serial, frame);
    }
}

void InterfaceManager::boundReceiveBuffer(ReceiveBuffer& buffer, const QString& identifier)
{
    QByteArray& bytes = buffer.bytes;
    if (bytes.size() <= maxReceiveBufferSize)
        return;
    const int lastStart = bytes.lastIndexOf(Message::kStartStreamToken);
    if (lastStart > 0 && bytes.size() - lastStart <= maxReceiveBufferSize)
        bytes.remove(0, lastStart);
    else
        // Without a start token only the bytes that may begin the next token are kept.
        bytes.remove(0, bytes.size() - (Message::kEndStreamToken.size() - 1));
    buffer.searchedUpTo = bytes.size();
    if (!buffer.overflowLogged) {
        buffer.overflowLogged = true;
        qWarning().noquote() << "Receive buffer of " + identifier + " exceeded " + QString::number(maxReceiveBufferSize)
                + " bytes without a complete frame: older bytes dropped";
    }
}

QByteArray* InterfaceManager::interfaceDataBuffer(const QString& InterfaceIdentifier)
{
    return &receiveBuffer(InterfaceIdentifier)->bytes;
}

InterfaceManager::ReceiveBuffer* InterfaceManager::receiveBuffer(const QString& identifier)
{
    ReceiveBuffer*& buffer = interfaceDataBuffers[identifier];
    if (!buffer)
        buffer = new ReceiveBuffer;
    return buffer;
}

void InterfaceManager::dropReceiveBuffer(const QString& identifier)
{
    delete interfaceDataBuffers.take(identifier);
}

void InterfaceManager::clearDeviceDataBuffers(quint64 DeviceSerial)
{
    const QList<RemoteInterface*> links = DeviceInterfaceMap.values(DeviceSerial);
    for (RemoteInterface* link : links) {
        if (ReceiveBuffer* buffer = interfaceDataBuffers.value(link->identifier())) {
            buffer->bytes.clear();
            buffer->searchedUpTo = 0;
        }
    }
}

void InterfaceManager::interfaceConnected(QString Identifier)
{
    unopenedPorts.remove(Identifier);
    if (unidentifiedPorts.contains(Identifier))
        qDebug().noquote() << " Port " + Identifier + " opened again; its unit did not identify before";
    else
        NotificationHub::instance()->sendProgressConnection(QStringLiteral("Interface connected: ") + Identifier, 1.0);
    queryConnectedInterface(Identifier);
}

void InterfaceManager::queryConnectedInterface(QString Identifier)
{
    RemoteInterface* link = UnconnectedRemoteInterfaces.value(Identifier);
    if (!link) {
        qCDebug(vkBT).noquote() << " Tried to query interface which was not found in unconnected interfaces: "
                + Identifier;
        return;
    }
    if (!link->isConnected())
        return;
    qDebug().noquote() << " interface " + Identifier + " connected.";
    ConnectedInterfaces.insert(Identifier, link);
    UnconnectedRemoteInterfaces.remove(Identifier);

    auto* request = new GetSerial(Identifier);
    request->setRetryTime(identificationIntervalMs);
    connect(request, &Message::messageTimeout, this, [this, request] { identificationTimedOut(request); });
    connect(request, &Message::messageFailed, this, [this, request] { identificationFailed(request); });
    getSerialMessageList.append(request);
    identificationSent.insert(request, 0);
    sendIdentification(request);
}

void InterfaceManager::sendIdentification(GetSerial* request)
{
    ++identificationSent[request];
    writeToInterface(request->getInterfaceIdentifier(), request->Compose());
    request->startRetryTimer();
}

void InterfaceManager::identificationTimedOut(GetSerial* request)
{
    if (!getSerialMessageList.contains(request))
        return;
    const QString identifier = request->getInterfaceIdentifier();
    if (!ConnectedInterfaces.contains(identifier)) {
        releaseIdentification(request, true);
        return;
    }
    if (identificationSent.value(request) < identificationAttempts) {
        sendIdentification(request);
        return;
    }
    const QString failure = "Identification failed on " + identifier + ": no serial after "
            + QString::number(identificationAttempts) + " requests, link dropped";
    releaseIdentification(request, true);
    RemoteInterface* link = ConnectedInterfaces.value(identifier);
    if (link->type() == RemoteInterface::Bluetooth) {
        qWarning().noquote() << failure;
        QMetaObject::invokeMethod(link, "doDisconnect", Qt::QueuedConnection);
        return;
    }
    // The next scan opens the port again; its unit is announced once, not at every scan.
    if (unidentifiedPorts.contains(identifier)) {
        qDebug().noquote() << " Port " + identifier + " still gives no serial, link dropped again";
        dropLink(identifier, false);
        return;
    }
    qWarning().noquote() << failure;
    const bool usb = link->type() == RemoteInterface::USB;
    dropLink(identifier, true);
    if (usb)
        unidentifiedPorts.insert(identifier);
}

void InterfaceManager::identificationFailed(GetSerial* request)
{
    if (!getSerialMessageList.contains(request))
        return;
    // A refusal or an answer of the wrong length ends this try as a time-out would: the request
    // stays pending and its timer runs again, so that it is sent once more at the end of the
    // interval, or the link is dropped there after the last try.
    qWarning().noquote() << "Identification on " + request->getInterfaceIdentifier() + " refused or answered "
            "with the wrong length (request " + QString::number(identificationSent.value(request)) + " of "
            + QString::number(identificationAttempts) + ")";
    request->clearFailure();
    request->startRetryTimer();
}

void InterfaceManager::releaseIdentification(GetSerial* request, bool fromItsTimeout)
{
    getSerialMessageList.removeAll(request);
    identificationSent.remove(request);
    // Inside its own time-out it goes once that has returned; otherwise at once, so that none is
    // left over for an event loop that may not run again (shut-down).
    if (fromItsTimeout)
        request->deleteLater();
    else
        delete request;
}

void InterfaceManager::dropIdentifications(const QString& identifier)
{
    const QList<GetSerial*> pending = getSerialMessageList;
    for (GetSerial* request : pending) {
        if (request->getInterfaceIdentifier() == identifier)
            releaseIdentification(request);
    }
}

void InterfaceManager::checkPendingIdMessages(const QString& InterfaceIdentifier, const QByteArray& dataReceived)
{
    const QList<GetSerial*> pending = getSerialMessageList;
    for (GetSerial* request : pending) {
        // Receivers of the device manager's signals may have released requests meanwhile.
        if (!getSerialMessageList.contains(request) || request->getInterfaceIdentifier() != InterfaceIdentifier)
            continue;
        if (!request->tryToParse(dataReceived))
            continue;
        const quint64 serial = request->getDeviceSerial();
        if (serial == 0) {
            // Serial 0 names no unit: the request goes on as if unanswered.
            qWarning().noquote() << "Identification answer on " + InterfaceIdentifier
                    + " carried serial 0: ignored";
            request->startRetryTimer();
            continue;
        }
        qDebug().noquote() << "Got valid serial message add mappings, remove request";
        RemoteInterface* link = ConnectedInterfaces.value(InterfaceIdentifier);
        qDebug().noquote() << " Current message serial number: " + QString::number(serial);
        releaseIdentification(request);
        if (!link)
            continue;
        unidentifiedPorts.remove(InterfaceIdentifier);
        addDeviceInterfaceMap(link, serial);
        if (!devManager)
            continue;
        // What the device manager's receivers do may drop the link: only its kind is used below.
        const RemoteInterface::interfaceType kind = link->type();
        const QString address = kind == RemoteInterface::Bluetooth ? link->identifier() : QString();
        devManager->addDeviceBySerial(serial, address);
        devManager->setDeviceOnline(serial, true);
        // A Bluetooth link gives the record its address as well.
        if (kind == RemoteInterface::Bluetooth) {
            if (VereravuZuvoro* unit = devManager->getDeviceBySerial(serial))
                unit->setBtAddress(address);
        }
        // A bridge link reports its link quality and ping time to its unit.
        if (auto* wifi = qobject_cast<WifiInterface*>(ConnectedInterfaces.value(InterfaceIdentifier))) {
            if (VereravuZuvoro* unit = devManager->getDeviceBySerial(serial)) {
                connect(wifi, &RemoteInterface::newLinkQuality, unit, &VereravuZuvoro::newWifiLinkQuality,
                        Qt::UniqueConnection);
                connect(wifi, &WifiInterface::newPingTime, unit, &VereravuZuvoro::newPingTime, Qt::UniqueConnection);
            }
        }
        setLinkFlag(serial, kind, true);
    }
}
