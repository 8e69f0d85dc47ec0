// The raw-data (MIRVO) edition's window with a unit that stops answering or is gone.
//
// A recording from the edition's window with one of its two units frozen in the middle (its
// thread stopped as a process is by SIGSTOP): the page's unit row shows it as not answering once
// its answers are overdue; the stop step names it as not stopped and a second click on the step
// leaves the stored end alone; when it answers again its row is back and it takes the stop; and
// the upload stores none of the samples it recorded after the measurement's stop.
//
// Two units record a measurement through its page, one of them in a process of its own on a
// pseudo-terminal, which stops itself (SIGSTOP) in the middle of its upload or is ended. The
// upload names that unit while it waits for it and when it gives it up, the other unit's
// recording is stored whole, and what was read of the silent unit stays, not marked uploaded,
// until a later upload completes it. An upload without a unit that is gone ends naming that
// unit, and the export of the unit that holds no samples writes no rows (not even after the
// magnetometer processing) and says which unit held nothing.
//
// Two units that miss a stop are each named in a warning of its own, and each stays until the
// user closes it, whatever news comes after. The erase of a unit's memory from its settings says
// how it ended, naming the unit: erased, or not because the unit is frozen.

#include "MirvoSession.h"
#include "support/RecordedWithin.h"
#include "UnitProcess.h"

#include "Clock.h"
#include "Controller/DeviceManager.h"
#include "Controller/SetupController.h"
#include "Controller/MeasurementController.h"
#include "Controller/UploadController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"

#include <QDirIterator>
#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

namespace {

const QByteArray kMirvoFirmware = QByteArrayLiteral("170704000001B4MT");
constexpr quint64 kSteady = 0x00a1000000000051ull;
constexpr quint64 kSilent = 0x00a1000000000052ull;

bool recording(ThreadedUnit& unit)
{
    bool on = false;
    unit.call([&] { on = unit.unit->sim.isRecording(); });
    return on;
}

int sampleCount(const UploadTest::Stored& stored)
{
    int n = 0;
    for (const auto& track : stored)
        n += track.first.size();
    return n;
}

} // namespace

class TestMirvoSilentUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // A unit frozen during a recording: shown as not answering, named by the stop it missed,
    // stopped when it answers again, and nothing it recorded after the stop is uploaded.
    void frozenUnitDuringRecordingAndStop();
    // A unit frozen after its first range of data pages: named while the upload waits for it,
    // given up one answer time after its last page (not after the request's retries); the
    // final end names it as not uploaded and the other as uploaded, with "Close"; the other
    // unit stored whole, the frozen unit's pages kept but not marked uploaded; once it answers
    // again, a later upload completes it.
    void frozenUnitIsNamedAndCompletedLater();
    // A unit gone before the upload: the upload's end names it instead of "Finished"; after the
    // magnetometer processing its export holds the header only and the export names it.
    void goneUnitIsNamedAndExportsNoRows();
    // A unit gone before the upload whose only samples came from the expert's live stream: its
    // export has no column for the recorded tracks it never filled, no cell it did not store, and
    // its rows stand at the times the live samples came.
    void goneUnitWithLiveSamplesExportsOnlyThem();
    // Both units frozen at the stop: a warning names each; one answers again and stops (news
    // of it comes), both warnings stay until each is closed.
    void missedStopsStayNamedEach();
    // Devices > gear > "Memory level" trash > "Yes": the card says how the erase ended.
    void eraseSaysHowItEnded_data();
    void eraseSaysHowItEnded();
    // A unit frozen while its calibration waits for it to be unplugged: the calibration dialog
    // names it as not answering, and stops saying so once it answers again.
    void calibrationNamesAFrozenUnit();

