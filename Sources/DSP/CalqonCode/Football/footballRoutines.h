#pragma once
// The numeric routines of the football edition: horizontal speed from ultra-wideband positions
// with a zero-phase low-pass, sprints in a speed series, the ball-contact index of a shin tag's
// magnetometer magnitude and the first stage of pass detection. Vectors in may have any shape
// (their elements are read in storage order); vectors out become n x 1, tables rows x columns
// (column-major). The caller owns every array.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <vector>

namespace FootballMath {

// The 5th-order Butterworth low-pass (normalised cut-off 0.05) of the speed computation and the
// steady-state initial condition of its direct-form state, per unit input.
constexpr int kFilterOrder = 5;
extern const double kSpeedFilterB[kFilterOrder + 1];
extern const double kSpeedFilterA[kFilterOrder + 1];
extern const double kSpeedFilterZi[kFilterOrder];
// Values reflected at each end before filtering.
constexpr int kFilterPadding = 15;

// Zero-phase filtering with the speed filter: odd reflection of 15 values at both ends, a forward
// and a backward pass each started from the steady state scaled by its first value, the padding
// dropped. Needs more than 15 values; a shorter input gives an empty result.
std::vector<double> filtfilt(const std::vector<double>& x);

} // namespace FootballMath

// V receives the horizontal speed (same unit per second as X and Y, times 3.6) between each pair
// of neighbouring positions: one value fewer than positions, none for fewer than 17 positions
// (the filter of the speed series needs more than 15 values).
void calculateSpeed(const emxArray_real_T* X, const emxArray_real_T* Y, double sf, emxArray_real_T* V);

// Sprints receives one row per run of consecutive values of V above speed_t (strictly) lasting
// at least duration_t seconds at sf values per second: start and end (1-based positions in V),
// the largest value, the mean value and the duration ((end - start) / sf). No such run: 0 rows.
void DetectSprints(const emxArray_real_T* V, double speed_t, double duration_t, double sf,
                   emxArray_real_T* Sprints);

// The ball-contact index of a magnitude series: at each sample the sum of the absolute changes of
// mag over the current and the preceding sumWidth samples (a running sum; the first change is
// 0). samplesOut becomes a copy of samplesIn. angle, speed and threshold are accepted for the
// callers' sake and not read.
void ballDetect(const emxArray_real_T* samplesIn, const emxArray_real_T* angle, const emxArray_real_T* mag,
                const emxArray_real_T* speed, double threshold, double sumWidth, emxArray_real_T* samplesOut,
                emxArray_real_T* ballpossession);
void ballDetectOnlyMag(const emxArray_real_T* samplesIn, const emxArray_real_T* mag, double threshold,
                       double sumWidth, emxArray_real_T* samplesOut, emxArray_real_T* ballpossession);

// First stage of pass detection. BC is a table of contacts with 4 columns (sample number, contact
// value and two further values); rows whose contact value is 0 are dropped. Passes becomes a
// table of 12 columns with one row per remaining contact, at least 4 rows when any remain and no
// rows when none remain; its first ten rows are numbered row by row (row k, column c holds
// 12 k + c), every other cell 0. teams_ID and number do not affect the result.
void DetectPasses(const emxArray_real_T* BC, const emxArray_real_T* teams_ID, double number,
                  emxArray_real_T* Passes);
