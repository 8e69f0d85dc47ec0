// The unit edition's firmware update end to end: the application object with its screens, a
// simulated unit on a pseudo-terminal (named in "Interfaces/ExtraSerialPorts") whose bootloader
// comes up on the path named in "Updater/ExtraBootloaderPorts", index and image on the loopback
// HTTPS update server. The software-update dialog drives the firmware updater ("fwUpdater") as a
// user does: opened, then its update button.

#include "Controller/DeviceManager.h"
#include "Controller/SetupController.h"
#include "FirmwareCommon/common.h"
#include "Datalayer/VereravuZuvoro.h"
#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Helper.h"
#include "Update/Firmware/FirmwareUpdater.h"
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

using namespace VelkorTest;

class TestFirmwareUpdatePath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dialogUpdatesTheUnit_data();
    void dialogUpdatesTheUnit();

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

void TestFirmwareUpdatePath::dialogUpdatesTheUnit_data()
{
    QTest::addColumn<bool>("recordingFirst");
    QTest::newRow("idle unit") << false;
    // A unit that records is offered only once its recording has ended.
    QTest::newRow("recording unit") << true;
}

void TestFirmwareUpdatePath::dialogUpdatesTheUnit()
{
    QFETCH(bool, recordingFirst);
    const quint64 serial = 0x00a1000000000007ull;
    const QString image = QStringLiteral("ZazuvoreVedidevu_190404160238B4MT.bin");
    QByteArray content(5000, '\0');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char((i * 13) % 256);
    UpdateServer server;
    QVERIFY(server.put("release_MIRVO/B4MT/index.txt", "ZazuvoreVedidevu_180101000000B4MT.bin\n" + image.toUtf8()));
    QVERIFY(server.put("release_MIRVO/B4MT/" + image, content));
    QVERIFY(server.put("release_MIRVO/B4MT/" + image + ".sha256",
                       QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex() + "  " + image.toUtf8()));
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    const QString ports = TestEnvironment::instance()->makeTempDir("ports");
    PtyUnit unit(ports + "/unit", serial);
    unit.sim.state().firmware = "170101000000B4MT";
    unit.sim.state().state = UnitSimulator::kStateIdle;
    unit.sim.bootloader().unitLink = unit.port();
    unit.sim.bootloader().bootloaderLink = ports + "/bootloader";
    unit.sim.bootloader().firmwareAfterFlash = "190404160238B4MT";
    QVERIFY(unit.plug());

    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings("MIRVO");
    DefaultSettings::setupDefaultSettings();
    TestEnvironment::pointUpdatesAtLoopback();
    Helper* helper = Helper::getInstance();
    helper->setSetting("Updater/FirmwareUrl", server.baseAddress());
    helper->setSetting("Interfaces/ExtraSerialPorts", QStringList { unit.port() });
    helper->setSetting("Updater/ExtraBootloaderPorts", QStringList { ports + "/bootloader" });
    helper->setSetting("Gui/GuiShowWelcomeScreen", false);

    Velkor velkor;
    DeviceManager* units = velkor.getDeviceManager();
    const auto firmwareOf = [&]() -> QString {
        VereravuZuvoro* record = units->getConnectedDeviceSerials().contains(serial) ? units->getDeviceBySerial(serial)
                                                                                      : nullptr;
        return record ? record->getFirmware() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(firmwareOf(), QString("170101000000B4MT"), 30000);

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
        velkor.getSetupController()->setDeviceFeature(QString::number(serial, 16), INDEX_FEATURE_RECORD, true);
        QTRY_VERIFY_WITH_TIMEOUT(unit.sim.isRecording(), 10000);
        velkor.getSetupController()->requestDeviceState(serial);
        QTRY_COMPARE_WITH_TIMEOUT(units->getDeviceBySerial(serial)->getState(), VereravuZuvoro::STATE_RUNNING, 10000);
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
    // One unit is outdated.
    QTRY_COMPARE_WITH_TIMEOUT(count->property("text").toString(), QString("1"), 20000);
    QVERIFY(status->property("text").toString().startsWith("Update available"));
    QTRY_VERIFY(button->property("enabled").toBool());
    if (recordingFirst) {
        // Offered again; the update itself is the other row's.
        QVERIFY(QMetaObject::invokeMethod(dialog.get(), "close"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        return;
    }
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));

    QTRY_COMPARE_WITH_TIMEOUT(status->property("text").toString(), QString("Successfully updated."), 90000);
    QCOMPARE(velkor.getFirmwareUpdater()->getCurrentTask(), FirmwareUpdater::UPDATER_IDLE);
    QByteArray padded = content;
    padded.append(QByteArray((128 - content.size() % 128) % 128, char(0x1A)));
    QVERIFY(unit.sim.bootloader().image == padded);
    QTRY_COMPARE_WITH_TIMEOUT(firmwareOf(), QString("190404160238B4MT"), 30000);
    // Closed as a user closes it (the updater disabled), and gone only once it has closed.
    QVERIFY(QMetaObject::invokeMethod(dialog.get(), "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

VELKOR_TEST_WIDGETS_MAIN(TestFirmwareUpdatePath)
#include "tst_firmwareupdatepath.moc"
