// The CI stages' second run of failed tests (scripts/ctest-stage.py), over a tiny CMake project
// made in a temporary folder: a test that always passes, one that fails only at its first run
// (a marker file) and some that always fail. Every test counts its runs in a file of its own.

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QtTest/QtTest>

using namespace VelkorTest;

namespace {

const char* const kProject = R"(cmake_minimum_required(VERSION 3.25)
project(rerun NONE)
enable_testing()
set(runs ${CMAKE_BINARY_DIR}/runs)
file(MAKE_DIRECTORY ${runs})
add_test(NAME passes COMMAND sh -c "echo . >> ${runs}/passes")
add_test(NAME passes_by_output COMMAND sh -c "echo . >> ${runs}/passes_by_output; echo ALL GOOD; exit 1")
set_tests_properties(passes_by_output PROPERTIES PASS_REGULAR_EXPRESSION "ALL GOOD")
add_test(NAME fails_once COMMAND sh -c "echo . >> ${runs}/fails_once; [ -e ${runs}/marker ] && exit 0; touch ${runs}/marker; echo 'FAIL!  : first run only'; exit 1")
foreach(n 1 2 3)
  add_test(NAME fails_always_${n} COMMAND sh -c "echo . >> ${runs}/fails_always_${n}; echo 'FAIL!  : always ${n}'; exit 1")
endforeach()
)";

struct StageRun
{
    int exitCode = -1;
    QString output;
    QString flakyLog;
    QString counts;
    QMap<QString, int> runs;
};

// Configures the project and runs the stage over the tests that `select` matches.
StageRun runStage(const QString& select, bool rerun)
{
    static int made = 0;
    StageRun result;
    const QString root = TestEnvironment::instance()->makeTempDir(QStringLiteral("rerun-%1").arg(++made));
    QFile cmakeLists(root + "/CMakeLists.txt");
    if (!cmakeLists.open(QIODevice::WriteOnly) || cmakeLists.write(kProject) < 0)
        return result;
    cmakeLists.close();
    const QString build = root + "/build";
    QProcess configure;
    configure.setProcessChannelMode(QProcess::MergedChannels);
    configure.start("cmake", { "-S", root, "-B", build });
    if (!configure.waitForFinished(120000) || configure.exitCode() != 0) {
        result.output = configure.readAll();
        return result;
    }

    QProcess stage;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELKOR_TEST_RERUN", rerun ? "1" : "0");
    stage.setProcessEnvironment(env);
    stage.setProcessChannelMode(QProcess::MergedChannels);
    stage.start("/usr/bin/python3", { TestEnvironment::sourcePath("scripts/ctest-stage.py"), build, "--parallel", "2",
                                      "--timeout", "60", "-R", select });
    if (!stage.waitForFinished(180000))
        return result;
    result.exitCode = stage.exitStatus() == QProcess::NormalExit ? stage.exitCode() : -2;
    result.output = stage.readAll();
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    result.flakyLog = read(build + "/flaky-tests.log");
    result.counts = read(build + "/ctest-stage-counts");
    for (const QString& name : QDir(build + "/runs").entryList(QDir::Files)) {
        if (name != "marker")
            result.runs[name] = read(build + "/runs/" + name).count('\n');
    }
    return result;
}

// The names listed under "Passed only on a second run:" (lines without indentation after it).
QStringList listedAsSecondRun(const QString& text)
{
    const int at = text.lastIndexOf("Passed only on a second run:\n");
    if (at < 0)
        return {};
    QStringList names;
    for (const QString& line : text.mid(at).split('\n').mid(1)) {
        if (!line.isEmpty() && !line.startsWith(' '))
            names << line.trimmed();
    }
    return names;
}

} // namespace

class TestTestRerun : public QObject
{
    Q_OBJECT

private slots:
    void stage_data();
    void stage();
};

void TestTestRerun::stage_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<bool>("rerun");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<QStringList>("secondRunOnly");
    QTest::addColumn<QString>("counts");
    // Runs per test, "name=runs" each.
    QTest::addColumn<QStringList>("runs");

    // A test judged by its output (PASS_REGULAR_EXPRESSION) is recorded by CTest in a form of its
    // own, and counts all the same.
    QTest::newRow("a test that fails once passes on its second run")
        << "^(passes|passes_by_output|fails_once)$" << true << true << QStringList { "fails_once" }
        << "passed 3\nfailed 0\n" << QStringList { "passes=1", "passes_by_output=1", "fails_once=2" };
    QTest::newRow("a test that fails twice fails the stage")
        << "^(passes|fails_once|fails_always_1)$" << true << false << QStringList { "fails_once" }
        << "passed 2\nfailed 1\n" << QStringList { "passes=1", "fails_once=2", "fails_always_1=2" };
    QTest::newRow("four failed tests: no second run")
        << "^(fails_once|fails_always_.)$" << true << false << QStringList() << "passed 0\nfailed 4\n"
        << QStringList { "fails_once=1", "fails_always_1=1", "fails_always_2=1", "fails_always_3=1" };
    QTest::newRow("second run turned off")
        << "^(passes|fails_once)$" << false << false << QStringList() << "passed 1\nfailed 1\n"
        << QStringList { "passes=1", "fails_once=1" };
}

void TestTestRerun::stage()
{
    QFETCH(QString, select);
    QFETCH(bool, rerun);
    QFETCH(bool, passes);
    QFETCH(QStringList, secondRunOnly);
    QFETCH(QString, counts);
    QFETCH(QStringList, runs);

    const StageRun run = runStage(select, rerun);
    QVERIFY2(run.exitCode >= 0, qPrintable(run.output));
    QVERIFY2((run.exitCode == 0) == passes, qPrintable(run.output));
    QCOMPARE(listedAsSecondRun(run.output), secondRunOnly);
    if (!secondRunOnly.isEmpty()) {
        // The stage ends with the list, each test followed by the last lines of its first failure,
        // and the build folder's log keeps the same.
        QVERIFY2(run.output.trimmed().endsWith("FAIL!  : first run only"), qPrintable(run.output.right(500)));
        QCOMPARE(listedAsSecondRun(run.flakyLog), secondRunOnly);
        QVERIFY(run.flakyLog.contains("    FAIL!  : first run only"));
    } else {
        QVERIFY(run.flakyLog.isEmpty());
    }
    QCOMPARE(run.counts, counts);
    QStringList seen;
    for (auto it = run.runs.cbegin(); it != run.runs.cend(); ++it)
        seen << QString("%1=%2").arg(it.key()).arg(it.value());
    QStringList expected = runs;
    expected.sort();
    QCOMPARE(seen, expected);
}

VELKOR_TEST_GUILESS_MAIN(TestTestRerun)
#include "tst_testrerun.moc"
