// The queue of the bedside's reports as the HTTPS peer sees it: one request at a time, in the
// order the reports were made, each with its own time; kept while the service is away, also
// across a restart (its files), and sent when the service answers again; what a nurse made and
// alarm reports on disk before they are sent (a frozen service, then a power cut); alarm reports
// never dropped at the queue's bound; an outage that costs an appended line per report, not the
// whole queue; an earlier version's file loads; a report the service refuses for good is dropped
// and said; a damaged file is kept aside, never sent or written over.
#include "support/HospitalPeer.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/ReportOutbox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace VelkorTest;

namespace {

QJsonObject eventBody(qint64 madeMs, const QString& amount)
{
    return { { "UserId", "n-1" }, { "PatientId", "p-1" }, { "Amount", amount }, { "UnixTimestamp", madeMs } };
}

// A monitoring item as far as the queue reads it: its time and the state it reports.
QJsonObject item(qint64 madeMs, int bedExitAlert, int controlSignal)
{
    return { { "UnixTimestamp", madeMs },
             { "BedExit", QJsonObject { { "Alert", bedExitAlert }, { "Call", 0 } } },
             { "Mobility", QJsonObject { { "Alert", false }, { "Call", 0 } } },
             { "Measures", QJsonObject { { "ControlSignal", controlSignal }, { "Mass", int(madeMs % 100) } } } };
}

} // namespace

class TestReportOutbox : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void oneAtATimeInTheOrderMade();
    void keptThroughAnOutageAndARestart();
    void onDiskBeforeItIsSent_data();
    void onDiskBeforeItIsSent();
    void alarmReportsAreNeverDropped();
    void anOutageAppendsEachReport();
    void earlierVersionsFileLoads();
    void refusedForGoodIsDropped_data();
    void refusedForGoodIsDropped();
    void damagedFileIsKeptAside();

private:
    // The report posts the peer received, in arrival order: (path, body).
    QList<QPair<QString, QJsonObject>> posts() const;
    QString storeFolder() const { return TestEnvironment::instance()->home() + "/reports"; }
    QString storeFile() const { return storeFolder() + "/HospitalReports.json"; }
    QString journalFile() const { return storeFolder() + "/HospitalReports.journal"; }

    std::unique_ptr<HospitalPeer> peer;
    bool peerStopped = false;
    bool peerFrozen = false;
    QMutex mutex;
};

void TestReportOutbox::initTestCase()
{
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    QVERIFY(TestCertificates::trustTestCa());
    peer = std::make_unique<HospitalPeer>();
    QVERIFY2(peer->start(), qPrintable(peer->errorString()));
}

void TestReportOutbox::init()
{
    TestEnvironment::clearSettings();
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", peer->baseAddress());
    Helper::getInstance()->setSetting("Hospital/ReportRetryMs", 200);
    QDir(storeFolder()).removeRecursively();
    if (peerFrozen) {
        peer->thaw();
        peerFrozen = false;
    }
    if (peerStopped) {
        QVERIFY2(peer->start(), qPrintable(peer->errorString()));
        peerStopped = false;
    }
    peer->setRoutes({});
    peer->answer("*", 200, "{}");
    peer->clearRequests();
}

QList<QPair<QString, QJsonObject>> TestReportOutbox::posts() const
{
    QList<QPair<QString, QJsonObject>> found;
    for (const PeerRequest& r : peer->requests()) {
        if (r.method == "POST")
            found.append({ r.path.mid(QString("/wsDev/").size()), QJsonDocument::fromJson(r.body).object() });
    }
    return found;
}

