// Two hosts of the unit edition keep their units and measurements in step through a real
// WebDAV share (rclone over HTTPS on port 443 of a loopback address of its own, trusted through
// the test CA): each step is a real program run with "--cloud-sync-once" in a home of its own,
// the two storage trees ending in the same session folder name. Judged by exit codes, the share's files and the stored files.

#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/FakeClock.h"
#include "support/HospitalPeer.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"
#include "support/WebdavShare.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

using VelkorTest::VelkorProcess;
using VelkorTest::WebdavShare;

namespace {
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Every file below `root` (relative name -> content hash).
QMap<QString, QByteArray> tree(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), fileHash(path));
    }
    return files;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}
} // namespace

class TestCloudSyncPath : public QObject
{
    Q_OBJECT

    std::unique_ptr<WebdavShare> share;

    std::unique_ptr<VelkorProcess> host(const QString& name) const
    {
        auto p = std::make_unique<VelkorProcess>(VelkorTest::TestEnvironment::instance()->makeTempDir(name));
        p->setProgram(QStringLiteral("Velkor-MIRVO"));
        p->setEnvironmentValue("VELKOR_EXTRA_CA_CERTS", VelkorTest::TestCertificates::instance().caCertificate());
        p->setEnvironmentValue("VELKOR_CLOUD_CHECK_MS", "200");
        p->setEnvironmentValue("VELKOR_CLOUD_STALL_MS", "15000");
        p->presetSettings({ { "CloudSync/Enabled", "true" },
                            { "CloudSync/UseHTTPS", "true" },
                            { "CloudSync/User", "" },
                            { "CloudSync/AddressFTP", share->host() },
                            // The cloud log on standard output, shown when a run fails.
                            { "Logging/WriteLogToStdOut", "true" },
                            { "Logging/LoggingFilter", "*.debug=false\n*.info=false\nvk.Cloud.debug=true" } });
        return p;
    }

    static QString storage(const VelkorProcess& p) { return p.storagePath(QStringLiteral("MIRVO")); }

