/*
 * Checks the helper functions for checksums, number parsing, text, ids, folders, logging and
 * network addresses. Pure functions run against tables of fixed values, while folder and log
 * functions work in temporary folders whose contents are read back. Where no fixed answer exists,
 * the system supplies it: /proc for memory, sysfs and the ip command for addresses. The settings
 * are cleared before each test, so a test that needs a storage session has to select it itself.
 * The executable has a second role: started with a certain environment variable it just prints
 * ids, which lets one test compare the ids of two processes.
 */
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "VelkorHelper.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <thread>
#include <vector>

using VelkorTest::TestEnvironment;

namespace {

using VelkorTest::readFile;
using VelkorTest::writeFile;

// Child mode of this executable: prints ids, one per line, and exits.
const char* const kPrintIdsVariable = "VELKOR_TEST_PRINT_IDS";

// Makes `folder` the one storage session.
void selectSession(const QString& folder)
{
    // The list of sessions is stored as the URL of this one folder, so index 0 below is the valid
    // choice.
    Helper::getInstance()->setSetting("sessions", QUrl::fromLocalFile(folder).toString());
    Helper::getInstance()->setSetting("selectedSession", 0);
}

// Used where the order of a list is not specified. The list is taken by value, so sorting leaves
// the caller's list alone.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

class TestBaseUtilities : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void crc16_data();
    void crc16();
    void hexAndDecimal_data();
    void hexAndDecimal();
    void sanitizeFileName_data();
    void sanitizeFileName();
    void fixedWidthString_data();
    void fixedWidthString();
    void debugCommMessage();
    void parseMemUsageLine();

    void idsFromThreadsAreUnique();
    void idsFromTwoProcessesDiffer();

    void copyFolderKeepsExistingTargets();
    void deleteDirectory();
    void debugToFileAppendsInSessionLogFolder();
    void delayProcessEventsHandlesEvents();
    void lockCounts();
    void networkAddressesMatchTheSystem();
};

void TestBaseUtilities::init()
{
    // Removes a session selected by an earlier test; debugToFileAppendsInSessionLogFolder depends
    // on starting without one.
    TestEnvironment::clearSettings();
}

void TestBaseUtilities::crc16_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("crc");
    // 0xBB3D is the published check value of the CRC-16 with the reflected polynomial 0x8005 and
    // start value 0, also known as CRC-16/ARC.
    QTest::newRow("check value") << QByteArray("123456789") << 0 << 9 << 0xBB3D;
    // The range skips "xx" and covers "abc", so a function that ignored the offset would give
    // another value.
    QTest::newRow("offset 2 size 3") << QByteArray("xxabc") << 2 << 3 << 0x9738;
    QTest::newRow("empty range") << QByteArray("xxabc") << 2 << 0 << 0;
    QTest::newRow("all ones") << QByteArray(4, char(0xFF)) << 0 << 4 << 0x9401;
    // With a start value of 0, zero bytes leave the checksum at 0 however many there are. A
    // different start value would show up here and in the empty range.
    QTest::newRow("zero bytes") << QByteArray(3, '\0') << 0 << 3 << 0;
}

void TestBaseUtilities::crc16()
{
    QFETCH(QByteArray, data);
    QFETCH(int, offset);
    QFETCH(int, size);
    QFETCH(int, crc);
    QCOMPARE(int(Helper::CRC16(data.constData(), quint16(offset), quint16(size))), crc);
    // A null pointer gives 0 for every row, even where the size says that there are bytes to read.
    QCOMPARE(int(Helper::CRC16(nullptr, quint16(offset), quint16(size))), 0);
}

