// The running edition's window as the program loads it in a session of its own, on a screen of
// the devices' size, with the run page reached from the runs tab: a new run of an athlete whose
// foot units are online (simulated on pseudo-terminals) beside the open splits panel, its
// athlete's configuration opened from a foot badge, a new run of an athlete without sensors,
// a finished run with the ground contact plot beside the splits, processed from the page, the
// processed run's overview bar and split lines, the task dialog's upload and export of a finished
// run, the questions before a run or an athlete is deleted, naming what goes, the run number a
// new run proposes, the description's limit and an athlete name of blanks refused.

#include "EditionWindowRig.h"
#include "StoredRecords.h"
#include "TaskDialog.h"

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"
#include "upload/UploadRig.h"

#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

namespace {

// The first stored athlete ("Rosa Lind") and her foot units; an athlete without units.
constexpr quint64 kAthlete = 0xd1;
constexpr quint64 kLeft = 0xd0000001ull;
constexpr quint64 kRight = 0xd0000002ull;
constexpr quint64 kBareAthlete = 0xd3;
// A finished run of the first athlete: its units' recordings collected, not processed.
constexpr quint64 kFinishedRun = 0xda03;
const QDateTime kRunStart(QDate(2026, 11, 4), QTime(9, 0));

// The scene rectangle of an item.
QRectF sceneRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The stored records of the edition, an athlete without units, and a finished run of the first
// athlete (collected, not processed) from second 1 to second 9 of its recording.
void storeRecords()
{
    StoredRecords::write(QStringLiteral("DALT"));
    DaltKit bare(kBareAthlete);
    bare.setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Noah Bare"));
    QVERIFY(bare.saveToDiskImmediate());

    DaltKit athlete(kAthlete);
    athlete.setKitAttribute(DaltKit::ATTR_KIT_NAME, QStringLiteral("Rosa Lind"));
    athlete.setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(kLeft, 16));
    athlete.setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(kRight, 16));
    const QVariantMap attributes {
        { QString::number(Measurement::ATTR_DALT_RUN_NUMBER), QStringLiteral("3") },
        { QString::number(Measurement::ATTR_DALT_RUN_DESCRIPTION), QStringLiteral("Hill sprint") },
        { QString::number(Measurement::ATTR_DALT_RUN_START_TIME), kRunStart.addSecs(1) },
        { QString::number(Measurement::ATTR_DALT_RUN_STOP_TIME), kRunStart.addSecs(9) },
    };
    Measurement run(nullptr, kFinishedRun);
    run.setMeasurementType(VelkorHelper::DALT);
    run.setSamplingRate(1000);
    run.setLabel(QStringLiteral("Rosa Lind"));
    run.setStartTime(kRunStart);
    run.setStopTime(kRunStart.addSecs(10));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        run.setAttribute(it.key(), it.value());
    Kit* copy = run.copyKitToMeasurement(&athlete);
    QVERIFY(copy);
    copy->setKitAttribute(DaltKit::ATTR_KIT_STATE, int(DaltKit::STATE_UPLOADED));
    QVERIFY(copy->saveToDiskImmediate());
    run.updateMeasurementStatus();
    QVERIFY(run.saveToDiskImmediate());
}

// What the finished run's units delivered, added to the stored run through the program's own
// measurement (loaded, written, let go again) as the collection leaves it: both units uploaded
// with their ground-contact tracks, holding `contacts` contacts per foot (alternating, 200 ms
// each unless `length` gives the i-th one's, one every 700 ms), and the run's three split tags.
void addCollectedData(EditionWindowRig& rig, int contacts, double (*length)(int) = nullptr)
{
    Measurement* run = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(run = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kFinishedRun),
                             20000);
    run->loadMeasurementDataFromDisk();
    for (quint64 unit : { kLeft, kRight }) {
        run->addDeviceToMeasurement(unit);
        Track* lengths = run->AddTrackFromID(unit, Track::DSP_GROUND_CONTACT_TIME, 0);
        Track* times = run->AddTrackFromID(unit, Track::DSP_GROUND_CONTACT_TIME_TIME, 0);
        QVERIFY(lengths && times);
        for (int i = 0; i < contacts; ++i) {
            // Reported where the contact ends; the right foot half a stride later.
            const quint32 at = quint32(1500 + 700 * i + (unit == kRight ? 350 : 0));
            lengths->addScalarSample(quint32(i), length ? length(i) : 200.0);
            times->addScalarSample(quint32(i), double(at));
        }
        lengths->saveAndReleaseData();
        times->saveAndReleaseData();
        run->addUploadedDevice(unit);
    }
    const QString kit = QString::number(kAthlete, 16);
    const QPair<quint32, const char*> splits[] = { { 1000, "Start" }, { 5000, "1" }, { 9000, "End" } };
    for (const auto& split : splits)
        run->insertUserAnnotationQml(kit, Track::USER_TAG_ONE, split.first, { { "text", split.second }, { "time", "" } });
    run->saveAllTrackLists();
    run->saveToDisk();
    run->unloadAllData();
}

