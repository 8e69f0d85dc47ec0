// The unit firmware updater: index and image from the loopback HTTPS update server, outdated
// units, reboots, bootloader ports and whole runs against simulated units on pseudo-terminals.

#include "Update/Firmware/FirmwareUpdater.h"
#include "Update/Firmware/USBcommunication.h"
#include "Datalayer/VereravuZuvoro.h"
#include "FirmwareCommon/common.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "engine/EngineRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/UpdateServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest/QtTest>

#include <memory>

using namespace VelkorTest;

namespace {
// The digits and the model suffix of this name come back as expected values: 190404160238 as the
// numeric revision, 190404160238B4MT as the revision text. Change the name and those literals
// together.
const QString kImage = QStringLiteral("ZazuvoreVedidevu_190404160238B4MT.bin");
// Starts with the branch that init() stores in Updater/RemoteBranch, so the two must agree. File
// names are appended directly, hence the closing slash.
const QString kFolder = QStringLiteral("release_MIRVO/B4MT/");

// Byte i is (i * 31 + 7) % 251: 7, 38, 69 and so on, with byte 8 wrapping to 255 % 251 = 4. The
// pattern repeats after 251 bytes, which is out of step with the 128-byte blocks of a transfer, so
// a block that is lost, doubled or swapped changes the content.
QByteArray imageBytes(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char((i * 31 + 7) % 251);
    return image;
}

// Gives the image as the bootloader holds it after a transfer: filled up with 0x1A to a multiple
// of 128. For 3000 bytes the remainder is 56, so 72 bytes are added and 24 full blocks result. A
// size that is already a multiple stays as it is.
QByteArray padded(QByteArray image)
{
    if (image.size() % 128)
        image.append(QByteArray(128 - image.size() % 128, char(0x1A)));
    return image;
}

// Same layout as a line of sha256sum: hex digest, two spaces, file name. The name is part of the
// line, so pass the one the image is served under.
QByteArray sha256Line(const QByteArray& content, const QString& name)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + name.toUtf8() + "\n";
}

// An image file chosen by hand, in a folder of its own; empty when it could not be written.
QString manualImage(const QString& folder, int size)
{
    // The fixed name has a single dot on purpose of acceptance: manualFile() expects a second dot
    // to be refused. A short write also yields the empty string, which callers check before they
    // use the path.
    const QString file = TestEnvironment::instance()->makeTempDir(folder) + "/image.bin";
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(imageBytes(size)) == size ? file : QString();
}

// Shortens the two waits so that runs end within the test timeouts; the other fields of Timing
// keep their defaults. outdatedUnitsAndReboots() raises rebootMs again because it measures the
// gaps.
FirmwareUpdater::Timing quickTiming()
{
    FirmwareUpdater::Timing t;
    t.pollMs = 200;
    t.rebootMs = 400;
    return t;
}
}

// One update server serves the whole class, while init() gives each test and each data row empty
// server content, cleared settings and a new session folder. Tests therefore put their own files
// on the server before they download.
class TestFirmwareUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void indexAndImage_data();
    void indexAndImage();
    void editionWithoutUnitModel();
    void outdatedUnitsAndReboots();
    void manualFile_data();
    void manualFile();
    void meanProgress();
    void failingPortEndsRunAfterThreeAttempts();
    void automaticRun_data();
    void automaticRun();
    void recordingUnitIsNotUpdated();

private:
    // A null array leaves that file off the server, an empty but non-null one puts an empty file
    // there.
    void serve(const QByteArray& index, const QByteArray& image, const QByteArray& sum);

    // Lives from initTestCase() to cleanupTestCase(); the tests in between rely on it being
    // non-null.
    std::unique_ptr<UpdateServer> m_server;
    // Session folder of the current test, renewed by init(). Downloaded images are expected in its
    // Firmware subfolder.
    QString m_base;
};

