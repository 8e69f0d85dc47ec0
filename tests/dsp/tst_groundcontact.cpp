// Ground contact detection: the peak finder against a plain reference port of its rules, the
// low-pass and the moving mean against their textbook forms, the step rule, the operation over a
// stored unit with a synthetic run whose toe-off and impact instants are known, and the failure
// of a unit without its inputs.
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/StrideLength/gctCalc.h"
#include "DSP/CalqonProcessor.h"
#include "DSP/CommonProcessor.h"

#include "Datalayer/Measurement.h"
#include "ProcessingFixture.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;

namespace {

// The one unit of the processor tests; messages show it in hexadecimal, as 3f.
constexpr quint64 kFoot = 0x3f;

// How a unit holds its earth-referenced acceleration.
enum AccelerationInput { NoAcceleration, AccelerationEmpty, AccelerationHeld };

// ---- reference port of the peak rules, written plainly from their description ----
std::vector<int> referencePeaks(const std::vector<double>& y, double minHeight, double threshold,
                                double minProminence, int minDistance)
{
    // Signed, so that n - 1 is -1 for an empty signal and the loop does not run. The first and
    // last sample are never candidates, as a peak needs a neighbour on both sides.
    const int n = int(y.size());
    std::vector<int> cand;
    for (int i = 1; i < n - 1; ++i) {
        if (!(y[i] > y[i - 1]))
            continue;
        // Walks over a flat top to its last sample. With 2.0 at 300, 301 and 302, i is 300 and j
        // ends at 302; the fall at 303 makes it a peak, recorded at its first sample. A flat
        // stretch that rises again or reaches the end of the signal is dropped.
        int j = i;
        while (j + 1 < n && y[j + 1] == y[i])
            ++j;
        if (j + 1 < n && y[j + 1] < y[i])
            cand.push_back(i);
    }
    std::vector<int> peaks;
    for (int p : cand) {
        // The height has to be exceeded, whereas a drop to the higher neighbour equal to the
        // threshold is enough. So at a threshold of 0 a flat top passes, although its right
        // neighbour is as high as itself.
        if (!(y[p] > minHeight) || y[p] - std::max(y[p - 1], y[p + 1]) < threshold)
            continue;
        // Each side is searched for its lowest value up to the first sample higher than the peak,
        // or to the end of the signal. A sample of equal height does not stop the walk.
        double leftMin = y[p];
        for (int j = p - 1; j >= 0 && !(y[j] > y[p]); --j)
            leftMin = std::min(leftMin, y[j]);
        double rightMin = y[p];
        for (int j = p + 1; j < n && !(y[j] > y[p]); ++j)
            rightMin = std::min(rightMin, y[j]);
        // The higher of the two minima is the base: a peak of 2.5 with minima 0 and 1.5 has a
        // prominence of 1, which just meets a limit of 1.
        if (y[p] - std::max(leftMin, rightMin) >= minProminence)
            peaks.push_back(p);
    }
    std::vector<int> order(peaks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // The sort must be stable: of two equally high peaks the earlier one is then served first and
    // survives.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return y[peaks[a]] > y[peaks[b]]; });
    std::vector<bool> gone(peaks.size(), false);
    for (int k : order) {
        // A peak that was removed removes no others. With heights 3, 2, 1 at 300, 500, 700 and a
        // distance of 200, the first takes out the second, and the third stays.
        if (gone[k])
            continue;
        for (size_t m = 0; m < peaks.size(); ++m) {
            if (int(m) != k && std::abs(peaks[m] - peaks[k]) <= minDistance)
                gone[m] = true;
        }
    }
    std::vector<int> out;
    for (size_t k = 0; k < peaks.size(); ++k) {
        if (!gone[k])
            out.push_back(peaks[k]);
    }
    return out;
}

// The standard one-pass filter (transposed direct form II, the form of the usual `filter`
// routine) with the low-pass coefficients: y(n) = b1 x(n) + z1(n-1),
// z_m(n) = b_(m+1) x(n) + z_(m+1)(n-1) - a_(m+1) y(n).
std::vector<double> referenceLowPass(const std::vector<double>& x)
{
    // Both lists have ten entries and a[0] is 1, so the recursion needs no division.
    // GctMath::lowPass() is held to the results within 1e-12.
    const std::vector<double> b { 2.4924506902834764e-14, 2.2432056212551288e-13, 8.972822485020515e-13,
                                  2.0936585798381202e-12, 3.1404878697571803e-12, 3.1404878697571803e-12,
                                  2.0936585798381202e-12, 8.972822485020515e-13,  2.2432056212551288e-13,
                                  2.4924506902834764e-14 };
    const std::vector<double> a { 1.0, -8.638170761068245, 33.17057831213684, -74.31762635302638, 107.06181512946358,
                                  -102.84292853607218, 65.87341340442093, -27.129788182619425, 6.519050671921054,
                                  -0.696343685143409 };
    // Zeros mean a signal at rest before the first sample. The last entry stays 0 throughout,
    // which lets the update read previous[m + 1] for the highest m without a special case.
    std::vector<double> previous(b.size(), 0.0);
    std::vector<double> y;
    for (double xn : x) {
        // The output comes first, because each delay value below takes it in.
        const double yn = b[0] * xn + previous[0];
        std::vector<double> next(b.size(), 0.0);
        for (size_t m = 0; m + 1 < b.size(); ++m)
            next[m] = b[m + 1] * xn + previous[m + 1] - a[m + 1] * yn;
        previous = next;
        y.push_back(yn);
    }
    return y;
}

std::vector<double> withPeaks(int n, double base, const QList<QPair<int, double>>& peaks)
{
    std::vector<double> y(size_t(n), base);
    for (const auto& p : peaks)
        y[size_t(p.first)] = p.second;
    return y;
}

// Acceleration of a synthetic stride: a hard jerk whose detection peak lies exactly at `instant`,
// then a slow fade whose jerk stays below the detector's floor.
void addEvent(std::vector<double>& acc, int instant)
{
    // The step from 0 at instant to 6 one sample later is the largest change of the event; the
    // fall from 6 to 1 is 5, and the fade then loses 0.1 per sample. The last sample written is
    // instant + 11, which must lie inside acc.
    acc[size_t(instant + 1)] = 6.0;
    for (int i = 0; i < 10; ++i)
        acc[size_t(instant + 2 + i)] = 1.0 - 0.1 * i;
}

// Returns a new array that the caller has to destroy, as runGct() does.
emxArray_real_T* toArray(const std::vector<double>& v)
{
    return CalqonProcessor::fillCalqonArrayWithSamplesNew(QList<double>(v.begin(), v.end()));
}

// The lists run in parallel: entry k of each belongs to the same step, and gct is the impact minus
// the toe-off.
struct Steps
{
    QList<double> toeOff, impact, gct;
};

// Calls the detector without a measurement or tracks. The acceleration lies wholly on the first
// axis, and the time is the sample index, so the instants come back as indices.
Steps runGct(const std::vector<double>& acc, const std::vector<double>& gonio)
{
    std::vector<double> t(acc.size());
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = double(i);
    const std::vector<double> zeros(acc.size(), 0.0);
    emxArray_real_T* in[5] = { toArray(t), toArray(acc), toArray(zeros), toArray(zeros), toArray(gonio) };
    emxArray_real_T* out[3] = { CalqonProcessor::InitCalqonDoubleArray(0), CalqonProcessor::InitCalqonDoubleArray(0),
                                CalqonProcessor::InitCalqonDoubleArray(0) };
    gctCalc(in[0], in[1], in[2], in[3], in[4], out[0], out[1], out[2]);
    Steps s;
    QList<double>* lists[3] = { &s.toeOff, &s.impact, &s.gct };
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < out[k]->size[0]; ++i)
            lists[k]->append(out[k]->data[i]);
    }
    for (auto* a : in)
        emxDestroyArray_real_T(a);
    for (auto* a : out)
        emxDestroyArray_real_T(a);
    return s;
}

} // namespace

