// The proximity mapper between a detector on a settable clock and a hospital controller whose
// ward lists come from the HTTPS peer: the nurse at the bed against the threshold, the first
// miss and the held presence flag, the room, the nurse list, tag names, and nurses or rooms
// without a tag.
#include "HospitalFixture.h"

#include "Proximity/ProximityDetector.h"
#include "Proximity/ProximityMapper.h"

#include <QSignalSpy>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const QString kAnnTag = QStringLiteral("AA:00:00:00:00:01");
const QString kCyTag = QStringLiteral("AA:00:00:00:00:04");
const QString kRoomTag = QStringLiteral("AA:00:00:00:00:02");
const QString kSharedTag = QStringLiteral("AA:00:00:00:00:03");
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1700000000000LL);

// Bo has no tag; Dee's tag is also room 102's.
const QByteArray kStaff = R"([{"Id":"n-3","Firstname":"Ann","Lastname":"Lee","AssignedTag":"AA:00:00:00:00:01"},)"
                          R"({"Id":"n-4","Firstname":"Bo","Lastname":"Kim"},)"
                          R"({"Id":"n-5","Firstname":"Cy","Lastname":"Ng","AssignedTag":"AA:00:00:00:00:04"},)"
                          R"({"Id":"n-6","Firstname":"Dee","Lastname":"Ho","AssignedTag":"AA:00:00:00:00:03"}])";
const QByteArray kRooms = R"([{"Id":"12","RoomNumber":"101","AssignedTag":"AA:00:00:00:00:02"},)"
                          R"({"Id":"13","RoomNumber":"102","AssignedTag":"AA:00:00:00:00:03"},)"
                          R"({"Id":"14","RoomNumber":"103"}])";

PeerRoute route(const QString& path, const QByteArray& body)
{
    PeerRoute r;
    r.path = "/wsDev/" + path;
    r.body = body;
    return r;
}

} // namespace

class TestProximityMapper : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nurseAtBedAgainstThreshold_data();
    void nurseAtBedAgainstThreshold();
    void firstMissThenPresenceDrops();
    void roomsFromAllRooms();
    void nurseListAndTagNames();
    void untaggedItemsMatchNothing();

private:
    // Samples of one tag at `rssi`, averaged at the current moment, then one mapper tick.
    void hear(const QString& tag, int rssi);
    void tick();

    BedSurroundings around;
    std::unique_ptr<Bed> bed;
    std::unique_ptr<ProximityDetector> detector;
    std::unique_ptr<ProximityMapper> mapper;
    QDateTime now;
};

