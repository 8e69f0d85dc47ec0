/*
 * Listens on a UDP socket in a worker thread and emits newRSSI() for each datagram that passes two
 * checks, first the sender's address and then the content. registerWorkerThread() ties init() and
 * release() to the start and end of the thread, so the socket is created, read and deleted there.
 * The port is atomic because boundPort() may be called from another thread. The decoding and
 * address helpers are static and use no state of the receiver.
 */
#include "BeaconReceiver.h"

#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "TsanAnnotations.h"

#include <QDataStream>
#include <QDebug>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

BeaconReceiver::BeaconReceiver(QObject* parent)
    : QObject(parent)
{
}

BeaconReceiver::~BeaconReceiver()
{
    // Pairs with the release at the end of the worker thread (see release()).
    VELKOR_TSAN_ACQUIRE(this);
}

void BeaconReceiver::registerWorkerThread(QThread* workerthread, QString ThreadName)
{
    workerThread = workerthread;
    workerThread->setObjectName(ThreadName);
    connect(workerThread, &QThread::started, this, &BeaconReceiver::init);
    // finished is emitted in the ending thread after its event loop has stopped, so release() must
    // run directly; a queued call would not be delivered.
    connect(workerThread, &QThread::finished, this, &BeaconReceiver::release, Qt::DirectConnection);
    // Needs a receiver without a parent, since Qt does not move an object that has one.
    moveToThread(workerThread);
}

void BeaconReceiver::init()
{
    initBeaconReceiverSocket();
}

void BeaconReceiver::initBeaconReceiverSocket()
{
    // A second call keeps the socket that is already there; after release() the pointer is null
    // again, so a restarted thread binds anew.
    if (beaconReceiverSocket)
        return;
    QStringList rejected;
    // An INI file edited by hand without quotes holds the addresses as a list of texts.
    const QVariant listed = Helper::getInstance()->getSetting("Network/BeaconAnchorAddresses");
    const QString anchorSetting = listed.type() == QVariant::StringList ? listed.toStringList().join(QLatin1Char(','))
                                                                        : listed.toString();
    anchors = parseAnchorList(anchorSetting, &rejected);
    for (const QString& entry : qAsConst(rejected))
        qCWarning(vkNet).noquote() << " Network/BeaconAnchorAddresses: not an IPv4 address, ignored: " + entry;

    beaconReceiverSocket = new QUdpSocket(this);
    // Text that is not a number gives 0, and port 0 lets the system pick one, so the port stored
    // is the socket's own and not the setting.
    const uint portSetting = Helper::getInstance()->getSetting("Network/BeaconScannerUdpPort").toString().toUInt();
    // Every local address, IPv4 and IPv6, shared with other listeners of the port.
    if (beaconReceiverSocket->bind(QHostAddress::Any, quint16(portSetting & 0xFFFF), QUdpSocket::ShareAddress))
        port.store(beaconReceiverSocket->localPort());
    else
        qCWarning(vkNet).noquote() << " Beacon receiver could not bind its port: " + beaconReceiverSocket->errorString();
    connect(beaconReceiverSocket, &QUdpSocket::readyRead, this, &BeaconReceiver::readBeacon);
    qDebug().noquote() << " Listening for Beacons on Port: " + QString::number(portSetting);
}

void BeaconReceiver::readBeacon()
{
    // Empties the queue in one go, because readyRead is not emitted again while a datagram is left
    // unread.
    while (beaconReceiverSocket && beaconReceiverSocket->hasPendingDatagrams()) {
        const qint64 size = beaconReceiverSocket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), Qt::Uninitialized);
        QHostAddress sender;
        const qint64 read = beaconReceiverSocket->readDatagram(datagram.data(), datagram.size(), &sender);
        if (read < 0)
            continue;
        datagram.truncate(int(read));
        if (!acceptsSender(sender))
            continue;
        Report report;
        if (!decodeReport(datagram, &report)) {
            qCDebug(vkNet).noquote() << " Beacon report dropped (damaged or out of range) from "
                                            + plainAddress(sender).toString();
            continue;
        }
        emit newRSSI(plainAddress(sender).toString(), report.tag, quint64(report.timeStamp), report.rssi);
    }
}

