// A recording of the raw-data edition from its window, end to end: simulated units on
// pseudo-terminals (found through "Interfaces/ExtraSerialPorts") come online in the "Devices"
// tab; "Start" programs and starts them, the step row follows the kit's states, the stop step
// ends the recording, the upload step collects it with the progress dialog showing percent and
// speed, and the stored measurement is listed and opens with its facts. A unit pulled during the
// upload is named in the upload's final end, which says which unit was uploaded and which not
// and stays with its "Close" button, and the upload step stays open for another try; with the only unit pulled the dialog says "Failed." until the user
// closes it. A unit whose memory was erased (from its settings in the measurement's unit list)
// holds nothing to upload: the dialog says so until it is closed, and the measurement stays as
// it was. The eye button of a recording unit opens its live plot, which offers what the unit's
// stream carries and whose accelerometer lines draw it; the page's channels stay those of the
// recording. Units that record count as busy: a second measurement cannot start on them, and a
// start that a unit refuses says so, naming the unit, and leaves no open recording behind.

#include "MirvoSession.h"
#include "TaskDialog.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"

#include <QtCharts/QXYSeries>
#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

namespace {

// What the progress dialog showed right after one upload report reached the window.
struct UploadView
{
    double progress = 0;
    bool showing = false;
    QString percent;
    QString content;
    QString label;
};

} // namespace

class TestMirvoRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordUploadListAndOpen();
    void unitPulledDuringUpload_data();
    void unitPulledDuringUpload();
    void onlyUnitPulledDuringUpload();
    void uploadAfterEraseSaysTheUnitHoldsNothing();
    void liveViewOfARunningUnitDraws();
    void secondMeasurementWhileTheUnitsRecord();
    void startRefusedByARecordingUnit_data();
    void startRefusedByARecordingUnit();

private:
    // Units of the edition on fresh pseudo-terminals, recording `timeScale` times faster than
    // their clock (more pages to collect) up to kRecordedSamples, and the window with `settings`
    // on top.
    void addUnits(int count, double timeScale, const QVariantMap& settings = {});
    // The page of a new measurement started on every online unit and stopped after a while.
    QObject* recordAndStop(const QString& name) { return MirvoSession::recordAndStop(*m_rig, name); }

    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<ThreadedUnit>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
    int m_portCount = 0;
};

namespace {
// At most this many samples in a unit's recording. A unit makes its samples on its own thread as
// they fall due: without a bound, a recording at a hundred times the unit's clock kept that
// thread busy for seconds, and on a starved machine the unit answered the stop only after the
// host had marked it as not answering.
constexpr quint32 kRecordedSamples = 40000;

// The unit answers three pages of its first data range, then falls silent for it; when the host
// asks the range again it leaves its link, unanswered.
void pullDuringUpload(UnitSimulator& sim)
{
    sim.faults().rangeStopsAfter = 3;
    sim.faults().dropLinkOn = QByteArrayLiteral("<GetFlashPages>");
    sim.faults().dropLinkSkip = 1;
}

bool recordsNow(ThreadedUnit& unit)
{
    bool recording = false;
    unit.call([&] { recording = unit.unit->sim.isRecording(); });
    return recording;
}

// How often the unit was told to switch its recording off.
int recordOffRequests(ThreadedUnit& unit)
{
    int count = 0;
    for (const UnitSimulator::Request& request : unit.requests())
        count += request.tag == "<SetFeature>" && request.payload == QByteArray("\x06\x00", 2) ? 1 : 0;
    return count;
}
}