// The test authority has to be trusted before a download, otherwise the HTTPS connection to the
// loopback server would be rejected. A failure here keeps Qt Test from running the test functions.
void TestFirmwareUpdater::initTestCase()
{
    QVERIFY2(TestCertificates::trustTestCa(), qPrintable(TestCertificates::instance().error()));
    m_server.reset(new UpdateServer);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

// Ends the server here rather than with the test object. If initTestCase() stopped before creating
// it, the pointer is null and the reset does nothing.
void TestFirmwareUpdater::cleanupTestCase()
{
    m_server.reset();
}

// Qt Test calls this before each data row too, not just once for each function. The settings are
// cleared first, since the values written afterwards would be lost otherwise.
void TestFirmwareUpdater::init()
{
    TestEnvironment::clearSettings();
    // A new UUID for each call keeps an image downloaded by an earlier row from satisfying the
    // file checks of the next one.
    m_base = TestEnvironment::instance()->makeTempDir(QString("session-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(m_base).toString() });
    Helper::getInstance()->setSetting("Updater/FirmwareUrl", m_server->baseAddress());
    Helper::getInstance()->setSetting("Updater/RemoteBranch", "release_MIRVO");
    // Without emptying the root, the "no index" row would still find the index of the row before
    // it.
    QDir(m_server->root()).removeRecursively();
    QDir().mkpath(m_server->root());
}

void TestFirmwareUpdater::serve(const QByteArray& index, const QByteArray& image, const QByteArray& sum)
{
    // isNull() and not isEmpty(): QByteArray("") is not null, so the "empty image" row really
    // serves a file of zero bytes, while QByteArray() serves none.
    if (!index.isNull())
        QVERIFY(m_server->put(kFolder + "index.txt", index));
    if (!image.isNull())
        QVERIFY(m_server->put(kFolder + kImage, image));
    if (!sum.isNull())
        QVERIFY(m_server->put(kFolder + kImage + ".sha256", sum));
}

// The rows fall into three groups: a usable image, a download that fails with a text, and an index
// that offers nothing, which counts as not ok but leaves the failure text empty.
void TestFirmwareUpdater::indexAndImage_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("sum");
    QTest::addColumn<bool>("ok");
    // Why the download failed as the dialog says it; empty where the server simply offers no
    // image for the unit model ("No update found").
    QTest::addColumn<QString>("failure");

    const QByteArray image = imageBytes(1000);
    // Two entries of the same model, the older one first. The expected revision is that of the
    // second line, so taking the first entry would fail the test.
    const QByteArray index = "ZazuvoreVedidevu_180101000000B4MT.bin\n" + kImage.toUtf8() + "\n";
    const QString refused = "The firmware image of the update server was refused: ";
    QTest::newRow("newest image, digest published") << index << image << sha256Line(image, kImage) << true << "";
    QTest::newRow("newest image, no digest published") << kImage.toUtf8() << image << QByteArray() << true << "";
    // The digest is taken over the image plus one extra byte, so it is well formed and names the
    // right file but cannot match.
    QTest::newRow("digest mismatch") << index << image << sha256Line(image + "x", kImage) << false
                                     << refused + "its digest does not match";
    QTest::newRow("empty image") << index << QByteArray("") << QByteArray() << false << refused + "it is empty";
    QTest::newRow("image named but missing") << index << QByteArray() << QByteArray() << false
                                             << "The update server did not deliver the firmware";
    // The files are served as in a good row; it is indexAndImage() that makes the server
    // unreachable, going by this row's name.
    QTest::newRow("server not reached") << index << image << QByteArray() << false
                                        << "The update server could not be reached";
    QTest::newRow("no index") << QByteArray() << image << QByteArray() << false << "";
    QTest::newRow("another unit model") << QByteArray("ZazuvoreVedidevu_190404160238F4MV.bin\n") << image
                                        << QByteArray() << false << "";
    // The entry starts with a valid image name and then climbs out of the folder. It has to be
    // dropped as no offer, not cut down to its valid beginning.
    QTest::newRow("path outside the folder") << QByteArray("ZazuvoreVedidevu_190404160238B4MT.bin/../../../x.bin\n")
                                             << image << QByteArray() << false << "";
    QTest::newRow("no number") << QByteArray("ZazuvoreVedidevu_1904041602xxB4MT.bin\n") << image << QByteArray()
                               << false << "";
    // One closing newline is accepted in the first row, a second one is not: the last line is then
    // empty and names no image, even though a valid name stands above it.
    QTest::newRow("empty last line") << QByteArray(kImage.toUtf8() + "\n\n") << image << QByteArray() << false << "";
}

void TestFirmwareUpdater::indexAndImage()
{
    QFETCH(QByteArray, index);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, sum);
    QFETCH(bool, ok);
    QFETCH(QString, failure);
    serve(index, image, sum);
    // Tied to the row's tag, so rename both together. It has to come after init(), which stores
    // the address of the running server.
    if (QString(QTest::currentDataTag()) == "server not reached")
        TestEnvironment::pointUpdatesAtLoopback();

    EngineRig rig;
    FirmwareUpdater updater(&rig.devices, nullptr);
    // The spy is in place before the download, so the single signal expected in the failing rows
    // also shows that the failed download announced nothing by itself.
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    QCOMPARE(updater.downloadLatestFirmware(), ok);
    QCOMPARE(updater.getDownloadFailureText(), failure);
    const QString local = m_base + "/Firmware/" + kImage;
    QCOMPARE(QFile::exists(local), ok);
    // Holds for good and failing rows alike: no partial file may stay behind. A missing folder
    // gives an empty list and passes as well.
    QCOMPARE(QDir(m_base + "/Firmware").entryList(QDir::Files).filter(".download").size(), 0);
    if (ok) {
        QFile f(local);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == image);
        // The twelve digits exceed 32 bits, so the revision needs quint64 and the literal its
        // suffix.
        QCOMPARE(updater.getCurrentFwRevision(), quint64(190404160238ull));
        QCOMPARE(updater.getUpdateRevision(), QString("190404160238B4MT"));
    } else {
        // After a failed download there is no revision to compare units with. The check still
        // answers, with a count of 0 and the text "0", so that a listener is not left waiting.
        QCOMPARE(updater.getCurrentFwRevision(), quint64(0));
        updater.checkUpdatableDevices();
        QCOMPARE(updatable.size(), 1);
        QCOMPARE(updatable.first().at(0).toInt(), 0);
        QCOMPARE(updatable.first().at(1).toString(), QString("0"));
    }
}

