// The cloud synchronisation worker, its facade and its items: the connectivity check through a
// planted probe, readiness, the state texts, the cache folders, the conflict rule, and whole runs
// against a real WebDAV share (rclone over HTTPS on port 443, the worker's standard port, of a
// loopback address of its own) with two storage trees of the same session name standing for two
// hosts; faults (refused, cut, held and stalled requests) come from a TLS front before the share.
// The worker's signals are taken in the test's own thread.

#include "Communication/Network/cloudsync/CloudSync.h"
#include "Communication/Network/cloudsync/CloudSyncObject.h"
#include "Communication/Network/cloudsync/CloudSyncOwners.h"
#include "Communication/Network/cloudsync/CloudSyncProbe.h"
#include "Communication/Network/cloudsync/CloudSyncWorker.h"
#include "Communication/Network/webdav/QWebdav.h"
#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/WebdavShare.h"
#include "ArchiveTools.h"
#include "Datalayer/KitModel.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using VelkorTest::WebdavShare;

namespace {
const QString kUser = QStringLiteral("syncer");
const QString kPassword = QStringLiteral("Sync-7hQ2!w");

// Plays ping: records the arguments and ends with the scripted exit code.
class ScriptedProbe : public CloudSyncProbe
{
public:
    static std::atomic<int> exitCode;
    static int count()
    {
        QMutexLocker l(&mutex);
        return calls.size();
    }
    static QMutex mutex;
    static QList<QStringList> calls;

    void start(const QString& program, const QStringList& arguments) override
    {
        {
            QMutexLocker l(&mutex);
            calls << (QStringList { program } + arguments);
        }
        QTimer::singleShot(0, this, [this] { emit finished(exitCode.load()); });
    }
    bool isRunning() const override { return false; }
};
std::atomic<int> ScriptedProbe::exitCode { 0 };
QMutex ScriptedProbe::mutex;
QList<QStringList> ScriptedProbe::calls;

// The owners of the local objects: lists handed in by the test; releases and reloads recorded.
class FakeOwners : public CloudSyncOwners
{
public:
    QMap<int, QList<QPointer<Storable>>> lists;
    QList<int> reloads;
    QList<quint64> released;

    QList<QPointer<Storable>> localObjects(int category) override { return lists.value(category); }
    void releaseObject(int, Storable* object) override { released << object->getId(); }
    void reload(int category) override { reloads << category; }
};

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Every file below `root` (relative name -> content hash), the cache folders left out.
QMap<QString, QByteArray> tree(const QString& root, const QStringList& skip = {})
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        bool skipped = false;
        for (const QString& s : skip)
            skipped = skipped || rel.startsWith(s);
        if (!skipped)
            files.insert(rel, fileHash(path));
    }
    return files;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The worker's signals, delivered (queued) into the thread that made this object: the worker's
// thread never writes what the test reads.
class WorkerSignals : public QObject
{
public:
    QList<bool> finished;
    int complete = 0;
    int onlineChanges = 0;

    explicit WorkerSignals(CloudSyncWorker* worker)
    {
        connect(worker, &CloudSyncWorker::runFinished, this, [this](bool success) { finished << success; },
                Qt::QueuedConnection);
        connect(worker, &CloudSyncWorker::syncComplete, this, [this] { ++complete; }, Qt::QueuedConnection);
        connect(worker, &CloudSyncWorker::onlineChanged, this, [this] { ++onlineChanges; }, Qt::QueuedConnection);
    }
};

// Random bytes: a track file that does not compress, so that its archive is large.
QByteArray noise(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Two kits, a unit and a measurement whose archive is large (its track does not compress).
struct FaultHost
{
    std::unique_ptr<Kit> kitA = std::make_unique<Kit>(0x2201);
    std::unique_ptr<Kit> kitB = std::make_unique<Kit>(0x2202);
    std::unique_ptr<VereravuZuvoro> unit = std::make_unique<VereravuZuvoro>(0x1201, "00:11:22:33:55:01");
    std::unique_ptr<Measurement> measurement = std::make_unique<Measurement>(nullptr, 0x3201);

    bool save()
    {
        if (!(kitA->saveToDiskImmediate() && kitB->saveToDiskImmediate() && unit->saveToDiskImmediate()
              && measurement->saveToDiskImmediate()))
            return false;
        const QString folder = QFileInfo(measurement->getAbsoluteFileName()).absolutePath() + "/3201/3201_a1/";
        writeFile(folder + "t1.zdst", noise(1 << 20));
        return QFileInfo(folder + "t1.zdst").size() == (1 << 20);
    }
    void plant(FakeOwners* owners) const
    {
        owners->lists[CloudSyncWorker::KITS] = { kitA.get(), kitB.get() };
        owners->lists[CloudSyncWorker::DEVICES] = { unit.get() };
        owners->lists[CloudSyncWorker::DATA] = { measurement.get() };
    }
};

QJsonObject rule(const QString& method, const QString& suffix, const QString& action, int after = 0)
{
    return QJsonObject { { "method", method }, { "suffix", suffix }, { "action", action }, { "after", after } };
}

// Regular files below `root` that this process holds open.
int openFilesBelow(const QString& root)
{
    int count = 0;
    const QString canonical = QFileInfo(root).canonicalFilePath();
    QDirIterator fds(QStringLiteral("/proc/self/fd"), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext()) {
        const QString target = QFileInfo(fds.next()).symLinkTarget();
        if (!canonical.isEmpty() && target.startsWith(canonical + "/"))
            ++count;
    }
    return count;
}

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot).size();
}

// Resident memory of this process in kB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

class TestCloudSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<VelkorTest::LogCapture> log;
    std::unique_ptr<WebdavShare> share;
    QString shareSkip;

    static void selectStorage(const QString& base)
    {
        Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(base).toString() });
        Helper::getInstance()->setSetting("selectedSession", 0);
        Helper::basePathChanged();
        VelkorHelper::assureAllDirectoriesExist();
    }

    static QString newStorage(const QString& host)
    {
        // Two hosts: two base paths ending in the same session folder name "S".
        const QString base = VelkorTest::TestEnvironment::instance()->makeTempDir(host) + "/S";
        QDir().mkpath(base);
        return base;
    }

    static void cloudSettings(const QString& host, const QString& password)
    {
        Helper* h = Helper::getInstance();
        h->setSetting("CloudSync/Enabled", true);
        h->setSetting("CloudSync/UseHTTPS", "true");
        h->setSetting("CloudSync/User", kUser);
        h->setSetting("CloudSync/AddressFTP", host);
        VelkorHelper::getInstance()->setCloudPassword(password);
    }

    std::unique_ptr<CloudSyncWorker> bareWorker(FakeOwners* owners)
    {
        return std::make_unique<CloudSyncWorker>(owners, CloudSyncWorker::Timing());
    }

    // A worker on its thread, ended as the application ends it: "shutdown" queued ahead of the
    // thread's stop.
    struct Running
    {
        FakeOwners* owners;
        CloudSyncWorker* worker;
        QThread* thread;
        std::unique_ptr<WorkerSignals> seen;
        ~Running()
        {
            // The quit goes in the same queued call as the shutdown: a quit() called from here
            // could end the thread's event loop before it reached the shutdown, leaving the
            // worker's run and its upload going on a thread that has stopped.
            QThread* const ending = thread;
            QMetaObject::invokeMethod(
                worker, [w = worker, ending] {
                    w->shutdown();
                    ending->quit();
                },
                Qt::QueuedConnection);
            // A thread still running is left, not deleted: deleting it would end the whole test
            // program with a fatal error instead of this test with a failure.
            if (!thread->wait(60000)) {
                qCritical("the cloud synchronisation thread did not end within 60 s");
                return;
            }
            delete thread;
        }
    };

    std::unique_ptr<Running> startWorker(int checkMs, FakeOwners* owners = new FakeOwners)
    {
        CloudSyncWorker::Timing timing;
        timing.checkIntervalMs = checkMs;
        timing.stallTimeoutMs = 10000;
        auto* worker = new CloudSyncWorker(owners, timing);
        auto* thread = new QThread;
        auto seen = std::make_unique<WorkerSignals>(worker);
        worker->registerWorkerThread(thread, QStringLiteral("cloudSyncThread "));
        thread->start();
        return std::unique_ptr<Running>(new Running { owners, worker, thread, std::move(seen) });
    }

    // An empty share for each scenario (restarted, so its caches know nothing of earlier files).
    void freshShare()
    {
        share->stop();
        QDir(share->folder()).removeRecursively();
        QDir().mkpath(share->folder());
        QVERIFY2(share->start(), qPrintable(share->errorString()));
    }

    static int probeCalls() { return ScriptedProbe::count(); }

    // Starts one run; true once it has been asked for.
    static bool startRun(Running* run)
    {
        if (!QTest::qWaitFor([&] { return run->worker->isReady(); }, 30000))
            return false;
        QMetaObject::invokeMethod(run->worker, "autoSync", Qt::QueuedConnection);
        return true;
    }

    // Waits for the end of the run after the `before`th; true when it ended.
    static bool waitRun(Running* run, int before, bool* success, int timeoutMs)
    {
        CloudSyncWorker* worker = run->worker;
        // The screens read the properties from their own thread while the run goes on.
        const bool ended = QTest::qWaitFor([&] {
            const QString text = worker->getStateString() + worker->getCategoryString();
            const bool sane = !text.isEmpty() && worker->getProgressValue() >= 0.0 && worker->getOnline();
            return !sane || run->seen->finished.size() > before;
        }, timeoutMs);
        if (!ended || run->seen->finished.size() <= before)
            return false;
        *success = run->seen->finished.at(before);
        return true;
    }

    // One run; true when it ended.
    static bool runOnce(Running* run, bool* success, int timeoutMs = 30000)
    {
        const int before = run->seen->finished.size();
        return startRun(run) && waitRun(run, before, success, timeoutMs);
    }

    // The replies the worker's client still holds, counted in the worker's thread (handed over
    // through an atomic: the blocking call's own hand-over happens inside Qt).
    static int liveReplies(Running* run)
    {
        std::atomic<int> count { -1 };
        QMetaObject::invokeMethod(run->worker, [&] {
            count.store(run->worker->webdav() ? run->worker->webdav()->findChildren<QNetworkReply*>().size() : 0,
                        std::memory_order_release);
        }, Qt::BlockingQueuedConnection);
        return count.load(std::memory_order_acquire);
    }

    // A share behind the faults front, on its own address, and the worker's settings for it;
    // none, with the reason in `skipped`, where rclone is not installed.
    std::unique_ptr<WebdavShare> faultableShare(QString* skipped)
    {
        if (!WebdavShare::available(skipped) || !VelkorTest::TestCertificates::trustTestCa())
            return nullptr;
        auto faulty = std::make_unique<WebdavShare>(kUser, kPassword);
        faulty->listenOnStandardPort();
        faulty->setFaultable(true);
        if (!faulty->start()) {
            qWarning().noquote() << faulty->errorString();
            return nullptr;
        }
        cloudSettings(faulty->host(), kPassword);
        return faulty;
    }

    // Every item of a category folder on the share: exactly one archive and one meta file, the
    // archive whole (Debian's unzip tests it) and holding the local record file's bytes.
    static void verifyShareHolds(const QString& remoteCategory, const QList<Storable*>& objects)
    {
        QStringList expected;
        for (Storable* object : objects)
            expected << CloudSyncObject::idHexName(object->getId()) + ".json" << CloudSyncObject::idHexName(object->getId()) + ".zip";
        expected.sort();
        QCOMPARE(entries(remoteCategory), expected);
        for (Storable* object : objects) {
            const QString archive = remoteCategory + "/" + CloudSyncObject::idHexName(object->getId()) + ".zip";
            QVERIFY2(CloudTest::unzipTest(archive), qPrintable(archive));
            QList<CloudTest::ListedEntry> listed;
            QVERIFY(CloudTest::pythonList(archive, &listed));
            const QString record = QFileInfo(object->getAbsoluteFileName()).fileName();
            bool found = false;
            for (const CloudTest::ListedEntry& entry : qAsConst(listed)) {
                if (entry.name == record) {
                    found = true;
                    QCOMPARE(entry.sha256, CloudTest::fileSha256(object->getAbsoluteFileName()));
                }
            }
            QVERIFY2(found, qPrintable(archive + ": " + record));
        }
    }

