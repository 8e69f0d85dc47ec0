// The test case base: life cycle, parts, the log file with its header and end block, settings.

#include "Test/TestCase.h"
#include "VelkorHelper.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QtTest/QtTest>

// A test with three parts whose preconditions and run are scripted by the test function.
class ThreePartTest : public TestCase
{
    Q_OBJECT
public:
    // A null test controller and parent are not what is tested here: the base has to run its whole
    // life cycle with both arguments null. The flag only picks the branch that
    // checkPreconditions() takes.
    explicit ThreePartTest(bool preconditionsMet = true) : TestCase(nullptr, nullptr), met(preconditionsMet)
    {
        // These entries are steps 1 to 3. Step 0 is the precondition check, which PartName() names
        // without an entry here, and a step past the list, such as 7, gives just " Part 7".
        testParts << "Part 1: First" << "Part 2: Second" << "Part 3: Third";
    }
    // Writes the whole precondition block in the order the log tests compare line by line: opening
    // line, one verdict, closing line. Returning false keeps the run from starting, so the log
    // then has no "Execution starts" line.
    bool checkPreconditions() override
    {
        startLogPreconditions();
        if (met)
            logPreconSuccess();
        else
            logPreconFailed(" needs a unit");
        endLogPreconditions();
        return met;
    }
    // Leaves the test running in part 1 when it returns. Nothing here ends it, so a test function
    // has to call pass() or trigger PartFailed() to get the end block and testEnded.
    void run() override
    {
        TestCase::run();
        overallResult = RESULT_RUNNING;
        currentTestStep = 1;
        testStart();
        logPartStarted();
    }
    // Supplies the number in the header line "ThreePartTest 7 initialized."; the name in that line
    // and in the log file is that of this class.
    TestType Id() const override { return TcLoadingTimes; }
    void setStep(quint16 step) { currentTestStep = step; }
    void setResult(ResultCode code) { overallResult = code; }
    // The result has to be set before testEnd(), because the end block states it; otherwise the
    // log would still report the running state.
    void pass()
    {
        overallResult = RESULT_PASS;
        testEnd();
    }

    bool met;
};

// Stands for a controller or message whose failure signal a part waits for.
class FailureSource : public QObject
{
    Q_OBJECT
signals:
    // Carries no data. What counts is the emitting object, whose class name has to appear in the
    // log as the sender of the failure.
    void failed();
};

class TestTestCase : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so logs and settings of
    // one row cannot change file names or contents in the next.
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void logFileNameAndHeader();
    void endBlocks_data();
    void endBlocks();
    void sameSecondGetsNumberedFile();
    void partNamesAndResultTexts();
    void partFailedNamesSender();
    void settings_data();
    void settings();

private:
    // Gives a null string when the file cannot be opened, so a missing log shows up as a failed
    // comparison in the caller.
    static QString logText(const QString& path)
    {
        QFile file(path);
        // Opened without the Text flag, so CR LF pairs arrive unchanged and the line ending checks
        // see the bytes on disk.
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }
};