private:
    // Two units of the edition in process (serials first and first + 1, links named after
    // `name`) and the window, which asks the units' state every second and takes an answer as
    // overdue after 1.5 s; both online.
    void twoUnitsInTheWindow(const QString& name, quint64 first);
    // The window with the steady unit in process and the other one as a process started with
    // `options`, both online; a measurement recorded on both and stopped on its page.
    QObject* recordWithBoth(const QStringList& options, const QString& name);
    QString silentLabel() const { return VelkorHelper::getInstance()->getDeviceLabel(kSilent); }
    QStringList exportedFiles() const;
    // The page's "Export" with all tracks in one file.
    void exportInOneFile(QObject* page);

    std::unique_ptr<QmlWarnings> m_warnings;
    std::unique_ptr<ThreadedUnit> m_steady;
    std::unique_ptr<UnitProcess> m_silent;
    std::vector<std::unique_ptr<ThreadedUnit>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
};

void TestMirvoSilentUnit::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestMirvoSilentUnit::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestMirvoSilentUnit::cleanup()
{
    m_rig.reset();
    m_silent.reset();
    m_steady.reset();
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestMirvoSilentUnit::twoUnitsInTheWindow(const QString& name, quint64 first)
{
    QStringList ports;
    for (int i = 0; i < 2; ++i) {
        auto unit = std::make_unique<ThreadedUnit>(m_ports + "/" + name + QString::number(i + 1), first + quint64(i));
        QVERIFY(unit->plugged);
        MirvoSession::makeMirvoUnit(*unit);
        ports << unit->port();
        m_units.push_back(std::move(unit));
    }
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", QVariantMap { { "Interfaces/ExtraSerialPorts", ports },
                                                                      { "Interfaces/DeviceStateRefreshInterval", 1000 } });
    QVERIFY(m_rig->window);
    QVERIFY(QTest::qWaitForWindowExposed(m_rig->window));
    m_rig->velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->velkor->getOnlineDevicesModel()->rowCount(), 2, 30000);
}

