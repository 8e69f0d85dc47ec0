#include "BridgeUnit.h"

#include <QTcpSocket>
#include <QUdpSocket>

const QByteArray BridgeUnit::kMarker = QByteArrayLiteral("HEARTBEAT");
const QByteArray BridgeUnit::kAnnouncement = QByteArrayLiteral("Announcing Host");

BridgeUnit::BridgeUnit(QObject* parent)
    : QObject(parent)
{
    connect(&sim, &UnitSimulator::bytesToHost, this, [this](const QByteArray& bytes) {
        if (m_data && m_data->state() == QAbstractSocket::ConnectedState)
            m_data->write(bytes);
    });
    connect(&sim, &UnitSimulator::linkDropped, this, &BridgeUnit::closeData);
}

BridgeUnit::~BridgeUnit()
{
    delete m_data;
    delete m_heartBeat;
    delete m_udp;
}

QTcpSocket* BridgeUnit::openSocket(const QHostAddress& host, quint16 port)
{
    auto* socket = new QTcpSocket(this);
    // Port 0: the system picks a new source port for every connection.
    socket->bind(m_source, 0);
    socket->connectToHost(host, port);
    connect(socket, &QTcpSocket::disconnected, this, [this] { ++m_closedByHost; });
    return socket;
}

void BridgeUnit::connectTo(const QHostAddress& host, quint16 dataPort, quint16 heartBeatPort)
{
    connectData(host, dataPort);
    connectHeartBeat(host, heartBeatPort);
}

void BridgeUnit::connectData(const QHostAddress& host, quint16 dataPort)
{
    closeData();
    m_data = openSocket(host, dataPort);
    connect(m_data, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = m_data->readAll();
        m_dataIn.append(bytes);
        sim.receive(bytes);
    });
}

void BridgeUnit::connectHeartBeat(const QHostAddress& host, quint16 heartBeatPort)
{
    closeHeartBeat();
    m_heartBeatIn.clear();
    m_heartBeat = openSocket(host, heartBeatPort);
    connect(m_heartBeat, &QTcpSocket::readyRead, this, &BridgeUnit::readHeartBeat);
}

void BridgeUnit::closeSocket(QTcpSocket*& socket)
{
    if (!socket)
        return;
    socket->disconnect(this);
    socket->close();
    socket->deleteLater();
    socket = nullptr;
}

void BridgeUnit::closeData()
{
    closeSocket(m_data);
}

void BridgeUnit::closeHeartBeat()
{
    closeSocket(m_heartBeat);
}

bool BridgeUnit::dataConnected() const
{
    return m_data && m_data->state() == QAbstractSocket::ConnectedState;
}

bool BridgeUnit::heartBeatConnected() const
{
    return m_heartBeat && m_heartBeat->state() == QAbstractSocket::ConnectedState;
}

quint16 BridgeUnit::dataLocalPort() const
{
    return m_data ? m_data->localPort() : 0;
}

void BridgeUnit::sendData(const QByteArray& bytes)
{
    if (m_data)
        m_data->write(bytes);
}

void BridgeUnit::readHeartBeat()
{
    m_heartBeatIn.append(m_heartBeat->readAll());
    // Every complete request is answered; a partial one waits for its rest.
    int at = 0;
    while ((at = m_heartBeatIn.indexOf(kMarker)) >= 0) {
        m_heartBeatIn.remove(0, at + kMarker.size());
        ++m_requests;
        QByteArray reply;
        switch (m_reply) {
        case Reply::Quality:
            reply = kMarker + char(m_quality);
            break;
        case Reply::MarkerOnly:
            reply = kMarker;
            break;
        case Reply::Silent:
            break;
        case Reply::Garbage:
            reply = QByteArrayLiteral("HEARTBEXT\x4b-beat?");
            break;
        case Reply::Split:
            reply = (m_requests % 2 == 1) ? kMarker.left(6) : kMarker.mid(6) + char(m_quality);
            break;
        case Reply::Twice:
            reply = kMarker + char(m_quality) + kMarker + char(kSecondQuality);
            break;
        case Reply::Flood:
            for (int i = 0; i < kFloodReplies; ++i)
                reply += kMarker + char(m_quality);
            break;
        }
        if (!reply.isEmpty()) {
            m_heartBeat->write(reply);
            m_heartBeat->flush();
            ++m_replies;
        }
        emit heartBeatAnswered(m_requests);
    }
    // Bytes that cannot begin a request are not kept.
    if (m_heartBeatIn.size() > kMarker.size())
        m_heartBeatIn = m_heartBeatIn.right(kMarker.size() - 1);
}

bool BridgeUnit::waitForAnnouncement(quint16 udpPort, quint16 dataPort, quint16 heartBeatPort)
{
    delete m_udp;
    m_udp = new QUdpSocket(this);
    m_announcedDataPort = dataPort;
    m_announcedHeartBeatPort = heartBeatPort;
    if (!m_udp->bind(QHostAddress::LocalHost, udpPort))
        return false;
    connect(m_udp, &QUdpSocket::readyRead, this, &BridgeUnit::readAnnouncement);
    return true;
}

void BridgeUnit::readAnnouncement()
{
    while (m_udp && m_udp->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(m_udp->pendingDatagramSize(), 0)), Qt::Uninitialized);
        QHostAddress sender;
        const qint64 read = m_udp->readDatagram(datagram.data(), datagram.size(), &sender);
        if (read != kAnnouncement.size() || datagram.left(int(read)) != kAnnouncement || !m_announcer.isNull())
            continue;
        bool isIPv4 = false;
        const quint32 ipv4 = sender.toIPv4Address(&isIPv4);
        m_announcer = isIPv4 ? QHostAddress(ipv4) : sender;
        emit announced(m_announcer);
        connectTo(m_announcer, m_announcedDataPort, m_announcedHeartBeatPort);
    }
}
