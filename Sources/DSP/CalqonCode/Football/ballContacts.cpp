/*
 * Turns a magnitude series into a sliding sum of its absolute sample-to-sample changes. Both entry
 * points share one computation, which copies each input to a vector before the output it feeds is
 * reshaped.
 */
#include "DSP/CalqonCode/Football/footballRoutines.h"

#include "DSP/CalqonCode/Football/footballArrayUtil.h"

#include <cmath>

void ballDetectOnlyMag(const emxArray_real_T* samplesIn, const emxArray_real_T* mag, double threshold,
                       double sumWidth, emxArray_real_T* samplesOut, emxArray_real_T* ballpossession)
{
    (void)threshold;
    const std::vector<double> m = FootballArrays::values(mag);
    const int n = int(m.size());
    // The first entry stays 0 because that sample has no predecessor.
    std::vector<double> change(size_t(n), 0.0);
    for (int k = 1; k < n; ++k)
        change[size_t(k)] = std::fabs(m[size_t(k)] - m[size_t(k - 1)]);
    // One running sum: each change enters at its sample and leaves sumWidth + 1 samples later.
    std::vector<double> index(size_t(n), 0.0);
    double sum = 0.0;
    for (int k = 1; k <= n; ++k) {
        sum += change[size_t(k - 1)];
        if (double(k) > sumWidth + 1.0) {
            // Positions count from 1 here. With sumWidth 2, k = 4 removes change 1 and leaves the
            // sum over changes 2 to 4.
            const long leaving = long(std::trunc(double(k) - sumWidth - 1.0));
            // A fractional width can truncate to 0, as 2.5 does at k = 4; nothing leaves the sum
            // then.
            if (leaving >= 1 && leaving <= n)
                sum -= change[size_t(leaving - 1)];
        }
        index[size_t(k - 1)] = sum;
    }
    FootballArrays::assignColumn(samplesOut, FootballArrays::values(samplesIn));
    FootballArrays::assignColumn(ballpossession, index);
}

void ballDetect(const emxArray_real_T* samplesIn, const emxArray_real_T* angle, const emxArray_real_T* mag,
                const emxArray_real_T* speed, double threshold, double sumWidth, emxArray_real_T* samplesOut,
                emxArray_real_T* ballpossession)
{
    (void)angle;
    (void)speed;
    ballDetectOnlyMag(samplesIn, mag, threshold, sumWidth, samplesOut, ballpossession);
}
