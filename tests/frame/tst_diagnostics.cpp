/*
 * Checks process diagnostics and the small stores behind the helper singletons: memory usage read
 * from status files, gear ratio parsing, JSON objects saved by name, logging rules and object
 * counters. The singletons read their configuration from shared settings, which are wiped before
 * each test function and data row. Tests that store files first point the settings at a temporary
 * session folder, then compare what the helper returns with what lies on disk. An expected warning
 * has to be announced with ignoreMessage before the call that logs it, and a test fails if an
 * announced message never comes.
 */
#include "support/TestEnvironment.h"

#include "Diagnostics.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>

#include <thread>

using VelkorTest::TestEnvironment;

class TestDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void gearRatio_data();
    void gearRatio();
    void ramUsage_data();
    void ramUsage();
    void ramUsageOfThisProcess();
    void jsObjectRoundTrip();
    void jsObjectIsIndentedJson();
    void jsObjectNamesThatLeaveTheFolder_data();
    void jsObjectNamesThatLeaveTheFolder();
    void jsObjectWithoutStorage();
    void jsObjectUnreadable();
    void failedSaveIsReported();
    void loggingFilter();
    void objectCountersCountEveryThread();
    void returnObject();

private:
    QString useFreshSession(const QString& name);
};

void TestDiagnostics::init()
{
    TestEnvironment::clearSettings();
}

// Makes a new temporary folder the only entry of the session list and selects index 0, so the
// storage calls that follow work below it. The list holds file URLs, while the returned value is a
// plain path with a trailing slash, to which callers append "JsObject/...".
QString TestDiagnostics::useFreshSession(const QString& name)
{
    const QString dir = TestEnvironment::instance()->makeTempDir(name);
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(dir).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    return dir + "/";
}

// Only two parts that both read as non-zero numbers give a quotient here. The other rows expect
// the neutral ratio 1.0 rather than an error, even "0:11", whose quotient would be 0.
void TestDiagnostics::gearRatio_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("ratio");
    // The decimal points keep this a floating point division, about 4.818; 53 / 11 in integers
    // would be 4.
    QTest::newRow("53:11") << "53:11" << 53.0 / 11.0;
    QTest::newRow("no colon") << "53" << 1.0;
    QTest::newRow("zero second") << "53:0" << 1.0;
    QTest::newRow("zero first") << "0:11" << 1.0;
    QTest::newRow("three parts") << "53:11:2" << 1.0;
    QTest::newRow("empty part") << "53:" << 1.0;
    QTest::newRow("unreadable") << "ab:11" << 1.0;
    QTest::newRow("decimals") << "2.5:0.5" << 5.0;
    QTest::newRow("empty") << "" << 1.0;
}

void TestDiagnostics::gearRatio()
{
    QFETCH(QString, text);
    QFETCH(double, ratio);
    QCOMPARE(VelkorHelper::getInstance()->parseGearRatio(text), ratio);
}

// The values are in kB and the expected result is whole megabytes, divided by 1024 and rounded
// down.
void TestDiagnostics::ramUsage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("megabytes");
    // These lines also end in kB numbers and stand before VmRSS, so a parser that takes the first
    // or largest number gets the wrong one.
    const QByteArray head = "Name:\tVelkor\nVmPeak:\t  999999 kB\nVmSize:\t  888888 kB\n";
    // 204800 / 1024 = 200.
    QTest::newRow("VmRSS line") << head + "VmRSS:\t  204800 kB\nRssAnon:\t 1 kB\n" << 200;
    // 2047 / 1024 is just under 2, so the result is 1.
    QTest::newRow("rounds down") << head + "VmRSS:\t    2047 kB\n" << 1;
    QTest::newRow("no VmRSS") << head << 0;
    QTest::newRow("empty file") << QByteArray() << 0;
    // The 300 characters make sure that a long line does not hide the next one. This row also has
    // a single space where the others have a tab and padding; 10240 / 1024 = 10.
    QTest::newRow("after a long line") << QByteArray(300, 'z') + "\nVmRSS: 10240 kB\n" << 10;
}

void TestDiagnostics::ramUsage()
{
    QFETCH(QByteArray, content);
    QFETCH(int, megabytes);
    const QString path = TestEnvironment::instance()->makeTempDir("status") + "/status";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    // Closing flushes the buffered bytes, which the reader, opening the file by its path, would
    // otherwise miss.
    f.close();
    QCOMPARE(Diagnostics::ramUsageMB(path), megabytes);
}