void BeaconReceiver::release()
{
    delete beaconReceiverSocket;
    beaconReceiverSocket = nullptr;
    port.store(0);
    // The thread's end hands the receiver to the thread that deletes it, through a join inside
    // Qt that the thread sanitizer does not see.
    VELKOR_TSAN_RELEASE(this);
}

bool BeaconReceiver::acceptsSender(const QHostAddress& sender)
{
    const QHostAddress address = plainAddress(sender);
    if (anchors.isEmpty() ? address.isLoopback() : anchors.contains(address))
        return true;
    const QString text = address.toString();
    // Each address is logged once, and the limit keeps both the set and the log from growing with
    // the number of senders.
    if (rejectedSenders.size() < kMaxLoggedSenders && !rejectedSenders.contains(text)) {
        rejectedSenders.insert(text);
        qCWarning(vkNet).noquote() << " Beacon reports from " + text
                                          + " ignored: the sender is not listed in Network/BeaconAnchorAddresses.";
    }
    return false;
}

// Walks the lengths first with skipText, then lets QDataStream decode. A null anchor and a
// 17-character tag give offset 4 after the anchor, 12 after the time stamp and 50 after the tag (4
// + 34 bytes), which leaves the RSSI as the last of 51 bytes.
bool BeaconReceiver::decodeReport(const QByteArray& datagram, Report* report)
{
    static const QRegularExpression tagForm(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    // The texts' byte counts are checked against the datagram first: the stream would otherwise
    // reserve up to a megabyte for a count that a few bytes claim, before finding them missing.
    const int size = datagram.size();
    const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
    const auto skipText = [size, bytes](int* offset) {
        if (size - *offset < 4)
            return false;
        const quint32 count = qFromBigEndian<quint32>(bytes + *offset);
        *offset += 4;
        if (count == 0xFFFFFFFFu) // a null text
            return true;
        // The offset never exceeds size, so the difference is not negative and the unsigned
        // comparison holds for huge counts too.
        if (count > quint32(size - *offset))
            return false;
        *offset += int(count);
        return true;
    };
    int offset = 0;
    if (!skipText(&offset) || size - offset < int(sizeof(qint64)))
        return false;
    offset += int(sizeof(qint64));
    if (!skipText(&offset))
        return false;

    QDataStream in(datagram);
    in.setVersion(QDataStream::Qt_5_9);
    in.setByteOrder(QDataStream::BigEndian);
    QString anchor;
    Report r;
    in >> anchor >> r.timeStamp >> r.tag >> r.rssi;
    // The walk above does not cover a missing RSSI byte or a text with an odd byte count; both
    // show up in the stream's status.
    if (in.status() != QDataStream::Ok || !tagForm.match(r.tag).hasMatch() || r.rssi >= 0 || r.rssi < -127)
        return false;
    *report = r;
    return true;
}

QList<QHostAddress> BeaconReceiver::parseAnchorList(const QString& setting, QStringList* rejected)
{
    QList<QHostAddress> result;
    for (const QString& part : setting.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString entry = part.trimmed();
        // Blank parts, as in "a, ,b", are dropped without being reported as rejected.
        if (entry.isEmpty())
            continue;
        QHostAddress address;
        if (address.setAddress(entry) && address.protocol() == QAbstractSocket::IPv4Protocol)
            result.append(address);
        else if (rejected)
            rejected->append(entry);
    }
    return result;
}

// A socket bound to both families can report an IPv4 sender in its IPv6-mapped form, which would
// not equal the IPv4 entries in anchors.
QHostAddress BeaconReceiver::plainAddress(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}
