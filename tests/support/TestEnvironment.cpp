#include "TestEnvironment.h"

#include "Helper.h"
#include "VelkorHelper.h"
#include "Security/SettingsKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <vector>

namespace VelkorTest {

static TestEnvironment* s_instance = nullptr;

TestEnvironment::TestEnvironment()
    : m_root(new QTemporaryDir(QDir::tempPath() + "/velkor-test-XXXXXX"))
{
    const QString root = m_root->path();
    QDir(root).mkpath("home/.config");
    QDir(root).mkpath("home/.local/share");
    QDir(root).mkpath("home/.cache");
    QDir(root).mkpath("home/Documents");
    QDir(root).mkpath("work");
    QDir(root).mkpath("runtime");
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    qputenv("HOME", (root + "/home").toLocal8Bit());
    // The cloud worker of an application object built by a test checks only loopback hosts.
    qputenv("VELKOR_CLOUD_LOOPBACK_ONLY", "1");
    qputenv("XDG_CONFIG_HOME", (root + "/home/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/home/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/home/.cache").toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (root + "/home/Documents").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    qunsetenv(SettingsKey::environmentVariable());
    // No GL stack in a test or in the programs it starts (they inherit this environment): their
    // scene graph renders in software, and on the xcb platform Qt would still load Mesa's GLX and
    // DRI drivers, which cost time and memory and keep allocations that LeakSanitizer reports as
    // leaks of the test. The QML venue that renders through OpenGL on purpose names its
    // integration in its registration (tests/qml/CMakeLists.txt), which stays.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(root + "/work");
    s_instance = this;
}

TestEnvironment::~TestEnvironment()
{
    QDir::setCurrent(m_oldCwd);
    if (qEnvironmentVariableIsSet("VELKOR_KEEP_TEST_DIRS"))
        m_root->setAutoRemove(false);
    s_instance = nullptr;
}

TestEnvironment* TestEnvironment::instance() { return s_instance; }

QString TestEnvironment::home() const { return m_root->path() + "/home"; }
QString TestEnvironment::configHome() const { return home() + "/.config"; }
QString TestEnvironment::documents() const { return home() + "/Documents"; }
QString TestEnvironment::workDir() const { return m_root->path() + "/work"; }
QString TestEnvironment::settingsFile() const { return configHome() + "/Velkor/Velkor.ini"; }
QString TestEnvironment::keyFile() const { return SettingsKey::keyFilePath(); }

void TestEnvironment::initHelpers()
{
    Helper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
}

void TestEnvironment::clearSettings()
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Velkor", "Velkor");
    s.clear();
    s.sync();
    Helper::basePathChanged();
}

void TestEnvironment::pointUpdatesAtLoopback()
{
    Helper::getInstance()->setSetting(QStringLiteral("Updater/HostSoftwareUrl"), QString(kLoopbackUpdateUrl));
    Helper::getInstance()->setSetting(QStringLiteral("Updater/FirmwareUrl"), QString(kLoopbackUpdateUrl));
}

QString TestEnvironment::sourcePath(const QString& relative)
{
    return QStringLiteral(VELKOR_SOURCE_DIR) + "/" + relative;
}

QString TestEnvironment::makeTempDir(const QString& name)
{
    const QString path = m_root->path() + "/tmp/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

// ---- log lines of worker threads, written by the main thread ----

namespace {

struct PendingLine
{
    QtMsgType type;
    QByteArray file;
    QByteArray function;
    QByteArray category;
    int line;
    QString text;
};

QtMessageHandler s_testLog = nullptr;
std::mutex s_pendingMutex;
std::vector<PendingLine> s_pending;
bool s_flushPosted = false;

std::vector<PendingLine> takePending()
{
    std::lock_guard<std::mutex> lock(s_pendingMutex);
    std::vector<PendingLine> batch;
    batch.swap(s_pending);
    s_flushPosted = false;
    return batch;
}

const char* orNull(const QByteArray& text)
{
    return text.isNull() ? nullptr : text.constData();
}

void writePending(QtMessageHandler to)
{
    for (const PendingLine& p : takePending()) {
        const QMessageLogContext context(orNull(p.file), p.line, orNull(p.function), orNull(p.category));
        to(p.type, context, p.text);
    }
}

void stderrLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

void serialisingLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (type == QtFatalMsg || !app || QThread::currentThread() == app->thread()) {
        writePending(s_testLog);
        s_testLog(type, context, text);
        return;
    }
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(s_pendingMutex);
        s_pending.push_back(PendingLine { type, QByteArray(context.file), QByteArray(context.function),
                                          QByteArray(context.category), context.line, text });
        post = !s_flushPosted;
        s_flushPosted = true;
    }
    if (post)
        QMetaObject::invokeMethod(app, [] { writePending(s_testLog); }, Qt::QueuedConnection);
}

} // namespace

// The failures of a plain-text Qt Test log: each "FAIL!" line up to its location line.
static QByteArray failureLines(const QString& logFile)
{
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray out;
    bool inFailure = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        inFailure = inFailure || line.startsWith("FAIL!");
        if (inFailure)
            out += line;
        if (line.trimmed().startsWith("Loc: ["))
            inFailure = false;
    }
    return out;
}

int runTests(QObject* testObject, int argc, char* argv[])
{
    // Without output options of its own, the run also logs to a file, so that the failures can be
    // repeated after Qt Test's report: a CI log shortened in the middle still shows them at its end.
    std::vector<QByteArray> storage;
    std::vector<char*> args(argv, argv + argc);
    QString logFile;
    bool ownOutput = false;
    for (int i = 1; i < argc; ++i)
        ownOutput = ownOutput || qstrcmp(argv[i], "-o") == 0;
    if (!ownOutput && s_instance) {
        logFile = s_instance->home() + "/qtest-report.txt";
        storage = { QByteArray("-o"), (logFile + ",txt").toLocal8Bit(), QByteArray("-o"), QByteArray("-,txt") };
        for (QByteArray& arg : storage)
            args.push_back(arg.data());
    }
    args.push_back(nullptr);
    QTest::qInit(testObject, int(args.size()) - 1, args.data());
    const QtMessageHandler testLog = qInstallMessageHandler(&serialisingLog);
    s_testLog = testLog ? testLog : &stderrLog;
    const int failures = QTest::qRun();
    qInstallMessageHandler(testLog);
    // What worker threads logged after the last function: past Qt Test's report, to stderr.
    writePending(&stderrLog);
    QTest::qCleanup();
    if (failures != 0 && !logFile.isEmpty()) {
        const QByteArray lines = failureLines(logFile);
        if (!lines.isEmpty())
            std::fprintf(stdout, "Failures of this run:\n%s", lines.constData());
    }
    return failures;
}

} // namespace VelkorTest
