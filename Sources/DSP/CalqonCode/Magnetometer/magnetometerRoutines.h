#pragma once
// The numeric magnetometer routines: the ellipsoid calibration of a turned unit's raw field, the
// dynamic hard-iron compensation (per-segment sphere fit) and the static compensation with a
// stored ellipsoid. Arrays in are 1 x n, arrays out n x 1 and as long as the x input; the caller
// owns every array.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"

#include <complex>
#include <vector>

// ---- calibration ----
void magnetometerCalibration_initialize();
void magnetometerCalibration_terminate();
// Removes the zero-magnitude samples from x, y and z in place, fits an ellipsoid to the rest, fits
// again to the samples within 4.0 of the mean distance to the first centre, and returns the second
// fit: centre, semi-axes (real parts), axes column by column (real parts) and the algebraic form.
void magnetometerCalibration(emxArray_real_T* x, emxArray_real_T* y, emxArray_real_T* z, double e_center[3],
                             double e_radii[3], double e_eigenvecs[9], double e_algebraic[9]);
// Algebraic least-squares fit of v1 x^2 + v2 y^2 + v3 z^2 + 2 v4 xy + 2 v5 xz + 2 v6 yz + 2 v7 x + 2 v8 y
// + 2 v9 z = 1 to the n x 3 point set X (column-major); radius k belongs to column k of evecs.
void ellipsoid_fit(const emxArray_real_T* X, double center[3], std::complex<double> radii[3],
                   std::complex<double> evecs[9], double v[9]);

// ---- compensation ----
void compensateMagnetoMeter_initialize();
void compensateMagnetoMeter_terminate();
// Cuts the samples into segments where the smoothed field magnitude jumps and subtracts each
// segment's sphere centre. A segment without a fit (too short, its points without spread, or a
// fitted field that is no plausible field) takes the centre of the segment before it, or, before the first fit, of the first segment
// that has one; when no segment has a fit every result is NaN.
void dynamicMagCompensation(const emxArray_real_T* x, const emxArray_real_T* y, const emxArray_real_T* z,
                            emxArray_real_T* xOut, emxArray_real_T* yOut, emxArray_real_T* zOut);
// Maps every sample m to V diag(rho / r) V^T (m - c): the stored ellipsoid onto a sphere of its
// smallest radius rho around the origin.
void compensateMagnetoMeter(const emxArray_real_T* x, const emxArray_real_T* y, const emxArray_real_T* z,
                            const double e_center[3], const double e_radii[3], const double e_eigenvecs[9],
                            emxArray_real_T* xC, emxArray_real_T* yC, emxArray_real_T* zC);

namespace MagnetometerMath {
// The earth's field is 25 to 65 uT; a fitted field (the radius of a sphere or an ellipsoid, in
// the raw tracks' uT) far outside that range is no field but a fit of points without spread.
constexpr double kMinPlausibleField = 5.0;
constexpr double kMaxPlausibleField = 500.0;
bool isPlausibleField(double magnitude);
// Solves the n x n system a x = b (row-major a, destroyed) by Gaussian elimination with partial
// pivoting, the first row of largest magnitude being the pivot. A singular system gives
// non-finite results.
void solveLinear(double* a, double* b, int n);
// Centre of the least-squares sphere through the points (NaN for fewer than four points and for
// points without spread in every direction, whose system is singular).
void sphereFitCentre(const double* x, const double* y, const double* z, int n, double centre[3]);
// The segment points (1-based, ascending, first 1 and last n + 25) of the dynamic compensation:
// before every rise of the smoothed field magnitude's 25-sample change above 15.
std::vector<int> segmentPoints(const double* x, const double* y, const double* z, int n);
} // namespace MagnetometerMath
