// The activity processor's counts and steps and its kit pipeline: the coefficient tables, the
// window and peak rules of the count and step routines, the chunked driver with its carry, the
// raw and target-value stages, and the scheduling of kits (which kits run, progress steps, abort,
// at most four kits inside their pipelines, the run's end).
#include "DSP/KevroProcessor.h"

#include "DSP/CalqonCode/Kevro/kevroRoutines.h"
#include "DefaultSettings.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "ProcessingFixture.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSet>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <cmath>
#include <complex>
#include <condition_variable>
#include <limits>
#include <mutex>

using ProcessingFixture::addScalarRange;
using ProcessingFixture::addScalarTrack;
using ProcessingFixture::samplesOf;
using Samples = QList<QPair<quint32, double>>;
using Positions = std::vector<int>;

// Needed so that columns of this type can go through QTest::addColumn and QFETCH, which hold their
// values by meta type.
Q_DECLARE_METATYPE(Samples)

namespace {

// Tests with several kits use kHip + i with i up to 4, that is 0x4a1 to 0x4a5, so the serials
// never run into kBackpack at 0x4b1. Keep that gap when adding kits or changing these values.
constexpr quint64 kHip = 0x4a1;
constexpr quint64 kBackpack = 0x4b1;
// Sets the scale of every expected number below: 128 samples are 2 s, the 129 filter taps delay a
// signal by 64 samples or 1 s, and 32 Hz is the highest frequency a response can be asked for.
constexpr double kFs = 64.0;
constexpr double kPi = 3.14159265358979323846;

// |H(f)| of a filter b / a at 64 samples per second.
double gainAt(const double* b, int nb, const double* a, int na, double hz)
{
    // Frequency in radians per sample, so 32 Hz gives w = pi. Both sums below evaluate their
    // polynomial at e^(-jw); at 0 Hz they become the plain sums of the coefficients.
    const double w = 2.0 * kPi * hz / kFs;
    std::complex<double> num;
    std::complex<double> den;
    for (int k = 0; k < nb; ++k)
        num += b[k] * std::polar(1.0, -w * k);
    for (int k = 0; k < na; ++k)
        den += a[k] * std::polar(1.0, -w * k);
    return std::abs(num / den);
}

// Drops the values, so a test can compare the window positions alone with a grid.
QList<quint32> numbersOf(Track* track)
{
    QList<quint32> out;
    for (const auto& s : samplesOf(track))
        out.append(s.first);
    return out;
}

// Window starts from first to last, both included, one every 128 samples: grid(128, 768) gives
// 128, 256, 384, 512, 640 and 768.
QList<quint32> grid(quint32 first, quint32 last)
{
    QList<quint32> out;
    for (quint32 n = first; n <= last; n += 128)
        out.append(n);
    return out;
}

// A walking-like acceleration: 1 g with a 0.5 g swing at 2 steps per second.
double walking(quint32 n)
{
    // One swing takes 32 samples, with maxima at 8, 40, 72 and so on. A window of 128 samples
    // therefore holds four of them, and none falls on a multiple of 128, where two windows would
    // both count it. The value stays between 0.5 and 1.5, so with X and Y at zero the magnitude
    // equals it.
    return 1.0 + 0.5 * std::sin(2.0 * kPi * 2.0 * double(n) / kFs);
}

// The activity processor with a hook in the acceleration magnitude (every pipeline on the raw
// path passes it) and a view of its progress table.
class KevroProbe : public KevroProcessor
{
public:
    // Called on whichever thread runs the kit's pipeline, possibly on several at once, so a hook
    // that touches shared data has to lock. Left empty, it changes nothing.
    std::function<void(quint64 serial)> onVecMag;

    bool calcVecMagAcc(quint64 DeviceSerial, Kit* kit) override
    {
        // The hook runs before the base computation: a hook that blocks holds the kit inside its
        // pipeline, and one that stops the run does so before the magnitude is computed.
        if (onVecMag)
            onVecMag(DeviceSerial);
        return KevroProcessor::calcVecMagAcc(DeviceSerial, kit);
    }

    // Records the progress keys of every kit in the table each time the table is reported
    // (the report holds the table's lock while it emits).
    void recordProgressKeys()
    {
        // The direct connection runs the lambda in the emitting thread while the table's lock is
        // still held. A queued one would read processingStats later, without that lock and perhaps
        // after the table has changed.
        connect(
            this, &Processor::newProcessingState, this,
            [this](int, int, QMap<QString, QString>) {
                std::lock_guard<std::mutex> l(keysMutex);
                // Keys are only added, so the set of a kit is the union over all reports. A step
                // that appeared once stays in it even if a later table no longer has it.
                for (auto it = processingStats.constBegin(); it != processingStats.constEnd(); ++it) {
                    for (const auto& step : it.value())
                        keys[it.key()].insert(step.first);
                }
            },
            Qt::DirectConnection);
    }
    QSet<QString> keysOf(Kit* kit)
    {
        std::lock_guard<std::mutex> l(keysMutex);
        return keys.value(kit);
    }
    QPair<int, int> counters()
    {
        // Both counters are read under one lock, so the pair belongs to a single moment of the
        // run.
        QMutexLocker l(&reportProgressMutex);
        return { kitsToProcessTotal, kitsToProcessRemaining };
    }

private:
    // Guards keys, which the emitting threads fill and the test thread reads through keysOf.
    std::mutex keysMutex;
    QMap<Kit*, QSet<QString>> keys;
};

} // namespace

