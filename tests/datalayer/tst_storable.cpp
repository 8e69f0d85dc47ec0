/*
 * Exercises Storable through TestRecord by saving, loading, scanning and erasing real files in a
 * temporary folder and comparing bytes, signals, log messages and failure reports. init() sets the
 * folder and installs a save-failure hook that appends to m_hookCalls; cleanup() removes the hook
 * again. Expected bytes and records in older layouts are built by hand or with a plain
 * QDataStream, so a mistake shared by Storable's writer and reader still shows. The cases go from
 * single records through damaged files and a killed writer to folder scans, parallel loading,
 * locking and delayed saves.
 */
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include "TestRecord.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <signal.h>
#include <sys/types.h>

using VelkorTest::FakeClock;
using VelkorTest::TestEnvironment;

namespace {

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The check macros return from this helper alone: a failure is recorded, but the calling test goes
// on.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), qint64(data.size()));
}

void setModified(const QString& path, const QDateTime& when)
{
    QFile f(path);
    // ReadWrite keeps the contents, while WriteOnly would empty the record. Setting the time needs
    // an open file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
}

// Big-endian bytes of a 64-bit value and of a double, built by hand.
QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray beDouble(double d)
{
    quint64 bits = 0;
    // Copies the bit pattern, which a numeric conversion would lose: 1.5 becomes 3FF8000000000000.
    std::memcpy(&bits, &d, sizeof bits);
    return be64(bits);
}

// A record as an older writer would have laid it out, through Qt's own stream writer.
QByteArray craftRecord(quint64 version, quint64 id, double value, bool withLabel, bool withAttributes)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // How Qt encodes variants and dates depends on the stream version, so it is pinned here to the
    // one that roundTripEveryField finds in use by Storable.
    s.setVersion(QDataStream::Qt_5_9);
    // The version word stands first because the reader decides by it which later fields to expect.
    s << version << id << value;
    if (withLabel)
        s << QString("old label");
    if (withAttributes)
        s << QVariantMap { { "k", 7 } } << QDateTime(QDate(2018, 6, 1), QTime(8, 0));
    return bytes;
}

// Keeps what one hook call reported, so that a test can look at it after the save has returned.
struct HookRecord
{
    QString fileName;
    Storable::SaveFailure cause;
};

} // namespace

class TestStorable : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void roundTripEveryField();
    void gatedFields_data();
    void gatedFields();
    void saveCreatesFoldersAndStampsEachSave();
    void persistentChangeSavesAttributeAloneDoesNot();
    void failedWriteKeepsOldFileAndReportsOnce();
    void failedOpenIsReported();
    void killedWriterLeavesOldFile();
    void loadSelfWhenLoadedReadsNothing();
    void damagedOwnFileIsNeverOverwritten();
    void folderScanOrderAndFilter();
    void loadedPrototypeSkipsScan();
    void announcedObjectIsCompleteAndOwnedByReceiver();
    void parallelScan_data();
    void parallelScan();
    void parallelManualLoad();
    void lockIsRecursive();
    void lazySaveWritesOnceAfterBurst();
    void erase();

private:
    QString m_dir;
    QList<HookRecord> m_hookCalls;
};

void TestStorable::init()
{
    m_dir = TestEnvironment::instance()->makeTempDir(QTest::currentTestFunction());
    m_hookCalls.clear();
    // The hook belongs to the class and not to one record, and this lambda captures the test
    // object. It therefore has to be taken out again in cleanup(), or it would stay set beyond the
    // test.
    Storable::setSaveFailureHook([this](Storable*, const QString& fileName, Storable::SaveFailure cause) {
        m_hookCalls.append({ fileName, cause });
    });
}

void TestStorable::cleanup()
{
    Storable::setSaveFailureHook(nullptr);
}