// Each answer comes after 300 ms: a burst of reports still reaches the service one after the
// other in the order made, never two at once, and each is reported taken.
void TestReportOutbox::oneAtATimeInTheOrderMade()
{
    PeerRoute slow;
    slow.path = "*";
    slow.body = "{}";
    slow.delayMs = 300;
    peer->setRoutes({ slow });
    ReportOutbox outbox(nullptr, &mutex, storeFile());
    QSignalSpy taken(&outbox, &ReportOutbox::taken);
    const qint64 t0 = 1700000000000;
    outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0, 0, 4));
    outbox.enqueue(ReportOutbox::VisitEvent, "api/EventActions/alert", eventBody(t0 + 1, "0"));
    outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 2, 2, 0));
    outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 3, 0, 0));
    QCOMPARE(outbox.pendingCount(), 4);
    QCOMPARE(peer->requests().size(), 0);
    // While the first waits for its answer the others stay here.
    QTRY_COMPARE_WITH_TIMEOUT(peer->requests().size(), 1, 10000);
    QTest::qWait(150);
    QCOMPARE(peer->requests().size(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 4, 15000);
    const auto sent = posts();
    QCOMPARE(sent.size(), 4);
    QCOMPARE(sent.at(1).first, QString("api/EventActions/alert"));
    for (int i = 0; i < sent.size(); ++i)
        QCOMPARE(sent.at(i).second.value("UnixTimestamp").toDouble(), double(t0 + i));
    QCOMPARE(outbox.pendingCount(), 0);
    QVERIFY(outbox.pendingSummary().isEmpty());
    QVERIFY(QDir(storeFolder()).entryList(QDir::Files).isEmpty());
}

// The service is away: the reports wait, say so, and are kept in their file; monitoring items
// that repeat an unchanged state fold while they wait. The program ends and starts again; the service comes
// back and receives every change in the order made, with the times they were made.
void TestReportOutbox::keptThroughAnOutageAndARestart()
{
    peer->stop();
    peerStopped = true;
    const qint64 t0 = 1700000000000;
    {
        ReportOutbox outbox(nullptr, &mutex, storeFile());
        QSignalSpy delayed(&outbox, &ReportOutbox::delayed);
        outbox.enqueue(ReportOutbox::VisitEvent, "api/EventActions/repositioning", eventBody(t0, "1"));
        QTRY_VERIFY_WITH_TIMEOUT(outbox.isFailing(), 10000);
        outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 1, 0, 2));
        outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 2, 0, 2)); // same state
        outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 3, 0, 2)); // same state
        outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 4, 2, 0)); // bed exit
        outbox.enqueue(ReportOutbox::MedicationApplication, "api/Medication/apply",
                       { { "MedicationId", "g-1" }, { "UnixTimestamp", t0 + 5 } });
        QCOMPARE(delayed.count(), 6);
        // The repetitions are gone; the first report of the state and the change stay.
        QCOMPARE(outbox.pendingCount(), 4);
        QCOMPARE(outbox.pendingSummary(),
                 QString("Not sent yet: 1 visit, 1 medication, 1 alarm report, 1 status report"));
        QTest::qWait(500); // a few retries, all refused by the closed port
        QVERIFY(!QDir(storeFolder()).entryList(QDir::Files).isEmpty());
    }
    QVERIFY(!QDir(storeFolder()).entryList(QDir::Files).isEmpty());

    QVERIFY(peer->start());
    peerStopped = false;
    ReportOutbox restarted(nullptr, &mutex, storeFile());
    QSignalSpy taken(&restarted, &ReportOutbox::taken);
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 4, 15000);
    const auto sent = posts();
    QStringList paths;
    QList<double> times;
    for (const auto& post : sent) {
        paths << post.first;
        times << post.second.value("UnixTimestamp").toDouble();
    }
    QCOMPARE(paths, (QStringList { "api/EventActions/repositioning", "api/MonitoringItem", "api/MonitoringItem",
                                   "api/Medication/apply" }));
    QCOMPARE(times, (QList<double> { double(t0), double(t0 + 1), double(t0 + 4), double(t0 + 5) }));
    QCOMPARE(sent.at(2).second.value("BedExit").toObject().value("Alert").toInt(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(storeFolder()).entryList(QDir::Files).isEmpty(), 5000);
    QVERIFY(restarted.pendingSummary().isEmpty());
}