private slots:
    void initTestCase()
    {
        CloudSyncProbe::setFactory([] { return new ScriptedProbe; });
        log = std::make_unique<VelkorTest::LogCapture>(QStringLiteral("*.debug=true"));
    }

    void init()
    {
        VelkorTest::TestEnvironment::clearSettings();
        selectStorage(newStorage(QStringLiteral("host-%1").arg(QTest::currentTestFunction())));
        ScriptedProbe::exitCode = 0;
        QMutexLocker l(&ScriptedProbe::mutex);
        ScriptedProbe::calls.clear();
    }

    void cleanupTestCase()
    {
        share.reset();
        if (log) {
            QVERIFY(!log->contains(kPassword));
            QVERIFY(!log->contains(QString::fromLatin1((kUser + ":" + kPassword).toUtf8().toBase64())));
        }
    }

    void texts()
    {
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_SYNCING, 3, 0),
                 QString("Sync: In progress, items left: 3"));
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_DOWNLOAD_META, 0, 2),
                 QString("Sync: Download remote index, items left: 2"));
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_IDLE), QString("Cloud idle"));
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_CREDENTIALS_WRONG),
                 QString("Error: Failed to log in, wrong credentials?"));
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_ERROR),
                 QString("Error: Cloud synchronisation failed"));
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_ITEMS_FAILED, 0, 0, 4),
                 QString("Cloud sync failed: 4 items"));
        QCOMPARE(CloudSyncWorker::StateToUserText(CloudSyncWorker::CLOUD_ITEMS_FAILED, 0, 0, 1),
                 QString("Cloud sync failed: 1 item"));
        QCOMPARE(CloudSyncWorker::StateToText(CloudSyncWorker::SYNCRONIZE_ITEMS_ASSURE_DIRECTORY),
                 QString("SYNCRONIZE_ITEMS_ASSURE_DIRECTORY"));
    }

    void hostCheck_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << "127.0.0.1" << true;
        QTest::newRow("ipv6") << "::1" << true;
        QTest::newRow("name") << "share.example.org" << true;
        QTest::newRow("option") << "-c100" << false;
        QTest::newRow("blank inside") << "a b" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("scheme") << "https://share" << false;
    }

    void hostCheck()
    {
        QFETCH(QString, host);
        QFETCH(bool, valid);
        QCOMPARE(CloudSyncWorker::isValidHost(host), valid);
    }

    void clearCacheLeavesFourEmptyFolders()
    {
        const QString in = VelkorHelper::getCloudSyncInDir();
        const QString out = VelkorHelper::getCloudSyncOutDir();
        QDir().mkpath(in + "Kits");
        QFile junk(out + "Devices/x.zip");
        QDir().mkpath(out + "Devices");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.close();
        FakeOwners* owners = new FakeOwners;
        auto worker = bareWorker(owners);
        worker->clearCache();
        QCOMPARE(entries(in), QStringList { "Data" });
        QCOMPARE(entries(out), QStringList { "Data" });
        QVERIFY(entries(in + "Data").isEmpty());
        QVERIFY(entries(out + "Data").isEmpty());
    }

    void firstIntervalAndProbe()
    {
        cloudSettings("127.0.0.1", kPassword);
        log->clear();
        auto run = startWorker(5000);
        QTRY_COMPARE(run->thread->objectName(), QString("cloudSyncThread "));
        // Before the first check has ended: offline, not ready, a start request refused.
        QVERIFY(!run->worker->getOnline());
        QCOMPARE(run->worker->getStateString(), QString("Cloud idle"));
        QCOMPARE(run->worker->getCategoryString(), QString("Kits"));
        QCOMPARE(run->worker->getProgressValue(), 0.0);
        QMetaObject::invokeMethod(run->worker, "autoSync", Qt::QueuedConnection);
        QTRY_VERIFY(log->contains("Cloud sync not ready, aborting sync"));
        QCOMPARE(run->worker->getStateString(), QString("Cloud idle"));
        // setEnabled(true) checks at once with exactly these arguments.
        QMetaObject::invokeMethod(run->worker, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, true));
        QTRY_VERIFY(run->worker->isReady());
        QMutexLocker l(&ScriptedProbe::mutex);
        QCOMPARE(ScriptedProbe::calls.first(), (QStringList { "ping", "-c1", "-W3", "127.0.0.1" }));
    }

    void readiness_data()
    {
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("ready");
        QTest::newRow("enabled, answers") << "true" << 0 << true << true;
        QTest::newRow("enabled, no answer") << "true" << 1 << false << false;
        QTest::newRow("enabled, error") << "true" << 2 << false << false;
        QTest::newRow("disabled, answers") << "false" << 0 << true << false;
        QTest::newRow("disabled, no answer") << "false" << 1 << false << false;
    }

    void readiness()
    {
        QFETCH(QString, enabled);
        QFETCH(int, exitCode);
        QFETCH(bool, online);
        QFETCH(bool, ready);
        cloudSettings("127.0.0.1", kPassword);
        Helper::getInstance()->setSetting("CloudSync/Enabled", enabled);
        ScriptedProbe::exitCode = exitCode;
        auto run = startWorker(50);
        // Several checks with the same result: the online flag changes at most once.
        QTRY_VERIFY(probeCalls() >= 4);
        QCOMPARE(run->worker->getOnline(), online);
        QCOMPARE(run->worker->isReady(), ready);
        QTRY_COMPARE(run->seen->onlineChanges, online ? 1 : 0);
        // setEnabled(true) does not make a worker ready whose stored setting is false.
        QMetaObject::invokeMethod(run->worker, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, true));
        QTest::qWait(200);
        QCOMPARE(run->worker->isReady(), ready);
    }

    void conflictRule_data()
    {
        QTest::addColumn<int>("localState");
        QTest::addColumn<int>("remoteState");
        QTest::addColumn<QDateTime>("localTime");
        QTest::addColumn<qint64>("remoteSecs");
        QTest::addColumn<int>("expected");
        const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0, 0));
        const qint64 noonSecs = noon.toSecsSinceEpoch();
        QTest::newRow("l>r") << 2 << 1 << noon << noonSecs << int(CloudSyncObject::UPLOADING);
        QTest::newRow("l=r, L>R") << 0 << 0 << noon << noonSecs - 10 << int(CloudSyncObject::UPLOADING);
        QTest::newRow("l<r") << 1 << 2 << noon << noonSecs - 3600 << int(CloudSyncObject::DOWNLOADING);
        QTest::newRow("l=r, L<R") << 0 << 0 << noon << noonSecs + 1 << int(CloudSyncObject::DOWNLOADING);
        QTest::newRow("equal") << 1 << 1 << noon << noonSecs << int(CloudSyncObject::SYNCED);
        QTest::newRow("state decides over an hour") << 2 << 1 << noon << noonSecs + 3600 << int(CloudSyncObject::UPLOADING);
        QTest::newRow("same whole second") << 0 << 0 << noon.addMSecs(900) << noonSecs << int(CloudSyncObject::SYNCED);
        QTest::newRow("invalid local time") << 0 << 0 << QDateTime() << qint64(5) << int(CloudSyncObject::DOWNLOADING);
    }

    void conflictRule()
    {
        QFETCH(int, localState);
        QFETCH(int, remoteState);
        QFETCH(QDateTime, localTime);
        QFETCH(qint64, remoteSecs);
        QFETCH(int, expected);

        Kit kit(0xC0FFEE);
        QVERIFY(kit.saveToDiskImmediate());
        // The remote meta file as the worker fetched it.
        QJsonObject meta { { "Id", "c0ffee" }, { "LocalChangeTime", QString::number(remoteSecs) }, { "State", QString::number(remoteState) } };
        QDir().mkpath(QFileInfo(kit.getInSyncFileNames().first).absolutePath());
        QFile metaFile(kit.getInSyncFileNames().first);
        QVERIFY(metaFile.open(QIODevice::WriteOnly));
        metaFile.write(QJsonDocument(meta).toJson());
        metaFile.close();

        FakeOwners* owners = new FakeOwners;
        auto worker = bareWorker(owners);
        // A client that reaches nothing: a transfer may be started, never completed here.
        QWebdav dav;
        dav.setConnectionSettings(QWebdav::HTTP, "127.0.0.1", "/remote.php/webdav", kUser, kPassword, 9);
        auto* item = new CloudSyncObject(&dav, worker.get(), 0xC0FFEE, quint64(remoteSecs), quint8(remoteState));
        item->setSyncObject(&kit);
        item->setLocalState(quint8(localState));
        item->setLocalChangeDate(localTime);
        QSignalSpy done(item, &CloudSyncObject::syncDone);
        item->synchronize();
        QCOMPARE(int(item->getState()), expected);
        // In step: done before synchronize() returned, and nothing was sent.
        QCOMPARE(done.size(), expected == CloudSyncObject::SYNCED ? 1 : 0);
        QCOMPARE(item->hasTransferInFlight(), expected != CloudSyncObject::SYNCED);
        delete item;
    }

    // ---- against the real share ----

    void startShare()
    {
        QString reason;
        if (!WebdavShare::available(&reason))
            QSKIP(qPrintable(reason));
        QVERIFY(VelkorTest::TestCertificates::trustTestCa());
        share = std::make_unique<WebdavShare>(kUser, kPassword);
        share->listenOnStandardPort();
        QVERIFY2(share->start(), qPrintable(share->errorString()));
    }

    void twoHostsMeetOnTheShare()
    {
        if (!share)
            QSKIP("no share");
        freshShare();
        VelkorTest::FakeClock clock(QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
        cloudSettings(share->host(), kPassword);
        const QString remote = share->folder() + "/S";

        // Host A: units u1 and u2, a kit and a measurement with a track folder.
        const QString baseA = newStorage("hostA");
        selectStorage(baseA);
        auto u1 = std::make_unique<VereravuZuvoro>(0x1001, "00:11:22:33:44:01");
        auto u2a = std::make_unique<VereravuZuvoro>(0x1002, "00:11:22:33:44:02");
        auto kitA = std::make_unique<Kit>(0x2001);
        auto mA = std::make_unique<Measurement>(nullptr, 0x3001);
        QVERIFY(u1->saveToDiskImmediate() && u2a->saveToDiskImmediate() && kitA->saveToDiskImmediate()
                && mA->saveToDiskImmediate());
        const QString track = QFileInfo(mA->getAbsoluteFileName()).absolutePath() + "/3001/3001_a1/t1.zdst";
        QDir().mkpath(QFileInfo(track).absolutePath());
        QFile t(track);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write(QByteArray(70000, 'T'));
        t.close();

        auto run = startWorker(50);
        run->owners->lists[CloudSyncWorker::DEVICES] = { u1.get(), u2a.get() };
        run->owners->lists[CloudSyncWorker::KITS] = { kitA.get() };
        run->owners->lists[CloudSyncWorker::DATA] = { mA.get() };
        bool ok = false;
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
        QTRY_COMPARE(run->seen->complete, 1);
        QCOMPARE(run->owners->reloads, (QList<int> { CloudSyncWorker::KITS, CloudSyncWorker::DEVICES, CloudSyncWorker::DATA }));
        QCOMPARE(entries(remote), (QStringList { "Data", "Devices", "Kits" }));
        QCOMPARE(entries(remote + "/Devices"), (QStringList { "1001.json", "1001.zip", "1002.json", "1002.zip" }));
        QCOMPARE(entries(remote + "/Kits"), (QStringList { "2001.json", "2001.zip" }));
        QCOMPARE(entries(remote + "/Data"), (QStringList { "3001.json", "3001.zip" }));
        QFile metaFile(remote + "/Data/3001.json");
        QVERIFY(metaFile.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(metaFile.readAll()).object().keys(),
                 (QStringList { "Id", "Label", "LocalChangeTime", "State" }));
        // Nothing is left in the cache folders.
        QCOMPARE(entries(VelkorHelper::getCloudSyncInDir()), QStringList { "Data" });
        QCOMPARE(entries(VelkorHelper::getCloudSyncOutDir()), QStringList { "Data" });
        run.reset();

        // Host B: u2 changed later than A's copy, and u3.
        clock.advanceMs(60000);
        const QString baseB = newStorage("hostB");
        selectStorage(baseB);
        auto u2b = std::make_unique<VereravuZuvoro>(0x1002, "00:11:22:33:44:02");
        u2b->setAttribute("Note", "changed on B");
        auto u3 = std::make_unique<VereravuZuvoro>(0x1003, "00:11:22:33:44:03");
        QVERIFY(u2b->saveToDiskImmediate() && u3->saveToDiskImmediate());
        run = startWorker(50);
        run->owners->lists[CloudSyncWorker::DEVICES] = { u2b.get(), u3.get() };
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
        run.reset();
        // B now holds A's u1, kit and measurement (with its track file) besides its own u2 and u3.
        QCOMPARE(fileHash(baseB + "/Data/3001/3001_a1/t1.zdst"), fileHash(track));
        QVERIFY(QFile::exists(baseB + "/Kits/" + QFileInfo(kitA->getAbsoluteFileName()).fileName()));
        QCOMPARE(entries(remote + "/Devices"),
                 (QStringList { "1001.json", "1001.zip", "1002.json", "1002.zip", "1003.json", "1003.zip" }));

        // A's second run fetches B's u2 over its own, and u3.
        selectStorage(baseA);
        run = startWorker(50);
        run->owners->lists[CloudSyncWorker::DEVICES] = { u1.get(), u2a.get() };
        run->owners->lists[CloudSyncWorker::KITS] = { kitA.get() };
        run->owners->lists[CloudSyncWorker::DATA] = { mA.get() };
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
        QCOMPARE(run->owners->released, QList<quint64> { 0x1002 });
        run.reset();

        const QStringList cache { "CloudSync/" };
        QCOMPARE(tree(baseA, cache).keys(), tree(baseB, cache).keys());
        QCOMPARE(tree(baseA + "/Devices"), tree(baseB + "/Devices"));
        QCOMPARE(tree(baseA + "/Data"), tree(baseB + "/Data"));
        QCOMPARE(tree(baseA + "/Kits"), tree(baseB + "/Kits"));

        // A further run on B (objects as its owners would have reloaded them) moves nothing.
        selectStorage(baseB);
        auto u1b = std::make_unique<VereravuZuvoro>(0, QString());
        QVERIFY(u1b->loadManualFromDisk(baseB + "/Devices/" + QFileInfo(u1->getAbsoluteFileName()).fileName()));
        QVERIFY(u2b->loadManualFromDisk(u2b->getAbsoluteFileName()));
        auto kitB = std::make_unique<Kit>();
        QVERIFY(kitB->loadManualFromDisk(baseB + "/Kits/" + QFileInfo(kitA->getAbsoluteFileName()).fileName()));
        auto mB = std::make_unique<Measurement>();
        QVERIFY(mB->loadManualFromDisk(baseB + "/Data/3001.zdm"));
        run = startWorker(50);
        run->owners->lists[CloudSyncWorker::DEVICES] = { u1b.get(), u2b.get(), u3.get() };
        run->owners->lists[CloudSyncWorker::KITS] = { kitB.get() };
        run->owners->lists[CloudSyncWorker::DATA] = { mB.get() };
        log->clear();
        const auto shareBefore = tree(remote);
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
        QTRY_COMPARE(run->seen->complete, 1);
        QVERIFY(!log->contains("UPLOADING: "));
        QVERIFY(!log->contains(".zip\" to: "));
        QCOMPARE(tree(remote), shareBefore);
    }

    void hostileArchiveLeavesLocalObject()
    {
        if (!share)
            QSKIP("no share");
        freshShare();
        cloudSettings(share->host(), kPassword);
        const QString remote = share->folder() + "/S/Kits";
        Kit kit(0x2001);
        QVERIFY(kit.saveToDiskImmediate());
        const QByteArray before = fileHash(kit.getAbsoluteFileName());
        // The share announces a newer kit whose archive writes outside its folder.
        QDir().mkpath(remote);
        QProcess py;
        py.start("/usr/bin/python3", { "-c",
            "import zipfile,sys\n"
            "z=zipfile.ZipFile(sys.argv[1],'w')\n"
            "z.writestr('../../evil.txt','x')\n"
            "z.writestr('2001.zdk','y')\n"
            "z.close()\n", remote + "/2001.zip" });
        QVERIFY(py.waitForFinished(20000) && py.exitCode() == 0);
        QFile meta(remote + "/2001.json");
        QVERIFY(meta.open(QIODevice::WriteOnly | QIODevice::Truncate));
        meta.write(QJsonDocument(QJsonObject { { "Id", "2001" }, { "LocalChangeTime", "4102444800" }, { "Label", "k" },
                                               { "State", "0" } }).toJson());
        meta.close();
        // The share's own caches learn of files written behind its back only from a restart.
        share->stop();
        QVERIFY2(share->start(), qPrintable(share->errorString()));

        auto run = startWorker(50);
        run->owners->lists[CloudSyncWorker::KITS] = { &kit };
        bool ok = true;
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(!ok);  // the item failed, the run went on to its end
        QVERIFY(log->contains("SYNC_ERROR") || log->contains("Cloud archive refused"));
        QCOMPARE(fileHash(kit.getAbsoluteFileName()), before);
        QVERIFY(!QFile::exists(Helper::getInstance()->getBasePath() + "../evil.txt"));
        QVERIFY(run->owners->released.isEmpty() || run->owners->released == QList<quint64> { 0x2001 });
    }

    void wrongPasswordThenRight()
    {
        if (!share)
            QSKIP("no share");
        freshShare();
        cloudSettings(share->host(), "not-the-password");
        auto run = startWorker(50);
        bool ok = true;
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(!ok);
        QCOMPARE(run->worker->getStateString(), QString("Error: Failed to log in, wrong credentials?"));
        QCOMPARE(run->seen->complete, 0);
        // New credentials count from the next readiness check.
        VelkorHelper::getInstance()->setCloudPassword(kPassword);
        QMetaObject::invokeMethod(run->worker, "checkStart", Qt::QueuedConnection);
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
        QTRY_COMPARE(run->seen->complete, 1);
        QCOMPARE(run->worker->getStateString(), QString("Cloud idle"));
    }

    void unreachableShareEndsTheRun()
    {
        if (!share)
            QSKIP("no share");
        freshShare();
        cloudSettings(share->host(), kPassword);
        share->stop();
        auto run = startWorker(50);
        bool ok = true;
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(!ok);
        QVERIFY(run->worker->getStateString().startsWith("Error:"));
        // Back again: the next run works.
        QVERIFY2(share->start(), qPrintable(share->errorString()));
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
    }

    // A share whose certificate no trusted CA signed: refused, the run ends with an error in
    // bounded time, and the next run against the trusted share works.
    void untrustedCertificateEndsTheRun()
    {
        if (!share)
            QSKIP("no share");
        WebdavShare rogue(kUser, kPassword, WebdavShare::Certificate::UntrustedCa);
        rogue.listenOnStandardPort();
        QVERIFY2(rogue.start(), qPrintable(rogue.errorString()));
        cloudSettings(rogue.host(), kPassword);
        auto run = startWorker(50);
        bool ok = true;
        QVERIFY(runOnce(run.get(), &ok, 30000));
        QVERIFY(!ok);
        QVERIFY2(run->worker->getStateString().startsWith("Error:"), qPrintable(run->worker->getStateString()));
        QVERIFY(!QDir(rogue.folder() + "/S").exists());
        rogue.stop();
        freshShare();
        cloudSettings(share->host(), kPassword);
        QMetaObject::invokeMethod(run->worker, "checkStart", Qt::QueuedConnection);
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
    }

    // A share that refuses MKCOL: a few attempts, then the run ends with an error; the next run
    // once the share takes folders again works.
    void refusedFolderEndsTheRun()
    {
        if (!share)
            QSKIP("no share");
        share->setReadOnly(true);
        freshShare();
        cloudSettings(share->host(), kPassword);
        Kit kit(0x2101);
        QVERIFY(kit.saveToDiskImmediate());
        auto run = startWorker(50);
        run->owners->lists[CloudSyncWorker::KITS] = { &kit };
        bool ok = true;
        QVERIFY(runOnce(run.get(), &ok, 30000));
        QVERIFY(!ok);
        QVERIFY2(run->worker->getStateString().startsWith("Error:"), qPrintable(run->worker->getStateString()));
        QCOMPARE(entries(share->folder()), QStringList());
        share->setReadOnly(false);
        share->stop();
        QVERIFY2(share->start(), qPrintable(share->errorString()));
        QVERIFY(runOnce(run.get(), &ok));
        QVERIFY(ok);
        QCOMPARE(entries(share->folder() + "/S/Kits"), (QStringList { "2101.json", "2101.zip" }));
    }

    // ---- faults: the run fails visibly, and the next run brings the share in step ----

    void failedItemsFailTheRun_data()
    {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<bool>("stopShareWhenHeld");
        QTest::addColumn<QString>("stateText");
        // Archives of kits and units are far below 64 KiB: only the measurement's is cut or held.
        QTest::newRow("archive PUT refused") << QJsonArray { rule("PUT", ".zip", "refuse") } << false
                                             << "Cloud sync failed: 4 items";
        QTest::newRow("meta PUT refused") << QJsonArray { rule("PUT", ".json", "refuse") } << false
                                          << "Cloud sync failed: 4 items";
        QTest::newRow("connection cut in an archive PUT") << QJsonArray { rule("PUT", ".zip", "cut", 65536) } << false
                                                          << "Cloud sync failed: 1 item";
        // The share writes an upload once it holds about 128 KiB of it.
        QTest::newRow("share stopped in an archive PUT") << QJsonArray { rule("PUT", ".zip", "hold", 327680) } << true
                                                         << "Cloud sync failed: 1 item";
    }

    void failedItemsFailTheRun()
    {
        QFETCH(QJsonArray, faults);
        QFETCH(bool, stopShareWhenHeld);
        QFETCH(QString, stateText);
        QString skipped;
        auto faulty = faultableShare(&skipped);
        if (!skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        QVERIFY(faulty);
        FaultHost host;
        QVERIFY(host.save());
        auto run = startWorker(50);
        host.plant(run->owners);
        QVERIFY(faulty->setFaults(faults));

        bool ok = true;
        const int before = run->seen->finished.size();
        QVERIFY(startRun(run.get()));
        const QString remote = faulty->folder() + "/S";
        if (stopShareWhenHeld) {
            // The share's server dies in the middle of the archive, which it has begun to write;
            // the front answers 502 after.
            QTRY_VERIFY_WITH_TIMEOUT(faulty->faultEvents().contains("hold PUT /remote.php/webdav/S/Data/3201.zip"), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(remote + "/Data/3201.zip").size() > 0, 30000);
            faulty->crash();
            QVERIFY(faulty->setFaults(QJsonArray()));
        }
        QVERIFY(waitRun(run.get(), before, &ok, 60000));
        QVERIFY(!ok);
        QCOMPARE(run->worker->getStateString(), stateText);
        QCOMPARE(run->seen->complete, 0);
        if (stopShareWhenHeld) {
            // What the stopped server left: a cut archive and no meta file.
            QVERIFY(QFile::exists(remote + "/Data/3201.zip"));
            QVERIFY(!CloudTest::unzipTest(remote + "/Data/3201.zip"));
            QVERIFY(!QFile::exists(remote + "/Data/3201.json"));
        }

        // The next run against a healthy share takes the failed items up again.
        QVERIFY(faulty->setFaults(QJsonArray()));
        QVERIFY2(faulty->start(), qPrintable(faulty->errorString()));
        QVERIFY(runOnce(run.get(), &ok, 60000));
        QVERIFY2(ok, qPrintable(run->worker->getStateString()));
        QTRY_COMPARE(run->seen->complete, 1);
        QCOMPARE(run->worker->getStateString(), QString("Cloud idle"));
        verifyShareHolds(remote + "/Kits", { host.kitA.get(), host.kitB.get() });
        verifyShareHolds(remote + "/Devices", { host.unit.get() });
        verifyShareHolds(remote + "/Data", { host.measurement.get() });
    }

    // A download that stalls past the stall limit ends the run; what the share sends after (the
    // rest, or a reset) reaches no file that went with the run, and the next run fetches it.
    void stalledDownloadEndsTheRun_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("then the rest") << "rest";
        QTest::newRow("then a reset") << "reset";
    }

    void stalledDownloadEndsTheRun()
    {
        QFETCH(QString, then);
        QString skipped;
        auto faulty = faultableShare(&skipped);
        if (!skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        QVERIFY(faulty);
        VelkorTest::FakeClock clock(QDateTime(QDate(2026, 5, 6), QTime(9, 0)));
        const QString baseA = newStorage("stallA-" + then);
        selectStorage(baseA);
        FaultHost host;
        QVERIFY(host.save());
        bool ok = false;
        {
            auto run = startWorker(50);
            host.plant(run->owners);
            QVERIFY(runOnce(run.get(), &ok, 60000));
            QVERIFY2(ok, qPrintable(run->worker->getStateString()));
        }

        // Host B has nothing: it downloads, and the measurement's archive stalls until the
        // worker's stall time-out has ended the run (the default here, which a slow machine does
        // not reach anywhere else in the run).
        const QString baseB = newStorage("stallB-" + then);
        selectStorage(baseB);
        QJsonObject stall = rule("GET", "/3201.zip", "stall", 65536);
        stall.insert("then", then);
        QVERIFY(faulty->setFaults(QJsonArray { stall }));
        auto run = startWorker(50, new FakeOwners);
        QVERIFY(runOnce(run.get(), &ok, 60000));
        QVERIFY(!ok);
        QCOMPARE(run->worker->getStateString(), QString("Error: Cloud synchronisation failed"));
        QVERIFY(faulty->faultEvents().contains("stall GET /remote.php/webdav/S/Data/3201.zip"));
        QVERIFY(!QFile::exists(baseB + "/Data/3201.zdm"));
        // The share's answer goes on after the run has ended.
        QVERIFY(faulty->setFaults(QJsonArray()));
        const QString end = (then == "rest" ? "resume" : "reset") + QStringLiteral(" GET /remote.php/webdav/S/Data/3201.zip");
        QTRY_VERIFY_WITH_TIMEOUT(faulty->faultEvents().contains(end), 30000);

        // B's kits and unit came with the failed run; its owners list them now.
        auto kitA = std::make_unique<Kit>();
        auto kitB = std::make_unique<Kit>();
        auto unit = std::make_unique<VereravuZuvoro>(0, QString());
        const auto onB = [&](Storable* object, const QString& category) {
            return baseB + "/" + category + "/" + QFileInfo(object->getAbsoluteFileName()).fileName();
        };
        QVERIFY(kitA->loadManualFromDisk(onB(host.kitA.get(), "Kits")));
        QVERIFY(kitB->loadManualFromDisk(onB(host.kitB.get(), "Kits")));
        QVERIFY(unit->loadManualFromDisk(onB(host.unit.get(), "Devices")));
        QMetaObject::invokeMethod(run->worker, [&] {
            run->owners->lists[CloudSyncWorker::KITS] = { kitA.get(), kitB.get() };
            run->owners->lists[CloudSyncWorker::DEVICES] = { unit.get() };
        }, Qt::BlockingQueuedConnection);
        QVERIFY(runOnce(run.get(), &ok, 60000));
        QVERIFY2(ok, qPrintable(run->worker->getStateString()));
        QCOMPARE(fileHash(baseB + "/Data/3201/3201_a1/t1.zdst"), fileHash(baseA + "/Data/3201/3201_a1/t1.zdst"));
        QCOMPARE(fileHash(baseB + "/Data/3201.zdm"), fileHash(baseA + "/Data/3201.zdm"));
        QTRY_COMPARE(liveReplies(run.get()), 0);
    }

    // The worker shut down (as the application ends it) in the middle of an archive upload: the
    // upload ends with it, and the next run makes it again.
    void shutdownDuringAnArchiveUpload()
    {
        QString skipped;
        auto faulty = faultableShare(&skipped);
        if (!skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        QVERIFY(faulty);
        FaultHost host;
        QVERIFY(host.save());
        QVERIFY(faulty->setFaults(QJsonArray { rule("PUT", ".zip", "hold", 65536) }));
        auto run = startWorker(50);
        host.plant(run->owners);
        QVERIFY(startRun(run.get()));
        QTRY_VERIFY_WITH_TIMEOUT(faulty->faultEvents().contains("hold PUT /remote.php/webdav/S/Data/3201.zip"), 30000);
        run.reset();
        // The front sees the client leave, and lets the share know: no meta file announces the cut
        // archive.
        QTRY_VERIFY_WITH_TIMEOUT(faulty->faultEvents().contains("gone PUT /remote.php/webdav/S/Data/3201.zip"), 30000);
        QVERIFY(faulty->setFaults(QJsonArray()));
        QVERIFY(!QFile::exists(faulty->folder() + "/S/Data/3201.json"));

        run = startWorker(50);
        host.plant(run->owners);
        bool ok = false;
        QVERIFY(runOnce(run.get(), &ok, 60000));
        QVERIFY2(ok, qPrintable(run->worker->getStateString()));
        verifyShareHolds(faulty->folder() + "/S/Data", { host.measurement.get() });
        verifyShareHolds(faulty->folder() + "/S/Kits", { host.kitA.get(), host.kitB.get() });
    }

    // Twenty runs, each with an upload (one kit changed) and the meta downloads of every item:
    // every reply is deleted once done, no file stays open, and the process's descriptors and
    // memory stay flat after the first run.
    void twentyRunsStayFlat()
    {
        if (!share)
            QSKIP("no share");
        freshShare();
        cloudSettings(share->host(), kPassword);
        VelkorTest::FakeClock clock(QDateTime(QDate(2026, 5, 8), QTime(9, 0)));
        FaultHost host;
        QVERIFY(host.save());
        auto run = startWorker(50);
        host.plant(run->owners);
        const QString base = Helper::getInstance()->getBasePath();
        QList<int> descriptors;
        QList<qint64> resident;
        for (int i = 1; i <= 20; ++i) {
            clock.advanceMs(60000);
            host.kitA->setAttribute("Note", QString::number(i));
            QVERIFY(host.kitA->saveToDiskImmediate());
            bool ok = false;
            QVERIFY(runOnce(run.get(), &ok, 60000));
            QVERIFY2(ok, qPrintable(run->worker->getStateString()));
            QTRY_COMPARE(liveReplies(run.get()), 0);
            QCOMPARE(openFilesBelow(base), 0);
            QCOMPARE(openFilesBelow(share->folder()), 0);
            // The test's own record of the log would grow the process.
            log->clear();
            descriptors << openDescriptors();
            resident << residentKb();
        }
        QStringList d, r;
        for (int i = 0; i < descriptors.size(); ++i) {
            d << QString::number(descriptors.at(i));
            r << QString::number(resident.at(i));
        }
        const QString shown = "descriptors " + d.join(' ') + "; resident kB " + r.join(' ');
        // Connections to the share come and go: a few descriptors either way.
        QVERIFY2(*std::max_element(descriptors.cbegin() + 1, descriptors.cend()) <= descriptors.first() + 4, qPrintable(shown));
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Kept replies grew the process by about 70 kB a run; an instrumented build keeps freed
        // memory in quarantine, so only a plain build shows this.
        QVERIFY2(resident.last() - resident.at(1) < 512, qPrintable(shown));
#endif
    }

    // A job that the worker's thread posted to an owner's thread and gave up waiting for (the
    // program shutting down) does nothing when it is delivered later.
    void abandonedOwnerJobDoesNothing()
    {
        KitModel model(nullptr, nullptr, false, nullptr);
        Kit* kit = new Kit(0x2301);
        model.addKit(kit);
        QCOMPARE(model.rowCount(), 1);
        GuiCloudSyncOwners owners(nullptr, nullptr, &model);
        QList<QPointer<Storable>> listed { nullptr };
        QThread* caller = QThread::create([&] {
            QThread::currentThread()->requestInterruption();
            listed = owners.localObjects(CloudSyncWorker::KITS);
            owners.reload(CloudSyncWorker::KITS);
        });
        caller->start();
        QVERIFY(caller->wait(30000));
        delete caller;
        QVERIFY(listed.isEmpty());
        // Both jobs are delivered now; the reload would have emptied the list.
        QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
        QCOMPARE(model.rowCount(), 1);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestCloudSync)
#include "tst_cloudsync.moc"