void TestMirvoRecording::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestMirvoRecording::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestMirvoRecording::cleanup()
{
    m_rig.reset();
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestMirvoRecording::addUnits(int count, double timeScale, const QVariantMap& settings)
{
    QStringList ports;
    for (int i = 0; i < count; ++i) {
        auto unit = std::make_unique<ThreadedUnit>(m_ports + "/unit" + QString::number(++m_portCount),
                                                   0x00a1000000000020ull + quint64(m_portCount));
        QVERIFY(unit->plugged);
        MirvoSession::makeMirvoUnit(*unit);
        unit->call([&] {
            unit->unit->sim.state().recorder.timeScale = timeScale;
            unit->unit->sim.state().recorder.maxSamples = kRecordedSamples;
        });
        ports << unit->port();
        m_units.push_back(std::move(unit));
    }
    QVariantMap all = settings;
    all.insert("Interfaces/ExtraSerialPorts", ports);
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", all);
    QVERIFY(m_rig->window);
    QVERIFY(QTest::qWaitForWindowExposed(m_rig->window));
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->velkor->getOnlineDevicesModel()->rowCount(), count, 30000);
}

void TestMirvoRecording::recordUploadListAndOpen()
{
    addUnits(1, 100.0);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& unit = *m_units.front();

    // The unit shows online in the "Devices" tab, under its default label.
    QObject* tabs = rig.find("mainTabbedPage");
    tabs->setProperty("selectedTabIndex", 1);
    QObject* devices = rig.loadedScreen("devicesListModifyable");
    QVERIFY(devices);
    QTRY_COMPARE(devices->property("onlineCount").toInt(), 1);
    const QString label = "Rivedore " + QString::number(unit.serial(), 16).right(4);
    QTRY_VERIFY2(rig.itemWithText(label, devices), qPrintable(rig.shownTexts(devices).join(" | ")));
    tabs->setProperty("selectedTabIndex", 0);

    QObject* page = recordAndStop("Run 7");
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    Measurement* measurement = rig.velkor->getMeasurementController()->getMeasurementsOnHost().value(0);
    QVERIFY(measurement);
    QVERIFY(!unit.recorded().value(measurement->getMeasurementID()).isEmpty());

    // The upload step: the progress dialog shows each report as the window handles it.
    QObject* dialog = rig.find("dialogIO");
    QVERIFY(dialog);
    QList<UploadView> seen;
    QObject context; // the connection ends with this test
    QMetaObject::Connection watch = connect(NotificationHub::instance(), &NotificationHub::progressUpload, &context,
        [&](QString, double progress, double) {
            UploadView view;
            view.progress = progress;
            view.showing = dialog->property("showing").toBool();
            view.percent = dialog->property("taskProgressValue").value<QObject*>()->property("text").toString();
            view.content = dialog->property("taskProgressContent").value<QObject*>()->property("text").toString();
            view.label = dialog->property("taskProgressLabel").value<QObject*>()->property("text").toString();
            seen.append(view);
        });
    // Answers a little late, so that the upload takes a few progress reports.
    unit.call([&] { unit.unit->sim.faults().answerDelayMs = 60; });
    QQuickItem* upload = rig.item("uploadedStep", page);
    QVERIFY(upload->property("active").toBool());
    rig.click(upload);
    QTRY_VERIFY(dialog->property("showing").toBool());
    // The dialog offers its abort button while the upload runs.
    QVERIFY(dialog->property("hasActions").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(page->property("uploadedStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last().progress == 1.0, 20000);
    disconnect(watch);
    bool progressShown = false;
    for (const UploadView& view : seen) {
        if (view.progress > 0 && view.progress < 1) {
            QVERIFY(view.showing);
            QCOMPARE(view.percent, QString::number(int(view.progress * 100)) + "%");
            QVERIFY2(view.content.startsWith("Speed: ") && (view.content.endsWith(" kB/s") || view.content.endsWith(" MB/s")),
                     qPrintable(view.content));
            progressShown = true;
        }
    }
    QStringList values;
    for (const UploadView& view : seen)
        values << QString::number(view.progress);
    QVERIFY2(progressShown, qPrintable("no upload progress between 0 and 1 reached the window: " + values.join(' ')));
    // At 1 the dialog closes (after its 2 s). Its abort button belonged to the upload: the
    // dialog's next task (an export) offers none.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 5000);
    QTRY_VERIFY(!dialog->property("showActions").toBool());
    QVERIFY(measurement->isDeviceUploaded(unit.serial()));
    // The export step stays open after the upload; the upload step is done.
    QVERIFY(rig.item("exportedStep", page)->property("active").toBool());
    QVERIFY(!upload->property("active").toBool());

    // Back to the list: the stored measurement is listed and opens with its facts.
    rig.eval(rig.window, "pageStack.pop()");
    const QString rowName = "measurementRow_" + measurement->getMeasurementIDString();
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item(rowName)) && rig.shown(row), 10000);
    QVERIFY(rig.itemWithText("Run 7", row));
    QTRY_VERIFY(!rig.find("mirvoMeasurementDetails"));
    rig.click(rig.item("measurementLabel", row));
    QObject* opened = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((opened = rig.find("mirvoMeasurementDetails")) != nullptr && rig.pagesSettled(), 10000);
    QCOMPARE(opened->property("activeMeasurement").value<QObject*>(), static_cast<QObject*>(measurement));
    QCOMPARE(rig.item("measurementLabelField", opened)->property("text").toString(), QString("Run 7"));
    QVERIFY(!rig.item("measurementLabelField", opened)->isEnabled());
    QCOMPARE(rig.item("devicesCountText", opened)->property("text").toString(), QString("1"));
    // The rate the uploaded recording carries (the simulated units record at their own base rate).
    QCOMPARE(rig.item("samplingRateText", opened)->property("text").toString(),
             QString::number(measurement->getSamplingRate()) + "Hz");
    QCOMPARE(rig.item("samplingModeText", opened)->property("text").toString(),
             QString("High Sensitivity (2G, 1000dps)"));
    QVERIFY(rig.item("durationText", opened)->property("text").toString().contains(" to "));
    QTRY_COMPARE(opened->property("uploadedStatus").toInt(), int(Measurement::STATUS_COMPLETELY));
    QTRY_VERIFY(rig.item("trackIcons", opened)->childItems().size() > 1);

    // The unit's eye button in the measurement's unit list opens the plot page for this
    // measurement and unit over its stored samples.
    QQuickItem* eye = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((eye = rig.item("eyeButton", opened)) && rig.shown(eye), 10000);
    rig.click(eye);
    QObject* plotter = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((plotter = rig.find("plotterController")) != nullptr && rig.pagesSettled(), 10000);
    QCOMPARE(plotter->property("measurementObj").value<QObject*>(), static_cast<QObject*>(measurement));
    QCOMPARE(plotter->property("deviceSerial").toString(), QString::number(unit.serial(), 16));
    QCOMPARE(plotter->property("minSampleNumber").toLongLong(), qint64(measurement->property("MinSample").toLongLong()));
    QCOMPARE(plotter->property("maxSampleNumber").toLongLong(), qint64(measurement->property("MaxSample").toLongLong()));
    QVERIFY(measurement->property("MaxSample").toLongLong() > measurement->property("MinSample").toLongLong());
}

void TestMirvoRecording::unitPulledDuringUpload_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("closed by its button") << false;
    QTest::newRow("closed by Escape") << true;
}

