// The hospital controller's side of nurse visits, medication and the ward: presence and visit
// annotations in the bed measurement, the events and applications the HTTPS peer receives, the
// ward position setters with the list requests they cause, the 61-tick refresh and the beacon
// tag list read from another thread while the lists are replaced.
#include "HospitalFixture.h"

#include "Proximity/BeaconScanner.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const QByteArray kStaff = R"([{"Id":"n-3","Firstname":"Ann","Lastname":"Lee","AssignedTag":"AA:00:00:00:00:01"},)"
                          R"({"Id":"n-4","Firstname":"Bo","Lastname":"Kim"}])";
const QByteArray kRooms = R"([{"Id":"12","RoomNumber":"101","AssignedTag":"AA:00:00:00:00:02"},)"
                          R"({"Id":"13","RoomNumber":"102","AssignedTag":"AA:00:00:00:00:03"}])";

PeerRoute route(const QString& path, const QByteArray& body)
{
    PeerRoute r;
    r.path = "/wsDev/" + path;
    r.body = body;
    return r;
}

// The service's time (so that the measurement starts) and the ward lists.
QList<PeerRoute> wardRoutes()
{
    PeerRoute time;
    time.path = kTimePath;
    time.contentType = "text/plain";
    time.epochSeconds = true;
    return { time,
             route("api/Staff", kStaff),
             route("api/Room", kRooms),
             route("api/Room/12/Section", R"([{"Id":"s1","Name":"A"}])"),
             route("api/Patient", R"({"Patients":[{"Id":"p-1","Lastname":"L","Firstname":"F"}]})"),
             route("api/Department", R"([{"Id":"7","Name":"Cardiology"}])"),
             route("api/Medication", R"([{"GuidId":"g-1","Name":"A"}])"),
             route("api/Medication/apply", R"({"Result":"ok"})") };
}

QList<PeerRequest> requestsTo(const HospitalPeer& peer, const QString& prefix)
{
    QList<PeerRequest> found;
    for (const PeerRequest& r : peer.requests()) {
        if (r.path.startsWith("/wsDev/" + prefix))
            found.append(r);
    }
    return found;
}

QStringList targets(const QList<PeerRequest>& requests)
{
    QStringList t;
    for (const PeerRequest& r : requests)
        t << r.target;
    return t;
}

QJsonObject bodyOf(const PeerRequest& r)
{
    return QJsonDocument::fromJson(r.body).object();
}

} // namespace

class TestNurseVisits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void visitCauseTexts_data();
    void visitCauseTexts();
    void presenceVisitsAndMedication();
    void medicationAnswer_data();
    void medicationAnswer();
    void wardPositionAndLists();
    void tagListFromAnotherThread();
    void refusedPatientListRenewsToken();

private:
    // A started bed whose per-second tick the test runs itself.
    bool startBed(Bed& bed)
    {
        HospitalController::Timing timing = fastTiming();
        timing.secondMs = 3600000;
        bed.build(timing);
        return bed.waitStarted();
    }

    BedSurroundings around;
    std::unique_ptr<HospitalPeer>& peer = around.peer;
};

void TestNurseVisits::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestNurseVisits::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestNurseVisits::init()
{
    around.startTest();
    peer->setRegistration(PeerRegistration());
    peer->setRoutes(wardRoutes());
    peer->clearRequests();
}

void TestNurseVisits::cleanup()
{
    around.endTest();
}

void TestNurseVisits::visitCauseTexts_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<QString>("text");
    QTest::newRow("alarm") << int(HospitalController::CAUSE_ALARM) << "Alarm";
    QTest::newRow("repositioning") << int(HospitalController::CAUSE_REPOSITIONING) << "Repositioning";
    QTest::newRow("medication") << int(HospitalController::CAUSE_MEDICATION) << "Medication";
    QTest::newRow("absence") << int(HospitalController::CAUSE_ABSENCE) << "Absence Of Patient";
    QTest::newRow("suppression") << int(HospitalController::CAUSE_ALARM_SUPPRESSION) << "Alarm Suppression";
    QTest::newRow("7") << 7 << "Unknown Cause";
    QTest::newRow("-1") << -1 << "Unknown Cause";
}

void TestNurseVisits::visitCauseTexts()
{
    QFETCH(int, cause);
    QFETCH(QString, text);
    HospitalController plain;
    QCOMPARE(plain.visitCauseToString(cause), text);
}