void TestStorable::roundTripEveryField()
{
    // A fixed time, with milliseconds, lets the stored save time be compared exactly at the end.
    FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)));
    TestRecord record(m_dir, 0x1a2b);
    record.value = 3.141592653589793;
    // The c is written as \x63 because a hex escape takes in all hex digits that follow: \xB6c
    // would be read as one value too large for a char.
    record.Label = QString::fromUtf8("Kn\xC3\xB6\x63hel links \xE2\x82\xAC");
    // Covers nested containers as well as plain values. The byte array is given its length, 2,
    // because it starts with a zero byte, where a length taken from the string would stop.
    const QVariantMap attributes {
        { "int", 5 },
        { "text", "x" },
        { "bytes", QByteArray("\x00\xff", 2) },
        { "when", QDateTime(QDate(2019, 1, 7), QTime(12, 0)) },
        { "list", QVariantList { 1, "a", QVariantMap { { "inner", 2.5 } }, QStringList { "p", "q" } } },
    };
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        record.setAttribute(it.key(), it.value());
    QVERIFY(record.saveToDisk());
    QCOMPARE(record.streamVersionSeen, int(QDataStream::Qt_5_9));

    // The file name is the id in lower-case hex without leading zeros, plus the ending.
    const QString path = m_dir + "/1a2b.zdm";
    QCOMPARE(record.getAbsoluteFileName(), path);
    const QByteArray bytes = readAll(path);
    // Version word, id and value in big-endian, doubles as 8 bytes.
    QCOMPARE(bytes.left(24), be64(20190107) + be64(0x1a2b) + beDouble(3.141592653589793));

    // A second object with just the folder and id finds the file by its name, so the values
    // compared below must have come from disk.
    TestRecord loaded(m_dir, 0x1a2b);
    QVERIFY(loaded.loadSelfFromDisk());
    QCOMPARE(loaded.streamVersionSeen, int(QDataStream::Qt_5_9));
    QVERIFY(loaded.isLoaded());
    QCOMPARE(loaded.readVersion, quint64(20190107));
    QCOMPARE(loaded.getId(), quint64(0x1a2b));
    QCOMPARE(loaded.value, record.value);
    QCOMPARE(loaded.Label, record.Label);
    QCOMPARE(loaded.getAttributeMap(), attributes);
    QCOMPARE(loaded.storedSaveTime, clock.now());
}

void TestStorable::gatedFields_data()
{
    QTest::addColumn<quint64>("version");
    QTest::addColumn<bool>("withLabel");
    QTest::addColumn<bool>("withAttributes");
    QTest::addColumn<bool>("loads");

    // A field added on date D is read only from records newer than D.
    QTest::newRow("before label") << quint64(20160611) << false << false << true;
    QTest::newRow("label date itself") << quint64(20160612) << false << false << true;
    QTest::newRow("day after label") << quint64(20160613) << true << false << true;
    // The version promises a label, but the bytes end after the value. The read runs past the end
    // and the load has to fail.
    QTest::newRow("label missing") << quint64(20160613) << false << false << false;
    QTest::newRow("attribute date itself") << quint64(20180530) << true << false << true;
    QTest::newRow("day after attributes") << quint64(20180531) << true << true << true;
    QTest::newRow("current") << quint64(20190107) << true << true << true;
}

void TestStorable::gatedFields()
{
    QFETCH(quint64, version);
    QFETCH(bool, withLabel);
    QFETCH(bool, withAttributes);
    QFETCH(bool, loads);

    writeAll(m_dir + "/7.zdm", craftRecord(version, 7, 1.5, withLabel, withAttributes));
    TestRecord record(m_dir, 7);
    // The message must be announced before the load that logs it, and the test fails if it never
    // appears.
    if (!loads)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + m_dir + "/7.zdm"));
    QCOMPARE(record.loadSelfFromDisk(), loads);
    if (!loads) {
        QVERIFY(!record.isLoaded());
        return;
    }
    QCOMPARE(record.readVersion, version);
    QCOMPARE(record.value, 1.5);
    QCOMPARE(record.Label, withLabel ? QString("old label") : QString());
    // The fallback -1 shows that an older record has no such attribute, as opposed to one with a
    // wrong value.
    QCOMPARE(record.getAttribute("k", -1).toInt(), withAttributes ? 7 : -1);
}

void TestStorable::saveCreatesFoldersAndStampsEachSave()
{
    FakeClock clock;
    const QString folder = m_dir + "/a/b/c";
    TestRecord record(folder, 0x42);
    QVERIFY(!record.getLastModification().isValid());

    QVERIFY(record.saveToDisk());
    const QDateTime first = record.getLastModification();
    QCOMPARE(first, clock.now());
    QVERIFY(QFile::exists(folder + "/42.zdm"));

    // The fake clock moves only when told to, so without this step the second save would get the
    // same time as the first.
    clock.advanceMs(5);
    QVERIFY(record.saveToDisk());
    QVERIFY(record.getLastModification() > first);
    QCOMPARE(record.writes, 2);

    TestRecord loaded(folder, 0x42);
    QVERIFY(loaded.loadSelfFromDisk());
    QCOMPARE(loaded.storedSaveTime, record.getLastModification());
}