// The raw tracks of a foot unit that lay still while it recorded, its magnetometer never turned:
// two seconds at the run's rate, added to the stored run as the collection leaves them.
void addUnitLyingStill(EditionWindowRig& rig, quint64 unit)
{
    Measurement* run = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kFinishedRun);
    QVERIFY(run);
    run->loadMeasurementDataFromDisk();
    const QPair<Track::TrackIDs, double> still[] = {
        { Track::MPU9250_ACC_X_RAW, 0.0 },  { Track::MPU9250_ACC_Y_RAW, 0.0 }, { Track::MPU9250_ACC_Z_RAW, 1.0 },
        { Track::MPU9250_GYR_X_RAW, 0.0 },  { Track::MPU9250_GYR_Y_RAW, 0.0 }, { Track::MPU9250_GYR_Z_RAW, 0.0 },
        { Track::MPU9250_MAG_X_RAW, 12.0 }, { Track::MPU9250_MAG_Y_RAW, -9.0 }, { Track::MPU9250_MAG_Z_RAW, 41.0 },
    };
    for (const auto& axis : still) {
        Track* track = run->AddTrackFromID(unit, axis.first, 0);
        QVERIFY(track);
        for (quint32 n = 0; n < 2000; ++n)
            track->addScalarSample(n, axis.second);
        track->saveAndReleaseData();
    }
    run->saveAllTrackLists();
    run->saveToDisk();
    run->unloadAllData();
}

} // namespace

class TestDaltWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newRunLeavesTheFeetTheirClicks();
    void athleteWithoutSensorsIsToldAtOnce();
    void finishedRunShowsThePlotBesideTheSplits_data();
    void finishedRunShowsThePlotBesideTheSplits();
    void uploadEndsItsAbortAndExportOffersNone();
    void processedRunShowsItsOverviewAndFollowsTheSplits();
    void uncompensatedMagnetometerIsSaidBesideTheResults();
    void deleteQuestionsNameWhatGoes();
    void newRunProposesTheNextNumberAndSaysTheLimit();
    void blankAthleteNameIsRefused();

private:
    // The run page of a new run, opened with the runs tab's add button.
    QObject* openNewRun(EditionWindowRig& rig);
    // The page of a stored run, opened from its row of the runs tab.
    QObject* openRun(EditionWindowRig& rig, quint64 id);
    // Clicks a dialog's button (none: taps beside the dialog) and waits until the dialog has closed.
    void closeWith(EditionWindowRig& rig, QObject* dialog, const char* button);
    // "Process" of the page's bar, and the wait for the processing's end and the run's report.
    void processFromThePage(EditionWindowRig& rig, QObject* page);

    std::unique_ptr<QmlWarnings> m_warnings;
    QString m_ports;
};

void TestDaltWindow::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestDaltWindow::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestDaltWindow::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QObject* TestDaltWindow::openNewRun(EditionWindowRig& rig)
{
    if (!rig.loadedScreen("runsTab"))
        return nullptr;
    QQuickItem* add = nullptr;
    if (!QTest::qWaitFor([&] { return (add = rig.item("newRunButton")) && rig.shown(add); }, 20000))
        return nullptr;
    rig.click(add);
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("daltRunScreen")) != nullptr && rig.pagesSettled(); }, 20000);
    return page;
}

QObject* TestDaltWindow::openRun(EditionWindowRig& rig, quint64 id)
{
    QObject* runs = rig.loadedScreen("runsTab");
    if (!runs)
        return nullptr;
    QQuickItem* row = nullptr;
    const QString name = "runRow_" + QString::number(id, 16);
    if (!QTest::qWaitFor([&] { return (row = rig.item(name, runs)) && rig.shown(row); }, 20000))
        return nullptr;
    rig.click(row);
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("daltRunScreen")) != nullptr && rig.pagesSettled(); }, 20000);
    return page;
}

