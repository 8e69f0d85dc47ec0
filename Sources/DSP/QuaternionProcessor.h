#pragma once
// The orientation of every unit of a measurement as a stream of unit quaternions, one per
// accelerometer sample, from the Madgwick (gradient descent) or the Mahony (complementary, with
// proportional and integral feedback) filter. Before filtering a unit, two local common
// processors remove the gyroscope offset and compensate the magnetometer.

#include "DSP/Processor.h"

#include <array>

class QuaternionProcessor : public Processor
{
    Q_OBJECT

public:
    QuaternionProcessor();

    void startProcessing() override;
    QString SetupIdentifier() override;
    QString AppIdentifier() override;

    void calcDeviceQuaternions(quint64 device);

    // The published update steps in double precision: gyroscope in rad/s, accelerometer and
    // magnetometer in any unit (they are normalised).
    void MadgwickAHRSupdate(double gx, double gy, double gz, double ax, double ay, double az, double mx, double my,
                            double mz);
    void MadgwickAHRSupdateIMU(double gx, double gy, double gz, double ax, double ay, double az);
    void MahonyAHRSupdate(double gx, double gy, double gz, double ax, double ay, double az, double mx, double my,
                          double mz);
    void MahonyAHRSupdateIMU(double gx, double gy, double gz, double ax, double ay, double az);
    static double invSqrt(double x);

    // The filter state: quaternion (q0 scalar), Mahony integral terms and update rate.
    std::array<double, 4> getQuaternion() const { return { q0, q1, q2, q3 }; }
    void setQuaternion(double w, double x, double y, double z);
    std::array<double, 3> getIntegralFeedback() const { return { integralFBx, integralFBy, integralFBz }; }
    void setIntegralFeedback(double x, double y, double z);
    double getSampleFreq() const { return sampleFreq; }
    void setSampleFreq(double hz) { sampleFreq = hz; }
    double getBeta() const { return beta; }
    double getTwoKp() const { return twoKp; }
    double getTwoKi() const { return twoKi; }

private:
    // Normalises the quaternion unless its norm is 0.
    void normaliseQuaternion();
    // Madgwick: the rate of change of the quaternion from the rates, the normalised gradient step
    // subtracted from it with gain beta (skipped for a zero gradient), its integration.
    std::array<double, 4> quaternionRate(double gx, double gy, double gz) const;
    void followGradient(std::array<double, 4>& qDot, double s0, double s1, double s2, double s3) const;
    void integrateRate(const std::array<double, 4>& qDot);
    // Mahony: proportional and integral feedback of the error into the rates, their integration.
    void feedBackError(double& gx, double& gy, double& gz, double halfex, double halfey, double halfez);
    void integrateRates(double gx, double gy, double gz);

    double GyroMeasError;
    double beta;
    double sampleFreq = 0.0;
    double twoKp = 20.0;
    double twoKi = 10.0;
    double integralFBx = 0.0;
    double integralFBy = 0.0;
    double integralFBz = 0.0;
    double q0 = 1.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double q3 = 0.0;
};
