// The user's path through the bedside monitor, end to end: the built program under Xvfb with the
// bed-board simulator's scripted patient on a pseudo-terminal, the HTTPS hospital service with a
// throw-away CA, a temporary sysfs tree for the alarm pins and a recording sudo on PATH. Judged
// only by what a user or a peer sees: requests at the service, pins, files, exit codes, and a
// screenshot of the screen at each step (kept in <build>/screenshots/bedside_path/).
//
// The first run registers, sets the clock, calibrates the empty bed and raises the immobility
// alarm (timeout 1 h in test mode: warning 30 s and alarm 60 s after the last judged movement)
// while the service is down; then the sensor falls silent and comes back, and the program is
// killed. The second run reloads the measurement and raises the bed-exit alarm; SIGTERM ends it.
// A third run, a demonstration, carries the DEMO mark. Each run goes on from what the one before
// stored, so the three are one case.

#include "hospital/HospitalFixture.h"
#include "support/BedsideRig.h"
#include "support/ProcessOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <csignal>
#include <functional>
#include <memory>

using namespace VelkorTest;

namespace {

using HospitalTest::kBedSerial;

const QString kPassCode = "E2E-4711";
const QString kDeviceName = "E2E Bed 7";
const qint64 kServiceAheadSeconds = 7200;  // the service's clock runs 2 h ahead: the program sets its clock

enum ControlSignal { NOT_OCCUPIED = 0, SENSOR_OFFLINE = 1, GOOD_ACTIVITY = 2, WARNING_ACTIVITY = 3, ALARM_ACTIVITY = 4 };

// One monitoring item as the service received it.
struct Post
{
    qint64 time = 0;
    int control = -1;
    int bedExitAlert = -1;
    bool mobilityAlert = false;
    QJsonArray errorCodes;
    QByteArray authorization;
};
using PostMatch = std::function<bool(const Post&)>;

// The paths the program calls while it runs; "down" closes every connection to them.
const char* const kServicePaths[] = { "/wsDev/api/MonitoringItem", "/wsDev/api/Device/Ping",
                                      "/wsDev/api/Device/GetCurrentTimeUTC", "/wsDev/api/TestAuth",
                                      "/wsDev/Token", "/wsDev/api/EventActions/alert" };

// Writes the program's whole output next to the screenshots when the test function ends, passed
// or failed.
class OutputKeeper
{
public:
    OutputKeeper(ProcessOutput& out, const QString& path) : m_out(out), m_path(path) {}
    ~OutputKeeper()
    {
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(m_out.text().toUtf8());
    }

private:
    ProcessOutput& m_out;
    QString m_path;
};

// Pixels of the DEMO band's red in the top 250 rows of a screenshot.
int markRed(const QImage& image)
{
    int red = 0;
    for (int y = 0; y < qMin(250, image.height()); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                ++red;
        }
    }
    return red;
}

// The Qt warnings a start printed, up to the moment of the call: lines in the forms Qt's own
// warnings take ("QEventLoop: ...", "QObject::connect: ...", a Qt logging category such as
// "qt.qpa.xcb: ...", a QML location such as "qrc:/main.qml:12:5: ...") on the standard error,
// which holds what came before the program's message handler from its first line on, and in
// the log on the standard output after it; without the line the tests' environment causes (no
// OpenGL on the display). Fails when the first line is missing (wrong channel).
QString qtWarningsOfStart(QProcess& process, ProcessOutput& out)
{
    static const QRegularExpression form(
        QStringLiteral("^(Q[A-Z][A-Za-z0-9]*(::[A-Za-z0-9_~]+)*: |qt\\.[a-z0-9_.]+: |(qrc|file):\\S*:\\d+(:\\d+)?: )"));
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    if (!errors.contains("Velkor Application started."))
        return "no first line on the standard error:\n" + errors;
    QStringList found;
    for (QString line : (errors + '\n' + out.text()).split('\n')) {
        line.remove('\r');
        if (form.match(line).hasMatch() && line != VelkorProcess::noOpenGlWarning())
            found << line;
    }
    return found.join('\n');
}

