// The command-line road of the built-in tests, end to end: the built program runs
// "--test <list> --exit-after-test" in a home of its own and is judged by its exit status, its
// test logs and its output, in the default (hospital) edition and in a unit edition.

#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include "Test/TestCase.h"
#include "Test/TestCaseFactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <memory>

using namespace VelkorTest;

namespace {

// The program's debug lines (the runner's summary among them) on its standard output.
QVariantMap outputSettings()
{
    return { { "Logging/WriteLogToStdOut", true }, { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true" } };
}

} // namespace

class TestBuiltinTestRun : public QObject
{
    Q_OBJECT

private slots:
    void failedPreconditionEndsWithOne_data();
    void failedPreconditionEndsWithOne();
    void numberWithoutTestCaseStaysUp();
};

void TestBuiltinTestRun::failedPreconditionEndsWithOne_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<int>("test");
    QTest::addColumn<QString>("name");
    for (const QString& edition : { QStringLiteral("BRIXO"), QStringLiteral("MIRVO") }) {
        const QString program = edition == "BRIXO" ? QStringLiteral("Velkor") : "Velkor-" + edition;
        // No unit connected.
        QTest::addRow("%s: test 1 without a unit", qPrintable(edition)) << program << edition << 1
                                                                        << "TestMultipleRecords";
        // No measurement on the host.
        QTest::addRow("%s: test 9 without a measurement", qPrintable(edition)) << program << edition << 9
                                                                               << "TestProcess";
    }
}

void TestBuiltinTestRun::failedPreconditionEndsWithOne()
{
    QFETCH(QString, program);
    QFETCH(QString, edition);
    QFETCH(int, test);
    QFETCH(QString, name);
    QVERIFY2(std::unique_ptr<TestCase>(createTestCase(quint64(test), nullptr)), "the test case is not built");
    QVERIFY2(QFileInfo::exists(VelkorProcess::binary(program)), qPrintable(VelkorProcess::binary(program)));
    QTemporaryDir root;
    QVERIFY(root.isValid());
    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(program);
    velkor.presetSettings(outputSettings());

    const VelkorRun run = velkor.run({ "--test", QString::number(test), "--exit-after-test" }, 90000);
    QVERIFY2(run.finished, qPrintable(run.standardOutput.right(3000)));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 1);
    // Ended through the orderly shut-down, after the summary.
    QVERIFY2(run.standardOutput.contains("Overall Test Result  -1"), qPrintable(run.standardOutput.right(3000)));
    QVERIFY2(run.standardOutput.contains("Threads shut down ok."), qPrintable(run.standardOutput.right(3000)));

    const QDir logs(velkor.storagePath(edition) + "TestLog/");
    const QStringList files = logs.entryList({ name + "_*.log" }, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile file(logs.filePath(files.first()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    QCOMPARE(lines.value(1), "Test case:\t\t" + name + " " + QString::number(test) + " initialized.");
    QVERIFY(lines.contains("=====end preconditions======="));
    // The end block is complete on disk.
    QCOMPARE(lines.mid(lines.size() - 4),
             QStringList({ "====Test ended :===========", "Overall result: Indeterminate result code: -3",
                           "Test duration: 0 ms ", "" }));
}

// "--test 8" names no test case: nothing runs, and even with "exit-after-test" the program
// stays up until it is ended.
void TestBuiltinTestRun::numberWithoutTestCaseStaysUp()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    VelkorProcess velkor(root.path() + "/home");
    velkor.presetSettings(outputSettings());
    QProcess process;
    velkor.start(process, { "--test", "8", "--exit-after-test" });
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);
    QVERIFY2(out.waitFor("No such TestCaseID: 8.", 90000), qPrintable(out.text().right(3000)));
    // Past the start of the tests three seconds later.
    QTest::qWait(5000);
    QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    QVERIFY(!out.contains("All scheduled tests completed."));
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

VELKOR_TEST_GUILESS_MAIN(TestBuiltinTestRun)
#include "tst_builtintestrun.moc"