// Nothing is served or downloaded here. The edition alone decides the answer, and its text is
// "NONE", distinct from the "0" of an edition that has a model but no image.
void TestFirmwareUpdater::editionWithoutUnitModel()
{
    Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::PELTO));
    EngineRig rig;
    FirmwareUpdater updater(&rig.devices, nullptr);
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    updater.checkUpdatableDevices();
    QCOMPARE(updatable.size(), 1);
    QCOMPARE(updatable.first().at(0).toInt(), 0);
    QCOMPARE(updatable.first().at(1).toString(), QString("NONE"));
    Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::MIRVO));
}

// Covers the selection of units first, then the pace and order of their reboots. No bootloader
// port is offered, so the run does not get as far as flashing.
void TestFirmwareUpdater::outdatedUnitsAndReboots()
{
    const QByteArray image = imageBytes(500);
    serve(kImage.toUtf8(), image, sha256Line(image, kImage));

    EngineRig rig(true);
    const QList<QPair<quint64, QByteArray>> units {
        { 0xa1, "170101000000B4MT" },   // older
        { 0xa2, "190404160238B4MT" },   // current
        { 0xa3, "200101000000B4MT" },   // newer: differs, so it is updated too
        { 0xa4, "170101000000F4MV" },   // another model
        { 0xa5, "180101000000B4MT" },   // older
    };
    // Idle, as units on a desk are (a recording unit is not updated).
    for (const auto& u : units) {
        // The firmware and state are set before scanUSB(), because the host reads them from the
        // unit once it has found it.
        PtyUnit* unit = rig.addUnit(u.first);
        unit->sim.state().firmware = u.second;
        unit->sim.state().state = UnitSimulator::kStateIdle;
    }
    rig.manager.scanUSB();
    // The check works on what the host knows of the units, so it has to wait until each record
    // holds the firmware its unit reports.
    for (const auto& u : units)
        QTRY_VERIFY_WITH_TIMEOUT(rig.record(u.first) && rig.record(u.first)->getFirmware() == u.second, 20000);

    FirmwareUpdater updater(&rig.devices, nullptr);
    updater.setTiming(quickTiming());
    QVERIFY(updater.downloadLatestFirmware());
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    updater.checkUpdatableDevices();
    QCOMPARE(updatable.size(), 1);
    // a1, a3 and a5 count. a2 has the very revision of the image, and a4 differs in the model
    // suffix, which rules it out although its number is older.
    QCOMPARE(updatable.first().at(0).toInt(), 3);
    QCOMPARE(updatable.first().at(1).toString(), QString("190404160238B4MT"));

    // One reboot into the bootloader per tick, in the units' order (once the units' start-up
    // queries are through, so that each reboot goes out when it is queued).
    QTest::qWait(1500);
    // A full second between reboots makes the gaps clearly larger than the 20 ms sampling of the
    // loop below.
    FirmwareUpdater::Timing timing = quickTiming();
    timing.rebootMs = 1000;
    updater.setTiming(timing);
    updater.setAutomatic(true);
    // In the order of the unit list.
    QList<quint64> expectedOrder;
    // The updater follows the device list, which need not have the order of units above, so the
    // expectation is built from that list.
    for (quint64 serial : rig.devices.getConnectedDeviceSerials()) {
        if (serial == 0xa1 || serial == 0xa3 || serial == 0xa5)
            expectedOrder << serial;
    }
    // Keyed by time, so values() returns the serials in the order of their reboots, ready to
    // compare with expectedOrder.
    QMap<qint64, quint64> rebootedAt;  // when each unit got its reboot
    QElapsedTimer clock;
    clock.start();
    // The clock runs before start(), so the first entry also measures the wait before the first
    // reboot.
    updater.start();
    while (rebootedAt.size() < 3 && clock.elapsed() < 15000) {
        for (int i : { 0, 2, 4 }) {
            PtyUnit* unit = rig.units.at(i);
            if (unit->requestsOf("<Reboot>") == 1 && !rebootedAt.values().contains(units.at(i).first))
                rebootedAt.insert(clock.elapsed(), units.at(i).first);
        }
        QTest::qWait(20);
    }
    QCOMPARE(rebootedAt.size(), 3);
    QCOMPARE(rebootedAt.values(), expectedOrder);
    const QList<qint64> at = rebootedAt.keys();
    // Half a tick is the lower limit, which leaves room for a busy machine. Times such as 1000,
    // 2000 and 3000 pass; two reboots sent in one tick would lie only some 20 ms apart and fail.
    QVERIFY2(at.at(0) >= 500 && at.at(1) >= at.at(0) + 500 && at.at(2) >= at.at(1) + 500,
             qPrintable(QString("%1 %2 %3").arg(at.at(0)).arg(at.at(1)).arg(at.at(2))));
    // The length 2 is given explicitly because the payload begins with a zero byte, at which a
    // plain C string would end.
    for (int i : { 0, 2, 4 })
        QVERIFY(rig.units.at(i)->sim.state().stored.value("<Reboot>") == QByteArray("\x00\x01", 2));
    // Leaves one more reboot interval in which a wrong reboot of a2 or a4 could still show up.
    QTest::qWait(1000);
    QCOMPARE(rig.units.at(1)->requestsOf("<Reboot>"), 0);
    QCOMPARE(rig.units.at(3)->requestsOf("<Reboot>"), 0);
}