void TestDaltWindow::closeWith(EditionWindowRig& rig, QObject* dialog, const char* button)
{
    QVERIFY(dialog);
    const QByteArray name = dialog->objectName().toLatin1();
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->property("opened").toBool(), name.constData(), 10000);
    // A dialog without buttons closes with a tap beside it.
    if (button)
        rig.click(qvariant_cast<QQuickItem*>(dialog->property(button)));
    else
        QTest::mouseClick(rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(4, rig.window->height() - 4));
    QTRY_VERIFY2_WITH_TIMEOUT(!dialog->property("visible").toBool(), name.constData(), 10000);
}

void TestDaltWindow::processFromThePage(EditionWindowRig& rig, QObject* page)
{
    QObject* process = rig.find("actionBarButton1", page);
    QVERIFY(process);
    QCOMPARE(process->property("action").value<QObject*>()->property("name").toString(), QString("Process"));
    QSignalSpy ended(rig.velkor->getProcessorController(), &ProcessingRequests::allProcessingsFinished);
    rig.click(qobject_cast<QQuickItem*>(process));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(rig.item("reportButton", page)), 20000);
}

// With the splits panel open beside them, the feet of a new run take their clicks: a badge opens
// the athlete's configuration, where the right foot is chosen again after the left one (the
// choice counts the units it lists), and a unit's memory asks before it is erased.
void TestDaltWindow::newRunLeavesTheFeetTheirClicks()
{
    std::vector<std::unique_ptr<ThreadedUnit>> units;
    for (quint64 serial : { kLeft, kRight }) {
        units.push_back(std::make_unique<ThreadedUnit>(m_ports + "/unit" + QString::number(serial, 16), serial));
        QVERIFY(units.back()->plugged);
        // A unit of the running edition's model (firmware character 12).
        units.back()->call([&] { units.back()->unit->sim.state().firmware = QByteArrayLiteral("170704000001L4MY"); });
    }
    EditionWindowRig rig("DALT",
                         { { "Interfaces/ExtraSerialPorts", QStringList { units[0]->port(), units[1]->port() } },
                           { "dalt/lastAthleteID", QString::number(kAthlete, 16) } },
                         [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 2, 30000);
    QObject* page = openNewRun(rig);
    QVERIFY(page);

    QQuickItem* panel = rig.item("splitsPanel", page);
    QQuickItem* sensors = rig.item("athleteSensors", page);
    QVERIFY(panel && sensors);
    QVERIFY(panel->property("expanded").toBool());
    QVERIFY(rig.shown(panel));
    QQuickItem* left = rig.item("leftFoot", sensors);
    QQuickItem* right = rig.item("rightFoot", sensors);
    QVERIFY(left && right);
    QTRY_COMPARE_WITH_TIMEOUT(rig.item("badge", left)->property("badgeState").toString(), QString("ready"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.item("badge", right)->property("badgeState").toString(), QString("ready"), 30000);
    // The panel lies beside the feet, not over them.
    const QRectF panelRect = sceneRect(panel);
    for (QQuickItem* foot : { left, right })
        QVERIFY2(!panelRect.intersects(sceneRect(foot)),
                 qPrintable(QString("panel at x %1, foot %2 to x %3").arg(panelRect.x()).arg(foot->objectName())
                                .arg(sceneRect(foot).right())));

    // The right foot's badge opens the athlete's configuration.
    QObject* configuration = rig.find("athleteConfiguration");
    QVERIFY(configuration);
    rig.click(rig.item("badge", right));
    QTRY_VERIFY_WITH_TIMEOUT(configuration->property("opened").toBool(), 10000);
    QCOMPARE(configuration->property("kitID").toString(), QString::number(kAthlete, 16));

    // Both feet released, then the left foot chosen: "Select" of the right foot counts and lists
    // the one unit left.
    QQuickItem* leftLine = rig.item("leftSensorLine", configuration);
    QQuickItem* rightLine = rig.item("rightSensorLine", configuration);
    rig.click(rig.item("sensorButton", leftLine));
    rig.click(rig.item("sensorButton", rightLine));
    QTRY_COMPARE(rig.item("sensorButton", rightLine)->property("text").toString(), QString("Select"));
    QObject* selection = rig.find("sensorSelection", configuration);
    QVERIFY(selection);
    rig.click(rig.item("sensorButton", leftLine));
    QTRY_VERIFY_WITH_TIMEOUT(selection->property("opened").toBool(), 10000);
    QQuickItem* row = nullptr;
    QTRY_VERIFY((row = rig.item("unitRow_" + QString::number(kLeft, 16), selection)) && rig.shown(row));
    rig.click(row);
    closeWith(rig, selection, "positiveButton");
    QCOMPARE(rig.item("sensorName", leftLine)->property("text").toString(), QString::number(kLeft, 16));
    rig.click(rig.item("sensorButton", rightLine));
    QTRY_VERIFY_WITH_TIMEOUT(selection->property("opened").toBool(), 10000);
    QQuickItem* list = rig.item("unitChooserList", selection);
    QTRY_COMPARE(list->property("count").toInt(), 1);
    QTRY_COMPARE(rig.item("unassignedCount", selection)->property("text").toString(), QString("1 unassigned Devices"));
    QTRY_VERIFY((row = rig.item("unitRow_" + QString::number(kRight, 16), selection)) && rig.shown(row));
    rig.click(row);
    closeWith(rig, selection, "positiveButton");
    QCOMPARE(rig.item("sensorName", rightLine)->property("text").toString(), QString::number(kRight, 16));
    closeWith(rig, configuration, "positiveButton");

    // The left unit's memory (the feet are shown anew for the athlete's new units): its delete
    // icon asks first.
    QQuickItem* erase = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((left = rig.item("leftFoot", sensors)) && (erase = rig.item("memoryDelete", left))
                                 && rig.shown(erase),
                             30000);
    QObject* eraseDialog = rig.find("sensorEraseDialog", sensors);
    rig.click(erase);
    QTRY_VERIFY_WITH_TIMEOUT(eraseDialog->property("opened").toBool(), 10000);
    QCOMPARE(eraseDialog->property("deviceSerial").toString(), QString::number(kLeft, 16));
    closeWith(rig, eraseDialog, "cancelButton");
}

// An athlete without foot units: the new run says so at once and waits for no connection.
void TestDaltWindow::athleteWithoutSensorsIsToldAtOnce()
{
    EditionWindowRig rig("DALT", { { "dalt/lastAthleteID", QString::number(kBareAthlete, 16) } },
                         [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openNewRun(rig);
    QVERIFY(page);
    QCOMPARE(page->property("kitID").toString(), QString::number(kBareAthlete, 16));
    QObject* explanation = rig.find("dialogExplanation");
    QVERIFY(explanation);
    QVERIFY(explanation->property("visible").toBool());
    QCOMPARE(explanation->property("title").toString(), QString("No sensors assigned"));
    const QString text = explanation->property("explanationText").toString();
    QVERIFY2(text.startsWith("Noah Bare has no sensors assigned."), qPrintable(text));
    QVERIFY(!rig.find("connectionTimer", page)->property("running").toBool());

    // The "Connect" step says it again, at once.
    closeWith(rig, explanation, nullptr);
    rig.click(rig.item("runningStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(explanation->property("opened").toBool(), 10000);
    QVERIFY(!rig.find("connectionTimer", page)->property("running").toBool());
    closeWith(rig, explanation, nullptr);
}

void TestDaltWindow::finishedRunShowsThePlotBesideTheSplits_data()
{
    QTest::addColumn<int>("contacts");
    // The units' contact tracks stayed empty (the set-up asked for them, the units gave none).
    QTest::newRow("without contacts") << 0;
    QTest::newRow("with contacts") << 11;
}

// A finished run: the ground contact plot has its height and the page's width beside the open
// splits panel. Processed from the page (expert mode), it fails visibly when its units gave no
// contacts and stores no averages; with contacts its report shows whole step counts under an
// English heading.
void TestDaltWindow::finishedRunShowsThePlotBesideTheSplits()
{
    QFETCH(int, contacts);
    EditionWindowRig rig("DALT", { { "ExpertMode", "true" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    addCollectedData(rig, contacts);
    QObject* page = openRun(rig, kFinishedRun);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("resultsShown").toBool(), 20000);
    QVERIFY(page->property("isMeasurementFinished").toBool());

    auto* plotter = qvariant_cast<QQuickItem*>(page->property("plotter"));
    QQuickItem* panel = rig.item("splitsPanel", page);
    QVERIFY(plotter && panel);
    QVERIFY(panel->property("expanded").toBool());
    const QRectF plot = sceneRect(plotter);
    const QRectF splits = sceneRect(panel);
    const qreal unit = rig.eval(page, "Units.dp(1)").toReal();
    QVERIFY2(plot.height() >= 500 * unit, qPrintable(QString::number(plot.height())));
    QVERIFY2(plot.width() >= qreal(rig.window->width()) / 2, qPrintable(QString::number(plot.width())));
    QVERIFY2(splits.left() >= plot.right(), qPrintable(QString("plot to %1, splits from %2").arg(plot.right()).arg(splits.left())));
    QVERIFY(!rig.shown(rig.item("processingFailure", page)));

    // "Process" of the page's bar.
    QObject* bar = rig.find("actionBarButton1", page);
    QVERIFY(bar);
    QCOMPARE(bar->property("action").value<QObject*>()->property("name").toString(), QString("Process"));
    QSignalSpy ended(rig.velkor->getProcessorController(), &ProcessingRequests::allProcessingsFinished);
    rig.click(qobject_cast<QQuickItem*>(bar));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    Measurement* run = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kFinishedRun);
    const QString kit = QString::number(kAthlete, 16);
    if (contacts == 0) {
        QQuickItem* failure = rig.item("processingFailure", page);
        QVERIFY(rig.shown(failure));
        const QString text = failure->property("text").toString();
        QVERIFY2(text.startsWith("Processing failed: Rosa Lind: no ground contact times") && text.contains("left foot")
                     && text.contains("right foot"),
                 qPrintable(text));
        QVERIFY(!page->property("resultsShown").toBool());
        QVERIFY(!rig.shown(rig.item("reportButton", page)));
        QVERIFY(!run->hasDeviceTrack(kit, Track::DSP_SPLIT_BASED_AVERAGES));
        return;
    }
    QQuickItem* reportButton = rig.item("reportButton", page);
    QVERIFY(rig.shown(reportButton));
    QVERIFY(run->hasDeviceTrack(kit, Track::DSP_SPLIT_BASED_AVERAGES));
    QVERIFY(!rig.shown(rig.item("processingFailure", page)));
    rig.click(reportButton);
    QObject* report = rig.find("dialogReport", page);
    QTRY_VERIFY_WITH_TIMEOUT(report->property("opened").toBool(), 10000);
    const QStringList texts = rig.shownTexts(qobject_cast<QQuickItem*>(report->property("page").value<QObject*>()));
    QVERIFY2(texts.contains("Run ID") && !texts.contains("Lauf ID"), qPrintable(texts.join(" | ")));
    QVERIFY2(texts.contains("Steps") && !texts.contains("# Steps"), qPrintable(texts.join(" | ")));
    // The whole run: 11 contacts a foot between the first and the last split tag, each 200 ms.
    QQuickItem* gct = rig.item("gctLine_0", report);
    QVERIFY(gct);
    QCOMPARE(rig.item("cell_1", gct)->property("text").toString(), QString("200.00"));
    QQuickItem* frequency = rig.item("frequencyLine_0", report);
    QVERIFY(frequency);
    const QString steps = rig.item("cell_1", frequency)->property("text").toString();
    bool whole = false;
    QVERIFY2(steps.toInt(&whole) > 0 && whole, qPrintable(steps));
    rig.click(rig.itemWithText("Close", report));
    QTRY_VERIFY_WITH_TIMEOUT(!report->property("visible").toBool(), 10000);
}

// A run's tasks one after the other on the window's task dialog. "Upload" with the run's units
// online (they do not hold the run): the upload's failure under its own title, kept until
// "Done" closes it. Then the run's export: titled as an export and offering no "Abort" (the
// upload's abort ended with the upload). A later task's abort runs none of this page's upload
// handlers, also once the page has gone, and no QML error comes up on the way.
void TestDaltWindow::uploadEndsItsAbortAndExportOffersNone()
{
    std::vector<std::unique_ptr<ThreadedUnit>> units;
    for (quint64 serial : { kLeft, kRight }) {
        units.push_back(std::make_unique<ThreadedUnit>(m_ports + "/unit" + QString::number(serial, 16), serial));
        QVERIFY(units.back()->plugged);
        units.back()->call([&] { units.back()->unit->sim.state().firmware = QByteArrayLiteral("170704000001L4MY"); });
    }
    EditionWindowRig rig("DALT",
                         { { "Interfaces/ExtraSerialPorts", QStringList { units[0]->port(), units[1]->port() } },
                           { "ExpertMode", "true" } },
                         [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 2, 30000);
    addCollectedData(rig, 11);
    QObject* page = openRun(rig, kFinishedRun);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("resultsShown").toBool(), 20000);
    QObject* task = rig.find("dialogIO");
    QTRY_VERIFY_WITH_TIMEOUT(!task->property("visible").toBool(), 10000);
    const auto action = [&](const QString& name) -> QQuickItem* {
        for (int i = 0; i < 5; ++i) {
            QQuickItem* button = rig.item("actionBarButton" + QString::number(i), page);
            QObject* a = button ? button->property("action").value<QObject*>() : nullptr;
            if (a && a->property("name").toString() == name && rig.shown(button))
                return button;
        }
        return nullptr;
    };
    auto* taskButton = task->property("negativeButton").value<QQuickItem*>();
    QObject* label = task->property("taskProgressLabel").value<QObject*>();

    rig.click(action("Upload"));
    QTRY_VERIFY_WITH_TIMEOUT(task->property("visible").toBool() && label->property("text").toString() == "Failed.",
                             20000);
    const QString reason = task->property("taskProgressContent").value<QObject*>()->property("text").toString();
    QVERIFY2(reason.contains("does not hold the measurement"), qPrintable(reason));
    closeTaskFailure(rig, task, "Upload");
    if (QTest::currentTestFailed())
        return;

    const QString exports = VelkorHelper::getExportPath();
    QSignalSpy uploads(NotificationHub::instance(), &NotificationHub::progressUpload);
    QSignalSpy io(NotificationHub::instance(), &NotificationHub::progressIO);
    rig.click(action("Export"));
    QObject* exportDialog = nullptr;
    QTRY_VERIFY((exportDialog = rig.find("dialogExport")) && exportDialog->property("opened").toBool());
    rig.click(exportDialog->property("positiveButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(task->property("visible").toBool(), 10000);
    QVERIFY2(task->property("title").toString().startsWith("Exporting"), qPrintable(task->property("title").toString()));
    QVERIFY(!rig.shown(taskButton));
    QTRY_VERIFY_WITH_TIMEOUT(!io.isEmpty() && io.last().at(1).toDouble() == 1.0, 60000);
    QVERIFY(!rig.shown(taskButton));
    QTRY_VERIFY_WITH_TIMEOUT(!task->property("visible").toBool(), 10000);
    QVERIFY(!QDir(exports).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

    // The abort of a later task: none of this page's upload handlers runs, nor after the page
    // has gone.
    rig.eval(task, "aborted()");
    rig.click(rig.item("actionBarLeftKey", page));
    QTRY_VERIFY_WITH_TIMEOUT(rig.pagesSettled() && !rig.find("daltRunScreen"), 10000);
    rig.eval(task, "aborted()");
    QCOMPARE(uploads.count(), 0);
}

// A processed run whose contacts last 205 to 234 ms: the overview bar under the plot shows both
// feet's contacts, every point inside its range; a click on a split's text (not only on the space
// beside it) moves the plot to that split.
void TestDaltWindow::processedRunShowsItsOverviewAndFollowsTheSplits()
{
    EditionWindowRig rig("DALT", { { "ExpertMode", "true" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    addCollectedData(rig, 11, [](int i) { return 205.0 + double((i * 7) % 30); });
    QObject* page = openRun(rig, kFinishedRun);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("resultsShown").toBool(), 20000);
    processFromThePage(rig, page);
    if (QTest::currentTestFailed())
        return;

    QObject* bar = rig.find("plotterBottomBar", page);
    QVERIFY(bar);
    QTRY_VERIFY_WITH_TIMEOUT(rig.eval(bar, "previewSeries.length === 2 && previewSeries[0].count > 0 "
                                           "&& previewSeries[1].count > 0").toBool(),
                             20000);
    // The bar's y range and the points outside it, read in the bar's own file, where its ids are.
    QObject* chart = nullptr;
    for (QObject* child : bar->findChildren<QObject*>()) {
        if (QByteArray(child->metaObject()->className()).contains("DeclarativeChart"))
            chart = child;
    }
    QVERIFY(chart);
    const QStringList range = rig.eval(chart, "(function () {"
                                              "  var out = [previewY.min, previewY.max];"
                                              "  for (var i = 0; i < bar.previewSeries.length; ++i)"
                                              "    for (var k = 0; k < bar.previewSeries[i].count; ++k) {"
                                              "      var y = bar.previewSeries[i].at(k).y;"
                                              "      if (y < previewY.min || y > previewY.max) out.push(y);"
                                              "    }"
                                              "  return out.join(' ');"
                                              "})()")
                                  .toString()
                                  .split(' ');
    QVERIFY2(range.size() == 2 && range.at(0).toDouble() < range.at(1).toDouble(), qPrintable(range.join(' ')));

    // The split tagged 1 (at sample 5000): a click on its time.
    QObject* plotter = page->property("plotter").value<QObject*>();
    QVERIFY(plotter);
    QTRY_COMPARE_WITH_TIMEOUT(plotter->property("centerSampleNumber").toInt(), 1000, 10000);
    QQuickItem* split = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((split = rig.item("split_1", page)) && rig.shown(split), 10000);
    QQuickItem* time = rig.item("splitTime", split);
    QVERIFY(time && rig.shown(time));
    rig.click(time);
    QTRY_COMPARE_WITH_TIMEOUT(plotter->property("centerSampleNumber").toInt(), 5000, 10000);
}

// A run whose left foot lay still (its magnetometer never turned): processed from the page, the
// run's results are shown, and beside them the page says that unit's magnetometer was not
// compensated (it is no longer only logged).
void TestDaltWindow::uncompensatedMagnetometerIsSaidBesideTheResults()
{
    EditionWindowRig rig("DALT", { { "ExpertMode", "true" } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    addCollectedData(rig, 11);
    addUnitLyingStill(rig, kLeft);
    QObject* page = openRun(rig, kFinishedRun);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(page->property("resultsShown").toBool(), 20000);
    const QString said = "The magnetometer of unit " + QString::number(kLeft, 16) + " was not compensated";
    QVERIFY(!rig.shownTexts().join('\n').contains(said));

    processFromThePage(rig, page);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2_WITH_TIMEOUT(rig.shownTexts(page).join('\n').contains(said),
                              qPrintable(rig.shownTexts(page).join(" | ")), 10000);
    QQuickItem* note = rig.item("processingNote", page);
    QVERIFY(note && rig.shown(note));
    QVERIFY2(!note->property("text").toString().contains(QString::number(kRight, 16)),
             qPrintable(note->property("text").toString()));
    QVERIFY(!rig.shown(rig.item("processingFailure", page)));
}

// The runs tab's delete icon asks about the run by its athlete, number, description and start; the
// athletes tab's about the athlete; a new athlete's name field asks for an athlete name. Nothing
// goes on "Cancel".
void TestDaltWindow::deleteQuestionsNameWhatGoes()
{
    EditionWindowRig rig("DALT", {}, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* runs = rig.loadedScreen("runsTab");
    QVERIFY(runs);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("runRow_" + QString::number(kFinishedRun, 16), runs)) && rig.shown(row),
                             20000);
    rig.click(rig.item("deleteRunButton", row));
    QObject* runDialog = rig.find("deleteRunDialog", runs);
    QTRY_VERIFY_WITH_TIMEOUT(runDialog->property("opened").toBool(), 10000);
    QCOMPARE(runDialog->property("title").toString(), QString("Delete Run"));
    QCOMPARE(rig.item("deleteRunAthlete", runDialog)->property("text").toString(), QString("Rosa Lind"));
    const QString runText = rig.item("deleteRunInfo", runDialog)->property("text").toString();
    const QString started = rig.eval(runs, "runScripts.getFormattedDate(new Date(2026, 10, 4, 9, 0, 1)) + ' '"
                                           " + runScripts.getFormattedTime(new Date(2026, 10, 4, 9, 0, 1))")
                                    .toString();
    QCOMPARE(runText, "Run 3: Hill sprint, " + started);
    // The athlete above the run, each line readable.
    const QRectF athleteLine = sceneRect(rig.item("deleteRunAthlete", runDialog));
    const QRectF runLine = sceneRect(rig.item("deleteRunInfo", runDialog));
    QVERIFY2(athleteLine.bottom() <= runLine.top(),
             qPrintable(QString("athlete %1 to %2, run from %3").arg(athleteLine.top()).arg(athleteLine.bottom())
                            .arg(runLine.top())));
    closeWith(rig, runDialog, "negativeButton");
    QVERIFY(rig.velkor->getMeasurementController()->getMeasurementOnHostById(kFinishedRun));

    rig.openTab("Athletes");
    QObject* athletes = rig.loadedScreen("athletesTab");
    QVERIFY(athletes);
    QQuickItem* athlete = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((athlete = rig.item("athleteRow_Noah Bare", athletes)) && rig.shown(athlete), 20000);
    rig.click(rig.item("deleteAthleteButton", athlete));
    QObject* athleteDialog = rig.find("deleteAthleteDialog", athletes);
    QTRY_VERIFY_WITH_TIMEOUT(athleteDialog->property("opened").toBool(), 10000);
    QCOMPARE(athleteDialog->property("title").toString(), QString("Delete Athlete"));
    QCOMPARE(athleteDialog->property("text").toString(), QString("Are you sure to delete the following athlete?"));
    QVERIFY(rig.itemWithText("Noah Bare", qobject_cast<QQuickItem*>(athleteDialog->property("contentItem").value<QObject*>())));
    closeWith(rig, athleteDialog, "negativeButton");
    QVERIFY(rig.item("athleteRow_Noah Bare", athletes));

    QQuickItem* add = rig.item("newAthleteButton", athletes);
    QVERIFY(add && rig.shown(add));
    rig.click(add);
    QObject* configuration = rig.find("athleteConfiguration");
    QTRY_VERIFY_WITH_TIMEOUT(configuration && configuration->property("opened").toBool(), 10000);
    QCOMPARE(rig.item("athleteNameField", configuration)->property("placeholderText").toString(),
             QString("Please enter an athlete name"));
}

// A new run of an athlete with runs 1 to 3 stored proposes run 4. The description takes 30
// characters and says so while it is typed.
void TestDaltWindow::newRunProposesTheNextNumberAndSaysTheLimit()
{
    EditionWindowRig rig("DALT", { { "dalt/lastAthleteID", QString::number(kAthlete, 16) } }, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openNewRun(rig);
    QVERIFY(page);
    QCOMPARE(page->property("kitID").toString(), QString::number(kAthlete, 16));
    QQuickItem* number = rig.item("runNumberField", page);
    QVERIFY(number);
    QTRY_COMPARE(number->property("text").toString(), QString("4"));

    QQuickItem* description = rig.item("descriptionField", page);
    QVERIFY(description);
    rig.click(description);
    QTRY_VERIFY(description->hasActiveFocus());
    QQuickItem* count = rig.item("characterCount", description);
    QVERIFY(count && rig.shown(count));
    rig.type("Hill");
    QCOMPARE(count->property("text").toString(), QString("4 / 30"));
    rig.type(" sprint with the wind from the west");
    QCOMPARE(description->property("text").toString(), QString("Hill sprint with the wind from"));
    QCOMPARE(count->property("text").toString(), QString("30 / 30"));
    QQuickItem* helper = rig.item("helperText", description);
    QVERIFY(helper && rig.shown(helper));
    QCOMPARE(helper->property("text").toString(), QString("At most 30 characters"));
}

// A new athlete's name of blanks is no name: "Ok" waits and says why. A name typed with blanks
// around it is stored without them.
void TestDaltWindow::blankAthleteNameIsRefused()
{
    EditionWindowRig rig("DALT", {}, [] { storeRecords(); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QVERIFY(rig.loadedScreen("runsTab"));
    rig.openTab("Athletes");
    QObject* athletes = rig.loadedScreen("athletesTab");
    QVERIFY(athletes);
    QQuickItem* add = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((add = rig.item("newAthleteButton", athletes)) && rig.shown(add), 20000);
    rig.click(add);
    QObject* configuration = rig.find("athleteConfiguration");
    QTRY_VERIFY_WITH_TIMEOUT(configuration && configuration->property("opened").toBool(), 10000);
    QQuickItem* name = rig.item("athleteNameField", configuration);
    auto* ok = configuration->property("positiveButton").value<QQuickItem*>();
    QVERIFY(name && ok);
    QTRY_VERIFY(name->hasActiveFocus());
    rig.type("   ");
    QVERIFY(!ok->isEnabled());
    QVERIFY(name->property("hasError").toBool());
    QCOMPARE(name->property("helperText").toString(), QString("Please enter an athlete name"));
    rig.click(ok);
    QTest::qWait(300);
    QVERIFY(configuration->property("opened").toBool());

    rig.type("Ann Berg ");
    QVERIFY(!name->property("hasError").toBool());
    QTRY_VERIFY(ok->isEnabled());
    closeWith(rig, configuration, "positiveButton");
    const QString id = configuration->property("kitID").toString();
    auto* kit = qobject_cast<DaltKit*>(rig.velkor->getKitModel()->getKitByIdString(id));
    QVERIFY(kit);
    QCOMPARE(kit->getKitAttribute(DaltKit::ATTR_KIT_NAME).toString(), QString("Ann Berg"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.item("athleteRow_Ann Berg", athletes), 10000);
}

VELKOR_TEST_WIDGETS_MAIN(TestDaltWindow)
#include "tst_daltwindow.moc"
