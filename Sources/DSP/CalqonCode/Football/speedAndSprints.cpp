/*
 * Turns position series into a smoothed speed series and finds the stretches where a speed series
 * stays above a threshold. calculateSpeed filters both coordinates, differentiates them, takes the
 * length of the velocity and filters that again through the same filtfilt. DetectSprints works on
 * its own from any speed array, so its threshold must be in the scale of that array; for the
 * output of calculateSpeed this includes the factor 3.6. Both write their results through the
 * FootballArrays helpers.
 */
#include "DSP/CalqonCode/Football/footballRoutines.h"

#include "DSP/CalqonCode/Football/footballArrayUtil.h"

#include <algorithm>
#include <cmath>

namespace FootballMath {

// The numerator and denominator coefficients have equal sums (about 7.49e-5), so a constant signal
// passes with gain 1.
const double kSpeedFilterB[kFilterOrder + 1] = { 2.3409914930890008e-06, 1.1704957465445004e-05,
                                                 2.3409914930890008e-05, 2.3409914930890008e-05,
                                                 1.1704957465445004e-05, 2.3409914930890008e-06 };
const double kSpeedFilterA[kFilterOrder + 1] = { 1.0, -4.491830965077048, 8.09405541782665,
                                                 -7.312081280150386, 3.3110475619884006, -0.6011158228598389 };
// Steady state of the filter for a constant input of 1: B[0] + Zi[0] = 0.0000023 + 0.9999977 = 1,
// so the first output already equals the input. These values follow from B and A and must change
// with them.
const double kSpeedFilterZi[kFilterOrder] = { 0.9999976589984179, -3.491845010990777, 4.602186996839283,
                                              -2.709917693152263, 0.6011181638452673 };

namespace {

// One pass of the filter in transposed direct form over x (in place), its state started at
// zi times x's first value.
void footballFilterPass(std::vector<double>& x)
{
    if (x.empty())
        return;
    double z[kFilterOrder];
    for (int k = 0; k < kFilterOrder; ++k)
        z[k] = kSpeedFilterZi[k] * x.front();
    for (double& value : x) {
        const double in = value;
        const double out = kSpeedFilterB[0] * in + z[0];
        // Ascending order matters: z[k + 1] must still hold the state of the previous sample when
        // z[k] is formed from it.
        for (int k = 0; k < kFilterOrder - 1; ++k)
            z[k] = kSpeedFilterB[k + 1] * in + z[k + 1] - kSpeedFilterA[k + 1] * out;
        z[kFilterOrder - 1] = kSpeedFilterB[kFilterOrder] * in - kSpeedFilterA[kFilterOrder] * out;
        value = out;
    }
}

} // namespace

std::vector<double> filtfilt(const std::vector<double>& x)
{
    const int n = int(x.size());
    const int pad = kFilterPadding;
    // The reflection below reads x[1] to x[pad] and the same reach from the far end, so a series
    // of pad samples or fewer yields an empty result.
    if (n <= pad)
        return {};
    std::vector<double> padded;
    padded.reserve(size_t(n + 2 * pad));
    // Each end is extended by reflecting through its end point, which keeps level and slope
    // continuous: x[0] = 5 and x[1] = 6 put a 4 in front.
    for (int i = pad; i >= 1; --i)
        padded.push_back(2.0 * x[0] - x[size_t(i)]);
    padded.insert(padded.end(), x.begin(), x.end());
    for (int i = 1; i <= pad; ++i)
        padded.push_back(2.0 * x[size_t(n - 1)] - x[size_t(n - 1 - i)]);
    // The second pass runs over the reversed signal, so its delay cancels that of the first and
    // peaks stay at their positions. The attenuation is applied twice.
    footballFilterPass(padded);
    std::reverse(padded.begin(), padded.end());
    footballFilterPass(padded);
    std::reverse(padded.begin(), padded.end());
    return std::vector<double>(padded.begin() + pad, padded.end() - pad);
}

} // namespace FootballMath

void calculateSpeed(const emxArray_real_T* X, const emxArray_real_T* Y, double sf, emxArray_real_T* V)
{
    const std::vector<double> x = FootballArrays::values(X);
    const std::vector<double> y = FootballArrays::values(Y);
    const size_t n = std::min(x.size(), y.size());
    // The filter of the speed series needs more than its padding: 17 positions give 16 speeds.
    if (n < size_t(FootballMath::kFilterPadding) + 2) {
        FootballArrays::assignColumn(V, {});
        return;
    }
    const std::vector<double> xx = FootballMath::filtfilt(std::vector<double>(x.begin(), x.begin() + long(n)));
    const std::vector<double> yy = FootballMath::filtfilt(std::vector<double>(y.begin(), y.begin() + long(n)));
    const double period = 1.0 / sf;
    std::vector<double> speed(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        // n positions give n - 1 speeds. At sf = 10, steps of 0.3 and 0.4 give 3 and 4, hence a
        // speed of 5, which becomes 18 after the factor 3.6 if the smoothing leaves it unchanged.
        const double vx = (xx[i + 1] - xx[i]) / period;
        const double vy = (yy[i + 1] - yy[i]) / period;
        speed[i] = std::sqrt(vx * vx + vy * vy);
    }
    std::vector<double> smooth = FootballMath::filtfilt(speed);
    for (double& v : smooth)
        v *= 3.6;
    FootballArrays::assignColumn(V, smooth);
}

void DetectSprints(const emxArray_real_T* V, double speed_t, double duration_t, double sf,
                   emxArray_real_T* Sprints)
{
    const std::vector<double> v = FootballArrays::values(V);
    struct Row
    {
        double start, end, maximum, mean, duration;
    };
    std::vector<Row> rows;
    const int n = int(v.size());
    int i = 0;
    while (i < n) {
        // The negated comparison also sends NaN down this branch, so a NaN sample ends a run and
        // never starts one.
        if (!(v[size_t(i)] > speed_t)) {
            ++i;
            continue;
        }
        const int first = i;
        while (i + 1 < n && v[size_t(i + 1)] > speed_t)
            ++i;
        const int last = i;
        // Step past the run before the duration test, because its continue would otherwise examine
        // the same run forever.
        ++i;
        double maximum = v[size_t(first)];
        double sum = 0.0;
        for (int k = first; k <= last; ++k) {
            maximum = std::fmax(maximum, v[size_t(k)]);
            sum += v[size_t(k)];
        }
        // The duration counts intervals, not samples: 11 samples at 10 Hz last 1.0 s, and a single
        // sample lasts 0. A run exactly as long as duration_t is kept.
        const double duration = double(last - first) * (1.0 / sf);
        if (duration < duration_t)
            continue;
        // Start and end are 1-based sample positions, both inclusive.
        rows.push_back({ double(first + 1), double(last + 1), maximum, sum / double(last - first + 1), duration });
    }
    const int count = int(rows.size());
    FootballArrays::shape(Sprints, count, 5);
    for (int r = 0; r < count; ++r) {
        const double cells[5] = { rows[size_t(r)].start, rows[size_t(r)].end, rows[size_t(r)].maximum,
                                  rows[size_t(r)].mean, rows[size_t(r)].duration };
        for (int c = 0; c < 5; ++c)
            Sprints->data[c * count + r] = cells[c];
    }
}
