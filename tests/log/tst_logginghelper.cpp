#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "Log/LoggingHelper.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <thread>
#include <unistd.h>

using VelkorTest::FakeClock;
using VelkorTest::TestEnvironment;

namespace {

// The helper under test; the test handler below hands every message to it, as the
// installed handler does for the global one.
LoggingHelper* g_target = nullptr;

void testHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    if (g_target)
        g_target->appendLog(type, context, msg);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

const QString kStamp = "2026_03_04_05_06";

} // namespace

class TestLoggingHelper : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void defaultsWriteNothing();
    void routing_data();
    void routing();
    void filesCreatedAtTheirFirstLine();
    void twoStartsInOneMinuteKeepBothLogs();
    void noStorageWritesNoFolderFiles();
    void standardOutputCopy();
    void manyThreadsGiveWholeLines();
    void installedHandlerFollowsSettingWrites();
    void categoriesAreNamed();

private:
    // Selects a fresh storage session and returns its base path (with "/").
    QString useFreshSession(const QString& name);
    QString logFolder() const { return m_base + "ApplicationLog/"; }

    QString m_base;
    std::unique_ptr<FakeClock> m_clock;
    QtMessageHandler m_previous = nullptr;
};

void TestLoggingHelper::init()
{
    TestEnvironment::clearSettings();
    QLoggingCategory::setFilterRules("*.debug=false\n*.info=false");
    m_clock.reset(new FakeClock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))));
    QFile::remove(TestEnvironment::instance()->workDir() + "/Timing.log");
    m_previous = qInstallMessageHandler(testHandler);
}

void TestLoggingHelper::cleanup()
{
    qInstallMessageHandler(m_previous);
    g_target = nullptr;
    m_clock.reset();
    QLoggingCategory::setFilterRules(QString());
}

QString TestLoggingHelper::useFreshSession(const QString& name)
{
    const QString dir = TestEnvironment::instance()->makeTempDir(name);
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(dir).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    m_base = dir + "/";
    return m_base;
}

void TestLoggingHelper::defaultsWriteNothing()
{
    useFreshSession("defaults");
    LoggingHelper helper;
    helper.prepareStreams();
    g_target = &helper;
    qCWarning(vkUpload) << "upload warning";
    qWarning() << "plain warning";
    g_target = nullptr;

    QVERIFY(!QDir(logFolder()).exists());
    QVERIFY(!QFile::exists(TestEnvironment::instance()->workDir() + "/Timing.log"));
}

void TestLoggingHelper::routing_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("extraRule");
    QTest::addColumn<QString>("topicFile"); // empty: application log only; "-": nowhere

    QTest::newRow("upload warning") << "vk.Upload" << false << "" << "UploadLog_%1.log";
    QTest::newRow("cloud warning") << "vk.Cloud" << false << "" << "";
    QTest::newRow("default warning") << "" << false << "" << "";
    QTest::newRow("dsp warning") << "vk.Dsp" << false << "" << "DspLog_%1.log";
    QTest::newRow("processing warning") << "vk.Processing" << false << "" << "ProcessingLog_%1.log";
    QTest::newRow("lock warning") << "vk.Lock" << false << "" << "LockLog%1.log";
    QTest::newRow("rest warning") << "vk.HospitalRest" << false << "" << "RestLog%1.log";
    QTest::newRow("update warning") << "vk.Update" << false << "" << "UpdateLog%1.log";
    QTest::newRow("timing warning") << "vk.Timing" << false << "" << "<cwd>/Timing.log";
    QTest::newRow("chunk debug, default rules") << "vk.Chunk" << true << "" << "-";
    QTest::newRow("chunk debug, rule on") << "vk.Chunk" << true << "vk.Chunk.debug=true" << "ChunkLog%1.log";
}

