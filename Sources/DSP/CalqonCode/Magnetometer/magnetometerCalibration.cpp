/*
 * Fits an ellipsoid to three-axis samples in two rounds and returns the centre, radii, axes and
 * algebraic coefficients of the second. magnetometerCalibration first removes all-zero samples
 * from the caller's arrays, then fits everything that remains to get a provisional centre. Samples
 * whose distance from that centre strays too far from the mean distance are left out of the second
 * fit, though they stay in the arrays. Each round goes through ellipsoid_fit, which solves a
 * least-squares system with solveLinear, moves the surface to its centre and reads radii and axes
 * from an eigendecomposition.
 */
#include "DSP/CalqonCode/Magnetometer/magnetometerRoutines.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <vector>

namespace {

int numel(const emxArray_real_T* a)
{
    int n = 1;
    for (int i = 0; i < a->numDimensions; ++i)
        n *= a->size[i];
    return a->numDimensions > 0 ? n : 0;
}

// Shortens a 1 x n (or n) array to its first m elements.
void setLength(emxArray_real_T* a, int m)
{
    // Only the size changes and no data moves, so the elements to keep must already stand at the
    // front.
    if (a->numDimensions >= 2 && a->size[0] == 1)
        a->size[1] = m;
    else
        a->size[0] = m;
}

// Eigenvalues and eigenvectors (columns) of a real 3 x 3 matrix: the real Schur form when it is
// exactly symmetric, the general solver (unit-norm vectors) otherwise, NaN when an entry is not
// finite. Eigenvalue k belongs to column k.
void eig3(const Eigen::Matrix3d& m, std::complex<double> values[3], std::complex<double> vectors[9])
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!m.allFinite()) {
        for (int k = 0; k < 3; ++k)
            values[k] = { nan, nan };
        for (int k = 0; k < 9; ++k)
            vectors[k] = { nan, nan };
        return;
    }
    // The comparison is exact: rounding in the matrix products can break the symmetry in the last
    // bit, and such a matrix takes the general solver, whose results may be complex and come in no
    // fixed order.
    if (m == m.transpose()) {
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(m);
        for (int k = 0; k < 3; ++k) {
            values[k] = solver.eigenvalues()(k);
            for (int r = 0; r < 3; ++r)
                vectors[3 * k + r] = solver.eigenvectors()(r, k);
        }
        return;
    }
    Eigen::EigenSolver<Eigen::Matrix3d> solver(m);
    for (int k = 0; k < 3; ++k) {
        values[k] = solver.eigenvalues()(k);
        Eigen::Vector3cd v = solver.eigenvectors().col(k);
        const double norm = v.norm();
        if (norm > 0.0)
            v /= norm;
        for (int r = 0; r < 3; ++r)
            vectors[3 * k + r] = v(r);
    }
}

} // namespace

// Gaussian elimination with row pivoting on a row-major matrix. Both arguments are overwritten: a
// is reduced and b ends up holding the solution. A singular matrix is not reported; the division
// by a zero pivot leaves infinities or NaN in b.
void MagnetometerMath::solveLinear(double* a, double* b, int n)
{
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        double best = std::fabs(a[k * n + k]);
        for (int r = k + 1; r < n; ++r) {
            if (std::fabs(a[r * n + k]) > best) {
                best = std::fabs(a[r * n + k]);
                pivot = r;
            }
        }
        // A zero on the diagonal is handled by the swap: rows (0, 2 | 6) and (4, 0 | 8) trade
        // places, giving the solution (2, 3).
        if (pivot != k) {
            for (int c = 0; c < n; ++c)
                std::swap(a[k * n + c], a[pivot * n + c]);
            std::swap(b[k], b[pivot]);
        }
        for (int r = k + 1; r < n; ++r) {
            const double f = a[r * n + k] / a[k * n + k];
            for (int c = k; c < n; ++c)
                a[r * n + c] -= f * a[k * n + c];
            b[r] -= f * b[k];
        }
    }
    // Back substitution from the last row up: b[c] for c > k is already part of the solution when
    // row k needs it.
    for (int k = n - 1; k >= 0; --k) {
        double s = b[k];
        for (int c = k + 1; c < n; ++c)
            s -= a[k * n + c] * b[c];
        b[k] = s / a[k * n + k];
    }
}

void magnetometerCalibration_initialize() {}

void magnetometerCalibration_terminate() {}