void TestStorable::persistentChangeSavesAttributeAloneDoesNot()
{
    TestRecord record(m_dir, 0x9);
    record.setAttribute("colour", "blue");
    QCOMPARE(record.getAttribute("colour", "none").toString(), QString("blue"));
    QCOMPARE(record.getAttribute("missing", "none").toString(), QString("none"));
    QVERIFY(!QFile::exists(m_dir + "/9.zdm"));

    emit record.persistentChanged(&record);
    // The file is there as soon as the emit returns, so the save runs inside the signal and does
    // not wait for the event loop. Setting the attribute above wrote nothing.
    QVERIFY(QFile::exists(m_dir + "/9.zdm"));
}

void TestStorable::failedWriteKeepsOldFileAndReportsOnce()
{
    TestRecord record(m_dir, 0x5);
    record.value = 1.0;
    QVERIFY(record.saveToDisk());
    const QString path = m_dir + "/5.zdm";
    const QByteArray good = readAll(path);
    const QDateTime goodTime = record.getLastModification();

    record.value = 2.0;
    record.failWrite = true;
    // Two failures in a row: the warning is logged each time, but the hook is called for the first
    // one only.
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtWarningMsg, qPrintable(" Error writing to data file: " + path));
        QVERIFY(!record.saveToDisk());
        QCOMPARE(readAll(path), good);
    }
    // The failed save is not the time of the last save.
    QCOMPARE(record.getLastModification(), goodTime);
    // Reported once for this cause, however often it repeats.
    QCOMPARE(m_hookCalls.size(), 1);
    QCOMPARE(m_hookCalls.first().fileName, path);
    QCOMPARE(m_hookCalls.first().cause, Storable::SaveFailure::WriteFailed);
    // No temporary file is left beside the record.
    QCOMPARE(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList { "5.zdm" });

    // A good save re-arms the report.
    record.failWrite = false;
    // A success between two failures makes the next failure count as new, so the hook is called a
    // second time even though the cause is the same.
    QVERIFY(record.saveToDisk());
    record.failWrite = true;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(" Error writing to data file: " + path));
    QVERIFY(!record.saveToDisk());
    QCOMPARE(m_hookCalls.size(), 2);
}

void TestStorable::failedOpenIsReported()
{
    // The storage folder cannot exist: a regular file stands in its place.
    writeAll(m_dir + "/blocker", "x");
    // Folders cannot be created below a regular file, so the save fails before a byte is written
    // and reports OpenFailed instead of WriteFailed.
    TestRecord record(m_dir + "/blocker/sub", 0x6);
    const QString path = m_dir + "/blocker/sub/6.zdm";
    QTest::ignoreMessage(QtWarningMsg, qPrintable(" Failed to open data file: " + path));
    QVERIFY(!record.saveToDisk());
    QCOMPARE(m_hookCalls.size(), 1);
    QCOMPARE(m_hookCalls.first().cause, Storable::SaveFailure::OpenFailed);
}

void TestStorable::killedWriterLeavesOldFile()
{
    TestRecord original(m_dir, 0xabc);
    original.value = 1.0;
    original.Label = "old";
    QVERIFY(original.saveToDisk());
    const QString path = m_dir + "/abc.zdm";
    const QByteArray good = readAll(path);

    QProcess writer;
    // Passes the writer's error output on to the test log, while its standard output stays
    // readable here for the marker.
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(STORABLE_WRITER_PATH, { m_dir, "abc" });
    QVERIFY2(writer.waitForStarted(10000), qPrintable(writer.errorString()));
    QByteArray said;
    // Output may arrive in pieces, so it is collected until the marker is complete. The wait
    // returns false on a timeout or when the writer ends early; the check below then fails and
    // prints what was said.
    while (!said.contains("writing\n") && writer.waitForReadyRead(30000))
        said += writer.readAllStandardOutput();
    QVERIFY2(said.contains("writing\n"), said.constData());
    // The writer is half-way through its record: the first half is flushed to the save file's
    // temporary storage (an unnamed file on Linux), the commit has not happened.

    QCOMPARE(::kill(pid_t(writer.processId()), SIGKILL), 0);
    QVERIFY(writer.waitForFinished(10000));
    // Confirms that the signal ended the process. A writer that had already finished normally
    // would prove nothing about an interrupted save.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);

    QCOMPARE(readAll(path), good);
    TestRecord loaded(m_dir, 0xabc);
    QVERIFY(loaded.loadSelfFromDisk());
    QCOMPARE(loaded.value, 1.0);
    QCOMPARE(loaded.Label, QString("old"));

    // Nothing the killed writer left behind is taken for a record by a folder scan.
    TestRecord prototype(m_dir);
    QList<TestRecord*> found;
    QObject context; // the connections end with this test
    connect(&prototype, &TestRecord::loadedTestRecordFromDisk, &context, [&](TestRecord* r) { found << r; });
    prototype.scanForFilesAndLoad();
    QCOMPARE(found.size(), 1);
    // Objects announced by a scan belong to whoever receives them, so the test has to delete them.
    qDeleteAll(found);
}