// Each test function, and each data row of it, runs between its own init and cleanup and so gets a
// fresh measurement. The stage tests call single calc methods directly; the pipeline tests start
// whole runs, mostly through runAll, and look at kit states, tracks and signals afterwards.
class TestKevroCounts : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<Measurement> m;

    // Gives null when the unit has no such track, which many tests use to show that a stage never
    // wrote. An existing track without samples is a different case.
    Track* track(quint64 serial, Track::TrackIDs id) { return m->getDeviceTrack(serial, id); }

    // Serials are stored as hexadecimal text, and a serial of 0 becomes an empty attribute, which
    // stands for a kit without that unit. The local kit is only a template: the returned pointer
    // is the measurement's copy, the one whose state a run changes.
    KevroKit* addKit(quint64 id, quint64 hip, quint64 backpack, int state = KevroKit::STATE_UPLOADED)
    {
        KevroKit kit(id);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, QStringLiteral("Person %1").arg(id, 0, 16));
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, hip ? QString::number(hip, 16) : QString());
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, backpack ? QString::number(backpack, 16) : QString());
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, state);
        return qobject_cast<KevroKit*>(m->copyKitToMeasurement(&kit));
    }

    // An uploaded kit of a hip unit alone, walking, with the unit's own counts and steps.
    KevroKit* addUploadedKit(quint64 id, quint64 hip, const Samples& target)
    {
        // Raw axes and target tracks are both present, so this kit has its inputs whether or not
        // the setting prefers target values.
        addRawAxes(hip, 3000, walking);
        addScalarTrack(*m, hip, Track::DSP_KEVRO_COUNTS_X_TARGET, target);
        addScalarTrack(*m, hip, Track::DSP_KEVRO_STEPS_TARGET, target);
        return addKit(id, hip, 0);
    }

    // X and Y are zero, so the acceleration magnitude is |z|. Samples are numbered 0 to count - 1,
    // which makes count = 0 invalid because the unsigned subtraction would wrap. A capacity above
    // 0 sets the chunk length of the tracks, for the tests of chunk joins.
    void addRawAxes(quint64 serial, quint32 count, const std::function<double(quint32)>& z, quint32 capacity = 0)
    {
        addScalarRange(*m, serial, Track::MPU9250_ACC_X_RAW, 0, count - 1, [](quint32) { return 0.0; }, capacity);
        addScalarRange(*m, serial, Track::MPU9250_ACC_Y_RAW, 0, count - 1, [](quint32) { return 0.0; }, capacity);
        addScalarRange(*m, serial, Track::MPU9250_ACC_Z_RAW, 0, count - 1, z, capacity);
    }

    // Starts the run of all kits and waits for its end; returns how often it ended and how many
    // abort and done notifications came.
    struct RunResult
    {
        // Filled through queued connections in the test thread, so the counters need no lock.
        int ended = 0;
        int aborted = 0; // ended with progress -1 (aborted or failed)
        int done = 0;
        int started = 0;
        QString lastText;   // of the last progress notification
        QStringList errors; // error texts of the hub
    };
    // The result comes back through a reference because QTRY_VERIFY_WITH_TIMEOUT leaves the
    // function with a plain return, so it has to be void. That return ends only this function:
    // callers must check QTest::currentTestFailed() before they rely on the result.
    void runAll(KevroProcessor& p, bool force, RunResult& r)
    {
        // Receiver of the queued signals, living in the test thread. When it goes out of scope the
        // connections end with it, so no lambda can reach r after the caller has dropped it.
        QObject context;
        // Connected before the start, since a run with nothing to do emits its end before
        // startProcessingAllKits returns.
        connect(&p, &Processor::AllProcessingsDone, &context, [&r]() { ++r.ended; }, Qt::QueuedConnection);
        connect(&p, &Processor::processingStarted, &context, [&r]() { ++r.started; }, Qt::QueuedConnection);
        connect(NotificationHub::instance(), &NotificationHub::progressProcess, &context,
                [&r](QString text, double progress) {
                    // Sorted by sign alone: a negative progress counts as aborted or failed, zero
                    // and above as done. A run that notified twice would show as 2 in one of the
                    // counters.
                    ++(progress < 0 ? r.aborted : r.done);
                    r.lastText = text;
                }, Qt::QueuedConnection);
        connect(NotificationHub::instance(), &NotificationHub::error, &context,
                [&r](QString text) { r.errors.append(text); }, Qt::QueuedConnection);
        p.startProcessingAllKits(force);
        // Waits for at least one end, not exactly one, so that a surplus end signal is still
        // collected below and shows in the caller's check of r.ended.
        QTRY_VERIFY_WITH_TIMEOUT(r.ended >= 1, 120000);
        // The end signal can arrive while a pool thread is still on its way out. Waiting here
        // keeps such a thread from using the processor after the caller has destroyed it.
        KevroProcessor::kitPool()->waitForDone();
        // Late signals of the run have arrived.
        QTest::qWait(50);
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        // Ties KevroKit to the measurement type that init sets, once for the whole class and
        // before any kit is added.
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        // Static, so every test and data row gets a measurement id of its own, beginning with
        // 0xc01.
        static quint64 id = 0xc00;
        m = ProcessingFixture::freshMeasurement(++id);
        // Tests whose outcome depends on KEVRO/PreferTargetValues set it themselves after this.
        // The others either pass the choice as an argument or give the same result both ways.
        DefaultSettings::setupDefaultSettings();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
        m->setMeasurementType(VelkorHelper::KEVRO);
        // Ten minutes are 38400 samples at 64 per second, well above the highest sample number
        // recorded here (5120), so all test data lies within the measurement.
        m->setStartTime(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
        m->setStopTime(QDateTime(QDate(2026, 5, 6), QTime(10, 10)));
    }
    void cleanup()
    {
        // A test that ended early on a failed check may have left pipelines running. They must be
        // done before the measurement with its kits and tracks is torn down.
        KevroProcessor::kitPool()->waitForDone();
        ProcessingFixture::finishMeasurement(m, trackThread);
    }

    // ---- the routines ----
    void coefficientTables();
    void windowRule_data();
    void windowRule();
    void countsOfConstantAcceleration();
    void peakRules_data();
    void peakRules();
    void stepOnWindowBoundaryCountsTwice();

    // ---- the stages ----
    void countWindowsAcrossChunks_data();
    void countWindowsAcrossChunks();
    void missingOrEmptySource_data();
    void missingOrEmptySource();
    void walkingGivesFourStepsPerWindow();
    void targetValueStages_data();
    void targetValueStages();
    void rawBackpackCounts_data();
    void rawBackpackCounts();

    // ---- the pipeline ----
    void allProcessedWithoutForceEndsAtOnce();
    void forceReplacesEveryResult();
    void targetValueChoice_data();
    void targetValueChoice();
    void singleRequestThatRunsNothing_data();
    void singleRequestThatRunsNothing();
    void abortDuringFirstOfThreeKits();
    void atMostFourKitsInsideTheirPipelines();
    void kitWithoutItsInputsFails_data();
    void kitWithoutItsInputsFails();
    void kitNotUploadedIsNotProcessed_data();
    void kitNotUploadedIsNotProcessed();
};