void ellipsoid_fit(const emxArray_real_T* X, double center[3], std::complex<double> radii[3],
                   std::complex<double> evecs[9], double v[9])
{
    const int n = X->numDimensions >= 1 ? X->size[0] : 0;
    // X is n x 3 and stored by columns, so each axis is a contiguous block of n values.
    const double* px = X->data;
    const double* py = X->data + n;
    const double* pz = X->data + 2 * n;

    // Normal equations of the design matrix rows (x², y², z², 2xy, 2xz, 2yz, 2x, 2y, 2z).
    double dtd[81] = {};
    // The fit asks for row · v = 1 at each point, so the right side is simply the sum of the rows.
    double dt1[9] = {};
    double row[9];
    for (int i = 0; i < n; ++i) {
        const double x = px[i], y = py[i], z = pz[i];
        row[0] = x * x, row[1] = y * y, row[2] = z * z;
        row[3] = 2 * x * y, row[4] = 2 * x * z, row[5] = 2 * y * z;
        row[6] = 2 * x, row[7] = 2 * y, row[8] = 2 * z;
        for (int r = 0; r < 9; ++r) {
            dt1[r] += row[r];
            for (int c = 0; c < 9; ++c)
                dtd[r * 9 + c] += row[r] * row[c];
        }
    }
    MagnetometerMath::solveLinear(dtd, dt1, 9);
    for (int k = 0; k < 9; ++k)
        v[k] = dt1[k];

    Eigen::Matrix4d A;
    // With p = (x, y, z, 1), p A pᵀ equals row · v - 1 and vanishes on the surface. The factors 2
    // in the design rows let each mixed coefficient stand here undivided, once on either side of
    // the diagonal.
    A << v[0], v[3], v[4], v[6], v[3], v[1], v[5], v[7], v[4], v[5], v[2], v[8], v[6], v[7], v[8], -1.0;

    double block[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            block[r * 3 + c] = -A(r, c);
    // The centre solves block * c = (v[6], v[7], v[8]), where the gradient of the surface equation
    // is zero. A sphere of radius 2 around (1, 0, 0) has v[0] = 1/3 and v[6] = -1/3, giving c = 1.
    // The solver destroys its inputs, hence the copies; A is needed again below.
    double c3[3] = { v[6], v[7], v[8] };
    MagnetometerMath::solveLinear(block, c3, 3);
    for (int k = 0; k < 3; ++k)
        center[k] = c3[k];

    Eigen::Matrix4d T = Eigen::Matrix4d::Identity();
    T(3, 0) = c3[0], T(3, 1) = c3[1], T(3, 2) = c3[2];
    const Eigen::Matrix4d R = T * A * T.transpose();
    // After the shift the linear terms vanish, and dividing by -R(3, 3) scales the surface to pᵀ M
    // p = 1. For the same sphere R(3, 3) = -4/3, so M has 1/4 on its diagonal and the radius is
    // sqrt(1 / 0.25) = 2.
    const Eigen::Matrix3d M = R.topLeftCorner<3, 3>() / -R(3, 3);

    std::complex<double> values[3];
    eig3(M, values, evecs);
    for (int k = 0; k < 3; ++k)
        radii[k] = std::sqrt(1.0 / values[k]);
}

void magnetometerCalibration(emxArray_real_T* x, emxArray_real_T* y, emxArray_real_T* z, double e_center[3],
                             double e_radii[3], double e_eigenvecs[9], double e_algebraic[9])
{
    int n = numel(x);
    // The three arrays are aligned element by element; a longer axis has no partner beyond n.
    if (numel(y) < n)
        n = numel(y);
    if (numel(z) < n)
        n = numel(z);

    int kept = 0;
    for (int i = 0; i < n; ++i) {
        const double r = std::sqrt(x->data[i] * x->data[i] + y->data[i] * y->data[i] + z->data[i] * z->data[i]);
        // A NaN sample does not compare equal to zero, so it is kept and carries NaN into the fit.
        if (r == 0.0)
            continue;
        // kept never exceeds i, so compacting in place overwrites no sample that is still to be
        // read.
        x->data[kept] = x->data[i];
        y->data[kept] = y->data[i];
        z->data[kept] = z->data[i];
        ++kept;
    }
    setLength(x, kept);
    setLength(y, kept);
    setLength(z, kept);

    // Copies the chosen rows into a temporary m x 3 array for ellipsoid_fit and frees it before
    // returning.
    auto fit = [&](const std::vector<int>& rows, double centre[3], std::complex<double> radii[3],
                   std::complex<double> vecs[9], double v[9]) {
        const int m = int(rows.size());
        int size[2] = { m, 3 };
        emxArray_real_T* points = nullptr;
        emxInit_real_T(&points, 2);
        points->size[0] = size[0];
        points->size[1] = size[1];
        emxEnsureCapacity_real_T(points, 0);
        for (int i = 0; i < m; ++i) {
            points->data[i] = x->data[rows[size_t(i)]];
            points->data[m + i] = y->data[rows[size_t(i)]];
            points->data[2 * m + i] = z->data[rows[size_t(i)]];
        }
        ellipsoid_fit(points, centre, radii, vecs, v);
        emxFree_real_T(&points);
    };

    std::vector<int> rows(static_cast<size_t>(kept));
    for (int i = 0; i < kept; ++i)
        rows[size_t(i)] = i;
    double c[3];
    std::complex<double> radii[3];
    std::complex<double> vecs[9];
    double v[9];
    // Only the centre c of this round is used further; radii and vecs are overwritten by the
    // second fit.
    fit(rows, c, radii, vecs, v);

    std::vector<double> distance(static_cast<size_t>(kept));
    double mean = 0.0;
    for (int i = 0; i < kept; ++i) {
        const double dx = x->data[i] - c[0], dy = y->data[i] - c[1], dz = z->data[i] - c[2];
        distance[size_t(i)] = std::sqrt(dx * dx + dy * dy + dz * dz);
        mean += distance[size_t(i)];
    }
    mean /= double(kept);
    rows.clear();
    for (int i = 0; i < kept; ++i) {
        // With a mean distance of 50, a sample at 47 stays and one at exactly 54 is dropped. NaN
        // distances fail the test too, which leaves no rows, and the second fit then returns NaN
        // throughout.
        if (std::fabs(mean - distance[size_t(i)]) < 4.0)
            rows.push_back(i);
    }
    fit(rows, e_center, radii, vecs, e_algebraic);
    // A negative eigenvalue means the surface is not an ellipsoid; its radius is imaginary and the
    // real part stored here is 0.
    for (int k = 0; k < 3; ++k)
        e_radii[k] = radii[k].real();
    for (int k = 0; k < 9; ++k)
        e_eigenvecs[k] = vecs[k].real();
}
