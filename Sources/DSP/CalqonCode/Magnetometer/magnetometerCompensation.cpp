#include "DSP/CalqonCode/Magnetometer/magnetometerRoutines.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kMagnitudeClamp = 100.0;    // magnitudes this far from the mean take the mean
constexpr int kSmoothingTaps = 100;          // moving sum with every coefficient 0.01
constexpr int kChangeLag = 25;               // the detector compares the smoothed magnitude over 25 samples
constexpr double kChangeThreshold = 15.0;    // a change above this starts a new segment
constexpr double kSegmentOutlier = 100.0;    // samples this far from the segment mean take no part in its fit
// A system whose determinant is this small against the cube of its largest entry has no solution
// worth the name: points on a circle or a line leave the centre free along an axis, and rounding
// turns that into centres of 1e15.
constexpr double kSingularRatio = 1e-12;

int numel(const emxArray_real_T* a)
{
    if (a->numDimensions <= 0)
        return 0;
    int n = 1;
    for (int i = 0; i < a->numDimensions; ++i)
        n *= a->size[i];
    return n;
}

// Makes `a` an n x 1 array of zeros.
void makeColumn(emxArray_real_T* a, int n)
{
    const int old = numel(a);
    a->size[0] = n;
    for (int i = 1; i < a->numDimensions; ++i)
        a->size[i] = 1;
    emxEnsureCapacity_real_T(a, old);
    for (int i = 0; i < n; ++i)
        a->data[i] = 0.0;
}

double mean(const double* v, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += v[i];
    return s / double(n);
}

bool isSingular(const double a[9])
{
    double largest = 0.0;
    for (int i = 0; i < 9; ++i)
        largest = std::max(largest, std::fabs(a[i]));
    const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6])
        + a[2] * (a[3] * a[7] - a[4] * a[6]);
    return !(std::fabs(det) > kSingularRatio * largest * largest * largest);
}

// The root of the mean squared distance of the points from the centre: the field the fit gives.
double fittedRadius(const double* x, const double* y, const double* z, int n, const double c[3])
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (x[i] - c[0]) * (x[i] - c[0]) + (y[i] - c[1]) * (y[i] - c[1]) + (z[i] - c[2]) * (z[i] - c[2]);
    return std::sqrt(s / double(n));
}

} // namespace

bool MagnetometerMath::isPlausibleField(double magnitude)
{
    return magnitude >= kMinPlausibleField && magnitude <= kMaxPlausibleField;
}