void TestStorable::loadSelfWhenLoadedReadsNothing()
{
    TestRecord record(m_dir, 0x8);
    record.value = 4.0;
    QVERIFY(record.saveToDisk());

    TestRecord loaded(m_dir, 0x8);
    QVERIFY(loaded.loadSelfFromDisk());
    // This content could not be loaded. The second load still succeeds with the value 4.0, so an
    // object that is already loaded does not read its file again.
    writeAll(m_dir + "/8.zdm", "garbage");
    QVERIFY(loaded.loadSelfFromDisk());
    QCOMPARE(loaded.value, 4.0);

    // Meta-data mode counts only the descriptive part as loaded.
    TestRecord meta(m_dir, 0x8);
    meta.setLoadMode(Storable::MetaDataOnly);
    meta.setLoadedFlags(true, false);
    QVERIFY(meta.isLoaded());
    // The flags stay as they are and the mode alone changes the answer, since AllData needs both
    // parts.
    meta.setLoadMode(Storable::AllData);
    QVERIFY(!meta.isLoaded());
}

void TestStorable::damagedOwnFileIsNeverOverwritten()
{
    TestRecord record(m_dir, 0x3);
    record.Label = "kept";
    QVERIFY(record.saveToDisk());
    const QString path = m_dir + "/3.zdm";
    const QByteArray full = readAll(path);
    // Cutting at the end lets the earlier fields be read before the load fails, so the object may
    // hold a mixture of values. Saving that mixture would destroy what is left of the file.
    const QByteArray damaged = full.left(full.size() - 3);
    writeAll(path, damaged);

    TestRecord victim(m_dir, 0x3);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + path));
    QVERIFY(!victim.loadSelfFromDisk());
    QVERIFY(!victim.isLoaded());

    // Whatever the failed read left in the object never replaces the file.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(" Refusing to overwrite data file after a failed load: " + path));
    QVERIFY(!victim.saveToDisk());
    QCOMPARE(readAll(path), damaged);
    QCOMPARE(m_hookCalls.size(), 1);
    QCOMPARE(m_hookCalls.first().cause, Storable::SaveFailure::RefusedAfterFailedLoad);

    // Once the file is repaired and loads, saving works again.
    writeAll(path, full);
    // A successful load lifts the refusal, and the save below goes through again.
    QVERIFY(victim.loadSelfFromDisk());
    QCOMPARE(victim.Label, QString("kept"));
    QVERIFY(victim.saveToDisk());

    // A missing file is not a damaged one: a new object may be saved.
    TestRecord fresh(m_dir, 0x4);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to open data file: " + m_dir + "/4.zdm"));
    QVERIFY(!fresh.loadSelfFromDisk());
    QVERIFY(fresh.saveToDisk());
}

