#pragma once
// A unit behind a Wi-Fi bridge, as the host sees it on the network; written from the bridge's
// description alone. The bridge opens two TCP connections to the host from one IPv4 address: a
// data connection that carries the unit's byte stream both ways (the unit is a UnitSimulator),
// and a heartbeat connection on which it answers every 9-byte "HEARTBEAT" with "HEARTBEAT" and
// one signed byte, its Wi-Fi link quality. It can wait for the host's UDP announcement
// ("Announcing Host") and connect to the address the datagram came from.
//
// Fault switches: reply modes (silent, marker only, garbage, a marker split over two replies,
// two replies at once, a flood), closing either connection, reconnecting (a new source port each time),
// and a source address of its own (any 127.x.y.z is loopback).

#include "UnitSimulator.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QTcpSocket;
class QUdpSocket;

class BridgeUnit : public QObject
{
    Q_OBJECT

public:
    enum class Reply {
        Quality,    // "HEARTBEAT" and the quality byte
        MarkerOnly, // "HEARTBEAT" with nothing after it
        Silent,     // no reply
        Garbage,    // bytes without the marker
        Split,      // odd requests: the marker's first six bytes; even: the rest and the quality
        Twice,      // two replies at once: the quality, then kSecondQuality
        Flood,      // kFloodReplies replies at once
    };
    static const QByteArray kMarker;
    static const QByteArray kAnnouncement;
    static constexpr qint8 kSecondQuality = 0x11;
    static constexpr int kFloodReplies = 40;

    explicit BridgeUnit(QObject* parent = nullptr);
    ~BridgeUnit() override;

    UnitSimulator sim;

    void setReply(Reply reply) { m_reply = reply; }
    void setQuality(qint8 quality) { m_quality = quality; }
    // The address both connections come from (127.0.0.1 by default).
    void setSourceAddress(const QHostAddress& address) { m_source = address; }

    // Opens the data and heartbeat connections to the host (connecting runs on in the event loop).
    void connectTo(const QHostAddress& host, quint16 dataPort, quint16 heartBeatPort);
    void connectData(const QHostAddress& host, quint16 dataPort);
    void connectHeartBeat(const QHostAddress& host, quint16 heartBeatPort);
    void closeData();
    void closeHeartBeat();
    // Listens on 127.0.0.1:udpPort; the first announcement makes the bridge connect to its sender.
    bool waitForAnnouncement(quint16 udpPort, quint16 dataPort, quint16 heartBeatPort);

    bool dataConnected() const;
    bool heartBeatConnected() const;
    quint16 dataLocalPort() const;
    // "HEARTBEAT" requests read so far, replies sent, data bytes read.
    int heartBeatRequests() const { return m_requests; }
    int repliesSent() const { return m_replies; }
    QHostAddress announcedBy() const { return m_announcer; }
    // Every byte the host sent on the data connections.
    QByteArray dataBytes() const { return m_dataIn; }
    // Connections the host closed (data and heartbeat).
    int closedByHost() const { return m_closedByHost; }
    // Writes bytes on the data connection as the unit would, outside any answer.
    void sendData(const QByteArray& bytes);

signals:
    void announced(QHostAddress host);
    void heartBeatAnswered(int requestNumber);

private:
    QTcpSocket* openSocket(const QHostAddress& host, quint16 port);
    // Closes a connection of the bridge's own accord (not counted as closed by the host).
    void closeSocket(QTcpSocket*& socket);
    void readHeartBeat();
    void readAnnouncement();

    QTcpSocket* m_data = nullptr;
    QTcpSocket* m_heartBeat = nullptr;
    QUdpSocket* m_udp = nullptr;
    QByteArray m_heartBeatIn;
    QHostAddress m_source { QHostAddress::LocalHost };
    QHostAddress m_announcer;
    quint16 m_announcedDataPort = 0;
    quint16 m_announcedHeartBeatPort = 0;
    Reply m_reply = Reply::Quality;
    qint8 m_quality = 75;
    int m_requests = 0;
    int m_replies = 0;
    int m_closedByHost = 0;
    QByteArray m_dataIn;
};
