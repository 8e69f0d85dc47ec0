/*
 * Checks GPIO and backlight control against a temporary directory tree that stands in for the
 * kernel's sysfs, so no board is needed. Each test drives GPIOClass or Hal and then reads the
 * resulting files back through the shared sysfs object, or plants file content first and checks
 * what is read. Failure cases also expect the exact warning text. The reboot test looks at
 * recorded commands instead of files.
 */
#include "support/FakeCommandRunner.h"
#include "support/TemporarySysfs.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Hal/GPIOClass.h"
#include "Lintra/Hal/Hal.h"

#include <QDir>

using VelkorTest::FakeCommandRunner;
using VelkorTest::TemporarySysfs;
using VelkorTest::TestEnvironment;

// Qt Test runs init() and cleanup() around each test function and, for the data-driven ones,
// around each row, so no pin or backlight state passes from one row to the next.
class TestHal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startUpExportsAndConfiguresPins();
    void pinFilesThroughExport();
    void writeToMissingPinFails();
    void readValue_data();
    void readValue();
    void backlight_data();
    void backlight();
    void backlightPowerFileMissing();
    void rootFromSetting();
    void reboot();

private:
    // Owns the tree of the running test; null between cleanup() and the next init().
    std::unique_ptr<TemporarySysfs> sysfs;
};

void TestHal::init()
{
    // Settings are cleared first, so roots stored by rootFromSetting() cannot reach a later test.
    TestEnvironment::clearSettings();
    sysfs.reset(new TemporarySysfs(TestEnvironment::instance()->makeTempDir("sysfs")));
    sysfs->install();
}

void TestHal::cleanup()
{
    sysfs.reset();
}

void TestHal::startUpExportsAndConfiguresPins()
{
    {
        // The inner block ends this object's life before the backlight checks below, which
        // therefore see what remains after its destruction.
        Hal hal(nullptr, 200);
        // The comparison covers order as well as content. The extra parentheses keep the commas in
        // the braces from splitting the macro's arguments.
        QCOMPARE(sysfs->exports(), (QList<int> { 18, 9, 25, 4 }));
        for (int pin : { 18, 9, 25 })
            QCOMPARE(sysfs->pinFile(pin, "direction"), QString("out"));
        // Both alarm outputs (18 and 9) start low, while the sensor's pin 25 starts high.
        QCOMPARE(sysfs->pinFile(18, "value"), QString("0"));
        QCOMPARE(sysfs->pinFile(9, "value"), QString("0"));
        QCOMPARE(sysfs->pinFile(25, "value"), QString("1"));
        // The power-off pin stays an input until the power-off request.
        QCOMPARE(sysfs->pinFile(4, "direction"), QString("in"));

        QVERIFY(hal.setPrimaryAlarm(true));
        QVERIFY(hal.setSecondaryAlarm(true));
        QVERIFY(hal.setSensorOn(false));
        QCOMPARE(sysfs->pinFile(18, "value"), QString("1"));
        QCOMPARE(sysfs->pinFile(9, "value"), QString("1"));
        QCOMPARE(sysfs->pinFile(25, "value"), QString("0"));
        // Pin 18 was just written as 1, yet the feedback is false: it does not simply echo the
        // requested output.
        QVERIFY(!hal.getPrimaryAlarmFeedback());

        QVERIFY(hal.shutdown());
        QCOMPARE(sysfs->pinFile(4, "direction"), QString("out"));
    }
    // The display is left lit at full brightness.
    QCOMPARE(sysfs->backlightFile("bl_power"), QString("0"));
    QCOMPARE(sysfs->backlightFile("brightness"), QString("255"));
}

void TestHal::pinFilesThroughExport()
{
    GPIOClass pin("25");
    QCOMPARE(pin.get_gpionum(), std::string("25"));
    QCOMPARE(pin.export_gpio(), 0);
    // Polled rather than checked once, because the pin's files may appear after export_gpio() has
    // returned.
    QTRY_VERIFY(sysfs->hasPin(25));
    QCOMPARE(sysfs->exports(), QList<int> { 25 });
    QCOMPARE(pin.setdir_gpio("out"), 0);
    QCOMPARE(sysfs->pinFile(25, "direction"), QString("out"));
    QCOMPARE(pin.setval_gpio(true), 0);
    QCOMPARE(sysfs->pinFile(25, "value"), QString("1"));
    QCOMPARE(pin.setval_gpio(false), 0);
    QCOMPARE(sysfs->pinFile(25, "value"), QString("0"));
    QCOMPARE(pin.unexport_gpio(), 0);
    QTRY_VERIFY(!sysfs->hasPin(25));
}

