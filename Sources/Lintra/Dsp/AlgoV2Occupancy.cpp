// The hidden-Markov occupancy detector of the mobility algorithm: a two-state model (empty,
// occupied) over one second of load-cell samples, with its preprocessing, plus a running average
// and a two-dimensional centre of mass. The program decides occupancy by the force threshold;
// these pieces are kept beside it.
#include "AlgoV2Library.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Model of the observation (sum + 3 standard deviations of a sample's 8 values) per state.
constexpr float kMu[AlgoV2Library::kHmmStates] = { 230409.03f, 726037.5f };
// These are variances, not standard deviations: they correspond to spreads of about 23630 for
// state 0 and 69532 for state 1, in the same unit as kMu.
constexpr float kSigma[AlgoV2Library::kHmmStates] = { 5.583915e8f, 4.8347023e9f };
constexpr double kPrior[AlgoV2Library::kHmmStates] = { 0.5, 0.5 };
// Row = from state.
constexpr double kTransition[AlgoV2Library::kHmmStates * AlgoV2Library::kHmmStates] = {
    0.99693167, 0.0030683114,
    0.00221831, 0.99778169,
};
// Occupied when more decoded states than this are 1.
constexpr int kOccupiedAbove = 9;
// Must stay odd, so that the window has a middle element with equally many values on either side.
constexpr int kMedianWindow = 9;

// Levers of the two-dimensional centre of mass.
constexpr double kLeverX[AlgoV2Library::kChannels] = { 41, 67, 67, 41, 31, 5, 5, 31 };
constexpr double kLeverY[AlgoV2Library::kChannels] = { 14, 14, 2, 2, 2, 2, 14, 14 };

// Scales the column of one time step to sum 1 (a sum of 0 counts as 1).
void normalise(double* column, int n)
{
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += column[j];
    // Happens when the densities of a step underflow to 0 in every state. The column then stays
    // all 0 instead of turning into NaN, which would spread to all later steps.
    if (sum == 0.0)
        sum = 1.0;
    for (int j = 0; j < n; ++j)
        column[j] /= sum;
}

} // namespace

// Runs the chain observations, likelihoods, state path, vote on the block that ProvideData kept.
// The results of the helpers need no check, because the fixed array sizes satisfy their shape
// tests.
quint32 AlgoV2Library::DetectBedOccupancy()
{
    if (!pCurrentData || iCurrentNumberOfSamples != quint32(kHmmSamples))
        return 0;
    float observations[kHmmSamples];
    preprocessData(pCurrentData.get(), kHmmSamples * kChannels, observations, kHmmSamples);
    double likelihoods[kHmmStates * kHmmSamples];
    mixgaussProb(observations, kHmmSamples, kMu, kHmmStates, kSigma, kHmmStates, likelihoods, kHmmStates,
                 kHmmSamples);
    int path[kHmmSamples];
    viterbiPath(kPrior, kHmmStates, kTransition, kHmmStates, kHmmStates, likelihoods, kHmmStates, kHmmSamples, path,
                kHmmSamples);
    const int occupiedStates = int(std::count(path, path + kHmmSamples, 1));
    // Ten of the 20 states are the least that count as occupied, so a burst of a few samples does
    // not flip the decision.
    setOccupied(occupiedStates > kOccupiedAbove);
    return 1;
}

void AlgoV2Library::preprocessData(const qint32* rawData, int dimRawData, float* processedData, int dimProcessedData)
{
    // The integer division drops an incomplete last sample: 163 values give 20 samples.
    const int n = std::min(dimRawData / kChannels, dimProcessedData);
    if (!rawData || !processedData || n <= 0)
        return;
    std::vector<float> observations(size_t(n), 0.0f);
    for (int s = 0; s < n; ++s) {
        const qint32* values = rawData + s * kChannels;
        double sum = 0.0;
        for (int c = 0; c < kChannels; ++c)
            sum += double(values[c]);
        const double mean = sum / kChannels;
        double squares = 0.0;
        for (int c = 0; c < kChannels; ++c)
            squares += (double(values[c]) - mean) * (double(values[c]) - mean);
        // Dividing by 7 gives the sample deviation. Seven values of 0 and one of 8 have sum 8,
        // mean 1 and squares 56, hence a deviation of 2.83 and an observation of about 16.49.
        observations[size_t(s)] = float(sum + 3.0 * std::sqrt(squares / (kChannels - 1)));
    }
    medianFilter(observations.data(), n, processedData, n);
}

