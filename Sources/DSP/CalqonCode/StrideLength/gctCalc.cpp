/*
 * Turns one stretch of foot acceleration and goniometer angle into steps. gctCalc copies its
 * arrays into vectors, builds the acceleration magnitude and passes it through detectionSignal,
 * whose peaks findPeaks picks. A peak counts as toe-off when the angle, less its moving mean, is
 * below the limit at that position, and the next peak is its impact. The helpers work on positions
 * in the vectors; only the final lookup in the times turns positions into sample numbers. No state
 * survives a call, so stretches can be handled in any order.
 */
#include "DSP/CalqonCode/StrideLength/gctCalc.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// 9th-order Butterworth low-pass, normalised cut-off 0.02.
constexpr int kGctFilterOrder = 9;
constexpr double kGctB[kGctFilterOrder + 1] = {
    2.4924506902834764e-14, 2.2432056212551288e-13, 8.972822485020515e-13,  2.0936585798381202e-12,
    3.1404878697571803e-12, 3.1404878697571803e-12, 2.0936585798381202e-12, 8.972822485020515e-13,
    2.2432056212551288e-13, 2.4924506902834764e-14,
};
constexpr double kGctA[kGctFilterOrder + 1] = {
    1.0,
    -8.638170761068245,
    33.17057831213684,
    -74.31762635302638,
    107.06181512946358,
    -102.84292853607218,
    65.87341340442093,
    -27.129788182619425,
    6.519050671921054,
    -0.696343685143409,
};
// The low-pass output is read this many samples ahead, to make up for the filter's lag. The jerk
// term in detectionSignal uses the same distance, so the two must change together.
constexpr int kGctJerkDelay = 100;
constexpr double kGctJerkFloor = 0.2;
constexpr int kGctMeanBefore = 1000;
constexpr int kGctMeanAfter = 999;
constexpr double kGctToeOffAngle = -40.0;

// Copies size[0] elements, so the array has to be a column; a null array gives an empty vector.
std::vector<double> gctVector(const emxArray_real_T* a)
{
    const int n = a ? a->size[0] : 0;
    return std::vector<double>(a ? a->data : nullptr, a ? a->data + n : nullptr);
}

// Makes out a column holding the values. The old element count has to be taken before size is
// overwritten, because emxEnsureCapacity_real_T is handed it.
void gctFill(emxArray_real_T* out, const std::vector<double>& values)
{
    const int old = out->size[0] * (out->numDimensions > 1 ? out->size[1] : 1);
    out->size[0] = int(values.size());
    for (int d = 1; d < out->numDimensions; ++d)
        out->size[d] = 1;
    emxEnsureCapacity_real_T(out, old);
    std::copy(values.begin(), values.end(), out->data);
}

// For every sample, the lowest value between it and the nearest strictly higher sample before it
// (or the signal start), itself included. One pass with a stack of ever higher samples, each
// holding the minimum of the samples above it in the stack's order.
std::vector<double> gctLeftBases(const std::vector<double>& y)
{
    // An entry's minAfter is the lowest sample seen since it that has already been popped. With 3,
    // 1, 2, 5 the 2 pops the 1 and leaves minAfter 1 on the 3, so the base at 2 is 1; the 5 pops
    // the rest and takes the prefix minimum, 1.
    struct Entry
    {
        double value;
        double minAfter;
    };
    std::vector<Entry> stack;
    std::vector<double> bases(y.size());
    double prefixMin = INFINITY;
    for (size_t i = 0; i < y.size(); ++i) {
        prefixMin = std::min(prefixMin, y[i]);
        // Equal samples are popped too, since only a strictly higher one ends the search. Each
        // sample is pushed once and popped at most once, which keeps the pass linear.
        while (!stack.empty() && stack.back().value <= y[i]) {
            const Entry top = stack.back();
            stack.pop_back();
            if (!stack.empty())
                stack.back().minAfter = std::min({ stack.back().minAfter, top.value, top.minAfter });
        }
        bases[i] = stack.empty() ? prefixMin : std::min(stack.back().minAfter, y[i]);
        stack.push_back({ y[i], INFINITY });
    }
    return bases;
}

} // namespace

