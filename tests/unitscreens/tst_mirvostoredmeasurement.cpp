// A stored, uploaded measurement of the raw-data edition in its own window, as a user meets it
// after a start of the program: opened from the list, exported as CSV files through the page's
// "Export" and the dialog's "Export", processed through "Process" with the task dialog showing,
// a magnetometer compensation of units that were never turned and a stride length without its
// inputs failing with their reasons, and each
// unit's plot page (the eye button of its row) showing that unit, left by its back arrow and by
// Escape; its row of the list shows its channels before it is opened; without expert mode it
// opens again after a 3-D plot without a stray item. The measurement is recorded and uploaded
// once, with two simulated units on pseudo-terminals, by the program itself; every test starts
// the program anew over it.

#include "MirvoSession.h"
#include "TaskDialog.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

class TestMirvoStoredMeasurement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void exportWritesTheCsvFiles();
    void processShowsTheTaskDialog();
    void processingThatCannotComputeFails_data();
    void processingThatCannotComputeFails();
    void plotPageShowsItsUnitAndGoesBack();
    void taskDialogKeepsAFailureAndNamesEachTask();
    void refusedExportKeepsItsDialog_data();
    void refusedExportKeepsItsDialog();
    void listShowsTheTracksOfUnopenedMeasurements();
    void plainModePageOpensWithoutStrayItems();

private:
    // The program started over the stored measurement, its page opened from the list.
    QObject* openStored(const QVariantMap& settings = {});
    // Triggers the page's action of that name: its button in the action bar, or its entry in
    // the bar's overflow menu.
    void triggerAction(QObject* page, const QString& name);
    // "Process" and the chooser's entry of that name; the chooser, once it has closed.
    QObject* chooseProcessor(QObject* page, const QString& name);
    QStringList exportedFiles() const;

    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<ThreadedUnit>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QVariantMap m_settings;
    QString m_measurementId;
};

void TestMirvoStoredMeasurement::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    const QString ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
    QStringList paths;
    for (int i = 1; i <= 2; ++i) {
        auto unit = std::make_unique<ThreadedUnit>(ports + "/unit" + QString::number(i), 0x00a1000000000030ull + quint64(i));
        QVERIFY(unit->plugged);
        MirvoSession::makeMirvoUnit(*unit);
        unit->call([&] { unit->unit->sim.state().recorder.timeScale = 20.0; });
        paths << unit->port();
        m_units.push_back(std::move(unit));
    }
    m_settings = { { "Interfaces/ExtraSerialPorts", paths }, { "ExpertMode", "true" } };

    // The recording, stopped and uploaded from both units.
    QmlWarnings warnings;
    EditionWindowRig::keepStorage = false;
    EditionWindowRig rig("MIRVO", m_settings);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 2, 30000);
    QObject* page = MirvoSession::recordAndStop(rig, "Stored walk");
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    rig.click(rig.item("uploadedStep", page));
    QTRY_COMPARE_WITH_TIMEOUT(page->property("uploadedStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 60000);
    Measurement* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    for (const auto& unit : m_units)
        QVERIFY(measurement->isDeviceUploaded(unit->serial()));
    m_measurementId = measurement->getMeasurementIDString();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.find("dialogIO")->property("showing").toBool(), 10000);
    const QStringList lines = warnings.take();
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    // The next starts of the program find it in their storage.
    EditionWindowRig::keepStorage = true;
}

void TestMirvoStoredMeasurement::cleanupTestCase()
{
    EditionWindowRig::keepStorage = false;
    m_units.clear();
}