// Rows vary the form of the argument and the file name. The same file must be accepted as a plain
// path and as a file URL.
void TestFirmwareUpdater::manualFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("asUrl");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("x.bin") << "x.bin" << true << false << true;
    QTest::newRow("x.bin as file URL") << "x.bin" << true << true << true;
    QTest::newRow("x.v2.bin") << "x.v2.bin" << true << false << false;
    QTest::newRow("missing") << "y.bin" << false << false << false;
}

void TestFirmwareUpdater::manualFile()
{
    QFETCH(QString, name);
    QFETCH(bool, create);
    QFETCH(bool, asUrl);
    QFETCH(bool, accepted);
    const QString folder = TestEnvironment::instance()->makeTempDir(QString("manual-%1").arg(QUuid::createUuid().toString(QUuid::Id128)));
    // The QFile closes at the end of this block, so the content is on disk before the updater
    // looks at it.
    if (create) {
        QFile f(folder + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("image");
    }
    EngineRig rig;
    FirmwareUpdater updater(&rig.devices, nullptr);
    const QString argument = asUrl ? QUrl::fromLocalFile(folder + "/" + name).toString() : folder + "/" + name;
    QCOMPARE(updater.setManualUpdateFile(argument), accepted);
    // An accepted file stores its folder, not its own path. A refused one must leave the setting
    // alone, which init() has emptied.
    QCOMPARE(Helper::getInstance()->getSetting("LastManualFirmwarePath").toString(),
             accepted ? QDir(folder).absolutePath() : QString());
}

void TestFirmwareUpdater::meanProgress()
{
    // Two units already in their bootloader that do not answer yet: their links wait.
    EngineRig rig;
    UnitSimulator a, b;
    // With no ready text the bootloaders stay silent, so no real transfer adds to the progress
    // values given by hand below.
    a.bootloader().readyText.clear();
    b.bootloader().readyText.clear();
    QVERIFY(a.plugBootloader());
    QVERIFY(b.plugBootloader());
    rig.lister.add(a.slavePath(), FirmwareUpdater::kBootloaderVendor, FirmwareUpdater::kBootloaderProduct);
    rig.lister.add(b.slavePath(), FirmwareUpdater::kBootloaderVendor, FirmwareUpdater::kBootloaderProduct);
    const QString file = manualImage("mean", 1000);
    QVERIFY(!file.isEmpty());

    FirmwareUpdater updater(&rig.devices, nullptr);
    QCOMPARE(updater.bootloaderPorts().size(), 2);
    QVERIFY(updater.setManualUpdateFile(file));
    updater.setAutomatic(false);
    updater.start();
    // Called directly, so both ports belong to the run before progress is reported for them.
    updater.listAndFlashDevicesInBootloader();
    QCOMPARE(updater.numberOfDevices(), 2.0);

    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    // The mean of 1.0 and 0.97 is 0.985. The third port is not in the run and must be ignored;
    // counted in, it would give 2.97 / 3 = 0.99.
    updater.reportProgress(a.slavePath(), 1.0);
    updater.reportProgress(b.slavePath(), 0.97);
    updater.reportProgress("/dev/not-in-the-run", 1.0);
    QTRY_VERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toString(), QString("Update in progress: 98.5%."));
    // Compared as float because 0.985 has no exact binary form, and a value that passed through a
    // float differs from the double literal.
    QCOMPARE(float(progress.last().at(1).toDouble()), 0.985f);
    QCOMPARE(progress.last().at(2).toDouble(), 2.0);
    QCOMPARE(updater.getCurrentTask(), FirmwareUpdater::UPDATER_UPDATING);

    // Now both ports stand at 1.0, which moves the task on to rebooting. The reported value is
    // held at 0.99, as 1.0 is kept for the end of a run, see automaticRun().
    updater.reportProgress(b.slavePath(), 1.0);
    QTRY_COMPARE(updater.getCurrentTask(), FirmwareUpdater::UPDATER_REBOOTING);
    QCOMPARE(float(progress.last().at(1).toDouble()), 0.99f);
}

