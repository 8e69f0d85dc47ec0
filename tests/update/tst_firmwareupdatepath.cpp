// The unit editions' firmware update end to end: the application object with its screens,
// simulated units on pseudo-terminals (named in "Interfaces/ExtraSerialPorts") whose bootloaders
// come up on the paths named in "Updater/ExtraBootloaderPorts", index and image on the loopback
// HTTPS update server. The software-update dialog drives the firmware updater ("fwUpdater") as a
// user does: opened, then its update button. Every unit of the run is updated, one after the
// other; a unit that fails is named with the reason, and the run's end stays shown. With the
// server frozen the dialog opens at once, says it checks, can be closed, and ends its check with
// the reason.

#include "Communication/Network/FileDownloader.h"
#include "Controller/DeviceManager.h"
#include "Controller/SetupController.h"
#include "FirmwareCommon/common.h"
#include "Datalayer/VereravuZuvoro.h"
#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Helper.h"
#include "Update/Firmware/FirmwareUpdater.h"
#include "Gui/NotificationHub.h"
#include "Velkor.h"
#include "support/FakeCommandRunner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/UpdateServer.h"

#include "PtyUnit.h"
#include "UnitProcess.h"
#include "unitscreens/EditionWindowRig.h"

#include <QCryptographicHash>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

using namespace VelkorTest;

namespace {
// The update server with an older and the newest image of the unit model (revision
// 190404160238), and the units on pseudo-terminals with older firmware, each flashed to the
// newest revision by its bootloader, which comes up on "bootloader<n>" beside "unit<n>".
struct UpdateBench
{
    UpdateServer server;
    std::vector<std::unique_ptr<PtyUnit>> units;
    QStringList unitPorts;
    QStringList bootloaderPorts;

    void setUp(const QString& edition, const QString& model, const QByteArray& content, const QList<quint64>& serials)
    {
        const QString folder = "release_" + edition + "/" + model + "/";
        const QString image = "ZazuvoreVedidevu_190404160238" + model + ".bin";
        QVERIFY(server.put(folder + "index.txt", ("ZazuvoreVedidevu_180101000000" + model + ".bin\n" + image).toUtf8()));
        QVERIFY(server.put(folder + image, content));
        QVERIFY(server.put(folder + image + ".sha256",
                           QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + image.toUtf8()));
        QVERIFY2(server.start(), qPrintable(server.errorString()));

        const QString ports = TestEnvironment::instance()->makeTempDir("ports");
        for (int i = 0; i < serials.size(); ++i) {
            const QString n = QString::number(i + 1);
            auto unit = std::make_unique<PtyUnit>(ports + "/unit" + n, serials.at(i));
            unit->sim.state().firmware = ("170101000000" + model).toLatin1();
            unit->sim.state().state = UnitSimulator::kStateIdle;
            unit->sim.bootloader().unitLink = unit->port();
            unit->sim.bootloader().bootloaderLink = ports + "/bootloader" + n;
            unit->sim.bootloader().firmwareAfterFlash = ("190404160238" + model).toLatin1();
            QVERIFY(unit->plug());
            unitPorts << unit->port();
            bootloaderPorts << ports + "/bootloader" + n;
            units.push_back(std::move(unit));
        }
    }
};
}

class TestFirmwareUpdatePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogUpdatesTheUnits_data();
    void dialogUpdatesTheUnits();
    // A unit that fails is named with the reason, and the end of the run stays on screen while
    // the dialog goes on polling, until the user opens it again.
    void failureStaysShown_data();
    void failureStaysShown();
    // A unit that stops answering in the middle of the run (frozen before its reboot, or its
    // bootloader silent or refusing) leaves the run within the bounded waits, named with the
    // true reason, while the other unit is flashed to the end and comes back; the stall limit
    // plays no part.
    void silentUnitLeavesTheRunOthersFinish_data();
    void silentUnitLeavesTheRunOthersFinish();
    // The update server hangs (SIGSTOP) while the dialog opens: the dialog is there at once
    // saying it checks, Escape closes it, and opened again it ends its check naming why.
    void frozenServerLeavesTheDialogFree();