using PeakList = QList<QPair<int, double>>;
Q_DECLARE_METATYPE(PeakList)

class TestGroundContact : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init()
    {
        static quint64 id = 0xe00;
        m = ProcessingFixture::freshMeasurement(++id);
        m->setSamplingRate(1000);
    }
    void cleanup() { ProcessingFixture::finishMeasurement(m, trackThread); }

    void peakRules_data();
    void peakRules();
    void peaksMatchTheReferencePort();
    void lowPassAndMovingMean();
    void stepRule_data();
    void stepRule();
    void syntheticRunGivesItsInstantsBack_data();
    void syntheticRunGivesItsInstantsBack();
    void missingInputFails_data();
    void missingInputFails();
};

// The rows share the limits passed in peakRules(): height 0.5, prominence 1 and distance 200, on a
// signal of 1000 samples.
void TestGroundContact::peakRules_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<PeakList>("peaks");
    QTest::addColumn<QList<int>>("found");
    QTest::newRow("200 apart: the higher stays") << 0.0 << PeakList { { 300, 2.0 }, { 500, 3.0 } } << QList<int> { 500 };
    QTest::newRow("201 apart: both") << 0.0 << PeakList { { 300, 2.0 }, { 501, 3.0 } } << QList<int> { 300, 501 };
    QTest::newRow("equal heights: the first stays") << 0.0 << PeakList { { 300, 2.0 }, { 400, 2.0 } }
                                                    << QList<int> { 300 };
    // The base of -1 gives a prominence of 1.5, so the height alone decides in this row and the
    // next.
    QTest::newRow("height exactly 0.5") << -1.0 << PeakList { { 300, 0.5 } } << QList<int> {};
    QTest::newRow("height above 0.5") << -1.0 << PeakList { { 300, 0.51 } } << QList<int> { 300 };
    // The height is well met here, but 2.4 over a base of 1.5 is a prominence of only 0.9; 2.5 in
    // the next row gives exactly 1.
    QTest::newRow("prominence below 1") << 1.5 << PeakList { { 300, 2.4 } } << QList<int> {};
    QTest::newRow("prominence exactly 1") << 1.5 << PeakList { { 300, 2.5 } } << QList<int> { 300 };
    QTest::newRow("flat top of three counts once") << 0.0 << PeakList { { 300, 2.0 }, { 301, 2.0 }, { 302, 2.0 } }
                                                   << QList<int> { 300 };
    QTest::newRow("first and last sample") << 0.0 << PeakList { { 0, 5.0 }, { 999, 5.0 } } << QList<int> {};
    // The base of the lower peak lies between it and the higher one: prominence 2 - 1.8.
    QTest::newRow("base towards the higher peak") << 0.0
                                                  << PeakList { { 300, 3.0 }, { 301, 1.8 }, { 302, 1.8 },
                                                                { 303, 1.8 }, { 600, 2.0 } }
                                                  << QList<int> { 300, 600 };
}

