// Starting and stopping a recording from the edition's window while a unit hangs (its thread
// stopped as a process is by SIGSTOP) or is gone (its link pulled), by clicks and keys:
// - the raw-data (MIRVO) edition: a unit shown as not answering is left out of a new
//   measurement, the others record at once and the window names the unit left out; a unit that
//   still records is offered a stop on the new measurement's page;
// - the running (DALT) edition: a run whose foot stops answering at "Initialize" is refused
//   within seconds naming that foot, on screen until closed, and the page is a new run again;
//   "Stop" with a foot gone stops the other foot, stores the run's stop, names the gone foot and
//   stops it once it is back;
// - the activity (KEVRO) edition: "Initialize" with a kit whose unit is offline or does not
//   answer starts the other kit and names that kit with its unit, on screen until closed.

#include "EditionWindowRig.h"
#include "MirvoSession.h"
#include "StoredRecords.h"
#include "TaskDialog.h"

#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "VelkorHelper.h"
#include "upload/UploadRig.h"

#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

namespace {

const QByteArray kMirvoFirmware = QByteArrayLiteral("170704000001B4MT");
const QByteArray kDaltFirmware = QByteArrayLiteral("170704000001L4MY");
const QByteArray kKevroFirmware = QByteArrayLiteral("170704000001F4MV");
// The first stored athlete of the running edition and her feet.
constexpr quint64 kAthlete = 0xd1;
constexpr quint64 kLeftFoot = 0xd0000001ull;
constexpr quint64 kRightFoot = 0xd0000002ull;

// Two activity kits, each unit stored with its label.
constexpr quint64 kAlfaHip = 0x00f1000000000071ull;
constexpr quint64 kAlfaBackpack = 0x00f1000000000072ull;
constexpr quint64 kBravoHip = 0x00f1000000000073ull;
constexpr quint64 kBravoBackpack = 0x00f1000000000074ull;

void storeKits()
{
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    Velkor::RegisterCustomTypes();
    const struct
    {
        quint64 id;
        const char* name;
        quint64 hip;
        quint64 backpack;
    } kits[] = { { 0x6b21, "Alfa", kAlfaHip, kAlfaBackpack }, { 0x6b22, "Bravo", kBravoHip, kBravoBackpack } };
    for (const auto& entry : kits) {
        const QString name = QString::fromLatin1(entry.name);
        StoredRecords::saveUnit(entry.hip, name + " hip");
        StoredRecords::saveUnit(entry.backpack, name + " backpack");
        KevroKit kit(entry.id);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, name);
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(entry.hip, 16));
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, QString::number(entry.backpack, 16));
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_CONFIGURED));
        QVERIFY(kit.saveToDiskImmediate());
    }
}

// The unit waits for its timed recording or records.
bool armed(ThreadedUnit& unit)
{
    quint8 state = 0;
    unit.call([&] { state = unit.unit->sim.state().state; });
    return state == UnitSimulator::kStateWaitRecord || state == UnitSimulator::kStateRunning;
}

bool recording(ThreadedUnit& unit)
{
    bool on = false;
    unit.call([&] { on = unit.unit->sim.isRecording(); });
    return on;
}

QString label(quint64 serial)
{
    return VelkorHelper::getInstance()->getDeviceLabel(serial);
}

} // namespace

class TestStartStopSilent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rawDataStartLeavesTheSilentUnitOut();
    void rawDataPageOffersToStopARecordingUnit();
    void runWithAFootThatStopsAnsweringIsRefused();
    void runStopWithAFootGone();
    void activityStartNamesTheKitThatCannotStart_data();
    void activityStartNamesTheKitThatCannotStart();