void TestFirmwareUpdater::failingPortEndsRunAfterThreeAttempts()
{
    EngineRig rig;
    UnitSimulator unit;
    unit.bootloader().nakBlock = 1;
    // Far more than the sends of all attempts together, so frame 1 never gets through: three
    // attempts of 10 sends use up only 30.
    unit.bootloader().nakCopies = 1000;
    QVERIFY(unit.plugBootloader());
    rig.lister.add(unit.slavePath(), FirmwareUpdater::kBootloaderVendor, FirmwareUpdater::kBootloaderProduct);
    const QString file = manualImage("failing", 300);
    QVERIFY(!file.isEmpty());

    FirmwareUpdater updater(&rig.devices, nullptr);
    updater.setTiming(quickTiming());
    QVERIFY(updater.setManualUpdateFile(file));
    updater.setAutomatic(false);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    updater.setEnabled(true);
    updater.start();
    // A negative progress value marks a run that ended in failure, so it serves as the end signal
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(1).toDouble() < 0, 20000);
    // A manual run names the failed port and why its last link failed.
    QCOMPARE(progress.last().at(0).toString(),
             "Update failed\nPort " + unit.slavePath() + ": Frame 1 not acknowledged after 10 sends");
    QCOMPARE(updater.getCurrentTask(), FirmwareUpdater::UPDATER_IDLE);
    // One upload request for each attempt shows that the transfer was started anew each time, and
    // the product below shows that no attempt gave up early.
    QCOMPARE(unit.bootloader().uploadRequests, FirmwareUpdater::kMaxAttemptsPerPort);
    QCOMPARE(unit.bootloader().naks, FirmwareUpdater::kMaxAttemptsPerPort * USBcommunication::kMaxSendsPerFrame);
    QCOMPARE(updater.numberOfDevices(), 0.0);
}