void TestTestCase::logFileNameAndHeader()
{
    // Pins the time that appears both in the file name (14.05.09) and in the header (14:05:09),
    // which makes exact comparison possible.
    VelkorTest::FakeClock clock(QDateTime(QDate(2019, 4, 4), QTime(14, 5, 9)));
    ThreePartTest test;
    test.start();
    const QString expected = VelkorHelper::getTestLogPath() + "ThreePartTest_2019_04_04_14.05.09.log";
    QCOMPARE(QDir::cleanPath(test.getLogFilePath()), QDir::cleanPath(expected));

    const QStringList lines = logText(expected).split("\r\n");
    QVERIFY(lines.size() > 13);
    const QStringList header {
        "====================",
        "Test case:\t\tThreePartTest 7 initialized.",
        "",
        "====Environment===========",
        "Date / Time:\t\tThu Apr 4 14:05:09 2019",
        "Host name:\t\t" + QSysInfo::machineHostName(),
        "Host type:\t\t" + QSysInfo::productType(),
        "Host version:\t\t" + QSysInfo::productVersion(),
        "",
        "====Software version:===========",
        "Git revision: \t\t" + VelkorHelper::revisionHostSoftware(),
        "Build date: \t\t" + VelkorHelper::buildDateHostSoftware(),
        "====================",
    };
    // Thirteen entries, blank lines included; a line added to the header shifts this block and the
    // six lines compared after it.
    QCOMPARE(lines.mid(0, 13), header);
    // Then the precondition block and the start of the run, each line ending in CR LF.
    QCOMPARE(lines.mid(13, 6), QStringList({ "", "=====Check preconditions=======", "Success: All preconditions met.",
                                             "=====end preconditions=======", "", "=====Execution starts=======" }));
    // Finds a line feed whose preceding character is not a carriage return, which the split above
    // would hide inside a longer line.
    QVERIFY(!logText(expected).contains(QRegularExpression("[^\r]\n")));
}

void TestTestCase::endBlocks_data()
{
    QTest::addColumn<bool>("preconditionsMet");
    QTest::addColumn<QString>("resultLine");
    // Two spaces before "result code" are intended: the text for a pass ends in a space of its
    // own, "Indeterminate" does not.
    QTest::newRow("passed") << true << "Overall result: Succeeded  result code: 1";
    QTest::newRow("failed precondition") << false << "Overall result: Indeterminate result code: -3";
}

void TestTestCase::endBlocks()
{
    QFETCH(bool, preconditionsMet);
    QFETCH(QString, resultLine);
    ThreePartTest test(preconditionsMet);
    // Has to be connected before start(), since a failed precondition ends the test within that
    // call.
    QSignalSpy ended(&test, &TestCase::testEnded);
    test.start();
    if (preconditionsMet) {
        QCOMPARE(ended.size(), 0);
        test.pass();
    }
    // The log is complete on disk when the end is announced.
    QCOMPARE(ended.size(), 1);
    const QStringList lines = logText(test.getLogFilePath()).split("\r\n");
    const int end = lines.indexOf("====Test ended :===========");
    // indexOf gives -1 for a missing line; demanding more than 0 also makes sure there is a line
    // before it to compare.
    QVERIFY(end > 0);
    QCOMPARE(lines.value(end - 1), QString());
    QCOMPARE(lines.value(end + 1), resultLine);
    QVERIFY(lines.value(end + 2).startsWith("Test duration: "));
    QVERIFY(lines.value(end + 2).endsWith(" ms "));
    if (!preconditionsMet) {
        // No part ever ran, so the duration is exactly zero, whereas a passed row can only be
        // checked for its unit.
        QCOMPARE(lines.value(end + 2), QString("Test duration: 0 ms "));
        QVERIFY(lines.contains("Fail: Precondition(s) not met:  needs a unit"));
        QVERIFY(!lines.contains("=====Execution starts======="));
    }
    // The log closes with CR LF, so splitting leaves one empty string at the end.
    QCOMPARE(lines.last(), QString());
}

void TestTestCase::sameSecondGetsNumberedFile()
{
    // With the clock standing still, all three starts fall into the same second and want the same
    // name; the suffix begins at _2.
    VelkorTest::FakeClock clock(QDateTime(QDate(2019, 4, 4), QTime(14, 5, 9)));
    ThreePartTest first;
    ThreePartTest second;
    ThreePartTest third;
    first.start();
    second.start();
    third.start();
    QVERIFY(first.getLogFilePath().endsWith("/ThreePartTest_2019_04_04_14.05.09.log"));
    QVERIFY(second.getLogFilePath().endsWith("/ThreePartTest_2019_04_04_14.05.09_2.log"));
    QVERIFY(third.getLogFilePath().endsWith("/ThreePartTest_2019_04_04_14.05.09_3.log"));
    // The first log is untouched by the later ones.
    QVERIFY(logText(first.getLogFilePath()).contains("=====Execution starts======="));
}

