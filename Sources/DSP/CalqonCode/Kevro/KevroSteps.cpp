// Steps per 2-second window: peaks of the high-passed acceleration.
#include "DSP/CalqonCode/Kevro/kevroRoutines.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

constexpr double kKevroStepMinHeight = 0.25;
// Steps lie at least a quarter second apart.
constexpr double kKevroStepMinSpacingSeconds = 0.25;

double kevroSign(double v)
{
    if (std::isnan(v))
        return v;
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

} // namespace

namespace KevroMath {

std::vector<int> findPeaks(const std::vector<double>& y, double minHeight, double minDistance)
{
    const int n = int(y.size());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<int> infinite;
    // y bracketed by NaN; +Inf values are set aside as peaks of their own and read as NaN here.
    std::vector<double> t(size_t(n) + 2, nan);
    for (int i = 0; i < n; ++i) {
        const double v = y[size_t(i)];
        if (std::isinf(v) && v > 0.0)
            infinite.push_back(i);
        else
            t[size_t(i) + 1] = v;
    }
    // Of each run of equal values (NaN runs included) only the first stays.
    std::vector<int> neq { 0 };
    for (int j = 0; j <= n; ++j) {
        const double a = t[size_t(j)];
        const double b = t[size_t(j) + 1];
        if (a != b && (!std::isnan(a) || !std::isnan(b)))
            neq.push_back(j + 1);
    }
    std::vector<double> s;
    s.reserve(neq.size());
    for (size_t k = 0; k + 1 < neq.size(); ++k)
        s.push_back(kevroSign(t[size_t(neq[k + 1])] - t[size_t(neq[k])]));
    std::vector<int> peaks;
    for (size_t k = 0; k + 1 < s.size(); ++k) {
        // Rising then falling; a NaN difference is never below 0.
        if (s[k + 1] - s[k] < 0.0)
            peaks.push_back(neq[k + 1] - 1);
    }
    // Height, then the threshold 0 against the larger neighbour (a NaN neighbour is absent).
    std::vector<int> kept;
    for (int p : peaks) {
        const double v = y[size_t(p)];
        if (!(v > minHeight))
            continue;
        const double left = y[size_t(p) - 1];
        const double right = y[size_t(p) + 1];
        const double base = std::isnan(left) ? right : (std::isnan(right) ? left : std::max(left, right));
        if (v - base >= 0.0)
            kept.push_back(p);
    }
    std::vector<int> all;
    std::set_union(kept.begin(), kept.end(), infinite.begin(), infinite.end(), std::back_inserter(all));
    if (all.empty() || minDistance == 0.0)
        return all;
    // Largest first (stable: equal values keep their position order); each peak still standing
    // deletes every other within its distance.
    std::vector<int> order(all.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return y[size_t(all[size_t(a)])] > y[size_t(all[size_t(b)])]; });
    // `all` is in position order: the peaks within reach of one form a contiguous run.
    std::vector<bool> deleted(all.size(), false);
    for (int a : order) {
        if (deleted[size_t(a)])
            continue;
        const double here = double(all[size_t(a)]);
        auto from = std::lower_bound(all.begin(), all.end(), here - minDistance,
                                     [](int pos, double bound) { return double(pos) < bound; });
        for (auto it = from; it != all.end() && double(*it) <= here + minDistance; ++it) {
            const size_t j = size_t(it - all.begin());
            if (j != size_t(a))
                deleted[j] = true;
        }
    }
    std::vector<int> result;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!deleted[i])
            result.push_back(all[i]);
    }
    return result;
}

} // namespace KevroMath

void KevroSteps(const KevroStepsStore* store, const emxArray_real_T* sampleNrIn, const emxArray_real_T* acc,
                double fs, emxArray_real_T* sampleNrOut, emxArray_real_T* stepsPer2s)
{
    std::vector<double> numbers;
    std::vector<double> values;
    KevroMath::readInput(sampleNrIn, acc, numbers, values);
    std::vector<double> steps(values.size(), 0.0);
    if (store && !values.empty()) {
        const std::vector<double> y = KevroMath::firFilter(store->h, KevroCountsStore::kTaps, values);
        for (int p : KevroMath::findPeaks(y, kKevroStepMinHeight, kKevroStepMinSpacingSeconds * fs))
            steps[size_t(p)] = 1.0;
    }
    KevroMath::sumWindows(numbers, steps, fs, sampleNrOut, stepsPer2s);
}