void TestReportOutbox::onDiskBeforeItIsSent_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body");
    const qint64 t0 = 1700000000000;
    QTest::newRow("visit") << int(ReportOutbox::VisitEvent) << "api/EventActions/alert" << eventBody(t0, "0");
    QTest::newRow("nurse presence") << int(ReportOutbox::PresenceEvent) << "api/EventActions/bluetooth"
                                    << eventBody(t0, "1");
    QTest::newRow("medication") << int(ReportOutbox::MedicationApplication) << "api/Medication/apply"
                                << QJsonObject { { "MedicationId", "g-1" }, { "UnixTimestamp", t0 } };
    QTest::newRow("alarm report") << int(ReportOutbox::MonitoringReport) << "api/MonitoringItem" << item(t0, 2, 0);
}

// The service answers, but slowly: the report is on its way (here the service hangs, frozen).
// The power goes: what the disk held at that moment is all the next start has. A report a nurse
// made, or an alarm report, is among it and reaches the service after the start.
void TestReportOutbox::onDiskBeforeItIsSent()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    const QString afterPowerCut = TestEnvironment::instance()->makeTempDir("after-power-cut");
    {
        ReportOutbox outbox(nullptr, &mutex, storeFile());
        peer->freeze();
        peerFrozen = true;
        outbox.enqueue(ReportOutbox::Kind(kind), path, body);
        QCOMPARE(outbox.pendingCount(), 1);
        QVERIFY(!outbox.isFailing());
        // The disk as the power cut leaves it.
        for (const QString& name : QDir(storeFolder()).entryList(QDir::Files))
            QVERIFY(QFile::copy(storeFolder() + "/" + name, afterPowerCut + "/" + name));
    }
    // Its connection went with it before the service could read the report.
    peer->thaw();
    peerFrozen = false;

    ReportOutbox restarted(nullptr, &mutex, afterPowerCut + "/HospitalReports.json");
    QSignalSpy taken(&restarted, &ReportOutbox::taken);
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 1, 15000);
    const auto sent = posts();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().first, path);
    QCOMPARE(sent.first().second, body);
    QCOMPARE(taken.first().at(1).toInt(), kind);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(afterPowerCut).entryList(QDir::Files).isEmpty(), 5000);
}

// The service is away for long: the queue reaches its bound with status reports. The oldest
// status reports go; the alarm report among them stays and reaches the service when it is back.
void TestReportOutbox::alarmReportsAreNeverDropped()
{
    peer->stop();
    peerStopped = true;
    ReportOutbox outbox(nullptr, &mutex, QString());
    const qint64 t0 = 1700000000000;
    // The first goes out at once and stays first; the alarm report is the oldest waiting one.
    outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0, 0, 2));
    outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 1, 2, 0));
    for (int i = 0; i < ReportOutbox::kMaxEntries; ++i)
        outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + 2 + i, 0, 2 + i % 2));
    QCOMPARE(outbox.pendingCount(), ReportOutbox::kMaxEntries);
    QTRY_VERIFY_WITH_TIMEOUT(outbox.isFailing(), 10000);
    QVERIFY2(outbox.pendingSummary().contains("1 alarm report"), qPrintable(outbox.pendingSummary()));

    QVERIFY(peer->start());
    peerStopped = false;
    outbox.retryNow();
    QTRY_VERIFY_WITH_TIMEOUT(posts().size() >= 2, 15000);
    QCOMPARE(posts().at(1).second.value("UnixTimestamp").toDouble(), double(t0 + 1));
    QCOMPARE(posts().at(1).second.value("BedExit").toObject().value("Alert").toInt(), 2);
}