void TestBaseUtilities::hexAndDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("base");
    QTest::addColumn<quint64>("value");
    QTest::addColumn<bool>("ok");
    // Sixteen digits f are 2^64 - 1, the largest value that fits. The overflow row has one digit
    // more and must fail instead of wrapping round.
    QTest::newRow("hex max") << QString(16, 'f') << 16 << quint64(18446744073709551615ull) << true;
    QTest::newRow("hex upper") << "DEADBEEF" << 16 << quint64(0xDEADBEEF) << true;
    // A foreign character spoils the whole text: the result is 0, not the 1 read before it.
    QTest::newRow("hex foreign") << "1g" << 16 << quint64(0) << false;
    QTest::newRow("hex empty") << "" << 16 << quint64(0) << false;
    QTest::newRow("hex overflow") << QString(17, 'f') << 16 << quint64(0) << false;
    QTest::newRow("dec max") << "18446744073709551615" << 10 << quint64(18446744073709551615ull) << true;
    // One more than the largest 64-bit value.
    QTest::newRow("dec overflow") << "18446744073709551616" << 10 << quint64(0) << false;
    QTest::newRow("dec hex digit") << "12a" << 10 << quint64(0) << false;
    QTest::newRow("dec empty") << "" << 10 << quint64(0) << false;
}

void TestBaseUtilities::hexAndDecimal()
{
    QFETCH(QString, text);
    QFETCH(int, base);
    QFETCH(quint64, value);
    QFETCH(bool, ok);
    // Starts as the opposite of the expected flag, so the comparison fails if the function does
    // not write it, on success as well as on failure.
    bool good = !ok;
    const quint64 got = base == 16 ? Helper::quint64FromHexString(text, &good) : Helper::quint64FromDecString(text, &good);
    QCOMPARE(got, value);
    QCOMPARE(good, ok);
    // The flag is optional.
    QCOMPARE(base == 16 ? Helper::quint64FromHexString(text) : Helper::quint64FromDecString(text), value);
    // Ids written as text (lower-case hexadecimal, no padding) read back unchanged.
    if (ok && base == 16)
        QCOMPARE(Helper::quint64FromHexString(QString::number(value, 16)), value);
}

void TestBaseUtilities::sanitizeFileName_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::newRow("white space") << "a b\tc" << "a_b_c";
    // The umlauts are dropped, while hyphen, underscore and digit stay.
    QTest::newRow("umlauts") << QString::fromUtf8("ä-ö_1") << "-_1";
    // The two blanks become underscores; slash, brackets and dot vanish without a replacement.
    // That turns "1/2" into "12" and ".csv" into "csv", so an extension has to be added after the
    // cleaning.
    QTest::newRow("path and dots") << "Run 1/2 (test).csv" << "Run_12_testcsv";
    QTest::newRow("traversal") << "../../etc/passwd" << "etcpasswd";
    QTest::newRow("new line") << "a\nb" << "a_b";
    QTest::newRow("empty") << "" << "";
}

void TestBaseUtilities::sanitizeFileName()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QCOMPARE(Helper::SanitizeFileName(input), output);
}

void TestBaseUtilities::fixedWidthString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("result");
    // Text is cut and padded on the right, so the beginning is kept in both cases.
    QTest::newRow("cut") << "abcdef" << 4 << "abcd";
    QTest::newRow("padded") << "ab" << 4 << "ab  ";
    QTest::newRow("exact") << "abcd" << 4 << "abcd";
    QTest::newRow("width 0") << "abc" << 0 << "";
    QTest::newRow("empty text") << "" << 3 << "   ";
}

void TestBaseUtilities::fixedWidthString()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, result);
    QCOMPARE(Helper::fixedWidthString(text, quint16(width)), result);
}

void TestBaseUtilities::debugCommMessage()
{
    // The length is given because a zero byte would otherwise end the literal after "A". The four
    // bytes A, zero, backslash, B become six characters: the zero is written as backslash and 0,
    // the backslash is doubled.
    QCOMPARE(Helper::debugCommMessage(QByteArray("A\0\\B", 4)), QString("A\\0\\\\B"));
    // A literal backslash-zero pair stays distinguishable from a zero byte.
    QCOMPARE(Helper::debugCommMessage(QByteArray("\\0", 2)), QString("\\\\0"));
    // Two bytes of UTF-8 come out as one character, not as two.
    QCOMPARE(Helper::debugCommMessage(QByteArray("\xc3\xa4", 2)), QString::fromUtf8("ä"));
    QCOMPARE(Helper::debugCommMessage(QByteArray()), QString());
}