void TestGroundContact::peakRules()
{
    QFETCH(double, base);
    QFETCH(PeakList, peaks);
    QFETCH(QList<int>, found);
    const std::vector<double> y = withPeaks(1000, base, peaks);
    const std::vector<int> got = GctMath::findPeaks(y, 0.5, 0.0, 1.0, 200);
    QCOMPARE(QList<int>(got.begin(), got.end()), found);
    // The port is held to the same table, so these hand-made cases back it when the random
    // comparison relies on it.
    const std::vector<int> reference = referencePeaks(y, 0.5, 0.0, 1.0, 200);
    QCOMPARE(QList<int>(reference.begin(), reference.end()), found);
}

void TestGroundContact::peaksMatchTheReferencePort()
{
    // The fixed seed makes a failing round repeatable.
    QRandomGenerator random(54);
    for (int round = 0; round < 40; ++round) {
        const int n = 200 + int(random.bounded(3000));
        std::vector<double> y(static_cast<size_t>(n));
        double level = 0.0;
        for (double& v : y) {
            // A wandering signal with plateaus (rounded values) and occasional spikes.
            level += random.generateDouble() - 0.5;
            // A spike raises this sample only, not the walk itself. Rounding to quarters produces
            // ties and flat tops, and quarters are exact in binary, so equal heights really
            // compare equal.
            v = std::round((level + (random.bounded(40) == 0 ? 4.0 : 0.0)) * 4.0) / 4.0;
        }
        const int distance = round % 2 ? 200 : 7;
        const std::vector<int> got = GctMath::findPeaks(y, 0.5, 0.0, 1.0, distance);
        const std::vector<int> reference = referencePeaks(y, 0.5, 0.0, 1.0, distance);
        QCOMPARE(QList<int>(got.begin(), got.end()), QList<int>(reference.begin(), reference.end()));
    }
}