void TestDiagnostics::ramUsageOfThisProcess()
{
    // A file that can't be opened counts as 0 and not as an error, the same result as for a file
    // without a VmRSS line.
    QCOMPARE(Diagnostics::ramUsageMB(TestEnvironment::instance()->workDir() + "/no-such-file"), 0);
    QVERIFY(VelkorHelper::getInstance()->getRamUsageMB() > 0);
}

void TestDiagnostics::jsObjectRoundTrip()
{
    const QString base = useFreshSession("roundtrip");
    const QVariantMap object {
        { "text", "Plotter A" },
        { "number", 42.5 },
        { "integer", 7 },
        { "flag", true },
        { "list", QVariantList { 1, "two", false } },
        { "nested", QVariantMap { { "inner", QVariantList { QVariantMap { { "x", 1 } } } } } },
    };
    const QString name = "Measurement_abcPlotterSettings1f2e";
    VelkorHelper::getInstance()->saveJsObject(name, object);
    QVERIFY(QFile::exists(base + "JsObject/" + name));

    const QVariantMap loaded = VelkorHelper::getInstance()->loadJsObject(name);
    // JSON has one number type, so the 7 may come back as another variant type than int. Turning
    // both maps into documents compares the values as JSON and not by their variant types.
    QCOMPARE(QJsonDocument::fromVariant(loaded), QJsonDocument::fromVariant(object));
    QCOMPARE(loaded.value("text").toString(), QString("Plotter A"));
    QCOMPARE(loaded.value("nested").toMap().value("inner").toList().first().toMap().value("x").toInt(), 1);

    // Saving again replaces the content.
    VelkorHelper::getInstance()->saveJsObject(name, QVariantMap { { "only", "this" } });
    // The extra parentheses keep the comma inside the braces from being taken as a separator of
    // macro arguments.
    QCOMPARE(VelkorHelper::getInstance()->loadJsObject(name), (QVariantMap { { "only", "this" } }));
}

void TestDiagnostics::jsObjectIsIndentedJson()
{
    const QString base = useFreshSession("indented");
    VelkorHelper::getInstance()->saveJsObject("layout", QVariantMap { { "a", 1 } });
    QFile f(base + "JsObject/layout");
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes are compared exactly: four spaces of indentation and a newline after the closing
    // brace.
    QCOMPARE(f.readAll(), QByteArray("{\n    \"a\": 1\n}\n"));
}

void TestDiagnostics::jsObjectNamesThatLeaveTheFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << "../outside";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("sub folder") << "sub/inner";
    QTest::newRow("absolute") << "/tmp/velkor-outside";
    QTest::newRow("empty") << "";
}

void TestDiagnostics::jsObjectNamesThatLeaveTheFolder()
{
    QFETCH(QString, name);
    const QString base = useFreshSession("names");
    // A file the refused name would reach, and one inside that must not be read through it.
    QDir().mkpath(base + "JsObject/sub");
    QFile inner(base + "JsObject/sub/inner");
    QVERIFY(inner.open(QIODevice::WriteOnly));
    inner.write("{\"secret\": 1}");
    inner.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing to save"));
    VelkorHelper::getInstance()->saveJsObject(name, QVariantMap { { "a", 1 } });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing to load"));
    // For "sub/inner" the file exists and holds valid JSON, so an empty map shows that the name
    // itself was refused and not that nothing was found.
    QCOMPARE(VelkorHelper::getInstance()->loadJsObject(name), QVariantMap());
    // The objects live in base + "JsObject", so "../outside" would end up directly in base.
    QVERIFY(!QFile::exists(base + "outside"));
    QVERIFY(!QFile::exists("/tmp/velkor-outside"));
}

void TestDiagnostics::jsObjectWithoutStorage()
{
    Helper::getInstance()->setSetting("sessions", QString(""));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing to save"));
    VelkorHelper::getInstance()->saveJsObject("layout", QVariantMap { { "a", 1 } });
    // A refused save must not fall back to a relative path either: neither the folder nor the file
    // may turn up in the working folder.
    QVERIFY(!QDir(TestEnvironment::instance()->workDir()).exists("JsObject"));
    QVERIFY(!QFile::exists(TestEnvironment::instance()->workDir() + "/layout"));
}

