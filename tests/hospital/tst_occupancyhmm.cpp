// The hidden-Markov occupancy detector of the mobility algorithm and its numerical pieces:
// the detector's decision on one second's block, the median filter's zero padding, the
// observation of a sample, the likelihoods, Viterbi decoding against a brute-force search over
// every state sequence, the two-dimensional centre of mass and the running average.
#include "Lintra/Dsp/AlgoV2Library.h"
#include "support/TestEnvironment.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>
#include <vector>

namespace {

// One second of samples, 8 equal channels each: sums at the empty and the occupied mean of the
// model from sample `occupiedFrom` on.
std::vector<qint32> block(int samples, int occupiedFrom)
{
    std::vector<qint32> out;
    for (int s = 0; s < samples; ++s)
        out.insert(out.end(), 8, s < occupiedFrom ? 28801 : 90755);  // sums 230408 and 726040
    return out;
}

// The most probable state sequence by trying every one.
QVector<int> bruteForcePath(const std::vector<double>& prior, const std::vector<double>& transition,
                            const std::vector<double>& likelihood, int states, int steps)
{
    QVector<int> best;
    double bestP = -1.0;
    QVector<int> path(steps, 0);
    int total = 1;
    for (int t = 0; t < steps; ++t)
        total *= states;
    for (int code = 0; code < total; ++code) {
        int c = code;
        for (int t = 0; t < steps; ++t) {
            path[t] = c % states;
            c /= states;
        }
        double p = prior[size_t(path[0])] * likelihood[size_t(path[0] * steps)];
        for (int t = 1; t < steps; ++t)
            p *= transition[size_t(path[t - 1] * states + path[t])] * likelihood[size_t(path[t] * steps + t)];
        if (p > bestP) {
            bestP = p;
            best = path;
        }
    }
    return best;
}

} // namespace

class TestOccupancyHmm : public QObject
{
    Q_OBJECT

private slots:
    // More than 9 decoded occupied states out of 20 decide "occupied", as a threshold decision
    // would: one signal per change.
    void detectorDecision_data()
    {
        QTest::addColumn<bool>("occupiedBefore");
        QTest::addColumn<int>("occupiedFrom");
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<int>("changes");
        QTest::newRow("10 of 20") << false << 10 << true << 1;
        QTest::newRow("9 of 20") << false << 11 << false << 0;
        QTest::newRow("none") << false << 20 << false << 0;
        QTest::newRow("all") << false << 0 << true << 1;
        QTest::newRow("occupied, 9 of 20") << true << 11 << false << 1;
        QTest::newRow("occupied, 10 of 20") << true << 10 << true << 0;
    }
    void detectorDecision()
    {
        QFETCH(bool, occupiedBefore);
        QFETCH(int, occupiedFrom);
        QFETCH(bool, occupied);
        QFETCH(int, changes);
        AlgoV2Library algo;
        if (occupiedBefore)
            algo.simpleBedOccupancyDetection(1e9);
        const std::vector<qint32> data = block(20, occupiedFrom);
        QCOMPARE(algo.ProvideData(data.data(), 8, 20), 1u);
        QSignalSpy spy(&algo, &AlgoV2Library::occupiedChanged);
        QCOMPARE(algo.DetectBedOccupancy(), 1u);
        QCOMPARE(algo.GetIsOccupied(), occupied ? 1u : 0u);
        QCOMPARE(spy.count(), changes);
    }

    // Only a kept block of exactly 20 samples is decided; refused blocks keep the previous one.
    void keptBlock()
    {
        AlgoV2Library algo;
        QSignalSpy spy(&algo, &AlgoV2Library::occupiedChanged);
        QCOMPARE(algo.DetectBedOccupancy(), 0u);  // nothing kept yet

        const std::vector<qint32> nineteen = block(19, 0);
        QCOMPARE(algo.ProvideData(nineteen.data(), 8, 19), 1u);
        QCOMPARE(algo.DetectBedOccupancy(), 0u);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(algo.GetIsOccupied(), 0u);

        const std::vector<qint32> twenty = block(20, 0);
        QCOMPARE(algo.ProvideData(twenty.data(), 8, 20), 1u);
        QCOMPARE(algo.ProvideData(twenty.data(), 7, 20), 0u);
        QCOMPARE(algo.ProvideData(twenty.data(), 8, 0), 0u);
        QCOMPARE(algo.ProvideData(nullptr, 8, 20), 0u);
        const std::vector<qint32> empty = block(20, 20);
        QCOMPARE(algo.ProvideData(empty.data(), 9, 20), 0u);
        // The occupied block of 20 is still the one decided.
        QCOMPARE(algo.DetectBedOccupancy(), 1u);
        QCOMPARE(algo.GetIsOccupied(), 1u);
        QCOMPARE(spy.count(), 1);
    }