void TestMirvoSilentUnit::frozenUnitDuringRecordingAndStop()
{
    twoUnitsInTheWindow("unit", 0x00a1000000000041ull);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    ThreadedUnit& kept = *m_units.front();
    ThreadedUnit& frozen = *m_units.back();
    const QString frozenName = QString::number(frozen.serial(), 16);

    // A new measurement started on both units.
    QObject* page = MirvoSession::openNewMeasurement(rig);
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    MirvoSession::typeName(rig, "Frozen");
    QQuickItem* start = rig.item("startButton", page);
    QTRY_VERIFY(start->isEnabled());
    rig.click(start);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 30000);
    Measurement* measurement = rig.velkor->getMeasurementController()->getMeasurementsOnHost().value(0);
    QVERIFY(measurement);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("deviceRow_" + frozenName, page)) && rig.shown(row), 10000);
    QQuickItem* stateText = rig.item("stateText", row);
    QTRY_COMPARE(stateText->property("text").toString(), QString("Running"));
    // It freezes while it records, not while the start still waits for it to store its settings.
    QObject* snackbar = rig.find("snackbar");
    QVERIFY(snackbar);
    QTRY_COMPARE_WITH_TIMEOUT(snackbar->property("text").toString(), QString("Measurement Frozen started"), 30000);
    QTest::qWait(500);

    // The unit freezes: its row says so once its answers are overdue, not "Running".
    frozen.freeze();
    QTRY_COMPARE_WITH_TIMEOUT(stateText->property("text").toString(), QString("Not answering"), 20000);
    QCOMPARE(rig.item("linkIcon", row)->property("name").toString(), QString("alert/warning"));

    // The stop step: the measurement ends now, and the window names the unit that did not stop.
    QQuickItem* stop = rig.item("stoppedStep", page);
    rig.click(stop);
    QTRY_VERIFY_WITH_TIMEOUT(snackbar->property("text").toString().contains("did not stop recording")
                                     && snackbar->property("text").toString().contains(frozenName),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(!recording(kept), 20000);
    const QDateTime end = measurement->getStopTime();
    QVERIFY(end > measurement->getStartTime());
    // The kit has not stopped: the step stays open; a second click keeps the stored end.
    QCOMPARE(page->property("stoppedStatus").toInt(), int(Measurement::STATUS_NONE));
    QTest::qWait(200);
    rig.click(stop);
    QTest::qWait(200);
    QCOMPARE(measurement->getStopTime(), end);

    // The unit records on meanwhile (longer than the margin the upload leaves a unit's clock past
    // the stop); when it answers again its row is back and it takes the stop.
    QTest::qWait(3000);
    frozen.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(stateText->property("text").toString() != "Not answering", 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!recording(frozen), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("stoppedStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(stateText->property("text").toString(), QString("Idle"), 20000);
    QCOMPARE(measurement->getStopTime(), end);

    // The upload keeps what the frozen unit recorded after the stop out of the measurement.
    rig.click(rig.item("uploadedStep", page));
    QTRY_COMPARE_WITH_TIMEOUT(page->property("uploadedStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 120000);
    const quint64 id = measurement->getMeasurementID();
    const quint32 last =
        UploadController::lastSampleAtStop(measurement->getStartTime().msecsTo(end), measurement->getSamplingRate());
    const auto recorded = frozen.recorded().value(id);
    QVERIFY(!recorded.isEmpty());
    const UploadTest::Stored tracks = UploadTest::storedTracks(id, frozen.serial());
    QVERIFY(!tracks.isEmpty());
    for (auto it = tracks.cbegin(); it != tracks.cend(); ++it) {
        const QList<quint32> unitNumbers = recorded.value(it.key()).keys();
        QVERIFY(!unitNumbers.isEmpty() && unitNumbers.last() > last);
        QVERIFY(!it.value().first.isEmpty());
        QVERIFY2(it.value().first.last() <= last, qPrintable(QString::number(it.value().first.last()) + " > "
                                                             + QString::number(last)));
    }
}

void TestMirvoSilentUnit::missedStopsStayNamedEach()
{
    twoUnitsInTheWindow("missed", 0x00a1000000000061ull);
    if (QTest::currentTestFailed())
        return;
    EditionWindowRig& rig = *m_rig;
    DeviceManager* devices = rig.velkor->getDeviceManager();

    QObject* page = MirvoSession::openNewMeasurement(rig);
    QVERIFY2(page, qPrintable(rig.shownTexts().join(" | ")));
    MirvoSession::typeName(rig, "Both frozen");
    QQuickItem* start = rig.item("startButton", page);
    QTRY_VERIFY(start->isEnabled());
    rig.click(start);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 30000);
    // The units show as recording before the start is over (they still store their settings, and
    // a unit that goes silent then ends the start): they freeze once the page says it started.
    QObject* snackbar = rig.find("snackbar");
    QVERIFY(snackbar);
    QTRY_COMPARE_WITH_TIMEOUT(snackbar->property("text").toString(), QString("Measurement Both frozen started"), 30000);

    // Both freeze; once they are shown as not answering the stop names each.
    QStringList serials;
    for (const auto& unit : m_units) {
        unit->freeze();
        serials << QString::number(unit->serial(), 16);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!devices->getDeviceBySerial(m_units.front()->serial())->isAnswering()
                                 && !devices->getDeviceBySerial(m_units.back()->serial())->isAnswering(),
                             20000);
    rig.click(rig.item("stoppedStep", page));
    // The messages shown now; the shown message that names the unit, or an empty text.
    const auto messages = [&] {
        QStringList texts;
        for (QQuickItem* item : rig.shownItems("snackbarText", snackbar))
            texts << item->property("text").toString();
        return texts;
    };
    const auto shownWarning = [&](const QString& serial, const QString& words) {
        for (const QString& text : messages()) {
            if (text.contains(words) && text.contains("(" + serial + ")"))
                return text;
        }
        return QString();
    };
    const auto shown = [&] { return messages().join(" | "); };
    QTRY_VERIFY2_WITH_TIMEOUT(!shownWarning(serials.at(0), "did not stop recording").isEmpty()
                                  && !shownWarning(serials.at(1), "did not stop recording").isEmpty(),
                              qPrintable(shown()), 20000);

    // The first unit answers again and takes the stop: that news shows, and both warnings stay.
    m_units.front()->thaw();
    QTRY_VERIFY2_WITH_TIMEOUT(!shownWarning(serials.at(0), "has stopped recording").isEmpty(), qPrintable(shown()),
                              20000);
    QVERIFY2(!shownWarning(serials.at(0), "did not stop recording").isEmpty()
                 && !shownWarning(serials.at(1), "did not stop recording").isEmpty(),
             qPrintable(shown()));

    // Each goes with its own "Close" only.
    for (const QString& serial : serials) {
        const QString warning = shownWarning(serial, "did not stop recording");
        QQuickItem* text = nullptr;
        for (QQuickItem* item : rig.shownItems("snackbarText", snackbar))
            text = item->property("text").toString() == warning ? item : text;
        QVERIFY2(text, qPrintable(warning));
        QQuickItem* close = rig.itemWithText("Close", text->parentItem());
        QVERIFY(close);
        rig.click(close);
        QTRY_VERIFY2(shownWarning(serial, "did not stop recording").isEmpty(), qPrintable(shown()));
    }
    m_units.back()->thaw();
    QTRY_VERIFY_WITH_TIMEOUT(!recording(*m_units.back()), 20000);
}

void TestMirvoSilentUnit::eraseSaysHowItEnded_data()
{
    QTest::addColumn<bool>("frozen");
    QTest::newRow("the unit erases") << false;
    // Frozen as the user confirms; the erase is given up after its wait (shortened here).
    QTest::newRow("the unit is frozen") << true;
}

void TestMirvoSilentUnit::eraseSaysHowItEnded()
{
    QFETCH(bool, frozen);
    m_silent = std::make_unique<UnitProcess>(m_ports + "/erased", kSilent, kMirvoFirmware);
    QVERIFY(m_silent->ok());
    m_rig = std::make_unique<EditionWindowRig>(
        "MIRVO", QVariantMap { { "Interfaces/ExtraSerialPorts", QStringList { m_silent->port() } } });
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
    rig.velkor->getSetupController()->setEraseWaitMs(frozen ? 4000 : 60000);

    rig.openTab("Devices");
    QObject* devices = rig.loadedScreen("devicesListModifyable");
    QVERIFY(devices);
    const QString serial = QString::number(kSilent, 16);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("deviceRow_" + serial, devices)) && rig.shown(row), 20000);
    rig.click(rig.item("settingsButton", row));
    QObject* settings = rig.find("deviceSettingsDialog", row);
    QVERIFY(settings);
    QTRY_VERIFY(settings->property("opened").toBool());
    rig.click(rig.item("memoryDelete", settings));
    QQuickItem* yes = nullptr;
    QTRY_VERIFY((yes = rig.item("memoryDeleteYes", settings)) && rig.shown(yes));
    if (frozen)
        m_silent->freeze();
    rig.click(yes);

    const QString name = silentLabel() + " (" + serial + ")";
    const QString said = frozen ? "The memory of " + name + " was not erased: it does not answer."
                                : "The memory of " + name + " is erased.";
    QQuickItem* result = nullptr;
    QTRY_VERIFY2_WITH_TIMEOUT((result = rig.item("memoryEraseResult", settings)) && rig.shown(result)
                                  && result->property("text").toString() == said,
                              qPrintable(rig.shownTexts(settings).join(" | ")), 30000);
    if (frozen) {
        // The failure stays on the card until "OK", and in the window until it is closed.
        QStringList messages;
        for (QQuickItem* item : rig.shownItems("snackbarText", rig.find("snackbar")))
            messages << item->property("text").toString();
        QVERIFY2(messages.contains(said), qPrintable(messages.join(" | ")));
        rig.click(rig.item("memoryEraseDone", settings));
        QTRY_VERIFY(rig.shown(rig.item("memorySlider", settings)));
        m_silent->resume();
    } else {
        // An erase goes back to the memory level by itself.
        QTRY_VERIFY_WITH_TIMEOUT(rig.shown(rig.item("memorySlider", settings)), 10000);
    }
}

QObject* TestMirvoSilentUnit::recordWithBoth(const QStringList& options, const QString& name)
{
    m_steady = std::make_unique<ThreadedUnit>(m_ports + "/steady", kSteady);
    if (!m_steady->plugged)
        return nullptr;
    MirvoSession::makeMirvoUnit(*m_steady);
    m_silent = std::make_unique<UnitProcess>(m_ports + "/silent", kSilent, kMirvoFirmware,
                                             options);
    if (!m_silent->ok())
        return nullptr;
    m_rig = std::make_unique<EditionWindowRig>(
        "MIRVO", QVariantMap { { "Interfaces/ExtraSerialPorts", QStringList { m_steady->port(), m_silent->port() } },
                               { "ExpertMode", "true" } });
    if (!m_rig->window || !QTest::qWaitForWindowExposed(m_rig->window))
        return nullptr;
    if (!QTest::qWaitFor([&] { return m_rig->velkor->getOnlineDevicesModel()->rowCount() == 2; }, 30000))
        return nullptr;
    // Six seconds at the unit's rate fill more than one range of data pages.
    return MirvoSession::recordAndStop(*m_rig, name, 6000);
}

void TestMirvoSilentUnit::calibrationNamesAFrozenUnit()
{
    const QString link = m_ports + "/calibrated";
    m_silent = std::make_unique<UnitProcess>(link, kSilent, kMirvoFirmware);
    QVERIFY(m_silent->ok());
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", QVariantMap { { "Interfaces/ExtraSerialPorts", QStringList { link } },
                                                                      { "Interfaces/DeviceStateRefreshInterval", 1000 } });
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);

    // "Calibrate" in the unit's settings, opened from its row on the devices tab; "Start".
    rig.openTab("Devices");
    QObject* devices = rig.loadedScreen("devicesListModifyable");
    QVERIFY(devices);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("deviceRow_" + QString::number(kSilent, 16), devices)) && rig.shown(row),
                             20000);
    rig.click(rig.item("settingsButton", row));
    QQuickItem* calibrate = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((calibrate = rig.item("calibrateButton", devices)) && rig.shown(calibrate), 10000);
    rig.click(calibrate);
    QObject* dialog = rig.find("dialogCalibration", devices);
    QVERIFY(dialog);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QQuickItem* step = rig.item("calibrationStepText", dialog);
    QQuickItem* silence = rig.item("calibrationNotAnswering", dialog);
    QVERIFY(step && silence);
    QVERIFY(!rig.shown(silence));
    rig.click(rig.item("calibrationStart", dialog));
    QTRY_COMPARE_WITH_TIMEOUT(step->property("text").toString(), QString("Please unplug device"), 30000);

    // It hangs instead of being unplugged: the dialog names it.
    m_silent->freeze();
    const QString name = dialog->property("deviceName").toString();
    QVERIFY(!name.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(silence), 20000);
    QCOMPARE(silence->property("text").toString(), name + " does not answer.");

    m_silent->resume();
    QTRY_VERIFY_WITH_TIMEOUT(!rig.shown(silence), 20000);
    QCOMPARE(step->property("text").toString(), QString("Please unplug device"));
    rig.click(rig.item("calibrationClose", dialog));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);
}