void TestGroundContact::lowPassAndMovingMean()
{
    QRandomGenerator random(7);
    std::vector<double> x(3000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (i > 100 ? 1.0 : 0.0) + 0.2 * (random.generateDouble() - 0.5);
    const std::vector<double> y = GctMath::lowPass(x);
    const std::vector<double> reference = referenceLowPass(x);
    for (size_t i = 0; i < x.size(); ++i)
        QVERIFY2(std::fabs(y[i] - reference[i]) < 1e-12, qPrintable(QString::number(i)));
    // Unit gain at rest: the step settles at 1.
    const std::vector<double> step = GctMath::lowPass(std::vector<double>(3000, 1.0));
    QVERIFY(std::fabs(step.back() - 1.0) < 1e-3);
    // Starting at rest, the first output is the first b coefficient times the input of 1.
    QCOMPARE(step.front(), 2.4924506902834764e-14);

    // The window 1000 before to 999 after, shrinking at both ends.
    std::vector<double> ramp(2600);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = double(i % 17);
    const std::vector<double> mean = GctMath::movingMean(ramp, 1000, 999);
    // The indices sit at the edges of three cases: up to 999 the window is cut at the front, from
    // 1000 to 1600 it holds the full 2000 samples, and from 1601 on it is cut at the end, as 1601
    // + 999 is past the last index, 2599.
    for (int i : { 0, 1, 999, 1000, 1300, 1600, 1601, 2599 }) {
        const int lo = std::max(0, i - 1000);
        const int hi = std::min(2599, i + 999);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += ramp[size_t(j)];
        // The divisor is the number of samples really in the window: 1000 at index 0, 1001 at
        // index 2599.
        QVERIFY(std::fabs(mean[size_t(i)] - sum / (hi - lo + 1)) < 1e-9);
    }
}

void TestGroundContact::stepRule_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<double>("angle");
    QTest::addColumn<int>("steps");
    // Up to 1000 samples the slow angle is the mean of the whole stretch: +angle elsewhere keeps
    // it 0, so the fast angle at the toe-off is exactly `angle`.
    QTest::newRow("fast angle exactly -40") << 1000 << -40.0 << 0;
    // The limit has to be passed, not just reached: -40 gives no step, -40.5 does.
    QTest::newRow("fast angle -40.5") << 1000 << -40.5 << 1;
    // The angle is well past the limit, yet a stretch this short gives no step.
    QTest::newRow("100 samples") << 100 << -60.0 << 0;
}