    // Stored objects are written by this process into the host's storage tree.
    static void useStorage(const QString& base)
    {
        QDir().mkpath(base);
        Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(base).toString() });
        Helper::getInstance()->setSetting("selectedSession", 0);
        Helper::basePathChanged();
    }

    static int syncOnce(const VelkorProcess& p)
    {
        // A whole run of an instrumented program on a starved machine: minutes, not seconds.
        const VelkorTest::VelkorRun run = p.run({ QStringLiteral("--cloud-sync-once") }, 240000);
        if (!run.finished || run.exitStatus != QProcess::NormalExit) {
            qWarning().noquote() << run.standardOutput.right(3000) << run.standardError.right(3000);
            return -1;
        }
        if (run.exitCode != 0 || qEnvironmentVariableIsSet("VELKOR_TEST_SHOW_OUTPUT"))
            qWarning().noquote() << run.standardOutput.right(3000) << run.standardError.right(3000);
        return run.exitCode;
    }

    static QMap<QString, QByteArray> objects(const QString& base)
    {
        QMap<QString, QByteArray> all;
        for (const QString& category : { "Devices", "Kits", "Data" }) {
            const auto files = tree(base + category);
            for (auto it = files.cbegin(); it != files.cend(); ++it)
                all.insert(category + "/" + it.key(), it.value());
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        QString reason;
        if (!WebdavShare::available(&reason))
            QSKIP(qPrintable(reason));
        if (!QFile::exists(VelkorProcess::binary(QStringLiteral("Velkor-MIRVO"))))
            QSKIP("the unit edition's program is not built");
        QVERIFY(VelkorTest::TestCertificates::trustTestCa());
    }

    void init()
    {
        // A new empty share for every scenario. No credentials on it: the program's password
        // setting stays empty.
        share = std::make_unique<WebdavShare>(QString(), QString());
        share->listenOnStandardPort();
        QVERIFY2(share->start(), qPrintable(share->errorString()));
    }

    void cleanup() { share.reset(); }

    void twoHostsFullRun()
    {
        VelkorTest::FakeClock clock(QDateTime(QDate(2026, 6, 1), QTime(8, 0)));
        auto a = host("hostA");
        auto b = host("hostB");
        const QString baseA = storage(*a);
        const QString baseB = storage(*b);
        const QString session = QFileInfo(QDir::cleanPath(baseA)).fileName();
        QCOMPARE(QFileInfo(QDir::cleanPath(baseB)).fileName(), session);
        const QString remote = share->folder() + "/" + session;

        // A: units u1 and u2 and a measurement with tracks (the unit edition has no kit class yet).
        useStorage(baseA);
        {
            VereravuZuvoro u1(0x5101, "00:11:22:33:55:01"), u2(0x5102, "00:11:22:33:55:02");
            Measurement m(nullptr, 0x7101);
            QVERIFY(u1.saveToDiskImmediate() && u2.saveToDiskImmediate() && m.saveToDiskImmediate());
            writeFile(baseA + "Data/7101/7101_a1/t1.zdst", QByteArray(90000, 'k'));
            writeFile(baseA + "Data/7101/7101_a1.zdt", QByteArray(300, 'h'));
        }
        QCOMPARE(syncOnce(*a), 0);
        QCOMPARE(entries(remote), (QStringList { "Data", "Devices", "Kits" }));
        QCOMPARE(entries(remote + "/Devices"), (QStringList { "5101.json", "5101.zip", "5102.json", "5102.zip" }));
        QVERIFY(entries(remote + "/Kits").isEmpty());
        QCOMPARE(entries(remote + "/Data"), (QStringList { "7101.json", "7101.zip" }));
        QFile meta(remote + "/Data/7101.json");
        QVERIFY(meta.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(meta.readAll()).object().keys(),
                 (QStringList { "Id", "Label", "LocalChangeTime", "State" }));

        // B: u2 changed later than A's copy, and u3.
        clock.advanceMs(120000);
        useStorage(baseB);
        {
            VereravuZuvoro u2(0x5102, "00:11:22:33:55:02"), u3(0x5103, "00:11:22:33:55:03");
            u2.setAttribute("Note", "changed on B");
            QVERIFY(u2.saveToDiskImmediate() && u3.saveToDiskImmediate());
        }
        QCOMPARE(syncOnce(*b), 0);
        QCOMPARE(entries(remote + "/Devices"),
                 (QStringList { "5101.json", "5101.zip", "5102.json", "5102.zip", "5103.json", "5103.zip" }));
        QCOMPARE(fileHash(baseB + "Data/7101/7101_a1/t1.zdst"), fileHash(baseA + "Data/7101/7101_a1/t1.zdst"));

        // A's second run takes B's u2 over its own, and u3: both hosts hold the same objects.
        QCOMPARE(syncOnce(*a), 0);
        QCOMPARE(objects(baseA), objects(baseB));
        QCOMPARE(entries(baseA + "CloudSync/Incoming"), QStringList { "Data" });
        QCOMPARE(entries(baseA + "CloudSync/Outgoing"), QStringList { "Data" });

        // A third run on either side moves nothing.
        const auto shareBefore = tree(remote);
        const auto objectsBefore = objects(baseB);
        QCOMPARE(syncOnce(*b), 0);
        QCOMPARE(tree(remote), shareBefore);
        QCOMPARE(objects(baseB), objectsBefore);
    }

    // A run killed (SIGKILL) while it uploads, and another while it downloads; a normal run on
    // each host afterwards ends as if nothing had happened.
    void interruptedRunsResume()
    {
        VelkorTest::FakeClock clock(QDateTime(QDate(2026, 6, 2), QTime(8, 0)));
        auto a = host("hostA2");
        auto b = host("hostB2");
        const QString baseA = storage(*a);
        const QString baseB = storage(*b);
        const QString remote = share->folder() + "/" + QFileInfo(QDir::cleanPath(baseA)).fileName();

        useStorage(baseA);
        {
            VereravuZuvoro u1(0x8101, "00:11:22:33:66:01"), u2(0x8102, "00:11:22:33:66:02");
            Measurement m1(nullptr, 0x8301), m2(nullptr, 0x8302);
            QVERIFY(u1.saveToDiskImmediate() && u2.saveToDiskImmediate() && m1.saveToDiskImmediate()
                    && m2.saveToDiskImmediate());
            // Incompressible track data, so the transfers take a moment.
            for (const QString& id : { "8301", "8302" }) {
                QByteArray data(12 * 1024 * 1024, 0);
                for (int i = 0; i < data.size(); ++i)
                    data[i] = char(QRandomGenerator::global()->generate());
                writeFile(baseA + "Data/" + id + "/" + id + "_a1/t1.zdst", data);
            }
        }
        const auto objectsA = objects(baseA);

        const auto killWhen = [](const VelkorProcess& p, const std::function<bool()>& condition) {
            QProcess process;
            p.start(process, { QStringLiteral("--cloud-sync-once") });
            QVERIFY(process.waitForStarted(20000));
            QVERIFY(QTest::qWaitFor([&] { return condition() || process.state() == QProcess::NotRunning; }, 180000));
            // Still under way: the kill cuts the run off.
            QCOMPARE(process.state(), QProcess::Running);
            process.kill();
            process.waitForFinished(10000);
        };

        // Killed once the first archive has reached the share.
        killWhen(*a, [&] { return QFile::exists(remote + "/Devices/8101.json"); });
        QCOMPARE(syncOnce(*a), 0);
        QCOMPARE(objects(baseA), objectsA);
        QCOMPARE(entries(remote + "/Data"), (QStringList { "8301.json", "8301.zip", "8302.json", "8302.zip" }));

        // B, empty, killed once its first object has arrived.
        useStorage(baseB);
        killWhen(*b, [&] { return !entries(baseB + "Devices").isEmpty(); });
        QCOMPARE(syncOnce(*b), 0);
        QCOMPARE(objects(baseB), objectsA);
        for (const QString& base : { baseA, baseB }) {
            QCOMPARE(entries(base + "CloudSync/Incoming"), QStringList { "Data" });
            QCOMPARE(entries(base + "CloudSync/Outgoing"), QStringList { "Data" });
        }
        // One archive and one meta file per id on the share.
        QCOMPARE(entries(remote + "/Devices"), (QStringList { "8101.json", "8101.zip", "8102.json", "8102.zip" }));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestCloudSyncPath)
#include "tst_cloudsyncpath.moc"