void TestKevroCounts::coefficientTables()
{
    KevroCountsStore counts {};
    KevroStepsStore steps {};
    KevroCounts_initialize(&counts);
    KevroSteps_initialize(&steps);
    const double* h = counts.h;
    double sum = 0.0;
    // Symmetry about tap 64 gives the filter a constant delay of 64 samples. Both stores must hold
    // the same taps, so that counts and steps are shifted alike.
    for (int k = 0; k < 129; ++k) {
        QCOMPARE(h[k], h[128 - k]);
        QCOMPARE(steps.h[k], h[k]);
        // The centre is the only positive tap, so a positive impulse comes out positive at exactly
        // one sample. stepOnWindowBoundaryCountsTwice depends on this.
        if (k != 64)
            QVERIFY(h[k] < 0.0);
        // The magnitudes rise strictly from tap 1 to tap 63. Tap 0 is left out because it is
        // larger than its neighbour, about 0.0236 against 0.0026.
        if (k >= 1 && k < 63)
            QVERIFY(std::fabs(h[k + 1]) > std::fabs(h[k]));
        sum += h[k];
    }
    QCOMPARE(h[64], 0.9895927062069493);
    QCOMPARE(h[0], -0.023556051018875767);
    QCOMPARE(h[1], -0.0026145117416334906);
    QCOMPARE(h[3], -0.002901144769004259);
    QCOMPARE(h[63], -0.010406735178413931);
    // The sum of the taps is the gain at 0 Hz: about 3 % of a constant such as gravity gets
    // through. The small tolerance allows for rounding in the summation.
    QVERIFY(std::fabs(sum - 0.03192492394488962) < 1e-12);

    // A filter without feedback is the case a = 1, so gainAt serves both kinds of filter.
    const double one[1] = { 1.0 };
    auto fir = [&](double hz) { return gainAt(h, 129, one, 1, hz); };
    QVERIFY(std::fabs(fir(0.25) - 0.31) < 0.01);
    QVERIFY(std::fabs(fir(0.34) - 0.5) < 0.02);
    QVERIFY(std::fabs(fir(0.5) - 0.82) < 0.01);
    QVERIFY(fir(0.4) < 0.707 && fir(0.5) > 0.707); // half power near 0.44 Hz
    // From 0.7 Hz up to half the sample rate the gain may leave 1 by at most 5 %, so walking at 2
    // Hz passes almost unchanged.
    for (double hz = 0.7; hz <= 32.0; hz += 0.05) {
        QVERIFY2(fir(hz) > 0.95 && fir(hz) < 1.05, qPrintable(QString::number(hz)));
    }

    // The band filter of the counts, a typing slip in its table shows in its response.
    auto iir = [&](double hz) { return gainAt(counts.b, 17, counts.a, 17, hz); };
    const QList<QPair<double, double>> response { { 0.0, 0.56 }, { 0.75, 3.3 }, { 1.0, 7.5 }, { 1.5, 5.8 },
                                                  { 2.0, 5.3 },  { 3.0, 2.5 },  { 4.0, 0.85 }, { 5.0, 0.40 },
                                                  { 8.0, 0.04 } };
    // The tolerance is 5 % of the value plus 0.005. At 1 Hz that is 0.38 around 7.5; at 8 Hz the
    // fixed part dominates, giving 0.007 around 0.04, where 5 % alone would be finer than the
    // rounded table.
    for (const auto& r : response)
        QVERIFY2(std::fabs(iir(r.first) - r.second) <= 0.05 * r.second + 0.005,
                 qPrintable(QStringLiteral("%1 Hz: %2").arg(r.first).arg(iir(r.first))));
    // With a[0] = 1 the recursion needs no division by it. The last entries of both tables are
    // checked one by one because the response check above would let a small change pass.
    QCOMPARE(counts.a[0], 1.0);
    QCOMPARE(counts.b[16], 0.016263497231440067);
    QCOMPARE(counts.a[16], 0.06807629010013413);
}

// A window needs 129 values and the next one starts 128 later, so n samples give (n - 1) / 128
// windows, rounded down: 256 give 255 / 128 = 1 and 257 give 2. The starts are sample numbers, not
// indices, hence 1000 and 1128.
void TestKevroCounts::windowRule_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<double>>("starts");
    QTest::newRow("128 samples: none") << 128 << QList<double> {};
    QTest::newRow("129 samples: one at the first sample") << 129 << QList<double> { 1000 };
    QTest::newRow("256 samples: one") << 256 << QList<double> { 1000 };
    QTest::newRow("257 samples: two") << 257 << QList<double> { 1000, 1128 };
    QTest::newRow("no samples") << 0 << QList<double> {};
}

void TestKevroCounts::windowRule()
{
    QFETCH(int, n);
    QFETCH(QList<double>, starts);
    std::vector<double> numbers;
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
        numbers.push_back(1000 + i);
        values.push_back(std::sin(i * 0.3));
    }
    const KevroCountsStore& store = kevroSharedCountsStore();
    auto numbersOut = ProcessingFixture::emptyArray();
    auto counts = ProcessingFixture::emptyArray();
    // The arrays from rowArray are temporaries that live to the end of this full expression, so
    // their raw pointers are valid during the call and must not be kept beyond it.
    KevroCounts(&store, ProcessingFixture::rowArray(numbers).get(), ProcessingFixture::rowArray(values).get(), kFs,
                numbersOut.get(), counts.get());
    QList<double> got;
    for (int i = 0; i < numbersOut->size[0] * numbersOut->size[1]; ++i)
        got.append(numbersOut->data[i]);
    QCOMPARE(got, starts);

    // The two windows of 257 share the sample at position 129: a value there counts in both.
    std::vector<double> marks(size_t(n), 0.0);
    // Index 128 exists only from 129 samples on. It ends the first window (0 to 128) and begins
    // the second (128 to 256), so the single 1 gives a sum of 1 in every window of each row; with
    // 256 samples there is just the first.
    if (n > 128)
        marks[128] = 1.0;
    auto sums = ProcessingFixture::emptyArray();
    KevroMath::sumWindows(numbers, marks, kFs, numbersOut.get(), sums.get());
    for (int i = 0; i < sums->size[1]; ++i)
        QCOMPARE(sums->data[i], 1.0);
}

void TestKevroCounts::countsOfConstantAcceleration()
{
    // Once the filters have settled a constant c gives 129 x (gain of both filters at 0 Hz) x |c|.
    const KevroCountsStore& store = kevroSharedCountsStore();
    // The taps of a filter without feedback add up to its gain at 0 Hz. For the recursive filter
    // below, that gain is the sum of b divided by the sum of a.
    double firDc = 0.0;
    for (double v : store.h)
        firDc += v;
    double b = 0.0;
    double a = 0.0;
    for (int k = 0; k < 17; ++k) {
        b += store.b[k];
        a += store.a[k];
    }
    // The negative constant shows that magnitudes are summed: -3 has to give three times the
    // counts of 1, with a positive sign.
    for (double c : { 1.0, -3.0 }) {
        std::vector<double> numbers;
        std::vector<double> values;
        // Two minutes of samples, far more than the 129 taps need to fill and enough for the start
        // transient of the recursive filter to die away by the last window.
        for (int i = 0; i < 64 * 120; ++i) {
            numbers.push_back(i);
            values.push_back(c);
        }
        auto numbersOut = ProcessingFixture::emptyArray();
        auto counts = ProcessingFixture::emptyArray();
        KevroCounts(&store, ProcessingFixture::rowArray(numbers).get(), ProcessingFixture::rowArray(values).get(),
                    kFs, numbersOut.get(), counts.get());
        const double expected = 129.0 * firDc * (b / a) * std::fabs(c);
        // A check of the expectation itself: 129 x 0.0319 x 0.56 is about 2.3 for c = 1. Without
        // it, an error in the tables would move the expected and the computed value together.
        QVERIFY(std::fabs(expected - 2.3 * std::fabs(c)) < 0.05 * std::fabs(c));
        // Only the last window is compared, since the earlier ones contain the filters' start
        // transient.
        const double last = counts->data[counts->size[1] - 1];
        QVERIFY2(std::fabs(last - expected) < 0.01 * expected, qPrintable(QString::number(last)));
    }
}