void TestStorable::folderScanOrderAndFilter()
{
    const QDateTime t0(QDate(2025, 5, 1), QTime(10, 0));
    for (quint64 id : { 1, 2, 3, 4 }) {
        TestRecord r(m_dir, id);
        r.value = double(id);
        QVERIFY(r.saveToDisk());
    }
    // The times run against the ids: 3 at t0, 1 at +10 s, 2 and 4 at +20 s. Oldest first, with the
    // name descending on a tie, gives 3, 1, 4, 2, an order that neither ids nor creation would
    // produce.
    setModified(m_dir + "/3.zdm", t0);
    setModified(m_dir + "/1.zdm", t0.addSecs(10));
    setModified(m_dir + "/2.zdm", t0.addSecs(20)); // same time as 4: name descending, 4 first
    setModified(m_dir + "/4.zdm", t0.addSecs(20));

    const QByteArray valid = readAll(m_dir + "/1.zdm");
    // These files hold a valid record, so it is their names alone that keep them out of the scan.
    writeAll(m_dir + "/x.zdm.bak", valid);
    writeAll(m_dir + "/.hidden.zdm", valid);
    writeAll(m_dir + "/upper.ZDM", valid);
    // A folder with the record ending must not be opened as a record.
    QVERIFY(QDir(m_dir).mkdir("y.zdm"));
    // Ten bytes are the version word and two bytes of the id. The name passes the filter, so the
    // file is tried and fails; its time lies between 3 and 1, so the later records show that the
    // scan goes on after a failure.
    writeAll(m_dir + "/t.zdm", valid.left(10));
    setModified(m_dir + "/t.zdm", t0.addSecs(5));

    TestRecord prototype(m_dir);
    QList<TestRecord*> found;
    int finished = 0;
    QObject context; // the connections end with this test
    connect(&prototype, &TestRecord::loadedTestRecordFromDisk, &context, [&](TestRecord* r) { found << r; });
    connect(&prototype, &Storable::scanFinished, &context, [&] { ++finished; });
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + m_dir + "/t.zdm"));
    prototype.scanForFilesAndLoad();

    QList<quint64> ids;
    for (TestRecord* r : found)
        ids << r->getId();
    // Freed before the checks, because a failing check leaves the test at once.
    qDeleteAll(found);
    QCOMPARE(ids, (QList<quint64> { 3, 1, 4, 2 }));
    QCOMPARE(finished, 1);
    // The prototype itself never changes.
    QCOMPARE(prototype.getId(), quint64(0));
    QCOMPARE(prototype.value, 0.0);
    QVERIFY(!prototype.isLoaded());
}

void TestStorable::loadedPrototypeSkipsScan()
{
    TestRecord r(m_dir, 1);
    QVERIFY(r.saveToDisk());
    TestRecord prototype(m_dir);
    prototype.setLoadedFlags(true, true);
    int found = 0;
    int finished = 0;
    QObject context; // the connections end with this test
    connect(&prototype, &TestRecord::loadedTestRecordFromDisk, &context, [&](TestRecord* t) { ++found; delete t; });
    connect(&prototype, &Storable::scanFinished, &context, [&] { ++finished; });
    prototype.scanForFilesAndLoad();
    QCOMPARE(found, 0);
    // A skipped scan still reports its end, so a caller waiting for the signal is not left
    // hanging.
    QCOMPARE(finished, 1);
}

void TestStorable::announcedObjectIsCompleteAndOwnedByReceiver()
{
    for (quint64 id : { 1, 2 }) {
        TestRecord r(m_dir, id);
        QVERIFY(r.saveToDisk());
    }
    for (Storable::LoadModes mode : { Storable::MetaDataOnly, Storable::AllData }) {
        TestRecord prototype(m_dir);
        prototype.setLoadMode(mode);
        int announced = 0;
        bool allLoaded = true;
        // The receiver takes the object over and deletes it at once: the scan must not touch
        // it afterwards, so it has to be complete (marked loaded) when it is announced.
        QObject context; // the connections end with this test
        connect(&prototype, &TestRecord::loadedTestRecordFromDisk, &context, [&](TestRecord* r) {
            ++announced;
            // Each announced object must have taken over the load mode of its prototype; what
            // counts as loaded depends on that mode.
            allLoaded = allLoaded && r->isLoaded() && r->getLoadMode() == mode;
            delete r;
        });
        prototype.scanForFilesAndLoad();
        QCOMPARE(announced, 2);
        QVERIFY(allLoaded);
    }
}

void TestStorable::parallelScan_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("folderExists");
    QTest::newRow("three files") << 3 << true;
    QTest::newRow("empty folder") << 0 << true;
    QTest::newRow("missing folder") << 0 << false;
}