// A nurse's tag comes and goes, visits of every cause are logged, then a medication: the peer
// gets the bluetooth events for the nurse at the bed, an alert and a repositioning event for the
// visiting nurses and the application for the last of them; the bed measurement, read back from
// disk, holds the presence, visit and medication annotations with their colours.
void TestNurseVisits::presenceVisitsAndMedication()
{
    ShiftedClock clock;
    Helper::getInstance()->setSetting("Hospital/PatientId", "p-1");
    {
        Bed bed;
        QVERIFY(startBed(bed));
        HospitalController* c = bed.controller.get();
        c->lockScreen();
        QCOMPARE(c->getScreenState(), int(HospitalController::Locked));

        bed.params->setNurseID("n-3");
        bed.params->setNurseAtBed(true);
        QCOMPARE(c->getScreenState(), int(HospitalController::Unlocked));
        // The bed parameters let go of the nurse before they report the absence.
        bed.params->setNurseID("0");
        bed.params->setNurseAtBed(false);

        c->logNurseVisit("n-5", HospitalController::CAUSE_REPOSITIONING);
        c->logNurseVisit("n-6", HospitalController::CAUSE_ALARM);
        c->logNurseVisit("n-8", HospitalController::CAUSE_ABSENCE);
        c->logNurseVisit("n-9", HospitalController::CAUSE_ALARM_SUPPRESSION);
        c->logNurseVisit("n-7", HospitalController::CAUSE_MEDICATION);
        QCOMPARE(Helper::getInstance()->getSetting("Hospital/LastVisitedNurseId").toString(), QString("n-7"));
        c->logMedication("g-1");

        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*peer, "api/EventActions").size(), 4, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*peer, "api/Medication/apply").size(), 1, 15000);
        // Late posts of other causes would show up here.
        QTest::qWait(200);
        const QList<PeerRequest> events = requestsTo(*peer, "api/EventActions");
        QStringList seen;
        for (const PeerRequest& e : events) {
            const QJsonObject body = bodyOf(e);
            QCOMPARE(body.value("PatientId").toString(), QString("p-1"));
            QVERIFY(body.value("UnixTimestamp").toDouble() > 1e12);  // milliseconds
            seen << e.path.section('/', -1) + " " + body.value("Amount").toString() + " "
                    + body.value("UserId").toString();
        }
        seen.sort();
        QCOMPARE(seen, (QStringList { "alert 0 n-6", "bluetooth 0 n-3", "bluetooth 1 n-3", "repositioning 1 n-5" }));
        const QJsonObject applied = bodyOf(requestsTo(*peer, "api/Medication/apply").first());
        QCOMPARE(applied.value("UserId").toString(), QString("n-7"));
        QCOMPARE(applied.value("MedicationId").toString(), QString("g-1"));
        c->saveToDisk();
    }

    StoredMeasurement m = reloadBedMeasurement();
    QVERIFY(m);
    QStringList annotations;
    for (const QVariant& a : m->getAnnotationsQml("7b", quint16(Track::USER_TAG_ONE))) {
        const QVariantMap map = a.toMap();
        const int type = map.value("type").toInt();
        if (type == 3)
            annotations << QString("3 %1 %2 %3")
                               .arg(map.value("present").toBool() ? "present" : "absent",
                                    map.value("nurseID").toString(), map.value("color").toString());
        else if (type == 4)
            annotations << QString("4 %1 %2 %3")
                               .arg(map.value("nurseID").toString(), map.value("color").toString())
                               .arg(map.value("cause").toInt());
        else if (type == 2)
            annotations << QString("2 %1 %2 %3")
                               .arg(map.value("medicationID").toString(), map.value("color").toString(),
                                    map.value("icon").toString());
    }
    QCOMPARE(annotations, (QStringList { "3 present n-3 violet", "3 absent n-3 violet", "4 n-5 green 1",
                                         "4 n-6 green 0", "4 n-8 green 3", "4 n-9 green 4", "4 n-7 green 2",
                                         "2 g-1 pink brixo/medication" }));
}

// The medication dialog learns the service's answer to an application: logged on success,
// failed on a refusal for good, waiting when the service could not take it (it is sent again),
// and nothing before the answer arrives. Without a chosen patient nothing is sent and it fails.
void TestNurseVisits::medicationAnswer_data()
{
    QTest::addColumn<QString>("patient");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("accepted") << "p-1" << 200 << "logged";
    QTest::newRow("refused") << "p-1" << 400 << "failed";
    QTest::newRow("service error") << "p-1" << 500 << "pending";
    QTest::newRow("no patient") << "" << 200 << "failed";
}

