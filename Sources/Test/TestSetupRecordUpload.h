#pragma once
// Test 5: the whole recording road. Every raw sensor track is set up on every connected unit,
// a recording runs for the set time, is stopped and uploaded into a host measurement, and each
// uploaded unit's tracks are checked: every track set up must be stored, and its sample count
// must match sampling frequency times recording time divided by the track's down-sampling
// factor, within a tolerance. The measurement starts when the first unit reports it records and
// stops when the stop is sent, so the upload keeps no sample a unit took after the stop. The
// check waits until every unit of the measurement has reported its upload done or aborted; then
// the measurement is removed from the host list with its files. A failure names its part and
// the unit.
//
// The upload starts once every online unit has reported its recording stopped; a unit that has
// not within the stop time-out fails the stop part. A test that fails after its recording started
// stops the connected units' recording and removes the measurement (after cancelling running
// uploads) before it ends, as a passing test does.
//
// Settings (TestSettings/TestSetupRecordUpload.json): "RecordTime" (s), "SecondsTolerance" (s),
// "SamplingFrequency" (Hz), "DownSampleMagneto", "DownSamplePressure", and "StopTimeout" (s,
// 60 when absent), which also bounds the wait for cancelled uploads.

#include "Test/UnitTestCase.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QTimer>

class Measurement;

class TestSetupRecordUpload : public UnitTestCase
{
    Q_OBJECT

public:
    TestSetupRecordUpload(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcSetupRecordUpload; }

    // The down-sampling factor a track is checked with: the magnetometer's for the three raw
    // magnetometer tracks, the pressure sensor's for its three tracks, 1 for every other; 0
    // counts as 1.
    static quint16 checkFactor(quint16 trackId, quint16 magnetoFactor, quint16 pressureFactor);
    // The tracks the set-up asks every unit for: the raw accelerometer, gyroscope and
    // magnetometer axes and the pressure sensor's three tracks.
    static QList<quint16> tracksSetUp();
    // Complete when the count differs from the expectation by less than the tolerance.
    static bool isComplete(quint32 actual, quint32 expected, quint32 tolerance);

    quint16 recordTime() const { return sRecordTime; }
    quint16 secondsTolerance() const { return sSecondsTolerance; }
    quint16 samplingFrequency() const { return sSamplingFreq; }
    quint16 downSampleMagneto() const { return sDownSampleMagneto; }
    quint16 downSamplePressure() const { return sDownSamplePressure; }
    int stopTimeout() const { return stopTimeoutSeconds; }

public slots:
    void testEnd() override;
    void Part2();
    void Part3();
    void Part4(quint64 deviceSerial);
    // Every awaited unit has reported; `deviceSerial` was the last to.
    void Part5(quint64 deviceSerial, quint64 measurementId);
    void rememberLastMeasurement(quint64 measurementId);

private slots:
    // A unit reported its recording stopped; the last one starts the upload.
    void stopReported(quint64 deviceSerial);
    void stopOverdue();
    // Removes the measurement and ends the failed test.
    void finishCleanup();
    void uploadReported(quint64 deviceSerial, quint64 measurementId);
    void uploadAbortReported(quint64 deviceSerial, quint64 measurementId);
    // A unit reported it records: the measurement's start, when it has none yet.
    void recordingReported(quint64 deviceSerial);

private:
    // The track lines of one uploaded unit; what failed in it (empty when every track set up is
    // stored and complete).
    QString checkTracks(quint64 deviceSerial, Measurement* measurement);
    void checkResult(quint64 deviceSerial);
    void unitReported(quint64 deviceSerial, quint64 measurementId, bool done);

    quint64 lastMeasurementId = 0;
    // When the recording was asked for: the measurement's start when no unit reported one.
    QDateTime recordingRequested;
    quint16 nrOfCompleteTracks = 0;
    quint16 nrOfIncompleteTracks = 0;
    quint16 sRecordTime = 120;
    quint16 sSecondsTolerance = 6;
    quint16 sSamplingFreq = 1000;
    quint16 sDownSampleMagneto = 5;
    quint16 sDownSamplePressure = 100;
    // Units whose upload report is still awaited; units that reported done, and aborted.
    QSet<quint64> awaitedUploads;
    QList<quint64> uploadedUnits;
    QList<quint64> abortedUnits;
    // A unit without tracks or with an incomplete track, or an aborted upload.
    bool anyUnitFailed = false;
    // Units whose stop report is still awaited in part 3.
    QSet<quint64> awaitedStops;
    int stopTimeoutSeconds = 60;
    QTimer stopDeadline;
    QTimer cleanupDeadline;
    // A failed test is stopping units and removing its measurement; then it is done.
    bool cleaning = false;
    bool cleanedUp = false;
};
