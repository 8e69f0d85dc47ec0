// Ultra-wideband tag analyses: the zero-phase filter against a reference port of the standard
// forward-backward scheme, the speed from positions, the sprints of a speed series, and the tag
// statistics, speed and sprint operations of the common operations processor on a stored
// measurement.
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Football/footballRoutines.h"
#include "DSP/CommonProcessor.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "ProcessingFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using ProcessingFixture::addScalarTrack;
using ProcessingFixture::Array;
using ProcessingFixture::emptyArray;
using ProcessingFixture::rowArray;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;
using Values = std::vector<double>;
using Table = std::vector<std::vector<double>>;

// Lets the two aliases serve as column types of the test data tables.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(Table)

namespace {

// ---- reference port of the standard zero-phase filter ----

// One pass of a linear filter (coefficients normalised by a[0]) in transposed direct form II,
// starting from the state z.
Values refLfilter(const Values& b, const Values& a, const Values& x, Values z)
{
    // The filter needs order values of state in z, and b has to be as long as a. With fewer than
    // two coefficients there would be no z[0] to read.
    const size_t order = a.size() - 1;
    Values y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        y[n] = (b[0] / a[0]) * x[n] + z[0];
        // Runs upwards because z[k - 1] is built from z[k], which must still be the state of the
        // previous sample.
        for (size_t k = 1; k < order; ++k)
            z[k - 1] = (b[k] / a[0]) * x[n] + z[k] - (a[k] / a[0]) * y[n];
        // The last state has no successor to take over, so it depends on the current input and
        // output alone.
        z[order - 1] = (b[order] / a[0]) * x[n] - (a[order] / a[0]) * y[n];
    }
    return y;
}

// The state of the filter's steady state for a unit step: (I - A^T) zi = b[1..] - a[1..] b[0],
// with A the companion matrix of a, solved by Gaussian elimination with partial pivoting.
Values refLfilterZi(const Values& b, const Values& a)
{
    const int n = int(a.size()) - 1;
    // One row per unknown, with an extra last column for the right-hand side, so that row swaps
    // and eliminations carry it along.
    std::vector<Values> m(size_t(n), Values(size_t(n + 1), 0.0));
    for (int i = 0; i < n; ++i) {
        m[size_t(i)][size_t(i)] = 1.0;
        // Adds instead of assigning, because in row 0 this is the diagonal element: 1 has just
        // been set there and becomes 1 + a[1] / a[0].
        m[size_t(i)][0] += a[size_t(i + 1)] / a[0]; // minus the first column (-a) of A^T
        if (i + 1 < n)
            m[size_t(i)][size_t(i + 1)] -= 1.0; // minus the superdiagonal of A^T
        m[size_t(i)][size_t(n)] = b[size_t(i + 1)] / a[0] - a[size_t(i + 1)] / a[0] * b[0] / a[0];
    }
    for (int c = 0; c < n; ++c) {
        // The largest element of the column becomes the divisor, which avoids dividing by zero or
        // by a very small number where a better row exists.
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[size_t(r)][size_t(c)]) > std::fabs(m[size_t(pivot)][size_t(c)]))
                pivot = r;
        std::swap(m[size_t(c)], m[size_t(pivot)]);
        // Clears the column above the pivot as well as below it, so each row ends with a single
        // unknown and no back substitution is needed.
        for (int r = 0; r < n; ++r) {
            if (r == c)
                continue;
            // Taken before the inner loop, whose first step overwrites the element it is computed
            // from.
            const double f = m[size_t(r)][size_t(c)] / m[size_t(c)][size_t(c)];
            for (int k = c; k <= n; ++k)
                m[size_t(r)][size_t(k)] -= f * m[size_t(c)][size_t(k)];
        }
    }
    Values zi(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i)
        zi[size_t(i)] = m[size_t(i)][size_t(n)] / m[size_t(i)][size_t(i)];
    return zi;
}

// The filter is linear, so the steady state for a constant input f is the unit-step state times f.
Values scaled(const Values& v, double f)
{
    Values out(v);
    for (double& x : out)
        x *= f;
    return out;
}