QStringList TestMirvoSilentUnit::exportedFiles() const
{
    QStringList files;
    QDirIterator it(VelkorHelper::getExportPath(), { "*.csv" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

void TestMirvoSilentUnit::exportInOneFile(QObject* page)
{
    EditionWindowRig& rig = *m_rig;
    MirvoSession::triggerPageAction(rig, page, "Export");
    QObject* exportDialog = rig.find("mirvoExportDialog", page);
    QVERIFY(exportDialog);
    QTRY_VERIFY(exportDialog->property("opened").toBool());
    QQuickItem* single = rig.item("singleFileBox", exportDialog);
    if (!single->property("checked").toBool())
        rig.click(single);
    rig.click(exportDialog->property("positiveButton").value<QQuickItem*>());
}

void TestMirvoSilentUnit::frozenUnitIsNamedAndCompletedLater()
{
    // The silent unit stops itself at its second range read: its first 40 pages have come.
    QObject* page = recordWithBoth({ "--freeze-on", "<GetFlashPages>", "--freeze-skip", "1" }, "Frozen walk");
    QVERIFY2(page, m_rig ? qPrintable(m_rig->shownTexts().join(" | ")) : "no window");
    EditionWindowRig& rig = *m_rig;
    auto* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    const quint64 id = measurement->getMeasurementID();
    // The data pages' answer time is 6 s (each request may still be sent 20 times, two minutes);
    // a unit is named after 1.5 s of silence.
    UploadController::Timing timing;
    timing.pagesRetryMs = 6000;
    timing.silenceNoticeMs = 1500;
    rig.velkor->getUploadController()->setTiming(timing);

    QObject* dialog = rig.find("dialogIO");
    auto text = [dialog](const char* name) {
        return dialog->property(name).value<QObject*>()->property("text").toString();
    };
    rig.click(rig.item("uploadedStep", page));
    QTRY_VERIFY_WITH_TIMEOUT(m_silent->frozen(), 60000);
    const QString waiting = silentLabel() + " does not answer";
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->property("showing").toBool() && text("taskProgressContent").contains(waiting),
                              qPrintable(text("taskProgressLabel") + " | " + text("taskProgressContent")), 20000);
    QVERIFY2(!text("taskProgressContent").contains(VelkorHelper::getInstance()->getDeviceLabel(kSteady)),
             qPrintable(text("taskProgressContent")));

    // One answer time after its last page the frozen unit's part ends as failed; once the steady
    // unit is stored, the upload's final end names both, and stays with its "Close".
    const QString end = "Uploaded: " + VelkorHelper::getInstance()->getDeviceLabel(kSteady) + "\nNot uploaded: "
        + silentLabel() + " stopped answering";
    QTRY_VERIFY2_WITH_TIMEOUT(text("taskProgressLabel") == "Upload incomplete" && text("taskProgressContent") == end,
                              qPrintable(text("taskProgressLabel") + " | " + text("taskProgressContent")), 40000);
    QVERIFY(dialog->property("showing").toBool());
    QCOMPARE(dialog->property("title").toString(), QString("Upload"));
    QCOMPARE(dialog->property("negativeButtonText").toString(), QString("Close"));

    // The steady unit's recording is stored whole; the frozen unit's pages read so far stay, not
    // marked uploaded.
    QTRY_VERIFY_WITH_TIMEOUT(measurement->isDeviceUploaded(kSteady), 60000);
    // Every sample the unit recorded up to the stop, by track and sample number (values are
    // scaled per track).
    const UploadTest::Stored steady = UploadTest::storedTracks(id, kSteady);
    const auto recorded = RecordedWithin::tracks(m_steady->recorded().value(id), *measurement);
    QCOMPARE(steady.keys(), recorded.keys());
    for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
        const QList<quint32> numbers = track.value().keys();
        QVERIFY2(steady.value(track.key()).first == numbers,
                 qPrintable(QString("track %1: %2 of %3 samples stored")
                                .arg(track.key(), 0, 16)
                                .arg(steady.value(track.key()).first.size())
                                .arg(numbers.size())));
    }
    QVERIFY(!measurement->isDeviceUploaded(kSilent));
    const int partial = sampleCount(UploadTest::storedTracks(id, kSilent));
    QVERIFY2(partial > 0, "nothing of the frozen unit kept");

    // The unit answers again; the user closes the dialog and uploads once more.
    m_silent->resume();
    rig.velkor->getUploadController()->setTiming(UploadController::Timing());
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 10000);
    MirvoSession::triggerPageAction(rig, page, "Upload");
    QTRY_VERIFY_WITH_TIMEOUT(measurement->isDeviceUploaded(kSilent), 90000);
    QVERIFY(sampleCount(UploadTest::storedTracks(id, kSilent)) > partial);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("uploadedStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 10000);
}

void TestMirvoSilentUnit::goneUnitIsNamedAndExportsNoRows()
{
    QObject* page = recordWithBoth({}, "Gone walk");
    QVERIFY2(page, m_rig ? qPrintable(m_rig->shownTexts().join(" | ")) : "no window");
    EditionWindowRig& rig = *m_rig;
    auto* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    m_silent->end();
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);

    // The expert's Upload: the steady unit is uploaded, and the end names the unit that is gone.
    QObject* dialog = rig.find("dialogIO");
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QStringList labels;
    QObject context; // the connections end with this test
    QMetaObject::Connection watch = connect(NotificationHub::instance(), &NotificationHub::progressUpload, &context,
                                            [&](QString, double, double) { labels << label->property("text").toString(); });
    MirvoSession::triggerPageAction(rig, page, "Upload");
    QTRY_VERIFY_WITH_TIMEOUT(measurement->isDeviceUploaded(kSteady), 60000);
    const QString notUploaded = "Not uploaded: " + silentLabel() + " is not connected";
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    QTRY_VERIFY2_WITH_TIMEOUT(label->property("text").toString() == "Upload incomplete"
                                  && content->property("text").toString().endsWith(notUploaded),
                              qPrintable(label->property("text").toString() + " | " + content->property("text").toString()),
                              20000);
    QCOMPARE(dialog->property("negativeButtonText").toString(), QString("Close"));
    disconnect(watch);
    labels << label->property("text").toString();
    QVERIFY2(!labels.contains("Finished"), qPrintable(labels.join(" | ")));
    QVERIFY(dialog->property("showing").toBool());
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 10000);

    // The magnetometer processing: the steady unit gets its compensated and reference tracks,
    // the unit that holds nothing gets no samples of any kind.
    MirvoSession::triggerPageAction(rig, page, "Process");
    QObject* chooser = rig.find("mirvoProcessorChooser", page);
    QTRY_VERIFY(chooser->property("opened").toBool());
    QQuickItem* entry = nullptr;
    QTRY_VERIFY((entry = rig.itemWithText("Madgwick Quaternions", chooser)) != nullptr);
    rig.click(entry);
    QTRY_VERIFY_WITH_TIMEOUT(measurement->hasDeviceTrack(QString::number(kSteady, 16), Track::DSP_QUAT_MADGWICK),
                             60000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 30000);

    // All tracks in one file: the steady unit's file has its rows, the other one its header only,
    // and the export says which unit held nothing.
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    exportInOneFile(page);
    QTRY_VERIFY_WITH_TIMEOUT(warnings.size() == 1, 60000);
    const QString said = warnings.first().first().toString();
    QVERIFY2(said.contains(silentLabel()) && said.contains("held no samples")
                 && !said.contains(VelkorHelper::getInstance()->getDeviceLabel(kSteady)),
             qPrintable(said));
    QTRY_COMPARE_WITH_TIMEOUT(rig.find("snackbar")->property("text").toString(), said, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 30000);

    QString steadyFile;
    QString silentFile;
    for (const QString& file : exportedFiles()) {
        if (file.endsWith(QString::number(kSteady, 16) + ".csv"))
            steadyFile = file;
        if (file.endsWith(QString::number(kSilent, 16) + ".csv"))
            silentFile = file;
    }
    QVERIFY2(!steadyFile.isEmpty() && !silentFile.isEmpty(), qPrintable(exportedFiles().join('\n')));
    const auto rowsOf = [](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // The metadata block and the heading end at the line that starts with "SampleNr".
        const QList<QByteArray> lines = file.readAll().split('\n');
        int heading = -1;
        for (int i = 0; i < lines.size() && heading < 0; ++i)
            heading = lines.at(i).startsWith("SampleNr") ? i : -1;
        int rows = 0;
        for (int i = heading + 1; heading >= 0 && i < lines.size(); ++i)
            rows += lines.at(i).trimmed().isEmpty() ? 0 : 1;
        return heading < 0 ? -1 : rows;
    };
    QVERIFY(rowsOf(steadyFile) > 1000);
    QCOMPARE(rowsOf(silentFile), 0);
}