void TestHal::writeToMissingPinFails()
{
    // A pin that was never exported: the write fails visibly (result and log) and creates nothing.
    GPIOClass pin("25");
    // The expected warning must be announced before the call that logs it. The text has to match
    // exactly, leading space included, and the test fails if it never comes.
    QTest::ignoreMessage(QtWarningMsg, " OPERATION FAILED: Unable to set the value of GPIO 25 .");
    QCOMPARE(pin.setval_gpio(true), -1);
    QVERIFY(!sysfs->hasPin(25));
    std::string v;
    QTest::ignoreMessage(QtWarningMsg, " OPERATION FAILED: Unable to get value of GPIO 25 .");
    QCOMPARE(pin.getval_gpio(v), -1);
    QTest::ignoreMessage(QtWarningMsg, " OPERATION FAILED: Unable to set direction of GPIO 25 .");
    QCOMPARE(pin.setdir_gpio("out"), -1);

    // An alarm output that cannot be written reports it to the caller.
    Hal hal(nullptr, 200);
    // Removed only after the constructor has exported pin 18; pin 9 is untouched, so the secondary
    // alarm must still succeed.
    QDir(sysfs->gpioRoot() + "/gpio18").removeRecursively();
    QTest::ignoreMessage(QtWarningMsg, " OPERATION FAILED: Unable to set the value of GPIO 18 .");
    QVERIFY(!hal.setPrimaryAlarm(true));
    QVERIFY(hal.setSecondaryAlarm(true));
}

void TestHal::readValue_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one with line end") << QByteArray("1\n") << "1";
    // A value other than 0 or 1: "2" is expected to be read as "1".
    QTest::newRow("two") << QByteArray("2") << "1";
    QTest::newRow("zero") << QByteArray("0") << "0";
    QTest::newRow("zero with line end") << QByteArray("0\n") << "0";
}

void TestHal::readValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    GPIOClass pin("9");
    QCOMPARE(pin.export_gpio(), 0);
    QTRY_VERIFY(sysfs->hasPin(9));
    sysfs->writePinFile(9, "value", content);
    std::string value;
    QCOMPARE(pin.getval_gpio(value), 0);
    QCOMPARE(QString::fromStdString(value), expected);
}

void TestHal::backlight_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("power");
    QTest::addColumn<QString>("brightness");
    // bl_power runs opposite to the level: level 0 writes 1 there, while levels 1 and 255 write 0.
    QTest::newRow("off") << 0 << "1" << "0";
    QTest::newRow("lowest") << 1 << "0" << "1";
    QTest::newRow("full") << 255 << "0" << "255";
}

void TestHal::backlight()
{
    QFETCH(int, level);
    QFETCH(QString, power);
    QFETCH(QString, brightness);
    // The level is narrowed to 8 bits, so rows must stay within 0 to 255; 256 would arrive as 0.
    Hal::setDisplayBrightness(uchar(level));
    QCOMPARE(sysfs->backlightFile("bl_power"), power);
    QCOMPARE(sysfs->backlightFile("brightness"), brightness);
}

void TestHal::backlightPowerFileMissing()
{
    // A power file that cannot be opened is logged; the brightness is still written.
    QFile::remove(sysfs->backlightRoot() + "/bl_power");
    // A directory in the file's place cannot be opened for writing even by root, which a
    // permission change would not guarantee. The file has to be removed first to free the name.
    QDir().mkpath(sysfs->backlightRoot() + "/bl_power");
    QTest::ignoreMessage(QtWarningMsg, " Error opening powerFile file");
    Hal::setDisplayBrightness(17);
    QCOMPARE(sysfs->backlightFile("brightness"), QString("17"));
}

void TestHal::rootFromSetting()
{
    // Without the environment, the roots come from the settings, else the board's paths.
    qunsetenv("VELKOR_GPIO_ROOT");
    qunsetenv("VELKOR_BACKLIGHT_ROOT");
    QCOMPARE(GPIOClass::sysfsRoot(), QString("/sys/class/gpio"));
    QCOMPARE(Hal::backlightRoot(), QString("/sys/class/backlight/rpi_backlight"));
    // Stored with a trailing slash on purpose: the root is expected back without it.
    Helper::getInstance()->setSetting("Hospital/GpioSysfsRoot", sysfs->gpioRoot() + "/");
    Helper::getInstance()->setSetting("Hospital/BacklightSysfsRoot", sysfs->backlightRoot());
    QCOMPARE(GPIOClass::sysfsRoot(), sysfs->gpioRoot());
    // Level 0 must put 1 into this tree's bl_power, which shows that writes follow the configured
    // root too.
    Hal::setDisplayBrightness(0);
    QCOMPARE(sysfs->backlightFile("bl_power"), QString("1"));
    sysfs->install();
}

void TestHal::reboot()
{
    // Takes over command execution just by existing, without being handed to Hal, so it must be
    // alive before reboot() is called.
    FakeCommandRunner runner;
    Hal hal(nullptr, 0);
    QVERIFY(hal.reboot());
    QCOMPARE(runner.calls().size(), 1);
    QCOMPARE(runner.calls().at(0).argv(), (QStringList { "sudo", "-n", "reboot" }));
    QVERIFY(runner.calls().at(0).timeoutMs > 0);

    runner.scriptFailure(QProcess::FailedToStart);
    QTest::ignoreMessage(QtWarningMsg, "Error occured with system command: Failed to start");
    QVERIFY(!hal.reboot());
    // The failed start is recorded as well, taking the count from 1 to 2: one attempt, no retry.
    QCOMPARE(runner.calls().size(), 2);
    // Refused (no sudo rule): no reboot is coming either.
    runner.scriptExitCode(1);
    QVERIFY(!hal.reboot());
}

VELKOR_TEST_GUILESS_MAIN(TestHal)
#include "tst_hal.moc"