private:
    // The beacon scanner's adapter reset runs no real command here.
    FakeCommandRunner m_runner;
};

void TestFirmwareUpdatePath::initTestCase()
{
    QVERIFY2(TestCertificates::trustTestCa(), qPrintable(TestCertificates::instance().error()));
    // The display backlight files of the test, in place of the device's sysfs folder.
    qputenv("VELKOR_BACKLIGHT_ROOT", TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
}

void TestFirmwareUpdatePath::dialogUpdatesTheUnits_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<quint64>>("serials");
    // A unit made an anchor first (the roles tab's "Save"): its role switch is the unit's first
    // feature change, which starts its stream (the simulated unit's live mode is on from the
    // factory), and it streams until it restarts.
    QTest::addColumn<QString>("anchor");
    // A unit that records is offered only once its recording has ended.
    QTest::addColumn<bool>("recordingFirst");
    QTest::newRow("MIRVO, one unit") << "MIRVO" << "B4MT" << QList<quint64> { 0x00a1000000000007ull } << QString()
                                     << false;
    QTest::newRow("TELBANE, two units, one an anchor")
        << "TELBANE" << "H4MW" << QList<quint64> { 0xe1000001ull, 0xe1000002ull } << "e1000002" << false;
    QTest::newRow("MIRVO, recording unit") << "MIRVO" << "B4MT" << QList<quint64> { 0x00a1000000000007ull }
                                           << QString() << true;
}

