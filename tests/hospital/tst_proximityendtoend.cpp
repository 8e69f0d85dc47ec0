// The beacon road of the application object on loopback: anchor reports sent over UDP to the
// receiver on its thread reach the proximity detector, and the mapper shows the nurse whose tag
// they carry in the bed parameters, the ward list coming from the HTTPS peer.
#include "support/BeaconReports.h"
#include "support/HospitalPeer.h"
#include "support/TemporarySysfs.h"
#include "support/TestEnvironment.h"

#include "DefaultSettings.h"
#include "Helper.h"
#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Proximity/BeaconReceiver.h"
#include "Proximity/ProximityDetector.h"
#include "Velkor.h"

#include <QDateTime>
#include <QTest>
#include <QUdpSocket>

using namespace VelkorTest;

namespace {

// Has to equal the AssignedTag in the staff answer below, since that match is what turns a report
// into Ann's name.
const QString kAnnTag = QStringLiteral("AA:00:00:00:00:01");

} // namespace

class TestProximityEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void udpReportsShowTheNurse();

private:
    std::unique_ptr<HospitalPeer> peer;
};

void TestProximityEndToEnd::initTestCase()
{
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    QVERIFY(TestCertificates::trustTestCa());
    peer = std::make_unique<HospitalPeer>();
    QVERIFY2(peer->start(), qPrintable(peer->errorString()));
    PeerRoute staff;
    staff.path = "/wsDev/api/Staff";
    staff.body = R"([{"Id":"n-3","Firstname":"Ann","Lastname":"Lee","AssignedTag":"AA:00:00:00:00:01"}])";
    peer->setRoutes({ staff });
}

void TestProximityEndToEnd::cleanupTestCase()
{
    peer.reset();
}

void TestProximityEndToEnd::udpReportsShowTheNurse()
{
    // Declared ahead of the application object, so it is destroyed after it.
    TemporarySysfs sysfs(TestEnvironment::instance()->makeTempDir("sysfs"));
    sysfs.install();
    // The order matters: clear, fill in the defaults, then override single values, all before the
    // application object is constructed.
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    TestEnvironment::pointUpdatesAtLoopback();
    Helper::getInstance()->setSetting("selectedApp", 5);
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", peer->baseAddress());
    // A path below the test's own home keeps the run away from a real sensor device.
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", TestEnvironment::instance()->home() + "/no-such-tty");
    Helper::getInstance()->setSetting("Proximity/BeaconReceiverEnabled", true);
    // Port 0 lets the system choose a free UDP port, so the test cannot collide with another
    // listener; the number chosen is read from boundPort.
    Helper::getInstance()->setSetting("Network/BeaconScannerUdpPort", "0");
    Helper::getInstance()->setSetting("Network/BeaconAnchorAddresses", "");

    Velkor velkor;
    BeaconReceiver* receiver = velkor.getBeaconReceiver();
    HospitalBedParameters* params = velkor.getHospitalBedParameters();
    QVERIFY(receiver && params && velkor.getProximityDetector() && velkor.getProximityMapper());
    // The receiver binds on its own thread, so the port is polled. While it is 0 there is no
    // destination for the datagrams.
    QTRY_VERIFY_WITH_TIMEOUT(receiver->boundPort() != 0, 15000);
    // With the ward list already loaded, the later wait covers only the way from the datagram to
    // the bed parameters.
    QTRY_VERIFY_WITH_TIMEOUT(!velkor.getHospitalController()->getNurseData().isEmpty(), 15000);

    // The anchor keeps reporting the tag, as one does, until the nurse shows.
    QUdpSocket socket;
    // Declared after the socket its handler uses, so the timer is destroyed first.
    QTimer anchor;
    connect(&anchor, &QTimer::timeout, [&] {
        // Built anew for each shot, so every report carries the current time.
        const QByteArray datagram =
            beaconReport("B8:27:EB:7F:E7:3B", QDateTime::currentMSecsSinceEpoch(), kAnnTag, qint8(-55));
        socket.writeDatagram(datagram, QHostAddress::LocalHost, receiver->boundPort());
    });
    anchor.start(100);
    // The wait runs the event loop, which also fires the anchor timer: one report per 100 ms, at
    // most about 200 in 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(params->getNurseName(), QString("Ann Lee"), 20000);
    // Checked without another wait: once the name shows, the flag and the id must be set too.
    QVERIFY(params->getNurseAtBed());
    QCOMPARE(params->getNurseID(), QString("n-3"));
    anchor.stop();
}

VELKOR_TEST_GUILESS_MAIN(TestProximityEndToEnd)
#include "tst_proximityendtoend.moc"