bool pinsAre(const TemporarySysfs& sysfs, const QString& value)
{
    return sysfs.pinFile(18, "value").trimmed() == value && sysfs.pinFile(9, "value").trimmed() == value;
}

} // namespace

class TestBedsidePath : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void killedRestartedAndDemonstrated();

private:
    // The runs, in this order: each goes on from the stored state the one before left.
    void registersCalibratesAndRaisesTheImmobilityAlarm();
    void restartGoesOnAndBedExitRaisesTheAlarm();
    void demoRunCarriesTheDemoMark();
    void serviceUp(bool up);
    void start(QProcess& process);
    QList<Post> posts() const;
    // Index of the first post after `after` that matches; -1 when none came within timeoutMs.
    int waitForPost(const PostMatch& match, int after, int timeoutMs) const;
    QImage shot(const QString& name);

    BedsideRig rig;
    TrackFixtures::TrackThread trackThread;
    QString shotDir;
    QList<quint32> savedInFirstRun;
    quint32 calibratedFrom = 0;  // the first run's samples numbered above it are calibrated
    int redWithoutMark = 0;
};

void TestBedsidePath::initTestCase()
{
    QVERIFY(QFileInfo(VelkorProcess::binary()).isExecutable());
    QVERIFY2(QGuiApplication::platformName() == "xcb", "runs under Xvfb (xvfb-run)");
    trackThread.start();
    QString error;
    QVERIFY2(rig.setUp(&error), qPrintable(error));
    PeerRegistration registration;
    registration.passCode = kPassCode;
    registration.deviceId = "c0ffee00-e2e0-4bed-8000-000000000007";
    registration.deviceName = kDeviceName;
    registration.devicePassword = "pw-e2e-7f3a";
    // Monitoring items are accepted only with the token the registration brought.
    registration.guarded = QStringList { "/wsDev/api/MonitoringItem" };
    rig.peer->setRegistration(registration);
    serviceUp(true);

    shotDir = qEnvironmentVariable("VELKOR_BINARY_DIR") + "/screenshots/bedside_path";
    QDir(shotDir).removeRecursively();
    QVERIFY(QDir().mkpath(shotDir));

    rig.velkor->setEnvironmentValue("QT_QPA_PLATFORM", "xcb");
    rig.velkor->presetSettings({ { "Gui/GuiShowWelcomeScreen", false },
                                 { "Logging/LoggingFilter", "*.debug=false\ndefault.debug=true" } });
}

void TestBedsidePath::cleanupTestCase()
{
    rig.tearDown();
    QVERIFY(trackThread.stop());
}

void TestBedsidePath::serviceUp(bool up)
{
    PeerRoute time;
    time.path = "/wsDev/api/Device/GetCurrentTimeUTC";
    time.contentType = "text/plain";
    time.epochSeconds = true;
    time.epochOffsetSeconds = kServiceAheadSeconds;
    PeerRoute ping;
    ping.path = "/wsDev/api/Device/Ping";
    ping.body = "true";
    if (up) {
        rig.peer->setRoutes({ time, ping });
        return;
    }
    QList<PeerRoute> down;
    for (const char* path : kServicePaths) {
        PeerRoute r;
        r.path = QString::fromLatin1(path);
        r.close = true;
        down << r;
    }
    rig.peer->setRoutes(down);
}

void TestBedsidePath::start(QProcess& process)
{
    rig.velkor->start(process, {});
    QVERIFY(process.waitForStarted());
}

QList<Post> TestBedsidePath::posts() const
{
    QList<Post> list;
    for (const PeerRequest& r : rig.peer->requests()) {
        if (r.method != "POST" || r.path != "/wsDev/api/MonitoringItem")
            continue;
        const QJsonObject item = QJsonDocument::fromJson(r.body).object();
        Post p;
        p.time = qint64(item.value("UnixTimestamp").toDouble());
        p.control = item.value("Measures").toObject().value("ControlSignal").toInt(-1);
        p.bedExitAlert = item.value("BedExit").toObject().value("Alert").toInt(-1);
        p.mobilityAlert = item.value("Mobility").toObject().value("Alert").toBool();
        p.errorCodes = item.value("System").toObject().value("ErrorCodes").toArray();
        p.authorization = r.header("Authorization");
        list << p;
    }
    return list;
}

