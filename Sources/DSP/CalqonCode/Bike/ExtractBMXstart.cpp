#include "DSP/CalqonCode/Bike/bikeRoutines.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace BikeRoutines {

namespace {

constexpr double kBmxPi = 3.141592653589793;
constexpr double kBmxMinPeakHeight = 50.0;    // Nm: a peak must be higher
constexpr double kBmxMinPeakProminence = 20.0; // Nm: a peak must stand out at least this much
constexpr int kBmxMinPeakDistance = 10;        // samples: a lower peak this close or closer goes
constexpr double kBmxMinHalfRotationPower = 100.0; // W: weaker half rotations are dropped

// Local maxima of y, +Inf samples counting as gaps: a sample above the one before it that is
// followed, directly or after a run of equal samples, by a lower one; the first sample of a flat
// top stands for it. Samples next to a gap or an end are never maxima.
std::vector<int> bmxLocalMaxima(const std::vector<double>& y)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int n = int(y.size());
    // The series between two gaps, with the positions kept after merging runs of equal values.
    std::vector<double> padded(size_t(n) + 2, nan);
    for (int i = 0; i < n; ++i)
        padded[size_t(i) + 1] = std::isinf(y[size_t(i)]) && y[size_t(i)] > 0 ? nan : y[size_t(i)];
    std::vector<int> kept { 0 };
    for (int k = 0; k + 1 < int(padded.size()); ++k) {
        const double a = padded[size_t(k)];
        const double b = padded[size_t(k) + 1];
        if (a != b && (!std::isnan(a) || !std::isnan(b)))
            kept.push_back(k + 1);
    }
    std::vector<double> slope;
    for (size_t j = 0; j + 1 < kept.size(); ++j) {
        const double d = padded[size_t(kept[j + 1])] - padded[size_t(kept[j])];
        slope.push_back(std::isnan(d) ? nan : (d > 0 ? 1.0 : (d < 0 ? -1.0 : 0.0)));
    }
    std::vector<int> maxima;
    for (size_t j = 0; j + 1 < slope.size(); ++j) {
        if (slope[j + 1] - slope[j] < 0)
            maxima.push_back(kept[j + 1] - 1);
    }
    return maxima;
}

// The lowest sample between the peak and the nearest higher sample (or gap, or end) on one side.
double bmxSideMinimum(const std::vector<double>& y, int peak, int step)
{
    const double height = y[size_t(peak)];
    double lowest = height;
    for (int k = peak + step; k >= 0 && k < int(y.size()); k += step) {
        const double v = y[size_t(k)];
        if (std::isnan(v) || v > height)
            break;
        lowest = std::min(lowest, v);
    }
    return lowest;
}

} // namespace

std::vector<int> torquePeaks(const std::vector<double>& y)
{
    std::vector<int> peaks;
    for (int i : bmxLocalMaxima(y)) {
        const double v = y[size_t(i)];
        if (!(v > kBmxMinPeakHeight))
            continue;
        if (!(v - std::max(y[size_t(i) - 1], y[size_t(i) + 1]) >= 0.0))
            continue;
        const double base = std::max(bmxSideMinimum(y, i, -1), bmxSideMinimum(y, i, +1));
        if (!(v - base >= kBmxMinPeakProminence))
            continue;
        peaks.push_back(i);
    }
    for (int i = 0; i < int(y.size()); ++i) {
        if (std::isinf(y[size_t(i)]) && y[size_t(i)] > 0)
            peaks.push_back(i);
    }
    std::sort(peaks.begin(), peaks.end());

    // Highest first (equal heights in position order); each peak still standing removes the
    // others close to it.
    std::vector<int> order(peaks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return y[size_t(peaks[size_t(a)])] > y[size_t(peaks[size_t(b)])]; });
    std::vector<bool> removed(peaks.size(), false);
    for (size_t i = 0; i < order.size(); ++i) {
        if (removed[i])
            continue;
        const int at = peaks[size_t(order[i])];
        for (size_t j = 0; j < order.size(); ++j) {
            if (j != i && std::abs(peaks[size_t(order[j])] - at) <= kBmxMinPeakDistance)
                removed[j] = true;
        }
    }
    std::vector<int> result;
    for (size_t i = 0; i < order.size(); ++i) {
        if (!removed[i])
            result.push_back(peaks[size_t(order[i])]);
    }
    std::sort(result.begin(), result.end());
    return result;
}

int numel(const emxArray_real_T* a)
{
    if (!a || a->numDimensions <= 0)
        return 0;
    int n = 1;
    for (int i = 0; i < a->numDimensions; ++i)
        n *= a->size[i];
    return n;
}

void setRow(emxArray_real_T* a, const std::vector<double>& values)
{
    const int old = numel(a);
    const int n = int(values.size());
    if (a->numDimensions >= 2) {
        a->size[0] = 1;
        a->size[1] = n;
        for (int i = 2; i < a->numDimensions; ++i)
            a->size[i] = 1;
    } else {
        a->size[0] = n;
    }
    emxEnsureCapacity_real_T(a, old);
    std::copy(values.begin(), values.end(), a->data);
}

} // namespace BikeRoutines


void ExtractBMXstart(const emxArray_real_T* t, const emxArray_real_T* cad, const emxArray_real_T* torque,
                     emxArray_real_T* tPowerAvgHalRot, emxArray_real_T* halfRotation,
                     emxArray_real_T* powerAvgHalfRot)
{
    const int n = std::min({ BikeRoutines::numel(t), BikeRoutines::numel(cad), BikeRoutines::numel(torque) });
    std::vector<double> power(static_cast<size_t>(n));
    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        power[size_t(i)] = cad->data[i] / 60.0 * 2.0 * BikeRoutines::kBmxPi * torque->data[i];
        y[size_t(i)] = torque->data[i];
    }
    const std::vector<int> locs = BikeRoutines::torquePeaks(y);

    std::vector<double> times;
    std::vector<double> numbers;
    std::vector<double> means;
    if (locs.size() < 2) {
        // The placeholder of too few peaks; it falls under the power rule below.
        times.push_back(0.0);
        numbers.push_back(0.0);
        means.push_back(0.0);
    } else {
        for (size_t i = 0; i + 1 < locs.size(); ++i) {
            double sum = 0.0;
            for (int k = locs[i]; k <= locs[i + 1]; ++k)
                sum += power[size_t(k)];
            times.push_back(t->data[locs[i]]);
            numbers.push_back(double(i + 1));
            means.push_back(sum / double(locs[i + 1] - locs[i] + 1));
        }
    }

    // A weak half rotation goes with its time and number; an unknown mean (NaN) stays.
    std::vector<double> keptTimes;
    std::vector<double> keptNumbers;
    std::vector<double> keptMeans;
    for (size_t i = 0; i < means.size(); ++i) {
        if (means[i] < BikeRoutines::kBmxMinHalfRotationPower)
            continue;
        keptTimes.push_back(times[i]);
        keptNumbers.push_back(numbers[i]);
        keptMeans.push_back(means[i]);
    }
    BikeRoutines::setRow(tPowerAvgHalRot, keptTimes);
    BikeRoutines::setRow(halfRotation, keptNumbers);
    BikeRoutines::setRow(powerAvgHalfRot, keptMeans);
}
