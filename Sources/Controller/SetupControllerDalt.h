#pragma once
// The set-up controller of the running edition: programs the two foot units of every athlete of
// a run and switches them to recording together once every unit's set-up was answered. A run is
// set up only when every unit of its kits is online, so that both feet record.

#include "Controller/SetupController.h"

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

public slots:
    void setupDalt(Measurement* measurement, QString runNumber, QString runDescription, bool rawData);

private:
    void startDalt();
};