void TestFirmwareUpdatePath::dialogUpdatesTheUnits()
{
    QFETCH(QString, edition);
    QFETCH(QString, model);
    QFETCH(QList<quint64>, serials);
    QFETCH(QString, anchor);
    QFETCH(bool, recordingFirst);
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 13) % 256);
    UpdateBench bench;
    bench.setUp(edition, model, content, serials);
    if (QTest::currentTestFailed())
        return;
    std::vector<std::unique_ptr<PtyUnit>>& units = bench.units;

    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings(edition);
    DefaultSettings::setupDefaultSettings();
    TestEnvironment::pointUpdatesAtLoopback();
    Helper* helper = Helper::getInstance();
    helper->setSetting("Updater/FirmwareUrl", bench.server.baseAddress());
    helper->setSetting("Interfaces/ExtraSerialPorts", bench.unitPorts);
    helper->setSetting("Updater/ExtraBootloaderPorts", bench.bootloaderPorts);
    helper->setSetting("Gui/GuiShowWelcomeScreen", false);
    helper->setSetting("Gui/GuiShowSplashScreen", false);

    Velkor velkor;
    DeviceManager* devices = velkor.getDeviceManager();
    const auto firmwareOf = [&](quint64 serial) -> QString {
        VereravuZuvoro* record = devices->getConnectedDeviceSerials().contains(serial) ? devices->getDeviceBySerial(serial)
                                                                                        : nullptr;
        return record ? record->getFirmware() : QString();
    };
    for (quint64 serial : serials)
        QTRY_COMPARE_WITH_TIMEOUT(firmwareOf(serial), "170101000000" + model, 30000);
    if (!anchor.isEmpty()) {
        velkor.getSetupController()->setDoriRole(anchor, true);
        const quint64 anchorSerial = Helper::quint64FromHexString(anchor);
        QTRY_COMPARE_WITH_TIMEOUT(int(devices->getDeviceBySerial(anchorSerial)->getDeviceRole()),
                                  int(VereravuZuvoro::ROLE_ANCHOR), 20000);
    }

    QQmlApplicationEngine* engine = velkor.getGuiManager()->getEngine();
    QVERIFY(engine && !engine->rootObjects().isEmpty());
    QCOMPARE(engine->rootContext()->contextProperty("fwUpdater").value<QObject*>(),
             static_cast<QObject*>(velkor.getFirmwareUpdater()));
    // The software-update dialog of the screens, in the program's window with the program's
    // context ("fwUpdater", "helper", "notificationHub").
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    QVERIFY(window);
    QQmlComponent component(engine, QUrl("qrc:/qml/SoftwareUpdater.qml"));
    std::unique_ptr<QObject> dialog(component.beginCreate(engine->rootContext()));
    QVERIFY2(dialog, qPrintable(component.errorString()));
    dialog->setProperty("parent", QVariant::fromValue<QObject*>(window->contentItem()));
    component.completeCreate();
    QObject* count = dialog->findChild<QObject*>("fwCount");
    QObject* status = dialog->findChild<QObject*>("fwStatus");
    QObject* button = dialog->findChild<QObject*>("fwUpdateButton");
    QVERIFY(count && status && button);

    if (recordingFirst) {
        // The unit records; the dialog says why it is not offered, and the recording goes on.
        const quint64 serial = serials.first();
        PtyUnit& unit = *units.front();
        velkor.getSetupController()->setDeviceFeature(QString::number(serial, 16), INDEX_FEATURE_RECORD, true);
        QTRY_VERIFY_WITH_TIMEOUT(unit.sim.isRecording(), 10000);
        velkor.getSetupController()->requestDeviceState(serial);
        QTRY_COMPARE_WITH_TIMEOUT(devices->getDeviceBySerial(serial)->getState(), VereravuZuvoro::STATE_RUNNING, 10000);
        QVERIFY(QMetaObject::invokeMethod(dialog.get(), "open"));
        QTRY_VERIFY_WITH_TIMEOUT(status->property("text").toString().startsWith("Not updated while recording: "
                                                                                + QString::number(serial, 16)),
                                 20000);
        QCOMPARE(count->property("text").toString(), QString("0"));
        QVERIFY(!button->property("enabled").toBool());
        QTest::qWait(1500);
        QVERIFY(unit.sim.isRecording());
        QCOMPARE(unit.requestsOf("<Reboot>"), 0);
        // Stopped, it is offered again while the dialog is open.
        velkor.getSetupController()->setDeviceFeature(QString::number(serial, 16), INDEX_FEATURE_RECORD, false);
        QTRY_VERIFY_WITH_TIMEOUT(!unit.sim.isRecording(), 10000);
        velkor.getSetupController()->requestDeviceState(serial);
    } else {
        // Opening the dialog enables the updater and fetches the newest image.
        QVERIFY(QMetaObject::invokeMethod(dialog.get(), "open"));
    }
    // Every unit is outdated.
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QString::number(serials.size()), 20000);
    QVERIFY(status->property("text").toString().startsWith("Update available"));
    QTRY_VERIFY(button->property("enabled").toBool());
    if (recordingFirst) {
        // Offered again; the update itself is the other rows'.
        QVERIFY(QMetaObject::invokeMethod(dialog.get(), "close"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        return;
    }
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));

    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QString("Successfully updated."),
                              150000);
    QCOMPARE(velkor.getFirmwareUpdater()->getCurrentTask(), FirmwareUpdater::UPDATER_IDLE);
    // Later polls (the units back with the new firmware: nothing to update) leave the end shown.
    QSignalSpy polls(NotificationHub::instance(), &NotificationHub::updatableDevices);
    QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 30000);
    QCOMPARE(status->property("text").toString(), QString("Successfully updated."));
    QByteArray padded = content;
    padded.append(QByteArray((128 - content.size() % 128) % 128, char(0x1A)));
    for (int i = 0; i < serials.size(); ++i) {
        QVERIFY2(units.at(i)->sim.bootloader().image == padded, qPrintable(QString::number(serials.at(i), 16)));
        QTRY_COMPARE_WITH_TIMEOUT(firmwareOf(serials.at(i)), "190404160238" + model, 30000);
    }
    // Closed as a user closes it (the updater disabled), and gone only once it has closed.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

void TestFirmwareUpdatePath::failureStaysShown_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QList<quint64>>("serials");
    // The last unit's bootloader fails: "hangs" answers nothing, "refuses" refuses every frame.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("stallMs");
    QTest::newRow("TELBANE, second unit's bootloader hangs")
        << "TELBANE" << "H4MW" << QList<quint64> { 0xe1000001ull, 0xe1000002ull } << "hangs"
        << "no answer from its bootloader" << 10000;
    QTest::newRow("MIRVO, bootloader refuses every frame")
        << "MIRVO" << "B4MT" << QList<quint64> { 0x00a1000000000007ull } << "refuses"
        << "Frame 1 not acknowledged" << 600000;
}

