// The queue of the bedside's reports as the HTTPS peer sees it: one request at a time, in the
// order the reports were made, each with its own time; kept while the service is away, also
// across a restart (its file), and sent when the service answers again; a report the service
// refuses for good is dropped and said; a damaged file is kept aside, never sent or written over.
#include "support/HospitalPeer.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/ReportOutbox.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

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
    void refusedForGoodIsDropped_data();
    void refusedForGoodIsDropped();
    void damagedFileIsKeptAside();

private:
    // The report posts the peer received, in arrival order: (path, body).
    QList<QPair<QString, QJsonObject>> posts() const;
    QString storeFile() const { return TestEnvironment::instance()->home() + "/reports/HospitalReports.json"; }

    std::unique_ptr<HospitalPeer> peer;
    bool peerStopped = false;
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
    QFile::remove(storeFile());
    QFile::remove(storeFile() + ".damaged");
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
    QVERIFY(!QFile::exists(storeFile()));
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
        QVERIFY(QFile::exists(storeFile()));
    }
    QVERIFY(QFile::exists(storeFile()));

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
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(storeFile()), 5000);
    QVERIFY(restarted.pendingSummary().isEmpty());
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

void TestReportOutbox::damagedFileIsKeptAside()
{
    QVERIFY(QDir().mkpath(QFileInfo(storeFile()).absolutePath()));
    const QByteArray damaged =
        R"({"version":1,"reports":[{"kind":2,"path":"api/EventActions/alert","made":1,"body":{}},)"
        R"({"kind":2,"path":"../../etc/x","made":2,"body":{}}]})";
    QFile f(storeFile());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    {
        ReportOutbox outbox(nullptr, &mutex, storeFile());
        QCOMPARE(outbox.pendingCount(), 0);
        QTest::qWait(300);
    }
    QCOMPARE(peer->requests().size(), 0);
    QFile aside(storeFile() + ".damaged");
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), damaged);
    QVERIFY(!QFile::exists(storeFile()));
}

VELKOR_TEST_GUILESS_MAIN(TestReportOutbox)
#include "tst_reportoutbox.moc"