// filtfilt with odd extension of padlen values and the steady-state initial conditions.
Values refFiltfilt(const Values& b, const Values& a, const Values& x, int padlen)
{
    // Needs more than padlen values: the extension reads x[padlen] at the front and x[n - 1 -
    // padlen] at the back.
    const int n = int(x.size());
    Values ext;
    // Reflects the signal through its first point, which continues its slope: a start of 3, 5 is
    // preceded by 2 * 3 - 5 = 1.
    for (int i = padlen; i >= 1; --i)
        ext.push_back(2 * x[0] - x[size_t(i)]);
    ext.insert(ext.end(), x.begin(), x.end());
    for (int i = n - 2; i >= n - 1 - padlen; --i)
        ext.push_back(2 * x[size_t(n - 1)] - x[size_t(i)]);
    const Values zi = refLfilterZi(b, a);
    // The state is scaled to the first extended value, as if the input had been constant before
    // it, which keeps the start-up swing small.
    Values y = refLfilter(b, a, ext, scaled(zi, ext.front()));
    // The second pass runs over the reversed signal, so its delay cancels that of the first; the
    // second reversal restores the order.
    std::reverse(y.begin(), y.end());
    y = refLfilter(b, a, y, scaled(zi, y.front()));
    std::reverse(y.begin(), y.end());
    // Cuts the padding off both ends, which leaves as many values as x had.
    return Values(y.begin() + padlen, y.end() - padlen);
}

// Six coefficients on each side make a filter of order five, hence the five state values compared
// in the test.
const Values kB(FootballMath::kSpeedFilterB, FootballMath::kSpeedFilterB + 6);
const Values kA(FootballMath::kSpeedFilterA, FootballMath::kSpeedFilterA + 6);

Values speedOf(const Values& x, const Values& y)
{
    Array ax = rowArray(x), ay = rowArray(y), v = emptyArray();
    // Positions are in metres at 20 per second and speeds in km/h. The result is a column, so
    // size[0] is its length.
    calculateSpeed(ax.get(), ay.get(), 20.0, v.get());
    return Values(v->data, v->data + v->size[0]);
}

Table sprintsOf(const Values& v)
{
    Array av = rowArray(v), out = emptyArray(1);
    // Speed limit 15.0, shortest duration 1.0 s, 20 samples per second.
    DetectSprints(av.get(), 15.0, 1.0, 20.0, out.get());
    Table rows;
    // A result of another shape becomes one row with -1, which cannot pass for an empty table
    // without sprints.
    if (out->numDimensions < 2 || out->size[1] != 5)
        return { { -1 } };
    const int r = out->size[0];
    for (int i = 0; i < r; ++i) {
        std::vector<double> row;
        // The table is stored column by column: column c of row i is at c * r + i.
        for (int c = 0; c < 5; ++c)
            row.push_back(out->data[c * r + i]);
        rows.push_back(row);
    }
    return rows;
}

Values repeat(double value, int n)
{
    // Parentheses are needed: braces would select the constructor that takes a list of elements.
    return Values(size_t(n), value);
}

