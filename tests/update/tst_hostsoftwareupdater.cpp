// The host-software updater against the loopback HTTPS update server and a stand-in updater
// program: index, archive checks, unpacking, hand-over through shared memory and the quit.

#include "Communication/Network/FileDownloader.h"
#include "Helper.h"
#include "Update/HostSoftware/HostSoftwareUpdater.h"
#include "Update/HostSoftware/UpdaterInterCom.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/UpdateServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>
#include <QtTest/QtTest>

#include <memory>

using namespace VelkorTest;

namespace {
// Ends the updater thread of a test however the test function returns.
struct ThreadGuard
{
    QThread& thread;
    // Guards are declared after the thread and the proxy, so this runs before either is destroyed.
    // Destroying a QThread that still runs aborts the program, and a failing QVERIFY or QCOMPARE
    // returns from the middle of the test. On a thread that was not started both calls do nothing.
    ~ThreadGuard()
    {
        thread.quit();
        thread.wait();
    }
};

// Path below the server's root, with a trailing slash so that file names are appended directly.
// Its first part has to match the "Updater/RemoteBranch" setting that init() writes.
const QString kFolder = QStringLiteral("release_MIRVO/VelkorMIRVO/RaspberryPi3/");
// Build dates have a fixed width with the largest unit first, so comparing them as strings orders
// them by time.
const QString kOld = QStringLiteral("2000.01.01.00.00.00");
const QString kNew = QStringLiteral("2999.01.01.00.00.00");
const QString kNewer = QStringLiteral("2999.06.01.00.00.00");

// An empty file name leaves the "FileName" key out altogether instead of storing an empty value;
// the row "entry without file name" relies on that.
QJsonObject entry(const QString& date, const QString& file)
{
    QJsonObject o { { "BuildDate", date } };
    if (!file.isEmpty())
        o.insert("FileName", file);
    return o;
}

QByteArray json(const QJsonArray& array)
{
    return QJsonDocument(array).toJson();
}

// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}

// Most tests follow one path: put an archive and an index.json on the server, build a
// HostSoftwareUpdater, start its first check through worker()->Init() or a started thread, then
// wait for a state. QtTest runs initTestCase() before the data functions, so those may use
// m_server and m_ownBuild; init() runs anew for each data row.
class TestHostSoftwareUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void hostRecordBytes();
    void updaterRecordBytes();
    void index_data();
    void index();
    void manualFlowToQuit();
    void automaticFlowFromStartAlone();
    void recordStaysWhileTheUpdaterReadsIt();
    void checkDuringDownloadIsBusy();
    void refusedArchives_data();
    void refusedArchives();
    void inactiveUpdaterMakesNoRequest();

private:
    // An archive of the given entries (make_update_archive.py syntax) below the served folder.
    bool makeArchive(const QString& name, const QStringList& entries);
    QString report() const { return m_base + "/fake-updater-report"; }

    // One server serves the whole run and its request list keeps growing across tests. Tests
    // therefore look at the last request or count from a size they noted before.
    std::unique_ptr<UpdateServer> m_server;
    QString m_base;
    QString m_ownBuild;
    QString m_fakeProgram;
    // Counts calls of the replaced quit function; init() sets it back to zero.
    int m_quits = 0;
};

void TestHostSoftwareUpdater::initTestCase()
{
    // Qt derives the shared-memory keys from the temporary folder: one of this test's own.
    const QString tmp = TestEnvironment::instance()->makeTempDir("tmp");
    qputenv("TMPDIR", tmp.toLocal8Bit());
    QVERIFY2(TestCertificates::trustTestCa(), qPrintable(TestCertificates::instance().error()));
    m_server.reset(new UpdateServer);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_ownBuild = VelkorHelper::buildDateHostSoftware();
    // The data rows rest on this order: kOld must count as older than the running build and kNew
    // as newer.
    QVERIFY(m_ownBuild > kOld && m_ownBuild < kNew);
    m_fakeProgram = QStringLiteral(VELKOR_FAKE_UPDATER);
    QVERIFY(QFileInfo(m_fakeProgram).isExecutable());
    // Replaces the real quit, which would end the test process. As the replacement returns, the
    // host carries on after "quitting" and its state can still be examined.
    HostSoftwareUpdater::setQuitFunction([this] { ++m_quits; });
}