void AlgoV2Library::medianFilter(const float* data, int dimData, float* processedData, int dimProcessedData)
{
    const int n = std::min(dimData, dimProcessedData);
    if (!data || !processedData || n <= 0)
        return;
    constexpr int half = kMedianWindow / 2;
    // Read the whole input first: the output may be the same array.
    std::vector<float> input(data, data + n);
    for (float& v : input) {
        if (v == -2.0f)
            v = -1.0f;
    }
    float window[kMedianWindow];
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < kMedianWindow; ++k) {
            const int at = i - half + k;
            // The zeros pull the ends down. For positive input of at least five values, the first
            // window holds four zeros and five values, so the first output is the smallest of
            // those five. With four values or fewer, every output is 0.
            window[k] = (at < 0 || at >= n) ? 0.0f : input[size_t(at)];
        }
        // Only the middle element has to be in its sorted place. This reorders the window, which
        // is why it is filled anew for each output.
        std::nth_element(window, window + half, window + kMedianWindow);
        processedData[i] = window[half];
    }
}

bool AlgoV2Library::mixgaussProb(const float* data, int dimData, const float* mu, int dimMu, const float* Sigma,
                                 int dimSigma, double* B, int rowB, int columnB)
{
    if (!data || !mu || !Sigma || !B || dimData <= 0 || dimMu <= 0 || dimSigma != dimMu || rowB < dimMu
        || columnB < dimData)
        return false;
    for (int j = 0; j < dimMu; ++j) {
        // Written as a negation so that NaN is rejected too. All variances are tested before the
        // first write, which keeps B untouched on failure.
        if (!(Sigma[j] > 0.0f))
            return false;
    }
    const double halfLog2Pi = 0.5 * std::log(2.0 * M_PI);
    for (int j = 0; j < dimMu; ++j) {
        const double mean = mu[j];
        const double variance = Sigma[j];
        const double halfLogVariance = 0.5 * std::log(variance);
        for (int t = 0; t < dimData; ++t) {
            const double d = double(data[t]) - mean;
            // The factor before the exponential is applied as a logarithm inside it. The results
            // are densities, not probabilities: at its own mean state 0 yields about 1.7e-5 and
            // state 1 about 5.7e-6. Only their ratio within a time step matters to viterbiPath.
            B[j * columnB + t] = std::exp(-0.5 * d * d / variance - halfLogVariance - halfLog2Pi);
        }
    }
    return true;
}