void TestKevroCounts::peakRules_data()
{
    QTest::addColumn<std::vector<double>>("y");
    QTest::addColumn<Positions>("peaks");
    auto flat = [](int n) { return std::vector<double>(size_t(n), 0.0); };
    // Takes the signal by value, so every row alters its own copy of a flat line.
    auto with = [](std::vector<double> y, std::initializer_list<std::pair<int, double>> set) {
        for (const auto& s : set)
            y[size_t(s.first)] = s.second;
        return y;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // At equal height the position decides, and the earlier peak wins. The rows at 16 and 17 apart
    // fix the limit: a distance of exactly 16 still deletes, 17 does not.
    QTest::newRow("equal peaks 10 apart: the earlier stays") << with(flat(60), { { 20, 1.0 }, { 30, 1.0 } })
                                                             << Positions { 20 };
    QTest::newRow("16 apart: the smaller goes (before)") << with(flat(60), { { 20, 0.5 }, { 36, 1.0 } })
                                                         << Positions { 36 };
    QTest::newRow("16 apart: the smaller goes (after)") << with(flat(60), { { 20, 1.0 }, { 36, 0.5 } })
                                                        << Positions { 20 };
    QTest::newRow("17 apart: both stay") << with(flat(60), { { 20, 0.5 }, { 37, 1.0 } }) << Positions { 20, 37 };
    // The height must be above 0.25; being equal is not enough. The next row passes the limit by
    // 0.0000001 and counts.
    QTest::newRow("0.25 is no step") << with(flat(20), { { 10, 0.25 } }) << Positions {};
    QTest::newRow("0.2500001 is a step") << with(flat(20), { { 10, 0.2500001 } }) << Positions { 10 };
    QTest::newRow("a flat top at its first sample") << with(flat(20), { { 8, 1.0 }, { 9, 1.0 }, { 10, 1.0 } })
                                                    << Positions { 8 };
    // A peak needs a lower value on both sides, and the end samples have only one neighbour,
    // however high they are.
    QTest::newRow("first and last sample are no peaks") << with(flat(20), { { 0, 2.0 }, { 19, 2.0 } })
                                                        << Positions {};
    QTest::newRow("a shoulder is no peak") << with(flat(20), { { 9, 1.0 }, { 10, 1.0 }, { 11, 2.0 }, { 12, 0.5 } })
                                           << Positions { 11 };
    // An infinite value is a peak of its own and wins the distance rule.
    QTest::newRow("infinite") << with(flat(60), { { 20, inf }, { 30, 5.0 }, { 50, 1.0 } }) << Positions { 20, 50 };
    // Peaks are taken by height: 34 goes first and removes 20 and 48, both 14 away. In the next
    // row 20 goes first and removes 34; 48 is 28 away from 20 and stays, because a removed peak no
    // longer acts on its neighbours.
    QTest::newRow("the largest deletes both neighbours") << with(flat(80), { { 20, 1.0 }, { 34, 2.0 }, { 48, 0.9 } }) << Positions { 34 };
    QTest::newRow("deleted peaks delete nothing") << with(flat(80), { { 20, 2.0 }, { 34, 1.0 }, { 48, 0.9 } })
                                                  << Positions { 20, 48 };
}

void TestKevroCounts::peakRules()
{
    QFETCH(std::vector<double>, y);
    QFETCH(Positions, peaks);
    // The arguments are the height limit of 0.25 and the distance of a quarter second, which is
    // 0.25 x 64 = 16 samples.
    QCOMPARE(KevroMath::findPeaks(y, 0.25, 0.25 * kFs), peaks);
}

void TestKevroCounts::stepOnWindowBoundaryCountsTwice()
{
    // An impulse at position p comes out of the high-pass as its centre tap at p + 64, with
    // negative taps around it: one step exactly at the sample the two windows share.
    std::vector<double> numbers;
    std::vector<double> values(257, 0.0);
    for (int i = 0; i < 257; ++i)
        numbers.push_back(i);
    // The output peak lies at 64 + 64 = 128 with a height of about 0.99, above the limit of 0.25.
    // Index 128 ends the window 0 to 128 and begins the window 128 to 256, so each of them reports
    // one step.
    values[64] = 1.0;
    const KevroStepsStore& store = kevroSharedStepsStore();
    auto numbersOut = ProcessingFixture::emptyArray();
    auto steps = ProcessingFixture::emptyArray();
    KevroSteps(&store, ProcessingFixture::rowArray(numbers).get(), ProcessingFixture::rowArray(values).get(), kFs,
               numbersOut.get(), steps.get());
    QCOMPARE(steps->size[1], 2);
    QCOMPARE(steps->data[0], 1.0);
    QCOMPARE(steps->data[1], 1.0);
    // One sample later it belongs to the second window only.
    values[64] = 0.0;
    values[65] = 1.0;
    // The output arrays of the first call are used again, so this call also has to replace the old
    // results: the first window must go from 1 back to 0.
    KevroSteps(&store, ProcessingFixture::rowArray(numbers).get(), ProcessingFixture::rowArray(values).get(), kFs,
               numbersOut.get(), steps.get());
    QCOMPARE(steps->data[0], 0.0);
    QCOMPARE(steps->data[1], 1.0);
}

void TestKevroCounts::countWindowsAcrossChunks_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<quint32>("capacity");
    QTest::addColumn<QList<quint32>>("windows");
    // A window that starts at sample number 0 is left out of the stored track, while one at number
    // 1 is kept. All rows that begin at 0 therefore expect their grid from 128.
    QTest::newRow("129 from 0: the window at 0 is not stored") << 0u << 129u << 0u << QList<quint32> {};
    QTest::newRow("129 from 1") << 1u << 129u << 0u << QList<quint32> { 1 };
    QTest::newRow("257 from 0") << 0u << 257u << 0u << QList<quint32> { 128 };
    QTest::newRow("chunks of 300") << 0u << 2000u << 300u << grid(128, 1792);
    // No chunk of 100 samples can hold a window of 129, so every window depends on the carry
    // between chunks. The 1000 samples give 999 / 128 = 7 windows, at 0 to 768, and the one at 0
    // is not stored.
    QTest::newRow("chunks shorter than a window") << 0u << 1000u << 100u << grid(128, 768);
    // 4999 / 128 gives 39 windows, the last at 7 + 38 x 128 = 4871. The grid follows the first
    // sample number and is not aligned to multiples of 128.
    QTest::newRow("chunks of 1000 from 7") << 7u << 5000u << 1000u << grid(7, 4871);
}