void TestHostSoftwareUpdater::init()
{
    TestEnvironment::clearSettings();
    // A new folder per data row, so that a report or unpacked file of an earlier row cannot
    // satisfy or break a later one.
    m_base = TestEnvironment::instance()->makeTempDir(QString("host-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(m_base).toString() });
    Helper::getInstance()->setSetting("Updater/HostSoftwareUrl", m_server->baseAddress());
    Helper::getInstance()->setSetting("Updater/RemoteBranch", "release_MIRVO");
    // Indexes and archives of earlier tests must go: the row "no index" expects a 404 for
    // index.json.
    QDir(m_server->root()).removeRecursively();
    QDir().mkpath(m_server->root());
    m_quits = 0;
    qputenv("VELKOR_FAKE_UPDATER_REPORT", report().toLocal8Bit());
    // The stand-in asks the host to quit once the test writes "<report>.quit".
    qputenv("VELKOR_FAKE_UPDATER_SHUTDOWN_AFTER_MS", "-1");
    // The unzip program and the transfer timeout below are static settings that outlive a test.
    // This undoes the "unzip fails" row, the next line the short timeout of
    // checkDuringDownloadIsBusy().
    HostSoftwareUpdater::setUnzipProgram(QString());
    FileDownloader::setTransferTimeoutMs(60000);
}

void TestHostSoftwareUpdater::cleanup()
{
    // Ends a stand-in updater program that is still running.
    QFile stop(report() + ".stop");
    // Creating the file is the signal; nothing is written into it.
    if (stop.open(QIODevice::WriteOnly))
        stop.close();
}

void TestHostSoftwareUpdater::cleanupTestCase()
{
    // Keeps the event loop running briefly so that pending network events are handled before the
    // server is destroyed.
    QTest::qWait(200);
    m_server.reset();
}

bool TestHostSoftwareUpdater::makeArchive(const QString& name, const QStringList& entries)
{
    QDir().mkpath(m_server->root() + "/" + kFolder);
    QProcess p;
    p.start("/usr/bin/python3", QStringList { TestEnvironment::sourcePath("tests/peers/make_update_archive.py"),
                                              m_server->root() + "/" + kFolder + name }
                + entries);
    // Also false when python3 could not be started, since waitForFinished() then fails too.
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

void TestHostSoftwareUpdater::hostRecordBytes()
{
    const QByteArray vector = QByteArray::fromHex(
        "00 00 00 04 00 05 00 00 00 0a 00 00 00 00 14 00 2f 00 6f 00 70 00 74 00 2f 00 76 00 2f 00 61 00 70 00 70"
        " 00 04 00 00 00 01 00 01 00 01 00 00 00 0a 00 00 00 00 0c 00 2f 00 6f 00 70 00 74 00 2f 00 76"
        " 00 00 00 00 00 0a 00 00 00 00 0e 00 2f 00 64 00 2f 00 54 00 65 00 6d 00 70");
    // fromHex() skips characters that are not hex digits, so a typing slip in the literal would go
    // unnoticed without this length check.
    QCOMPARE(vector.size(), 91);
    // Compared as spaced hex so that a mismatch can be read in the failure message. The literal
    // pins the layout; other tests use hostRecord() itself to build what they expect.
    QCOMPARE(UpdaterInterCom::hostRecord("/opt/v/app", "/opt/v", "/d/Temp").toHex(' '), vector.toHex(' '));
}

void TestHostSoftwareUpdater::updaterRecordBytes()
{
    UpdaterInterCom::Record record;
    // Twenty bytes make a whole record here. The input at the end is the first seven of them, and
    // parse() has to return false for it.
    QVERIFY(UpdaterInterCom::parse(
        QByteArray::fromHex("00 00 00 02 00 03 00 00 00 01 00 01 00 02 00 00 00 01 00 01"), &record));
    QCOMPARE(record.value(UpdaterInterCom::UpdaterLauncherOnline).toBool(), true);
    QCOMPARE(record.value(UpdaterInterCom::UpdaterLauncherRequestShutdown).toBool(), true);
    // A cut record is no record.
    QVERIFY(!UpdaterInterCom::parse(QByteArray::fromHex("00 00 00 02 00 03 00"), &record));
}

void TestHostSoftwareUpdater::index_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("outdated");
    QTest::addColumn<QString>("newest");

    // Copied into ints because the "state" column is declared as int and QtTest insists on the
    // exact type for each value.
    const int waiting = HostSoftwareUpdater::WaitingToDownload;
    const int idle = HostSoftwareUpdater::Idle;
    QTest::newRow("ascending, newest last") << json({ entry(kOld, "a.zip"), entry(kNew, "b.zip"), entry(kNewer, "c.zip") })
                                            << waiting << true << kNewer;
    // With the old build last the updater stays idle and not outdated, yet it still reports kNew
    // as the newest build. The order of the list therefore affects the outcome.
    QTest::newRow("unsorted, newest first") << json({ entry(kNew, "b.zip"), entry(kOld, "a.zip") }) << idle << false
                                            << kNew;
    // A build of exactly the running date is no update, and no newest build is reported.
    QTest::newRow("equal date") << json({ entry(m_ownBuild, "a.zip") }) << idle << false << QString();
    QTest::newRow("empty array") << json({}) << idle << false << QString();
    // Outdated, yet idle: a newer build is known, but there is nothing to download.
    QTest::newRow("entry without file name") << json({ entry(kNew, QString()) }) << idle << true << kNew;
    // A reply that arrives but is no index counts as "no update", unlike the next row, where the
    // request itself fails.
    QTest::newRow("not JSON") << QByteArray("<html>moved</html>") << idle << false << QString();
    QTest::newRow("no index") << QByteArray() << int(HostSoftwareUpdater::UpdateFailed) << false << QString();
}

void TestHostSoftwareUpdater::index()
{
    QFETCH(QByteArray, index);
    QFETCH(int, state);
    QFETCH(bool, outdated);
    QFETCH(QString, newest);
    // Tests for null, not for empty: a null array stands for "serve no index". The "empty array"
    // row is not null, because its JSON text still holds the brackets.
    if (!index.isNull())
        QVERIFY(m_server->put(kFolder + "index.json", index));

    // Created before the updater so that its first messages are captured as well.
    LogCapture log("vk.Update.debug=true");
    HostSoftwareUpdater proxy(nullptr, true);
    proxy.worker()->Init();
    // Init() returns while the request is still running, so the test waits for the state to leave
    // CheckingForUpdate before it judges the result.
    QTRY_VERIFY_WITH_TIMEOUT(proxy.getUpdaterState() != HostSoftwareUpdater::CheckingForUpdate, 30000);
    QCOMPARE(proxy.getUpdaterState(), state);
    QCOMPARE(proxy.getIsOutdated(), outdated);
    QCOMPARE(proxy.getNewestBuild(), newest);
    // Checks both directions: the line appears in the idle rows and is absent in the others. That
    // includes "entry without file name", which is outdated and still logs it.
    QCOMPARE(log.contains("HostSoftwareUpdater: Software is up to date."), state == HostSoftwareUpdater::Idle);
    if (state == HostSoftwareUpdater::UpdateFailed)
        QCOMPARE(proxy.getFailureReason(), "The update list could not be fetched from " + proxy.getIndexFileUrl()
                                               + ": HTTP status 404");
    // The index is the last request even where an update is waiting: without the automatic setting
    // no download starts by itself.
    QCOMPARE(m_server->requests().last(), "/" + kFolder + "index.json");
}

void TestHostSoftwareUpdater::manualFlowToQuit()
{
    // In the entry syntax "path=file" packs an existing file and "path@text" packs the text
    // itself.
    QVERIFY(makeArchive("u.zip", { "bin/VelkorHostSoftwareUpdater=" + m_fakeProgram, "share/readme.txt@new build" }));
    // Read back after packing, so that the size and checksum in the index describe the very bytes
    // the server sends.
    const QByteArray archive = readFile(m_server->root() + "/" + kFolder + "u.zip");
    QJsonObject newest = entry(kNew, "u.zip");
    newest.insert("Size", archive.size());
    newest.insert("Sha256", QString::fromLatin1(QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex()));
    newest.insert("ReleaseNotes", "better");
    QVERIFY(m_server->put(kFolder + "index.json", json({ entry(kOld, "old.zip"), newest })));

    LogCapture log("vk.Update.debug=true");
    HostSoftwareUpdater proxy(nullptr, true);
    QList<int> states;
    // Declared after states and proxy and so destroyed before them, which cuts the connection
    // while everything the lambda refers to still exists.
    QObject context; // the connection ends with this test
    // Repeated signals for an unchanged state are dropped, so the list holds transitions and can
    // be compared exactly.
    connect(&proxy, &HostSoftwareUpdater::updaterStateChanged, &context, [&] {
        if (states.isEmpty() || states.last() != proxy.getUpdaterState())
            states << proxy.getUpdaterState();
    });
    QThread thread;
    ThreadGuard guard { thread };
    proxy.registerWorkerThread(&thread, "UpdaterThread");
    thread.start();
    QTRY_COMPARE(proxy.getUpdaterState(), int(HostSoftwareUpdater::WaitingToDownload));
    QCOMPARE(thread.objectName(), QString("UpdaterThread"));
    // Registering names the thread but does not move the worker into it; the worker stays in the
    // test's thread.
    QCOMPARE(proxy.worker()->thread(), QThread::currentThread());
    // The last number in each of these lists is the state just waited for, so 2 is
    // WaitingToDownload, 5 is WaitingStartUpdate and 8 is UpdaterConnected. A skipped or
    // additional state fails the comparison.
    QCOMPARE(states, (QList<int> { 1, 2 }));

    proxy.startDownloadUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::WaitingStartUpdate), 30000);
    QCOMPARE(states, (QList<int> { 1, 2, 3, 4, 5 }));
    const QString temp = VelkorHelper::getTempPath();
    QCOMPARE(readFile(temp + "/share/readme.txt"), QByteArray("new build"));
    // Unpacking must not start the program: in the manual flow that waits for launchUpdate().
    QVERIFY(!QFile::exists(report()));

    proxy.launchUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdaterConnected), 20000);
    QCOMPARE(states, (QList<int> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    QCOMPARE(m_quits, 0);
    // Online, not yet asking to quit: the host stays.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains("HostSoftwareUpdater: not shutting down..."), 10000);
    // Checked again after the log line, because by then the host has looked at the shutdown
    // request at least once and decided to stay.
    QCOMPARE(m_quits, 0);
    QFile quit(report() + ".quit");
    QVERIFY(quit.open(QIODevice::WriteOnly));
    quit.close();
    // Waits for more than zero instead of exactly one, as the replaced quit leaves the host
    // running and able to ask again.
    QTRY_VERIFY_WITH_TIMEOUT(m_quits > 0, 10000);
    QVERIFY(log.contains("HostSoftwareUpdater: Quitting now..."));

    // The updater program read the host's record.
    const QByteArray seen = QByteArray::fromHex(readFile(report()).trimmed());
    // The report is hex text. Decoding it and encoding it again with spaces evens out the
    // notation, so the bytes and their number are what is compared.
    QCOMPARE(seen.toHex(' '),
             UpdaterInterCom::hostRecord(VelkorHelper::getBinary(), VelkorHelper::getBinPath(), temp).toHex(' '));
}

void TestHostSoftwareUpdater::automaticFlowFromStartAlone()
{
    Helper::getInstance()->setSetting("Updater/AutoUpdateToLatestVersion", true);
    qputenv("VELKOR_FAKE_UPDATER_SHUTDOWN_AFTER_MS", "0");
    QVERIFY(makeArchive("auto.zip", { "bin/VelkorHostSoftwareUpdater=" + m_fakeProgram }));
    // This entry has neither "Size" nor "Sha256", and the flow still runs to the end, so both are
    // optional in the index.
    QVERIFY(m_server->put(kFolder + "index.json", json({ entry(kNew, "auto.zip") })));

    HostSoftwareUpdater proxy(nullptr, true);
    QThread thread;
    ThreadGuard guard { thread };
    proxy.registerWorkerThread(&thread, "UpdaterThread");
    // The one trigger in this test: neither startDownloadUpdate() nor launchUpdate() is called.
    thread.start();
    QTRY_VERIFY_WITH_TIMEOUT(m_quits > 0, 30000);
    QCOMPARE(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdaterConnected));
    QVERIFY(QFile::exists(report()));
}