void TestFirmwareUpdater::automaticRun_data()
{
    QTest::addColumn<bool>("closeMidTransfer");
    QTest::newRow("clean") << false;
    QTest::newRow("port closed mid-transfer, flashed again from frame 1") << true;
}

// Takes a unit through the whole path: reboot into the bootloader, transfer, and return with the
// new firmware. The second row breaks the transfer once and expects the same result.
void TestFirmwareUpdater::automaticRun()
{
    QFETCH(bool, closeMidTransfer);
    const QByteArray image = imageBytes(3000);
    serve(kImage.toUtf8(), image, sha256Line(image, kImage));

    EngineRig rig(true);
    PtyUnit* unit = rig.addUnit(0x00a1000000000001ull);
    UnitSimulator& sim = unit->sim;
    sim.state().firmware = "170101000000B4MT";
    sim.state().state = UnitSimulator::kStateIdle;
    // The bootloader gets a port path of its own in a new folder. The updater learns of it through
    // Updater/ExtraBootloaderPorts, as this test adds no entry to the port lister.
    const QString bootPort = TestEnvironment::instance()->makeTempDir(QString("boot-%1").arg(QUuid::createUuid().toString(QUuid::Id128))) + "/boot";
    sim.bootloader().bootloaderLink = bootPort;
    sim.bootloader().unitLink = unit->port();
    // The simulator reports this text after flashing, whatever the bytes were; the image itself is
    // compared separately.
    sim.bootloader().firmwareAfterFlash = "190404160238B4MT";
    if (closeMidTransfer)
        sim.bootloader().unplugAtBlock = 5;
    Helper::getInstance()->setSetting("Updater/ExtraBootloaderPorts", QStringList { bootPort });
    rig.manager.scanUSB();
    QTRY_VERIFY_WITH_TIMEOUT(rig.record(0x00a1000000000001ull)
                                 && rig.record(0x00a1000000000001ull)->getFirmware() == "170101000000B4MT",
                             20000);

    FirmwareUpdater updater(&rig.devices, nullptr);
    updater.setTiming(quickTiming());
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    updater.setEnabled(true);
    QVERIFY(updater.downloadLatestFirmware());
    // The test does not ask for a check itself: the enabled updater announces the one outdated
    // unit after the download.
    QTRY_VERIFY(!updatable.isEmpty() && updatable.last().at(0).toInt() == 1);
    updater.setAutomatic(true);
    updater.start();

    if (closeMidTransfer) {
        QTRY_VERIFY_WITH_TIMEOUT(!sim.isPlugged() && sim.bootloader().active, 20000);
        // Longer than two polls of 200 ms, so the updater can meet the missing port before it
        // comes back.
        QTest::qWait(500);
        QVERIFY(sim.plugBootloader());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(0).toString() == "Update done", 60000);
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    // In the interrupted row this also shows that the blocks of the broken transfer were
    // discarded; kept, they would make the image longer than 3072 bytes.
    QVERIFY(sim.bootloader().image == padded(image));
    QCOMPARE(updater.getCurrentTask(), FirmwareUpdater::UPDATER_IDLE);
    // "Update done" does not yet mean that the host has read the restarted unit, so the record is
    // given time to change.
    QTRY_COMPARE_WITH_TIMEOUT(rig.record(0x00a1000000000001ull)->getFirmware(), QString("190404160238B4MT"), 20000);
    Helper::getInstance()->setSetting("Updater/ExtraBootloaderPorts", QStringList());
}

