// How the activity edition's window ends what it cannot do with a kit, with the kit's units as
// simulator programs on pseudo-terminals. In automatic mode a stopped kit whose units no longer
// hold the measurement (their memory lost it) is uploaded by itself: the upload ends naming the
// units in the page's upload dialog, which stays with "Close", and the kit leaves "Uploading"
// for "Stopped" and is not uploaded again and again. In manual mode, a kit without units in the
// measurement is refused by the initialisation, the refusal stays in view beside the news that
// the measurement started, and the kit takes no part in the page's steps.

#include "EditionWindowRig.h"
#include "KevroSession.h"
#include "UnitProcess.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "VelkorHelper.h"

#include <QtTest/QtTest>

#include <memory>
#include <vector>

using namespace UnitScreens;

namespace {

const QByteArray kKevroFirmware = QByteArrayLiteral("170704000001F4MV");
constexpr quint64 kKit = 0x6b41ull;
constexpr quint64 kEmptyKit = 0x6b42ull;
constexpr quint64 kHip = 0xf1000051ull;
constexpr quint64 kBackpack = 0xf1000052ull;
constexpr quint64 kMeasurementId = 0x6e51;
const QString kLabel = QStringLiteral("Lost march");

KevroKit* storedKit(quint64 id, const QString& name, quint64 hip, quint64 backpack)
{
    auto* kit = new KevroKit(id);
    kit->setKitAttribute(KevroKit::ATTR_KIT_NAME, name);
    kit->setKitAttribute(KevroKit::ATTR_HIP_SERIAL, hip ? QString::number(hip, 16) : QString());
    kit->setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, backpack ? QString::number(backpack, 16) : QString());
    kit->setKitAttribute(KevroKit::ATTR_HR_ADDRESS, QString());
    kit->setKitAttribute(KevroKit::ATTR_HR_NAME, QString());
    kit->setKitAttribute(KevroKit::ATTR_HR_TYPE, QString());
    kit->setKitAttribute(KevroKit::ATTR_KIT_STATE, int(KevroKit::STATE_CONFIGURED));
    return kit;
}

// The kit (and, with `emptyKit`, a kit without units) in the kits folder, and a measurement of
// them from `start` to `stop` whose kits are in `state`.
void storeMeasurement(const QDateTime& start, const QDateTime& stop, int state, bool emptyKit)
{
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    Velkor::RegisterCustomTypes();
    std::vector<std::unique_ptr<KevroKit>> kits;
    kits.emplace_back(storedKit(kKit, QStringLiteral("Echo"), kHip, kBackpack));
    if (emptyKit)
        kits.emplace_back(storedKit(kEmptyKit, QStringLiteral("Foxtrot"), 0, 0));
    Measurement measurement(nullptr, kMeasurementId);
    measurement.setMeasurementType(VelkorHelper::KEVRO);
    measurement.setSamplingRate(64);
    measurement.setLabel(kLabel);
    measurement.setStartTime(start);
    measurement.setStopTime(stop);
    for (const auto& kit : kits) {
        QVERIFY(kit->saveToDiskImmediate());
        Kit* copy = measurement.copyKitToMeasurement(kit.get());
        QVERIFY(copy);
        copy->setKitAttribute(KevroKit::ATTR_KIT_STATE, state);
        QVERIFY(copy->saveToDiskImmediate());
    }
    measurement.updateMeasurementStatus();
    QVERIFY(measurement.saveToDiskImmediate());
}

} // namespace

class TestKevroUploadEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void kitWhoseUnitsLostTheRecordingLeavesUploading();
    void refusedEmptyKitStaysInView();

private:
    // The window of the edition with the kit's two units online.
    bool openWindow(bool automatic, void (*store)());
    QString kitState(QObject* page, quint64 kit) const;

    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<UnitProcess>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
};

