// A raw-data recording from the edition's window with one of its two units frozen in the middle
// (its thread stopped as a process is by SIGSTOP): the page's unit row shows it as not answering
// once its answers are overdue; the stop step names it as not stopped and a second click on the
// step leaves the stored end alone; when it answers again its row is back and it takes the stop;
// and the upload stores none of the samples it recorded after the measurement's stop.

#include "MirvoSession.h"

#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/Measurement.h"

#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

class TestMirvoSilentUnit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void frozenUnitDuringRecordingAndStop();

private:
    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<ThreadedUnit>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
};

namespace {

bool recording(ThreadedUnit& unit)
{
    bool on = false;
    unit.call([&] { on = unit.unit->sim.isRecording(); });
    return on;
}

} // namespace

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
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestMirvoSilentUnit::frozenUnitDuringRecordingAndStop()
{
    QStringList ports;
    for (int i = 0; i < 2; ++i) {
        auto unit = std::make_unique<ThreadedUnit>(m_ports + "/unit" + QString::number(i + 1),
                                                   0x00a1000000000041ull + quint64(i));
        QVERIFY(unit->plugged);
        MirvoSession::makeMirvoUnit(*unit);
        ports << unit->port();
        m_units.push_back(std::move(unit));
    }
    // The state refresh asks every second; answers are overdue after 1.5 s.
    m_rig = std::make_unique<EditionWindowRig>("MIRVO", QVariantMap { { "Interfaces/ExtraSerialPorts", ports },
                                                                      { "Interfaces/DeviceStateRefreshInterval", 1000 } });
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    rig.velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getOnlineDevicesModel()->rowCount(), 2, 30000);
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
    QTest::qWait(500);

    // The unit freezes: its row says so once its answers are overdue, not "Running".
    frozen.freeze();
    QTRY_COMPARE_WITH_TIMEOUT(stateText->property("text").toString(), QString("Not answering"), 20000);
    QCOMPARE(rig.item("linkIcon", row)->property("name").toString(), QString("alert/warning"));

    // The stop step: the measurement ends now, and the window names the unit that did not stop.
    QQuickItem* stop = rig.item("stoppedStep", page);
    rig.click(stop);
    QObject* snackbar = rig.find("snackbar");
    QVERIFY(snackbar);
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

    // The unit records on meanwhile; when it answers again its row is back and it takes the stop.
    QTest::qWait(1500);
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
    const quint32 last = quint32(measurement->getStartTime().msecsTo(end) * measurement->getSamplingRate() / 1000);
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

VELKOR_TEST_WIDGETS_MAIN(TestMirvoSilentUnit)
#include "tst_mirvosilentunit.moc"
