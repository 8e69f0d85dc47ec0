#pragma once
// Gives every test executable its own HOME, XDG folders, settings key file and working
// directory, so settings files and storage trees never leak between tests or into the machine.
// It must exist before the first QSettings or QStandardPaths use: QSettings caches its
// folders at first use. The VELKOR_TEST_MAIN macros below create it first thing in main().

#include <QString>
#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <memory>

namespace VelkorTest {

class TestEnvironment
{
public:
    TestEnvironment();
    ~TestEnvironment();

    static TestEnvironment* instance();

    QString home() const;           // temporary HOME
    QString configHome() const;     // XDG_CONFIG_HOME
    QString documents() const;      // HOME/Documents
    QString workDir() const;        // current working directory of the test
    QString settingsFile() const;   // the INI file of organisation and application "Velkor"
    QString keyFile() const;        // the settings key file

    // Company and product "Velkor" on both helper singletons, as start-up does.
    static void initHelpers();
    // Removes every key of the settings file (call from init() for per-function isolation).
    static void clearSettings();
    // Points "Updater/HostSoftwareUrl" and "Updater/FirmwareUrl" at a closed loopback port, so
    // an updater that a test's settings switch on never resolves the built-in update host.
    static void pointUpdatesAtLoopback();
    static constexpr const char* kLoopbackUpdateUrl = "https://127.0.0.1:1/";
    // Path of a file below the source tree (fixtures).
    static QString sourcePath(const QString& relative);
    // A fresh empty folder below the temporary HOME.
    QString makeTempDir(const QString& name);

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_oldCwd;
};

// Runs the test object as QTest::qExec does, but hands the log lines of other threads to the
// main thread before Qt Test writes them. Qt Test prefixes every line with the current test
// function and data row, which its main thread frees when a function's rows are done; a worker
// thread logging at that moment read freed memory and the test aborted. Lines of worker threads
// are written in order, when the main thread next logs or runs its event loop.
int runTests(QObject* testObject, int argc, char* argv[]);

} // namespace VelkorTest

// A wait for a condition without a time of its own (QTRY_VERIFY, QTRY_VERIFY2, QTRY_COMPARE)
// gets 30 s instead of Qt Test's 5: such a wait measures only how fast the machine is, and a
// starved machine running the suite in parallel needs more. A condition met ends it at once.
#define VELKOR_TRY_TIMEOUT_MS 30000
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), VELKOR_TRY_TIMEOUT_MS)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) \
    QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), VELKOR_TRY_TIMEOUT_MS)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), expected, VELKOR_TRY_TIMEOUT_MS)

#define VELKOR_TEST_MAIN_IMPL(AppClass, TestObject) \
    int main(int argc, char* argv[]) \
    { \
        VelkorTest::TestEnvironment env__; \
        AppClass app(argc, argv); \
        app.setAttribute(Qt::AA_Use96Dpi, true); \
        VelkorTest::TestEnvironment::initHelpers(); \
        TestObject tc; \
        QTEST_SET_MAIN_SOURCE_PATH \
        return VelkorTest::runTests(&tc, argc, argv); \
    }

// No GUI: QCoreApplication.
#define VELKOR_TEST_GUILESS_MAIN(TestObject) VELKOR_TEST_MAIN_IMPL(QCoreApplication, TestObject)
// Painting and images: QGuiApplication.
#define VELKOR_TEST_GUI_MAIN(TestObject) VELKOR_TEST_MAIN_IMPL(QGuiApplication, TestObject)
// Widgets and charts: QApplication.
#define VELKOR_TEST_WIDGETS_MAIN(TestObject) VELKOR_TEST_MAIN_IMPL(QApplication, TestObject)