namespace GctMath {

// Both window ends only move forward, so each sample is added once and subtracted at most once.
// With 1000 before and 999 after, position 0 averages samples 0 to 999 and position 1000 the full
// 2000 samples 0 to 1999, given a signal that long.
std::vector<double> movingMean(const std::vector<double>& x, int before, int after)
{
    const long n = long(x.size());
    std::vector<double> out(x.size());
    double sum = 0.0;
    long lo = 0; // window [lo, hi)
    long hi = 0;
    for (long i = 0; i < n; ++i) {
        const long wantHi = std::min(n, i + after + 1);
        const long wantLo = std::max(0L, i - before);
        for (; hi < wantHi; ++hi)
            sum += x[size_t(hi)];
        for (; lo < wantLo; ++lo)
            sum -= x[size_t(lo)];
        // Dividing by the actual count keeps the clipped windows at both ends from being pulled
        // towards zero.
        out[size_t(i)] = sum / double(hi - lo);
    }
    return out;
}

std::vector<double> lowPass(const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    // One element more than the filter has states: the last stays 0, so z[k + 1] can be read for
    // the highest k as well.
    double z[kGctFilterOrder + 1] = {};
    for (size_t i = 0; i < x.size(); ++i) {
        const double out = kGctB[0] * x[i] + z[0];
        // Ascending k matters: z[k + 1] must still hold the state of the previous sample when z[k]
        // is formed from it.
        for (int k = 0; k < kGctFilterOrder; ++k)
            z[k] = kGctB[k + 1] * x[i] + z[k + 1] - kGctA[k + 1] * out;
        y[i] = out;
    }
    return y;
}

// After the shift, position j holds the low-pass at j + 100 plus twice the jump from magnitude j
// to j + 1. The last 100 positions stay 0, and a signal of 100 samples or fewer gives zeros
// throughout.
std::vector<double> detectionSignal(const std::vector<double>& magnitude)
{
    const size_t n = magnitude.size();
    std::vector<double> aligned(n, 0.0);
    if (n <= size_t(kGctJerkDelay))
        return aligned;
    std::vector<double> y = lowPass(magnitude);
    for (size_t i = kGctJerkDelay; i < n; ++i) {
        // A jump of 0.3 adds 0.6 to the signal, while one of 0.15 falls under the floor and adds
        // nothing.
        double v = std::fabs(magnitude[i - 99] - magnitude[i - 100]);
        if (v < kGctJerkFloor)
            v = 0.0;
        y[i] += 2.0 * v;
    }
    std::copy(y.begin() + kGctJerkDelay, y.end(), aligned.begin());
    return aligned;
}

std::vector<int> findPeaks(const std::vector<double>& y, double minHeight, double threshold, double minProminence,
                           int minDistance)
{
    const int n = int(y.size());
    std::vector<int> peaks;
    // Local maxima; a flat top counts once, at its first sample, and needs a lower sample after it.
    for (int i = 1; i < n - 1; ++i) {
        if (!(y[size_t(i)] > y[size_t(i - 1)]))
            continue;
        int j = i + 1;
        while (j < n - 1 && y[size_t(j)] == y[size_t(i)])
            ++j;
        if (y[size_t(j)] < y[size_t(i)])
            peaks.push_back(i);
        // Resumes at the first sample after the flat top. For 0, 2, 2, 1 the peak is position 1
        // and the scan goes on at 3.
        i = j - 1;
    }
    std::vector<int> kept;
    for (int p : peaks) {
        const double v = y[size_t(p)];
        if (!(v > minHeight))
            continue;
        // With a threshold of 0, as gctCalc passes, a flat top still qualifies; a positive
        // threshold drops it, because its right neighbour is equally high.
        if (v - std::max(y[size_t(p - 1)], y[size_t(p + 1)]) < threshold)
            continue;
        kept.push_back(p);
    }
    if (kept.empty())
        return kept;
    const std::vector<double> left = gctLeftBases(y);
    std::vector<double> reversed(y.rbegin(), y.rend());
    const std::vector<double> rightReversed = gctLeftBases(reversed);
    peaks.clear();
    for (int p : kept) {
        // The higher of the two bases counts. In 0, 5, 3, 4, 1 the peak 4 has left base 3 and
        // right base 1, so its prominence is 1. The right bases come from the reversed signal,
        // hence the mirrored index.
        const double base = std::max(left[size_t(p)], rightReversed[size_t(n - 1 - p)]);
        if (y[size_t(p)] - base >= minProminence)
            peaks.push_back(p);
    }
    // Distance rule: the higher peaks first (stable; NaN counts as highest).
    std::vector<size_t> order(peaks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const double va = y[size_t(peaks[a])];
        const double vb = y[size_t(peaks[b])];
        if (std::isnan(va) || std::isnan(vb))
            return std::isnan(va) && !std::isnan(vb);
        return va > vb;
    });
    std::vector<bool> removed(peaks.size(), false);
    // A removed peak removes no others. With heights 5, 4, 3 at 100, 250, 400 and distance 200,
    // the first removes the second, and the third stays because it is 300 away from the first.
    for (size_t k : order) {
        if (removed[k])
            continue;
        // Peaks are in ascending position: only the neighbours within the distance are visited.
        for (size_t m = k; m-- > 0 && peaks[k] - peaks[m] <= minDistance;)
            removed[m] = true;
        for (size_t m = k + 1; m < peaks.size() && peaks[m] - peaks[k] <= minDistance; ++m)
            removed[m] = true;
    }
    kept.clear();
    for (size_t k = 0; k < peaks.size(); ++k) {
        if (!removed[k])
            kept.push_back(peaks[k]);
    }
    return kept;
}

} // namespace GctMath

