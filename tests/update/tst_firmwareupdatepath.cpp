// The unit editions' firmware update end to end: the application object with its screens,
// simulated units on pseudo-terminals (named in "Interfaces/ExtraSerialPorts") whose bootloaders
// come up on the paths named in "Updater/ExtraBootloaderPorts", index and image on the loopback
// HTTPS update server. The software-update dialog drives the firmware updater ("fwUpdater") as a
// user does: opened, then its update button. Every unit of the run is updated, one after the
// other.

#include "Controller/DeviceManager.h"
#include "Controller/SetupController.h"
#include "FirmwareCommon/common.h"
#include "Datalayer/VereravuZuvoro.h"
#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Helper.h"
#include "Update/Firmware/FirmwareUpdater.h"
#include "Controller/SetupController.h"
#include "Velkor.h"
#include "support/FakeCommandRunner.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/UpdateServer.h"

#include "PtyUnit.h"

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

class TestFirmwareUpdatePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogUpdatesTheUnits_data();
    void dialogUpdatesTheUnits();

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
    const QString folder = "release_" + edition + "/" + model + "/";
    const QString image = "ZazuvoreVedidevu_190404160238" + model + ".bin";
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 13) % 256);
    UpdateServer server;
    QVERIFY(server.put(folder + "index.txt", ("ZazuvoreVedidevu_180101000000" + model + ".bin\n" + image).toUtf8()));
    QVERIFY(server.put(folder + image, content));
    QVERIFY(server.put(folder + image + ".sha256",
                       QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + image.toUtf8()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    const QString ports = TestEnvironment::instance()->makeTempDir("ports");
    std::vector<std::unique_ptr<PtyUnit>> units;
    QStringList unitPorts;
    QStringList bootloaderPorts;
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

    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings(edition);
    DefaultSettings::setupDefaultSettings();
    TestEnvironment::pointUpdatesAtLoopback();
    Helper* helper = Helper::getInstance();
    helper->setSetting("Updater/FirmwareUrl", server.baseAddress());
    helper->setSetting("Interfaces/ExtraSerialPorts", unitPorts);
    helper->setSetting("Updater/ExtraBootloaderPorts", bootloaderPorts);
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



VELKOR_TEST_WIDGETS_MAIN(TestFirmwareUpdatePath)
#include "tst_firmwareupdatepath.moc"
