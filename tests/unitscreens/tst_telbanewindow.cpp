// The football edition's window as the program loads it in a session of its own, used as a new
// user uses it: the player dialog's unit choice (a unit already a shin is not offered again), its
// team and number ranges, "Stop" and "Export" on a stored match, the upload dialog of a match, the
// location's set-up dialog, the locations of a session chosen in the session dialog, a match
// started and stopped on the measurement page, the start refused for a match that no unit would
// record, and a whole match walked through Start, Stop, Upload, Process and Export. Simulated
// units on pseudo-terminals are reached through "Interfaces/ExtraSerialPorts".

#include "EditionWindowRig.h"
#include "StoredRecords.h"
#include "TaskDialog.h"

#include "Controller/MeasurementController.h"
#include "Controller/SetupController.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "UnitFlashImage.h"
#include "upload/UploadRig.h"

#include <QApplication>
#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QUrl>
#include <QtTest/QtTest>

#include <memory>

using namespace UnitScreens;

namespace {

// The football edition's unit model letter stands at character 12 of the firmware text.
const QByteArray kTelbaneFirmware = QByteArrayLiteral("170704000001H4MW");
const quint64 kStoredMatch = 0xfa01;

QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
    return out;
}

QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

// The new measurement page opened from the measurement list, with the match's name typed.
QObject* openNewMatch(EditionWindowRig& rig, QObject* list, const QString& name)
{
    QQuickItem* add = nullptr;
    if (!QTest::qWaitFor([&] { return (add = rig.item("addMeasurementButton", list)) && rig.shown(add); }, 20000))
        return nullptr;
    rig.click(add);
    QObject* page = nullptr;
    if (!QTest::qWaitFor([&] { return (page = rig.find("telbaneMeasurementDetails")) && rig.pagesSettled(); }, 20000))
        return nullptr;
    rig.click(rig.item("measurementNameField", page));
    rig.type(name);
    return page;
}

// The shins and the anchor of storeMatchSetUp (serials first, first + 1, first + 2), simulated
// idle units of the edition on pseudo-terminals in `folder`.
struct MatchUnits
{
    MatchUnits(const QString& folder, quint64 first)
        : left(folder + "/left" + QString::number(first, 16), first)
        , right(folder + "/right" + QString::number(first, 16), first + 1)
        , anchor(folder + "/anchor" + QString::number(first, 16), first + 2)
    {
    }
    bool plug()
    {
        for (PtyUnit* unit : { &left, &right, &anchor }) {
            unit->sim.state().firmware = kTelbaneFirmware;
            unit->sim.state().state = UnitSimulator::kStateIdle;
            if (!unit->plug())
                return false;
        }
        return true;
    }
    QVariantMap settings() const
    {
        return { { "Interfaces/ExtraSerialPorts", QStringList { left.port(), right.port(), anchor.port() } } };
    }
    PtyUnit left;
    PtyUnit right;
    PtyUnit anchor;
};

// The stored records, and a match ten minutes ago of one player (id 0xf9) whose left shin is the
// unit of that serial, labelled "<player> left".
void storeOnePlayersMatch(quint64 serial, const QString& name, quint64 matchId, const QString& match)
{
    StoredRecords::write("TELBANE");
    VereravuZuvoro record(serial, QString());
    record.setDeviceLabel(name + " left");
    QVERIFY(record.saveToDiskImmediate());
    DoriKit player(0xf9);
    player.setKitAttribute(DoriKit::ATTR_KIT_NAME, name);
    player.setKitAttribute(DoriKit::ATTR_TEAM, QStringLiteral("1"));
    player.setKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL, QString::number(serial, 16));
    player.addTag(&record, VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
    QVERIFY(player.saveToDiskImmediate());
    const QDateTime start = QDateTime::currentDateTime().addSecs(-600);
    StoredRecords::saveMeasurement(matchId, match, start, start.addSecs(60), &player, DoriKit::STATE_CONFIGURED);
}

} // namespace

class TestTelbaneWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shinUnitIsNotOfferedForTheOtherShin();
    void stopLeavesAFinishedMatchAsStored();
    void exportNamesTheFolder();
    void uploadDialogShowsProgressAndEnd();
    void uploadWithoutUnitsShowsItsEnd();
    void frozenShinEndsTheUploadNamingIt();
    void locationDialogOpensOnTheLocationsSettings();
    void locationSizeOutOfRangeSaysTheRange_data();
    void locationSizeOutOfRangeSaysTheRange();
    void locationsFollowTheSession();
    void exportKitsGoesToTheChosenFolder();
    void kitArchiveFailureStaysOnScreen_data();
    void kitArchiveFailureStaysOnScreen();
    void matchStoresTheAnchorsStreamWhole_data();
    void matchStoresTheAnchorsStreamWhole();
    void playerDialogAsksForTeamAndRange_data();
    void playerDialogAsksForTeamAndRange();
    void startRefusesAMatchNoUnitWouldRecord_data();
    void startRefusesAMatchNoUnitWouldRecord();
    void matchWalkSaysWhatEachStepDid();
    void eventLogPageShowsTheEntriesRead();

private:
    // The screen of that section, chosen in the tab bar.
    QObject* openSection(EditionWindowRig& rig, const QString& title, const QString& screen);
    // The stored measurement opened from the measurement list.
    QObject* openMeasurement(EditionWindowRig& rig, quint64 id);
    // A match of that name started with the player "Dan" ticked on a new measurement page: the
    // page once it is live, else null (the start's refusal shown beside the start button must
    // have gone once the player is ticked).
    QObject* startMatch(EditionWindowRig& rig, const QString& name);
    // The set-up dialog of the stored location of that name, opened with "Edit" on its page
    // (reached from its card on the locations tab); its page in `screen`.
    QObject* openLocationSetup(EditionWindowRig& rig, const QString& name, QObject** screen);
    // The button of the page's action of that name in its action bar.
    QQuickItem* actionButton(EditionWindowRig& rig, QObject* page, const QString& name);
    void accept(EditionWindowRig& rig, QObject* dialog);

    std::unique_ptr<QmlWarnings> m_warnings;
    QString m_ports;
};

void TestTelbaneWindow::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestTelbaneWindow::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestTelbaneWindow::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

QObject* TestTelbaneWindow::openSection(EditionWindowRig& rig, const QString& title, const QString& screen)
{
    QObject* tabbed = rig.find("mainTabbedPage");
    if (!tabbed)
        return nullptr;
    const int index = rig.window->property("sectionTitles").toStringList().indexOf(title);
    if (index < 0)
        return nullptr;
    tabbed->setProperty("selectedTabIndex", index);
    return rig.loadedScreen(screen);
}

QObject* TestTelbaneWindow::openMeasurement(EditionWindowRig& rig, quint64 id)
{
    if (!openSection(rig, "Measurements", "measurementsScreen"))
        return nullptr;
    QQuickItem* row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = rig.item("measurementRow_" + QString::number(id, 16))) && rig.shown(row); },
                         20000))
        return nullptr;
    rig.click(rig.item("measurementLabel", row));
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("telbaneMeasurementDetails")) && rig.pagesSettled(); }, 20000);
    return page;
}