void TestFirmwareUpdatePath::failureStaysShown()
{
    QFETCH(QString, edition);
    QFETCH(QString, model);
    QFETCH(QList<quint64>, serials);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, stallMs);
    UpdateBench bench;
    bench.setUp(edition, model, QByteArray(700, '\x5a'), serials);
    if (QTest::currentTestFailed())
        return;
    std::vector<std::unique_ptr<PtyUnit>>& units = bench.units;
    UnitBootloader& failing = units.back()->sim.bootloader();
    if (fault == "hangs") {
        failing.silent = true;
    } else {
        failing.nakBlock = 1;
        failing.nakCopies = 1000;
    }

    UnitScreens::QmlWarnings warnings;
    UnitScreens::EditionWindowRig rig(edition, { { "Updater/FirmwareUrl", bench.server.baseAddress() },
                                                 { "Interfaces/ExtraSerialPorts", bench.unitPorts },
                                                 { "Updater/ExtraBootloaderPorts", bench.bootloaderPorts } });
    QVERIFY(rig.window);
    FirmwareUpdater::Timing timing;
    timing.stallMs = stallMs;
    rig.velkor->getFirmwareUpdater()->setTiming(timing);
    DeviceManager* devices = rig.velkor->getDeviceManager();
    QTRY_COMPARE_WITH_TIMEOUT(devices->getConnectedDeviceSerials().size(), serials.size(), 30000);

    rig.triggerAction("Updates");
    QVERIFY(!QTest::currentTestFailed());
    QObject* dialog = rig.find("softwareUpdater");
    QVERIFY(dialog);
    QQuickItem* status = rig.item("fwStatus", dialog);
    QQuickItem* count = rig.item("fwCount", dialog);
    QQuickItem* button = rig.item("fwUpdateButton", dialog);
    QVERIFY(status && count && button);
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QString::number(serials.size()), 30000);
    QTRY_VERIFY(button->isEnabled() && rig.shown(button));
    // Every status the run shows, for the message of a failed check.
    QSignalSpy shown(status, SIGNAL(textChanged(QString)));
    rig.click(button);

    const QString failed = QString::number(serials.last(), 16);
    const auto text = [&] { return status->property("text").toString(); };
    const auto seen = [&] {
        QStringList texts;
        for (const QList<QVariant>& args : qAsConst(shown))
            texts.append(args.at(0).toString());
        texts.removeDuplicates();
        return "shown: " + texts.join(" | ") + "; run: " + rig.velkor->getFirmwareUpdater()->describeRun();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(text().startsWith("Update failed"), qPrintable(seen()), 90000);
    const QString end = text();
    QVERIFY2(end.contains(failed) && end.contains(reason), qPrintable(end));
    for (int i = 0; i + 1 < serials.size(); ++i)
        QVERIFY2(!end.contains(QString::number(serials.at(i), 16)), qPrintable(end));
    QVERIFY(rig.shown(status));

    // The dialog keeps polling; its count follows, the end of the run stays.
    QSignalSpy polls(NotificationHub::instance(), &NotificationHub::updatableDevices);
    QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 30000);
    QCOMPARE(text(), end);
    QCOMPARE(count->property("text").toString(), QString::number(polls.last().at(0).toInt()));

    // Closed and opened again by the user: a new check, the old end gone.
    QQuickItem* close = rig.item("negativeButton", dialog);
    QVERIFY(close && close->isEnabled());
    rig.click(close);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    rig.triggerAction("Updates");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool() && !text().startsWith("Update failed"), 30000);
    const QStringList qmlWarnings = warnings.take();
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n')));
}

