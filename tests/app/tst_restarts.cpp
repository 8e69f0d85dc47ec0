// Starting and quitting the built program many times in a row on one home folder leaves one
// consistent settings file and the same storage tree as the first start (beside the one test log
// that each start's command-line test run writes).

#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include <QDirIterator>
#include <QRegularExpression>

using VelkorTest::TestEnvironment;
using VelkorTest::VelkorProcess;
using VelkorTest::VelkorRun;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every folder and file below `root`, relative to it, sorted.
QStringList tree(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.append(QDir(root).relativeFilePath(it.next()));
    entries.sort();
    return entries;
}

} // namespace

class TestRestarts : public QObject
{
    Q_OBJECT
private slots:
    void twentyStartsInARow();
};

void TestRestarts::twentyStartsInARow()
{
    VelkorProcess velkor(TestEnvironment::instance()->makeTempDir("home"));
    QVERIFY(QFileInfo(VelkorProcess::binary()).isExecutable());

    QByteArray firstSettings;
    QStringList firstConfig;
    QStringList firstStorage;
    QStringList firstWork;
    for (int start = 1; start <= 20; ++start) {
        // Test 1 without a unit fails its precondition: the run ends through the orderly shut-down with 1.
        const VelkorRun run = velkor.run({ "--test", "1", "--exit-after-test" });
        QVERIFY2(run.finished && run.exitStatus == QProcess::NormalExit && run.exitCode == 1,
                 qPrintable(QString("start %1: exit %2\n%3").arg(start).arg(run.exitCode).arg(run.standardError)));

        const QByteArray settings = readAll(velkor.settingsFile());
        const QStringList config = tree(velkor.home() + "/.config");
        QStringList storage = tree(velkor.storagePath());
        const QStringList testLogs = storage.filter(QRegularExpression("^TestLog/.+\\.log$"));
        QCOMPARE(testLogs.size(), start);
        for (const QString& log : testLogs)
            storage.removeOne(log);
        const QStringList work = tree(velkor.home() + "/work");
        if (start == 1) {
            firstSettings = settings;
            firstConfig = config;
            firstStorage = storage;
            firstWork = work;
            // One settings file (with the settings key beside it), readable as a whole.
            QCOMPARE(config, (QStringList { "Velkor", "Velkor/Velkor.ini", "Velkor/settings.key" }));
            QSettings check(velkor.settingsFile(), QSettings::IniFormat);
            QCOMPARE(check.status(), QSettings::NoError);
            QCOMPARE(check.value("selectedApp").toInt(), 5);
            QVERIFY(storage.contains("Data") && storage.contains("ApplicationLog"));
            QVERIFY(work.isEmpty());
            continue;
        }
        // Every later start writes the same settings and leaves no new file or folder.
        QCOMPARE(settings, firstSettings);
        QCOMPARE(config, firstConfig);
        QCOMPARE(storage, firstStorage);
        QCOMPARE(work, firstWork);
    }
}

VELKOR_TEST_GUILESS_MAIN(TestRestarts)
#include "tst_restarts.moc"
