#pragma once
// Test 10: endurance of the activity edition's recording workflow. Each iteration creates a
// measurement with every fully online kit, programs the kits' units for a timed recording,
// asks those units for their state after the recording period and checks that they are idle
// again, uploads the measurement and checks that each uploaded unit holds at least 64 samples on
// each acceleration axis; then the next iteration starts. The last iteration passes when its
// upload starts (it is not awaited). The test reports its iteration and part as it goes; a kit
// unit that goes offline or is shown as not answering fails it, naming the unit. A test that
// fails or is cancelled stops its kits' units and removes the measurement of its iteration.
//
// Settings (TestSettings/TestKevro.json): "RecordTime" (seconds), "StopWhileRecording" (0 or 1:
// the kits are stopped in the middle of the recording time) and "Iterations" (further
// iterations after the first).

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Test/TestCase.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>

class Measurement;

class TestKevro : public TestCase
{
    Q_OBJECT
public:
    // The waits around the programmed recording, in seconds: from the set-up to the recording
    // start, from the recording end to the state request, and from that to the idle check.
    struct Delays
    {
        quint16 startDelay = 10;
        quint16 checkStateDelay = 10;
        quint16 stateUpdateDelay = 10;
    };
    // Tests shorten the waits; the program always uses the defaults.
    static void setDelays(const Delays& delays);
    static Delays delays();

    static constexpr quint32 kMinimumAccelerationSamples = 64;

    TestKevro(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcKevro; }

    // Whether the unit's track of that id in the current measurement holds at least minSamples.
    bool checkTrack(quint64 DeviceSerial, Track::TrackIDs trackId, quint32 minSamples);

public slots:
    void Part1();
    void Part2();
    // Asks every unit expected idle for its state.
    void askDeviceStates();
    // Judges the units' answers: idle ones pass, those that did not answer fail the test.
    void checkAllDevicesAreIdle();
    void StopRecording();
    void checkResult(quint64 DeviceSerial, quint64 MeasurementId);
    // A failed or cancelled test stops its kits and removes its iteration's measurement first.
    void testEnd() override;

protected:
    QString progressText() const override;

private slots:
    void stateAnswered(quint64 deviceSerial, VereravuZuvoro::DeviceState state);
    void uploadAbortReported(quint64 deviceSerial, quint64 measurementId);

private:
    void nexIteration();
    QString timeText(const QDateTime& time) const;

    Measurement* activeMeasurement = nullptr;
    QElapsedTimer measureUploadTime;
    quint16 nrOfTracks = 0;
    quint16 sRecordTime = 30;
    bool sStopWhileRecording = false;
    qint32 sIterations = 300;
    quint16 sStartDelay = 10;
    quint16 sCheckStateDelay = 10;
    quint16 sStateUpdateDelay = 10;
    quint16 sUploadDelay = 10; // milliseconds
    bool sWipeDevices = false;
    QSet<quint64> ExpectedIdleDevices;
    QSet<quint64> ExpectedUploadSerials;
    // The state each asked unit answered in this iteration.
    QMap<quint64, int> answeredStates;
    // The iteration running (from 1) and how many the test runs.
    int iteration = 0;
    int iterationCount = 1;
    bool cleaning = false;
};