// The host writes its record anew at each poll until the updater is online. An updater that
// reads it at that moment keeps the old segment alive, so the host cannot make a new one: it
// writes into that one, and its record is still there when the updater reads it again after the
// two have connected.
void TestHostSoftwareUpdater::recordStaysWhileTheUpdaterReadsIt()
{
    // The updater program ends at once: this test plays the updater's part.
    QVERIFY(makeArchive("t.zip", { "bin/VelkorHostSoftwareUpdater=/bin/true" }));
    QVERIFY(m_server->put(kFolder + "index.json", json({ entry(kNew, "t.zip") })));
    LogCapture log("vk.Update.debug=true");
    HostSoftwareUpdater proxy(nullptr, true);
    proxy.worker()->Init();
    // The update list is fetched without the call waiting for it.
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::WaitingToDownload), 30000);
    proxy.startDownloadUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::WaitingStartUpdate), 30000);
    proxy.launchUpdate();
    const QByteArray expected
        = UpdaterInterCom::hostRecord(VelkorHelper::getBinary(), VelkorHelper::getBinPath(), VelkorHelper::getTempPath());
    // Tells whether the segment begins with the host's record. On a match it stays attached on
    // purpose, which keeps the segment alive; otherwise it detaches, so that the next try can
    // attach to a newer segment.
    const auto holdsRecord = [&expected](QSharedMemory& segment) {
        if (!segment.isAttached() && !segment.attach(QSharedMemory::ReadOnly))
            return false;
        // The lock keeps the host from writing while the bytes are copied.
        segment.lock();
        const QByteArray bytes(static_cast<const char*>(segment.constData()), segment.size());
        segment.unlock();
        // Only the beginning is compared, since the system may make a segment larger than was
        // asked for.
        if (bytes.left(expected.size()) == expected)
            return true;
        segment.detach();
        return false;
    };

    // The updater reads the record and stays attached while the host writes it again.
    QSharedMemory reading(QStringLiteral("HostToUpdater"));
    QTRY_VERIFY_WITH_TIMEOUT(holdsRecord(reading), 20000);
    // Counts the host's writes by their log line, which is why the capture above turns the debug
    // output on.
    const auto writes = [&log] { return log.joined().count("SoftwareUpdate writes to Shared Mem"); };
    const int writesBefore = writes();
    // One more write than before shows that the host wrote again while this test was still
    // attached.
    QTRY_VERIFY_WITH_TIMEOUT(writes() > writesBefore, 20000);
    // It goes online; the host connects.
    QSharedMemory online(QStringLiteral("UpdaterToHost"));
    // The same twenty bytes as in updaterRecordBytes(), except that the twelfth is 00 here;
    // fromHex() skips the spaces.
    const QByteArray answer = QByteArray::fromHex("00000002 0003 0000000100 00 0002 0000000100 01");
    // The object has to live until the end of the test: a segment disappears when its last user
    // detaches.
    QVERIFY(online.create(answer.size()));
    // Held during the copy so that the host cannot read a half-written record.
    online.lock();
    memcpy(online.data(), answer.constData(), size_t(answer.size()));
    online.unlock();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdaterConnected), 20000);

    // The updater lets go and reads again: the host's record is there.
    reading.detach();
    QSharedMemory again(QStringLiteral("HostToUpdater"));
    // After the detach above the segment can still exist only if the host itself is attached to
    // it. Checked once, without waiting, because the record must already be there.
    QVERIFY(holdsRecord(again));
}