private:
    // Units of that firmware on pseudo-terminals, and the edition's window over them with the
    // state asked every second and answers overdue after 1.5 s; false when a step did not come.
    bool openWindow(const QString& edition, const QList<quint64>& serials, const QByteArray& firmware,
                    const std::function<void()>& beforeStart = {});
    ThreadedUnit& unit(quint64 serial);
    // The run page of a new run of the first athlete, its feet ready; null when it did not come.
    QObject* newRunReady();

    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<ThreadedUnit>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
};

void TestStartStopSilent::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestStartStopSilent::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestStartStopSilent::cleanup()
{
    m_rig.reset();
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

bool TestStartStopSilent::openWindow(const QString& edition, const QList<quint64>& serials, const QByteArray& firmware,
                                     const std::function<void()>& beforeStart)
{
    QStringList ports;
    for (quint64 serial : serials) {
        m_units.push_back(std::make_unique<ThreadedUnit>(m_ports + "/unit" + QString::number(serial, 16), serial));
        ThreadedUnit& made = *m_units.back();
        if (!made.plugged)
            return false;
        made.call([&] { made.unit->sim.state().firmware = firmware; });
        ports << made.port();
    }
    m_rig = std::make_unique<EditionWindowRig>(edition,
                                               QVariantMap { { "Interfaces/ExtraSerialPorts", ports },
                                                             { "Interfaces/DeviceStateRefreshInterval", 1000 },
                                                             { "dalt/lastAthleteID", QString::number(kAthlete, 16) } },
                                               beforeStart);
    if (!m_rig->window || !QTest::qWaitForWindowExposed(m_rig->window))
        return false;
    m_rig->velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    return QTest::qWaitFor([&] { return m_rig->velkor->getOnlineDevicesModel()->rowCount() == serials.size(); }, 30000);
}

ThreadedUnit& TestStartStopSilent::unit(quint64 serial)
{
    for (auto& made : m_units) {
        if (made->serial() == serial)
            return *made;
    }
    return *m_units.front();
}

void TestStartStopSilent::rawDataStartLeavesTheSilentUnitOut()
{
    const quint64 steadySerial = 0x00a1000000000061ull;
    const quint64 silentSerial = 0x00a1000000000062ull;
    QVERIFY(openWindow("MIRVO", { steadySerial, silentSerial }, kMirvoFirmware));
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& steady = unit(steadySerial);
    ThreadedUnit& silent = unit(silentSerial);

    // The unit hangs and is shown as not answering.
    silent.freeze();
    VereravuZuvoro* silentRecord = rig.velkor->getDeviceManager()->getDeviceBySerial(silentSerial);
    QTRY_VERIFY_WITH_TIMEOUT(!silentRecord->isAnswering(), 20000);

    // "+", a name, Return.
    QObject* page = MirvoSession::openNewMeasurement(rig);
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    MirvoSession::typeName(rig, "Silent walk");
    QTest::keyClick(rig.window, Qt::Key_Return);

    // The other unit records at once; the window says which unit was left out, until closed.
    QTRY_VERIFY_WITH_TIMEOUT(recording(steady), 15000);
    QObject* snackbar = rig.find("snackbar");
    QTRY_VERIFY2_WITH_TIMEOUT(snackbar->property("text").toString().contains(label(silentSerial))
                                      && snackbar->property("text").toString().contains("left out"),
                              qPrintable(snackbar->property("text").toString()), 15000);
    QVERIFY(snackbar->property("kept").toBool());
    auto* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    QCOMPARE(measurement->getDeviceSerialsInMeasurement(), QList<quint64> { steadySerial });
    QTRY_COMPARE_WITH_TIMEOUT(page->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 20000);

    // Going on, it is not part of the measurement.
    silent.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(silentRecord->isAnswering(), 20000);
    QVERIFY(!recording(silent));
    QCOMPARE(silent.requestsOf("<SetMeasID>"), 0);
}

// A unit that records (it missed its stop) keeps a new measurement from starting; the page offers
// to stop it, and then the measurement can start.
void TestStartStopSilent::rawDataPageOffersToStopARecordingUnit()
{
    const quint64 serial = 0x00a1000000000063ull;
    QVERIFY(openWindow("MIRVO", { serial }, kMirvoFirmware));
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& busy = unit(serial);
    // The unit took a record switch the program no longer knows of (its answer went nowhere).
    busy.call([&] {
        busy.unit->sim.faults().dropAnswers = 1;
        busy.unit->sim.receive(UnitSimulator::frame(200, "<SetFeature>", QByteArray("\x06\x01", 2)));
    });
    QVERIFY(recording(busy));

    QObject* page = MirvoSession::openNewMeasurement(rig);
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    QQuickItem* hint = rig.item("noDeviceHint", page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(hint)
                                     && hint->property("text").toString()
                                             == "A connected sensor is already recording, please stop it first.",
                             20000);
    QQuickItem* stop = rig.item("stopRecordingUnitsButton", page);
    QVERIFY2(stop && rig.shown(stop), qPrintable(rig.shownTexts(page).join(" | ")));
    rig.click(stop);
    QTRY_VERIFY_WITH_TIMEOUT(!recording(busy), 20000);
    MirvoSession::typeName(rig, "After the stop");
    QTRY_VERIFY_WITH_TIMEOUT(rig.item("startButton", page)->isEnabled(), 20000);
    QVERIFY(!rig.shown(stop));
}

QObject* TestStartStopSilent::newRunReady()
{
    EditionWindowRig& rig = *m_rig;
    QObject* runs = rig.loadedScreen("runsTab");
    QQuickItem* add = nullptr;
    if (!runs || !QTest::qWaitFor([&] { return (add = rig.item("newRunButton")) && rig.shown(add); }, 20000))
        return nullptr;
    rig.click(add);
    QObject* page = nullptr;
    if (!QTest::qWaitFor([&] { return (page = rig.find("daltRunScreen")) != nullptr && rig.pagesSettled(); }, 20000))
        return nullptr;
    QQuickItem* sensors = rig.item("athleteSensors", page);
    const auto badge = [&](const char* foot) {
        QQuickItem* item = sensors ? rig.item(foot, sensors) : nullptr;
        QQuickItem* shown = item ? rig.item("badge", item) : nullptr;
        return shown ? shown->property("badgeState").toString() : QString();
    };
    QQuickItem* start = rig.item("runningStep", page);
    if (!QTest::qWaitFor([&] { return badge("leftFoot") == "ready" && badge("rightFoot") == "ready"
                                      && !start->property("actionDisable").toBool(); },
                         30000))
        return nullptr;
    return page;
}

// The left foot hangs as "Initialize" is clicked: the run is refused within seconds naming it,
// the refusal stays until closed, nothing records, no run is left, and the page is a new run.
void TestStartStopSilent::runWithAFootThatStopsAnsweringIsRefused()
{
    QVERIFY(openWindow("DALT", { kLeftFoot, kRightFoot }, kDaltFirmware, [] { StoredRecords::write("DALT"); }));
    EditionWindowRig& rig = *m_rig;
    MeasurementController* measurements = rig.velkor->getMeasurementController();
    QObject* page = newRunReady();
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));

    unit(kLeftFoot).freeze();
    rig.click(rig.item("runningStep", page));
    auto* run = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(run);
    const quint64 runId = run->getMeasurementID();
    QObject* dialog = rig.find("dialogIO");
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->property("title").toString() == "Run not started"
                                      && content->property("text").toString().contains(label(kLeftFoot)),
                              qPrintable(dialog->property("title").toString() + " | "
                                         + content->property("text").toString()),
                              20000);
    QVERIFY2(content->property("text").toString().contains("does not answer"),
             qPrintable(content->property("text").toString()));
    QVERIFY(!recording(unit(kRightFoot)));
    QTRY_VERIFY_WITH_TIMEOUT(!measurements->getMeasurementOnHostById(runId), 10000);
    closeTaskFailure(rig, dialog, "Run not started");
    QVERIFY(page->property("isNew").toBool());

    unit(kLeftFoot).thaw();
    QTRY_VERIFY_WITH_TIMEOUT(rig.velkor->getDeviceManager()->getDeviceBySerial(kLeftFoot)->isAnswering(), 20000);
    QVERIFY(!recording(unit(kLeftFoot)));
}