void TestNurseVisits::medicationAnswer()
{
    QFETCH(QString, patient);
    QFETCH(int, status);
    QFETCH(QString, outcome);
    Helper::getInstance()->setSetting("Hospital/PatientId", patient);
    QList<PeerRoute> routes = wardRoutes();
    for (PeerRoute& r : routes) {
        if (r.path == "/wsDev/api/Medication/apply") {
            r.status = status;
            r.delayMs = 300;
        }
    }
    peer->setRoutes(routes);

    ShiftedClock clock;
    Bed bed;
    QVERIFY(startBed(bed));
    HospitalController* c = bed.controller.get();
    QSignalSpy done(c, &HospitalController::medicationLogged);
    QSignalSpy failed(c, &HospitalController::medicationLogFailed);
    QSignalSpy pending(c, &HospitalController::medicationPending);
    c->logMedication("g-1");
    if (patient.isEmpty()) {
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QString("No patient is chosen for this bed: the medication was not logged."));
        QTest::qWait(300);
        QCOMPARE(requestsTo(*peer, "api/Medication/apply").size(), 0);
        return;
    }
    QCOMPARE(done.count() + failed.count() + pending.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count() + failed.count() + pending.count(), 1, 15000);
    QCOMPARE(done.count(), outcome == "logged" ? 1 : 0);
    QCOMPARE(failed.count(), outcome == "failed" ? 1 : 0);
    QCOMPARE(pending.count(), outcome == "pending" ? 1 : 0);
    if (outcome == "failed")
        QVERIFY(failed.first().first().toString().contains("HTTP 400"));
}

// Choosing a department reloads its rooms, choosing a room its sections and patients; the
// settings follow, and the nurse and all-room lists come again on the 61st tick.
void TestNurseVisits::wardPositionAndLists()
{
    ShiftedClock clock;
    Bed bed;
    QVERIFY(startBed(bed));
    HospitalController* c = bed.controller.get();
    // The lists of the construction: nurses, medication, departments, rooms, patients.
    QTRY_VERIFY_WITH_TIMEOUT(!c->getNurseData().isEmpty() && !c->getMedicationData().isEmpty()
                                 && !c->getDepartmentData().isEmpty() && !c->getRoomData().isEmpty()
                                 && !c->getAllRoomData().isEmpty() && !c->getPatientData().isEmpty(),
                             15000);
    QCOMPARE(c->property("departmentData").value<QList<QObject*>>().first()->property("DepartmentName").toString(),
             QString("Cardiology"));
    QCOMPARE(c->getRoomNumber(), QString("TestRoom01"));
    // Both nurse requests of the construction (the list's own and the controller's) arrived.
    QTRY_COMPARE_WITH_TIMEOUT(requestsTo(*peer, "api/Staff").size(), 2, 15000);
    QVERIFY(targets(requestsTo(*peer, "api/Patient")).contains("/wsDev/api/Patient?RoomNumber=TestRoom01"));
    peer->clearRequests();

    QSignalSpy departmentChanged(c, &HospitalController::departmentIDChanged);
    QSignalSpy rooms(c, &HospitalController::roomListUpdateDone);
    c->setDepartment("7", "Cardiology");
    QCOMPARE(departmentChanged.count(), 1);
    QCOMPARE(c->getDepartmentID(), QString("7"));
    QCOMPARE(c->getDepartmentName(), QString("Cardiology"));
    // Requests of the construction may still be answered meanwhile: wait for the chosen ones.
    QTRY_VERIFY_WITH_TIMEOUT(targets(requestsTo(*peer, "api/Room")).contains("/wsDev/api/Room?departmentId=7"),
                             15000);
    QTRY_VERIFY_WITH_TIMEOUT(rooms.count() > 0, 15000);

    QSignalSpy sections(c, &HospitalController::roomSectionListUpdateDone);
    QSignalSpy patients(c, &HospitalController::patientListUpdateDone);
    c->setRoom("12", "101");
    QCOMPARE(c->getRoomId(), QString("12"));
    QCOMPARE(c->getRoomNumber(), QString("101"));
    QTRY_VERIFY_WITH_TIMEOUT(sections.count() > 0 && patients.count() > 0, 15000);
    QCOMPARE(c->getRoomSectionData().first()->property("Name").toString(), QString("A"));
    QVERIFY(targets(requestsTo(*peer, "api/Room/")).contains("/wsDev/api/Room/12/Section"));
    QTRY_VERIFY_WITH_TIMEOUT(targets(requestsTo(*peer, "api/Patient")).contains("/wsDev/api/Patient?RoomNumber=101"),
                             15000);

    QSignalSpy bedChanged(c, &HospitalController::bedNumberChanged);
    c->setPatient("p-1", "F L");
    c->setBedNumber("2");
    c->setBedId("s1");
    QCOMPARE(c->getPatientId(), QString("p-1"));
    QCOMPARE(c->getBedNumber(), QString("2"));
    QCOMPARE(Helper::getInstance()->getSetting("Hospital/BedId").toString(), QString("s1"));
    QCOMPARE(bedChanged.count(), 2);

    // The refresh: nothing on the first 60 ticks, nurses and all rooms on the 61st.
    peer->clearRequests();
    for (int tick = 1; tick <= 60; ++tick)
        c->secondPassed();
    QTest::qWait(300);
    QVERIFY(requestsTo(*peer, "api/Staff").isEmpty());
    c->secondPassed();
    QTRY_VERIFY_WITH_TIMEOUT(!requestsTo(*peer, "api/Staff").isEmpty() && !requestsTo(*peer, "api/Room").isEmpty(),
                             15000);
    QVERIFY(targets(requestsTo(*peer, "api/Room")).contains("/wsDev/api/Room"));
}