int TestBedsidePath::waitForPost(const PostMatch& match, int after, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    do {
        const QList<Post> list = posts();
        for (int i = after + 1; i < list.size(); ++i) {
            if (match(list.at(i)))
                return i;
        }
        QTest::qWait(100);
    } while (t.elapsed() < timeoutMs);
    return -1;
}

QImage TestBedsidePath::shot(const QString& name)
{
    // Let the screen follow the last change before it is taken.
    QTest::qWait(700);
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!image.isNull())
        image.save(shotDir + "/" + name + ".png");
    return image;
}

void TestBedsidePath::killedRestartedAndDemonstrated()
{
    registersCalibratesAndRaisesTheImmobilityAlarm();
    if (QTest::currentTestFailed())
        return;
    restartGoesOnAndBedExitRaisesTheAlarm();
    if (QTest::currentTestFailed())
        return;
    demoRunCarriesTheDemoMark();
}

void TestBedsidePath::registersCalibratesAndRaisesTheImmobilityAlarm()
{
    rig.velkor->presetSettings({ { "Hospital/BedExitAlarmEnabled", false },
                             { "Hospital/MobilityAlarmTimeout", 1 },
                             { "Hospital/MobilityAlarmTestmode", true } });
    rig.velkor->setEnvironmentValue("VELKOR_E2E_REGISTRATION_CODE", kPassCode);
    QProcess process;
    start(process);
    ProcessOutput out(process);
    const auto context = [&out] { return out.text().right(4000); };
    const OutputKeeper keep(out, shotDir + "/first_run.log");

    // Registration: pairing with the pass code, a token, the authentication test with it.
    const auto requestOf = [this](const QString& path) {
        for (const PeerRequest& r : rig.peer->requests()) {
            if (r.path == path)
                return r;
        }
        return PeerRequest();
    };
    QTRY_VERIFY_WITH_TIMEOUT(requestOf("/wsDev/api/TestAuth").header("Authorization").startsWith("Bearer tok-0-"), 60000);
    QCOMPARE(requestOf("/wsDev/api/Device/Pairing").query, "passphrase=" + kPassCode);
    QCOMPARE(requestOf("/wsDev/Token").method, QByteArray("POST"));
    QVERIFY(!out.contains(kPassCode));

    // The clock: the service's time, written through sudo's date.
    const auto dateCall = [this] {
        for (const QString& line : rig.sudoCalls()) {
            if (line.startsWith("-n date "))
                return line;
        }
        return QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!dateCall().isEmpty(), 30000);
    const QStringList call = dateCall().split(' ');
    QCOMPARE(call.size(), 4);
    QCOMPARE(call.at(2), QString("-s"));
    const qint64 set = call.at(3).mid(1).toLongLong();
    const qint64 expected = QDateTime::currentSecsSinceEpoch() + kServiceAheadSeconds;
    QVERIFY2(call.at(3).startsWith('@') && qAbs(set - expected) < 600, qPrintable(rig.sudoCalls().join('\n')));

    // The measurement starts.
    QVERIFY2(out.waitFor(" Creating bed measurement", 60000), qPrintable(context()));
    QVERIFY2(out.waitFor(" Bed sensor online", 60000), qPrintable(context()));
    // A normal start prints no Qt warning.
    const QString warnings = qtWarningsOfStart(process, out);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    QVERIFY(!shot("01_registered_measuring").isNull());

    // Empty bed: a calibration is stored (a 5 s window of more than 50 samples; see the rig for
    // the rounds a loaded machine can need).
    QString calibrationError;
    QVERIFY2(rig.calibrateEmptyBed(out, &calibrationError), qPrintable(calibrationError));
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(rig.velkor->storagePath() + "Calibration").entryList({ "*.kqcdm" }).isEmpty(), 10000);
    // Some seconds of calibrated empty-bed samples stored before the patient comes, by the
    // program's own count. Polls or seconds are no measure: cycles that queue behind a stall of
    // the program's main thread are dropped, so a starved machine stores far fewer. The second
    // periodic save after the calibration file appeared started after the calibration: every
    // sample numbered above the number it saved up to is calibrated. Then 60 more samples.
    const int savesBefore = out.savedUpTo().size();
    QTRY_VERIFY_WITH_TIMEOUT(out.savedUpTo().size() >= savesBefore + 2
                                 && out.reportedRawSamples().size() >= savesBefore + 2, 60000);
    calibratedFrom = out.savedUpTo().at(savesBefore + 1);
    const int storedThen = out.reportedRawSamples().at(savesBefore + 1);
    QTRY_VERIFY2_WITH_TIMEOUT(out.lastReportedRawSamples() >= storedThen + 60, qPrintable(context()), 90000);
    shot("02_empty_bed_calibrated");

    // The patient lies down and lies still.
    QVERIFY(rig.sim->command("patient liedown"));
    const int occupied = waitForPost([](const Post& p) { return p.control == GOOD_ACTIVITY; }, -1, 60000);
    QVERIFY2(occupied >= 0, qPrintable(context()));
    QVERIFY(posts().at(occupied).authorization.startsWith("Bearer tok-0-"));
    shot("03_occupied");
    const int warning = waitForPost([](const Post& p) { return p.control == WARNING_ACTIVITY; }, occupied, 120000);
    QVERIFY2(warning >= 0, qPrintable(context()));
    shot("04_immobility_warning");

    // The service goes down; the alarm still reaches the pins, the failed post is logged.
    const int errorsBefore = out.text().count("Network Error");
    serviceUp(false);
    QTRY_VERIFY2_WITH_TIMEOUT(pinsAre(*rig.sysfs, "1"), qPrintable(context()), 120000);
    QTRY_VERIFY_WITH_TIMEOUT(out.text().count("Network Error") > errorsBefore, 20000);
    shot("05_immobility_alarm_service_down");
    // The service is back: the reports made meanwhile reach it in the order they were made, the
    // alarm among them. (While it was down the queue tried its head again and again; whether that
    // was the alarm's report or a report made before it depends on the moment of the alarm.)
    serviceUp(true);
    const int alarm = waitForPost([](const Post& p) { return p.control == ALARM_ACTIVITY; }, warning, 90000);
    QVERIFY2(alarm >= 0, qPrintable(context()));
    QList<Post> list = posts();
    // At least 30 s without judged movement before the warning (the first judgement comes some
    // seconds after lying down), and about 30 s more to the alarm.
    QVERIFY(list.at(warning).time - list.at(occupied).time >= 30000);
    QVERIFY2(list.at(alarm).time - list.at(warning).time >= 25000,
             qPrintable(QString::number(list.at(alarm).time - list.at(warning).time)));
    QVERIFY(!list.at(warning).mobilityAlert);
    // The state change is posted first, then the raised alert. The alert follows a number of bed
    // samples, which a loaded machine (a sanitized build on two cores) delivers more slowly.
    const int alerted = waitForPost([](const Post& p) { return p.control == ALARM_ACTIVITY && p.mobilityAlert; },
                                    warning, 90000);
    QVERIFY2(alerted >= 0, qPrintable(context()));

    // The bed sensor falls silent: SENSOR_OFFLINE with error codes, posted with the raised
    // mobility alert.
    QVERIFY(rig.sim->command("absent 0"));
    QVERIFY(rig.sim->command("absent 1"));
    const int offline = waitForPost([](const Post& p) { return p.control == SENSOR_OFFLINE && !p.errorCodes.isEmpty(); },
                                    alerted, 90000);
    QVERIFY2(offline >= 0, qPrintable(context()));
    QVERIFY(posts().at(offline).mobilityAlert);
    QVERIFY(pinsAre(*rig.sysfs, "1"));
    shot("06_sensor_offline");

    // Back: monitoring resumes.
    QVERIFY(rig.sim->command("clear"));
    const int back = waitForPost([](const Post& p) { return p.control != SENSOR_OFFLINE && p.errorCodes.isEmpty(); },
                                 offline, 90000);
    QVERIFY2(back >= 0, qPrintable(context()));
    shot("07_sensor_back");

    // kill -9 after a periodic save.
    const int saves = out.savedUpTo().size();
    QTRY_VERIFY_WITH_TIMEOUT(out.savedUpTo().size() > saves, 30000);
    savedInFirstRun = out.savedUpTo();
    process.kill();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
}

