// What a bed measurement keeps when the program is killed (kill -9): every sample of the last
// regular save, and a state edge written less than a second before the kill. The bed runs in a
// child process (this executable started with --bed-until-killed <storage folder>) on a fake
// clock; the test kills it with SIGKILL at a moment the child names and reads the folder back.
#include "BedFeeder.h"
#include "HospitalFixture.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <functional>
#include <cstdio>

using namespace HospitalTest;
using namespace VelkorTest;

namespace {

const char* const kChildSwitch = "--bed-until-killed";

// The child: a started bed in `storage` whose empty bed is saved by a regular save, then the
// patient lies down (the state edge to green) and the bed waits for the kill. Prints
// "saved <last sample of the save>" and "edge <sample of the edge>".
int runBedUntilKilled(int argc, char** argv)
{
    // The test's HOME and settings, inherited: a killed child leaves nothing of its own behind.
    QCoreApplication app(argc, argv);
    TestEnvironment::initHelpers();
    const QString storage = QString::fromLocal8Bit(argv[2]);
    qputenv("VELKOR_GPIO_ROOT", QString(storage + "/gpio").toLocal8Bit());
    qputenv("VELKOR_BACKLIGHT_ROOT", QString(storage + "/backlight").toLocal8Bit());
    Helper* helper = Helper::getInstance();
    helper->setSetting("sessions", QStringList { QUrl::fromLocalFile(storage).toString() });
    helper->setSetting("selectedSession", 0);
    helper->setSetting("selectedApp", 5);
    helper->setSetting("Hospital/RestBaseAdress", "https://127.0.0.1:9/wsDev/");
    helper->setSetting("Hospital/BedSensorDevice", storage + "/no-such-tty");
    FakeClock clock;
    TrackFixtures::TrackThread trackThread;
    trackThread.start();

    HospitalController::Timing timing = fastTiming();
    timing.secondMs = 3600000; // the feeder ticks
    HospitalController controller(nullptr, nullptr, nullptr, nullptr, timing);
    // The service's time agrees with the clock: the measurement starts at once.
    QMetaObject::invokeMethod(&controller, "setTime", Q_ARG(QDateTime, clock.now()));
    QElapsedTimer waited;
    waited.start();
    while (!controller.getMeasurement() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!controller.getMeasurement())
        return 1;
    controller.handleSensorOnline(true);
    quint32 edge = 0;
    QObject::connect(&controller, &HospitalController::mobilityStateChanged, [&]() {
        if (controller.getMobilityStateInt() == int(Monitoring::GOOD_ACTIVITY) && edge == 0)
            edge = controller.getCurrentSampleNumber();
    });

    Feeder feed { &controller, &clock };
    feed.run(200, kEmpty);
    controller.saveToDisk(); // what the save timer runs
    std::printf("saved %u\n", controller.getCurrentSampleNumber());
    std::fflush(stdout);
    // Lying until the next tick has drawn the edge, then a few cycles more: less than a second.
    while (edge == 0 || feed.cycles % 20 <= 10)
        feed.cycle(kLying);
    feed.run(5, kLying);
    std::printf("edge %u\n", edge);
    std::fflush(stdout);
    for (;;)
        QThread::msleep(100);
}

} // namespace

class TestBedKill : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void stateEdgeAndRegularSaveSurviveKill();

private:
    TrackFixtures::TrackThread trackThread;
};

void TestBedKill::stateEdgeAndRegularSaveSurviveKill()
{
    const QString storage = TestEnvironment::instance()->makeTempDir("killed");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), { QString::fromLatin1(kChildSwitch), storage });
    QVERIFY(child.waitForStarted(30000));
    quint32 saved = 0;
    quint32 edge = 0;
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (edge == 0 && waited.elapsed() < 120000 && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        out += child.readAllStandardOutput();
        for (const QByteArray& line : out.split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "saved")
                saved = words[1].toUInt();
            if (words.size() == 2 && words[0] == "edge")
                edge = words[1].toUInt();
        }
    }
    QVERIFY2(edge > 0, out.constData());
    QVERIFY(::kill(pid_t(child.processId()), SIGKILL) == 0);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(saved, 200u);

    TrackFixtures::useFreshSession("reader");
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(storage).toString() });
    auto m = reloadBedMeasurement();
    QVERIFY(m);
    // Every sample of the regular save, each once.
    for (Track::TrackIDs id : { Track::K77_BED_SENSOR_TRACK_RAW, Track::K77_BED_SENSOR_TRACK, Track::K77_POSITION,
                                Track::K77_TOTAL_FORCE }) {
        const QList<quint32> numbers = sampleNumbers(trackOf(m.get(), id));
        QVERIFY2(numbers.size() >= int(saved), qPrintable(QString::number(id, 16)));
        for (quint32 n = 1; n <= saved; ++n)
            QVERIFY2(std::binary_search(numbers.cbegin(), numbers.cend(), n), qPrintable(QString::number(n)));
        QVERIFY(std::adjacent_find(numbers.cbegin(), numbers.cend(), std::greater_equal<quint32>()) == numbers.cend());
    }
    // The edge to green on the green, empty-bed and state tracks, written after the save.
    using Point = QPair<quint32, double>;
    const auto edgeOn = [&](Track::TrackIDs id, double before, double after) {
        const QList<Point> points = scalarPoints(trackOf(m.get(), id));
        return points.contains(Point(edge - 1, before)) && points.contains(Point(edge, after));
    };
    QVERIFY(edgeOn(Track::K77_STATE_GREEN, 0.0, 1.0));
    QVERIFY(edgeOn(Track::K77_STATE_BED_EMPTY, 1.0, 0.0));
    QVERIFY(edgeOn(Track::K77_STATE, 0.0, double(Monitoring::GOOD_ACTIVITY)));
}

int main(int argc, char** argv)
{
    if (argc >= 3 && qstrcmp(argv[1], kChildSwitch) == 0)
        return runBedUntilKilled(argc, argv);
    TestEnvironment env;
    QCoreApplication app(argc, argv);
    TestEnvironment::initHelpers();
    TestBedKill tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return VelkorTest::runTests(&tc, argc, argv);
}

#include "tst_bedkill.moc"