// Works forward through the steps, keeping for each state the best way to reach it, then follows
// the stored predecessors back from the best final state. A path longer than the number of steps
// is allowed; its surplus entries are not written.
bool AlgoV2Library::viterbiPath(const double* prior, int dimPrior, const double* transmat, int rowTransmat,
                                int columnTransmat, const double* obslik, int rowObslik, int columnObslike, int* path,
                                int dimPath)
{
    const int states = dimPrior;
    const int steps = columnObslike;
    if (!prior || !transmat || !obslik || !path || states <= 0 || steps <= 0 || rowTransmat != states
        || columnTransmat != states || rowObslik != states || dimPath < steps)
        return false;

    // delta[t * states + j]: normalised probability of the best path ending in j at t;
    // from[t * states + j]: its predecessor.
    std::vector<double> delta(size_t(steps) * size_t(states));
    std::vector<int> from(size_t(steps) * size_t(states), 0);
    for (int j = 0; j < states; ++j)
        delta[size_t(j)] = prior[j] * obslik[j * columnObslike];
    // Both here and in each later step, scaling keeps the products from shrinking towards 0 over
    // long sequences. It divides all states of a step by the same number, so the comparisons
    // between them come out the same.
    normalise(delta.data(), states);
    for (int t = 1; t < steps; ++t) {
        const double* previous = delta.data() + size_t(t - 1) * size_t(states);
        double* current = delta.data() + size_t(t) * size_t(states);
        for (int j = 0; j < states; ++j) {
            int best = 0;
            // Index j alone is row 0 of the matrix, the transition from state 0 to j.
            double bestValue = previous[0] * transmat[j];
            for (int i = 1; i < states; ++i) {
                const double value = previous[i] * transmat[i * states + j];
                if (value >= bestValue) {  // ties go to the higher state
                    best = i;
                    bestValue = value;
                }
            }
            from[size_t(t) * size_t(states) + size_t(j)] = best;
            current[j] = bestValue * obslik[j * columnObslike + t];
        }
        normalise(current, states);
    }

    const double* lastColumn = delta.data() + size_t(steps - 1) * size_t(states);
    int state = 0;
    for (int j = 1; j < states; ++j) {
        if (lastColumn[j] >= lastColumn[state])
            state = j;
    }
    // The predecessor is looked up after the state is stored, and not at step 0, which has none.
    for (int t = steps - 1; t >= 0; --t) {
        path[t] = state;
        if (t > 0)
            state = from[size_t(t) * size_t(states) + size_t(state)];
    }
    return true;
}

void AlgoV2Library::centerMass(const qint32* rawData, int dimRawData, float* point, int dimPoint)
{
    // The assertion stops debug builds only; elsewhere the test below returns with point
    // unchanged.
    Q_ASSERT_X(dimPoint == 2, "AlgoV2Library::centerMass", "dimPoint == 2");
    if (!rawData || !point || dimPoint != 2 || dimRawData < kChannels)
        return;
    double x = 0.0;
    double y = 0.0;
    double total = 0.0;
    for (int c = 0; c < kChannels; ++c) {
        x += kLeverX[c] * double(rawData[c]);
        y += kLeverY[c] * double(rawData[c]);
        total += double(rawData[c]);
    }
    // The total can be 0 with nonzero channels, since negative values may cancel positive ones.
    // Equal load on all channels gives x = 288 / 8 = 36 and y = 64 / 8 = 8.
    point[0] = total == 0.0 ? 0.0f : float(x / total);
    point[1] = total == 0.0 ? 0.0f : float(y / total);
}

QVector<double> AlgoV2Library::runningAverage(QVector<double> sensorData, quint8 windowSize)
{
    // The library's window holds windowSize vectors before the new one is added.
    while (sensorDataBuffer.size() > size_t(windowSize)) {
        // The reference is valid only until pop_back, so the sums are reduced first. A smaller
        // windowSize than in the previous call removes several vectors at once.
        const QVector<double>& oldest = sensorDataBuffer.back();
        for (int c = 0; c < kChannels; ++c)
            runningAverageCurrentSum[c] -= oldest[c];
        sensorDataBuffer.pop_back();
    }
    sensorData.resize(kChannels);  // missing values count as 0, further ones are ignored
    for (int c = 0; c < kChannels; ++c)
        runningAverageCurrentSum[c] += sensorData[c];
    // Stored after the resize, so every buffered vector has 8 entries for the later subtraction.
    sensorDataBuffer.push_front(sensorData);

    QVector<double> average(kChannels);
    // Divides by the vectors actually held, at least the one just added. With windowSize 4 the
    // first call averages one vector, and from the fifth call on five.
    for (int c = 0; c < kChannels; ++c)
        average[c] = runningAverageCurrentSum[c] / double(sensorDataBuffer.size());
    return average;
}