void TestKevroCounts::countWindowsAcrossChunks()
{
    QFETCH(quint32, first);
    QFETCH(quint32, count);
    QFETCH(quint32, capacity);
    QFETCH(QList<quint32>, windows);
    addScalarRange(*m, kHip, Track::MPU9250_ACC_X_RAW, first, first + count - 1, walking, capacity);
    KevroKit* kit = addKit(0x11, kHip, 0);
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    QVERIFY(p.calcCounts(kHip, Track::MPU9250_ACC_X_RAW, Track::DSP_KEVRO_COUNTS_X, kit));
    // Windows on one grid, 128 apart also across the chunk joins, each stored once.
    QCOMPARE(numbersOf(track(kHip, Track::DSP_KEVRO_COUNTS_X)), windows);
    // Window sums of magnitudes must be positive and finite; an undefined value carried from one
    // chunk to the next would show here.
    for (const auto& s : samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_X)))
        QVERIFY(std::isfinite(s.second) && s.second > 0.0);
}

void TestKevroCounts::missingOrEmptySource_data()
{
    QTest::addColumn<bool>("steps");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<QString>("log");
    // The texts are matched as they are logged, with the leading space and the plural in the first
    // one, so rewording a log line in the processor means changing it here too.
    QTest::newRow("counts, missing") << false << false << " input tracks of Kevro Counts not found, aborting.";
    QTest::newRow("counts, empty") << false << true << " input track of Kevro Counts empty, aborting.";
    QTest::newRow("steps, missing") << true << false << " input track of Kevro Steps not found, aborting.";
    QTest::newRow("steps, empty") << true << true << " input track of Kevro Steps empty, aborting.";
}

void TestKevroCounts::missingOrEmptySource()
{
    QFETCH(bool, steps);
    QFETCH(bool, sourceExists);
    QFETCH(QString, log);
    // The steps are taken from the acceleration magnitude, the counts from a raw axis. Calling
    // calcSteps directly skips the stage that would otherwise create its source track.
    const Track::TrackIDs source = steps ? Track::DSP_VEC_MAG_ACC : Track::MPU9250_ACC_Y_RAW;
    const Track::TrackIDs dest = steps ? Track::DSP_KEVRO_STEPS : Track::DSP_KEVRO_COUNTS_Y;
    if (sourceExists)
        addScalarTrack(*m, kHip, source, {});
    // A stale result of an earlier run.
    addScalarTrack(*m, kHip, dest, { { 128, 3.0 } });
    KevroKit* kit = addKit(0x12, kHip, 0);
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    // Has to exist before the call to catch its message, and switches on the debug output of that
    // log category.
    VelkorTest::LogCapture capture("vk.Dsp.debug=true");
    const bool ok = steps ? p.calcSteps(kHip, kit) : p.calcCounts(kHip, source, dest, kit);
    QVERIFY(!ok);
    QVERIFY(capture.contains(log));
    QVERIFY(track(kHip, dest));
    // The destination is emptied although the stage returns false: the track remains, but the old
    // value at 128 must not pass for a current result.
    QCOMPARE(track(kHip, dest)->getNumberOfSamples(), 0u);
}

void TestKevroCounts::walkingGivesFourStepsPerWindow()
{
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    // 1280 samples in chunks of 500, 500 and 280. They give 1279 / 128 = 9 windows at 0 to 1024,
    // of which the one at 0 is not stored, so eight remain.
    addRawAxes(kHip, 64 * 20, walking, 500);
    KevroKit* kit = addKit(0x13, kHip, 0);
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    p.calcHipSteps(kit, false);
    const Samples steps = samplesOf(track(kHip, Track::DSP_KEVRO_STEPS));
    QCOMPARE(numbersOf(track(kHip, Track::DSP_KEVRO_STEPS)), grid(128, 1024));
    for (const auto& s : steps)
        QCOMPARE(s.second, 4.0);
    const Samples average = samplesOf(track(kHip, Track::DSP_KEVRO_STEPS_AVG));
    QVERIFY(!average.isEmpty());
    // Every window has 4 steps, so any averaging must return 4 as well, also at the ends where
    // fewer neighbours exist.
    for (const auto& s : average)
        QCOMPARE(s.second, 4.0);
    QVERIFY(track(kHip, Track::DSP_VEC_MAG_ACC));
    QCOMPARE(track(kHip, Track::DSP_VEC_MAG_ACC)->getNumberOfSamples(), 64u * 20u);
}

void TestKevroCounts::targetValueStages_data()
{
    QTest::addColumn<Samples>("x");
    QTest::addColumn<Samples>("y");
    QTest::addColumn<Samples>("z");
    QTest::addColumn<bool>("hasBackpackCounts");
    QTest::addColumn<Samples>("backpackCounts");
    const Samples a { { 128, 10 }, { 256, 20 }, { 384, 1000 } };
    const Samples b { { 128, 1 }, { 256, 2 }, { 384, 3 } };
    const Samples none;
    QTest::newRow("only Y") << none << a << none << true << a;
    // Axes without a target track are skipped, and the others are added per sample number: 10 + 1
    // = 11 at 128, and 1000 + 3 = 1003 at 384.
    QTest::newRow("X and Z summed") << a << none << b << true
                                    << Samples { { 128, 11 }, { 256, 22 }, { 384, 1003 } };
    QTest::newRow("no targets") << none << none << none << false << none;
}

void TestKevroCounts::targetValueStages()
{
    QFETCH(Samples, x);
    QFETCH(Samples, y);
    QFETCH(Samples, z);
    QFETCH(bool, hasBackpackCounts);
    QFETCH(Samples, backpackCounts);
    const QList<QPair<Track::TrackIDs, Samples>> targets { { Track::DSP_KEVRO_COUNTS_X_TARGET, x },
                                                           { Track::DSP_KEVRO_COUNTS_Y_TARGET, y },
                                                           { Track::DSP_KEVRO_COUNTS_Z_TARGET, z } };
    // An empty list means that the track does not exist at all, not that it exists without
    // samples.
    for (const auto& t : targets) {
        if (!t.second.isEmpty())
            addScalarTrack(*m, kBackpack, t.first, t.second);
    }
    const Samples hipCounts { { 128, 7 }, { 256, 9 } };
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, hipCounts);
    Samples hipSteps;
    for (quint32 n = 128; n <= 128 * 8; n += 128)
        hipSteps.append({ n, 4.0 });
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_TARGET, hipSteps);
    KevroKit* kit = addKit(0x14, kHip, kBackpack);
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    // The stages are called directly with their second argument true, which selects the target
    // values, so the setting plays no part here.
    p.calcCountsBackpack(kit, true);
    p.calcHipCounts(kit, true);
    p.calcHipSteps(kit, true);

    // The sum of the backpack's axes is stored at the hip unit. Without any target track there
    // must be no destination track either, not an empty one.
    QCOMPARE(track(kHip, Track::DSP_KEVRO_COUNTS_BACKPACK) != nullptr, hasBackpackCounts);
    QCOMPARE(samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_BACKPACK)), backpackCounts);
    QCOMPARE(samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_RELEVANT)), hipCounts);
    QVERIFY(!samplesOf(track(kHip, Track::DSP_KEVRO_STEPS_AVG)).isEmpty());
    for (const auto& s : samplesOf(track(kHip, Track::DSP_KEVRO_STEPS_AVG)))
        QCOMPARE(s.second, 4.0);
    // Nothing computed from raw data.
    QVERIFY(!track(kHip, Track::DSP_KEVRO_COUNTS_X));
    QVERIFY(!track(kHip, Track::DSP_KEVRO_STEPS));
    QVERIFY(!track(kBackpack, Track::DSP_KEVRO_COUNTS_VEC_MAG));
}