void TestBedsidePath::restartGoesOnAndBedExitRaisesTheAlarm()
{
    rig.velkor->presetSettings({ { "Hospital/BedExitAlarmEnabled", true }, { "Hospital/MobilityAlarmTimeout", 0 } });
    rig.velkor->setEnvironmentValue("VELKOR_E2E_REGISTRATION_CODE", QString());
    const int before = posts().size() - 1;
    QProcess process;
    start(process);
    ProcessOutput out(process);
    const auto context = [&out] { return out.text().right(4000); };
    const OutputKeeper keep(out, shotDir + "/second_run.log");

    // The measurement loads; the outputs start low.
    QVERIFY2(out.waitFor(" Bed sensor online", 60000), qPrintable(context()));
    QVERIFY2(out.contains(" Loaded bed measurement"), qPrintable(context()));
    // Nor does a start that reloads the measurement.
    const QString warnings = qtWarningsOfStart(process, out);
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings));
    QVERIFY(!out.contains(" Creating bed measurement"));
    QTRY_VERIFY_WITH_TIMEOUT(pinsAre(*rig.sysfs, "0"), 10000);

    // The patient, still in bed, is seen; then leaves.
    const int occupied = waitForPost([](const Post& p) { return p.control == GOOD_ACTIVITY; }, before, 60000);
    QVERIFY2(occupied >= 0, qPrintable(context()));
    QVERIFY(pinsAre(*rig.sysfs, "0"));
    redWithoutMark = markRed(shot("08_restarted_occupied"));
    QVERIFY(rig.sim->command("patient leave"));
    const int left = waitForPost([](const Post& p) { return p.control == NOT_OCCUPIED; }, occupied, 60000);
    QVERIFY2(left >= 0, qPrintable(context()));
    const int alerted = waitForPost([](const Post& p) { return p.control == NOT_OCCUPIED && p.bedExitAlert == 2; },
                                    occupied, 20000);
    QVERIFY2(alerted >= 0, qPrintable(context()));
    QTRY_VERIFY_WITH_TIMEOUT(pinsAre(*rig.sysfs, "1"), 10000);
    // The report of the state change already carries the raised bed exit: reports go out in the
    // order they were made, and the alarm is raised before the change is reported.
    QCOMPARE(alerted, left);
    // Pins high within a second of the state change, by the program's own clock: the report of
    // the empty bed was made within a second of the pins.
    const qint64 pinTime = QFileInfo(rig.sysfs->gpioRoot() + "/gpio18/value").lastModified().toMSecsSinceEpoch();
    const auto stateReportNearPins = [&] {
        const QList<Post> reports = posts();
        for (int i = occupied; i < reports.size(); ++i) {
            const Post& p = reports.at(i);
            if (p.control == NOT_OCCUPIED && qAbs(pinTime - p.time) <= 1000)
                return true;
        }
        return false;
    };
    const auto seen = [&] {
        QString text = QString("pin at %1; reports from the occupied bed on:").arg(pinTime);
        const QList<Post> reports = posts();
        for (int i = occupied; i < reports.size(); ++i) {
            const Post& p = reports.at(i);
            text += QString(" [%1 alert %2 at %3]").arg(p.control).arg(p.bedExitAlert).arg(p.time);
        }
        return text;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(stateReportNearPins(), qPrintable(seen()), 20000);
    QVERIFY(!posts().at(alerted).mobilityAlert);
    shot("09_bed_exit_alarm");

    // SIGTERM saves and exits 0.
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(out.contains(" Saving the bed measurement before the end."), qPrintable(context()));
    const QList<quint32> saved = out.savedUpTo();
    QVERIFY(!saved.isEmpty());

    // The measurement holds every sample saved before the kill, and its numbers go on after it.
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(rig.velkor->storagePath()).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    auto m = HospitalTest::reloadBedMeasurement();
    QVERIFY(m);
    TrackList* list = m->getTrackListConst(kBedSerial);
    QVERIFY(list);
    Track* raw = list->getTrackById(quint16(Track::K77_BED_SENSOR_TRACK_RAW), false);
    Track* calibrated = list->getTrackById(quint16(Track::K77_BED_SENSOR_TRACK), false);
    QVERIFY(raw && calibrated);
    for (quint32 n : qAsConst(savedInFirstRun)) {
        bool exact = false;
        raw->getVectorSample(n, &exact, nullptr, 0, {});
        QVERIFY2(exact, qPrintable(QString("sample %1 lost").arg(n)));
    }
    QCOMPARE(raw->getMaxSampleNumber(), saved.last());
    QVERIFY(saved.last() > savedInFirstRun.last());
    const QList<unsigned int> numbers = raw->getSampleNumbers(0, 0xFFFFFFFFu);
    for (int i = 1; i < numbers.size(); ++i)
        QVERIFY(numbers[i] > numbers[i - 1]);

    // The calibrated channels of the empty bed in the seconds before the patient first lay down
    // sit near zero (the bed frame alone loads each cell with some 7000 to 8000 counts): every
    // stored sample after the calibration (the first run's calibratedFrom) but the last five
    // before it (a quarter of a second of samples, where the first of the patient's weight can
    // show; counted as stored, since a starved program drops poll cycles and its numbers then
    // jump), at least the 60 the first run waited for less those five.
    int lyingDown = -1;
    for (int i = 0; i < numbers.size() && lyingDown < 0; ++i) {
        bool exact = false;
        const QList<double> v = raw->getVectorSample(numbers[i], &exact, nullptr, 0, {});
        double sum = 0;
        for (double x : v)
            sum += x;
        // The frame's some 61200 counts and noise, and the first of the patient's weight.
        if (sum > 63000)
            lyingDown = i;
    }
    QVERIFY(lyingDown > 45);
    const quint32 lyingDownNumber = numbers[lyingDown];
    int checked = 0;
    for (int i = 0; i < lyingDown - 5; ++i) {
        if (numbers[i] <= calibratedFrom)
            continue;
        bool exact = false;
        const QList<double> v = calibrated->getVectorSample(numbers[i], &exact, nullptr, 0, {});
        if (!exact)
            continue;
        ++checked;
        QCOMPARE(v.size(), 8);
        for (double x : v)
            QVERIFY2(qAbs(x) < 300, qPrintable(QString("sample %1: %2").arg(numbers[i]).arg(x)));
    }
    QVERIFY2(checked >= 50, qPrintable(QString("%1 calibrated samples from %2 to %3").arg(checked).arg(calibratedFrom).arg(lyingDownNumber)));
}

// A demonstration run carries the DEMO mark over the real main screen.
void TestBedsidePath::demoRunCarriesTheDemoMark()
{
    rig.velkor->setEnvironmentValue("VELKOR_DEMO", "1");
    QProcess process;
    start(process);
    ProcessOutput out(process);
    QVERIFY2(out.waitFor("the screen carries the DEMO mark", 60000), qPrintable(out.text().right(3000)));
    // The band's red at the top of the screen, beyond what the same screen shows without it.
    QTRY_VERIFY_WITH_TIMEOUT(markRed(shot("10_demo_mark")) > redWithoutMark + 500, 20000);
    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

VELKOR_TEST_GUI_MAIN(TestBedsidePath)
#include "tst_bedsidepath.moc"