void MagnetometerMath::sphereFitCentre(const double* x, const double* y, const double* z, int n, double centre[3])
{
    // Fewer than four points fix no sphere; rounding could still give a finite centre.
    if (n < 4) {
        for (int j = 0; j < 3; ++j)
            centre[j] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double* X[3] = { x, y, z };
    double m[3];
    for (int j = 0; j < 3; ++j)
        m[j] = mean(X[j], n);
    double U[9] = {};
    double B[3] = {};
    for (int j = 0; j < 3; ++j) {
        U[j * 3 + j] = 0.0;
        for (int i = 0; i < n; ++i)
            U[j * 3 + j] += X[j][i] * (X[j][i] - m[j]);
        U[j * 3 + j] /= double(n);
        for (int k = j + 1; k < 3; ++k) {
            double s = 0.0;
            for (int i = 0; i < n; ++i)
                s += X[j][i] * (X[k][i] - m[k]);
            U[j * 3 + k] = 2.0 * s / double(n);
        }
        double b = 0.0;
        for (int i = 0; i < n; ++i)
            b += (x[i] * x[i] + y[i] * y[i] + z[i] * z[i]) * (X[j][i] - m[j]);
        B[j] = b / double(n);
    }
    double A[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            A[r * 3 + c] = U[r * 3 + c] + U[c * 3 + r];
    if (isSingular(A)) {
        for (int j = 0; j < 3; ++j)
            centre[j] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    solveLinear(A, B, 3);
    for (int j = 0; j < 3; ++j)
        centre[j] = B[j];
}

std::vector<int> MagnetometerMath::segmentPoints(const double* px, const double* py, const double* pz, int n)
{
    // Field magnitude with its outliers replaced by the mean, then smoothed.
    std::vector<double> r(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        r[size_t(i)] = std::sqrt(px[i] * px[i] + py[i] * py[i] + pz[i] * pz[i]);
    const double rMean = mean(r.data(), n);
    for (double& v : r) {
        if (std::fabs(v - rMean) > kMagnitudeClamp)
            v = rMean;
    }
    std::vector<double> f(static_cast<size_t>(n));
    double window = 0.0;
    for (int k = 0; k < n; ++k) {
        window += r[size_t(k)];
        if (k >= kSmoothingTaps)
            window -= r[size_t(k - kSmoothingTaps)];
        f[size_t(k)] = 0.01 * window;
    }

    // Change detector over 1 .. n + 25 (1-based): the ends are compared with the constant 1.
    const int total = n + kChangeLag;
    std::vector<bool> flag(static_cast<size_t>(total + 1));
    for (int k = 1; k <= total; ++k) {
        const double F = k <= kChangeLag ? 1.0 : f[size_t(k - kChangeLag - 1)];
        const double G = k <= n ? f[size_t(k - 1)] : 1.0;
        flag[size_t(k)] = std::fabs(F - G) > kChangeThreshold;
    }
    std::vector<int> points { 1 };
    for (int k = 1; k <= total - 1; ++k) {
        if (flag[size_t(k + 1)] && !flag[size_t(k)])
            points.push_back(k);
    }
    points.push_back(total);

    return points;
}

void compensateMagnetoMeter_initialize() {}

void compensateMagnetoMeter_terminate() {}

void dynamicMagCompensation(const emxArray_real_T* x, const emxArray_real_T* y, const emxArray_real_T* z,
                            emxArray_real_T* xOut, emxArray_real_T* yOut, emxArray_real_T* zOut)
{
    const int n = numel(x);
    makeColumn(xOut, n);
    makeColumn(yOut, n);
    makeColumn(zOut, n);
    if (n == 0)
        return;
    const double* px = x->data;
    const double* py = y->data;
    const double* pz = z->data;

    const std::vector<int> points = MagnetometerMath::segmentPoints(px, py, pz, n);

    // The segments (first index 0-based, length) and their sphere centres; consecutive segments
    // share their boundary sample, and the later one's result wins there.
    struct Segment
    {
        int first;
        int len;
        double c[3];
        bool fitted;
    };
    std::vector<Segment> segments;
    std::vector<double> sx, sy, sz;
    for (size_t p = 0; p + 1 < points.size(); ++p) {
        const int s = points[p];
        const int e = points[p + 1] < n ? points[p + 1] : n;
        if (e < s)
            continue;
        Segment seg { s - 1, e - s + 1, {}, false };
        const double* bx = px + seg.first;
        const double* by = py + seg.first;
        const double* bz = pz + seg.first;
        const double mx = mean(bx, seg.len), my = mean(by, seg.len), mz = mean(bz, seg.len);
        sx.clear(), sy.clear(), sz.clear();
        for (int i = 0; i < seg.len; ++i) {
            if (std::fabs(bx[i] - mx) < kSegmentOutlier && std::fabs(by[i] - my) < kSegmentOutlier
                && std::fabs(bz[i] - mz) < kSegmentOutlier) {
                sx.push_back(bx[i]);
                sy.push_back(by[i]);
                sz.push_back(bz[i]);
            }
        }
        MagnetometerMath::sphereFitCentre(sx.data(), sy.data(), sz.data(), int(sx.size()), seg.c);
        // A centre that leaves no field of the earth's order around it fits nothing: the points
        // were not spread over a sphere.
        seg.fitted = std::isfinite(seg.c[0]) && std::isfinite(seg.c[1]) && std::isfinite(seg.c[2])
            && MagnetometerMath::isPlausibleField(
                fittedRadius(sx.data(), sy.data(), sz.data(), int(sx.size()), seg.c));
        segments.push_back(seg);
    }

    // A segment too short to fit (the chunk's last sample is a segment of its own) takes the
    // centre of the segment before it, and segments before the chunk's first fit take that one:
    // the hard-iron offset changes little between neighbouring segments, while a field of zero
    // would be false. A chunk without any fit has no centre to give: its samples stay NaN, and
    // the caller writes none of them.
    const Segment* fit = nullptr;
    for (const Segment& seg : segments) {
        if (seg.fitted) {
            fit = &seg;
            break;
        }
    }
    for (emxArray_real_T* out : { xOut, yOut, zOut }) {
        for (int i = 0; i < n; ++i)
            out->data[i] = std::numeric_limits<double>::quiet_NaN();
    }
    if (!fit)
        return;
    for (const Segment& seg : segments) {
        if (seg.fitted)
            fit = &seg;
        for (int i = seg.first; i < seg.first + seg.len; ++i) {
            xOut->data[i] = px[i] - fit->c[0];
            yOut->data[i] = py[i] - fit->c[1];
            zOut->data[i] = pz[i] - fit->c[2];
        }
    }
}

void compensateMagnetoMeter(const emxArray_real_T* x, const emxArray_real_T* y, const emxArray_real_T* z,
                            const double e_center[3], const double e_radii[3], const double e_eigenvecs[9],
                            emxArray_real_T* xC, emxArray_real_T* yC, emxArray_real_T* zC)
{
    const int n = numel(x);
    makeColumn(xC, n);
    makeColumn(yC, n);
    makeColumn(zC, n);
    double rho = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < 3; ++k) {
        if (!std::isnan(e_radii[k]) && (std::isnan(rho) || e_radii[k] < rho))
            rho = e_radii[k];
    }
    // W = V diag(rho / r) V^T with V(row, k) = e_eigenvecs[3k + row].
    double W[9];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k)
                s += e_eigenvecs[3 * k + r] * (rho / e_radii[k]) * e_eigenvecs[3 * k + c];
            W[r * 3 + c] = s;
        }
    }
    for (int i = 0; i < n; ++i) {
        const double m[3] = { x->data[i] - e_center[0], y->data[i] - e_center[1], z->data[i] - e_center[2] };
        xC->data[i] = W[0] * m[0] + W[1] * m[1] + W[2] * m[2];
        yC->data[i] = W[3] * m[0] + W[4] * m[1] + W[5] * m[2];
        zC->data[i] = W[6] * m[0] + W[7] * m[1] + W[8] * m[2];
    }
}