void TestKevroCounts::rawBackpackCounts_data()
{
    QTest::addColumn<bool>("withHip");
    QTest::newRow("hip and backpack") << true;
    QTest::newRow("backpack only") << false;
}

void TestKevroCounts::rawBackpackCounts()
{
    QFETCH(bool, withHip);
    addRawAxes(kBackpack, 1000, walking, 300);
    KevroKit* kit = addKit(0x15, withHip ? kHip : 0, kBackpack);
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    p.calcCountsBackpack(kit, false);
    const Samples counts = samplesOf(track(kBackpack, Track::DSP_KEVRO_COUNTS_VEC_MAG));
    // 1000 samples in chunks of 300 give 7 windows, and the one at 0 is not stored, which leaves
    // 128 to 768.
    QCOMPARE(numbersOf(track(kBackpack, Track::DSP_KEVRO_COUNTS_VEC_MAG)), grid(128, 768));
    QCOMPARE(track(kBackpack, Track::DSP_VEC_MAG_ACC)->getNumberOfSamples(), 1000u);
    // The counts stay with the backpack and are copied to the hip unit. In a kit without a hip the
    // copy has no destination, and not even a track list may be created for that serial.
    if (withHip)
        QCOMPARE(samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_BACKPACK)), counts);
    else
        QVERIFY(!m->getTrackListConst(kHip));
}

void TestKevroCounts::allProcessedWithoutForceEndsAtOnce()
{
    addRawAxes(kHip, 300, walking);
    KevroKit* first = addKit(0x21, kHip, 0, KevroKit::STATE_PROCESSED);
    KevroKit* second = addKit(0x22, 0x4a2, 0, KevroKit::STATE_PROCESSED);
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    QSignalSpy ended(&p, &Processor::AllProcessingsDone);
    // The spy records in the emitting call itself, so the count can be checked right after the
    // start without an event loop.
    p.startProcessingAllKits(false);
    // Ended before the call returned, without starting anything.
    QCOMPARE(ended.count(), 1);
    KevroProcessor::kitPool()->waitForDone();
    QCOMPARE(first->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
    QCOMPARE(second->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
    QVERIFY(!track(kHip, Track::DSP_KEVRO_STEPS_AVG));
    // A version of 0 means that no run has finished this kit; forceReplacesEveryResult expects it
    // above 0 after a run.
    QCOMPARE(first->getProcessedVersion(0x600), 0.0);
}

void TestKevroCounts::forceReplacesEveryResult()
{
    const Samples target { { 128, 5 }, { 256, 6 }, { 384, 7 } };
    QList<KevroKit*> kits;
    for (quint64 i = 0; i < 2; ++i) {
        const quint64 hip = kHip + i;
        addScalarTrack(*m, hip, Track::DSP_KEVRO_COUNTS_X_TARGET, target);
        addScalarTrack(*m, hip, Track::DSP_KEVRO_STEPS_TARGET, target);
        // Results of an earlier run, on other sample numbers.
        addScalarTrack(*m, hip, Track::DSP_KEVRO_COUNTS_RELEVANT, { { 0, 99 }, { 1280, 99 } });
        addScalarTrack(*m, hip, Track::DSP_KEVRO_STEPS_AVG, { { 0, 99 }, { 1280, 99 } });
        kits.append(addKit(0x31 + i, hip, 0, KevroKit::STATE_PROCESSED));
    }
    KevroProcessor p;
    p.setInputMeasurement(m.get());
    RunResult r;
    runAll(p, true, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.ended, 1);
    QCOMPARE(r.done, 1);
    QCOMPARE(r.aborted, 0);
    // Started is reported once per kit, while the end and the done notification come once per run.
    QCOMPARE(r.started, 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(kits[i]->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
        QVERIFY(kits[i]->getProcessedVersion(0x600) > 0.0);
        QCOMPARE(samplesOf(track(kHip + quint64(i), Track::DSP_KEVRO_COUNTS_RELEVANT)), target);
        // The average of the targets only: the earlier run's samples at 0 and 1280 are gone.
        const QList<quint32> average = numbersOf(track(kHip + quint64(i), Track::DSP_KEVRO_STEPS_AVG));
        QVERIFY(!average.isEmpty());
        for (quint32 n : average)
            QVERIFY(n == 128 || n == 256 || n == 384);
    }
}

void TestKevroCounts::targetValueChoice_data()
{
    QTest::addColumn<bool>("prefer");
    QTest::addColumn<int>("rawSamples"); // -1: no raw track
    QTest::addColumn<bool>("withBackpack");
    QTest::addColumn<bool>("fromRaw");
    // Raw data is used only if the setting is false and the hip unit has raw samples. An existing
    // but empty raw track counts like a missing one and leads to the target values.
    QTest::newRow("setting true") << true << 400 << true << false;
    QTest::newRow("setting false, raw present") << false << 400 << true << true;
    QTest::newRow("setting false, raw track empty") << false << 0 << true << false;
    QTest::newRow("setting false, no raw track") << false << -1 << true << false;
    QTest::newRow("setting false, no backpack") << false << 400 << false << true;
}

void TestKevroCounts::targetValueChoice()
{
    QFETCH(bool, prefer);
    QFETCH(int, rawSamples);
    QFETCH(bool, withBackpack);
    QFETCH(bool, fromRaw);
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", prefer);
    if (rawSamples > 0)
        addRawAxes(kHip, quint32(rawSamples), walking);
    else if (rawSamples == 0)
        addScalarTrack(*m, kHip, Track::MPU9250_ACC_X_RAW, {});
    const Samples target { { 128, 5 }, { 256, 6 } };
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, target);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_TARGET, target);
    if (withBackpack) {
        // The backpack has raw data and a target in all rows that include it. In the rows where
        // the hip has no raw samples its raw data is still expected to stay unused, so the choice
        // is made for the whole kit by the hip unit.
        addRawAxes(kBackpack, 400, walking);
        addScalarTrack(*m, kBackpack, Track::DSP_KEVRO_COUNTS_Y_TARGET, target);
    }
    KevroKit* kit = addKit(0x41, kHip, withBackpack ? kBackpack : 0);
    KevroProbe p;
    // Connected before the run starts, since keys reported earlier would be missing from the set.
    p.recordProgressKeys();
    p.setInputMeasurement(m.get());
    RunResult r;
    runAll(p, false, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.ended, 1);
    QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));

    QSet<QString> expected;
    auto key = [](quint64 serial, Track::TrackIDs id, int column) { return Processor::devTrackID(serial, id, column); };
    // These steps are reported whichever source is chosen, as they work on the counts and steps
    // after that choice.
    expected << key(kHip, Track::DSP_KEVRO_TOTAL_EE, 0) << key(kHip, Track::DSP_KEVRO_ACTIVITY_CLASS, 0);
    for (int column : { 29, 30, 31 })
        expected << key(kHip, Track::DSP_KEVRO_DAILY_STAT, column);
    for (int column = 0; column < 8; ++column)
        expected << key(kHip, Track::DSP_KEVRO_60S_STAT, column);
    if (fromRaw) {
        // Steps of the raw path only. The acceleration magnitude has a progress step for the
        // backpack but none for the hip, although the hip's magnitude is computed as well.
        for (Track::TrackIDs id : { Track::DSP_KEVRO_COUNTS_X, Track::DSP_KEVRO_COUNTS_Y, Track::DSP_KEVRO_COUNTS_Z,
                                    Track::DSP_KEVRO_STEPS })
            expected << key(kHip, id, 0);
        if (withBackpack)
            expected << key(kBackpack, Track::DSP_KEVRO_COUNTS_VEC_MAG, 0) << key(kBackpack, Track::DSP_VEC_MAG_ACC, 0);
    }
    // Compared as whole sets, so a surplus step is found as well as a missing one. A new pipeline
    // stage with its own progress key has to be added to the expectation.
    QCOMPARE(p.keysOf(kit), expected);

    if (fromRaw) {
        // The relevant counts are those of the X axis in both cases, computed from raw data here
        // and taken from the X target below.
        QCOMPARE(samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_RELEVANT)),
                 samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_X)));
        QVERIFY(track(kHip, Track::DSP_KEVRO_STEPS));
    } else {
        QCOMPARE(samplesOf(track(kHip, Track::DSP_KEVRO_COUNTS_RELEVANT)), target);
        QVERIFY(!track(kHip, Track::DSP_KEVRO_STEPS));
    }
    // Without backpack the hip unit gets no backpack counts.
    QCOMPARE(track(kHip, Track::DSP_KEVRO_COUNTS_BACKPACK) != nullptr, withBackpack);
}