void TestHostSoftwareUpdater::checkDuringDownloadIsBusy()
{
    // No such archive is put on the server, yet the download ends in a timeout and not in a 404:
    // the server holds its answer back for this name.
    QVERIFY(m_server->put(kFolder + "index.json", json({ entry(kNew, "stall-archive.zip") })));
    // Has to be set before the download starts. The failure text below gives the time in whole
    // seconds, so 1500 ms appears there as 2 s.
    FileDownloader::setTransferTimeoutMs(1500);
    LogCapture log;
    HostSoftwareUpdater proxy(nullptr, true);
    proxy.worker()->Init();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::WaitingToDownload), 30000);
    // The download runs without the call waiting for it.
    proxy.startDownloadUpdate();
    // No event loop runs between the call and this line, so startDownloadUpdate() must set the
    // state itself before it returns.
    QCOMPARE(proxy.getUpdaterState(), int(HostSoftwareUpdater::Downloading));
    proxy.checkForUpdate();
    QVERIFY(log.contains("SoftwareUpdater: not checking for update because busy..."));
    // The refused check must leave the running download's state alone.
    QCOMPARE(proxy.getUpdaterState(), int(HostSoftwareUpdater::Downloading));
    // The server sends nothing for the transfer time: the download ends as failed, saying so.
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdateFailed), 30000);
    QCOMPARE(proxy.getFailureReason(), "The update could not be downloaded from " + m_server->baseAddress() + kFolder
                                           + "stall-archive.zip: the update server could not be reached (no answer "
                                             "within 2 s)");
    // A failed download does not block the next check.
    const int requests = m_server->requests().size();
    proxy.checkForUpdate();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::WaitingToDownload), 30000);
    // Exactly one more request, the index: the check starts no download of its own here.
    QCOMPARE(m_server->requests().size(), requests + 1);
}

