// The built-in unit tests from the command line, end to end: the built program runs
// "--test 1,2,3,4,5,6 --exit-after-test" against the unit simulator on a pseudo-terminal (named in
// "Interfaces/ExtraSerialPorts"), in the default (hospital) edition and in a unit edition, and
// is judged by its exit status and the end block of each test's log.

#include "support/EventWait.h"
#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include "UnitSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace VelkorTest;

class TestBuiltinUnitTestRun : public QObject
{
    Q_OBJECT

private slots:
    void unitTestsRunAndExit_data();
    void unitTestsRunAndExit();
};

void TestBuiltinUnitTestRun::unitTestsRunAndExit_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("tests");
    QTest::addColumn<bool>("acceptSecondRecordStart");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("logs");
    QTest::addColumn<QString>("resultLine");
    const QStringList all { "TestMultipleRecords", "TestUploadFlashPages", "TestManySmallMessages",
                            "TestGetCurrentValues", "TestSetupRecordUpload", "TestinvalidAddressRange" };
    const QString passed = "Overall result: Succeeded  result code: 1";
    const QString failed = "Overall result: Failed  result code: -1";
    for (const QString& edition : { QStringLiteral("BRIXO"), QStringLiteral("MIRVO") }) {
        const QString program = edition == "BRIXO" ? QStringLiteral("Velkor") : "Velkor-" + edition;
        QTest::addRow("%s: tests 1 to 6 pass", qPrintable(edition))
                << program << edition << "1,2,3,4,5,6" << false << 0 << all << passed;
        QTest::addRow("%s: a second recording start accepted", qPrintable(edition))
                << program << edition << "1" << true << 1 << QStringList { "TestMultipleRecords" } << failed;
    }
}

void TestBuiltinUnitTestRun::unitTestsRunAndExit()
{
    QFETCH(QString, program);
    QFETCH(QString, edition);
    QFETCH(QString, tests);
    QFETCH(bool, acceptSecondRecordStart);
    QFETCH(int, exitCode);
    QFETCH(QStringList, logs);
    QFETCH(QString, resultLine);
    QVERIFY2(QFileInfo::exists(VelkorProcess::binary(program)), qPrintable(VelkorProcess::binary(program)));
    QTemporaryDir root;
    QVERIFY(root.isValid());

    UnitSimulator unit;
    unit.state().serial = 0x00c0ffee12345678ull;
    unit.state().state = UnitSimulator::kStateIdle;
    unit.faults().acceptSecondRecordStart = acceptSecondRecordStart;
    // A unit with its pressure sensor: it stores the pressure (4 bytes), temperature and altitude,
    // down-sampled by 100 as the settings below set them up, so that the record and upload test
    // finds every track it set up (the simulator's default unit only announces those three).
    QVector<UnitSimulator::RecordTrack>& tracks = unit.state().recorder.tracks;
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [](const UnitSimulator::RecordTrack& t) { return t.header.trackId == 0x210; }),
                 tracks.end());
    tracks.append({ { 0x210, 4, 100, 0 }, { 4 }, false });
    tracks.append({ { 0x211, 2, 100, 0 }, { 2 }, true });
    tracks.append({ { 0x212, 4, 100, 0 }, { 4 }, true });
    QVERIFY2(unit.openPty(), qPrintable(unit.errorString()));
    const QString port = root.path() + "/unit-usb0";
    QVERIFY(QFile::link(unit.slavePath(), port));

    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(program);
    velkor.presetSettings({ { "Interfaces/ExtraSerialPorts", QStringList { port } } });
    // A short recording for the set-up, record and upload test. The tolerance spans the recording
    // and a second more, so that a stop timer that fires late on a busy machine does not push the
    // pressure tracks' one sample a second out of it.
    const QString settings = velkor.storagePath(edition) + "TestSettings/";
    QVERIFY(QDir().mkpath(settings));
    QFile file(settings + "TestSetupRecordUpload.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject { { "RecordTime", 2 }, { "SecondsTolerance", 3 },
                                           { "SamplingFrequency", 100 }, { "DownSampleMagneto", 5 },
                                           { "DownSamplePressure", 100 } })
                       .toJson());
    file.close();

    QProcess process;
    velkor.start(process, { "--test", tests, "--exit-after-test" });
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);
    // The simulator answers in this thread: the event loop runs while the program works.
    // (Without pause: the program waits for each of its thousands of answers.)
    QVERIFY2(waitWithoutPause([&] { return process.state() == QProcess::NotRunning; }, 900000),
             qPrintable(out.text().right(3000)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QDir logFolder(velkor.storagePath(edition) + "TestLog/");
    for (const QString& name : logs) {
        const QStringList files = logFolder.entryList({ name + "_*.log" }, QDir::Files);
        QVERIFY2(files.size() == 1, qPrintable(name + ": " + logFolder.entryList(QDir::Files).join(", ")));
        QFile log(logFolder.filePath(files.first()));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(log.readAll()).split("\r\n");
        const int end = lines.lastIndexOf("====Test ended :===========");
        QVERIFY2(end > 0, qPrintable(name));
        // A verdict other than the expected one shows what the test logged before it.
        QVERIFY2(lines.value(end + 1) == resultLine,
                 qPrintable(name + ":\n" + lines.mid(qMax(0, end - 16), 17).join(QLatin1Char('\n'))));
    }
    QVERIFY2(process.exitCode() == exitCode,
             qPrintable(QString("exit code %1, program's last output:\n").arg(process.exitCode()) + out.text().right(3000)));
    QCOMPARE(logFolder.entryList(QDir::Files).size(), logs.size());
}

VELKOR_TEST_GUILESS_MAIN(TestBuiltinUnitTestRun)
#include "tst_builtinunittestrun.moc"