// A long outage: each report costs an appended line, the queue's file is not written anew at
// each (only now and then, as the line outgrows it). A start after it sends every report in the
// order made, also when the power went in the middle of a line (that line is lost, none before).
void TestReportOutbox::anOutageAppendsEachReport()
{
    peer->stop();
    peerStopped = true;
    const qint64 t0 = 1700000000000;
    constexpr int kReports = 400;
    auto inode = [this]() {
        struct stat st {};
        return ::stat(QFile::encodeName(storeFile()).constData(), &st) == 0 ? quint64(st.st_ino) : quint64(0);
    };
    int rewrites = 0;
    {
        ReportOutbox outbox(nullptr, &mutex, storeFile());
        outbox.enqueue(ReportOutbox::VisitEvent, "api/EventActions/repositioning", eventBody(t0, "1"));
        QTRY_VERIFY_WITH_TIMEOUT(outbox.isFailing(), 10000);
        quint64 last = inode();
        for (int i = 1; i < kReports; ++i) {
            outbox.enqueue(ReportOutbox::MonitoringReport, "api/MonitoringItem", item(t0 + i, 0, 2 + i % 2));
            const quint64 now = inode();
            if (now != last)
                ++rewrites;
            last = now;
        }
        QCOMPARE(outbox.pendingCount(), kReports);
    }
    QVERIFY2(rewrites <= 10, qPrintable(QString("the queue's file was written %1 times for %2 reports")
                                            .arg(rewrites)
                                            .arg(kReports)));
    // The power went while a line was written.
    QFile journal(journalFile());
    QVERIFY(journal.open(QIODevice::WriteOnly | QIODevice::Append));
    journal.write(R"({"seq":100000,"kind":0,"path":"api/Monitor)");
    journal.close();

    QVERIFY(peer->start());
    peerStopped = false;
    ReportOutbox restarted(nullptr, &mutex, storeFile());
    QCOMPARE(restarted.pendingCount(), kReports);
    QSignalSpy taken(&restarted, &ReportOutbox::taken);
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), kReports, 60000);
    const auto sent = posts();
    QCOMPARE(sent.size(), kReports);
    for (int i = 0; i < kReports; ++i)
        QCOMPARE(sent.at(i).second.value("UnixTimestamp").toDouble(), double(t0 + i));
    QTRY_VERIFY_WITH_TIMEOUT(QDir(storeFolder()).entryList(QDir::Files).isEmpty(), 5000);
}

// The queue's file as an earlier version left it after an outage: its reports go, in its order.
void TestReportOutbox::earlierVersionsFileLoads()
{
    QVERIFY(QDir().mkpath(storeFolder()));
    const qint64 t0 = 1700000000000;
    QJsonArray reports;
    reports.append(QJsonObject { { "kind", 2 }, { "path", "api/EventActions/alert" }, { "made", double(t0) },
                                 { "body", eventBody(t0, "0") } });
    reports.append(QJsonObject { { "kind", 0 }, { "path", "api/MonitoringItem" }, { "made", double(t0 + 1) },
                                 { "body", item(t0 + 1, 2, 0) } });
    reports.append(QJsonObject { { "kind", 3 }, { "path", "api/Medication/apply" }, { "made", double(t0 + 2) },
                                 { "body", QJsonObject { { "MedicationId", "g-1" }, { "UnixTimestamp", t0 + 2 } } } });
    QFile f(storeFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject { { "version", 1 }, { "reports", reports } }).toJson(QJsonDocument::Compact));
    f.close();

    ReportOutbox outbox(nullptr, &mutex, storeFile());
    QCOMPARE(outbox.pendingSummary(), QString("Not sent yet: 1 visit, 1 medication, 1 alarm report"));
    QSignalSpy taken(&outbox, &ReportOutbox::taken);
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 3, 15000);
    QStringList paths;
    for (const auto& post : posts())
        paths << post.first;
    QCOMPARE(paths, (QStringList { "api/EventActions/alert", "api/MonitoringItem", "api/Medication/apply" }));
    QTRY_VERIFY_WITH_TIMEOUT(QDir(storeFolder()).entryList(QDir::Files).isEmpty(), 5000);
}

