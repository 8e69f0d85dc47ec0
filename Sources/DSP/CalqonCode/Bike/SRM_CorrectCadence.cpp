#include "DSP/CalqonCode/Bike/bikeRoutines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace {

constexpr double kSrmMinCadence = 80.0;       // rpm: slower intervals are left as they are
constexpr double kSrmMaxCadence = 300.0;      // rpm: faster interpolated cadences are dropped
constexpr double kSrmMaxDeviation = 0.2;      // an interval is corrected within 20 % only

std::vector<double> srmValues(const emxArray_real_T* a)
{
    const int n = BikeRoutines::numel(a);
    return std::vector<double>(a->data, a->data + n);
}

// Drops the rotations whose period is 0 from both arrays.
void srmDropZeroPeriods(emxArray_real_T* times, emxArray_real_T* periods)
{
    const std::vector<double> t = srmValues(times);
    const std::vector<double> p = srmValues(periods);
    std::vector<double> keptT;
    std::vector<double> keptP;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0.0)
            continue;
        keptP.push_back(p[i]);
        if (i < t.size())
            keptT.push_back(t[i]);
    }
    BikeRoutines::setRow(times, keptT);
    BikeRoutines::setRow(periods, keptP);
}

// Rotation periods in ms as cadences in rpm.
std::vector<double> srmCadences(const emxArray_real_T* periods)
{
    std::vector<double> c = srmValues(periods);
    for (double& v : c)
        v = 1000.0 / v * 60.0;
    return c;
}

// Linear interpolation of y over the ascending x at q: NaN outside x or at a NaN q; an interval
// of zero length gives its lower value.
double srmInterpolate(const std::vector<double>& x, const std::vector<double>& y, double q)
{
    const int n = int(x.size());
    if (std::isnan(q) || q < x.front() || q > x.back())
        return std::numeric_limits<double>::quiet_NaN();
    int low = 0;
    int high = n - 1;
    while (high > low + 1) {
        const int mid = (low + high) / 2;
        if (q >= x[size_t(mid)])
            low = mid;
        else
            high = mid;
    }
    const double x0 = x[size_t(low)];
    const double x1 = x[size_t(low) + 1];
    const double y0 = y[size_t(low)];
    const double y1 = y[size_t(low) + 1];
    if (x1 == x0)
        return y0;
    const double r = (q - x0) / (x1 - x0);
    if (r == 0.0)
        return y0;
    if (r == 1.0)
        return y1;
    if (y0 == y1)
        return y0;
    return r * y1 + (1.0 - r) * y0;
}

// One correction pass: every interval between two rotations whose mean cadence is above 80 rpm
// and within 20 % of the rotations' mean cadence is scaled onto it. Interval positions are kept
// within the cadence series; an interval outside it is left alone.
void srmCorrectionPass(const std::vector<double>& cad, double dt, const std::vector<double>& times,
                       const std::vector<double>& rotationCadence, std::vector<double>& corrected)
{
    const double last = double(cad.size()); // positions count from 1
    for (size_t i = 0; i + 1 < times.size() && i + 1 < rotationCadence.size(); ++i) {
        const double from = std::max(std::floor(times[i] / dt), 1.0);
        const double to = std::min(std::floor(times[i + 1] / dt), last);
        if (!(from <= to)) // also a time or interval that is not a number
            continue;
        const int s = int(from) - 1;
        const int e = int(to) - 1;
        double sum = 0.0;
        for (int k = s; k <= e; ++k)
            sum += cad[size_t(k)];
        const double meanCad = sum / double(e - s + 1);
        const double meanMag = (rotationCadence[i] + rotationCadence[i + 1]) / 2.0;
        if (!(meanCad > kSrmMinCadence))
            continue;
        const double f = meanCad / meanMag;
        if (f > 0.0 && std::abs(1.0 - f) < kSrmMaxDeviation) {
            for (int k = s; k <= e; ++k)
                corrected[size_t(k)] = cad[size_t(k)] / f;
        }
    }
}

} // namespace

void SRM_CorrectCadence(const emxArray_real_T* tCad, emxArray_real_T* cad, emxArray_real_T* tmagPeriod1,
                        emxArray_real_T* magPeriod1, emxArray_real_T* tmagPeriod2, emxArray_real_T* magPeriod2,
                        emxArray_real_T* tCadCorrect, emxArray_real_T* cadCorrect, emxArray_real_T* magInterpol)
{
    const std::vector<double> t = srmValues(tCad);
    std::vector<double> c = srmValues(cad);
    // Without two cadence times there is no interval to place rotations in.
    const double dt = t.size() >= 2 ? t[1] - t[0] : std::numeric_limits<double>::quiet_NaN();

    srmDropZeroPeriods(tmagPeriod1, magPeriod1);
    srmDropZeroPeriods(tmagPeriod2, magPeriod2);
    const std::vector<double> times1 = srmValues(tmagPeriod1);
    const std::vector<double> times2 = srmValues(tmagPeriod2);
    const std::vector<double> mag1Cad = srmCadences(magPeriod1);
    const std::vector<double> mag2Cad = srmCadences(magPeriod2);

    std::vector<double> interpolated = c;
    if (!mag1Cad.empty() && !mag2Cad.empty()) {
        // Both sets' (time, cadence) pairs by time, then cadence, NaN after every number.
        std::vector<std::pair<double, double>> pairs;
        for (size_t i = 0; i < mag1Cad.size() && i < times1.size(); ++i)
            pairs.emplace_back(times1[i], mag1Cad[i]);
        for (size_t i = 0; i < mag2Cad.size() && i < times2.size(); ++i)
            pairs.emplace_back(times2[i], mag2Cad[i]);
        auto before = [](double a, double b) { return std::isnan(b) ? !std::isnan(a) : (!std::isnan(a) && a < b); };
        std::stable_sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
            if (before(a.first, b.first))
                return true;
            if (before(b.first, a.first))
                return false;
            return before(a.second, b.second);
        });
        std::vector<double> x;
        std::vector<double> y;
        bool anyNanTime = false;
        for (const auto& p : pairs) {
            x.push_back(p.first);
            y.push_back(p.second);
            anyNanTime = anyNanTime || std::isnan(p.first);
        }
        for (size_t j = 0; j < t.size() && j < interpolated.size(); ++j) {
            const double v = anyNanTime || x.size() < 2 ? std::numeric_limits<double>::quiet_NaN()
                                                        : srmInterpolate(x, y, t[j]);
            if (v > kSrmMinCadence)
                interpolated[j] = v;
        }
        for (double& v : interpolated) {
            if (std::isnan(v))
                v = 0.0;
            if (v > kSrmMaxCadence)
                v = 0.0;
        }
    }

    std::vector<double> corrected = c;
    srmCorrectionPass(c, dt, times1, mag1Cad, corrected);
    c = corrected;
    BikeRoutines::setRow(cad, c);
    srmCorrectionPass(c, dt, times2, mag2Cad, corrected);

    BikeRoutines::setRow(tCadCorrect, t);
    BikeRoutines::setRow(cadCorrect, corrected);
    BikeRoutines::setRow(magInterpol, interpolated);
}