void TestKevroCounts::singleRequestThatRunsNothing_data()
{
    QTest::addColumn<bool>("knownKit");
    QTest::newRow("kit already processed") << true;
    QTest::newRow("unknown kit id") << false;
}

void TestKevroCounts::singleRequestThatRunsNothing()
{
    QFETCH(bool, knownKit);
    addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_TARGET, { { 128, 4 } });
    KevroKit* kit = addKit(0x51, kHip, 0, KevroKit::STATE_PROCESSED);
    KevroProbe p;
    p.setInputMeasurement(m.get());
    QSignalSpy started(&p, &Processor::processingStarted);
    QSignalSpy ended(&p, &Processor::AllProcessingsDone);
    QSignalSpy stateChanged(kit, &Kit::kitStateChanged);
    // The kit is named by its id in hexadecimal text: "51" is the kit 0x51 added above, and "5f"
    // belongs to none.
    p.startProcessKit(false, knownKit ? QStringLiteral("51") : QStringLiteral("5f"));
    QCOMPARE(started.count(), 0);
    // Unlike a run of all kits, which reports its end even when nothing is to do, a single request
    // that runs nothing emits no end signal.
    QCOMPARE(ended.count(), 0);
    QCOMPARE(stateChanged.count(), 0);
    QCOMPARE(p.counters(), qMakePair(0, 0));
    QVERIFY(!track(kHip, Track::DSP_KEVRO_STEPS_AVG));
}

void TestKevroCounts::abortDuringFirstOfThreeKits()
{
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    QList<KevroKit*> kits;
    for (quint64 i = 0; i < 3; ++i) {
        addRawAxes(kHip + i, 400, walking);
        kits.append(addKit(0x61 + i, kHip + i, 0));
    }
    KevroProbe p;
    p.setInputMeasurement(m.get());
    // The first kit aborts the run inside its pipeline; the others wait there until it has.
    std::mutex mutex;
    std::condition_variable abortSet;
    bool aborted = false;
    // Runs on pool threads. The flag is set under the mutex and tested by a predicate, so a kit
    // that arrives after the notification does not wait for it, and wait_for releases the mutex so
    // that the first kit can get in. The time limit keeps a faulty run from hanging the test.
    p.onVecMag = [&](quint64 serial) {
        std::unique_lock<std::mutex> l(mutex);
        if (serial == kHip) {
            p.stopProcessing();
            aborted = true;
            abortSet.notify_all();
        } else {
            abortSet.wait_for(l, std::chrono::seconds(60), [&] { return aborted; });
        }
    };
    RunResult r;
    runAll(p, false, r);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(aborted);
    QCOMPARE(r.ended, 1);
    // One notification for the whole run, not one for each of the three kits.
    QCOMPARE(r.aborted, 1);
    QCOMPARE(r.done, 0);
    for (KevroKit* kit : kits) {
        // Aborted kits are back in the uploaded state without a processed version, so a later run
        // without force takes them again.
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));
        QCOMPARE(kit->getProcessedVersion(0x600), 0.0);
    }
    // The first kit stopped after its acceleration magnitude: no steps.
    QVERIFY(track(kHip, Track::DSP_KEVRO_STEPS) == nullptr);
}

void TestKevroCounts::atMostFourKitsInsideTheirPipelines()
{
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", false);
    QStringList ids;
    QList<KevroKit*> kits;
    for (quint64 i = 0; i < 5; ++i) {
        addRawAxes(kHip + i, 300, walking);
        kits.append(addKit(0x71 + i, kHip + i, 0));
        ids.append(QString::number(0x71 + i, 16));
    }
    KevroProbe p;
    p.setInputMeasurement(m.get());
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    int entered = 0;
    int most = 0;
    // The first four pipelines wait in a stage until all four are inside, and then a while longer
    // for the fifth (which must not come before one of them has left).
    p.onVecMag = [&](quint64) {
        std::unique_lock<std::mutex> l(mutex);
        ++entered;
        // The highest number seen inside at once. It is updated under the lock together with
        // inside, so even a short overlap is recorded.
        most = std::max(most, ++inside);
        changed.notify_all();
        // Accepting a fifth entry is needed for the fifth kit: it comes in after others have left,
        // may never see four inside, and would otherwise wait the full 60 s.
        changed.wait_for(l, std::chrono::seconds(60), [&] { return inside >= 4 || entered >= 5; });
        // Gives a fifth kit 1.5 s to come in while four are still inside, which would raise most
        // to 5. When the limit holds, the time simply runs out and the pipelines leave one by one.
        changed.wait_for(l, std::chrono::milliseconds(1500), [&] { return entered >= 5; });
        --inside;
        changed.notify_all();
    };
    // Single-kit requests from five threads at once: only the semaphore bounds them.
    QThreadPool callers;
    callers.setMaxThreadCount(5);
    QList<QFuture<void>> runs;
    for (const QString& id : qAsConst(ids))
        runs.append(QtConcurrent::run(&callers, [&p, id]() { p.startProcessKit(false, id); }));
    // startProcessKit returns only after its kit is through, so finished futures mean finished
    // kits. The waiting loop keeps the events of the test thread running meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(runs.cbegin(), runs.cend(), [](const QFuture<void>& f) { return f.isFinished(); }),
                             120000);
    // Exactly four: more would break the limit, fewer would mean that the kits do not run side by
    // side.
    QCOMPARE(most, 4);
    for (KevroKit* kit : kits)
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
    QCOMPARE(p.counters().second, 0);
}