void TestTestCase::partNamesAndResultTexts()
{
    ThreePartTest test;
    QCOMPARE(test.TestTime(), QString("0 ms "));
    QCOMPARE(test.PartName(), QString("Part 0: Check preconditions"));
    test.setStep(2);
    QCOMPARE(test.PartName(), QString("Part 2: Second"));
    test.setStep(7);
    QCOMPARE(test.PartName(), QString(" Part 7"));

    const QList<QPair<TestCase::ResultCode, QString>> texts {
        { TestCase::RESULT_PASS, "Succeeded " },
        { TestCase::RESULT_FAIL, "Failed " },
        { TestCase::RESULT_RUNNING, "Running" },
        { TestCase::RESULT_INDETERMINATE, "Indeterminate" },
    };
    for (const auto& text : texts) {
        test.setResult(text.first);
        QCOMPARE(test.overallResultString(), text.second);
    }
}

void TestTestCase::partFailedNamesSender()
{
    ThreePartTest test;
    QSignalSpy ended(&test, &TestCase::testEnded);
    test.start();
    test.setStep(2);
    FailureSource source;
    connect(&source, SIGNAL(failed()), &test, SLOT(PartFailed()));
    emit source.failed();
    QCOMPARE(test.getResult(), TestCase::RESULT_FAIL);
    QCOMPARE(ended.size(), 1);
    const QString text = logText(test.getLogFilePath());
    // The real clock runs here, so the duration is matched by pattern. Part 2 is named because
    // setStep(2) moved the test there.
    QVERIFY(text.contains(QRegularExpression("\r\nFail!Part 2: Second failed at \\d+ ms \r\nSender of failure:  FailureSource\r\n")));
    QVERIFY(text.contains("Overall result: Failed  result code: -1"));
    // A late failure neither adds a failure nor ends the test again: it ended once, with the
    // part that failed.
    test.PartFailed(0x42);
    test.PartFailed();
    QCOMPARE(ended.size(), 1);
    const QString after = logText(test.getLogFilePath());
    QCOMPARE(after.count("====Test ended :==========="), 1);
    QCOMPARE(after.count("Fail!"), 1);
}

void TestTestCase::settings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("recordTime");
    // A default QByteArray is null, which settings() takes as the sign to write no file at all.
    QTest::newRow("no file") << QByteArray() << false << -1;
    // The flag tells whether the file could be read, not whether its content was usable: broken
    // JSON and an array give true with an empty object.
    QTest::newRow("invalid JSON") << QByteArray("{\"RecordTime\": 5,") << true << -1;
    QTest::newRow("array") << QByteArray("[1, 2]") << true << -1;
    QTest::newRow("object") << QByteArray("{\"RecordTime\": 5}") << true << 5;
}

void TestTestCase::settings()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(int, recordTime);
    ThreePartTest test;
    QCOMPARE(QFileInfo(test.getSettingsFilePath()).fileName(), QString("ThreePartTest.json"));
    if (!content.isNull()) {
        QVERIFY(QDir().mkpath(VelkorHelper::getTestSettingsPath()));
        // Local to this block, so its destructor flushes and closes the file before
        // readTestSettings() opens it.
        QFile file(test.getSettingsFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Starts as the opposite of the expected value, so the comparison fails if readTestSettings()
    // leaves the flag alone.
    bool read = !ok;
    const QJsonObject settings = test.readTestSettings(&read);
    QCOMPARE(read, ok);
    QCOMPARE(settings.contains("RecordTime"), recordTime >= 0);
    if (recordTime >= 0)
        QCOMPARE(settings.value("RecordTime").toInt(), recordTime);
}

VELKOR_TEST_GUILESS_MAIN(TestTestCase)
#include "tst_testcase.moc"