void TestKevroUploadEnds::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestKevroUploadEnds::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestKevroUploadEnds::cleanup()
{
    m_rig.reset();
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

bool TestKevroUploadEnds::openWindow(bool automatic, void (*store)())
{
    QStringList ports;
    for (quint64 serial : { kHip, kBackpack }) {
        const QString link = m_ports + "/unit" + QString::number(serial, 16);
        m_units.push_back(std::make_unique<UnitProcess>(link, serial, kKevroFirmware, QStringList { "--edition", "KEVRO" }));
        if (!m_units.back()->ok())
            return false;
        ports << link;
    }
    m_rig = std::make_unique<EditionWindowRig>("KEVRO",
                                               QVariantMap { { "Interfaces/ExtraSerialPorts", ports },
                                                             { "Interfaces/DeviceStateRefreshInterval", 1000 },
                                                             { "KEVRO/AutomaticMode", automatic ? "true" : "false" } },
                                               store);
    if (!m_rig->window || !QTest::qWaitForWindowExposed(m_rig->window))
        return false;
    return QTest::qWaitFor([&] { return m_rig->velkor->getOnlineDevicesModel()->rowCount() == 2; }, 30000);
}


QString TestKevroUploadEnds::kitState(QObject* page, quint64 kit) const
{
    QQuickItem* row = m_rig->item("kitRow_" + QString::number(kit, 16), page);
    QQuickItem* state = row ? m_rig->item("kitState", row) : nullptr;
    return state && m_rig->shown(state) ? state->property("text").toString() : QString();
}

void TestKevroUploadEnds::kitWhoseUnitsLostTheRecordingLeavesUploading()
{
    QVERIFY(openWindow(true, [] {
        const QDateTime stop = QDateTime::currentDateTime().addSecs(-3600);
        storeMeasurement(stop.addSecs(-1800), stop, KevroKit::STATE_STOPPED, false);
    }));
    QObject* page = openKevroMeasurement(*m_rig, kLabel);
    QVERIFY2(page, qPrintable(m_rig->shownTexts().join(" | ")));
    QVERIFY(page->property("useAutomaticMode").toBool());

    // The automatic mode uploads the stopped kit; its units hold nothing of it: the dialog says
    // so, naming them, and stays with "Close".
    QObject* dialog = m_rig->find("uploadDialog", page);
    QVERIFY(dialog);
    QObject* label = dialog->property("taskProgressLabel").value<QObject*>();
    QObject* content = dialog->property("taskProgressContent").value<QObject*>();
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->property("showing").toBool() && label->property("text").toString() == "Failed.",
                              qPrintable(kitState(page, kKit) + " | " + label->property("text").toString()), 60000);
    const QStringList lines = content->property("text").toString().split('\n');
    QCOMPARE(QSet<QString>::fromList(lines),
             (QSet<QString> { VelkorHelper::getInstance()->getDeviceLabel(kHip) + " does not hold the measurement",
                              VelkorHelper::getInstance()->getDeviceLabel(kBackpack) + " does not hold the measurement" }));
    QCOMPARE(dialog->property("title").toString(), QString("Upload"));
    QCOMPARE(dialog->property("negativeButtonText").toString(), QString("Close"));

    // The kit is no longer "Uploading", and is not uploaded again by itself.
    QTRY_COMPARE_WITH_TIMEOUT(kitState(page, kKit), QString("Stopped"), 10000);
    m_rig->click(dialog->property("negativeButton").value<QQuickItem*>());
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);
    // Several state refreshes of the units later (one a second), nothing started again.
    QTest::qWait(4000);
    QVERIFY(!dialog->property("visible").toBool());
    QCOMPARE(kitState(page, kKit), QString("Stopped"));
}

void TestKevroUploadEnds::refusedEmptyKitStaysInView()
{
    QVERIFY(openWindow(false, [] {
        const QDateTime start = QDateTime::currentDateTime().addSecs(600);
        storeMeasurement(start, start.addSecs(3600), KevroKit::STATE_CONFIGURED, true);
    }));
    QObject* page = openKevroMeasurement(*m_rig, kLabel);
    QVERIFY2(page, qPrintable(m_rig->shownTexts().join(" | ")));
    QVERIFY(!page->property("useAutomaticMode").toBool());
    EditionWindowRig& rig = *m_rig;

    QQuickItem* initialize = rig.item("initializeButton", page);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shown(initialize) && initialize->isEnabled(), 20000);
    rig.click(initialize);
    QObject* dialog = rig.find("initializeDialog", page);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->property("opened").toBool(), 10000);
    auto* ok = dialog->property("positiveButton").value<QQuickItem*>();
    QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 20000);
    rig.click(ok);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), 10000);

    // The kit with units is initialized; the refusal of the one without stays in view.
    QTRY_COMPARE_WITH_TIMEOUT(kitState(page, kKit), QString("Initializing"), 20000);
    QObject* snackbar = rig.find("snackbar");
    QVERIFY(snackbar);
    QTRY_COMPARE_WITH_TIMEOUT(snackbar->property("text").toString(), QString("Kit Foxtrot has no units: it is not started."),
                              10000);
    QTest::qWait(3000);
    QCOMPARE(snackbar->property("text").toString(), QString("Kit Foxtrot has no units: it is not started."));
    QVERIFY(snackbar->property("opened").toBool());
    QCOMPARE(kitState(page, kEmptyKit), QString("Idle"));
    // The kit that was never started takes no part in the steps: once the other kit runs (its
    // units wait for the planned start), the recording step is complete, not partly done.
    QTRY_COMPARE_WITH_TIMEOUT(kitState(page, kKit), QString("Running"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(page->property("runningStatus").toInt(), int(Measurement::STATUS_COMPLETELY), 10000);
}

VELKOR_TEST_WIDGETS_MAIN(TestKevroUploadEnds)
#include "tst_kevrouploadends.moc"