void gctCalc(const emxArray_real_T* t, const emxArray_real_T* accXER, const emxArray_real_T* accYER,
             const emxArray_real_T* accZER, const emxArray_real_T* gonioY, emxArray_real_T* tToeOff,
             emxArray_real_T* tImpact, emxArray_real_T* gct)
{
    const std::vector<double> times = gctVector(t);
    const std::vector<double> x = gctVector(accXER);
    const std::vector<double> y = gctVector(accYER);
    const std::vector<double> z = gctVector(accZER);
    const std::vector<double> gonio = gctVector(gonioY);
    const size_t n = std::min({ times.size(), x.size(), y.size(), z.size(), gonio.size() });

    std::vector<double> toeOffs;
    std::vector<double> impacts;
    std::vector<double> contacts;
    if (n > 0) {
        const std::vector<double> gonioShort(gonio.begin(), gonio.begin() + long(n));
        const std::vector<double> slow = GctMath::movingMean(gonioShort, kGctMeanBefore, kGctMeanAfter);
        std::vector<double> magnitude(n);
        for (size_t i = 0; i < n; ++i)
            magnitude[i] = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
        const std::vector<int> peaks = GctMath::findPeaks(GctMath::detectionSignal(magnitude), 0.5, 0.0, 1.0, 200);
        // The last peak has no successor and so cannot be a toe-off. Peaks at 1200, 1500 and 1900
        // with fast angles -55, 10 and -60 give one step: toe-off 1200, impact 1500, contact 300.
        for (size_t k = 0; k + 1 < peaks.size(); ++k) {
            const size_t p = size_t(peaks[k]);
            // The fast angle: the angle less its slow mean.
            if (!(gonioShort[p] - slow[p] < kGctToeOffAngle))
                continue;
            const double toeOff = times[p];
            const double impact = times[size_t(peaks[k + 1])];
            toeOffs.push_back(toeOff);
            impacts.push_back(impact);
            contacts.push_back(impact - toeOff);
        }
    }
    // The outputs are filled even when no step was found, so the caller gets length 0 and not the
    // arrays' former contents.
    gctFill(tToeOff, toeOffs);
    gctFill(tImpact, impacts);
    gctFill(gct, contacts);
}