void TestLoggingHelper::routing()
{
    QFETCH(QString, category);
    QFETCH(bool, debug);
    QFETCH(QString, extraRule);
    QFETCH(QString, topicFile);

    useFreshSession(QString("routing-%1").arg(QTest::currentDataTag()).replace(QRegularExpression("[^a-z]"), "_"));
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    QString rules = "*.debug=false\n*.info=false";
    if (!extraRule.isEmpty())
        rules += "\n" + extraRule;
    Helper::getInstance()->setSetting("Logging/LoggingFilter", rules);
    VelkorHelper::getInstance()->setLoggingFilter();

    const QByteArray catName = category.toLatin1();
    QLoggingCategory cat(catName.isEmpty() ? "default" : catName.constData());
    {
        LoggingHelper helper;
        helper.prepareStreams();
        QCOMPARE(helper.timeStamp(), kStamp);
        g_target = &helper;
        if (debug)
            qCDebug(cat).noquote() << " a message";
        else if (catName.isEmpty())
            qWarning().noquote() << " a message";
        else
            qCWarning(cat).noquote() << " a message";
        g_target = nullptr;
    }

    const QByteArray line = " a message\r\n";
    const QStringList topics = { "UploadLog_%1.log", "DspLog_%1.log", "ProcessingLog_%1.log", "ChunkLog%1.log",
                                 "LockLog%1.log", "RestLog%1.log", "UpdateLog%1.log", "<cwd>/Timing.log" };
    auto pathOf = [&](const QString& pattern) {
        if (pattern.startsWith("<cwd>/"))
            return TestEnvironment::instance()->workDir() + pattern.mid(5);
        return logFolder() + pattern.arg(kStamp);
    };
    // A file that got no line was never created.
    const QByteArray missing = "<missing>";
    QCOMPARE(readAll(pathOf("ApplicationLog_%1.log")), topicFile == "-" ? missing : line);
    for (const QString& topic : topics)
        QCOMPARE(readAll(pathOf(topic)), topic == topicFile ? line : missing);
}

// A start makes the log folder but no file; a file appears with its first line, so a start
// that logs to one topic leaves the application log and that topic's file only.
void TestLoggingHelper::filesCreatedAtTheirFirstLine()
{
    useFreshSession("allfiles");
    QVERIFY(!QDir(logFolder()).exists());
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    {
        LoggingHelper helper;
        helper.prepareStreams();
        QVERIFY(QDir(logFolder()).exists());
        QCOMPARE(QDir(logFolder()).entryList(QDir::Files), QStringList());
        QVERIFY(!QFile::exists(TestEnvironment::instance()->workDir() + "/Timing.log"));
        g_target = &helper;
        qCWarning(vkHospitalRest) << "first line";
        qCWarning(vkHospitalRest) << "second line";
        g_target = nullptr;
    }
    const QStringList expected = { "ApplicationLog_" + kStamp + ".log", "RestLog" + kStamp + ".log" };
    QCOMPARE(QDir(logFolder()).entryList(QDir::Files, QDir::Name), expected);
    QCOMPARE(readAll(logFolder() + "RestLog" + kStamp + ".log"), QByteArray("first line\r\nsecond line\r\n"));
    QVERIFY(!QFile::exists(TestEnvironment::instance()->workDir() + "/Timing.log"));
}

void TestLoggingHelper::twoStartsInOneMinuteKeepBothLogs()
{
    useFreshSession("twostarts");
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    for (const char* text : { "first start", "second start" }) {
        m_clock->advanceMs(20000);
        LoggingHelper helper;
        helper.prepareStreams();
        QCOMPARE(helper.timeStamp(), kStamp);
        g_target = &helper;
        qCWarning(vkUpload) << text;
        g_target = nullptr;
    }
    const QByteArray both = "first start\r\nsecond start\r\n";
    QCOMPARE(readAll(logFolder() + "ApplicationLog_" + kStamp + ".log"), both);
    QCOMPARE(readAll(logFolder() + "UploadLog_" + kStamp + ".log"), both);
}

void TestLoggingHelper::noStorageWritesNoFolderFiles()
{
    Helper::getInstance()->setSetting("sessions", QString(""));
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    {
        LoggingHelper helper;
        helper.prepareStreams();
        g_target = &helper;
        qCWarning(vkUpload) << "no storage";
        g_target = nullptr;
    }
    const QDir work(TestEnvironment::instance()->workDir());
    QVERIFY(!work.exists("ApplicationLog"));
    // Not even the per-run "Timing.log" of the working folder: nothing was timed.
    QCOMPARE(work.entryList(QDir::Files), QStringList());
}

