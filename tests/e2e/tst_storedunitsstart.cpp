// The raw-data edition's program started thirty times on a storage session that lists six units,
// under Xvfb, with cloud sync on against a WebDAV share on loopback and freed memory filled
// (MALLOC_PERTURB_). At every start the six simulated units on their pseudo-terminals answer at
// once and come online during the window's first frames, while the "Devices" tab builds its rows:
// each unit leaves the offline list as the list makes its rows. Every start reaches its window
// with the six units online and ends in order on SIGTERM.

#include "Datalayer/VereravuZuvoro.h"
#include "DefaultSettings.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/EndToEndPathRig.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QUrl>
#include <QtTest/QtTest>

using VelkorTest::EndToEndPathRig;

namespace {

constexpr int kStarts = 30;
constexpr int kUnits = 6;
constexpr quint64 kFirstSerial = 0xb6000001;

} // namespace

class TestStoredUnitsStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(VelkorTest::VelkorProcess::binary(QStringLiteral("Velkor-MIRVO"))))
            QSKIP("the raw-data edition's program is not built");
        QVERIFY2(QGuiApplication::platformName() == "xcb", "runs under Xvfb (xvfb-run)");
    }

    void unitsComingOnlineAtStartNeverCrashTheWindow();

private:
    // The six unit records in the program's storage session, as a program that met them earlier
    // left them: offline, with their firmware text (so that the offline list shows them).
    static void storeUnits(EndToEndPathRig& rig);
};

void TestStoredUnitsStart::storeUnits(EndToEndPathRig& rig)
{
    VelkorTest::TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings(QStringLiteral("MIRVO"));
    DefaultSettings::setupDefaultSettings();
    Helper* settings = Helper::getInstance();
    settings->setSetting(QStringLiteral("sessions"), QStringList { QUrl::fromLocalFile(rig.storage()).toString() });
    settings->setSetting(QStringLiteral("selectedSession"), 0);
    Helper::basePathChanged();
    QVERIFY(VelkorHelper::assureAllDirectoriesExist());
    for (int i = 0; i < kUnits; ++i) {
        VereravuZuvoro unit(kFirstSerial + quint64(i), QString());
        unit.setDeviceLabel(QStringLiteral("Unit %1").arg(i + 1));
        unit.setFirmware(QString::fromLatin1(rig.oldFirmware()));
        QVERIFY(unit.saveToDiskImmediate());
    }
}

void TestStoredUnitsStart::unitsComingOnlineAtStartNeverCrashTheWindow()
{
    EndToEndPathRig rig(QStringLiteral("MIRVO"), QStringLiteral("B4MT"), QStringLiteral("storedunitsstart"));
    for (int i = 0; i < kUnits; ++i)
        QVERIFY2(rig.addUnit(kFirstSerial + quint64(i)), qPrintable(rig.errorString()));
    QVERIFY2(rig.startShare(), qPrintable(rig.errorString()));
    storeUnits(rig);
    if (QTest::currentTestFailed())
        return;
    rig.program().setEnvironmentValue(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    const QVariantMap settings { { "Network/HostAnnouncerActive", "false" } };

    QStringList failures;
    // Starts in which a list dropped a row that it was still building (Qt's list view says so).
    int droppedWhileBuilt = 0;
    for (int start = 1; start <= kStarts; ++start) {
        QVERIFY2(rig.start({ QStringLiteral("wait-units %1 120").arg(kUnits) }, settings), qPrintable(rig.errorString()));
        const EndToEndPathRig::StepResult online = rig.waitStep(QStringLiteral("wait-units"), 150000);
        const bool ended = rig.terminate();
        droppedWhileBuilt += rig.output().contains(QStringLiteral("DelegateModel::cancel")) ? 1 : 0;
        if (!online.ok || !ended) {
            failures << QStringLiteral("start %1: %2 (%3), %4")
                            .arg(start)
                            .arg(online.ok ? "units online" : "units not online", online.detail,
                                 ended ? "ended in order on SIGTERM" : "did not end in order on SIGTERM");
            qWarning().noquote() << failures.last() << "\n" << rig.tail(3000);
        }
    }
    qInfo().noquote() << QStringLiteral("%1 of %2 starts dropped a row while building it").arg(droppedWhileBuilt).arg(kStarts);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
}

VELKOR_TEST_GUI_MAIN(TestStoredUnitsStart)
#include "tst_storedunitsstart.moc"