Values join(std::initializer_list<Values> parts)
{
    Values out;
    for (const Values& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The list must not be empty, or the division is 0 / 0.
double mean(const Values& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s / double(v.size());
}

} // namespace

class TestUwbTags : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;
    static constexpr quint64 kTag = 0x7a9;

    // Positions (x, y, 0) at first, first + 1, ... in chunks of `capacity`.
    void addPositions(quint32 first, const Values& x, const Values& y, quint32 capacity)
    {
        m->addDeviceToMeasurement(kTag);
        Track* t = m->AddTrackFromID(kTag, Track::DW1000_3DPOSITION_MEDIAN_REF2, 0);
        // Set before the samples are added, so that they are split into chunks of this size from
        // the first one on.
        t->setMaxNumberOfSamplesPerChunk(capacity);
        for (size_t i = 0; i < x.size(); ++i) {
            const double p[3] = { x[i], y[i], 0.0 };
            const quint32 n = first + quint32(i);
            t->AddVectorSamples(&n, p, 3, 1);
        }
        t->saveAndReleaseData();
    }

    // The id selects the operation that the processor runs. The spy is connected before the start
    // and read straight after it without an event loop, so the expected 1 also means that the run
    // ends inside startProcessing().
    int runCommon(quint64 id)
    {
        CommonProcessor p;
        p.setInputMeasurement(m.get());
        p.setAttribute("ProcessorId", id);
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        p.startProcessing();
        return done.count();
    }

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        static quint64 id = 0xd00;
        m = ProcessingFixture::freshMeasurement(++id);
    }

    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    void zeroPhaseFilterMatchesTheReference_data()
    {
        QTest::addColumn<Values>("x");
        QRandomGenerator rng(54);
        // The generator is shared by reference, so the values of a row depend on the rows before
        // it; the fixed seed keeps them the same from run to run.
        auto noise = [&rng](int n, double scale) {
            Values v;
            for (int i = 0; i < n; ++i)
                v.push_back((rng.generateDouble() - 0.5) * scale);
            return v;
        };
        // Padding with 15 values reads up to x[15], so 16 values are the least that can be
        // filtered.
        QTest::newRow("16 values, the fewest") << noise(16, 10);
        QTest::newRow("17 values") << noise(17, 10);
        QTest::newRow("noise of 1000") << noise(1000, 60);
        // Steps between -0.1 and 0.2 with a mean of 0.05 give a wavy signal that drifts upwards,
        // so its ends lie far apart.
        Values walk(500);
        for (size_t i = 1; i < walk.size(); ++i)
            walk[i] = walk[i - 1] + 0.05 * double(i % 7) - 0.1;
        QTest::newRow("walk") << walk;
        QTest::newRow("step") << join({ repeat(-3, 40), repeat(25, 60) });
    }

    void zeroPhaseFilterMatchesTheReference()
    {
        QFETCH(Values, x);
        // The tabulated steady state is the standard one of these coefficients.
        const Values zi = refLfilterZi(kB, kA);
        for (int k = 0; k < 5; ++k)
            QVERIFY2(std::fabs(zi[size_t(k)] - FootballMath::kSpeedFilterZi[k]) < 1e-9, qPrintable(QString::number(k)));
        const Values want = refFiltfilt(kB, kA, x, 15);
        const Values got = FootballMath::filtfilt(x);
        // Checked first, as a refused input gives an empty result and the loop below would read
        // beyond it.
        QCOMPARE(got.size(), x.size());
        for (size_t i = 0; i < x.size(); ++i)
            QVERIFY2(std::fabs(got[i] - want[i]) < 1e-9,
                     qPrintable(QString("%1: %2 vs %3").arg(i).arg(got[i], 0, 'g', 17).arg(want[i], 0, 'g', 17)));
        // Fifteen values or fewer cannot be padded.
        QVERIFY(FootballMath::filtfilt(Values(x.begin(), x.begin() + 15)).empty());
    }

    void speedFromPositions()
    {
        // Constant positions: no speed.
        for (double v : speedOf(repeat(3.5, 60), repeat(-2.0, 60)))
            QVERIFY(std::fabs(v) < 1e-9);
        // 1 m per sample at 20 Hz is 72 km/h, also along a diagonal (0.6, 0.8) away from the ends.
        Values x, y, dx, dy;
        // Both paths advance 1 m per sample, the second because 0.6 and 0.8 combine to a length of
        // 1; 1 m * 20 * 3.6 = 72. Their offsets must not influence the speed.
        for (int i = 0; i < 1000; ++i) {
            x.push_back(i);
            y.push_back(7.0);
            dx.push_back(0.6 * i - 4);
            dy.push_back(0.8 * i + 2);
        }
        for (const Values& v : { speedOf(x, y), speedOf(dx, dy) }) {
            // A speed belongs to the step between two positions, so 1000 positions give 999.
            QCOMPARE(v.size(), size_t(999));
            for (size_t i = 350; i < 650; ++i)
                QVERIFY2(std::fabs(v[i] - 72.0) < 1e-5, qPrintable(QString("%1: %2").arg(i).arg(v[i], 0, 'g', 17)));
        }
        // 17 positions give 16 speeds, 16 positions none.
        QCOMPARE(speedOf(Values(x.begin(), x.begin() + 17), repeat(0, 17)).size(), size_t(16));
        // Sixteen positions have 15 steps between them, one fewer than the filter can pad.
        QCOMPARE(speedOf(Values(x.begin(), x.begin() + 16), repeat(0, 16)).size(), size_t(0));
    }

    void sprintTable_data()
    {
        QTest::addColumn<Values>("speed");
        QTest::addColumn<Table>("rows");
        const Values slow = repeat(10, 5);
        QTest::newRow("nothing above") << join({ slow, repeat(14.9, 30) }) << Table {};
        // The duration counts the steps between samples, not the samples: 20 samples are 19 / 20 =
        // 0.95 s, just too short.
        QTest::newRow("20 above: 0.95 s") << join({ slow, repeat(16, 20), slow }) << Table {};
        Values run = repeat(16, 21);
        run[7] = 18;
        // A row holds the first and last position counted from 1, the highest speed, the mean
        // speed and the duration. Five slow samples put the start at 6 and the end at 26; exactly
        // 1.0 s is long enough.
        QTest::newRow("21 above: 1.0 s") << join({ slow, run, slow })
                                         << Table { { 6, 26, 18, mean(run), 1.0 } };
        QTest::newRow("exactly 15.0 is not above") << join({ slow, repeat(15.0, 25), slow }) << Table {};
        // The single 15.0 leaves runs of 14 and 15 samples, 0.65 s and 0.7 s, both too short,
        // while the whole would have lasted 1.45 s.
        Values split = repeat(16, 30);
        split[14] = 15.0;
        QTest::newRow("15.0 in the middle splits the run") << split << Table {};
        // The runs touch the first and the last sample, so a sprint has to be opened and closed
        // without a slow neighbour.
        QTest::newRow("two sprints, at the ends")
            << join({ repeat(20, 22), slow, repeat(17, 25) })
            << Table { { 1, 22, 20, 20, 21 / 20.0 }, { 28, 52, 17, 17, 24 / 20.0 } };
        // The NaN is the 11th value and ends a run of 10. The next run covers 12 to 41, 29 / 20 =
        // 1.45 s, and its mean must not include the NaN.
        Values withNan = join({ repeat(16, 10), { std::nan("") }, repeat(16, 30) });
        withNan[30] = 19;
        QTest::newRow("a gap that is not a number") << withNan << Table { { 12, 41, 19, mean(Values(withNan.begin() + 11, withNan.end())), 1.45 } };
    }

    void sprintTable()
    {
        QFETCH(Values, speed);
        QFETCH(Table, rows);
        const Table got = sprintsOf(speed);
        QCOMPARE(got.size(), rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < 5; ++c)
                QVERIFY2(std::fabs(got[r][size_t(c)] - rows[r][size_t(c)]) < 1e-12,
                         qPrintable(QString("row %1 column %2: %3").arg(r).arg(c).arg(got[r][size_t(c)])));
    }

    void tagStatistics()
    {
        m->addDeviceToMeasurement(kTag);
        Track* tags = m->AddTrackFromID(kTag, Track::USER_TAG_ONE, 0);
        tags->AddVariantMapSample(100, { { "Type", "Goal" } });
        tags->AddVariantMapSample(250, { { "Type", "Pass" } });
        tags->AddVariantMapSample(300, { { "Type", "Goal" } });
        // The second entry makes this a group of its own: it does not raise the count of the plain
        // Pass tag.
        tags->AddVariantMapSample(420, { { "Type", "Pass" }, { "Player", 7 } });
        tags->saveAndReleaseData();
        // A unit without tags is refused and the run still ends.
        m->addDeviceToMeasurement(0x7b0);

        VelkorTest::LogCapture log;
        QCOMPARE(runCommon(CommonProcessor::KCountTags), 1);
        QVERIFY(log.contains(" aborted counting tags for device  7b0"));
        Track* stat = m->getDeviceTrack(kTag, Track::USER_TAG_ONE_STAT);
        QVERIFY(stat);
        const auto pairs = stat->getVariantMapSamplePairs(0, 0xFFFFFFFFu);
        QCOMPARE(pairs.first, QList<unsigned int> { 0 });
        // A key joins all entries of a tag in the sorted order of the map, so Player comes before
        // Type although it was added second.
        const QVariantMap want { { "Type: Goal ", 2u }, { "Type: Pass ", 1u }, { "Player: 7 Type: Pass ", 1u } };
        QCOMPARE(pairs.second.at(0), want);
    }

    void speedPerChunk()
    {
        // 1 m per sample from sample 1000 in chunks of 1000, 1000 and 16 positions.
        Values x, y;
        for (int i = 0; i < 2016; ++i) {
            x.push_back(i);
            y.push_back(-4.0);
        }
        // The chunks are filtered separately: 999 + 999 + 0 speeds make the 1998 expected below.
        addPositions(1000, x, y, 1000);
        QCOMPARE(runCommon(CommonProcessor::KDoriSpeed), 1);
        const Samples speed = samplesOf(m->getDeviceTrack(kTag, Track::DW1000_SPEED));
        QCOMPARE(speed.size(), 1998);
        QCOMPARE(speed.first().first, 1000u);
        QCOMPARE(speed.at(998).first, 1998u); // the chunk's last position has no speed
        QCOMPARE(speed.at(999).first, 2000u);
        QCOMPARE(speed.last().first, 2998u); // the 16 positions of the last chunk give none
        // Indices 500 and 1500 lie near the middle of the first two chunks, away from the chunk
        // ends where the filter disturbs the value.
        QVERIFY(std::fabs(speed.at(500).second - 72.0) < 1e-5);
        QVERIFY(std::fabs(speed.at(1500).second - 72.0) < 1e-5);
        QCOMPARE(Track::TrackSettingsFromId(Track::DW1000_SPEED).Unit, QString("km/h"));
        QCOMPARE(Track::TrackSettingsFromId(Track::DW1000_SPRINTS).Unit, QString("km/h"));

        // A second run replaces the speeds.
        QCOMPARE(runCommon(CommonProcessor::KDoriSpeed), 1);
        QCOMPARE(samplesOf(m->getDeviceTrack(kTag, Track::DW1000_SPEED)).size(), 1998);
    }

    void sprintsPerChunk()
    {
        // Chunk 1 (500..539): a sprint of 21 samples from 505, peak 19 at 512, then 15 fast
        // samples at its end; chunk 2 (540..579): 15 fast samples at its start. The 30 fast
        // samples across the boundary are no sprint.
        Samples speeds;
        for (quint32 n = 500; n < 580; ++n) {
            double v = 8.0;
            if (n >= 505 && n <= 525)
                v = n == 512 ? 19.0 : 16.0;
            // Sample 525 meets both conditions and ends up as 17, so the speeds stay at 16 or more
            // from 505 up to the chunk's last sample 539. In the second chunk 540 to 554 remain,
            // 14 / 20 = 0.7 s.
            if (n >= 525 && n < 555)
                v = 17.0;
            speeds.append({ n, v });
        }
        addScalarTrack(*m, kTag, Track::DW1000_SPEED, speeds, 40);
        VelkorTest::LogCapture log;
        QCOMPARE(runCommon(CommonProcessor::KSprintsDetection), 1);
        // A sprint is stored as one sample: its first sample number with its highest speed as the
        // value.
        QCOMPARE(samplesOf(m->getDeviceTrack(kTag, Track::DW1000_SPRINTS)), (Samples { { 505, 19.0 } }));
        QVERIFY(log.contains(" Done sprints detection for device:  7a9"));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUwbTags)
#include "tst_uwbtags.moc"
