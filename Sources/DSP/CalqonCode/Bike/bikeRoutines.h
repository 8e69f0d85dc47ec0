#pragma once
// The numeric routines of the bike analysis: the half rotations of the cranks at the start of a
// BMX run, and the correction of a cadence series with the rotation periods that the unit's
// magnetometer detects. Arrays are used as one-dimensional series (their outputs come back as
// 1 x n rows); the caller owns every array.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <vector>

// Splits the start of a run into half rotations, opened by the peaks of the pedal torque: per half
// rotation the time of its opening peak, its number (from 1) and its mean power in watts. Half
// rotations of less than 100 W are dropped; fewer than two peaks give empty outputs. t, cad (rpm)
// and torque (Nm) have equal lengths and are not changed.
void ExtractBMXstart(const emxArray_real_T* t, const emxArray_real_T* cad, const emxArray_real_T* torque,
                     emxArray_real_T* tPowerAvgHalRot, emxArray_real_T* halfRotation,
                     emxArray_real_T* powerAvgHalfRot);

// Corrects the cadence series (tCad equally spaced, cad in rpm) with two sets of magnetometer
// rotations (times in the unit of tCad, periods in ms, 0 for none): each rotation interval whose
// mean cadence is above 80 rpm and within 20 % of the rotations' cadence is scaled onto it, set 1
// first, then set 2 on the result. magInterpol is the cadence interpolated from both sets where it
// is above 80 rpm (else cad; unknown or above 300 rpm gives 0). The period sets lose their zero
// entries; cad is overwritten with the result of the first pass; tCad is not changed.
void SRM_CorrectCadence(const emxArray_real_T* tCad, emxArray_real_T* cad, emxArray_real_T* tmagPeriod1,
                        emxArray_real_T* magPeriod1, emxArray_real_T* tmagPeriod2, emxArray_real_T* magPeriod2,
                        emxArray_real_T* tCadCorrect, emxArray_real_T* cadCorrect, emxArray_real_T* magInterpol);

namespace BikeRoutines {
// The torque peak positions (0-based, ascending) of the start detection: local maxima above 50 Nm,
// not below either neighbour, of a prominence of at least 20 and at least 11 samples from any
// higher peak; every +Inf sample is a peak that only the distance rule can remove.
std::vector<int> torquePeaks(const std::vector<double>& y);
// The number of elements of the array (0 for none).
int numel(const emxArray_real_T* a);
// Makes the array the 1 x n row of the values (n x 1 when it has one dimension).
void setRow(emxArray_real_T* a, const std::vector<double>& values);
} // namespace BikeRoutines