void TestHostSoftwareUpdater::refusedArchives_data()
{
    // "entries" is what gets packed, "fault" names what refusedArchives() spoils afterwards, and
    // "reason" is the beginning of the expected failure text.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");

    const QString program = "bin/VelkorHostSoftwareUpdater=" + QStringLiteral(VELKOR_FAKE_UPDATER);
    // Ends before the detail that the updater adds, which these rows leave open.
    const QString refused = QStringLiteral("The update archive was refused: ");
    QTest::newRow("archive missing") << QStringList { program } << "missing"
                                     << "The update could not be downloaded from " + m_server->baseAddress() + kFolder
            + "r.zip: HTTP status 404";
    // The placeholders are filled in by refusedArchives(), as the archive's size is known only
    // once it has been made.
    QTest::newRow("size differs") << QStringList { program } << "size"
                                  << "The downloaded update has %1 bytes, the update list names %2";
    QTest::newRow("digest differs") << QStringList { program } << "digest"
                                    << "The downloaded update is damaged: its checksum differs from the update list";
    // Seen from Temp, this entry would land in m_base as "x", which is where the test looks for
    // it.
    QTest::newRow("entry leaves Temp") << QStringList { program, "../x@outside" } << "" << refused;
    QTest::newRow("absolute entry") << QStringList { program, "/tmp/velkor-absolute-entry@outside" } << "" << refused;
    QTest::newRow("link entry") << QStringList { program, "bin/link->/etc/passwd" } << "" << refused;
    QTest::newRow("unzip fails") << QStringList { program } << "unzip"
                                 << "The update could not be unpacked: unzip ended with exit code 1";
    QTest::newRow("no updater program") << QStringList { "bin/other=" + QStringLiteral(VELKOR_FAKE_UPDATER) } << ""
                                        << "The update holds no updater program ";
    // The file has the right name but is packed from text and not executable, so its presence
    // alone must not be enough.
    QTest::newRow("updater program not executable") << QStringList { "bin/VelkorHostSoftwareUpdater@#!/bin/sh" } << ""
                                                    << "The update holds no updater program ";
}

