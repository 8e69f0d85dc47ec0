#pragma once
// The numeric routines of the activity edition: activity counts and steps per 2-second window
// from one acceleration series. Both band-limit the signal with one 129-tap linear-phase
// high-pass (which removes gravity); the counts then pass a 16th-order IIR band filter and sum
// the magnitude per window, the steps count the peaks of the high-passed signal.
//
// Arrays in may have any shape (their elements are read in storage order); arrays out become
// 1 x m. Positions are 1-based in the descriptions below, as in the window rule: the windows
// start at positions 1, 1 + 2 fs, 1 + 4 fs, ... and each covers its start up to the next start
// inclusive, so the last sample of a window is also the first of the next and a tail shorter
// than a full window gives none. A window's output sample number is the input sample number at
// its start. The caller owns every array.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <vector>

// The high-pass taps (h), then the IIR numerator (b) and denominator (a) of the counts.
struct KevroCountsStore
{
    static constexpr int kTaps = 129;
    static constexpr int kIirLength = 17;
    double h[kTaps];
    double b[kIirLength];
    double a[kIirLength];
};

// The same high-pass taps for the steps.
struct KevroStepsStore
{
    double h[KevroCountsStore::kTaps];
};

void KevroCounts_initialize(KevroCountsStore* store);
void KevroSteps_initialize(KevroStepsStore* store);

// The process-wide stores: filled once on first use (thread-safe) and only read afterwards, so
// every pipeline of every processor shares them.
const KevroCountsStore& kevroSharedCountsStore();
const KevroStepsStore& kevroSharedStepsStore();

// Counts per window: the sum of |IIR(FIR(acc))| over the window's 2 fs + 1 samples.
void KevroCounts(const KevroCountsStore* store, const emxArray_real_T* sampleNrIn, const emxArray_real_T* acc,
                 double fs, emxArray_real_T* sampleNrOut, emxArray_real_T* Counts);

// Steps per window: the peaks of FIR(acc) above 0.25, at least fs / 4 samples apart (the larger
// peak wins, equal peaks keep the earlier), counted per window; a peak on a window boundary
// counts in both windows.
void KevroSteps(const KevroStepsStore* store, const emxArray_real_T* sampleNrIn, const emxArray_real_T* acc,
                double fs, emxArray_real_T* sampleNrOut, emxArray_real_T* stepsPer2s);

namespace KevroMath {

// FIR filter with zero initial state: y[i] = sum over k <= i of h[k] x[i - k]; as long as x.
std::vector<double> firFilter(const double* h, int taps, const std::vector<double>& x);
// Direct-form IIR filter with zero initial state (a[0] normalised away when it is finite and
// neither 0 nor 1); as long as x.
std::vector<double> iirFilter(const double* b, const double* a, int length, const std::vector<double>& x);
// The 0-based window starts 0, step, 2 step, ... below n; none when n < 1 or step < 1.
std::vector<int> windowStarts(int n, double fs);
// The elements of the two input arrays, cut to the shorter one.
void readInput(const emxArray_real_T* sampleNrIn, const emxArray_real_T* acc, std::vector<double>& numbers,
               std::vector<double>& values);
// Sums perSample over every window into the two 1 x m outputs, each window at numbers[start].
void sumWindows(const std::vector<double>& numbers, const std::vector<double>& perSample, double fs,
                emxArray_real_T* sampleNrOut, emxArray_real_T* sums);
// The 0-based peak positions of y with findpeaks semantics: local maxima (a flat top at its
// first sample, never the first or last sample, +Inf values peaks of their own) strictly above
// minHeight and not below either neighbour, thinned so that no two lie within minDistance
// positions (both bounds inclusive): larger peaks first, equal ones in position order.
std::vector<int> findPeaks(const std::vector<double>& y, double minHeight, double minDistance);

} // namespace KevroMath
