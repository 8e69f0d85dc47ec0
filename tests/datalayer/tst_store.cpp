/*
 * Checks the communication logs that Store writes into a commlogs folder below the selected
 * session: a combined log plus one for each direction, with "||||" after every transfer. Tests
 * that expect files point the settings at a new folder with useFreshSession(), write through
 * Store::instance(), call Store::drop() and only then compare the files byte for byte. The
 * settings and the Store instance outlive a single test, so init() clears the former and cleanup()
 * drops the latter.
 */
#include "support/TestEnvironment.h"

#include "Datalayer/Store.h"
#include "Helper.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <thread>

using VelkorTest::TestEnvironment;

namespace {

// Returns a marker text instead of an empty array when the file cannot be opened, so a failed
// comparison tells a missing file from an empty one.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace

class TestStore : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void fileNames_data();
    void fileNames();
    void receiveOnlyLink();
    void streamAccessorsWriteRaw();
    void identifiersSharingOneFile();
    void firstUseTruncates();
    void twoThreadsNeverInterleave();
    void unwritableFolder();
    void noStorage();
    void singleton();

private:
    QString useFreshSession(const QString& name);
    // Session folder of the running test with a trailing slash, so relative names can be appended
    // directly. Only useFreshSession() sets it.
    QString m_base;
};

void TestStore::init()
{
    TestEnvironment::clearSettings();
}

// Runs after a failed test too. A QVERIFY that returns early would otherwise leave its Store
// instance to the next test.
void TestStore::cleanup()
{
    Store::drop();
}

// Stores a one-entry session list in URL form and selects index 0, that entry. Tests call this
// before they first ask for the Store, so that nothing is written under an earlier session.
QString TestStore::useFreshSession(const QString& name)
{
    const QString dir = TestEnvironment::instance()->makeTempDir(name);
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(dir).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    m_base = dir + "/";
    return m_base;
}

// Blanks become underscores, while colons, dots and slashes vanish. "../../etc/x" therefore ends
// up as "etcx" and cannot lead out of the log folder.
void TestStore::fileNames_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("sanitised");
    QTest::newRow("bluetooth address") << "00:1A:7D:DA:71:13" << "001A7DDA7113";
    QTest::newRow("blanks") << "USB port 3" << "USB_port_3";
    QTest::newRow("path-like") << "/dev/ttyUSB0" << "devttyUSB0";
    QTest::newRow("parent folder") << "../../etc/x" << "etcx";
}

void TestStore::fileNames()
{
    QFETCH(QString, identifier);
    QFETCH(QString, sanitised);
    useFreshSession("names");
    Store* store = Store::instance();
    QVERIFY(store->writeCommLog(identifier, "both"));
    QVERIFY(store->writeCommLogIn(identifier, "in"));
    QVERIFY(store->writeCommLogOut(identifier, "out"));
    Store::drop();

    const QDir logs(m_base + "commlogs");
    // Comparing the complete sorted listing also shows that no further file was created. The blank
    // after "CommLog" sorts before the "I" and "O" of the other two names.
    QCOMPARE(logs.entryList(QDir::Files, QDir::Name),
             (QStringList { "CommLog " + sanitised + ".dat", "CommLogIn " + sanitised + ".dat",
                            "CommLogOut " + sanitised + ".dat" }));
    QCOMPARE(readAll(logs.filePath("CommLog " + sanitised + ".dat")), QByteArray("both||||"));
    QCOMPARE(readAll(logs.filePath("CommLogIn " + sanitised + ".dat")), QByteArray("in||||"));
    QCOMPARE(readAll(logs.filePath("CommLogOut " + sanitised + ".dat")), QByteArray("out||||"));
}

void TestStore::receiveOnlyLink()
{
    useFreshSession("receiveonly");
    const QByteArray bytes("\x00\xff\r\n<msg>\x1a", 9);
    Store* store = Store::instance();
    // Two rounds show that a second transfer is appended to the first and does not start the file
    // again.
    for (int i = 0; i < 2; ++i) {
        QVERIFY(store->writeCommLog("wifi 7", bytes));
        QVERIFY(store->writeCommLogIn("wifi 7", bytes));
    }
    Store::drop();
    const QByteArray expected = bytes + "||||" + bytes + "||||";
    QCOMPARE(readAll(m_base + "commlogs/CommLog wifi_7.dat"), expected);
    QCOMPARE(readAll(m_base + "commlogs/CommLogIn wifi_7.dat"), expected);
    // A log file appears only when its direction is used, so a link that never sends leaves no
    // outgoing log.
    QVERIFY(!QFile::exists(m_base + "commlogs/CommLogOut wifi_7.dat"));
}

void TestStore::streamAccessorsWriteRaw()
{
    useFreshSession("accessors");
    Store* store = Store::instance();
    QDataStream* out = store->commLogOut("usb");
    QVERIFY(out);
    // Asking again must return the same stream, while the combined log has a stream of its own.
    QCOMPARE(store->commLogOut("usb"), out);
    QVERIFY(store->commLog("usb") != out);
    out->writeRawData("abc", 3);
    // Raw writes through the accessor get no separator, so the caller adds it. writeCommLogOut()
    // then continues at the same position and adds its own.
    out->writeRawData("||||", 4);
    QVERIFY(store->writeCommLogOut("usb", "de"));
    Store::drop();
    QCOMPARE(readAll(m_base + "commlogs/CommLogOut usb.dat"), QByteArray("abc||||de||||"));
}