void TestMirvoSilentUnit::goneUnitWithLiveSamplesExportsOnlyThem()
{
    QObject* page = recordWithBoth({}, "Live walk");
    QVERIFY2(page, m_rig ? qPrintable(m_rig->shownTexts().join(" | ")) : "no window");
    EditionWindowRig& rig = *m_rig;
    auto* measurement = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(measurement);
    // The expert's live stream, then the unit goes.
    const qint64 clicked = Clock::instance()->nowMs();
    rig.click(rig.item("startLiveStreamButton", page));
    TrackList* silentTracks = nullptr;
    const auto liveSamples = [&]() {
        silentTracks = measurement->getTrackListConst(kSilent);
        quint64 n = 0;
        for (Track* t : silentTracks ? silentTracks->getAllTracks() : QList<Track*>())
            n += t->getNumberOfSamples();
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(liveSamples() > 100, 30000);
    rig.click(rig.item("stopLiveStreamButton", page));
    m_silent->end();
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
    // Its recorded tracks stayed empty.
    QStringList emptyHeadings;
    for (Track* t : silentTracks->getAllTracks()) {
        if (t->getNumberOfSamples() == 0 && t->getType() == Scalar)
            emptyHeadings << t->getLabel() + " [" + t->getUnit() + "]";
    }
    QVERIFY(emptyHeadings.contains("Mag. X [uT]"));

    // The upload's final end names the unit that is gone as not uploaded.
    QObject* dialog = rig.find("dialogIO");
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    MirvoSession::triggerPageAction(rig, page, "Upload");
    QTRY_VERIFY_WITH_TIMEOUT(measurement->isDeviceUploaded(kSteady), 60000);
    const QString end = "Uploaded: " + VelkorHelper::getInstance()->getDeviceLabel(kSteady) + "\nNot uploaded: "
        + silentLabel() + " is not connected";
    QTRY_VERIFY2_WITH_TIMEOUT(label->property("text").toString() == "Upload incomplete"
                                  && content->property("text").toString() == end,
                              qPrintable(label->property("text").toString() + " | " + content->property("text").toString()),
                              20000);
    QCOMPARE(dialog->property("negativeButtonText").toString(), QString("Close"));
    rig.click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 10000);

    QSignalSpy io(NotificationHub::instance(), &NotificationHub::progressIO);
    exportInOneFile(page);
    QTRY_VERIFY_WITH_TIMEOUT(!io.isEmpty() && io.last().at(1).toDouble() == 1.0, 60000);

    QString silentFile;
    for (const QString& file : exportedFiles()) {
        if (file.endsWith(QString::number(kSilent, 16) + ".csv"))
            silentFile = file;
    }
    QFile file(silentFile);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(exportedFiles().join('\n')));
    const QList<QByteArray> lines = file.readAll().split('\n');
    int heading = -1;
    for (int i = 0; i < lines.size() && heading < 0; ++i)
        heading = lines.at(i).startsWith("SampleNr") ? i : -1;
    QVERIFY(heading > 0);
    const QList<QByteArray> columns = lines.at(heading).trimmed().split('\t');
    for (const QString& empty : qAsConst(emptyHeadings))
        QVERIFY2(!columns.contains(empty.toUtf8()), lines.at(heading).constData());
    int rows = 0;
    for (int i = heading + 1; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().isEmpty())
            continue;
        ++rows;
        const QList<QByteArray> cells = lines.at(i).chopped(1).split('\t');
        QCOMPARE(cells.size(), lines.at(heading).chopped(1).split('\t').size());
        // Its rows stand at the times the samples came, after the click, not from the recording's
        // start on.
        const qint64 dated = measurement->getSampleDateTime(cells.first().trimmed().toInt()).toMSecsSinceEpoch();
        QVERIFY2(dated >= clicked, qPrintable(QString("row %1 dated %2 ms before the live stream's start: %3")
                                                  .arg(rows)
                                                  .arg(clicked - dated)
                                                  .arg(lines.at(i).constData())));
    }
    QVERIFY(rows > 0);
}

VELKOR_TEST_WIDGETS_MAIN(TestMirvoSilentUnit)
#include "tst_mirvosilentunit.moc"