void TestBaseUtilities::parseMemUsageLine()
{
    QCOMPARE(Helper::parseMemUsageLine("VmRSS:\t   52344 kB"), 52344);
    // Reading stops after the first number: the 9 behind the unit is neither appended nor taken
    // instead.
    QCOMPARE(VelkorHelper::parseMemUsageLine("VmRSS: 7 kB 9"), 7);
    // A line without digits and a null pointer both give 0, so a caller cannot tell them from a
    // real value of 0.
    QCOMPARE(Helper::parseMemUsageLine("VmRSS: kB"), 0);
    QCOMPARE(Helper::parseMemUsageLine(nullptr), 0);

    // The real status line of this process.
    QFile status("/proc/self/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray& l : status.readAll().split('\n')) {
        if (l.startsWith("VmRSS:"))
            line = l;
    }
    QVERIFY(line.startsWith("VmRSS:"));
    // The real value changes from run to run, so it is checked only for being positive; a running
    // process occupies some memory.
    QVERIFY(Helper::parseMemUsageLine(line.constData()) > 0);
}

void TestBaseUtilities::idsFromThreadsAreUnique()
{
    // Eight threads with 125000 ids each make one million ids, drawn at the same time to provoke a
    // clash.
    constexpr int threads = 8;
    constexpr int perThread = 125000;
    // Has its full size before the threads start. Each thread then fills its own inner vector and
    // the outer one never moves, so no lock is needed.
    std::vector<std::vector<quint64>> drawn(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run.
        workers.emplace_back([&drawn, t] {
            drawn[size_t(t)].reserve(perThread);
            for (int i = 0; i < perThread; ++i)
                drawn[size_t(t)].push_back(Helper::generateId64Bit());
        });
    }
    // Must come before the results are read: joining ends the writing and makes it visible to this
    // thread.
    for (auto& w : workers)
        w.join();

    std::vector<quint64> all;
    all.reserve(size_t(threads) * perThread);
    for (const auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    // Collects every bit that is set in at least one id. A bit that is never used, or a reserved
    // one that is, changes the sum of them all.
    quint64 orBits = 0;
    for (const quint64 id : all)
        orBits |= id;
    // Bits 63 and 31 are never set; every other bit is used.
    QCOMPARE(orBits, quint64(0x7FFFFFFF7FFFFFFFull));
    // Sorting brings equal ids next to each other, so one pass over neighbours finds any
    // duplicate.
    std::sort(all.begin(), all.end());
    QVERIFY(std::adjacent_find(all.begin(), all.end()) == all.end());
}

void TestBaseUtilities::idsFromTwoProcessesDiffer()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The children inherit this variable, and main() then prints that many ids instead of running
    // the tests.
    env.insert(kPrintIdsVariable, "1000");
    QProcess a;
    QProcess b;
    // Both children are started before either is waited for, so that they draw their ids at about
    // the same time. Ids derived from the time alone would then be likely to clash.
    for (QProcess* p : { &a, &b }) {
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(), QStringList());
    }
    // Shared by both children, so it finds an id repeated within one process as well as one that
    // occurs in both.
    QSet<QString> seen;
    for (QProcess* p : { &a, &b }) {
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 0);
        // The line end after the last id would leave an empty part, which would make the count
        // 1001.
        const QStringList ids = QString::fromLatin1(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(ids.size(), 1000);
        for (const QString& id : ids) {
            QVERIFY2(!seen.contains(id), qPrintable(id));
            seen.insert(id);
        }
    }
}

void TestBaseUtilities::copyFolderKeepsExistingTargets()
{
    const QString src = TestEnvironment::instance()->makeTempDir("copyFolderSrc");
    const QString dst = TestEnvironment::instance()->makeTempDir("copyFolderDst") + "/new/deeper";
    QVERIFY(writeFile(src + "/a.txt", "new a"));
    QVERIFY(writeFile(src + "/.hidden", "h"));
    QVERIFY(writeFile(src + "/sub/b.txt", "b"));
    QVERIFY(writeFile(src + "/sub/deeper/c.txt", "c"));
    // A folder without files has to be copied too; a copy that creates folders only on the way to
    // a file would miss it.
    QDir().mkpath(src + "/empty");
    // Differs from the source text, so the comparison below shows which of the two files survived.
    QVERIFY(writeFile(dst + "/a.txt", "old a"));

    Helper::copyFolder(src, dst);
    QCOMPARE(readFile(dst + "/a.txt"), QByteArray("old a")); // existing target kept
    QCOMPARE(readFile(dst + "/.hidden"), QByteArray("h"));
    QCOMPARE(readFile(dst + "/sub/b.txt"), QByteArray("b"));
    QCOMPARE(readFile(dst + "/sub/deeper/c.txt"), QByteArray("c"));
    QVERIFY(QFileInfo(dst + "/empty").isDir());

    const QString missing = src + "/missing";
    // Has to be announced before the call. Qt Test compares the text exactly and fails the test if
    // the message does not appear.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Source dir does not exist: " + missing));
    Helper::copyFolder(missing, dst + "/x");
    QVERIFY(!QFileInfo::exists(dst + "/x"));
}