// The beacon scanner's thread reads the tag list while the GUI thread replaces the nurse and
// room lists many times (run under ThreadSanitizer as well): every copy it gets is whole.
void TestNurseVisits::tagListFromAnotherThread()
{
    ShiftedClock clock;
    Helper::getInstance()->setSetting("Hospital/DepartmentID", "7");
    Bed bed;
    BeaconScanner scanner; // never started: it only takes the known tags here
    bed.scanner = &scanner;
    QVERIFY(startBed(bed));
    HospitalController* c = bed.controller.get();
    const QStringList expected { "AA:00:00:00:00:01", "", "AA:00:00:00:00:02", "AA:00:00:00:00:03" };
    QTRY_COMPARE_WITH_TIMEOUT(c->getTagsMacList(), expected, 15000);
    // The scanner knows the same tags, so their reports count as known.
    const QStringList known = scanner.knownTags();
    QCOMPARE(QSet<QString>(known.cbegin(), known.cend()), QSet<QString>(expected.cbegin(), expected.cend()));

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> torn { 0 };
    QThread* reader = QThread::create([&]() {
        while (!stop.load()) {
            const QStringList tags = c->getTagsMacList();
            if (tags != expected)
                torn.fetch_add(1);
            reads.fetch_add(1);
        }
    });
    reader->start();
    QSignalSpy nursesDone(c, &HospitalController::nurseListUpdateDone);
    QSignalSpy roomsDone(c, &HospitalController::roomListUpdateDone);
    for (int round = 0; round < 5; ++round) {
        c->loadNurseData();
        c->loadRoomData();
        QTRY_VERIFY_WITH_TIMEOUT(nursesDone.count() > round && roomsDone.count() > round, 15000);
    }
    stop.store(true);
    QVERIFY(reader->wait(15000));
    delete reader;
    QVERIFY(reads.load() > 0);
    QCOMPARE(torn.load(), 0);
    QVERIFY(targets(requestsTo(*peer, "api/Room")).contains("/wsDev/api/Room?departmentId=7"));
}

// A 401 answer to the patient list renews the token and ends with registeringSuccessful(),
// although no registration was started; the patients already shown stay.
void TestNurseVisits::refusedPatientListRenewsToken()
{
    ShiftedClock clock;
    PeerRegistration service;
    service.passCode = "1234";
    service.deviceId = "dev-1";
    service.deviceName = "Bed 1";
    service.devicePassword = "pw-1";
    service.guarded = QStringList { "/wsDev/api/Patient" };
    peer->setRegistration(service);
    QList<PeerRoute> routes = wardRoutes();
    routes.erase(std::remove_if(routes.begin(), routes.end(),
                                [](const PeerRoute& r) { return r.path == "/wsDev/api/Patient"; }),
                 routes.end());
    peer->setRoutes(routes);

    HospitalController::Timing timing = fastTiming();
    timing.secondMs = 3600000;
    timing.tokenRequestDelayMs = 50;
    Bed bed;
    bed.build(timing);
    HospitalController* c = bed.controller.get();
    QSignalSpy succeeded(c, &HospitalController::registeringSuccessful);
    c->registerWebTobra("1234");
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, 20000);

    // The service revokes the token: the next patient request is refused.
    service.epoch = 1;
    peer->setRegistration(service);
    peer->clearRequests();
    c->loadPatientData();
    QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 2, 20000);
    QVERIFY(!requestsTo(*peer, "Token").isEmpty());
}

VELKOR_TEST_GUILESS_MAIN(TestNurseVisits)
#include "tst_nursevisits.moc"