void TestProximityMapper::initTestCase()
{
    const QString error = around.startCase();
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestProximityMapper::cleanupTestCase()
{
    QVERIFY(around.endCase());
}

void TestProximityMapper::init()
{
    around.startTest();
    Helper::getInstance()->setSetting("Proximity/thresholdNextProximity", -70);
    Helper::getInstance()->setSetting("Proximity/thresholdRoomLevelProximity", -80);
    Helper::getInstance()->setSetting("Proximity/mSecsToAverage", 2000);
    PeerRoute time;
    time.path = kTimePath;
    time.contentType = "text/plain";
    time.epochSeconds = true;
    around.peer->setRoutes({ time, route("api/Staff", kStaff), route("api/Room", kRooms) });

    bed = std::make_unique<Bed>();
    bed->build(fastTiming());
    HospitalController* c = bed->controller.get();
    QTRY_VERIFY_WITH_TIMEOUT(c->getNurseData().size() == 4 && c->getAllRoomData().size() == 3, 15000);

    now = kStart;
    detector = std::make_unique<ProximityDetector>();
    detector->getUpdateTimer()->stop();
    detector->setClock([this] { return now; });
    mapper = std::make_unique<ProximityMapper>(nullptr, bed->params.get(), detector.get(), c);
    mapper->getUpdateTimer()->stop();
}

void TestProximityMapper::cleanup()
{
    mapper.reset();
    detector.reset();
    bed.reset();
    around.endTest();
}

void TestProximityMapper::hear(const QString& tag, int rssi)
{
    now = now.addMSecs(ProximityDetector::kUpdateIntervalMs);
    detector->newRSSI(tag, quint64(now.toMSecsSinceEpoch()), qint8(rssi));
    QVERIFY(QMetaObject::invokeMethod(detector.get(), "update"));
}

void TestProximityMapper::tick()
{
    mapper->updateProximity();
}

void TestProximityMapper::nurseAtBedAgainstThreshold_data()
{
    QTest::addColumn<int>("rssi");
    QTest::addColumn<bool>("atBed");
    QTest::newRow("-70 is not at the bed") << -70 << false;
    QTest::newRow("-69 is") << -69 << true;
}

void TestProximityMapper::nurseAtBedAgainstThreshold()
{
    QFETCH(int, rssi);
    QFETCH(bool, atBed);
    HospitalBedParameters* p = bed->params.get();
    hear(kAnnTag, rssi);
    tick();
    QCOMPARE(p->getNurseAtBed(), atBed);
    QCOMPARE(p->getNurseName(), atBed ? QString("Ann Lee") : QString("-"));
    QCOMPARE(p->getNurseID(), atBed ? QString("n-3") : QString("0"));
    QVERIFY(!atBed || p->getLastNurseVisit().isValid());

    // A threshold changed in the settings applies at the next tick.
    Helper::getInstance()->setSetting("Proximity/thresholdNextProximity", rssi - 1);
    tick();
    QVERIFY(p->getNurseAtBed());
    QCOMPARE(p->getNurseName(), QString("Ann Lee"));
}

void TestProximityMapper::firstMissThenPresenceDrops()
{
    HospitalBedParameters* p = bed->params.get();
    // Two nurses equally strong: the lower tag address wins.
    now = now.addMSecs(ProximityDetector::kUpdateIntervalMs);
    detector->newRSSI(kCyTag, quint64(now.toMSecsSinceEpoch()), -60);
    hear(kAnnTag, -60);
    tick();
    QCOMPARE(p->getNurseName(), QString("Ann Lee"));
    QVERIFY(p->getNurseAtBed());

    // Both leave the window: name and id go at the first tick, the flag is held 5 s.
    now = now.addMSecs(5000);
    QVERIFY(QMetaObject::invokeMethod(detector.get(), "update"));
    QSignalSpy flag(p, &HospitalBedParameters::nurseAtBedChanged);
    tick();
    QCOMPARE(p->getNurseName(), QString("-"));
    QCOMPARE(p->getNurseID(), QString("0"));
    QVERIFY(p->getNurseAtBed());
    QTRY_VERIFY_WITH_TIMEOUT(!p->getNurseAtBed(), 20000);
    QCOMPARE(flag.count(), 1);
}

void TestProximityMapper::roomsFromAllRooms()
{
    HospitalBedParameters* p = bed->params.get();
    p->setRoomIdDetected("old");
    tick(); // nothing heard: -127, no room
    QVERIFY(!p->getRoomDetected());
    QCOMPARE(p->getRoomNumberDetected(), QString("-"));

    hear(kRoomTag, -79);
    tick();
    QVERIFY(p->getRoomDetected());
    QCOMPARE(p->getRoomNumberDetected(), QString("101"));
    QCOMPARE(p->getRoomIdDetected(), QString("12"));

    hear(kRoomTag, -80); // the previous sample still counts: (-79 - 80) / 2 = -79.5 -> -79
    hear(kRoomTag, -85);
    tick();
    QVERIFY(!p->getRoomDetected());
    QCOMPARE(p->getRoomNumberDetected(), QString("-"));
    QCOMPARE(p->getRoomIdDetected(), QString("12")); // the id is left as it was
}

void TestProximityMapper::nurseListAndTagNames()
{
    hear(kCyTag, -65);
    hear(kAnnTag, -75);
    mapper->updateProximity();
    // Heard first, closest first; then the rest in text order. Bo has no tag and is not listed.
    QCOMPARE(bed->params->getNurseList(), QStringList({ "Cy Ng", "Ann Lee", "Dee Ho" }));

    QCOMPARE(mapper->getTagName(kAnnTag), QString("Ann Lee"));
    QCOMPARE(mapper->getTagName(kSharedTag), QString("102")); // the room wins
    QCOMPARE(mapper->getTagName("C0:FF:EE:00:11:22"), QString("C0:FF:EE:00:11:22"));

    // The shared tag still counts as a nurse tag.
    hear(kSharedTag, -40);
    tick();
    QCOMPARE(bed->params->getNurseName(), QString("Dee Ho"));

    // A new list in which the tag lost its nurse: no nurse at the next tick.
    around.peer->setRoutes({ route("api/Staff", R"([{"Id":"n-3","Firstname":"Ann","Lastname":"Lee"}])") });
    QSignalSpy nurses(bed->controller.get(), &HospitalController::nurseListUpdateDone);
    bed->controller->loadNurseData();
    QTRY_VERIFY_WITH_TIMEOUT(nurses.count() > 0 && bed->controller->getNurseData().size() == 1, 15000);
    hear(kSharedTag, -40);
    tick();
    QCOMPARE(bed->params->getNurseName(), QString("-"));
}

void TestProximityMapper::untaggedItemsMatchNothing()
{
    // A report with an empty tag address must not find the nurse or the room without a tag.
    hear(QString(), -40);
    tick();
    QCOMPARE(bed->params->getNurseName(), QString("-"));
    QVERIFY(!bed->params->getRoomDetected());
    QCOMPARE(mapper->getTagName(QString()), QString());
}

VELKOR_TEST_GUILESS_MAIN(TestProximityMapper)
#include "tst_proximitymapper.moc"