    void medianFilter_data()
    {
        QTest::addColumn<QVector<float>>("input");
        QTest::addColumn<QVector<float>>("output");
        // Every window of 9 holds at least six added zeros.
        QTest::newRow("three equal") << QVector<float>(3, 5.0f) << QVector<float>(3, 0.0f);
        QTest::newRow("three equal negative") << QVector<float>(3, -5.0f) << QVector<float>(3, 0.0f);
        QTest::newRow("five equal") << QVector<float>(5, 5.0f) << QVector<float>(5, 5.0f);
        QVector<float> step(20, 1.0f);
        std::fill(step.begin() + 10, step.end(), 3.0f);
        QTest::newRow("step") << step << step;
        QTest::newRow("spike") << QVector<float> { 5, 5, 5, 5, 100, 5, 5, 5, 5 } << QVector<float>(9, 5.0f);
        QTest::newRow("-2 counts as -1") << QVector<float>(9, -2.0f) << QVector<float>(9, -1.0f);
        QTest::newRow("-3") << QVector<float>(9, -3.0f) << QVector<float>(9, -3.0f);
        QTest::newRow("one value") << QVector<float> { 7 } << QVector<float> { 0 };
    }
    void medianFilter()
    {
        QFETCH(QVector<float>, input);
        QFETCH(QVector<float>, output);
        QVector<float> out(input.size() + 1, 42.0f);
        AlgoV2Library::medianFilter(input.constData(), input.size(), out.data(), input.size());
        QCOMPARE(out.mid(0, input.size()), output);
        QCOMPARE(out.last(), 42.0f);  // one output per input
        // In place gives the same.
        QVector<float> inPlace = input;
        AlgoV2Library::medianFilter(inPlace.constData(), inPlace.size(), inPlace.data(), inPlace.size());
        QCOMPARE(inPlace, output);
    }

    // Observation: sum + 3 sample standard deviations of the 8 values; five equal samples pass
    // the median filter unchanged.
    void observationOfASample()
    {
        std::vector<qint32> raw;
        for (int s = 0; s < 5; ++s)
            raw.insert(raw.end(), { 0, 0, 0, 0, 0, 0, 0, 8 });
        float out[6] = { 0, 0, 0, 0, 0, -9.0f };
        AlgoV2Library::preprocessData(raw.data(), int(raw.size()), out, 5);
        // Mean 1; squared deviations 7 * 1 + 49 = 56; 56 / 7 = 8.
        const float expected = float(8.0 + 3.0 * std::sqrt(8.0));
        for (int s = 0; s < 5; ++s)
            QCOMPARE(out[s], expected);
        QCOMPARE(out[5], -9.0f);
        // At most dimProcessedData observations are written.
        float two[3] = { -9.0f, -9.0f, -9.0f };
        AlgoV2Library::preprocessData(raw.data(), int(raw.size()), two, 2);
        QCOMPARE(two[2], -9.0f);
    }

    void likelihoods()
    {
        const float data[3] = { 100.0f, 104.0f, 96.0f };
        const float mu[2] = { 100.0f, 0.0f };
        const float sigma[2] = { 16.0f, 1e6f };
        double b[2 * 4];
        std::fill(b, b + 8, -1.0);
        QVERIFY(AlgoV2Library::mixgaussProb(data, 3, mu, 2, sigma, 2, b, 2, 4));
        const double peak = 1.0 / std::sqrt(2.0 * M_PI * 16.0);
        QCOMPARE(b[0], peak);
        QCOMPARE(b[1], peak * std::exp(-0.5));  // one standard deviation off
        QCOMPARE(b[2], peak * std::exp(-0.5));
        QCOMPARE(b[3], -1.0);                     // beyond the data
        QCOMPARE(b[4], std::exp(-0.5 * 10000.0 / 1e6) / std::sqrt(2.0 * M_PI * 1e6));
        // Shapes that do not fit leave B alone.
        std::fill(b, b + 8, -1.0);
        QVERIFY(!AlgoV2Library::mixgaussProb(data, 3, mu, 2, sigma, 1, b, 2, 4));
        QVERIFY(!AlgoV2Library::mixgaussProb(data, 3, mu, 2, sigma, 2, b, 1, 4));
        QVERIFY(!AlgoV2Library::mixgaussProb(data, 3, mu, 2, sigma, 2, b, 2, 2));
        const float zero[2] = { 16.0f, 0.0f };
        QVERIFY(!AlgoV2Library::mixgaussProb(data, 3, mu, 2, zero, 2, b, 2, 4));
        QCOMPARE(b[0], -1.0);
    }

