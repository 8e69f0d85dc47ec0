// Recording control over the real engine against the unit simulator: start creates, registers
// and saves a host measurement of the edition holding the unit, gives the unit the id and
// switches recording on, and recordingStarted follows the unit's running state; a start while a
// unit records is refused; stop sends only the stop switch and recordingStopped follows the
// state queries a second later; a recording made so is uploaded into that measurement.
#include "Gui/NotificationHub.h"
#include "UploadRig.h"

using namespace UploadTest;

namespace {
constexpr quint64 kSerial = 0x5100000000000001ull;
constexpr int kEdition = 3; // not edition 0: the new measurement must carry the edition's type

QByteArray recordSwitch(bool on)
{
    return QByteArray(1, char(UnitSimulator::kRecordFeature)) + QByteArray(1, char(on ? 1 : 0));
}
} // namespace

class TestRecordControl : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { freshSession(kEdition); }

    void startWithoutUnitsSavesAnEmptyMeasurement()
    {
        UploadRig rig;
        QSignalSpy generated(rig.record.get(), &RecordController::generatedNewMeasurement);
        rig.record->startRecording();
        QCOMPARE(generated.size(), 1);
        const quint64 id = generated.at(0).at(0).toULongLong();
        QCOMPARE(rig.record->getLastMeasurementId(), id);
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QVERIFY(m);
        QVERIFY(m->getDeviceSerialsInMeasurement().isEmpty());
        QCOMPARE(m->getMeasurementType(), kEdition);
        QTRY_VERIFY(QFile::exists(m->getAbsoluteFileName()));
    }

    void startRecordsAndStopSendsOnlyTheStopSwitch()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial);
        QVERIFY(unit->plugged);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        QSignalSpy generated(rig.record.get(), &RecordController::generatedNewMeasurement);
        QSignalSpy started(rig.record.get(), &RecordController::recordingStarted);
        QSignalSpy stopped(rig.record.get(), &RecordController::recordingStopped);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressRecord);

        rig.record->startRecording();
        QCOMPARE(generated.size(), 1);
        const quint64 id = generated.at(0).at(0).toULongLong();
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QVERIFY(m);
        QCOMPARE(m->getDeviceSerialsInMeasurement(), QList<quint64> { kSerial });
        QCOMPARE(m->getMeasurementType(), kEdition);
        QTRY_VERIFY(QFile::exists(m->getAbsoluteFileName()));
        QTRY_COMPARE(started.size(), 1);
        QCOMPARE(started.at(0).at(0).toULongLong(), kSerial);
        QVERIFY(progress.contains({ "Device: " + QString::number(kSerial, 16) + " is sampling.", 1.0 }));
        // The unit took the id, then the record switch.
        QList<QByteArray> tags;
        for (const auto& r : unit->requests())
            tags << r.tag;
        const int idAt = tags.indexOf("<SetMeasID>");
        QVERIFY(idAt >= 0);
        QCOMPARE(unit->requests().at(idAt).payload.toHex(), QByteArray::number(id, 16).rightJustified(16, '0'));
        QCOMPARE(unit->requests().at(idAt + 1).tag, QByteArray("<SetFeature>"));
        QCOMPARE(unit->requests().at(idAt + 1).payload, recordSwitch(true));

        // A second start while the unit records: refused, nothing queued. The state queries of
        // the first start may still be queued behind the answer that reported the unit running.
        progress.clear();
        const int queuedBefore = rig.record->numberOfScheduledMessages();
        rig.record->startRecording();
        QCOMPARE(generated.size(), 1);
        QCOMPARE(rig.record->numberOfScheduledMessages(), queuedBefore);
        QVERIFY(progress.contains({ "A connected sensor is already recording, please stop it first.", -1.0 }));

        // Stop while start-up queries are still queued: they are dropped, only the switch goes.
        QTRY_COMPARE(rig.record->numberOfActiveMessages(), quint64(0));
        rig.record->setSendTickEnabled(false);
        rig.record->updateDevicesState();
        QVERIFY(rig.record->numberOfScheduledMessages() > 0);
        const int before = unit->requests().size();
        rig.record->stopRecording();
        QCOMPARE(rig.record->numberOfScheduledMessages(), 1);
        rig.record->setSendTickEnabled(true);
        QTRY_COMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toULongLong(), kSerial);
        const QList<UnitSimulator::Request> after = unit->requests().mid(before);
        QCOMPARE(after.first().tag, QByteArray("<SetFeature>"));
        QCOMPARE(after.first().payload, recordSwitch(false));
        // Then the state queries of the second after it.
        QCOMPARE(after.at(1).tag, QByteArray("<GetLastAddr>"));
    }

    void featureWordKeepsItsLowHalf()
    {
        // A unit that sign-extends its 32 feature bits: the upper half names no feature.
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial);
        unit->call([unit] { unit->unit->sim.state().features = 0xFFFFFFFF80000051ull; });
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        rig.record->updateDevicesState();
        QTRY_COMPARE(rig.devices.getDeviceBySerial(kSerial)->getFeatures(), quint64(0x80000051ull));
    }

    void recordingIsUploadedIntoItsMeasurement()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial);
        // 10 s of the unit's clock in one second of the test's.
        unit->call([unit] { unit->unit->sim.state().recorder.timeScale = 10.0; });
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(1000);
        QVERIFY2(id, qPrintable(rig.failure));
        const Stored expected = expectedTracks(unit->recorded().value(id));
        QVERIFY(expected.value(0x113).first.size() >= 1000);

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        bool savedBeforeDone = false;
        QObject context; // the connections end with this test
        connect(rig.upload.get(), &UploadController::uploadDone, &context, [&](quint64 serial, quint64) {
            TrackList* list = m->getTrackListConst(serial);
            savedBeforeDone = m->isDeviceUploaded(serial) && list && QFile::exists(list->getAbsoluteFileName());
        });
        rig.upload->uploadMeasurement(m);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
        QCOMPARE(done.at(0).at(1).toULongLong(), id);
        QVERIFY(savedBeforeDone);

        // The host list read back from storage.
        Measurement* stored = rig.reloaded(id);
        QVERIFY(stored);
        QCOMPARE(stored->getSamplingRate(), quint16(100));
        QVERIFY(stored->isDeviceUploaded(kSerial));
        QCOMPARE(storedTracks(id, kSerial), expected);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestRecordControl)
#include "tst_recordcontrol.moc"
