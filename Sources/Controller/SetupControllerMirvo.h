#pragma once
// The set-up controller of the raw-data edition: one call programs every online unit of the
// edition with the chosen sensors, sensitivity and rate, sets its clock, keeps the units as a
// kit of the measurement and starts all units together once every set-up command is answered,
// at once or between the measurement's start and stop time.

#include "Controller/SetupController.h"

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

private:
    void startMirvo();
};