    void viterbiAgainstBruteForce_data()
    {
        QTest::addColumn<int>("states");
        QTest::addColumn<int>("steps");
        QTest::addColumn<quint32>("seed");
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::newRow(qPrintable(QString("2 states, seed %1").arg(seed))) << 2 << 10 << seed;
        for (quint32 seed = 1; seed <= 3; ++seed)
            QTest::newRow(qPrintable(QString("3 states, seed %1").arg(seed))) << 3 << 6 << seed;
    }
    void viterbiAgainstBruteForce()
    {
        QFETCH(int, states);
        QFETCH(int, steps);
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        std::vector<double> prior(static_cast<size_t>(states));
        std::vector<double> transition(static_cast<size_t>(states * states));
        std::vector<double> likelihood(static_cast<size_t>(states * steps));
        for (double& p : prior)
            p = 0.05 + rng.generateDouble();
        for (double& p : transition)
            p = 0.05 + rng.generateDouble();
        // Tiny likelihoods as the detector meets them: the normalisation must keep them apart.
        for (double& p : likelihood)
            p = std::pow(10.0, -200.0 * rng.generateDouble() / steps);
        QVector<int> path(steps, -1);
        QVERIFY(AlgoV2Library::viterbiPath(prior.data(), states, transition.data(), states, states, likelihood.data(),
                                           states, steps, path.data(), steps));
        QCOMPARE(path, bruteForcePath(prior, transition, likelihood, states, steps));
    }

    void viterbiTiesAndShapes()
    {
        const double prior[2] = { 0.5, 0.5 };
        const double transition[4] = { 0.5, 0.5, 0.5, 0.5 };
        const double equal[2 * 4] = { 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1 };
        int path[4] = { -1, -1, -1, -1 };
        QVERIFY(AlgoV2Library::viterbiPath(prior, 2, transition, 2, 2, equal, 2, 4, path, 4));
        QCOMPARE(QVector<int>(path, path + 4), QVector<int>(4, 1));
        // Likelihoods of 0 everywhere: every sum counts as 1, the ties still go to state 1.
        const double none[2 * 4] = {};
        QVERIFY(AlgoV2Library::viterbiPath(prior, 2, transition, 2, 2, none, 2, 4, path, 4));
        QCOMPARE(QVector<int>(path, path + 4), QVector<int>(4, 1));
        // Sticky transitions outweigh one weak outlier.
        const double sticky[4] = { 0.99, 0.01, 0.01, 0.99 };
        const double outlier[2 * 4] = { 0.9, 0.9, 0.4, 0.9, 0.1, 0.1, 0.6, 0.1 };
        QVERIFY(AlgoV2Library::viterbiPath(prior, 2, sticky, 2, 2, outlier, 2, 4, path, 4));
        QCOMPARE(QVector<int>(path, path + 4), QVector<int>(4, 0));

        int untouched[4] = { 7, 7, 7, 7 };
        QVERIFY(!AlgoV2Library::viterbiPath(prior, 2, transition, 2, 1, equal, 2, 4, untouched, 4));
        QVERIFY(!AlgoV2Library::viterbiPath(prior, 2, transition, 2, 2, equal, 1, 4, untouched, 4));
        QVERIFY(!AlgoV2Library::viterbiPath(prior, 2, transition, 2, 2, equal, 2, 4, untouched, 3));
        QCOMPARE(untouched[0], 7);
    }

    void centreOfMassInTwoDimensions_data()
    {
        QTest::addColumn<QVector<qint32>>("values");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::newRow("channel 2") << QVector<qint32> { 0, 5, 0, 0, 0, 0, 0, 0 } << 67.0f << 14.0f;
        QTest::newRow("channels 1 and 8") << QVector<qint32> { 3, 0, 0, 0, 0, 0, 0, 3 } << 36.0f << 14.0f;
        QTest::newRow("all equal") << QVector<qint32>(8, 100) << 36.0f << 8.0f;
        QTest::newRow("zero total") << QVector<qint32> { 10, -10, 0, 0, 0, 0, 0, 0 } << 0.0f << 0.0f;
    }
    void centreOfMassInTwoDimensions()
    {
        QFETCH(QVector<qint32>, values);
        QFETCH(float, x);
        QFETCH(float, y);
        float point[2] = { -1.0f, -1.0f };
        AlgoV2Library::centerMass(values.constData(), values.size(), point, 2);
        QCOMPARE(point[0], x);
        QCOMPARE(point[1], y);
    }

    // A full window averages windowSize + 1 vectors; missing channels count as 0.
    void runningAverage_data()
    {
        QTest::addColumn<int>("windowSize");
        QTest::addColumn<QVector<double>>("averages");  // of channel 0 after inputs 1, 2, 3, 4
        QTest::newRow("2") << 2 << QVector<double> { 1, 1.5, 2, 3 };
        QTest::newRow("0") << 0 << QVector<double> { 1, 2, 3, 4 };
        QTest::newRow("10") << 10 << QVector<double> { 1, 1.5, 2, 2.5 };
    }
    void runningAverage()
    {
        QFETCH(int, windowSize);
        QFETCH(QVector<double>, averages);
        AlgoV2Library algo;
        for (int k = 1; k <= 4; ++k) {
            // Three channels given: the other five count as 0.
            const QVector<double> out = algo.runningAverage(QVector<double>(3, double(k)), quint8(windowSize));
            QCOMPARE(out.size(), 8);
            QCOMPARE(out[0], averages[k - 1]);
            QCOMPARE(out[2], averages[k - 1]);
            QCOMPARE(out[3], 0.0);
        }
    }
};

VELKOR_TEST_GUILESS_MAIN(TestOccupancyHmm)
#include "tst_occupancyhmm.moc"
