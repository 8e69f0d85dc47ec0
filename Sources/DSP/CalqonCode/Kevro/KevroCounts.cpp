// Activity counts per 2-second window, and the filters and window rule the step routine shares.
#include "DSP/CalqonCode/Football/footballArrayUtil.h"
#include "DSP/CalqonCode/Kevro/kevroRoutines.h"

#include <algorithm>
#include <cmath>

namespace KevroMath {

std::vector<double> firFilter(const double* h, int taps, const std::vector<double>& x)
{
    const size_t n = x.size();
    std::vector<double> y(n, 0.0);
    // Tap by tap over the whole input: each pass is a plain multiply-add over two arrays.
    for (int k = 0; k < taps && size_t(k) < n; ++k) {
        const double c = h[k];
        const double* in = x.data();
        // Shifting the output by k makes in[i] contribute to y[i + k], which is the delay
        // belonging to tap k.
        double* out = y.data() + k;
        const size_t count = n - size_t(k);
        for (size_t i = 0; i < count; ++i)
            out[i] += c * in[i];
    }
    return y;
}

std::vector<double> iirFilter(const double* b, const double* a, int length, const std::vector<double>& x)
{
    std::vector<double> bn(b, b + length);
    std::vector<double> an(a, a + length);
    // Held as a copy, since the loop over an also divides an[0] itself.
    const double a0 = an.empty() ? 1.0 : an[0];
    if (std::isfinite(a0) && a0 != 0.0 && a0 != 1.0) {
        for (double& v : bn)
            v /= a0;
        for (double& v : an)
            v /= a0;
    }
    const int n = int(x.size());
    std::vector<double> y(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double acc = 0.0;
        // Near the start only existing samples are used: i = 0 gives just bn[0] * x[0].
        const int reach = std::min(i, length - 1);
        for (int k = 0; k <= reach; ++k)
            acc += bn[size_t(k)] * x[size_t(i - k)];
        // The feedback reads finished outputs, so samples must be computed in order, and a NaN,
        // once in y, stays in every later output.
        for (int k = 1; k <= reach; ++k)
            acc -= an[size_t(k)] * y[size_t(i - k)];
        y[size_t(i)] = acc;
    }
    return y;
}

std::vector<int> windowStarts(int n, double fs)
{
    std::vector<int> starts;
    const double step = 2.0 * fs;
    if (n < 1 || !std::isfinite(step) || step < 1.0)
        return starts;
    // A fractional step is cut to whole samples: fs = 12.8 gives 25.6 and windows 25 samples
    // apart.
    const int s = int(step);
    for (int p = 0; p <= n - 1; p += s)
        starts.push_back(p);
    return starts;
}

void readInput(const emxArray_real_T* sampleNrIn, const emxArray_real_T* acc, std::vector<double>& numbers,
                    std::vector<double>& values)
{
    numbers = FootballArrays::values(sampleNrIn);
    values = FootballArrays::values(acc);
    const size_t n = std::min(numbers.size(), values.size());
    numbers.resize(n);
    values.resize(n);
}

void sumWindows(const std::vector<double>& numbers, const std::vector<double>& perSample, double fs,
                     emxArray_real_T* sampleNrOut, emxArray_real_T* sums)
{
    const std::vector<int> starts = KevroMath::windowStarts(int(perSample.size()), fs);
    // The last start only closes the window before it. With fs = 20, 100 samples give starts 0, 40
    // and 80, hence two windows; 80 samples give 0 and 40, hence one, because the second would
    // need sample 80.
    const int windows = starts.size() > 1 ? int(starts.size()) - 1 : 0;
    FootballArrays::shape(sampleNrOut, 1, windows);
    FootballArrays::shape(sums, 1, windows);
    for (int i = 0; i < windows; ++i) {
        double sum = 0.0;
        // The inclusive end stays in range because every start is below the length of perSample.
        // numbers must be at least as long, as readInput ensures for its callers.
        for (int j = starts[size_t(i)]; j <= starts[size_t(i) + 1]; ++j)
            sum += perSample[size_t(j)];
        sampleNrOut->data[i] = numbers[size_t(starts[size_t(i)])];
        sums->data[i] = sum;
    }
}

} // namespace KevroMath

void KevroCounts(const KevroCountsStore* store, const emxArray_real_T* sampleNrIn, const emxArray_real_T* acc,
                 double fs, emxArray_real_T* sampleNrOut, emxArray_real_T* Counts)
{
    std::vector<double> numbers;
    std::vector<double> values;
    KevroMath::readInput(sampleNrIn, acc, numbers, values);
    // Stays empty without a store or samples, and sumWindows then produces outputs with zero
    // columns.
    std::vector<double> band;
    if (store && !values.empty()) {
        band = KevroMath::firFilter(store->h, KevroCountsStore::kTaps, values);
        band = KevroMath::iirFilter(store->b, store->a, KevroCountsStore::kIirLength, band);
        // The magnitude is taken after both filters; summing the signed band signal would let its
        // swings cancel out.
        for (double& v : band)
            v = std::fabs(v);
    }
    KevroMath::sumWindows(numbers, band, fs, sampleNrOut, Counts);
}