void TestStorable::parallelScan()
{
    QFETCH(int, files);
    QFETCH(bool, folderExists);
    // No record is saved in the missing-folder case, since files is 0, and so nothing creates the
    // folder.
    const QString folder = folderExists ? m_dir : m_dir + "/missing";
    for (int i = 1; i <= files; ++i) {
        TestRecord r(folder, quint64(i));
        QVERIFY(r.saveToDisk());
    }

    // On the heap because the prototype deletes itself after the scan. The QPointer turns null
    // when that happens, which the test waits for below.
    QPointer<TestRecord> prototype = new TestRecord(folder);
    QList<TestRecord*> found;
    bool allInCallerThread = true;
    int finished = 0;
    int foundAtFinish = -1;
    QObject context; // the connections end with this test
    connect(prototype, &TestRecord::loadedTestRecordFromDisk, &context, [&](TestRecord* r) {
        // The receiver becomes the owner, so each record must live in the receiver's thread by the
        // time it arrives, wherever it was read.
        allInCallerThread = allInCallerThread && r->thread() == QThread::currentThread();
        found << r;
    });
    connect(prototype, &Storable::scanFinished, &context, [&] {
        ++finished;
        // Noted inside the signal: the total checked later would also be right if some records
        // came after the finish, but this number would not.
        foundAtFinish = found.size();
    });
    prototype->scanForFilesAndLoadParallel(true);

    QTRY_COMPARE(finished, 1);
    QTRY_VERIFY(prototype.isNull()); // deleted itself after the scan
    // Keeps the event loop running a little longer, so that a second finish signal or a late
    // record would be noticed.
    QTest::qWait(20);
    QCOMPARE(finished, 1);
    QCOMPARE(foundAtFinish, files);
    QCOMPARE(found.size(), files);
    QVERIFY(allInCallerThread);
    qDeleteAll(found);
}

void TestStorable::parallelManualLoad()
{
    TestRecord source(m_dir, 0x77);
    source.value = 9.0;
    QVERIFY(source.saveToDisk());

    // Created without an id; the load fills in 0x77 from the file.
    TestRecord target(m_dir);
    int announced = 0;
    QObject context; // the connections end with this test
    connect(&target, &TestRecord::loadedTestRecordFromDisk, &context, [&](TestRecord* r) {
        // Unlike a folder scan, this load announces the target itself and not a new object, so the
        // receiver must not delete it.
        QCOMPARE(r, &target);
        ++announced;
    });
    QVERIFY(target.loadManualFromDiskParallel(m_dir + "/77.zdm"));
    QTRY_COMPARE(announced, 1);
    QTRY_VERIFY(target.isLoaded());
    QCOMPARE(target.getId(), quint64(0x77));
    QCOMPARE(target.value, 9.0);
    QCOMPARE(target.thread(), QThread::currentThread());
}

void TestStorable::lockIsRecursive()
{
    TestRecord record(m_dir, 1);
    record.lock();
    record.lock(); // the same thread does not block on its own lock

    std::atomic<bool> otherGotIt { false };
    std::thread other([&] {
        record.getAttribute("k"); // takes the modify lock
        otherGotIt = true;
    });
    // Gives the other thread time to reach the lock. The flag must still be false, since this
    // thread holds the lock twice.
    QTest::qWait(30);
    QVERIFY(!otherGotIt);
    // One unlock undoes one of the two locks, so the other thread must go on waiting until the
    // second.
    record.unlock();
    QTest::qWait(30);
    QVERIFY(!otherGotIt);
    record.unlock();
    // Returns once the other thread has finished, so the last check needs no waiting time. It must
    // come after the second unlock, or both threads would wait for each other.
    other.join();
    QVERIFY(otherGotIt);
}

void TestStorable::lazySaveWritesOnceAfterBurst()
{
    TestRecord record(m_dir, 0x11);
    record.setLazy(true);
    for (int i = 0; i < 3; ++i)
        QVERIFY(record.saveToDisk());
    QVERIFY(!QFile::exists(m_dir + "/11.zdm"));
    // The delayed save needs a running event loop, which this wait provides; the plain loop above
    // never returns to it, so the file cannot be there earlier.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir + "/11.zdm"), 5000);
    // Waits on after the file has appeared, so that a further write left over from the three
    // requests would be counted.
    QTest::qWait(1300);
    QCOMPARE(record.writes, 1);
}

void TestStorable::erase()
{
    TestRecord record(m_dir, 0x12);
    QVERIFY(record.saveToDisk());
    QVERIFY(record.eraseFromDisk());
    QVERIFY(!QFile::exists(m_dir + "/12.zdm"));
    QVERIFY(QDir(m_dir).exists());

    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to erase TestRecord file: " + m_dir + "/12.zdm"));
    // With the file already gone, erasing again reports failure and logs it instead of passing as
    // done.
    QVERIFY(!record.eraseFromDisk());
}

VELKOR_TEST_GUILESS_MAIN(TestStorable)
#include "tst_storable.moc"
