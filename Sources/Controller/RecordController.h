#pragma once
// Starts and stops a free recording on all connected units at once: a new host measurement for
// the units, the measurement id to every unit, the record switch on; later the record switch
// off. It is the first message engine the application builds, so it also receives all unit
// traffic and disconnections and hands them to the engines that own the waiting messages.
//
// The state answers that its own start and state queries request reach gotDeviceState, which
// turns STATE_RUNNING into recordingStarted and STATE_IDLE into recordingStopped; state
// answers requested by other engines (a unit coming online, an upload's end) do not.
//
// The new measurement starts when the first unit took its record switch (it stays open, its stop
// equal to its start, until its user stores a stop): the samples' times count from there.
//
// recordingActionFailed names a unit whose record switch or state query failed or was dropped
// (the unit went, for one). The stop drops what this engine still had queued or in flight for a
// unit (its state queries, a start not yet taken): that is the stop's own doing, no failure.

#include "Controller/AppController.h"
#include "Datalayer/VereravuZuvoro.h"

#include <QPointer>

class Measurement;

class RecordController : public AppController
{
    Q_OBJECT

public:
    // Delay between the stop switches and the state queries that confirm them.
    static constexpr int stateQueryAfterStopMs = 1000;

    RecordController(DeviceManager* devManager, MeasurementController* measurementController);

    quint64 getLastMeasurementId() const { return lastMeasurementId; }

public slots:
    void startRecording();
    void stopRecording();
    // The state queries for every unit connected now, their state answers reaching gotDeviceState.
    void updateDevicesState();
    void gotDeviceState(quint64 devserial, VereravuZuvoro::DeviceState state);
    void messageFailed(quint64 DeviceSerial) override;
    void messageAborted(quint64 DeviceSerial) override;

signals:
    void generatedNewMeasurement(quint64 MeasurementId);
    void recordingStarted(quint64 devserial);
    void recordingStopped(quint64 devserial);
    void recordingActionFailed(quint64 devserial);

protected:
    void stateQueryHook(GetState* query) override;

private:
    // requestDeviceState with the state answer connected to gotDeviceState.
    void requestRecordingState(quint64 serial);
    // A unit took its record switch: the first one fixes the recording's stored start.
    void recordSwitchTaken();

    quint64 lastMeasurementId = 0;
    bool stateAnswersWanted = false;
    // The recording started last, and whether its start is stored.
    QPointer<Measurement> recording;
    bool startStored = false;
    // True while the stop drops this engine's messages from a unit's queue.
    bool droppingForStop = false;
};
