#pragma once
// The processor of bike power logger measurements: reads the bike parameters from the
// measurement and gives every unit a fresh set of the bike result tracks (cadence, torque, speed,
// power and their per-rotation and interpolated forms). The processing chain of a unit has its
// nine steps in place; none of them computes values yet, so the result tracks stay empty.

#include "DSP/CalqonProcessor.h"

#include <QList>

class BikePowerProcessor : public CalqonProcessor
{
    Q_OBJECT

public:
    // Parameters used when the measurement has no attribute of that name.
    static constexpr double kDefaultOffset = 500.0;
    static constexpr double kDefaultSlope = 39.0;
    static constexpr const char* kDefaultGearRatio = "54:17";
    static constexpr double kDefaultWheelCircumference = 2085.0;

    // The result tracks of every unit, in the order they are made.
    static QList<Track::TrackIDs> resultTracks();

    BikePowerProcessor();

    void startProcessing() override;
    QString SetupIdentifier() override;
    QString AppIdentifier() override;

    // The processing chain of one unit.
    void FilterBikePower(quint64 DeviceSerial);

    double getOffset() const { return Offset; }
    double getSlope() const { return Slope; }
    double getGearRatio() const { return GearRatio; }
    double getWheelCircumference() const { return WheelCircumference; }

private:
    // Reads the four bike parameters from the measurement.
    void readParameters();
    // Replaces the unit's result tracks by empty ones; stored at once unless in live mode.
    void makeResultTracks(quint64 serial);

    // The steps of the chain. They take part in every run, but the computations they stand for
    // are not part of this processor yet: each leaves the unit's tracks as they are.
    void filterTorque(quint64) {}
    void gyroToCadenceAndSpeed(quint64) {}
    void freqToNewtonMeter(quint64) {}
    void power(quint64) {}
    void averagePowerPerRotation(quint64) {}
    void extractBmxStart(quint64) {}
    void cadenceCorrection(quint64) {}
    void powerInterpol(quint64) {}
    void speedInterpol(quint64) {}

    double Offset = 0.0;
    double Slope = 1.0;
    double GearRatio = 1.0;
    double WheelCircumference = 1.0;
};