void TestKevroCounts::kitWithoutItsInputsFails_data()
{
    QTest::addColumn<bool>("prefer");
    QTest::addColumn<bool>("withHip");
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("countsTarget");
    QTest::addColumn<bool>("stepsTarget");
    QTest::addColumn<QString>("reason");
    // The setting decides: with target values preferred, raw acceleration is not taken instead.
    QTest::newRow("targets preferred, only raw recorded")
            << true << true << true << false << false << "recorded no Counts Hip X Target, Steps per 2s Target.";
    QTest::newRow("targets preferred, no steps") << true << true << false << true << false
                                                 << "recorded no Steps per 2s Target.";
    // With the setting false the kit falls back to the target values when raw samples are missing,
    // so the reason names the missing targets and not the raw tracks.
    QTest::newRow("raw preferred, nothing recorded")
            << false << true << false << false << false << "recorded no Counts Hip X Target, Steps per 2s Target.";
    QTest::newRow("no hip unit") << true << false << false << false << false << "has no hip unit.";
}

// A kit whose counts and steps cannot be had is not marked processed with empty results: it stays
// uploaded, automatic processing does not retry it, and the run ends failed with the reason,
// while the other kit of the run is processed.
void TestKevroCounts::kitWithoutItsInputsFails()
{
    QFETCH(bool, prefer);
    QFETCH(bool, withHip);
    QFETCH(bool, raw);
    QFETCH(bool, countsTarget);
    QFETCH(bool, stepsTarget);
    QFETCH(QString, reason);
    Helper::getInstance()->setSetting("KEVRO/PreferTargetValues", prefer);
    Samples target;
    for (quint32 n = 128; n <= 128 * 40; n += 128)
        target.append({ n, 300.0 });
    if (raw)
        addRawAxes(kHip, 3000, walking);
    if (countsTarget)
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, target);
    if (stepsTarget)
        addScalarTrack(*m, kHip, Track::DSP_KEVRO_STEPS_TARGET, target);
    // The backpack always has raw data, so the outcome depends on the hip's inputs alone, and a
    // kit with only a backpack is seen to fail in spite of it.
    addRawAxes(kBackpack, 3000, walking);
    KevroKit* failing = addKit(0x81, withHip ? kHip : 0, kBackpack);
    const quint64 otherHip = 0x4a9;
    KevroKit* other = addUploadedKit(0x82, otherHip, target);

    KevroProcessor p;
    p.setInputMeasurement(m.get());
    RunResult r;
    runAll(p, false, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.ended, 1);
    // One failed kit makes the whole run end as failed, although the other kit is processed to the
    // end, as the last checks show.
    QCOMPARE(r.done, 0);
    QCOMPARE(r.aborted, 1);
    QVERIFY2(r.lastText.startsWith("Processing failed: ") && r.lastText.contains(reason)
                     && r.lastText.contains(failing->getName()),
             qPrintable(r.lastText));
    // The hub reports the reason once as an error, with the same text as the progress
    // notification.
    QCOMPARE(r.errors, QStringList { r.lastText });

    QCOMPARE(failing->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));
    QCOMPARE(failing->getProcessedVersion(0x600), 0.0);
    QVERIFY(failing->processingFailed());
    // No stage ran for it: nothing written.
    for (Track::TrackIDs id : { Track::DSP_KEVRO_COUNTS_RELEVANT, Track::DSP_KEVRO_COUNTS_BACKPACK,
                                Track::DSP_KEVRO_TOTAL_EE, Track::DSP_KEVRO_DAILY_STAT })
        QVERIFY2(!track(kHip, id), qPrintable(QString::number(id)));
    QVERIFY(!track(kBackpack, Track::DSP_KEVRO_COUNTS_VEC_MAG));

    QCOMPARE(other->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
    QVERIFY(!other->processingFailed());
    QVERIFY(track(otherHip, Track::DSP_KEVRO_TOTAL_EE) && track(otherHip, Track::DSP_KEVRO_TOTAL_EE)->getNumberOfSamples() > 0);
}

void TestKevroCounts::kitNotUploadedIsNotProcessed_data()
{
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("withUnits");
    QTest::addColumn<int>("state");
    QTest::newRow("kit without units, never started") << false << false << int(KevroKit::STATE_CONFIGURED);
    QTest::newRow("kit without units, forced run") << true << false << int(KevroKit::STATE_CONFIGURED);
    QTest::newRow("kit with units, never started, forced run") << true << true << int(KevroKit::STATE_CONFIGURED);
}

// The run of all kits (forced or not) takes only kits that were started: a kit without units or
// never started keeps its state, fails nothing and is not counted, while the uploaded kit is
// processed.
void TestKevroCounts::kitNotUploadedIsNotProcessed()
{
    QFETCH(bool, force);
    QFETCH(bool, withUnits);
    QFETCH(int, state);
    Samples target;
    for (quint32 n = 128; n <= 128 * 40; n += 128)
        target.append({ n, 300.0 });
    KevroKit* idle = addKit(0x91, withUnits ? kHip : 0, withUnits ? kBackpack : 0, state);
    KevroKit* uploaded = addUploadedKit(0x92, 0x4b9, target);

    KevroProcessor p;
    p.setInputMeasurement(m.get());
    // Separate from the context inside runAll, which exists only during that call. The queued
    // reports are delivered while runAll handles events, so the list is complete when it returns.
    QObject context;
    QList<int> totals;
    connect(&p, &Processor::newProcessingState, &context,
            [&totals](int, int total, QMap<QString, QString>) { totals.append(total); }, Qt::QueuedConnection);
    RunResult r;
    runAll(p, force, r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.ended, 1);
    QCOMPARE(r.aborted, 0);
    QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(" | ")));
    // Force repeats kits that are already processed, but does not start one that is only
    // configured.
    QCOMPARE(idle->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), state);
    QVERIFY(!idle->processingFailed());
    QCOMPARE(uploaded->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSED));
    // The run counted the uploaded kit only.
    QVERIFY(!totals.isEmpty());
    for (int total : qAsConst(totals))
        QCOMPARE(total, 1);
}

// The moc include below has to follow the class, because the meta object code of a Q_OBJECT class
// defined in a .cpp file needs the full definition in the same unit.
VELKOR_TEST_GUILESS_MAIN(TestKevroCounts)
#include "tst_kevrocounts.moc"