void TestDiagnostics::jsObjectUnreadable()
{
    const QString base = useFreshSession("unreadable");
    // Given as a plain string, the text has to match the whole message, unlike the patterns used
    // elsewhere.
    QTest::ignoreMessage(QtWarningMsg, "Couldn't open save file. missing");
    QCOMPARE(VelkorHelper::getInstance()->loadJsObject("missing"), QVariantMap());

    QDir().mkpath(base + "JsObject");
    // The first content does not parse at all; the second is valid JSON, but its root is an array
    // and cannot become a map. Both load as an empty map.
    for (const QByteArray& content : { QByteArray("not json"), QByteArray("[1, 2]") }) {
        QFile f(base + "JsObject/bad");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        f.close();
        QCOMPARE(VelkorHelper::getInstance()->loadJsObject("bad"), QVariantMap());
    }
}

void TestDiagnostics::failedSaveIsReported()
{
    const QString base = useFreshSession("failedsave");
    // A folder in place of the file: the safe save cannot replace it.
    QVERIFY(QDir().mkpath(base + "JsObject/layout"));
    // The pattern accepts both wordings, because the test does not fix whether opening or writing
    // is the step that fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Couldn't (open|write) save file: layout"));
    VelkorHelper::getInstance()->saveJsObject("layout", QVariantMap { { "new", 2 } });
    QVERIFY(QFileInfo(base + "JsObject/layout").isDir());
    // The folder must survive the attempt, and no temporary file of the save may stay beside it.
    QCOMPARE(QDir(base + "JsObject").entryList(QDir::Files), QStringList());
}

void TestDiagnostics::loggingFilter()
{
    // Filter rules apply to the whole process, so the test starts from a known state in which only
    // warnings and above pass.
    QLoggingCategory::setFilterRules("*.debug=false\n*.info=false");
    QVERIFY(!vkData().isDebugEnabled());
    QVERIFY(vkData().isWarningEnabled());

    // Later rules override earlier ones, so the last line switches debug output back on for
    // vk.Data alone; the vkChunk check below shows that other categories stay off.
    Helper::getInstance()->setSetting("Logging/LoggingFilter", "*.debug=false\n*.info=false\nvk.Data.debug=true");
    VelkorHelper::getInstance()->setLoggingFilter();
    QVERIFY(vkData().isDebugEnabled());
    QVERIFY(!vkChunk().isDebugEnabled());

    // An empty setting leaves the rules in force.
    Helper::getInstance()->setSetting("Logging/LoggingFilter", "");
    VelkorHelper::getInstance()->setLoggingFilter();
    QVERIFY(vkData().isDebugEnabled());
    // Clears the rules so that they do not carry over into the tests that run afterwards.
    QLoggingCategory::setFilterRules(QString());
}

// Eight threads raise the same six counters at once. If increments were lost between threads, a
// total would fall short of 8 * 20000 = 160000.
void TestDiagnostics::objectCountersCountEveryThread()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    h->initObjectCounters();
    const int threads = 8;
    // Static storage lets the lambda use the value without capturing it.
    static const int perThread = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([h] {
            for (int i = 0; i < perThread; ++i) {
                h->countTrackCreation();
                h->countTrackDestruction();
                h->countTrackListCreation();
                h->countTrackListDestruction();
                h->countMeasurementCreation();
                h->countMeasurementDestruction();
            }
        });
    }
    // The counters may be read only after all workers have finished, and destroying a std::thread
    // that was not joined would end the program.
    for (auto& w : workers)
        w.join();
    const quint64 n = quint64(threads) * perThread;
    QCOMPARE(h->objectCounters(), (QVector<quint64> { n, n, n, n, n, n }));
    h->initObjectCounters();
    QCOMPARE(h->objectCounters(), (QVector<quint64> { 0, 0, 0, 0, 0, 0 }));
}

void TestDiagnostics::returnObject()
{
    const QVariantMap object = VelkorHelper::getInstance()->returnObject();
    QCOMPARE(object.value("language").toString(), QString("QML"));
    QCOMPARE(object.value("released").toDate(), QDate(2010, 9, 21));
}

VELKOR_TEST_GUILESS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
