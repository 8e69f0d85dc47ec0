// Recording control over the real engine against the unit simulator: start creates, registers
// and saves a host measurement of the edition holding the unit, gives the unit the id and
// switches recording on, and recordingStarted follows the unit's running state; a start while a
// unit records is refused; stop sends only the stop switch and recordingStopped follows the
// state queries a second later, and what the stop drops from the unit's queue is no failure,
// while a refused stop is one; the stored start and stop are when the unit took the switches;
// a recording made so is uploaded into that measurement.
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
        // Dropping them is the stop's own doing, no failure of the recording.
        QTRY_COMPARE(rig.record->numberOfActiveMessages(), quint64(0));
        rig.record->setSendTickEnabled(false);
        rig.record->updateDevicesState();
        QVERIFY(rig.record->numberOfScheduledMessages() > 0);
        QSignalSpy failed(rig.record.get(), &RecordController::recordingActionFailed);
        const int before = unit->requests().size();
        rig.record->stopRecording();
        QCOMPARE(rig.record->numberOfScheduledMessages(), 1);
        rig.record->setSendTickEnabled(true);
        QTRY_COMPARE(stopped.size(), 1);
        QCOMPARE(stopped.at(0).at(0).toULongLong(), kSerial);
        QVERIFY2(failed.isEmpty(), qPrintable(QString::number(failed.size()) + " failures reported"));
        const QList<UnitSimulator::Request> after = unit->requests().mid(before);
        QCOMPARE(after.first().tag, QByteArray("<SetFeature>"));
        QCOMPARE(after.first().payload, recordSwitch(false));
        // Then the state queries of the second after it.
        QCOMPARE(after.at(1).tag, QByteArray("<GetLastAddr>"));
    }

    // A unit that refuses the stop switch is one failure, named once.
    void refusedStopIsOneFailure()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        QSignalSpy started(rig.record.get(), &RecordController::recordingStarted);
        rig.record->startRecording();
        QTRY_COMPARE(started.size(), 1);
        QTRY_COMPARE(rig.record->numberOfActiveMessages() + rig.record->numberOfScheduledMessages(), quint64(0));
        unit->call([unit] { unit->unit->sim.faults().refuseCommands.insert("<SetFeature>", -3); });
        QSignalSpy failed(rig.record.get(), &RecordController::recordingActionFailed);
        rig.record->stopRecording();
        // The state queries a second later find the unit still recording.
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 20000);
        QTRY_COMPARE(rig.record->numberOfActiveMessages() + rig.record->numberOfScheduledMessages(), quint64(0));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toULongLong(), kSerial);
        unit->call([unit] { unit->unit->sim.faults().refuseCommands.clear(); });
    }

    // The unit hangs (its thread stopped as a process is by SIGSTOP) as the start reaches it: the
    // stored start is when it took the record switch once it went on, not when the start was
    // asked for; the recording stays open (its stop equal to its start) until a stop is stored.
    void startIsWhenTheUnitTookTheRecordSwitch()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        QSignalSpy generated(rig.record.get(), &RecordController::generatedNewMeasurement);
        QSignalSpy started(rig.record.get(), &RecordController::recordingStarted);

        unit->freeze();
        rig.record->startRecording();
        QCOMPARE(generated.size(), 1);
        Measurement* m = rig.measurements.getMeasurementOnHostById(generated.at(0).at(0).toULongLong());
        QVERIFY(m);
        // At least one answer time passes unanswered; then the unit goes on.
        const bool overdue = QTest::qWaitFor([&] { return rig.record->getMessagesTimedOut() > 0; }, 20000);
        const QDateTime thawed = QDateTime::currentDateTime();
        unit->thaw();
        QVERIFY(overdue);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 20000);
        const QDateTime seen = QDateTime::currentDateTime();
        const QDateTime start = m->getStartTime();
        QVERIFY2(start >= thawed && start <= seen,
                 qPrintable(QString("stored start %1, unit went on at %2, seen sampling at %3")
                                    .arg(start.toString(Qt::ISODateWithMs), thawed.toString(Qt::ISODateWithMs),
                                         seen.toString(Qt::ISODateWithMs))));
        QCOMPARE(m->getStopTime(), start);
        Measurement stored(nullptr, m->getMeasurementID());
        QTRY_VERIFY(stored.loadSelfFromDisk() && stored.getStartTime() == start);
        QCOMPARE(stored.getStopTime(), start);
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