void TestGroundContact::stepRule()
{
    QFETCH(int, length);
    QFETCH(double, angle);
    QFETCH(int, steps);
    std::vector<double> acc(size_t(length), 0.0);
    std::vector<double> gonio(size_t(length), 0.0);
    // The instants must leave room for addEvent(), which writes up to instant + 11; in the stretch
    // of 100 samples that is index 81.
    const int toeOff = length > 500 ? 300 : 20;
    const int impact = length > 500 ? 600 : 70;
    addEvent(acc, toeOff);
    addEvent(acc, impact);
    gonio[size_t(toeOff)] = angle;
    // Balances the angle at the toe-off, so that the mean over the whole stretch is 0, as in
    // (-40.5 + 40.5) / 1000. The last sample is clear of both events.
    gonio[size_t(length - 1)] = -angle;
    const Steps s = runGct(acc, gonio);
    QCOMPARE(s.toeOff.size(), steps);
    if (steps) {
        QCOMPARE(s.toeOff, QList<double> { double(toeOff) });
        QCOMPARE(s.impact, QList<double> { double(impact) });
        QCOMPARE(s.gct, QList<double> { double(impact - toeOff) });
    }
}

void TestGroundContact::syntheticRunGivesItsInstantsBack_data()
{
    QTest::addColumn<quint32>("gonioFirst");
    QTest::newRow("inputs of equal length") << quint32(0);
    // The goniometry starts later: the stretch is taken over the common sample numbers.
    QTest::newRow("goniometry starts later") << quint32(150);
}

void TestGroundContact::syntheticRunGivesItsInstantsBack()
{
    QFETCH(quint32, gonioFirst);
    const int n = 9000;
    std::vector<double> acc(size_t(n), 0.0);
    std::vector<double> gonio(size_t(n), 0.0);
    const QList<int> toeOffs { 2000, 5000, 7300 };
    for (int toeOff : toeOffs) {
        addEvent(acc, toeOff);
        addEvent(acc, toeOff + 230);
        // These 41 samples of -60 shift the mean over a full window of 2000 by only -1.23, so the
        // fast angle at the toe-off is about -58.8, well past -40. At the impact, 230 samples
        // later, the angle is 0 again.
        for (int i = toeOff - 20; i <= toeOff + 20; ++i)
            gonio[size_t(i)] = -60.0;
    }
    using ProcessingFixture::addScalarRange;
    addScalarRange(*m, kFoot, Track::ACC_X_EARTH_REF, 0, n - 1, [&](quint32 i) { return acc[i]; });
    addScalarRange(*m, kFoot, Track::ACC_Y_EARTH_REF, 0, n - 1, [](quint32) { return 0.0; });
    addScalarRange(*m, kFoot, Track::ACC_Z_EARTH_REF, 0, n - 1, [](quint32) { return 0.0; });
    // The angle is looked up by sample number, so a late start cuts off the front without shifting
    // the rest. Instants counted from the start of the common stretch would come out 150 too low.
    addScalarRange(*m, kFoot, Track::DSP_GONIO_Y, gonioFirst, n - 1, [&](quint32 i) { return gonio[i]; });

    // Through the common operation of its id.
    CommonProcessor p;
    p.setInputMeasurement(m.get());
    p.setAttribute("ProcessorId", int(CommonProcessor::KStrideLength));
    p.setAttribute("deviceSerial", kFoot);
    p.startProcessing();

    Samples gct;
    Samples toeOffPulses;
    Samples impactPulses;
    for (int toeOff : toeOffs) {
        const quint32 t = quint32(toeOff);
        gct.append({ t, 230.0 });
        // An instant is stored as a pulse of 10 between two zeros: the toe-off at 2000 gives 0 at
        // 1999, 10 at 2000 and 0 at 2001, and its impact the same around 2230. The contact time
        // sits at the toe-off's sample number.
        toeOffPulses << qMakePair(t - 1, 0.0) << qMakePair(t, 10.0) << qMakePair(t + 1, 0.0);
        impactPulses << qMakePair(t + 229, 0.0) << qMakePair(t + 230, 10.0) << qMakePair(t + 231, 0.0);
    }
    QCOMPARE(samplesOf(m->getDeviceTrack(kFoot, Track::DSP_GROUND_CONTACT_TIME)), gct);
    QCOMPARE(samplesOf(m->getDeviceTrack(kFoot, Track::DSP_GROUND_CONTACT_TOE_OFF)), toeOffPulses);
    QCOMPARE(samplesOf(m->getDeviceTrack(kFoot, Track::DSP_GROUND_CONTACT_IMPACT)), impactPulses);
}