// "AA:BB" and "AABB" both become "AABB" on disk. They must share one stream, because a second one
// would truncate the file or write over the first one's data from its own position.
void TestStore::identifiersSharingOneFile()
{
    useFreshSession("sharing");
    Store* store = Store::instance();
    QVERIFY(store->writeCommLog("AA:BB", "first"));
    QVERIFY(store->writeCommLog("AABB", "second"));
    QVERIFY(store->writeCommLog("AA:BB", "third"));
    QCOMPARE(store->commLog("AABB"), store->commLog("AA:BB"));
    Store::drop();
    QCOMPARE(readAll(m_base + "commlogs/CommLog AABB.dat"), QByteArray("first||||second||||third||||"));
}

void TestStore::firstUseTruncates()
{
    useFreshSession("truncate");
    QDir().mkpath(m_base + "commlogs");
    QFile old(m_base + "commlogs/CommLog bt.dat");
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old content is longer than the new, so overwriting without truncation would leave a
    // visible tail.
    old.write("from the previous run, longer than the new content");
    old.close();

    QVERIFY(Store::instance()->writeCommLog("bt", "new"));
    Store::drop();
    QCOMPARE(readAll(m_base + "commlogs/CommLog bt.dat"), QByteArray("new||||"));
}

namespace {
// Writes 4000 transfers of one fill byte and growing length to the combined log and to the
// log of its direction.
void writeTransfers(char fill, bool incoming)
{
    Store* store = Store::instance();
    for (int i = 0; i < 4000; ++i) {
        // Lengths run from 1 to 300 and start over: i = 299 gives 300 bytes, i = 300 gives 1
        // again. The reader can thus predict the length of each transfer from its index.
        const QByteArray transfer(1 + i % 300, fill);
        store->writeCommLog("shared link", transfer);
        if (incoming)
            store->writeCommLogIn("shared link", transfer);
        else
            store->writeCommLogOut("shared link", transfer);
    }
}
} // namespace

void TestStore::twoThreadsNeverInterleave()
{
    useFreshSession("threads");
    std::thread sender(writeTransfers, 'S', false);
    std::thread receiver(writeTransfers, 'R', true);
    sender.join();
    receiver.join();
    Store::drop();

    // Every transfer is whole, followed by its separator, and each thread's transfers keep
    // their order and lengths.
    const QByteArray combined = readAll(m_base + "commlogs/CommLog shared_link.dat");
    // Transfers seen so far per thread, index 0 for 'S' and 1 for 'R'.
    int next[2] = { 0, 0 };
    int pos = 0;
    while (pos < combined.size()) {
        const char fill = combined.at(pos);
        QVERIFY2(fill == 'S' || fill == 'R', qPrintable(QString("unexpected byte at %1").arg(pos)));
        // A run of one fill byte is one transfer, as the separator splits even two neighbours from
        // the same thread.
        int end = pos;
        while (end < combined.size() && combined.at(end) == fill)
            ++end;
        // A reference, so the increment below counts for the right thread. With n = 300 the
        // expected length is 1 + 300 % 300 = 1.
        int& n = next[fill == 'S' ? 0 : 1];
        QCOMPARE(end - pos, 1 + n % 300);
        QCOMPARE(combined.mid(end, 4), QByteArray("||||"));
        ++n;
        pos = end + 4;
    }
    QCOMPARE(next[0], 4000);
    QCOMPARE(next[1], 4000);
    QCOMPARE(combined.count("||||"), 8000);

    const QByteArray in = readAll(m_base + "commlogs/CommLogIn shared_link.dat");
    QCOMPARE(in.count("||||"), 4000);
    // The incoming log may hold only the receiver's bytes, even though both threads shared the
    // Store.
    QVERIFY(!in.contains('S'));
}

void TestStore::unwritableFolder()
{
    useFreshSession("unwritable");
    // A file where the folder should be: the folder cannot be made (also for root).
    QFile blocker(m_base + "commlogs");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Store* store = Store::instance();
    // The expected message is registered anew before each failing call, and QtTest fails the test
    // if it does not appear. The second one proves that the first failure was not remembered and
    // opening was tried again.
    QTest::ignoreMessage(QtDebugMsg, "Could not open comm log file, abort");
    QCOMPARE(store->commLog("bt"), nullptr);
    QTest::ignoreMessage(QtDebugMsg, "Could not open comm log file, abort");
    QVERIFY(!store->writeCommLogIn("bt", "lost"));

    // The next transfer tries again and succeeds once the folder can be made.
    QVERIFY(blocker.remove());
    QVERIFY(store->writeCommLogIn("bt", "kept"));
    Store::drop();
    // "lost" is absent: a transfer that could not be written is dropped, not kept for later.
    QCOMPARE(readAll(m_base + "commlogs/CommLogIn bt.dat"), QByteArray("kept||||"));
}

// Here the setting is a plain string and not a list of folder URLs. The write must be refused,
// without creating a commlogs folder at the file system root or in the working folder.
void TestStore::noStorage()
{
    Helper::getInstance()->setSetting("sessions", QString(""));
    QTest::ignoreMessage(QtDebugMsg, "Could not open comm log file, abort");
    QVERIFY(!Store::instance()->writeCommLog("bt", "nowhere"));
    QVERIFY(!QDir("/commlogs").exists());
    QVERIFY(!QDir(TestEnvironment::instance()->workDir()).exists("commlogs"));
}

void TestStore::singleton()
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and nothing is
    // reallocated under them. The elements are read only after the joins.
    std::vector<Store*> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Store::instance(); });
    for (auto& t : threads)
        t.join();
    QVERIFY(seen.front());
    // Equal pointers collapse in the set, so a size of 1 means that all eight threads got the same
    // instance.
    QCOMPARE(QSet<Store*>(seen.begin(), seen.end()).size(), 1);
    QCOMPARE(Store::instance(), seen.front());
    Store::drop();
    // Only non-null is checked after the drop, since a new object may well get the old address.
    QVERIFY(Store::instance() != nullptr);
}

VELKOR_TEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