void TestBaseUtilities::deleteDirectory()
{
    const QString dir = TestEnvironment::instance()->makeTempDir("toDelete");
    QVERIFY(writeFile(dir + "/a/b/c.txt", "c"));
    QVERIFY(Helper::DeleteDirectoryIfExists(dir + "/a"));
    QVERIFY(!QFileInfo::exists(dir + "/a"));
    QVERIFY(VelkorHelper::deleteDirectoryIfExists(dir + "/a")); // missing counts as removed

    // An empty path would name the working folder: refused, nothing removed.
    QVERIFY(writeFile(TestEnvironment::instance()->workDir() + "/marker", "m"));
    QTest::ignoreMessage(QtDebugMsg, "Could not cleanup export Directory.");
    QVERIFY(!Helper::DeleteDirectoryIfExists(QString()));
    // An announcement covers one message, so the second refused call needs its own.
    QTest::ignoreMessage(QtDebugMsg, "Could not cleanup export Directory.");
    QVERIFY(!Helper::DeleteDirectoryIfExists("/"));
    QVERIFY(QFileInfo::exists(TestEnvironment::instance()->workDir() + "/marker"));
}

void TestBaseUtilities::debugToFileAppendsInSessionLogFolder()
{
    // Without a session nothing is written, not even in the working folder.
    Helper::debugToFile("DeviceErrorLog.txt", "lost");
    // Looks for both the bare file and the log folder, either of which could appear if the missing
    // session were treated as an empty path.
    QVERIFY(!QFileInfo::exists(TestEnvironment::instance()->workDir() + "/DeviceErrorLog.txt"));
    QVERIFY(!QFileInfo::exists(TestEnvironment::instance()->workDir() + "/ApplicationLog"));

    const QString session = TestEnvironment::instance()->makeTempDir("debugToFile");
    selectSession(session);
    Helper::debugToFile("DeviceErrorLog.txt", QString::fromUtf8("first ä"));
    Helper::debugToFile("DeviceErrorLog.txt", "second");
    // Only the file name counts: no way out of the log folder.
    Helper::debugToFile("../../escape.txt", "x");
    // Each call appends its text in UTF-8 and ends it with CR LF. The second call must not replace
    // the line of the first.
    QCOMPARE(readFile(session + "/ApplicationLog/DeviceErrorLog.txt"), QByteArray("first \xc3\xa4\r\nsecond\r\n"));
    QCOMPARE(readFile(session + "/ApplicationLog/escape.txt"), QByteArray("x\r\n"));
    // This is where "../../escape.txt" would lead from the ApplicationLog folder: one step up to
    // the session, a second one out of it.
    QVERIFY(!QFileInfo::exists(session + "/../escape.txt"));
}

void TestBaseUtilities::delayProcessEventsHandlesEvents()
{
    bool fired = false;
    QObject context; // the timer ends with this test
    // Due after 50 ms, well inside the wait of one second. It can fire only if events are handled
    // during the wait; a plain sleep would leave the flag false.
    QTimer::singleShot(50, &context, [&fired] { fired = true; });
    QElapsedTimer elapsed;
    elapsed.start();
    VelkorHelper::delayProcessEvents(1);
    // The argument is in seconds, so 1 means at least 1000 ms.
    QVERIFY(elapsed.elapsed() >= 1000);
    QVERIFY(fired);
    // Nothing to wait for.
    Helper::delayProcessEvents(0);
    Helper::delayProcessEvents(-3);
}

