#pragma once
// Listens for Bluetooth Low Energy advertisements on the bedside computer's own adapter and
// turns each advertising report into one signal-strength sample: newRSSI() for the tags the
// ward knows (nurses' and rooms' tags), unknownRSSI() with the advertised name for every other
// advertiser. It lives on "beaconReceiverWorkerThread", which it shares with BeaconReceiver;
// packets are read when the adapter's socket becomes readable, in that thread's own event
// loop, so the receiver's datagrams and a stop request are served at once.
//
// The scanner also owns the beacon white list, to which the proximity screen adds addresses.

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <memory>

class BeaconPacketSource;
class BeaconWhiteList;
class QSocketNotifier;
class QThread;

class BeaconScanner : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isScanning READ getIsScanning NOTIFY scanningChanged)
public:
    static constexpr int kAdapterResetTimeoutMs = 30000;
    // Packets read at most per wake-up before the thread's other work gets its turn.
    static constexpr int kPacketsPerWakeUp = 32;
    static constexpr int kMaxPacketSize = 260;

    // Scans with the local adapter (HciBeaconSource).
    explicit BeaconScanner(QObject* parent = nullptr);
    // Scans with the given source (tests).
    BeaconScanner(QObject* parent, std::unique_ptr<BeaconPacketSource> source);
    // Waits for an adapter reset still running. Call it once the worker thread has ended (or
    // was never started).
    ~BeaconScanner() override;

    // Names the thread, starts init() with it and moves the scanner there.
    void registerWorkerThread(QThread* workerthread, QString ThreadName);

    // The tag addresses that make a report known (exact, case-sensitive); empty tags are
    // allowed and match nothing. Safe from any thread; until it is called every report is
    // unknown. The hospital controller's tag list of the ward's nurses and rooms goes here.
    void setKnownTags(const QStringList& tags);
    QStringList knownTags() const;

signals:
    void newRSSI(QString TagMac, qulonglong timeStamp, signed char RSSI);
    void unknownRSSI(QString TagMac, QString TagName, qulonglong timeStamp, signed char RSSI);
    void scanningChanged();

public slots:
    // On the worker thread when it starts: creates the white list and starts the scan once the
    // adapter reset has ended.
    void init();
    // Ends scanning for the rest of the run: the scan is switched off and the adapter closed.
    // Must run on the scanner's thread (invoke it queued from elsewhere).
    void shutdown();
    // Adds the address to the white list; nothing happens before init() made the list.
    void addTagAddress(QString Address);
    bool getIsScanning() const { return isScanning.load(); }

private slots:
    void readPackets();

private:
    // "sudo -n hciconfig hci0 down" then "up", each with its time-out, off the calling thread.
    void startAdapterReset();
    void startScan();
    // Closes the adapter and stops watching it; scanning is off afterwards.
    void stopScan();
    void handlePacket(const QByteArray& packet);
    bool isKnownTag(const QString& address) const;
    void setScanning(bool scanning);

    std::unique_ptr<BeaconPacketSource> source;
    QThread* workerThread = nullptr;
    BeaconWhiteList* beaconWhiteList = nullptr; // child, made on the worker thread
    QSocketNotifier* notifier = nullptr;        // while the adapter is open
    bool doScan = false;                        // worker thread only
    std::atomic<bool> isScanning { false };

    QThreadPool resetPool;
    QFuture<void> adapterReset;

    mutable QMutex knownTagsMutex;
    QSet<QString> knownTagSet;
};
