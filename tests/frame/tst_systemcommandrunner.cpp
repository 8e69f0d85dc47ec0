/*
 * Starts real programs through the shared SystemCommandRunner and checks the result it hands back:
 * started, timed out, exit code, ok() and output. A table of cases drives one test, and a second
 * shows that arguments arrive unsplit.
 */
#include "support/TestEnvironment.h"

#include "SystemCommandRunner.h"

class TestSystemCommandRunner : public QObject
{
    Q_OBJECT
private slots:
    void run_data();
    void run();
    void argumentsAreNotShellText();
};

void TestSystemCommandRunner::run_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("success") << "true" << QStringList() << 5000 << true << false << 0;
    QTest::newRow("exit code") << "sh" << QStringList { "-c", "exit 3" } << 5000 << true << false << 3;
    // A program that never started also reports -1, so only the started flag tells this row from
    // the time-out.
    QTest::newRow("missing program") << "/nonexistent/velkor-cmd" << QStringList() << 5000 << false << false << -1;
    QTest::newRow("time-out") << "sleep" << QStringList { "10" } << 200 << true << true << -1;
}

void TestSystemCommandRunner::run()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, timeoutMs);
    QFETCH(bool, started);
    QFETCH(bool, timedOut);
    QFETCH(int, exitCode);
    QElapsedTimer t;
    t.start();
    const auto r = SystemCommandRunner::instance()->run(program, arguments, timeoutMs);
    QCOMPARE(r.started, started);
    QCOMPARE(r.timedOut, timedOut);
    QCOMPARE(r.exitCode, exitCode);
    // ok() must be false for -1 as well as for 3.
    QCOMPARE(r.ok(), exitCode == 0);
    QVERIFY(t.elapsed() < 5000); // a timed-out program is killed, not waited for
}

void TestSystemCommandRunner::argumentsAreNotShellText()
{
    // Each argument reaches the program as one word; nothing is interpreted by a shell.
    const auto r = SystemCommandRunner::instance()->run("printf", { "%s|", "a b", "$(id)", ";true" }, 5000);
    QVERIFY(r.ok());
    // printf repeats its format for each argument left over, so three arguments give three bars; a
    // shell splitting "a b" would give "a|b|".
    QCOMPARE(r.output, QByteArray("a b|$(id)|;true|"));
}

VELKOR_TEST_GUILESS_MAIN(TestSystemCommandRunner)
#include "tst_systemcommandrunner.moc"