void TestFirmwareUpdatePath::silentUnitLeavesTheRunOthersFinish_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // The retry time of the state query before the reboot, and how often the program asks the
    // units' state (0: as the edition does).
    QTest::addColumn<int>("answerRetryMs");
    QTest::addColumn<int>("refreshMs");
    // The unit's program stopped (SIGSTOP) as the update starts: its state query before the
    // reboot goes unanswered.
    QTest::newRow("frozen before its reboot") << "frozen" << "stopped answering before the reboot" << 200 << 0;
    // The same with the query's own retry time, while the program asks the units' state every
    // second: the queries asked of the frozen unit before the update's wait ahead of it, each
    // through its own retries.
    QTest::newRow("frozen behind its state queries") << "frozen" << "stopped answering before the reboot" << 3000
                                                     << 1000;
    // Rebooted into a bootloader that never answers the serial query.
    QTest::newRow("bootloader never answers") << "hangs" << "no answer from its bootloader" << 200 << 0;
    // Both units reboot at once; the second one's bootloader refuses every frame while the
    // first one's slow bootloader is still being flashed.
    QTest::newRow("bootloader refuses while the other flashes") << "refuses" << "Frame 1 not acknowledged after 10 sends"
                                                                << 200 << 0;
}

void TestFirmwareUpdatePath::silentUnitLeavesTheRunOthersFinish()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, answerRetryMs);
    QFETCH(int, refreshMs);
    const QString model = "H4MW";
    const quint64 steadySerial = 0xe1000001ull;
    const quint64 silentSerial = 0xe1000002ull;
    const QByteArray content(5000, '\x5a');
    UpdateBench bench;
    const bool frozen = fault == "frozen";
    bench.setUp("TELBANE", model, content, frozen ? QList<quint64> { steadySerial } : QList<quint64> { steadySerial, silentSerial });
    if (QTest::currentTestFailed())
        return;
    PtyUnit& steady = *bench.units.front();
    std::unique_ptr<UnitProcess> process;
    if (frozen) {
        // The second unit in a process of its own, with its bootloader beside it.
        const QString ports = QFileInfo(bench.unitPorts.first()).absolutePath();
        process = std::make_unique<UnitProcess>(
            ports + "/unit2", silentSerial, QByteArray("170101000000") + model.toLatin1(),
            QStringList { "--bootloader-link", ports + "/bootloader2", "--firmware-after-flash", "190404160238" + model });
        QVERIFY(process->ok());
        bench.unitPorts << process->port();
        bench.bootloaderPorts << ports + "/bootloader2";
    } else if (fault == "hangs") {
        bench.units.back()->sim.bootloader().silent = true;
    } else {
        bench.units.back()->sim.bootloader().nakBlock = 1;
        bench.units.back()->sim.bootloader().nakCopies = 1000;
        // The first unit's bootloader takes its time over every block.
        steady.sim.bootloader().ackDelayMs = 250;
    }

    UnitScreens::QmlWarnings warnings;
    QVariantMap settings { { "Updater/FirmwareUrl", bench.server.baseAddress() },
                           { "Interfaces/ExtraSerialPorts", bench.unitPorts },
                           { "Updater/ExtraBootloaderPorts", bench.bootloaderPorts } };
    if (refreshMs > 0)
        settings.insert("Interfaces/DeviceStateRefreshInterval", refreshMs);
    UnitScreens::EditionWindowRig rig("TELBANE", settings);
    QVERIFY(rig.window);
    FirmwareUpdater* updater = rig.velkor->getFirmwareUpdater();
    // The waits for a silent unit shortened as a test does; the ten-minute stall limit as it is.
    FirmwareUpdater::Timing timing;
    timing.answerRetryMs = answerRetryMs;
    timing.stateAnswerWaitMs = 8000;
    timing.bootloaderWaitMs = 5000;
    timing.rebootMs = fault == "refuses" ? 100 : 1000;
    updater->setTiming(timing);
    DeviceManager* devices = rig.velkor->getDeviceManager();
    QTRY_COMPARE_WITH_TIMEOUT(devices->getConnectedDeviceSerials().size(), 2, 30000);

    rig.triggerAction("Updates");
    QVERIFY(!QTest::currentTestFailed());
    QObject* dialog = rig.find("softwareUpdater");
    QVERIFY(dialog);
    QQuickItem* status = rig.item("fwStatus", dialog);
    QQuickItem* count = rig.item("fwCount", dialog);
    QQuickItem* button = rig.item("fwUpdateButton", dialog);
    QQuickItem* close = rig.item("negativeButton", dialog);
    QVERIFY(status && count && button && close);
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QString("2"), 30000);
    QTRY_VERIFY(button->isEnabled() && rig.shown(button));
    QSignalSpy shown(status, SIGNAL(textChanged(QString)));
    rig.click(button);
    if (frozen)
        process->freeze();

    const auto text = [&] { return status->property("text").toString(); };
    const auto seen = [&] {
        QStringList texts;
        for (const QList<QVariant>& args : qAsConst(shown))
            texts.append(args.at(0).toString());
        texts.removeDuplicates();
        return "shown: " + texts.join(" | ") + "; run: " + updater->describeRun();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(text().startsWith("Update failed"), qPrintable(seen()), 90000);
    const QString end = text();
    QCOMPARE(end, "Update failed\nUnit e1000002: " + reason);
    QVERIFY(close->isEnabled());
    QCOMPARE(updater->getCurrentTask(), FirmwareUpdater::UPDATER_IDLE);

    // The other unit was flashed whole and is back with the new firmware.
    QByteArray padded = content;
    padded.append(QByteArray((128 - content.size() % 128) % 128, char(0x1A)));
    QVERIFY(steady.sim.bootloader().image == padded);
    QTRY_COMPARE_WITH_TIMEOUT(devices->getDeviceBySerial(steadySerial)->getFirmware(), "190404160238" + model, 30000);
    if (frozen)
        process->end();
    const QStringList qmlWarnings = warnings.take();
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n')));
}

