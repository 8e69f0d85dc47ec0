#pragma once
// Receives the signal-strength reports of the ward's beacon anchors: one UDP datagram per
// observation on "Network/BeaconScannerUdpPort", decoded and handed on as one sample with the
// sender's address as the anchor. Only the anchors listed in "Network/BeaconAnchorAddresses"
// are heard (comma-separated IPv4 addresses; an empty list hears this computer only): any host
// on the ward network could otherwise make a nurse appear at the bed.
//
// Datagram (Qt data stream, big-endian): anchor text, time stamp (qint64, ms since the epoch),
// tag text ("C0:FF:EE:00:11:22"), RSSI (qint8). Texts are a 32-bit byte count followed by
// UTF-16 code units.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>

class QThread;
class QUdpSocket;

class BeaconReceiver : public QObject
{
    Q_OBJECT
public:
    struct Report
    {
        QString tag;
        qint64 timeStamp = 0;
        qint8 rssi = 0;
    };

    // Senders rejected and logged by address, at most this many; later ones are dropped silently.
    static constexpr int kMaxLoggedSenders = 256;

    explicit BeaconReceiver(QObject* parent = nullptr);
    ~BeaconReceiver() override;

    // Names the thread, starts init() with it and moves the receiver there.
    void registerWorkerThread(QThread* workerthread, QString ThreadName);

    // The port the socket is bound to; 0 before init() or when the bind failed.
    quint16 boundPort() const { return port.load(); }

    // Decodes one datagram. False when it ends early or is damaged, when the tag is not six
    // colon-separated hexadecimal pairs, or when the RSSI is not a received strength
    // (-127 .. -1 dBm). Bytes after the RSSI are ignored.
    static bool decodeReport(const QByteArray& datagram, Report* report);
    // The anchors listed in the setting text; entries that are not IPv4 addresses are skipped
    // and named in `rejected`.
    static QList<QHostAddress> parseAnchorList(const QString& setting, QStringList* rejected = nullptr);
    // The address as reports name it: an IPv4 address mapped into IPv6 as its IPv4 form.
    static QHostAddress plainAddress(const QHostAddress& address);

signals:
    void newRSSI(QString MacAnchor, QString MacTag, qulonglong timeStamp, signed char RSSI);

private slots:
    void init();
    void readBeacon();
    // Closes the socket in the worker thread when that thread ends.
    void release();

private:
    void initBeaconReceiverSocket();
    bool acceptsSender(const QHostAddress& sender);

    QUdpSocket* beaconReceiverSocket = nullptr;
    QThread* workerThread = nullptr;
    QList<QHostAddress> anchors;
    QSet<QString> rejectedSenders;
    std::atomic<quint16> port { 0 };
};