void TestBaseUtilities::lockCounts()
{
    // Deriving from Helper lets the using declaration make the counters public for this test.
    struct Probe : Helper
    {
        using Helper::lockCreationCount;
    } probe;
    probe.logUnLock("b");
    probe.logLock("a");
    probe.logLock("a");
    probe.logUnLock("a");
    // The pair holds locks first, then unlocks: "a" was locked twice and unlocked once. For "b" an
    // unlock without a lock before it creates the entry with 0 locks.
    QCOMPARE(probe.lockCreationCount.value("a"), qMakePair(quint32(2), quint32(1)));
    QCOMPARE(probe.lockCreationCount.value("b"), qMakePair(quint32(0), quint32(1)));
}

void TestBaseUtilities::networkAddressesMatchTheSystem()
{
    // The kernel's view: hardware addresses from sysfs, IPv4 addresses from iproute2.
    const QDir net("/sys/class/net");
    if (!net.exists())
        QSKIP("no /sys/class/net");
    // Holds the loopback interface as well, although its address is left out of the expected list.
    QMap<QString, QString> macOf;
    QStringList expectedMacs;
    for (const QString& name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        // sysfs writes the address in lower case with a line end, while the helper is expected to
        // return upper case.
        const QString mac = QString::fromLatin1(readFile(net.filePath(name + "/address"))).trimmed().toUpper();
        macOf.insert(name, mac);
        bool ok = false;
        // The file holds text such as 0x1003; base 16 accepts the prefix. For that value the test
        // against 0x8 gives 0 and the interface is kept, whereas 0x9 has the loopback bit and is
        // left out.
        const int flags = QString::fromLatin1(readFile(net.filePath(name + "/flags"))).trimmed().toInt(&ok, 16);
        if (ok && !(flags & 0x8)) // not IFF_LOOPBACK
            expectedMacs.append(mac);
    }
    QCOMPARE(sorted(Helper::getMACAddresses()), sorted(expectedMacs));

    QProcess ip;
    // With -o each address stands on one line, which the loop below relies on.
    ip.start("ip", { "-o", "-4", "addr", "show" });
    if (!ip.waitForFinished(10000) || ip.exitCode() != 0)
        QSKIP("iproute2 not available");
    QStringList expectedIps;
    QStringList expectedPairs;
    for (const QString& line : QString::fromLatin1(ip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // After runs of blanks are reduced to one, the fields are index, interface name, "inet"
        // and the address with its prefix length.
        const QStringList fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields.at(2) != "inet")
            continue;
        // Cuts a name such as "eth0@if5" to "eth0", so that it matches the folder name in sysfs
        // used as key of macOf.
        const QString iface = fields.at(1).section('@', 0, 0);
        const QString address = fields.at(3).section('/', 0, 0);
        if (address == "127.0.0.1")
            continue;
        expectedIps.append(address);
        // An interface with two addresses gives two pairs with the same hardware address,
        // separated from the address by a tab.
        expectedPairs.append(macOf.value(iface) + '\t' + address);
    }
    QCOMPARE(sorted(Helper::getIpAddresses()), sorted(expectedIps));
    QCOMPARE(sorted(Helper::getInterfacesAndAddresses()), sorted(expectedPairs));
}

int main(int argc, char* argv[])
{
    // Comes before the test environment and the application are set up, since the child needs
    // neither. The parent takes each line of the output for an id, so nothing else may be printed.
    if (qEnvironmentVariableIsSet(kPrintIdsVariable)) {
        const int count = qEnvironmentVariableIntValue(kPrintIdsVariable);
        // Buffers its output; leaving the block destroys the stream and thereby writes the rest
        // before the process ends.
        QTextStream out(stdout);
        for (int i = 0; i < count; ++i)
            out << QString::number(Helper::generateId64Bit(), 16) << '\n';
        return 0;
    }
    // Declared before the application object and therefore destroyed after it. The helpers are
    // initialised once both exist and before the first test runs.
    VelkorTest::TestEnvironment env;
    QCoreApplication app(argc, argv);
    VelkorTest::TestEnvironment::initHelpers();
    TestBaseUtilities tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return VelkorTest::runTests(&tc, argc, argv);
}

#include "tst_baseutilities.moc"