void TestMirvoRecording::unitPulledDuringUpload()
{
    QFETCH(bool, byEscape);
    addUnits(2, 40.0);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& kept = *m_units.front();
    ThreadedUnit& pulled = *m_units.back();
    QObject* page = recordAndStop("Two units");
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    Measurement* measurement = rig.velkor->getMeasurementController()->getMeasurementsOnHost().value(0);
    QVERIFY(measurement);
    QCOMPARE(measurement->getDeviceSerialsInMeasurement().size(), 2);

    // The second unit is pulled during its upload: its first data range stops after three pages,
    // and it leaves its link when that range is asked again. However slow the host, it cannot
    // finish that unit's upload before the test pulls it.
    pulled.call([&] { pullDuringUpload(pulled.unit->sim); });
    bool started = false;
    QObject context; // the connection ends with this test
    QMetaObject::Connection watch = connect(NotificationHub::instance(), &NotificationHub::progressUpload, &context,
                                            [&](QString, double progress, double) { started = started || progress > 0; });
    rig.click(rig.item("uploadedStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    disconnect(watch);
    pulled.unplug();

    // The other unit's data arrive; the round's end is final: under the upload's title it says
    // which unit was uploaded and which not, and offers "Close" (no spinner, no "Abort").
    QObject* dialog = rig.find("dialogIO");
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    const QString end = "Uploaded: " + VelkorHelper::getInstance()->getDeviceLabel(kept.serial()) + "\nNot uploaded: "
        + VelkorHelper::getInstance()->getDeviceLabel(pulled.serial()) + " is not connected";
    // The pulled unit's upload may wait for its turn behind the other's, which a starved machine
    // takes its time over.
    QTRY_VERIFY_WITH_TIMEOUT(measurement->isDeviceUploaded(kept.serial()), 120000);
    QTRY_VERIFY2_WITH_TIMEOUT(label->property("text").toString() == "Upload incomplete"
                                  && content->property("text").toString() == end,
                              qPrintable(dialog->property("title").toString() + " | " + label->property("text").toString()
                                         + " | " + content->property("text").toString()),
                              30000);
    QCOMPARE(dialog->property("title").toString(), QString("Upload"));
    QVERIFY(!dialog->property("taskProgressCircle").value<QObject*>()->property("indeterminate").toBool());
    QVERIFY(dialog->property("showing").toBool());
    QVERIFY(dialog->property("hasActions").toBool());
    QCOMPARE(dialog->property("negativeButtonText").toString(), QString("Close"));
    // A later report of another kind does not close it: it stays until the user closes it.
    QVERIFY(!rig.find("dialogActiveTaskCloseTimer", dialog)->property("running").toBool());
    // The kit is not complete: the upload step stays open for another try.
    QVERIFY(!measurement->isDeviceUploaded(pulled.serial()));
    QCOMPARE(page->property("uploadedStatus").toInt(), int(Measurement::STATUS_NONE));
    QVERIFY(rig.item("uploadedStep", page)->property("active").toBool());

    // The user closes the dialog, by its button or by Escape: it goes, and stays gone.
    if (byEscape)
        QTest::keyClick(rig.window, Qt::Key_Escape);
    else
        rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);
    QVERIFY(!rig.modalDialogOpen());
    QVERIFY(!measurement->isDeviceUploaded(pulled.serial()));
    QVERIFY(rig.item("uploadedStep", page)->property("active").toBool());
}

void TestMirvoRecording::onlyUnitPulledDuringUpload()
{
    addUnits(1, 40.0);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& pulled = *m_units.front();
    QObject* page = recordAndStop("One unit");
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    Measurement* measurement = rig.velkor->getMeasurementController()->getMeasurementsOnHost().value(0);
    QVERIFY(measurement);

    // The unit is pulled while its data pages come (as above).
    pulled.call([&] { pullDuringUpload(pulled.unit->sim); });
    bool started = false;
    QStringList reports;
    QObject context; // the connection ends with this test
    QMetaObject::Connection watch = connect(NotificationHub::instance(), &NotificationHub::progressUpload, &context,
                                            [&](QString text, double progress, double) {
                                                started = started || (progress > 0 && progress < 1);
                                                reports << text + " " + QString::number(progress);
                                            });
    rig.click(rig.item("uploadedStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(started, 30000);
    pulled.unplug();

    // "Failed." under the upload's title, until the user closes the dialog; nothing is marked
    // uploaded.
    QObject* dialog = rig.find("dialogIO");
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QTRY_VERIFY2_WITH_TIMEOUT(label->property("text").toString() == "Failed.", qPrintable(reports.join(" | ")), 30000);
    disconnect(watch);
    closeTaskFailure(*m_rig, dialog, "Upload");
    QVERIFY(!measurement->isDeviceUploaded(pulled.serial()));
    QVERIFY(rig.item("uploadedStep", page)->property("active").toBool());
}

void TestMirvoRecording::uploadAfterEraseSaysTheUnitHoldsNothing()
{
    addUnits(1, 40.0);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& unit = *m_units.front();
    QObject* page = recordAndStop("Erased");
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    Measurement* measurement = rig.velkor->getMeasurementController()->getMeasurementsOnHost().value(0);
    QVERIFY(measurement);
    const QList<quint64> units = measurement->getDeviceSerialsInMeasurement();
    const QDateTime stopped = measurement->getStopTime();

    // The unit's settings, from its row in the measurement's unit list: its memory is erased.
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("deviceRow_" + QString::number(unit.serial(), 16), page)) && rig.shown(row),
                             10000);
    rig.click(rig.item("settingsButton", row));
    QObject* settings = rig.find("deviceSettingsDialog", row);
    QTRY_VERIFY(settings->property("opened").toBool());
    rig.click(rig.item("memoryDelete", settings));
    QTRY_VERIFY(rig.item("memoryDeleteYes", settings) && rig.shown(rig.item("memoryDeleteYes", settings)));
    rig.click(rig.item("memoryDeleteYes", settings));
    QTRY_COMPARE_WITH_TIMEOUT(unit.requestsOf("<DelMeas>"), 1, 10000);
    rig.click(settings->property("positiveButton").value<QQuickItem*>());
    QTRY_VERIFY(!settings->property("visible").toBool());

    // The upload: the dialog says at once that the unit holds nothing of it, under the upload's
    // title, and stays until the user closes it.
    QObject* dialog = rig.find("dialogIO");
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    const QString notHeld = VelkorHelper::getInstance()->getDeviceLabel(unit.serial()) + " does not hold the measurement";
    rig.click(rig.item("uploadedStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("showing").toBool() && content->property("text").toString() == notHeld,
                             30000);
    QCOMPARE(label->property("text").toString(), QString("Failed."));
    closeTaskFailure(*m_rig, dialog, "Upload");

    // The measurement is as it was: not uploaded, the same units and times, the step still open.
    QVERIFY(!measurement->isDeviceUploaded(unit.serial()));
    QCOMPARE(measurement->getDeviceSerialsInMeasurement(), units);
    QCOMPARE(measurement->getStopTime(), stopped);
    QCOMPARE(page->property("uploadedStatus").toInt(), int(Measurement::STATUS_NONE));
    QVERIFY(rig.item("uploadedStep", page)->property("active").toBool());
}

void TestMirvoRecording::liveViewOfARunningUnitDraws()
{
    addUnits(1, 1.0);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& unit = *m_units.front();
    QObject* page = MirvoSession::openNewMeasurement(rig);
    QVERIFY(page);
    MirvoSession::typeName(rig, "Live");
    rig.click(rig.item("startButton", page));
    QTRY_COMPARE_WITH_TIMEOUT(page->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 30000);
    // A moment of recording before the live view opens.
    QTest::qWait(1500);

    // The recording's channels as the page lists them: the three motion sensors chosen.
    const QStringList recorded { "sensor/accelerometer", "sensor/gyro", "sensor/compass" };
    QCOMPARE(MirvoSession::iconNames(rig.item("trackIcons", page)), recorded);

    // The eye button of the recording unit: its live plot. The chooser offers what the unit's
    // stream carries (its accelerometer), not the recording's other sensors; the accelerometer
    // lines are chosen.
    const QString rowName = "deviceRow_" + QString::number(unit.serial(), 16);
    QTRY_VERIFY_WITH_TIMEOUT(rig.item(rowName, page) && rig.item(rowName, page)->property("running").toBool(), 10000);
    QObject* plotPage = MirvoSession::openPlotPage(rig, page, unit.serial());
    QVERIFY(plotPage);
    QVERIFY(rig.find("plotterController", plotPage)->property("liveMode").toBool());
    QObject* chooser = rig.find("plotterChooser", plotPage);
    QTRY_VERIFY_WITH_TIMEOUT(chooser->property("opened").toBool(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.itemWithText("Accelerometer Line Series ", chooser), 20000);
    for (const QString& empty : { "Gyroscope Line Series ", "Magnetometer Line Series ", "Orientation 3D Madgwick",
                                  "Orientation 3D Mahony", "Magnetometer Calibration" })
        QVERIFY2(!rig.itemWithText(empty, chooser), qPrintable(empty));
    MirvoSession::choosePlot(rig, plotPage, "Accelerometer Line Series ");
    if (QTest::currentTestFailed())
        return;

    // The lines fill with the stream's samples and move on with it; the unit lies at rest, so z
    // stays near 1 g.
    QObject* chart = rig.find("zoomablePlotter", plotPage);
    QVERIFY(chart);
    QtCharts::QAbstractSeries* found = nullptr;
    QVERIFY(QMetaObject::invokeMethod(chart, "series", Q_RETURN_ARG(QtCharts::QAbstractSeries*, found),
                                      Q_ARG(QString, QStringLiteral("Acc. Z"))));
    auto* z = qobject_cast<QtCharts::QXYSeries*>(found);
    QVERIFY(z);
    QTRY_VERIFY_WITH_TIMEOUT(z->count() > 50, 20000);
    for (const QPointF& p : z->pointsVector())
        QVERIFY2(qAbs(p.y() - 1.0) < 0.1, qPrintable(QString::number(p.y())));
    const qreal newest = z->at(z->count() - 1).x();
    QTRY_VERIFY_WITH_TIMEOUT(z->count() > 0 && z->at(z->count() - 1).x() > newest + 100, 20000);

    // Back on the page (the stream has stored its channels meanwhile): the recording's channels
    // are listed as before, however often a live view was opened.
    rig.eval(rig.window, "pageStack.pop()");
    QTRY_VERIFY_WITH_TIMEOUT(rig.pagesSettled() && !rig.find("plotterPage"), 10000);
    QCOMPARE(MirvoSession::iconNames(rig.item("trackIcons", page)), recorded);
}

void TestMirvoRecording::secondMeasurementWhileTheUnitsRecord()
{
    // No periodic state refresh: the host learns that the units record from the start itself.
    addUnits(2, 1.0, { { "Interfaces/DeviceStateRefreshInterval", 0 } });
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    QObject* snackbar = rig.find("snackbar");
    QObject* first = MirvoSession::openNewMeasurement(rig);
    QVERIFY(first);
    MirvoSession::typeName(rig, "First A");
    QTest::keyClick(rig.window, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(first->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(snackbar->property("text").toString(), QString("Measurement First A started"), 10000);
    for (const auto& unit : m_units)
        QTRY_VERIFY_WITH_TIMEOUT(rig.item("deviceRow_" + QString::number(unit->serial(), 16), first)
                                         ->property("running").toBool(),
                                 10000);

    // Back to the list, Ctrl+N: the form of a new measurement, whose units all record.
    rig.eval(rig.window, "pageStack.pop()");
    QTRY_VERIFY_WITH_TIMEOUT(rig.pagesSettled() && !rig.find("mirvoMeasurementDetails"), 10000);
    QTest::keyClick(rig.window, Qt::Key_N, Qt::ControlModifier);
    QObject* page = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((page = rig.find("mirvoMeasurementDetails")) && rig.pagesSettled(), 10000);
    QVERIFY(page->property("isNew").toBool());
    MirvoSession::typeName(rig, "Second B");
    const QString busy = "A connected sensor is already recording, please stop it first.";
    QQuickItem* hint = rig.item("noDeviceHint", page);
    QVERIFY(rig.shown(hint));
    QCOMPARE(hint->property("text").toString(), busy);
    QVERIFY(!rig.item("startButton", page)->isEnabled());
    QTest::keyClick(rig.window, Qt::Key_Return);
    QCOMPARE(snackbar->property("text").toString(), busy);

    // Nothing started: one measurement, each unit told its set-up once and still recording it.
    QTest::qWait(500);
    QVERIFY(page->property("isNew").toBool());
    QCOMPARE(rig.velkor->getMeasurementController()->getMeasurementsOnHost().size(), 1);
    for (const auto& unit : m_units) {
        QCOMPARE(unit->requestsOf("<SetMeasID>"), 1);
        QVERIFY(recordsNow(*unit));
    }
}

void TestMirvoRecording::startRefusedByARecordingUnit_data()
{
    QTest::addColumn<int>("units");
    QTest::newRow("the only unit records") << 1;
    QTest::newRow("one of two units records") << 2;
}

void TestMirvoRecording::startRefusedByARecordingUnit()
{
    QFETCH(int, units);
    // No state refresh after the units came online: the host still takes them for idle.
    addUnits(units, 1.0, { { "Interfaces/DeviceStateRefreshInterval", 0 } });
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& recording = *m_units.front();
    recording.call([&] {
        recording.unit->sim.receive(UnitSimulator::frame(0, "<SetFeature>", QByteArray("\x06\x01", 2)));
    });
    QVERIFY(recordsNow(recording));

    QObject* page = MirvoSession::openNewMeasurement(rig);
    QVERIFY(page);
    MirvoSession::typeName(rig, "Second B");
    QObject* snackbar = rig.find("snackbar");
    rig.click(rig.item("startButton", page));

    // Nothing says "started" while the units answer; then a dialog names the unit that refused,
    // and stays until closed.
    QVERIFY(snackbar->property("text").toString() != "Measurement Second B started");
    // (its own recording was switched on by one request already)
    QTRY_VERIFY_WITH_TIMEOUT(recording.requestsOf("<SetFeature>") == 2, 30000);
    QObject* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = rig.find("startFailedDialog", page)) && dialog->property("showing").toBool(),
                             30000);
    QCOMPARE(dialog->property("title").toString(), QString("Measurement Second B did not start"));
    QCOMPARE(dialog->property("text").toString(),
             VelkorHelper::getInstance()->getDeviceLabel(recording.serial()) + " is already recording another measurement");
    QVERIFY(snackbar->property("text").toString() != "Measurement Second B started");

    // No open recording is left: the unit that took the start is stopped again; the unit that
    // refused goes on with its own recording.
    const QList<Measurement*> listed = rig.velkor->getMeasurementController()->getMeasurementsOnHost();
    if (units == 1) {
        // Nothing recorded for it: gone, and the page is the form again, as filled in.
        QVERIFY(listed.isEmpty());
        QTRY_VERIFY(page->property("isNew").toBool());
        QCOMPARE(rig.item("measurementLabelField", page)->property("text").toString(), QString("Second B"));
    } else {
        ThreadedUnit& other = *m_units.back();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first()->getStopTime() > listed.first()->getStartTime());
        QVERIFY(!page->property("isNew").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!recordsNow(other), 10000);
        QCOMPARE(recordOffRequests(other), 1);
    }
    QTest::qWait(500);
    QVERIFY(recordsNow(recording));
    QCOMPARE(recordOffRequests(recording), 0);
    QVERIFY(dialog->property("showing").toBool());
    QVERIFY(snackbar->property("text").toString() != "Measurement Second B started");
}

VELKOR_TEST_WIDGETS_MAIN(TestMirvoRecording)
#include "tst_mirvorecording.moc"