// A 4xx answer that no later try changes drops the report, says so and lets the next go; a
// passing one (401, 408, 429, 5xx) keeps it first and tries again.
void TestReportOutbox::refusedForGoodIsDropped_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("forGood");
    QTest::newRow("400") << 400 << true;
    QTest::newRow("404") << 404 << true;
    QTest::newRow("401") << 401 << false;
    QTest::newRow("429") << 429 << false;
    QTest::newRow("503") << 503 << false;
}

void TestReportOutbox::refusedForGoodIsDropped()
{
    QFETCH(int, status);
    QFETCH(bool, forGood);
    PeerRoute visit;
    visit.path = "/wsDev/api/EventActions/alert";
    visit.status = status;
    visit.body = R"({"Message":"no"})";
    PeerRoute rest;
    rest.path = "*";
    rest.body = "{}";
    peer->setRoutes({ visit, rest });
    ReportOutbox outbox(nullptr, &mutex, storeFile());
    QSignalSpy taken(&outbox, &ReportOutbox::taken);
    QSignalSpy refused(&outbox, &ReportOutbox::refused);
    const quint64 first =
        outbox.enqueue(ReportOutbox::VisitEvent, "api/EventActions/alert", eventBody(1700000000000, "0"));
    outbox.enqueue(ReportOutbox::PresenceEvent, "api/EventActions/bluetooth", eventBody(1700000000001, "1"));
    if (forGood) {
        QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 1, 10000);
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(0).toULongLong(), first);
        QCOMPARE(refused.first().at(2).toString(), QString("HTTP %1").arg(status));
        QCOMPARE(outbox.pendingCount(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(peer->requests().size() >= 3, 10000);
    for (const PeerRequest& r : peer->requests())
        QCOMPARE(r.path, QString("/wsDev/api/EventActions/alert"));
    QCOMPARE(refused.count(), 0);
    QVERIFY(outbox.isFailing());
    QCOMPARE(outbox.pendingCount(), 2);
    // The service takes it now: both go, in order.
    peer->setRoutes({ rest });
    QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 2, 10000);
    QCOMPARE(peer->requests().last().path, QString("/wsDev/api/EventActions/bluetooth"));
    QVERIFY(!outbox.isFailing());
}

// Damaged twice, at two starts: each copy is kept, the earlier one under its name and unchanged.
void TestReportOutbox::damagedFileIsKeptAside()
{
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
    const QList<QByteArray> damaged {
        R"({"version":1,"reports":[{"kind":2,"path":"api/EventActions/alert","made":1,"body":{}},)"
        R"({"kind":2,"path":"../../etc/x","made":2,"body":{}}]})",
        R"({"version":1,"reports":[{"kind":2,"path":"api/EventActions/alert","made":1,"bo)"
    };
    for (const QByteArray& bytes : damaged) {
        QFile f(storeFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        {
            ReportOutbox outbox(nullptr, &mutex, storeFile());
            QCOMPARE(outbox.pendingCount(), 0);
            QTest::qWait(300);
        }
        QVERIFY(!QFile::exists(storeFile()));
    }
    QCOMPARE(peer->requests().size(), 0);
    const QStringList copies =
        QDir(storeFolder()).entryList({ "HospitalReports.json.damaged*" }, QDir::Files, QDir::Name);
    QCOMPARE(copies.size(), 2);
    QFile first(storeFile() + ".damaged");
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), damaged.at(0));
    QFile second(storeFolder() + "/" + copies.last());
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(second.readAll(), damaged.at(1));
}

VELKOR_TEST_GUILESS_MAIN(TestReportOutbox)
#include "tst_reportoutbox.moc"