QObject* TestTelbaneWindow::startMatch(EditionWindowRig& rig, const QString& name)
{
    QObject* list = openSection(rig, "Measurements", "measurementsScreen");
    QObject* page = list ? openNewMatch(rig, list, name) : nullptr;
    QQuickItem* row = nullptr;
    if (!page || !QTest::qWaitFor([&] { return (row = rig.item("playerRow_Dan", page)) && rig.shown(row); }, 20000))
        return nullptr;
    rig.click(rig.item("playerSelected", row));
    QQuickItem* start = rig.item("startButton", page);
    QQuickItem* refusal = rig.item("startRefusal", page);
    if (!start || !refusal || !QTest::qWaitFor([&] { return rig.shown(start) && !rig.shown(refusal); }, 10000))
        return nullptr;
    rig.click(start);
    return QTest::qWaitFor([&] { return page->property("liveMode").toBool(); }, 10000) ? page : nullptr;
}

QObject* TestTelbaneWindow::openLocationSetup(EditionWindowRig& rig, const QString& name, QObject** screen)
{
    QObject* locations = openSection(rig, "Locations", "locationsTab");
    QQuickItem* card = nullptr;
    if (!locations
        || !QTest::qWaitFor([&] { return (card = rig.item("locationCard_" + name, locations)) && rig.shown(card); }, 20000))
        return nullptr;
    rig.click(card);
    if (!QTest::qWaitFor([&] { return (*screen = rig.find("doriKitScreen")) && rig.pagesSettled(); }, 20000))
        return nullptr;
    rig.click(actionButton(rig, *screen, "Edit"));
    QObject* dialog = rig.find("placeSetupDialog", *screen);
    return dialog && QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000) ? dialog : nullptr;
}

QQuickItem* TestTelbaneWindow::actionButton(EditionWindowRig& rig, QObject* page, const QString& name)
{
    for (int i = 0; i < 8; ++i) {
        QQuickItem* button = rig.item("actionBarButton" + QString::number(i), page);
        auto* action = button ? button->property("action").value<QObject*>() : nullptr;
        if (action && action->property("name").toString() == name)
            return rig.shown(button) ? button : nullptr;
    }
    return nullptr;
}

void TestTelbaneWindow::accept(EditionWindowRig& rig, QObject* dialog)
{
    auto* ok = dialog->property("positiveButton").value<QQuickItem*>();
    QVERIFY(ok && ok->isEnabled());
    rig.click(ok);
    QTRY_VERIFY(!dialog->property("showing").toBool());
}