void TestLoggingHelper::standardOutputCopy()
{
    useFreshSession("stdout");
    Helper::getInstance()->setSetting("Logging/WriteLogToStdOut", true);
    LoggingHelper helper;
    helper.prepareStreams();
    QVERIFY(helper.writesStdOut());

    // Catch file descriptor 1 in a file for the two messages.
    const QString capture = TestEnvironment::instance()->makeTempDir("stdout") + "/out.txt";
    std::fflush(stdout);
    const int saved = ::dup(1);
    QFile out(capture);
    QVERIFY(out.open(QIODevice::WriteOnly));
    ::dup2(out.handle(), 1);
    g_target = &helper;
    qCWarning(vkCloud).noquote() << "to standard output";
    Helper::getInstance()->setSetting("Logging/WriteLogToStdOut", false);
    helper.refreshSettings();
    qCWarning(vkCloud).noquote() << "not printed";
    g_target = nullptr;
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    out.close();

    QCOMPARE(readAll(capture), QByteArray("to standard output\r\n"));
    QVERIFY(!QDir(logFolder()).exists());
}

void TestLoggingHelper::manyThreadsGiveWholeLines()
{
    useFreshSession("threads");
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    const int threads = 8;
    static const int perThread = 10000;
    {
        LoggingHelper helper;
        helper.prepareStreams();
        g_target = &helper;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([t] {
                for (int i = 0; i < perThread; ++i)
                    qCWarning(vkUpload).noquote() << QString("thread %1 message %2 %3").arg(t).arg(i).arg(QString(40, 'x'));
            });
        }
        for (auto& w : writers)
            w.join();
        g_target = nullptr;
    }

    const QRegularExpression whole("^thread (\\d) message (\\d+) x{40}$");
    for (const QString& name : { "ApplicationLog_" + kStamp + ".log", "UploadLog_" + kStamp + ".log" }) {
        QList<QByteArray> lines = readAll(logFolder() + name).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), threads * perThread);
        std::vector<int> next(threads, 0);
        for (const QByteArray& raw : lines) {
            QVERIFY2(raw.endsWith('\r'), raw.constData());
            const QByteArray text = raw.chopped(1);
            const auto m = whole.match(QString::fromLatin1(text));
            QVERIFY2(m.hasMatch(), text.constData());
            // Each thread's messages arrive in its own order.
            const int t = m.captured(1).toInt();
            QCOMPARE(m.captured(2).toInt(), next[size_t(t)]++);
        }
    }
}

void TestLoggingHelper::installedHandlerFollowsSettingWrites()
{
    useFreshSession("global");
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    LoggingHelper::install();
    qCWarning(vkUpload) << "written";
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", false);
    qCWarning(vkUpload) << "dropped";
    Helper::getInstance()->setSetting("Logging/WriteApplicationLog", true);
    qCWarning(vkUpload) << "written again";
    // A second call opens nothing anew.
    logHelper.prepareStreams();
    qCWarning(vkUpload) << "still one file";
    qInstallMessageHandler(testHandler);

    const QByteArray expected = "written\r\nwritten again\r\nstill one file\r\n";
    QCOMPARE(readAll(logFolder() + "ApplicationLog_" + kStamp + ".log"), expected);
    QCOMPARE(readAll(logFolder() + "UploadLog_" + kStamp + ".log"), expected);
}

void TestLoggingHelper::categoriesAreNamed()
{
    const QList<QPair<const QLoggingCategory*, const char*>> categories = {
        { &vkThreading(), "vk.Threading" }, { &vkTesting(), "vk.Testing" },
        { &vkTiming(), "vk.Timing" },       { &vkSetup(), "vk.Setup" },
        { &vkPipe(), "vk.Pipe" },           { &vkUpload(), "vk.Upload" },
        { &vkDsp(), "vk.Dsp" },             { &vkNet(), "vk.Network" },
        { &vkData(), "vk.Data" },           { &vkProcessing(), "vk.Processing" },
        { &vkChunk(), "vk.Chunk" },         { &vkLive(), "vk.Live" },
        { &vkProgress(), "vk.Progress" },   { &vkSanitizer(), "vk.Sanitizer" },
        { &vkLock(), "vk.Lock" },           { &vkBT(), "vk.Bluetooth" },
        { &vkCloud(), "vk.Cloud" },         { &vkHospitalRest(), "vk.HospitalRest" },
        { &vkUpdate(), "vk.Update" },       { &vkCardioShirt(), "vk.CardioShirt" },
        { &vkBtHr(), "vk.BtHr" },           { &vkDebug(), "vk.Debug" },
    };
    for (const auto& c : categories)
        QCOMPARE(QByteArray(c.first->categoryName()), QByteArray(c.second));
}

VELKOR_TEST_GUILESS_MAIN(TestLoggingHelper)
#include "tst_logginghelper.moc"