void TestFirmwareUpdatePath::frozenServerLeavesTheDialogFree()
{
    UpdateBench bench;
    bench.setUp("MIRVO", "B4MT", QByteArray(700, '\x5a'), { 0x00a1000000000007ull });
    if (QTest::currentTestFailed())
        return;
    UnitScreens::QmlWarnings warnings;
    UnitScreens::EditionWindowRig rig("MIRVO", { { "Updater/FirmwareUrl", bench.server.baseAddress() },
                                                 { "Interfaces/ExtraSerialPorts", bench.unitPorts },
                                                 { "Updater/ExtraBootloaderPorts", bench.bootloaderPorts } });
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getDeviceManager()->getConnectedDeviceSerials().size(), 1, 30000);
    // A transfer that brings nothing for 4 s is given up (a minute in the program).
    struct TransferTimeout
    {
        const int before = FileDownloader::transferTimeoutMs();
        TransferTimeout() { FileDownloader::setTransferTimeoutMs(4000); }
        ~TransferTimeout() { FileDownloader::setTransferTimeoutMs(before); }
    } transferTimeout;
    bench.server.freeze();

    rig.triggerAction("Updates");
    QVERIFY(!QTest::currentTestFailed());
    QObject* dialog = rig.find("softwareUpdater");
    QVERIFY(dialog);
    QQuickItem* status = rig.item("fwStatus", dialog);
    QVERIFY(status);
    const auto text = [&] { return status->property("text").toString(); };
    // Open at once, saying that it checks, while the server still hangs.
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->property("opened").toBool() && text() == "Checking for updates...",
                              qPrintable(text()), 10000);
    QVERIFY(rig.shown(status));
    // Escape closes it.
    QTest::keyClick(rig.window, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);

    // Opened again: it checks until the server's silence has lasted the transfer time, then says
    // why there is nothing to offer, and can be closed.
    rig.triggerAction("Updates");
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(text(), QString("The update server could not be reached"), 30000);
    QCOMPARE(rig.item("fwCount", dialog)->property("text").toString(), QString("0"));
    QQuickItem* close = rig.item("negativeButton", dialog);
    QVERIFY(close && close->isEnabled());
    rig.click(close);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    bench.server.resume();
    const QStringList qmlWarnings = warnings.take();
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join('\n')));
}

VELKOR_TEST_WIDGETS_MAIN(TestFirmwareUpdatePath)
#include "tst_firmwareupdatepath.moc"