// A unit chosen for the left shin is not offered for the right one, and the player list cannot
// take one unit for both shins.
void TestTelbaneWindow::shinUnitIsNotOfferedForTheOtherShin()
{
    PtyUnit first(m_ports + "/shin1", 0xe1000001ull);
    PtyUnit second(m_ports + "/shin2", 0xe1000002ull);
    for (PtyUnit* unit : { &first, &second }) {
        unit->sim.state().firmware = kTelbaneFirmware;
        unit->sim.state().state = UnitSimulator::kStateIdle;
        QVERIFY(unit->plug());
    }
    EditionWindowRig rig("TELBANE", { { "Interfaces/ExtraSerialPorts", QStringList { first.port(), second.port() } } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getUnassignedDevicesModel()->rowCount(), 2, 30000);

    QObject* players = openSection(rig, "Players", "playersTab");
    QVERIFY(players);
    QQuickItem* add = rig.item("newPlayerButton", players);
    QTRY_VERIFY(add && rig.shown(add));
    rig.click(add);
    QObject* dialog = rig.find("playerDialog", players);
    QTRY_VERIFY(dialog->property("opened").toBool());
    rig.type("Ana");
    rig.click(rig.item("teamA", dialog));
    QObject* chooser = rig.find("playerDeviceSelection", players);
    QQuickItem* left = rig.item("shinLeftRow", dialog);
    QQuickItem* right = rig.item("shinRightRow", dialog);
    QVERIFY(chooser && left && right);

    // The left shin: both units are offered; the first is chosen.
    rig.click(rig.item("shinButton", left));
    // Fully open (its opening clears any choice).
    QTRY_VERIFY(chooser->property("opened").toBool());
    QTRY_COMPARE(rig.item("unassignedCount", chooser)->property("text").toString(), QString("2 unassigned Devices"));
    QQuickItem* firstRow = nullptr;
    QTRY_VERIFY((firstRow = rig.item("unitRow_e1000001", chooser)) && rig.shown(firstRow));
    QVERIFY(rig.item("unitRow_e1000002", chooser));
    rig.click(firstRow);
    accept(rig, chooser);
    QTRY_COMPARE(rig.item("shinSerial", left)->property("text").toString(), QString("e1000001"));

    // The right shin: only the other unit is offered.
    rig.click(rig.item("shinButton", right));
    QTRY_VERIFY(chooser->property("opened").toBool());
    QTRY_COMPARE(rig.item("unassignedCount", chooser)->property("text").toString(), QString("1 unassigned Devices"));
    QTRY_VERIFY(rig.item("unitRow_e1000002", chooser));
    QVERIFY2(!rig.item("unitRow_e1000001", chooser), qPrintable(rig.shownTexts(chooser).join(" | ")));
    QVERIFY(QMetaObject::invokeMethod(chooser, "close"));
    QTRY_VERIFY(!chooser->property("showing").toBool());
    accept(rig, dialog);

    // The player keeps one unit on one shin; the same unit for the other shin is refused.
    auto* kits = qobject_cast<DoriKitModel*>(rig.velkor->getKitModel());
    QVERIFY(kits);
    const QString kitId = dialog->property("kitID").toString();
    kits->setDataByID(kitId, "e1000001", DoriKitModel::KitShinRightSerial);
    auto* player = qobject_cast<DoriKit*>(kits->getKitByIdString(kitId));
    QVERIFY(player);
    QCOMPARE(player->getTagSerials(), QList<quint64> { 0xe1000001ull });
    QCOMPARE(player->getKitAttribute(DoriKit::ATTR_SHIN_LEFT_SERIAL).toString(), QString("e1000001"));
    QCOMPARE(player->getKitAttribute(DoriKit::ATTR_SHIN_RIGHT_SERIAL).toString(), QString());
}

// "Stop" is for a recording that runs: a finished match keeps its stored end.
void TestTelbaneWindow::stopLeavesAFinishedMatchAsStored()
{
    EditionWindowRig rig("TELBANE", {}, [] { StoredRecords::write("TELBANE"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openMeasurement(rig, kStoredMatch);
    QVERIFY(page);
    Measurement* match = rig.velkor->getMeasurementController()->getMeasurementOnHostById(kStoredMatch);
    QVERIFY(match);
    const QDateTime stop = match->getStopTime();
    const QString file = match->getAbsoluteFileName();
    const QByteArray stored = fileDigest(file);
    QVERIFY(!stored.isEmpty());
    QQuickItem* button = actionButton(rig, page, "Stop");
    QVERIFY(button);
    QVERIFY(!button->isEnabled());
    rig.click(button);
    // Whatever reaches the page's stop: nothing is stopped, nothing stored.
    rig.eval(page, "stop()");
    QTest::qWait(300);
    QCOMPARE(match->getStopTime(), stop);
    QCOMPARE(fileDigest(file), stored);
    QVERIFY(!page->property("liveMode").toBool());
}

// "Export" says in its dialog where the files are written.
void TestTelbaneWindow::exportNamesTheFolder()
{
    EditionWindowRig rig("TELBANE", {}, [] { StoredRecords::write("TELBANE"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openMeasurement(rig, kStoredMatch);
    QVERIFY(page);
    QQuickItem* button = actionButton(rig, page, "Export");
    QVERIFY(button && button->isEnabled());
    QObject* dialog = rig.find("dialogIO");
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    rig.click(button);
    QTRY_VERIFY(dialog->property("showing").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), QString("Done Exporting measurement"), 30000);
    QVERIFY2(content->property("text").toString().endsWith(VelkorHelper::getExportPath()),
             qPrintable(content->property("text").toString()));
}

// A match whose shin unit holds its recording: the upload dialog shows the percentage rise and
// the end.
void TestTelbaneWindow::uploadDialogShowsProgressAndEnd()
{
    const quint64 serial = 0xe1000011ull;
    const quint64 matchId = 0xfa02;
    PtyUnit unit(m_ports + "/tag", serial);
    unit.sim.state().firmware = kTelbaneFirmware;
    unit.sim.state().state = UnitSimulator::kStateIdle;
    // The unit records the match before it is plugged (its answers go nowhere).
    unit.sim.state().recorder.timeScale = 200.0;
    unit.sim.receive(UnitSimulator::frame(1, "<SetMeasID>", bigEndian(matchId, 8)));
    unit.sim.receive(UnitSimulator::frame(2, "<SetFeature>", QByteArray("\x06\x01", 2)));
    QTRY_VERIFY_WITH_TIMEOUT(unit.sim.state().recorder.recorded.value(matchId).value(0x113).size() > 80000, 30000);
    unit.sim.receive(UnitSimulator::frame(3, "<SetFeature>", QByteArray("\x06\x00", 2)));
    QVERIFY(!unit.sim.isRecording());
    QVERIFY(unit.plug());

    EditionWindowRig rig("TELBANE", { { "Interfaces/ExtraSerialPorts", QStringList { unit.port() } } },
                         [serial, matchId] { storeOnePlayersMatch(serial, "Dan", matchId, "Upload match"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
    QObject* page = openMeasurement(rig, matchId);
    QVERIFY(page);
    Measurement* match = rig.velkor->getMeasurementController()->getMeasurementOnHostById(matchId);
    QVERIFY(match);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getKitInMeasurementModel()->rowCount(), 1, 20000);

    QObject* dialog = rig.find("uploadDialog", page);
    QVERIFY(dialog);
    QObject* percent = dialog->property("taskProgressValue").value<QObject*>();
    QStringList shown;
    QStringList reports;
    QObject context; // the connections end with this test
    QMetaObject::Connection watch = connect(NotificationHub::instance(), &NotificationHub::progressUpload, &context,
                                            [&](QString, double progress, double) {
                                                reports << QString::number(progress);
                                                if (progress > 0 && progress < 1)
                                                    shown << percent->property("text").toString();
                                            });
    // Each page of the upload takes longer than the dialog's report interval, so every page's
    // percentage is reported: the match spans many pages.
    unit.sim.faults().answerDelayMs = 150;
    rig.click(actionButton(rig, page, "Upload"));
    QTRY_VERIFY(dialog->property("showing").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(match->isDeviceUploaded(serial), 120000);
    disconnect(watch);
    // The percentage rose while the pages came, and the dialog ends the upload.
    shown.removeDuplicates();
    QVERIFY2(shown.size() >= 2 && shown.last() != "0%", qPrintable(shown.join(' ') + " / " + reports.join(' ')));
    QTRY_COMPARE(percent->property("text").toString(), QString("100%"));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 10000);
}

// Nothing to upload (the stored match's players have no unit online): the dialog ends at once
// with its failure instead of staying blank, and keeps it until the user closes it.
void TestTelbaneWindow::uploadWithoutUnitsShowsItsEnd()
{
    EditionWindowRig rig("TELBANE", {}, [] { StoredRecords::write("TELBANE"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = openMeasurement(rig, kStoredMatch);
    QVERIFY(page);
    QObject* dialog = rig.find("uploadDialog", page);
    QVERIFY(dialog);
    rig.click(actionButton(rig, page, "Upload"));
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QTRY_COMPARE(label->property("text").toString(), QString("Failed."));
    QVERIFY(dialog->property("taskProgressContent").value<QObject*>()->property("text").toString().startsWith("No data"));
    // The failure stays until the user closes it with "Close", which aborts nothing.
    closeTaskFailure(rig, dialog, "Upload");
}

// A shin that stops answering in its data pages (its thread stopped as a process is by
// SIGSTOP): one answer time later, not after the request's retries, the upload ends "Failed."
// naming the shin, and stays with its "Close". Once the shin is gone, the next upload fails at
// once saying the shin is not connected.
void TestTelbaneWindow::frozenShinEndsTheUploadNamingIt()
{
    const quint64 serial = 0xe1000012ull;
    const quint64 matchId = 0xfa03;
    UploadTest::ThreadedUnit unit(m_ports + "/frozentag", serial);
    QVERIFY(unit.plugged);
    // The unit records the match (at 200 times its pace) before the window opens.
    unit.call([&unit, matchId] {
        UnitSimulator& sim = unit.unit->sim;
        sim.state().firmware = kTelbaneFirmware;
        sim.state().recorder.timeScale = 200.0;
        sim.receive(UnitSimulator::frame(1, "<SetMeasID>", bigEndian(matchId, 8)));
        sim.receive(UnitSimulator::frame(2, "<SetFeature>", QByteArray("\x06\x01", 2)));
    });
    QTRY_VERIFY_WITH_TIMEOUT(unit.recorded().value(matchId).value(0x113).size() > 80000, 30000);
    unit.call([&unit] { unit.unit->sim.receive(UnitSimulator::frame(3, "<SetFeature>", QByteArray("\x06\x00", 2))); });

    EditionWindowRig rig("TELBANE", { { "Interfaces/ExtraSerialPorts", QStringList { unit.port() } } },
                         [serial, matchId] { storeOnePlayersMatch(serial, "Eva", matchId, "Frozen match"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
    QObject* page = openMeasurement(rig, matchId);
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getKitInMeasurementModel()->rowCount(), 1, 20000);
    // The data pages' answer time is 5 s; each request may still be sent 20 times.
    UploadController::Timing timing;
    timing.pagesRetryMs = 5000;
    rig.velkor->getUploadController()->setTiming(timing);

    QObject* dialog = rig.find("uploadDialog", page);
    QVERIFY(dialog);
    rig.click(actionButton(rig, page, "Upload"));
    QTRY_VERIFY_WITH_TIMEOUT(unit.requestsOf("<GetFlashPages>") >= 1, 60000);
    unit.freeze();
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    QTRY_VERIFY2_WITH_TIMEOUT(label->property("text").toString() == "Failed.",
                              qPrintable(label->property("text").toString() + " | " + content->property("text").toString()),
                              40000);
    QVERIFY2(content->property("text").toString().contains("Eva left")
                 && content->property("text").toString().endsWith(" stopped answering"),
             qPrintable(content->property("text").toString()));
    const QString shin = content->property("text").toString().chopped(QString(" stopped answering").size());
    closeTaskFailure(rig, dialog, "Upload");
    Measurement* match = rig.velkor->getMeasurementController()->getMeasurementOnHostById(matchId);
    QVERIFY(match && !match->isDeviceUploaded(serial));

    unit.thaw();
    unit.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 0, 30000);
    rig.click(actionButton(rig, page, "Upload"));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("showing").toBool() && label->property("text").toString() == "Failed.", 20000);
    QCOMPARE(content->property("text").toString(), shin + " is not connected");
    closeTaskFailure(rig, dialog, "Upload");
}

// The set-up dialog of a stored location shows that location's settings: "Ok" without a change
// leaves its record as it was. The location has no anchors: "Setup Anchors" says it failed and why.
void TestTelbaneWindow::locationDialogOpensOnTheLocationsSettings()
{
    const auto store = [] {
        StoredRecords::write("TELBANE");
        DoriPlace place(0xc7ull);
        place.setDoriPlaceName(QStringLiteral("Training ground"));
        place.setDoriPlaceSize(QSizeF(60, 40));
        place.setPlaceConfig(QStringLiteral(" 7: 850_64_512_CH2"));
        place.setPlaceRoundTime(QStringLiteral("1: 25Hz"));
        place.setPlacePalyoadConfig(QStringLiteral("2: 9 Axis Raw Data"));
        place.setRecordUWBStats(false);
        QVERIFY(place.saveToDiskImmediate());
    };
    // The last choices made in another location's dialog differ from this location's.
    EditionWindowRig rig("TELBANE",
                         { { "Network/lastDoriMode", 3 }, { "Network/lastDoriRoundTimeIndex", 2 },
                           { "Network/lastPayloadSelect", 4 } },
                         store);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    const QString file = VelkorHelper::getDoriPlacePath() + "c7.dpl";
    const QByteArray stored = fileDigest(file);
    QVERIFY2(!stored.isEmpty(), qPrintable(file));

    QObject* screen = nullptr;
    QObject* dialog = openLocationSetup(rig, "Training ground", &screen);
    QVERIFY(dialog);
    QTRY_COMPARE(rig.find("configMenu", dialog)->property("selectedText").toString(), QString(" 7: 850_64_512_CH2"));
    QTRY_COMPARE(rig.find("roundTimeMenu", dialog)->property("selectedText").toString(), QString("1: 25Hz"));
    QTRY_COMPARE(rig.find("payloadMenu", dialog)->property("selectedText").toString(), QString("2: 9 Axis Raw Data"));
    QTRY_COMPARE(rig.find("recordStatsCheckBox", dialog)->property("checked").toBool(), false);
    // No anchor stands at this location: "Setup Anchors" is refused, saying why.
    rig.click(rig.item("setupAnchorsButton", dialog));
    QQuickItem* result = rig.item("setupResult", dialog);
    QTRY_COMPARE(result->property("text").toString(), QString("Fail"));
    QCOMPARE(result->property("color").value<QColor>(), QColor("red"));
    QQuickItem* why = rig.item("setupFailure", dialog);
    QVERIFY(why && rig.shown(why));
    QCOMPARE(why->property("text").toString(), QString("The location has no anchors"));
    accept(rig, dialog);
    QTest::qWait(300);
    QCOMPARE(fileDigest(file), stored);
    auto* place = qobject_cast<DoriPlace*>(rig.eval(screen, "placeView.place").value<QObject*>());
    QVERIFY(place);
    QCOMPARE(place->getDoriPlaceConfig(), QString(" 7: 850_64_512_CH2"));
    QCOMPARE(place->getDoriPlaceRoundTime(), QString("1: 25Hz"));
    QCOMPARE(place->getRecordUWBStats(), false);
}

void TestTelbaneWindow::locationSizeOutOfRangeSaysTheRange_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hint");
    QTest::newRow("width 350") << "placeWidthField" << "350" << "Width in meters";
    QTest::newRow("height 350") << "placeHeightField" << "350" << "Height in meters";
    QTest::newRow("width 0") << "placeWidthField" << "0" << "Width in meters";
}

// A location's size outside what the set-up takes greys "Ok" and says the range, as the player
// dialog does; a size within it is stored.
void TestTelbaneWindow::locationSizeOutOfRangeSaysTheRange()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, hint);
    const auto store = [] {
        StoredRecords::write("TELBANE");
        DoriPlace place(0xc8ull);
        place.setDoriPlaceName(QStringLiteral("Side pitch"));
        place.setDoriPlaceSize(QSizeF(60, 40));
        QVERIFY(place.saveToDiskImmediate());
    };
    EditionWindowRig rig("TELBANE", {}, store);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* screen = nullptr;
    QObject* dialog = openLocationSetup(rig, "Side pitch", &screen);
    QVERIFY(dialog);
    auto* ok = dialog->property("positiveButton").value<QQuickItem*>();
    QQuickItem* input = rig.item(field, dialog);
    QVERIFY(ok && input);
    QVERIFY(ok->isEnabled());
    QCOMPARE(input->property("helperText").toString(), hint);

    rig.click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    rig.type(text);
    QCOMPARE(input->property("text").toString(), text);
    QVERIFY(!ok->isEnabled());
    QVERIFY(input->property("hasError").toBool());
    QCOMPARE(input->property("helperText").toString(), QString("Range: above 0 to 200"));

    input->setProperty("text", QString());
    rig.type("35");
    QVERIFY(!input->property("hasError").toBool());
    QCOMPARE(input->property("helperText").toString(), hint);
    accept(rig, dialog);
    auto* place = qobject_cast<DoriPlace*>(rig.eval(screen, "placeView.place").value<QObject*>());
    QVERIFY(place);
    const QSizeF size = place->getDoriPlaceSize();
    QCOMPARE(field == "placeWidthField" ? size.width() : size.height(), 35.0);
}

// The session dialog's choice of another session lists that session's locations.
void TestTelbaneWindow::locationsFollowTheSession()
{
    const QString other = VelkorTest::TestEnvironment::instance()->makeTempDir("secondsession") + "/Second";
    const auto store = [other] {
        StoredRecords::write("TELBANE");
        Helper* helper = Helper::getInstance();
        VelkorHelper* sessions = VelkorHelper::getInstance();
        const QStringList known = sessions->getSessionSetting();
        QVERIFY(!known.isEmpty());
        sessions->setSessionSetting(QStringList { known.first(), QUrl::fromLocalFile(other).toString() });
        helper->setSetting("selectedSession", 1);
        QVERIFY(VelkorHelper::assureAllDirectoriesExist());
        DoriPlace place(0xc9ull);
        place.setDoriPlaceName(QStringLiteral("Away ground"));
        place.setDoriPlaceSize(QSizeF(50, 30));
        QVERIFY(place.saveToDiskImmediate());
        helper->setSetting("selectedSession", 0);
    };
    EditionWindowRig rig("TELBANE", {}, store);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* locations = openSection(rig, "Locations", "locationsTab");
    QVERIFY(locations);
    QTRY_VERIFY_WITH_TIMEOUT(rig.item("locationCard_Main pitch", locations), 20000);

    // "Session", the second session chosen, "Ok".
    QObject* tabbed = rig.find("mainTabbedPage");
    QQuickItem* sessionAction = actionButton(rig, tabbed, "Session");
    QVERIFY(sessionAction);
    rig.click(sessionAction);
    QObject* profile = rig.find("profileDialog");
    QTRY_VERIFY(profile->property("opened").toBool());
    QObject* menu = rig.find("sessionMenu", profile);
    QVERIFY(menu);
    QTRY_COMPARE(menu->property("count").toInt(), 2);
    menu->setProperty("currentIndex", 1);
    QVERIFY(QMetaObject::invokeMethod(menu, "activated", Q_ARG(int, 1)));
    accept(rig, profile);
    QTRY_COMPARE(Helper::getInstance()->getSetting("selectedSession").toInt(), 1);

    openSection(rig, "Measurements", "measurementsScreen");
    locations = openSection(rig, "Locations", "locationsTab");
    QVERIFY(locations);
    QTRY_VERIFY_WITH_TIMEOUT(rig.item("locationCard_Away ground", locations), 20000);
    QVERIFY2(!rig.item("locationCard_Main pitch", locations), qPrintable(rig.shownTexts(locations).join(" | ")));
    auto* kits = qobject_cast<DoriKitModel*>(rig.velkor->getKitModel());
    QCOMPARE(kits->getPlacesModel()->rowCount(), 1);
}

// "Export Kits": the archive lands in the folder chosen in the dialog, not in the folder the
// dialog was showing.
void TestTelbaneWindow::exportKitsGoesToTheChosenFolder()
{
    EditionWindowRig rig("TELBANE", {}, [] { StoredRecords::write("TELBANE"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    const QString parent = VelkorTest::TestEnvironment::instance()->makeTempDir("kitexports");
    const QString chosen = parent + "/Chosen";
    QVERIFY(QDir().mkpath(chosen));
    QObject* players = openSection(rig, "Players", "playersTab");
    QVERIFY(players);
    QQuickItem* button = nullptr;
    QTRY_VERIFY((button = rig.item("exportKitsButton", players)) && rig.shown(button));
    rig.click(button);
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if ((dialog = qobject_cast<QFileDialog*>(widget)) && dialog->isVisible())
                    return true;
            }
            return false;
        }(),
        10000);
    QCOMPARE(dialog->windowTitle(), QString("Choose where to store Kit definition"));
    // Browsing the parent folder, the user types the name of its sub-folder and accepts.
    dialog->setDirectory(parent);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    name->setText("Chosen");
    QTRY_COMPARE(dialog->selectedFiles(), QStringList { chosen });
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QTRY_COMPARE_WITH_TIMEOUT(QDir(chosen).entryList({ "KitsExport_*.zip" }, QDir::Files).size(), 1, 20000);
    QVERIFY(QDir(parent).entryList({ "KitsExport_*.zip" }, QDir::Files).isEmpty());
    QVERIFY(QDir::home().entryList({ "KitsExport_*.zip" }, QDir::Files).isEmpty());
    QTRY_VERIFY(rig.find("snackbar")->property("text").toString().startsWith("Kits exported to: "));
    QVERIFY(rig.find("snackbar")->property("text").toString().endsWith("/Chosen"));
}

void TestTelbaneWindow::kitArchiveFailureStaysOnScreen_data()
{
    QTest::addColumn<bool>("import");
    QTest::addColumn<QString>("title");
    QTest::newRow("import of a file that is no archive") << true << "Kits not imported";
    // A folder that no one can write into, not even the superuser.
    QTest::newRow("export into a folder that cannot be written") << false << "Kits not exported";
}

// "Import Kits" and "Export Kits" report what happened: a refused archive or an archive that
// could not be written is said, with why, in a dialog that stays until the user closes it; no
// success is claimed, and the players list stays as it was.
void TestTelbaneWindow::kitArchiveFailureStaysOnScreen()
{
    QFETCH(bool, import);
    QFETCH(QString, title);
    EditionWindowRig rig("TELBANE", {}, [] { StoredRecords::write("TELBANE"); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    const QString folder = VelkorTest::TestEnvironment::instance()->makeTempDir("kitarchives");
    const QString bad = folder + "/bad.zip";
    {
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("these are no kits\n");
    }
    QObject* players = openSection(rig, "Players", "playersTab");
    QVERIFY(players);
    const int listed = rig.velkor->getKitModel()->rowCount();
    QQuickItem* button = nullptr;
    QTRY_VERIFY((button = import ? rig.itemWithText("Import Kits", players) : rig.item("exportKitsButton", players))
                && rig.shown(button));
    rig.click(button);
    QFileDialog* chooser = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if ((chooser = qobject_cast<QFileDialog*>(widget)) && chooser->isVisible())
                    return true;
            }
            return false;
        }(),
        10000);
    auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name);
    chooser->setDirectory(import ? folder : QStringLiteral("/"));
    name->setText(import ? QStringLiteral("bad.zip") : QStringLiteral("proc"));
    QTRY_COMPARE(chooser->selectedFiles(), QStringList { import ? bad : QStringLiteral("/proc") });
    QVERIFY(QMetaObject::invokeMethod(chooser, "accept"));

    QObject* explanation = rig.find("dialogExplanation");
    QTRY_VERIFY_WITH_TIMEOUT(explanation->property("opened").toBool(), 20000);
    QCOMPARE(explanation->property("title").toString(), title);
    const QString why = explanation->property("explanationText").toString();
    QVERIFY2(!why.isEmpty() && (!import || why.contains(bad)), qPrintable(why));
    QObject* snackbar = rig.find("snackbar");
    QVERIFY2(!snackbar->property("text").toString().startsWith(import ? "Kits imported" : "Kits exported"),
             qPrintable(snackbar->property("text").toString()));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getKitModel()->rowCount(), listed, 10000);
    // It stays until the user closes it: a tap beside it.
    QVERIFY(explanation->property("visible").toBool());
    QTest::mouseClick(rig.window, Qt::LeftButton, Qt::NoModifier, QPoint(4, rig.window->height() - 4));
    QTRY_VERIFY(!explanation->property("visible").toBool());
}

// A match started on the measurement page: a player whose shins are two units, at a location
// with one anchor that streams at 1000 Hz. The anchor gets the match's id and streams into the
// match; the shins are in the match and get no recording or stream switch (their positions come
// through the anchors). No receive buffer overflows, no track of the stream header is reported
// missing (the unit lists a track it does not store), and after "Stop" the match holds every
// sample the anchor sent, dated from when its stream came. Also the first match after the anchor
// was made an anchor (the roles tab's "Save"), which started its stream under no match: the
// match's stream is stored.
void TestTelbaneWindow::matchStoresTheAnchorsStreamWhole_data()
{
    QTest::addColumn<bool>("roleChangedFirst");
    QTest::newRow("anchor idle") << false;
    QTest::newRow("first match after the anchor's role change") << true;
}

void TestTelbaneWindow::matchStoresTheAnchorsStreamWhole()
{
    QFETCH(bool, roleChangedFirst);
    VelkorTest::LogCapture log;
    const quint64 left = 0xe1000021ull;
    const quint64 right = 0xe1000022ull;
    const quint64 anchor = 0xe1000023ull;
    MatchUnits simulated(m_ports, left);
    QVERIFY(simulated.plug());
    PtyUnit& leftUnit = simulated.left;
    PtyUnit& rightUnit = simulated.right;
    PtyUnit& anchorUnit = simulated.anchor;
    anchorUnit.sim.state().recorder.baseFrequency = 1000;

    EditionWindowRig rig("TELBANE", simulated.settings(), [=] { StoredRecords::match(left, right, anchor); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 3, 30000);
    if (roleChangedFirst) {
        // The role switch is the unit's first feature change: its stream starts (its live mode
        // is on from the factory), under the measurement id it had.
        rig.velkor->getSetupController()->setDoriRole(QString::number(anchor, 16), true);
        QTRY_VERIFY_WITH_TIMEOUT(anchorUnit.sim.isStreaming(), 20000);
    }

    // A new match: its name, the player chosen, start.
    QObject* page = startMatch(rig, "Cup final");
    QVERIFY(page);
    auto* match = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(match);
    QCOMPARE(match->getMeasurementType(), int(VelkorHelper::TELBANE));

    // Five seconds of the anchor's stream reach the match.
    QTRY_VERIFY_WITH_TIMEOUT(anchorUnit.sim.isStreaming(), 20000);
    const auto storedSpan = [&] {
        TrackList* tracks = match->getTrackListConst(anchor);
        Track* track = tracks ? tracks->getTrackById(0x113, false) : nullptr;
        return track && track->getNumberOfSamples() > 0 ? track->getMaxSampleNumber() - track->getMinSampleNumber()
                                                        : 0u;
    };
    QTRY_VERIFY_WITH_TIMEOUT(storedSpan() >= 5000, 60000);
    rig.click(actionButton(rig, page, "Stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!anchorUnit.sim.isStreaming(), 20000);
    QTRY_VERIFY(!page->property("liveMode").toBool());

    QVERIFY2(!log.contains(QStringLiteral("exceeded")), qPrintable(log.joined().right(2000)));
    QVERIFY2(!log.contains(QStringLiteral("not found in measurement")), qPrintable(log.joined().right(2000)));
    const QList<quint64> units = match->getDeviceSerialsInMeasurement();
    for (quint64 serial : { left, right, anchor })
        QVERIFY2(units.contains(serial), qPrintable(QString::number(serial, 16)));
    QCOMPARE(anchorUnit.sim.state().stored.value("<SetMeasID>"), bigEndian(match->getMeasurementID(), 8));
    for (PtyUnit* shin : { &leftUnit, &rightUnit }) {
        for (const UnitSimulator::Request& request : shin->sim.requests()) {
            if (request.tag == "<SetFeature>" && !request.payload.isEmpty()) {
                const int feature = quint8(request.payload.at(0));
                QVERIFY2(feature != UnitSimulator::kRecordFeature && feature != UnitSimulator::kLiveUsbFeature
                             && feature != UnitSimulator::kLiveBtFeature,
                         qPrintable(request.payload.toHex()));
            }
        }
    }

    // Every sample the anchor sent in the match's stream up to the last one stored is in the
    // match, none twice (a stream it ran before the match is ended first). The anchor numbers its
    // stream from the stream's start: the match stores it from the sample number of the moment
    // the stream came, after the match's start (not dated at the start).
    const auto& sessions = anchorUnit.sim.state().live.sessions;
    QCOMPARE(sessions.size(), roleChangedFirst ? 2 : 1);
    const UploadTest::Stored stored = UploadTest::tracksOf(match->getTrackListConst(anchor));
    const auto& sent = sessions.last();
    QVERIFY(!sent.isEmpty());
    const quint16 firstTrack = sent.firstKey();
    QVERIFY(!stored.value(firstTrack).first.isEmpty() && !sent.first().isEmpty());
    const quint32 offset = stored.value(firstTrack).first.first() - sent.first().firstKey();
    QVERIFY2(offset > 0, qPrintable(QString("the stream stored from sample %1 on").arg(offset)));
    quint32 cutoff = 0;
    for (const auto& track : stored)
        cutoff = qMax(cutoff, track.first.isEmpty() ? 0u : track.first.last());
    QVERIFY(cutoff >= offset + 5000);
    for (auto track = sent.cbegin(); track != sent.cend(); ++track) {
        QList<quint32> want;
        for (auto s = track.value().cbegin(); s != track.value().cend() && s.key() + offset <= cutoff; ++s)
            want.append(s.key() + offset);
        QList<quint32> have;
        for (quint32 n : stored.value(track.key()).first) {
            if (n <= cutoff)
                have.append(n);
        }
        QVERIFY2(have == want, qPrintable("track " + QString::number(track.key(), 16) + ": " + QString::number(have.size())
                                          + " stored of " + QString::number(want.size()) + " sent"));
    }
}

void TestTelbaneWindow::playerDialogAsksForTeamAndRange_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("attribute");
    QTest::addColumn<QString>("range");
    QTest::newRow("age 0") << "playerAgeField" << int(DoriKit::ATTR_AGE) << "Range: 1 to 120";
    QTest::newRow("height 0") << "playerHeightField" << int(DoriKit::ATTR_HEIGHT) << "Range: 1 to 250";
    QTest::newRow("weight 0") << "playerWeightField" << int(DoriKit::ATTR_WEIGHT) << "Range: 1 to 200";
}

// A new player: "Ok" waits for a team (asked for, never Team B without a word) and for each
// number within its field's range; a 0 below the minimum of 1 shows the range and is not saved.
void TestTelbaneWindow::playerDialogAsksForTeamAndRange()
{
    QFETCH(QString, field);
    QFETCH(int, attribute);
    QFETCH(QString, range);
    EditionWindowRig rig("TELBANE");
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* players = openSection(rig, "Players", "playersTab");
    QVERIFY(players);
    QQuickItem* add = nullptr;
    QTRY_VERIFY((add = rig.item("newPlayerButton", players)) && rig.shown(add));
    rig.click(add);
    QObject* dialog = rig.find("playerDialog", players);
    QTRY_VERIFY(dialog->property("opened").toBool());
    rig.type("Eve");
    auto* ok = dialog->property("positiveButton").value<QQuickItem*>();
    QQuickItem* teamHint = rig.item("teamHint", dialog);
    QVERIFY(ok && teamHint);
    QTRY_VERIFY(rig.shown(teamHint));
    QCOMPARE(teamHint->property("text").toString(), QString("Choose a team"));
    QVERIFY(!ok->isEnabled());
    rig.click(rig.item("teamA", dialog));
    QTRY_VERIFY(!rig.shown(teamHint));
    QVERIFY(ok->isEnabled());

    QQuickItem* number = rig.item(field, dialog);
    QVERIFY(number);
    rig.click(number);
    rig.type("0");
    QTRY_VERIFY(!ok->isEnabled());
    QVERIFY(number->property("hasError").toBool());
    QCOMPARE(number->property("helperText").toString(), range);
    QTest::keyClick(rig.window, Qt::Key_Backspace);
    rig.type("12");
    QTRY_VERIFY(ok->isEnabled());
    QVERIFY(!number->property("hasError").toBool());
    accept(rig, dialog);

    auto* kits = qobject_cast<DoriKitModel*>(rig.velkor->getKitModel());
    auto* player = qobject_cast<DoriKit*>(kits->getKitByIdString(dialog->property("kitID").toString()));
    QVERIFY(player);
    QCOMPARE(player->getKitAttribute(DoriKit::ATTR_KIT_NAME).toString(), QString("Eve"));
    QCOMPARE(player->getKitAttribute(DoriKit::ATTR_TEAM).toString(), QString("1"));
    QCOMPARE(player->getKitAttribute(attribute).toString(), QString("12"));
}

void TestTelbaneWindow::startRefusesAMatchNoUnitWouldRecord_data()
{
    QTest::addColumn<bool>("withPlace");
    QTest::addColumn<bool>("withAnchor");
    QTest::addColumn<bool>("tickPlayer");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no location") << false << false << true << "Choose a location";
    QTest::newRow("location without anchors") << true << false << true << "This location has no anchors";
    QTest::newRow("no player ticked") << true << true << false << "Choose at least one player";
}

// Only the location's anchors record a match (the shins get no command at its start): a match
// without a location, at a location without anchors, or without a player would record nothing.
// The page says why beside the start button, and a click on Start says it again and starts
// nothing; the reason goes once the match can start.
void TestTelbaneWindow::startRefusesAMatchNoUnitWouldRecord()
{
    QFETCH(bool, withPlace);
    QFETCH(bool, withAnchor);
    QFETCH(bool, tickPlayer);
    QFETCH(QString, refusal);
    EditionWindowRig rig("TELBANE", {},
                         [=] { StoredRecords::match(0xe1000031, 0xe1000032, 0xe1000033, withPlace, withAnchor); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* list = openSection(rig, "Measurements", "measurementsScreen");
    QVERIFY(list);
    QObject* page = openNewMatch(rig, list, "Friendly");
    QVERIFY(page);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = rig.item("playerRow_Dan", page)) && rig.shown(row), 20000);
    if (tickPlayer)
        rig.click(rig.item("playerSelected", row));

    QQuickItem* reason = rig.item("startRefusal", page);
    QVERIFY(reason);
    QTRY_VERIFY2(rig.shown(reason) && reason->property("text").toString() == refusal,
                 qPrintable(rig.shownTexts(page).join(" | ")));
    MeasurementController* measurements = rig.velkor->getMeasurementController();
    const int stored = measurements->getMeasurementsOnHost().size();
    QQuickItem* start = rig.item("startButton", page);
    QVERIFY(start);
    // Without a location there is no start button (it needs a location); otherwise a click
    // refuses with the reason.
    QCOMPARE(rig.shown(start), withPlace);
    if (withPlace) {
        rig.click(start);
        QTRY_COMPARE(rig.find("snackbar")->property("text").toString(), refusal);
    }
    QTest::qWait(300);
    QCOMPARE(measurements->getMeasurementsOnHost().size(), stored);
    QVERIFY(!page->property("liveMode").toBool());
    QVERIFY(!page->property("activeMeasurement").value<QObject*>());

    // Ticking the player mends the last case: the reason goes.
    if (!tickPlayer) {
        rig.click(rig.item("playerSelected", row));
        QTRY_VERIFY(!rig.shown(reason));
    }
}

// A match as a new user plays it on our simulated anchor and shins: every step's dialog ends
// with words that say what happened. The match records the anchor's stream only (the shins get
// no command): the statistics table names each shin by its side, the player without a position
// has no marker, each processing fails with its reason, and the anchor's export gains no result
// columns.
void TestTelbaneWindow::matchWalkSaysWhatEachStepDid()
{
    const quint64 left = 0xe1000041ull;
    const quint64 right = 0xe1000042ull;
    const quint64 anchor = 0xe1000043ull;
    MatchUnits units(m_ports, left);
    QVERIFY(units.plug());
    PtyUnit& anchorUnit = units.anchor;
    EditionWindowRig rig("TELBANE", units.settings(), [=] { StoredRecords::match(left, right, anchor); });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 3, 30000);

    // Start: the match is named, the player ticked.
    QObject* page = startMatch(rig, "Cup final");
    QVERIFY(page);
    QObject* snackbar = rig.find("snackbar");
    QTRY_COMPARE(snackbar->property("text").toString(), QString("Measurement Cup final started"));
    auto* match = qobject_cast<Measurement*>(page->property("activeMeasurement").value<QObject*>());
    QVERIFY(match);

    // Live: one statistics row per shin, named by its side; no marker for the player, who has
    // no position.
    QObject* stats = rig.find("networkStatsTable", page);
    QVERIFY(stats);
    QTRY_VERIFY2(rig.shownTexts(stats).contains("Dan left [%]") && rig.shownTexts(stats).contains("Dan right [%]"),
                 qPrintable(rig.shownTexts(stats).join(" | ")));
    QObject* marker = nullptr;
    QTRY_VERIFY((marker = rig.find("doriTag", page)) != nullptr);
    QVERIFY(!rig.shown(rig.item("marker", marker)));

    // The anchor streams into the match (its tracks come before their first samples); "Stop".
    const auto anchorSamples = [&] {
        quint32 samples = 0;
        if (TrackList* tracks = match->getTrackListConst(anchor)) {
            for (Track* track : tracks->getAllTracks())
                samples += track->getNumberOfSamples();
        }
        return samples;
    };
    QTRY_VERIFY_WITH_TIMEOUT(anchorUnit.sim.isStreaming(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(anchorSamples() > 0, 30000);
    rig.click(actionButton(rig, page, "Stop"));
    QTRY_VERIFY_WITH_TIMEOUT(!anchorUnit.sim.isStreaming(), 20000);
    QTRY_VERIFY(!page->property("liveMode").toBool());

    // Upload: the shins hold no recording of the match (they were given no command): each is
    // named as such, the end is "Nothing to upload", not a failure, and it stays until closed;
    // the anchor's stream stays as it was stored.
    const quint32 streamed = anchorSamples();
    const QString leftShin = "Left shin of Dan (" + VelkorHelper::getInstance()->getDeviceLabel(left) + ")";
    const QString rightShin = "Right shin of Dan (" + VelkorHelper::getInstance()->getDeviceLabel(right) + ")";
    QObject* upload = rig.find("uploadDialog", page);
    QVERIFY(upload);
    QObject* uploadLabel = upload->property("taskProgressLabel").value<QObject*>();
    QObject* uploadContent = upload->property("taskProgressContent").value<QObject*>();
    QStringList uploadLabels;
    QObject context; // the connections end with this test
    QMetaObject::Connection watch = connect(NotificationHub::instance(), &NotificationHub::progressUpload, &context,
                                            [&](QString, double, double) { uploadLabels << uploadLabel->property("text").toString(); });
    rig.click(actionButton(rig, page, "Upload"));
    QTRY_COMPARE_WITH_TIMEOUT(uploadLabel->property("text").toString(), QString("Nothing to upload"), 120000);
    disconnect(watch);
    QVERIFY2(!uploadLabels.contains("Failed."), qPrintable(uploadLabels.join(" | ")));
    const QStringList uploadLines = uploadContent->property("text").toString().split('\n');
    QCOMPARE(uploadLines.size(), 2);
    QVERIFY2(uploadLines.contains(leftShin + " holds no recording of this match"), qPrintable(uploadLines.join('|')));
    QVERIFY2(uploadLines.contains(rightShin + " holds no recording of this match"), qPrintable(uploadLines.join('|')));
    QVERIFY(units.left.requestsOf("<GetFlashPage>") > 0);
    QVERIFY(!match->isDeviceUploaded(left) && !match->isDeviceUploaded(right));
    QQuickItem* uploadDone = upload->property("negativeButton").value<QQuickItem*>();
    QVERIFY(upload->property("showing").toBool() && uploadDone && uploadDone->isEnabled());
    QCOMPARE(uploadDone->property("text").toString(), QString("Close"));
    rig.click(uploadDone);
    QTRY_VERIFY_WITH_TIMEOUT(!upload->property("showing").toBool(), 20000);
    QCOMPARE(anchorSamples(), streamed);

    // Process: each processing fails with its reason, on screen until the dialog ends.
    QObject* dialog = rig.find("dialogIO");
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    const QStringList processings { "Dori Position", "Dori Speed", "Detect Sprints", "Ball detection" };
    const QStringList reasons {
        "this system has no processor that computes the players' positions from the anchors' streams",
        "Dan: no positions on the left shin (e1000041) and the right shin (e1000042) to compute a speed from",
        "Dan: no speeds on the left shin (e1000041) and the right shin (e1000042) to detect sprints in",
        "this system has no processor that detects ball contacts"
    };
    for (int i = 0; i < processings.size(); ++i) {
        rig.click(actionButton(rig, page, "Process"));
        QObject* chooser = nullptr;
        QTRY_VERIFY((chooser = rig.find("processorChooser")) && chooser->property("opened").toBool());
        QQuickItem* entry = nullptr;
        QTRY_VERIFY((entry = rig.itemWithText(processings.at(i), chooser)) != nullptr);
        rig.click(entry);
        QTRY_VERIFY_WITH_TIMEOUT(label->property("text").toString() == "Failed."
                                         && content->property("text").toString() == "Processing failed: " + reasons.at(i),
                                 60000);
        // The failure stays on screen until the user closes it.
        QQuickItem* done = dialog->property("negativeButton").value<QQuickItem*>();
        QVERIFY(dialog->property("showing").toBool() && done && done->isEnabled());
        rig.click(done);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("showing").toBool(), 20000);
        QTRY_VERIFY(!rig.find("processorChooser"));
    }
    for (quint64 unit : { left, right, anchor }) {
        for (Track::TrackIDs result : { Track::DW1000_SPEED, Track::DW1000_SPRINTS })
            QVERIFY2(!match->getDeviceTrack(unit, result), qPrintable(QString::number(unit, 16)));
    }

    // Export: it ends and says which player and shins held no samples (their files hold their
    // header lines); the anchor's file holds its stream and no result columns.
    QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
    rig.click(actionButton(rig, page, "Export"));
    QTRY_COMPARE_WITH_TIMEOUT(label->property("text").toString(), QString("Done Exporting measurement"), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(warnings.size(), 1, 10000);
    const QString said = warnings.first().first().toString();
    for (const QString& name : { QString("Player Dan"), leftShin, rightShin })
        QVERIFY2(said.contains(name), qPrintable(said));
    QVERIFY2(!said.contains(VelkorHelper::getInstance()->getDeviceLabel(anchor)), qPrintable(said));
    QVERIFY2(said.endsWith("held no samples; only the header was exported"), qPrintable(said));
    QTRY_COMPARE_WITH_TIMEOUT(rig.find("snackbar")->property("text").toString(), said, 10000);
    const QStringList anchorFiles = QDir(VelkorHelper::getExportPath()).entryList({ "Cup_final_Anchor_1*" }, QDir::Files);
    QCOMPARE(anchorFiles.size(), 1);
    QFile anchorFile(VelkorHelper::getExportPath() + "/" + anchorFiles.first());
    QVERIFY(anchorFile.open(QIODevice::ReadOnly));
    const QString exported = QString::fromUtf8(anchorFile.readAll());
    QVERIFY(exported.contains("SampleNr"));
    for (Track::TrackIDs result : { Track::DW1000_SPEED, Track::DW1000_SPRINTS }) {
        const QString column = Track::TrackSettingsFromId(result).Label;
        QVERIFY2(!column.isEmpty() && !exported.contains(column), qPrintable(column));
    }
}

// The event log page reached from the tab bar: a read shows the unit's entries on the page, not
// only in the program's debug output.
void TestTelbaneWindow::eventLogPageShowsTheEntriesRead()
{
    PtyUnit unit(m_ports + "/logged", 0xe1000031ull);
    unit.sim.state().firmware = kTelbaneFirmware;
    unit.sim.state().state = UnitSimulator::kStateIdle;
    unit.sim.state().flash.insert(UnitFlash::address(0, 2, 0), UnitFlash::eventEntry(4242, 8, 1));
    QVERIFY(unit.plug());
    EditionWindowRig rig("TELBANE", { { "Interfaces/ExtraSerialPorts", QStringList { unit.port() } } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 1, 30000);
    rig.openTab("Event Log");
    QObject* page = rig.loadedScreen("peltoEventLog");
    QVERIFY(page);
    QQuickItem* read = rig.item("requestEventLogButton", page);
    QTRY_VERIFY(rig.shown(read));
    rig.click(read);
    QQuickItem* report = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((report = rig.item("eventLogReport", page)) && rig.shown(report)
                                     && report->property("text").toString().startsWith("Event log read sent to 1 unit."),
                             30000);
    const QStringList lines = report->property("text").toString().split('\n');
    QVERIFY2(lines.contains("Answered e1000031: 1 entry"), qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains("  Time: 4242 Event: PowerState changed Argument: Active"), qPrintable(lines.join('\n')));
}

VELKOR_TEST_WIDGETS_MAIN(TestTelbaneWindow)
#include "tst_telbanewindow.moc"