void TestHostSoftwareUpdater::refusedArchives()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    // With the automatic setting Init() goes on to the download by itself, and a wrongly accepted
    // archive would also be launched, which the missing report then rules out.
    Helper::getInstance()->setSetting("Updater/AutoUpdateToLatestVersion", true);
    QVERIFY(makeArchive("r.zip", entries));
    const QByteArray archive = readFile(m_server->root() + "/" + kFolder + "r.zip");
    QJsonObject newest = entry(kNew, "r.zip");
    // For an archive of 1000 bytes the index would name 1001, and the expected text becomes "has
    // 1000 bytes, the update list names 1001".
    newest.insert("Size", archive.size() + (fault == "size" ? 1 : 0));
    QByteArray digest = QCryptographicHash::hash(archive, QCryptographicHash::Sha256).toHex();
    // Swaps the first digit for a different one, so the digest keeps its length and stays valid
    // hex but no longer matches.
    if (fault == "digest")
        digest[0] = digest[0] == '0' ? '1' : '0';
    newest.insert("Sha256", QString::fromLatin1(digest));
    QVERIFY(m_server->put(kFolder + "index.json", json({ newest })));
    if (fault == "unzip")
        HostSoftwareUpdater::setUnzipProgram("false");
    // Removed only after the index was written, so the list still names the archive with its right
    // size and checksum.
    if (fault == "missing")
        QVERIFY(QFile::remove(m_server->root() + "/" + kFolder + "r.zip"));
    if (fault == "size")
        reason = reason.arg(archive.size()).arg(archive.size() + 1);

    // The program's default log filter: the reason reaches the log all the same.
    LogCapture log("*.debug=false\n*.info=false");
    HostSoftwareUpdater proxy(nullptr, true);
    proxy.worker()->Init();
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdateFailed), 30000);
    QVERIFY2(proxy.getFailureReason().startsWith(reason), qPrintable(proxy.getFailureReason()));
    QVERIFY2(log.contains("HostSoftwareUpdater: Update failed: " + proxy.getFailureReason()), qPrintable(log.joined()));
    // Gives a launch that wrongly follows the failure time to show before the checks below.
    QTest::qWait(300);
    QCOMPARE(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdateFailed));
    QVERIFY(!QFile::exists(report()));
    QVERIFY(!QFile::exists(m_base + "/x"));
    QVERIFY(!QFile::exists("/tmp/velkor-absolute-entry"));
    // exists() follows links, and the target of this one exists, so an unpacked link would be
    // noticed.
    QVERIFY(!QFileInfo::exists(VelkorHelper::getTempPath() + "/bin/link"));

    // The next check runs anew (and refuses the same archive again).
    const int requests = m_server->requests().size();
    proxy.checkForUpdate();
    // Waiting for the request has to come first: the state is still UpdateFailed from the first
    // run, so waiting for the state alone could succeed before the new check began.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->requests().size() > requests, 30000);
    // Positions count from zero, so the old size is the position of the first new request.
    QCOMPARE(m_server->requests().at(requests), "/" + kFolder + "index.json");
    QTRY_COMPARE_WITH_TIMEOUT(proxy.getUpdaterState(), int(HostSoftwareUpdater::UpdateFailed), 30000);
}

void TestHostSoftwareUpdater::inactiveUpdaterMakesNoRequest()
{
    QVERIFY(m_server->put(kFolder + "index.json", json({ entry(kNew, "a.zip") })));
    const int requests = m_server->requests().size();
    HostSoftwareUpdater proxy(nullptr, true);
    QThread thread;  // as the application does with "Updater/UpdaterActive" false: never started
    proxy.registerWorkerThread(&thread, "UpdaterThread");
    proxy.checkForUpdate();
    // Nothing signals that a request did not happen, so the test allows time for one to arrive
    // before it compares the count.
    QTest::qWait(1500);
    QCOMPARE(proxy.getUpdaterState(), int(HostSoftwareUpdater::Idle));
    QCOMPARE(m_server->requests().size(), requests);
}

// Supplies main() without a GUI. The moc include after it is needed because the Q_OBJECT class is
// defined in this source file and not in a header.
VELKOR_TEST_GUILESS_MAIN(TestHostSoftwareUpdater)
#include "tst_hostsoftwareupdater.moc"
