#pragma once
// Step detection of one foot-worn unit: for each step the toe-off sample, the following impact
// sample and the ground contact time between them (in samples), from the earth-referenced
// acceleration and the goniometry Y angle of one stretch of samples.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <vector>

// Inputs share their length and sample numbers (t); the three outputs are resized and filled,
// one element per step.
void gctCalc(const emxArray_real_T* t, const emxArray_real_T* accXER, const emxArray_real_T* accYER,
             const emxArray_real_T* accZER, const emxArray_real_T* gonioY, emxArray_real_T* tToeOff,
             emxArray_real_T* tImpact, emxArray_real_T* gct);

namespace GctMath {

// Mean over the window i - before .. i + after, clipped to the signal (a running sum).
std::vector<double> movingMean(const std::vector<double>& x, int before, int after);
// The step detector's causal 9th-order low-pass from a zero state.
std::vector<double> lowPass(const std::vector<double>& x);
// The detection signal: low-pass plus twice the jerk above 0.2, aligned (advanced by 100 samples).
std::vector<double> detectionSignal(const std::vector<double>& magnitude);
// Positions (0-based, ascending) of the peaks of y that are higher than minHeight, at least
// `threshold` above the higher neighbour, of prominence at least minProminence, and kept by the
// distance rule (higher peaks first remove every other peak within +-minDistance positions).
std::vector<int> findPeaks(const std::vector<double>& y, double minHeight, double threshold, double minProminence,
                           int minDistance);

} // namespace GctMath
