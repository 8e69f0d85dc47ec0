#pragma once
// The set-up controller of the running edition: programs the two foot units of every athlete of
// a run and switches them to recording together once every unit's set-up was answered. A run is
// set up only when every unit of its kits is online and answers, so that both feet record.
//
// Every start ends in one report: runStarted() once every unit took the record switch, or
// runNotStarted() naming the unit when a unit is offline or silent at the start, refuses or stops
// answering during it (within the device manager's answer time, not after the messages' retries).
// The run's stored start is the moment its first unit took the record switch. A run that did not
// start leaves no open recording: the units that took their start are stopped again, and the run
// is closed at that moment, or taken off the host list when no unit recorded for it.

#include "Controller/SetupController.h"

#include <QPointer>
#include <QSet>

class DaltKit;

class SetupControllerDalt : public SetupController
{
    Q_OBJECT

public:
    static constexpr quint32 kLeftColor = 0x00FF22;
    static constexpr quint32 kRightColor = 0xFF00FF;
    static constexpr quint64 kFeatureWord = 0x0000000040083C02ull;
    static constexpr quint16 kBaseFrequency = 1000;
    static constexpr quint8 kIdleOffTime = 60;

    SetupControllerDalt(DeviceManager* devManager, MeasurementController* measurementController);

    // Programs one unit of the athlete's kit.
    void SetupDaltDevice(Measurement* measurement, DaltKit* kit, quint64 deviceSerial, bool recordRawData);

    // The run's foot units that are not online now, by foot and label ("Left Foot Sensor
    // (label)"), joined by ", "; empty when both are online.
    Q_INVOKABLE QString unitsNotConnected(Kit* kit);

public slots:
    void setupDalt(Measurement* measurement, QString runNumber, QString runDescription, bool rawData);

signals:
    // The run (hexadecimal id) records on every unit of its athletes.
    void runStarted(QString measurementId);
    // The run did not start; `reason` names the unit. `kept`: a unit recorded for it, and the
    // run stays on the host list, closed; otherwise it was taken off the list.
    void runNotStarted(QString measurementId, QString reason, bool kept);

private:
    void startDalt();
    void runStartAnswered(quint64 serial);
    void runFailed();

    QPointer<Measurement> startingRun;
    // Units whose record switch is not answered yet.
    QSet<quint64> runUnanswered;
};
