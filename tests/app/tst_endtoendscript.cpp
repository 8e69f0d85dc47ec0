// The script of an end-to-end run: one step per line, comments and blank lines skipped, numbers
// decimal and serials hexadecimal; a line that does not parse becomes a step with its reason.

#include "EndToEnd/EndToEndScript.h"
#include "support/TestEnvironment.h"

#include <QtTest/QtTest>

// line() runs once per row of line_data() and covers single lines; the other two cases cover a
// whole script and a file that cannot be loaded.
class TestEndToEndScript : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void commentsAndBlankLinesAreSkipped();
    void unreadableFileIsOneFailedStep();
};

void TestEndToEndScript::line_data()
{
    // A row holds the script line and the step expected from it. In rows with `valid` false the
    // last three columns are fillers that line() does not compare.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("serials");

    // The order of the numbers depends on the step: here the count comes before the seconds, while
    // "record 10 100" gives the seconds first and puts 100 into `count`.
    QTest::newRow("wait-units") << "wait-units 2 90" << "wait-units" << true << 90 << 2 << "";
    // The line carries no time, so 60 seconds is the expected default. B2 is expected as b2
    // because line() prints serials in lower case.
    QTest::newRow("kit") << "kit Alpha a10000000000001 B2" << "kit" << true << 60 << 0 << "a10000000000001 b2";
    QTest::newRow("record") << "record 10 100" << "record" << true << 10 << 100 << "";
    // Without a second number `count` is 0.
    QTest::newRow("process default") << "process 120" << "process" << true << 120 << 0 << "";
    QTest::newRow("process chosen") << "process 120 2049" << "process" << true << 120 << 2049 << "";
    QTest::newRow("extra blanks") << "  upload\t 300  " << "upload" << true << 300 << 0 << "";
    QTest::newRow("firmware-update") << "firmware-update 240" << "firmware-update" << true << 240 << 0 << "";

    QTest::newRow("unknown step") << "erase 10" << "erase" << false << 0 << 0 << "";
    QTest::newRow("missing seconds") << "upload" << "upload" << false << 0 << 0 << "";
    QTest::newRow("extra word") << "sync 30 now" << "sync" << false << 0 << 0 << "";
    QTest::newRow("hex seconds") << "export 0x10" << "export" << false << 0 << 0 << "";
    QTest::newRow("negative") << "record -5 100" << "record" << false << 0 << 0 << "";
    QTest::newRow("zero seconds") << "record 0 100" << "record" << false << 0 << 0 << "";
    QTest::newRow("zero frequency") << "record 10 0" << "record" << false << 0 << 0 << "";
    // A day has 86400 seconds, so this is the first value past the limit.
    QTest::newRow("over a day") << "upload 86401" << "upload" << false << 0 << 0 << "";
    // Twenty nines exceed even 64 bits, so the number must be refused and not wrap to a small one.
    QTest::newRow("huge number") << "upload 99999999999999999999" << "upload" << false << 0 << 0 << "";
    QTest::newRow("zero units") << "wait-units 0 10" << "wait-units" << false << 0 << 0 << "";
    // Qt's base 16 conversion accepts a 0x prefix, so the parser has to refuse it itself.
    QTest::newRow("serial with 0x") << "kit A 0x12 34" << "kit" << false << 0 << 0 << "";
    // Seventeen hexadecimal digits, one more than 64 bits can hold.
    QTest::newRow("serial too long") << "kit A 12345678901234567 34" << "kit" << false << 0 << 0 << "";
    QTest::newRow("same unit twice") << "kit A 12 12" << "kit" << false << 0 << 0 << "";
    QTest::newRow("processor too big") << "process 10 70000" << "process" << false << 0 << 0 << "";
}

void TestEndToEndScript::line()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QFETCH(int, seconds);
    QFETCH(int, count);
    QFETCH(QString, serials);

    const QList<EndToEndStep> steps = EndToEndScript::parse(text);
    // A failed comparison leaves the function, so first() is not reached on an empty list.
    QCOMPARE(steps.size(), 1);
    const EndToEndStep& step = steps.first();
    // Checked for bad lines too: a refused step keeps its first word as its name.
    QCOMPARE(step.name, name);
    QCOMPARE(step.error.isEmpty(), valid);
    if (!valid)
        return;
    QCOMPARE(step.seconds, seconds);
    QCOMPARE(step.count, count);
    QStringList hex;
    for (quint64 serial : step.serials)
        hex.append(QString::number(serial, 16));
    QCOMPARE(hex.join(' '), serials);
}

void TestEndToEndScript::commentsAndBlankLinesAreSkipped()
{
    // Of the seven lines, the two comments, the empty one and the one of blanks vanish, leaving
    // three steps. The "\r\n" ending checks that a carriage return does not spoil the 30.
    const QList<EndToEndStep> steps
        = EndToEndScript::parse("# units first\n\n   \nwait-units 1 30\r\n  # indented comment\nbogus\nupload 5\n");
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.at(0).name, QString("wait-units"));
    QVERIFY(steps.at(0).error.isEmpty());
    // A bad line in the middle stays in its place, so the steps before it still run.
    QCOMPARE(steps.at(1).name, QString("bogus"));
    QCOMPARE(steps.at(1).error, QString("unknown step"));
    QCOMPARE(steps.at(2).name, QString("upload"));
}

void TestEndToEndScript::unreadableFileIsOneFailedStep()
{
    // A failed load must give a step with an error, since an empty list would look like a script
    // with nothing to do.
    const QList<EndToEndStep> steps = EndToEndScript::load("/nonexistent/velkor-e2e-script");
    QCOMPARE(steps.size(), 1);
    QVERIFY(!steps.first().error.isEmpty());
}

VELKOR_TEST_GUILESS_MAIN(TestEndToEndScript)
#include "tst_endtoendscript.moc"