// A run records; the left foot's link goes; "End", "Stop": the right foot stops, the run's stop is
// stored, the window names the left foot; once it is back it is stopped too.
void TestStartStopSilent::runStopWithAFootGone()
{
    QVERIFY(openWindow("DALT", { kLeftFoot, kRightFoot }, kDaltFirmware, [] { StoredRecords::write("DALT"); }));
    EditionWindowRig& rig = *m_rig;
    QObject* page = newRunReady();
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    ThreadedUnit& left = unit(kLeftFoot);
    ThreadedUnit& right = unit(kRightFoot);

    rig.click(rig.item("runningStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(page->property("isMeasurementRunning").toBool(), 30000);
    QVERIFY(recording(left) && recording(right));
    QTRY_VERIFY_WITH_TIMEOUT(!rig.modalDialogOpen(), 20000);
    auto* run = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(run);
    rig.click(rig.item("splitStep", page));
    QTRY_VERIFY(page->property("runStarted").toBool());
    rig.click(rig.item("endStep", page));
    QTRY_VERIFY(page->property("runStopped").toBool());

    // The left foot is gone; the wait for the feet to connect is made short.
    left.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.velkor->getDeviceManager()->getDeviceBySerial(kLeftFoot)->isOnline(), 20000);
    page->setProperty("connectTimeout", 4);
    rig.click(rig.item("stopStep", page));

    QTRY_VERIFY_WITH_TIMEOUT(!recording(right), 30000);
    QVERIFY(run->getStopTime() > run->getStartTime());
    QObject* explanation = rig.find("dialogExplanation");
    QTRY_VERIFY2_WITH_TIMEOUT(explanation->property("visible").toBool()
                                      && explanation->property("explanationText").toString().contains(label(kLeftFoot)),
                              qPrintable(explanation->property("explanationText").toString()), 20000);
    QObject* snackbar = rig.find("snackbar");
    QTRY_VERIFY2_WITH_TIMEOUT(snackbar->property("text").toString().contains("did not stop recording")
                                      && snackbar->property("text").toString().contains(QString::number(kLeftFoot, 16)),
                              qPrintable(snackbar->property("text").toString()), 10000);
    QVERIFY(recording(left));
    // As stored: the run has ended.
    Measurement stored(nullptr, run->getMeasurementID());
    QVERIFY(stored.loadSelfFromDisk());
    QCOMPARE(stored.getStopTime(), run->getStopTime());

    // The explanation closes with a tap beside it; the foot is back and "Stop" connects it: it
    // takes its stop, the run keeps its stored end.
    const QDateTime end = run->getStopTime();
    QTest::mouseClick(rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(4, rig.window->height() - 4));
    QTRY_VERIFY_WITH_TIMEOUT(!explanation->property("visible").toBool(), 10000);
    QVERIFY(left.plugAgain());
    rig.click(rig.item("stopStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(!recording(left), 30000);
    QCOMPARE(run->getStopTime(), end);
}

void TestStartStopSilent::activityStartNamesTheKitThatCannotStart_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("a unit offline") << true;
    QTest::newRow("a unit that does not answer") << false;
}

// A new measurement of both kits, "Initialize": Bravo, whose backpack unit is offline (its link
// pulled) or hangs (shown as not answering), is not started, and the page names it with that
// unit until the user closes it; Alfa starts.
void TestStartStopSilent::activityStartNamesTheKitThatCannotStart()
{
    QFETCH(bool, offline);
    QVERIFY(openWindow("KEVRO", { kAlfaHip, kAlfaBackpack, kBravoHip, kBravoBackpack }, kKevroFirmware,
                       [] { storeKits(); }));
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& gone = unit(kBravoBackpack);
    VereravuZuvoro* goneRecord = rig.velkor->getDeviceManager()->getDeviceBySerial(kBravoBackpack);
    QVERIFY(goneRecord);
    if (offline) {
        gone.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!goneRecord->isOnline(), 20000);
        // The lost link is reported at the bottom of the window until the user closes it; it
        // lies over the page's "Save", as the user sees, so it is closed first.
        QQuickItem* lost = nullptr;
        const QString lostText = "Interface disconnected: " + gone.port();
        QTRY_VERIFY2_WITH_TIMEOUT((lost = rig.shownMessage(lostText)) != nullptr,
                                  qPrintable(rig.shownTexts().join(" | ")), 20000);
        rig.click(rig.itemWithText("Close", lost->parentItem()));
        QTRY_VERIFY(!rig.shownMessage(lostText));
    } else {
        gone.freeze();
        QTRY_VERIFY_WITH_TIMEOUT(!goneRecord->isAnswering(), 20000);
    }

    // "+", a name, every kit, "Save".
    QObject* tab = rig.loadedScreen("kevroMeasurementsTab");
    QVERIFY(tab);
    rig.click(rig.item("newMeasurementButton", tab));
    QObject* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = rig.find("kevroMeasurementDetails")) && rig.pagesSettled(), 10000);
    QQuickItem* name = rig.item("measurementLabelField", page);
    QVERIFY(name);
    rig.click(name);
    QTRY_VERIFY(name->hasActiveFocus());
    rig.type("Patrol");
    rig.click(rig.item("selectAllButton", page));
    QQuickItem* save = rig.item("saveButton", page);
    QTRY_VERIFY(save && save->isEnabled());
    rig.click(save);
    Measurement* measurement = nullptr;
    QTRY_VERIFY2_WITH_TIMEOUT((measurement = qobject_cast<Measurement*>(
                                   page->property("activeMeasurement").value<QObject*>())) != nullptr,
                              qPrintable(rig.shownTexts().join(" | ")), 10000);
    QTRY_COMPARE(measurement->getNumberOfKitsInMeasurement(), 2);

    // "Initialize", and the dialog's button.
    QQuickItem* initialize = rig.item("initializeButton", page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(initialize) && initialize->isEnabled(), 20000);
    rig.click(initialize);
    QObject* dialog = rig.find("initializeDialog", page);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem* accept = rig.item("positiveButton", dialog);
    QTRY_VERIFY_WITH_TIMEOUT(accept && accept->isEnabled(), 20000);
    rig.click(accept);

    QObject* snackbar = rig.find("snackbar");
    const QString said = QStringLiteral("Kit Bravo is not started: backpack unit %1 %2.")
                                 .arg(label(kBravoBackpack), offline ? "is not connected" : "does not answer");
    QTRY_VERIFY2_WITH_TIMEOUT(snackbar->property("text").toString().contains(said),
                              qPrintable(snackbar->property("text").toString()), 20000);
    QVERIFY(snackbar->property("kept").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(armed(unit(kAlfaHip)) && armed(unit(kAlfaBackpack)), 30000);
    QCOMPARE(measurement->getKit(0x6b21)->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(),
             int(KevroKit::STATE_INITIALIZED));
    QCOMPARE(measurement->getKit(0x6b22)->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(),
             int(KevroKit::STATE_CONFIGURED));
    QCOMPARE(unit(kBravoHip).requestsOf("<SetMeasID>"), 0);
    gone.thaw();
    QCOMPARE(gone.requestsOf("<SetMeasID>"), 0);
}

VELKOR_TEST_WIDGETS_MAIN(TestStartStopSilent)
#include "tst_startstopsilent.moc"
