#include "BeaconScanner.h"

#include "BeaconAdvertisement.h"
#include "BeaconWhiteList.h"
#include "HciBeaconSource.h"
#include "Log/LoggingCategories.h"
#include "SystemCommandRunner.h"
#include "TsanAnnotations.h"

#include <QDateTime>
#include <QDebug>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QThread>
#include <QtConcurrent>

#include <cerrno>
#include <cstring>

BeaconScanner::BeaconScanner(QObject* parent)
    : BeaconScanner(parent, std::make_unique<HciBeaconSource>())
{
}

BeaconScanner::BeaconScanner(QObject* parent, std::unique_ptr<BeaconPacketSource> source)
    : QObject(parent)
    , source(std::move(source))
{
    resetPool.setMaxThreadCount(1);
    startAdapterReset();
}

BeaconScanner::~BeaconScanner()
{
    VELKOR_TSAN_ACQUIRE(this);
    // The thread has ended; a scan it left open (shutdown() never ran) is closed here.
    if (notifier) {
        delete notifier;
        notifier = nullptr;
    }
    if (source)
        source->close();
    adapterReset.waitForFinished();
}

void BeaconScanner::startAdapterReset()
{
    // The reset waits up to twice the time-out; the thread that builds the scanner goes on.
    // sudo -n fails at once without a rule for it, and a missing sudo fails to start at once.
    adapterReset = QtConcurrent::run(&resetPool, [] {
        SystemCommandRunner* runner = SystemCommandRunner::instance();
        const QString tool = QStringLiteral("hciconfig");
        const auto down = runner->runPrivileged(tool, { QStringLiteral("hci0"), QStringLiteral("down") },
                                                kAdapterResetTimeoutMs);
        if (!down.started) {
            qCWarning(vkBT).noquote() << " Bluetooth adapter reset failed: sudo could not be started.";
            return;
        }
        const auto up = runner->runPrivileged(tool, { QStringLiteral("hci0"), QStringLiteral("up") },
                                              kAdapterResetTimeoutMs);
        if (!down.ok() || !up.ok())
            qCWarning(vkBT).noquote() << " Bluetooth adapter reset failed; scanning goes on with the adapter as it is.";
    });
}

void BeaconScanner::registerWorkerThread(QThread* workerthread, QString ThreadName)
{
    workerThread = workerthread;
    workerThread->setObjectName(ThreadName);
    connect(workerThread, &QThread::started, this, &BeaconScanner::init);
    // A thread that ends without shutdown() still closes the adapter in its own thread. The
    // thread's end hands the scanner back to the thread that deletes it (a join inside Qt,
    // announced to the thread sanitizer, which does not see it).
    connect(
        workerThread, &QThread::finished, this,
        [this] {
            shutdown();
            VELKOR_TSAN_RELEASE(this);
        },
        Qt::DirectConnection);
    moveToThread(workerThread);
}

void BeaconScanner::init()
{
    doScan = true;
    if (!beaconWhiteList)
        beaconWhiteList = new BeaconWhiteList(this);
    if (adapterReset.isFinished()) {
        startScan();
        return;
    }
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        startScan();
    });
    watcher->setFuture(adapterReset);
}

void BeaconScanner::startScan()
{
    if (!doScan || notifier)
        return;
    if (!source || !source->open()) {
        // The source said why; the thread's other work goes on without a scan.
        setScanning(false);
        return;
    }
    notifier = new QSocketNotifier(source->descriptor(), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &BeaconScanner::readPackets);
    setScanning(true);
}

void BeaconScanner::shutdown()
{
    doScan = false;
    stopScan();
}

void BeaconScanner::stopScan()
{
    if (!notifier)
        return;
    delete notifier;
    notifier = nullptr;
    source->close();
    setScanning(false);
}

void BeaconScanner::readPackets()
{
    char buffer[kMaxPacketSize];
    for (int i = 0; i < kPacketsPerWakeUp && notifier; ++i) {
        const qint64 n = source->read(buffer, sizeof(buffer));
        if (n < 0) {
            const int error = errno;
            // Nothing (more) waits, or a signal interrupted the read: the notifier calls again.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                return;
            qCWarning(vkBT).noquote() << "Could not receive advertising events: " + QString::fromLocal8Bit(strerror(error));
            stopScan();
            return;
        }
        if (n == 0) {
            qCWarning(vkBT).noquote() << "Could not receive advertising events: the adapter closed the connection";
            stopScan();
            return;
        }
        handlePacket(QByteArray::fromRawData(buffer, int(n)));
    }
}

void BeaconScanner::handlePacket(const QByteArray& packet)
{
    // Other LE Meta subevents (connections, scan time-outs) and short packets are skipped.
    BeaconAdvertisement advertisement;
    if (!BeaconAdvertisement::parse(packet, &advertisement))
        return;
    const quint64 timeStamp = quint64(QDateTime::currentMSecsSinceEpoch());
    if (isKnownTag(advertisement.address))
        emit newRSSI(advertisement.address, timeStamp, advertisement.rssi);
    else
        emit unknownRSSI(advertisement.address, advertisement.name, timeStamp, advertisement.rssi);
}

void BeaconScanner::setKnownTags(const QStringList& tags)
{
    QSet<QString> set(tags.cbegin(), tags.cend());
    QMutexLocker lock(&knownTagsMutex);
    knownTagSet.swap(set);
}

QStringList BeaconScanner::knownTags() const
{
    QMutexLocker lock(&knownTagsMutex);
    return QStringList(knownTagSet.cbegin(), knownTagSet.cend());
}

bool BeaconScanner::isKnownTag(const QString& address) const
{
    QMutexLocker lock(&knownTagsMutex);
    return knownTagSet.contains(address);
}

void BeaconScanner::addTagAddress(QString Address)
{
    // The list lives in the scanner's thread and is changed only there.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, Address] { addTagAddress(Address); }, Qt::QueuedConnection);
        return;
    }
    if (beaconWhiteList)
        beaconWhiteList->addEntry(Address);
}

void BeaconScanner::setScanning(bool scanning)
{
    isScanning.store(scanning);
    emit scanningChanged();
}