void TestGroundContact::missingInputFails_data()
{
    // Which inputs the unit holds: the earth-referenced acceleration (with samples or as empty
    // tracks) and the goniometry Y angle; what the failure names as missing.
    QTest::addColumn<int>("acceleration");
    QTest::addColumn<bool>("goniometry");
    QTest::addColumn<QString>("missing");
    QTest::newRow("no goniometry") << int(AccelerationHeld) << false << "goniometry Y angle";
    QTest::newRow("no earth-referenced acceleration") << int(NoAcceleration) << true << "earth-referenced acceleration";
    // Tracks without samples count as missing, just like absent ones. With both inputs lacking,
    // the message joins the two names.
    QTest::newRow("acceleration without samples, no goniometry")
        << int(AccelerationEmpty) << false << "earth-referenced acceleration and no goniometry Y angle";
}

// A unit without the inputs of the ground contact detection: the run ends as failed, naming the
// unit and what it lacks, and stores nothing (no empty result tracks, an earlier result kept).
void TestGroundContact::missingInputFails()
{
    QFETCH(int, acceleration);
    QFETCH(bool, goniometry);
    QFETCH(QString, missing);
    using ProcessingFixture::addScalarRange;
    for (Track::TrackIDs id : { Track::ACC_X_EARTH_REF, Track::ACC_Y_EARTH_REF, Track::ACC_Z_EARTH_REF }) {
        if (acceleration == AccelerationEmpty)
            ProcessingFixture::addScalarTrack(*m, kFoot, id, {});
        else if (acceleration == AccelerationHeld)
            addScalarRange(*m, kFoot, id, 0, 500, [](quint32) { return 0.0; });
    }
    if (goniometry)
        addScalarRange(*m, kFoot, Track::DSP_GONIO_Y, 0, 500, [](quint32) { return 0.0; });
    // Stands for the earlier result; after the failed run it must still be the only sample of its
    // track.
    ProcessingFixture::addScalarTrack(*m, kFoot, Track::DSP_GROUND_CONTACT_TIME, { { 5, 1.0 } });

    // Switches on the debug messages of this category, and has to be in force before the runs
    // whose lines are searched for.
    VelkorTest::LogCapture log("vk.Dsp.debug=true");
    CommonProcessor p;
    p.setInputMeasurement(m.get());
    p.setAttribute("ProcessorId", int(CommonProcessor::KStrideLength));
    p.setAttribute("deviceSerial", kFoot);
    QSignalSpy failed(&p, &Processor::ProcessingFailed);
    p.startProcessing();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(p.failureReason(), "The ground contacts of unit 3f were not computed: it holds no " + missing + ".");
    QVERIFY(log.contains(" aborted gct processing for device 3f"));
    QCOMPARE(samplesOf(m->getDeviceTrack(kFoot, Track::DSP_GROUND_CONTACT_TIME)), (Samples { { 5, 1.0 } }));
    // The pointer itself has to be null, since a track without samples would already be a stored
    // result.
    for (Track::TrackIDs id : { Track::DSP_GROUND_CONTACT_TOE_OFF, Track::DSP_GROUND_CONTACT_IMPACT })
        QVERIFY(!m->getDeviceTrack(kFoot, id));

    // The gait analysis, which nothing starts, does the same.
    CalqonProcessor direct;
    direct.setInputMeasurement(m.get());
    // The refusal shows in the return value; the start line is logged all the same.
    QVERIFY(!direct.calculateGaitAnalysis(kFoot));
    QVERIFY(log.contains(" Start calculate Gait Analysis for device: 3f"));
    QVERIFY(!m->getDeviceTrack(kFoot, Track::DSP_GROUND_CONTACT_TOE_OFF));
}

VELKOR_TEST_GUILESS_MAIN(TestGroundContact)
#include "tst_groundcontact.moc"