// A unit that records is neither counted as updatable nor rebooted into its bootloader (which
// would end its recording): the check and a run say why, the recording goes on, and once the
// unit is idle it is offered again.
void TestFirmwareUpdater::recordingUnitIsNotUpdated()
{
    const QByteArray image = imageBytes(500);
    serve(kImage.toUtf8(), image, sha256Line(image, kImage));
    const quint64 serial = 0x00a1000000000002ull;
    // Hex without leading zeros, here a1000000000002, the form in which messages and
    // setDeviceFeature() name a unit.
    const QString unitText = QString::number(serial, 16);
    EngineRig rig(true);
    PtyUnit* unit = rig.addUnit(serial);
    unit->sim.state().firmware = "170101000000B4MT";
    unit->sim.state().state = UnitSimulator::kStateIdle;
    rig.manager.scanUSB();
    QTRY_VERIFY_WITH_TIMEOUT(rig.record(serial) && rig.record(serial)->getFirmware() == "170101000000B4MT", 20000);

    FirmwareUpdater updater(&rig.devices, nullptr);
    updater.setTiming(quickTiming());
    QVERIFY(updater.downloadLatestFirmware());
    // The unit starts recording, and the host learns of it.
    updater.setDeviceFeature(unitText, INDEX_FEATURE_RECORD, true);
    // The state is requested only once the unit really records; asked earlier, it could still
    // answer idle.
    QTRY_VERIFY_WITH_TIMEOUT(unit->sim.isRecording(), 10000);
    updater.requestDeviceState(serial);
    QTRY_COMPARE_WITH_TIMEOUT(rig.record(serial)->getState(), VereravuZuvoro::STATE_RUNNING, 10000);

    // The check leaves it out and says why.
    QSignalSpy updatable(NotificationHub::instance(), &NotificationHub::updatableDevices);
    updater.checkUpdatableDevices();
    QCOMPARE(updatable.size(), 1);
    QCOMPARE(updatable.last().at(0).toInt(), 0);
    QVERIFY2(updater.getRecordingUnitsText().contains(unitText), qPrintable(updater.getRecordingUnitsText()));

    // A run that would take every unit (by hand, with an image file) asks the unit itself, even
    // when the stored state says idle, and is refused with the reason.
    rig.record(serial)->setState(VereravuZuvoro::STATE_IDLE);
    const QString file = manualImage("recording-manual", 300);
    QVERIFY(!file.isEmpty());
    QVERIFY(updater.setManualUpdateFile(file));
    QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressFwUpdate);
    updater.setAutomatic(false);
    updater.start();
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 20000);
    QCOMPARE(progress.last().at(1).toDouble(), -1.0);
    QVERIFY2(progress.last().at(0).toString().contains(unitText), qPrintable(progress.last().at(0).toString()));
    QCOMPARE(updater.getCurrentTask(), FirmwareUpdater::UPDATER_IDLE);
    // More than two reboot intervals of 400 ms, so a reboot that was merely delayed would be
    // caught.
    QTest::qWait(1000);
    QCOMPARE(unit->requestsOf("<Reboot>"), 0);
    QVERIFY(unit->sim.isRecording());
    QVERIFY(!unit->sim.bootloader().active);

    // Stopped, it is offered again.
    updater.setDeviceFeature(unitText, INDEX_FEATURE_RECORD, false);
    QTRY_VERIFY_WITH_TIMEOUT(!unit->sim.isRecording(), 10000);
    // The record does not have to follow the unit by itself, so the state is asked for again
    // before the check relies on it.
    updater.requestDeviceState(serial);
    QTRY_COMPARE_WITH_TIMEOUT(rig.record(serial)->getState(), VereravuZuvoro::STATE_IDLE, 10000);
    updater.checkUpdatableDevices();
    // last() because the spy still holds the signal of the first check. The text about recording
    // units must be empty again too, not left over from that check.
    QCOMPARE(updatable.last().at(0).toInt(), 1);
    QCOMPARE(updater.getRecordingUnitsText(), QString());
}

// The moc include after it is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
VELKOR_TEST_GUILESS_MAIN(TestFirmwareUpdater)
#include "tst_firmwareupdater.moc"
