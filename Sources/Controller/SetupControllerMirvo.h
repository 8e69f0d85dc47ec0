#pragma once
// The set-up controller of the raw-data edition: one call programs every online unit of the
// edition that is free and answers (a unit that records or waits to record counts as busy, and a
// unit shown as not answering as silent; both are left out)
// with the chosen sensors, sensitivity and rate, sets its clock, keeps the units as a kit of the
// measurement and starts all units together once every set-up command is answered, at once or
// between the measurement's start and stop time.
//
// The start is reported once its outcome is known: recordingStarted() when every unit took its
// start and its settings, recordingNotStarted() naming the unit that refused otherwise. A start
// that failed leaves no open recording: the units that took their start are stopped again, and
// the measurement is closed at that moment, or taken off the host list when no unit recorded for
// it.

#include "Controller/SetupController.h"

#include <QPointer>
#include <QSet>

class SetupControllerMirvo : public SetupController
{
    Q_OBJECT

public:
    // How the units sample, chosen once for all units from the sensors and the rate.
    struct SamplingPlan
    {
        quint8 configuration = 0;
        quint16 baseFrequency = 0;
        quint16 accGyrDownsampling = 0;
        quint16 magDownsampling = 0;
    };

    SetupControllerMirvo(DeviceManager* devManager, MeasurementController* measurementController);

    static SamplingPlan samplingPlan(bool use6xQuats, bool use9xQuats, bool highSensitivity, quint16 frequency);
    // The unit's feature word for the recording: its immutable bits, charge animation, the LEDs
    // unless disabled and sync on start when asked.
    static quint64 featureWord(quint64 unitFeatures, bool doSync, bool ledsDisabled);

    // Programs every online unit of the edition; the hexadecimal id of the kit placed in the
    // measurement (empty without a measurement).
    Q_INVOKABLE QString setupMirvo(Measurement* measurement, bool useAccel, bool useGyr, bool useMag,
                                   bool use6xQuats, bool use9xQuats, bool usePress, bool useTemp,
                                   bool highSensitivity, bool wipeDevice, bool doSync, bool ledsDisabled,
                                   quint16 frequency);

    // A unit in this state records, or waits for its timed recording: it cannot take another.
    static bool isBusyState(int state);

signals:
    // The measurement (hexadecimal id) records on every unit of its kit, or waits for its
    // planned start there. `leftOut` names the online units that did not answer and were left
    // out of it (empty when none was).
    void recordingStarted(QString measurementId, QString leftOut);
    // The start failed; `reason` names the unit. `kept`: some unit recorded for it, and the
    // measurement stays on the host list, closed; otherwise it was taken off the list.
    void recordingNotStarted(QString measurementId, QString reason, bool kept);

protected:
    void idleHook() override;
    void setupMessagesEnded() override;

private:
    // A unit that did not take its start: the command and the unit's reason.
    struct Refusal
    {
        quint64 serial = 0;
        QString command;
        QString reason;
    };

    void startMirvo();
    // Sends the start (immediate: the record switch to every unit at once) and waits for every
    // unit's answer before the settings are stored.
    void sendStart(const QList<quint64>& serials, bool timed);
    void startAnswered(const Refusal& answer, bool took);
    void finishStart();
    void reportStarted();
    void startFailed();

    enum class StartPhase { None, Programming, Starting, Storing };
    StartPhase phase = StartPhase::None;
    QPointer<Measurement> startingMeasurement;
    // Units whose start is not answered yet, and those that took it.
    QSet<quint64> startUnanswered;
    QSet<quint64> startTaken;
    Refusal firstRefusal;
    // Online units left out of the start because they did not answer.
    QList<quint64> leftOut;
};