void TestMirvoStoredMeasurement::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestMirvoStoredMeasurement::cleanup()
{
    m_rig.reset();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QObject* TestMirvoStoredMeasurement::openStored(const QVariantMap& settings)
{
    QVariantMap all = m_settings;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        all.insert(it.key(), it.value());
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", all);
    if (!m_rig->window || !QTest::qWaitForWindowExposed(m_rig->window))
        return nullptr;
    QObject* page = MirvoSession::openListed(*m_rig, m_measurementId);
    if (!page)
        return nullptr;
    // The stored state: every unit uploaded.
    if (!QTest::qWaitFor([&] { return page->property("uploadedStatus").toInt() == Measurement::STATUS_COMPLETELY; },
                         10000))
        return nullptr;
    return page;
}

void TestMirvoStoredMeasurement::triggerAction(QObject* page, const QString& name)
{
    MirvoSession::triggerPageAction(*m_rig, page, name);
}

QObject* TestMirvoStoredMeasurement::chooseProcessor(QObject* page, const QString& name)
{
    EditionWindowRig& rig = *m_rig;
    triggerAction(page, "Process");
    QObject* chooser = rig.find("mirvoProcessorChooser", page);
    if (!chooser || !QTest::qWaitFor([&] { return chooser->property("opened").toBool(); }, 5000))
        return nullptr;
    QQuickItem* entry = nullptr;
    if (!QTest::qWaitFor([&] { return (entry = rig.itemWithText(name, chooser)) != nullptr; }, 5000))
        return nullptr;
    rig.click(entry);
    if (!QTest::qWaitFor([&] { return !chooser->property("visible").toBool(); }, 5000))
        return nullptr;
    return chooser;
}

QStringList TestMirvoStoredMeasurement::exportedFiles() const
{
    QStringList files;
    QDirIterator it(VelkorHelper::getExportPath(), { "*.csv" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void TestMirvoStoredMeasurement::exportWritesTheCsvFiles()
{
    QObject* page = openStored();
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    QVERIFY(exportedFiles().isEmpty());

    triggerAction(page, "Export");
    QObject* dialog = rig.find("mirvoExportDialog", page);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    // Tracks in separate files, comma separated.
    QQuickItem* separate = rig.item("separateFilesBox", dialog);
    QCOMPARE(separate->property("text").toString(), QString("Tracks in separate files"));
    if (!separate->property("checked").toBool())
        rig.click(separate);
    rig.click(rig.item("commaRadio", dialog));
    QVERIFY(separate->property("checked").toBool());
    rig.click(dialog->property("positiveButton").value<QQuickItem*>());

    // The task dialog shows the export; the files come, one set per unit.
    QObject* task = rig.find("dialogIO");
    QTRY_VERIFY_WITH_TIMEOUT(task->property("showing").toBool() || !exportedFiles().isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(exportedFiles().size() >= 2, 60000);
    // It closes at the export's end, once every file is written (about half a minute for the
    // two units' separate files).
    QTRY_VERIFY_WITH_TIMEOUT(!task->property("showing").toBool(), 180000);
    const QStringList files = exportedFiles();
    for (const auto& unit : m_units) {
        const QString serial = QString::number(unit->serial(), 16);
        QVERIFY2(std::any_of(files.cbegin(), files.cend(), [&](const QString& f) { return f.contains(serial, Qt::CaseInsensitive); }),
                 qPrintable(files.join('\n')));
    }
    // The choices are the settings now.
    QCOMPARE(Helper::getInstance()->getSetting("Exporter/exportSeparateCSVFiles").toString(), QString("true"));
    QCOMPARE(Helper::getInstance()->getSetting("Exporter/exportSeparationChar").toString(), QString(","));
}

void TestMirvoStoredMeasurement::processShowsTheTaskDialog()
{
    QObject* page = openStored();
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    Measurement* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    const QString first = QString::number(m_units.front()->serial(), 16);
    QVERIFY(!measurement->hasDeviceTrack(first, Track::DSP_QUAT_MADGWICK));

    // The chooser closes, the task dialog shows the processing and closes at its end.
    QVERIFY(chooseProcessor(page, "Madgwick Quaternions"));
    QObject* task = rig.find("dialogIO");
    QVERIFY(task->property("showing").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(measurement->hasDeviceTrack(first, Track::DSP_QUAT_MADGWICK), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!task->property("showing").toBool(), 30000);
}

void TestMirvoStoredMeasurement::processingThatCannotComputeFails_data()
{
    QTest::addColumn<QString>("processor");
    // What the failure says of each unit (%1: its serial), and the result track it does not get.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("result");
    // The units recorded lying as they were: their magnetometers' counts spread over the
    // sensor's range, no field of the earth's size.
    QTest::newRow("compensation of units never turned")
        << "Magnetometer Compensation" << "The magnetometer of unit %1 was not compensated" << int(Track::MAG_X_COMP);
    // The recording holds raw tracks only: no earth-referenced acceleration, no goniometry angle.
    QTest::newRow("stride length without its inputs")
        << "StrideLength"
        << "The ground contacts of unit %1 were not computed: it holds no earth-referenced acceleration and no "
           "goniometry Y angle."
        << int(Track::DSP_GROUND_CONTACT_TOE_OFF);
}

// A processing that cannot compute its results from the measurement ends as failed with the
// reason for each unit, never "Finished", and no unit gets result tracks.
void TestMirvoStoredMeasurement::processingThatCannotComputeFails()
{
    QFETCH(QString, processor);
    QFETCH(QString, reason);
    QFETCH(int, result);
    QObject* page = openStored();
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    Measurement* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    for (const auto& unit : m_units)
        QVERIFY(measurement->hasDeviceTrack(QString::number(unit->serial(), 16), Track::MPU9250_MAG_X_RAW));

    QVERIFY(chooseProcessor(page, processor));
    QObject* task = rig.find("dialogIO");
    QObject* label = rig.find("taskProgressLabel", task);
    QObject* content = rig.find("taskProgressContent", task);
    QVERIFY(label && content);
    QTRY_VERIFY2_WITH_TIMEOUT(label->property("text").toString() == "Failed.",
                              qPrintable(label->property("text").toString() + " | "
                                         + content->property("text").toString()),
                              60000);
    const QString said = content->property("text").toString();
    for (const auto& unit : m_units) {
        const QString serial = QString::number(unit->serial(), 16);
        QVERIFY2(said.contains(reason.arg(serial)), qPrintable(said));
        QVERIFY(!measurement->hasDeviceTrack(serial, result));
    }
    QTest::qWait(300);
    QCOMPARE(label->property("text").toString(), QString("Failed."));
}

void TestMirvoStoredMeasurement::plotPageShowsItsUnitAndGoesBack()
{
    QObject* page = openStored();
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    rig.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(rig.window));
    const QString second = QString::number(m_units.back()->serial(), 16);
    QQuickItem* stack = rig.item("pageStack");
    QCOMPARE(stack->property("depth").toInt(), 2);

    // The eye button of the second unit's row: the plot page of that unit, its chooser on that
    // unit (no plots saved yet); the accelerometer plot chosen shows that unit.
    QObject* plotPage = MirvoSession::openPlotPage(rig, page, m_units.back()->serial());
    QVERIFY(plotPage);
    QCOMPARE(stack->property("depth").toInt(), 3);
    QObject* plotter = rig.find("plotterController", plotPage);
    QCOMPARE(plotter->property("deviceSerial").toString(), second);
    QObject* selector = rig.find("deviceSelector", rig.find("plotterChooser", plotPage));
    QTRY_VERIFY(rig.find("plotterChooser", plotPage)->property("opened").toBool());
    const QString label = VelkorHelper::getInstance()->getDeviceLabel(m_units.back()->serial());
    QCOMPARE(selector->property("currentText").toString(), label);
    MirvoSession::choosePlot(rig, plotPage, "Accelerometer Line Series ");
    if (QTest::currentTestFailed())
        return;
    QObject* item = rig.find("plotterItem", plotPage);
    QVERIFY(item);
    QCOMPARE(item->property("deviceSerial").toString(), second);
    QCOMPARE(rig.eval(plotter, "xySeriesData.every(function (e) { return e.deviceSerial === '" + second + "' })").toBool(),
             true);

    // Escape leaves the plot page.
    QTest::keyClick(rig.window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(stack->property("depth").toInt() == 2 && rig.pagesSettled(), 10000);
    QTRY_VERIFY(!rig.find("plotterPage"));
    QCOMPARE(stack->property("currentItem").value<QObject*>(), page);

    // Again, now with the saved plot: the back arrow leaves it.
    plotPage = MirvoSession::openPlotPage(rig, page, m_units.back()->serial());
    QVERIFY(plotPage);
    QTRY_VERIFY(rig.find("plotterItem", plotPage));
    QQuickItem* back = rig.item("actionBarLeftKey", plotPage);
    QTRY_VERIFY(back && rig.shown(back));
    rig.click(back);
    QTRY_VERIFY_WITH_TIMEOUT(stack->property("depth").toInt() == 2 && rig.pagesSettled(), 10000);
    QCOMPARE(stack->property("currentItem").value<QObject*>(), page);
}

// The task dialog, as the page's tasks use it one after the other: an export that fails (the
// exports folder is blocked by a file) says so under the export's title and stays, "Done"
// enabled, until the user closes it; the processing started next is titled as such, not with
// the export's title, and closes itself at its end.
void TestMirvoStoredMeasurement::taskDialogKeepsAFailureAndNamesEachTask()
{
    QObject* page = openStored();
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    const QString exports = QDir::cleanPath(VelkorHelper::getExportPath());
    QDir(exports).removeRecursively();
    {
        QFile blocker(exports);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    // The next tests' program finds the folder free again, however this one ends.
    const std::unique_ptr<void, std::function<void(void*)>> unblock(this, [exports](void*) { QFile::remove(exports); });

    triggerAction(page, "Export");
    QObject* dialog = rig.find("mirvoExportDialog", page);
    QTRY_VERIFY(dialog->property("opened").toBool());
    rig.click(dialog->property("positiveButton").value<QQuickItem*>());
    QObject* task = rig.find("dialogIO");
    QObject* label = task->property("taskProgressLabel").value<QObject*>();
    QObject* content = task->property("taskProgressContent").value<QObject*>();
    QTRY_VERIFY_WITH_TIMEOUT(label->property("text").toString() == "Failed.", 30000);
    const QString reason = content->property("text").toString();
    QVERIFY2(reason.startsWith("Export failed: Could not create export directory"), qPrintable(reason));
    closeTaskFailure(rig, task, "Exporting Measurement");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(exportedFiles().isEmpty());

    // The next task names itself.
    QFile::remove(exports);
    triggerAction(page, "Process");
    QObject* chooser = rig.find("mirvoProcessorChooser", page);
    QTRY_VERIFY(chooser->property("opened").toBool());
    QQuickItem* entry = nullptr;
    QTRY_VERIFY((entry = rig.itemWithText("Madgwick Quaternions", chooser)) != nullptr);
    rig.click(entry);
    QTRY_VERIFY(task->property("showing").toBool());
    QCOMPARE(task->property("title").toString(), QString("Processing..."));
    QCOMPARE(label->property("text").toString(), QString("Please wait..."));
    QVERIFY(!rig.shown(task->property("negativeButton").value<QQuickItem*>()));
    QTRY_VERIFY_WITH_TIMEOUT(!task->property("showing").toBool(), 60000);
}

void TestMirvoStoredMeasurement::refusedExportKeepsItsDialog_data()
{
    QTest::addColumn<QString>("untick");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file type") << "files" << "Please select at least one file to export!";
    QTest::newRow("no device") << "devicesNone" << "Please select at least one device to export!";
}

// An export that would write nothing is not started: the export dialog stays open saying why,
// and once the choice is fixed "Export" can be pressed.
void TestMirvoStoredMeasurement::refusedExportKeepsItsDialog()
{
    QFETCH(QString, untick);
    QFETCH(QString, reason);
    QObject* page = openStored();
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    triggerAction(page, "Export");
    QObject* dialog = rig.find("mirvoExportDialog", page);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem* separate = rig.item("separateFilesBox", dialog);
    QQuickItem* single = rig.item("singleFileBox", dialog);
    if (untick == "files") {
        for (QQuickItem* box : { separate, single }) {
            if (box->property("checked").toBool())
                rig.click(box);
        }
    } else {
        if (!separate->property("checked").toBool() && !single->property("checked").toBool())
            rig.click(single);
        rig.click(rig.item("menuCollapserExpand", rig.item("exportDevicesPanel", dialog)));
        QQuickItem* none = nullptr;
        QTRY_VERIFY((none = rig.item(untick, dialog)) && rig.shown(none));
        rig.click(none);
    }
    verifyExportRefused(rig, dialog, reason);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(exportedFiles().isEmpty());

    // Fixed, the reason goes and "Export" can be pressed.
    if (untick == "files")
        rig.click(single);
    else
        rig.click(rig.item("devicesAll", dialog));
    QTRY_VERIFY(!rig.shown(rig.item("exportRefusal", dialog)));
    QVERIFY(dialog->property("positiveButton").value<QQuickItem*>()->isEnabled());
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// After a start of the program, and after the list is built anew (as a synchronisation does),
// the measurement's row shows its channels before it is opened: those it was recorded with first
// (then what a processing added), as its page shows them once opened.
void TestMirvoStoredMeasurement::listShowsTheTracksOfUnopenedMeasurements()
{
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", m_settings);
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QVERIFY(rig.loadedScreen("measurementsScreen"));
    const QStringList recorded { "sensor/accelerometer", "sensor/gyro", "sensor/compass" };
    const QString rowName = "measurementRow_" + m_measurementId;
    QPointer<QQuickItem> previous;
    QStringList listed;
    for (int build = 0; build < 2; ++build) {
        // The rows of the list built anew.
        QTRY_VERIFY_WITH_TIMEOUT(!previous, 20000);
        QQuickItem* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((row = rig.item(rowName)) && rig.shown(row), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(MirvoSession::iconNames(rig.item("measurementTracks", row)).mid(0, 3), recorded, 10000);
        listed = MirvoSession::iconNames(rig.item("measurementTracks", row));
        QVERIFY(!rig.find("mirvoMeasurementDetails"));
        previous = row;
        if (build == 0)
            rig.velkor->getMeasurementController()->reloadStorables();
    }
    QObject* page = MirvoSession::openListed(rig, m_measurementId);
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(MirvoSession::iconNames(rig.item("trackIcons", page)), listed, 10000);
}

// Without expert mode, the page opened again after a unit's 3-D plot was shown (the 3-D module
// is loaded from then on) creates nothing outside the window's scene: each opening logged
// "Created graphical object was not placed in the graphics scene" twice.
void TestMirvoStoredMeasurement::plainModePageOpensWithoutStrayItems()
{
    QObject* page = openStored({ { "ExpertMode", "false" } });
    QVERIFY(page);
    EditionWindowRig& rig = *m_rig;
    QQuickItem* stack = rig.item("pageStack");

    // The first unit's 3-D orientation plot, chosen in the plot page's chooser.
    QObject* plotPage = MirvoSession::openPlotPage(rig, page, m_units.front()->serial());
    QVERIFY(plotPage);
    QObject* chooser = rig.find("plotterChooser", plotPage);
    QVERIFY(chooser);
    // The chooser opens by itself unless a plot of the measurement was saved before.
    if (!QTest::qWaitFor([&] { return chooser->property("opened").toBool(); }, 3000))
        rig.click(rig.item("addPlotButton", plotPage));
    MirvoSession::choosePlot(rig, plotPage, "Orientation 3D Madgwick");
    if (QTest::currentTestFailed())
        return;
    QQuickItem* scenes = rig.item("sceneRow", plotPage);
    QTRY_VERIFY_WITH_TIMEOUT(scenes && rig.shown(scenes) && !scenes->childItems().isEmpty(), 60000);

    // Back to the list, and the measurement's page opened again.
    QTest::keyClick(rig.window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(stack->property("depth").toInt() == 2 && rig.pagesSettled(), 10000);
    QQuickItem* back = rig.item("actionBarLeftKey", page);
    QTRY_VERIFY(back && rig.shown(back));
    rig.click(back);
    QTRY_VERIFY_WITH_TIMEOUT(stack->property("depth").toInt() == 1 && rig.pagesSettled(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.find("mirvoMeasurementDetails"), 10000);
    page = MirvoSession::openListed(rig, m_measurementId);
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.pagesSettled(), 10000);
    QStringList lines = m_warnings->take();
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));

    // The window of a next start in this process (as the next test's) makes none either.
    m_rig.reset();
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", m_settings);
    QVERIFY(m_rig->window && QTest::qWaitForWindowExposed(m_rig->window));
    QVERIFY(m_rig->loadedScreen("measurementsScreen"));
    lines = m_warnings->take();
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
}

VELKOR_TEST_WIDGETS_MAIN(TestMirvoStoredMeasurement)
#include "tst_mirvostoredmeasurement.moc"
