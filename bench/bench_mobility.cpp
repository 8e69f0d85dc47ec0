// One simulated day of the bed (20 samples a second, 8 load-cell channels) through the mobility
// algorithm as the bedside controller drives it: per sample quantisation, centre of mass and
// force into the position and force tracks; per second the mobility state, the block copy, the
// windowed statistics, occupancy and movement detection; per minute the 60-second statistics and
// the microactivity. The reference is a bare loop doing the same arithmetic over plain arrays.
// Prints "GOAL mobility_day <ratio> >= 0.25" (bare time over ours) and INFO lines on where our
// time goes. The short mode of bench/run.sh runs the whole day too, in fewer iterations.
#include "BenchSupport.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackAppendBatch.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr quint32 kRate = 20;
constexpr quint32 kSamples = 24u * 3600u * kRate;  // 1,728,000
constexpr int kChannels = 8;
// Same channel order as in dayOfSamples(): the first four cells count positive and the last four
// negative, so the sign of the centre of mass shows which half carries more load.
constexpr double kLevers[kChannels] = { 40, 325, 325, 40, -40, -325, -325, -40 };

// CPU seconds of this thread: the day's work on one core, without the waits for the disk.
double threadCpuSeconds()
{
    timespec ts {};
    // This clock advances only while the calling thread runs, so work done by other threads does
    // not show up in the CPU figures.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Called while the benchmarks are registered, so it runs before main(). An unset or non-numeric
// variable reads as 0, which selects the full iteration counts.
bool shortMode()
{
    return qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1;
}

// The day's calibrated channel values: a patient of about 75 kg who sleeps still from 22:00 to
// 6:00 (long enough for the immobility warning and alarm), turns over every 15 minutes during
// the day (8 seconds of movement to a new position along the bed, large and small steps), and
// leaves the bed twice for half an hour; load-cell noise of a few counts.
const std::vector<qint32>& dayOfSamples()
{
    // Built once and shared by both benchmarks, so they work on identical input. Channel c of
    // sample n lies at n * 8 + c, about 55 MB in all.
    static std::vector<qint32> day = [] {
        std::vector<qint32> v(size_t(kSamples) * kChannels);
        quint32 noise = 12345;
        auto next = [&noise]() {
            // The fixed seed and the defined wrap-around of unsigned arithmetic give the same
            // noise in each run. The result lies between -48 and 48.
            noise = noise * 1103515245u + 12345u;
            return int((noise >> 16) % 97) - 48;
        };
        // Turns 0 to 6 give the shares 0.35, 0.60, 0.50, 0.40, 0.65, 0.55 and 0.45, then the
        // pattern repeats. Consecutive turns therefore differ by either +0.25 or -0.10.
        auto headShare = [](quint32 turn) { return 0.35 + 0.05 * double((turn * 5) % 7); };
        for (quint32 n = 0; n < kSamples; ++n) {
            const quint32 second = n / kRate;
            const quint32 hour = second / 3600;
            const bool away = (second >= 3 * 3600 && second < 3 * 3600 + 1800)
                || (second >= 15 * 3600 && second < 15 * 3600 + 1800);
            const bool daytime = hour >= 6 && hour < 22;
            // At 6:00 the turn number is already 21600 / 900 = 24, so the turn - 1 below cannot
            // wrap below zero.
            const quint32 turn = daytime ? second / 900 : 0;
            const quint32 intoTurn = second % 900;
            double head = headShare(turn);
            double wobble = 0.0;
            if (daytime && intoTurn < 8) {
                const double before = headShare(turn - 1);
                // Moves linearly from the old share to the new one over 160 samples: four seconds
                // in, n % 18000 is 80 and the head is half way.
                head = before + (head - before) * (double(n % (900 * kRate)) / (8.0 * kRate));
                // The wobble swings the position by about 0.06 * 325 = 19.5, a variance near 190.
                // The steady ramp alone stays just below the 12.2 that BM_BareDay needs to see a
                // movement, even for the large step.
                wobble = 0.06 * std::sin(0.9 * double(n));
            }
            const double weight = away ? 0.0 : 75000.0 * 32.0 / 8.0;  // counts per cell, before quantisation
            // The wobble is added on one side and taken off on the other, so the shares still sum
            // to 4 and only the position moves, not the force. With kLevers the position is about
            // 365 * head - 182.5, so a share of 0.35 lies near -55 and 0.60 near 37.
            const double share[kChannels] = { head, head + wobble, head + wobble, head,
                                              1 - head, 1 - head - wobble, 1 - head - wobble, 1 - head };
            // The offset of 800 remains when the bed is empty, so the quantised total is then
            // about 200 and not zero. Noise cannot push a value below 752, so no sample is
            // negative.
            for (int c = 0; c < kChannels; ++c)
                v[size_t(n) * kChannels + size_t(c)] = qint32(weight * share[c]) + 800 + next();
        }
        return v;
    }();
    return day;
}

std::unique_ptr<Track> bedTrack(Track::TrackIDs id, quint64 measurement)
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(id);
    std::unique_ptr<Track> t(new Track(&settings));
    t->setMeasurementId(measurement);
    t->setDeviceSerial(0x7b);
    return t;
}

// The bed measurement's tracks that the algorithm reads and writes.
struct BedTracks
{
    explicit BedTracks(quint64 measurement)
        : position(bedTrack(Track::K77_POSITION, measurement)),
          positionMean(bedTrack(Track::K77_POSITION_MEAN, measurement)),
          positionVariance(bedTrack(Track::K77_POSITION_VARIANCE, measurement)),
          force(bedTrack(Track::K77_TOTAL_FORCE, measurement)),
          forceMean(bedTrack(Track::K77_FORCE_MEAN, measurement)),
          forceVariance(bedTrack(Track::K77_FORCE_VARIANCE, measurement)),
          positionMean60(bedTrack(Track::K77_POSITION_MEAN_60s, measurement)),
          positionVariance60(bedTrack(Track::K77_POSITION_VARIANCE_60s, measurement)),
          forceMean60(bedTrack(Track::K77_FORCE_MEAN_60s, measurement)),
          forceVariance60(bedTrack(Track::K77_FORCE_VARIANCE_60s, measurement)),
          micro60(bedTrack(Track::K77_MICROACTIVITY_60s, measurement)),
          micro15(bedTrack(Track::K77_MICROACTIVITY_15min, measurement))
    {
    }
    // The tracks are owned here, while the algorithm and the append batches work with raw pointers
    // to them. The struct must stay alive as long as those calls are made.
    std::unique_ptr<Track> position, positionMean, positionVariance, force, forceMean, forceVariance;
    std::unique_ptr<Track> positionMean60, positionVariance60, forceMean60, forceVariance60, micro60, micro15;
};

// Incremented before each use, so no two iterations write tracks under the same measurement id.
quint64 g_nextMeasurement = 0x75BCD15;
// Relevant movements, alarms and the last per-second mean position: both loops must follow the
// same day.
struct Check
{
    int relevant = 0;
    int alarms = 0;
    double position = 0.0;
} g_checkOurs, g_checkBare;
// Seconds of our day by phase, of the best iteration.
struct Phases
{
    // The microactivity time is also contained in perMinute, so adding up all four fields would
    // count it twice.
    double perSample = 0, perSecond = 0, perMinute = 0, microactivity = 0;
} g_phases;

void BM_MobilityDay(benchmark::State& state)
{
    const std::vector<qint32>& day = dayOfSamples();
    for (auto _ : state) {
        state.PauseTiming();
        auto tracks = std::make_unique<BedTracks>(++g_nextMeasurement);
        auto algo = std::make_unique<AlgoV2Library>();
        algo->initialize(0);
        // Corresponds to the start of the bare loop, where nobody is in bed and the light is 0.
        algo->setMobilityState(Monitoring::NOT_OCCUPIED);
        Phases phases;
        qint32 block[kRate * kChannels];
        QVector<int> calibrated(kChannels);
        QVector<int> q(kChannels);
        int relevant = 0;
        int alarms = 0;
        AlgoV2Library* a = algo.get();
        TrackAppendBatch positionBatch;
        TrackAppendBatch forceBatch;
        positionBatch.setTrack(tracks->position.get());
        forceBatch.setTrack(tracks->force.get());
        // Adds the movement's own relevance flag instead of counting signals. The lambda holds a
        // reference to the local counter; the connection ends with its sender, which is destroyed
        // before the counter goes out of scope.
        QObject::connect(a, &AlgoV2Library::newRelevantMovement,
                         [a, &relevant]() { relevant += a->getLastMovement()->getIsRelevant(); });
        state.ResumeTiming();

        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        // The phases start at the same instant as the whole run, and each later phase starts where
        // the previous one stopped, so together they cover the loop without gaps.
        auto phaseStart = start;
        quint32 inSecond = 0;
        quint32 inMinute = 0;
        // Lives outside the loop body's calculations because the occupancy check once a second
        // uses the force of the latest sample.
        double force = 0.0;
        for (quint32 n = 0; n < kSamples; ++n) {
            const qint32* raw = &day[size_t(n) * kChannels];
            // Set before the other calls for this sample, so the per-second and per-minute steps
            // run under the number of the last sample of their period, 19 for the first second.
            algo->setSampleNumber(n);
            std::copy(raw, raw + kChannels, calibrated.begin());
            algo->quantizeSensorData(calibrated, q);
            const double position = algo->centerMassPerSample(q);
            force = algo->calcTotalForce(q);
            positionBatch.addScalar(n, position);
            forceBatch.addScalar(n, force);
            std::copy(raw, raw + kChannels, block + inSecond * kChannels);
            if (++inSecond < kRate)
                continue;
            inSecond = 0;
            // As the bed sample path: a second's samples go to their tracks in one batch each.
            positionBatch.store();
            // Both batches must reach their tracks before MeanAndVariance is given those tracks as
            // input. The day is a multiple of 20 samples, so the last sample also triggers a store
            // and nothing is left over.
            forceBatch.store();

            auto t = Clock::now();
            phases.perSample += std::chrono::duration<double>(t - phaseStart).count();
            phaseStart = t;
            // Taken before secondPassed() so that only the change into the alarm state counts. An
            // alarm that lasts for hours is still one alarm.
            const Monitoring::TrafficLightStates before = algo->getMobilityState();
            algo->secondPassed();
            alarms += before != Monitoring::ALARM_ACTIVITY && algo->getMobilityState() == Monitoring::ALARM_ACTIVITY;
            algo->ProvideData(block, kChannels, kRate);
            BedTracks& b = *tracks;
            algo->MeanAndVariance(b.position.get(), b.positionMean.get(), b.positionVariance.get(), 20, true);
            algo->MeanAndVariance(b.force.get(), b.forceMean.get(), b.forceVariance.get(), 20, true);
            // Has to come before GetIsOccupied(), whose answer then decides on the step detection
            // and on the minute's statistics.
            algo->simpleBedOccupancyDetection(force * algo->getWeightFactor());
            const bool occupied = algo->GetIsOccupied();
            if (occupied)
                algo->stepDetectionStateMachine();
            t = Clock::now();
            phases.perSecond += std::chrono::duration<double>(t - phaseStart).count();
            phaseStart = t;
            if (++inMinute < 60)
                continue;
            inMinute = 0;

            algo->MeanAndVariance(b.position.get(), b.positionMean60.get(), b.positionVariance60.get(), 1200, occupied);
            algo->MeanAndVariance(b.force.get(), b.forceMean60.get(), b.forceVariance60.get(), 1200, occupied);
            const auto micro = Clock::now();
            // Takes the position variance track that the 1200-sample call above has just extended,
            // so these calls cannot change places.
            algo->calcMicroactivity(b.positionVariance60.get(), b.micro60.get(), b.micro15.get(), occupied);
            t = Clock::now();
            phases.microactivity += std::chrono::duration<double>(t - micro).count();
            phases.perMinute += std::chrono::duration<double>(t - phaseStart).count();
            phaseStart = t;
        }
        const double seconds = since(start);
        record("mobility_day", seconds);
        record("mobility_day_cpu", threadCpuSeconds() - cpuStart);
        // The comparison follows record() and uses <=, so an iteration that has just become the
        // best matches its own time and its phases are kept.
        if (seconds <= bestSeconds()["mobility_day"])
            g_phases = phases;
        g_checkOurs = { relevant, alarms, algo->getCurrentMeanPosition() };

        state.PauseTiming();
        // The algorithm goes before the tracks it was handed. Both are torn down with the timer
        // paused and after the recorded time was taken.
        algo.reset();
        tracks.reset();
        state.ResumeTiming();
    }
}

// Mean and population variance of values[first..last] (differences to the first value).
inline void windowStats(const std::vector<double>& values, size_t first, size_t last, double* mean, double* variance)
{
    // Subtracting the first value keeps the squares small. Forces near 37,700 would otherwise give
    // squares above a billion, and a variance of a few units would suffer from rounding. The
    // window must hold at least one value.
    const double shift = values[first];
    double sum = 0.0;
    double squares = 0.0;
    for (size_t i = first; i <= last; ++i) {
        const double d = values[i] - shift;
        sum += d;
        squares += d * d;
    }
    // Both ends belong to the window. For 10, 12, 14 the differences are 0, 2, 4, so the mean is
    // 10 + 6 / 3 = 12 and the variance (20 - 36 / 3) / 3 = 2.67. The lower bound of 0 catches tiny
    // negative results from rounding.
    const double n = double(last - first + 1);
    *mean = shift + sum / n;
    *variance = std::max(0.0, (squares - sum * sum / n) / n);
}

// Gives the number of the highest limit that the value exceeds, which requires ascending limits.
// With the force limits 250 gives level 3, exactly 25 gives 0, and anything above 2025 gives 9.
inline int levelAbove(double value, const double (&limits)[9])
{
    for (int k = 9; k >= 1; --k) {
        if (value > limits[k - 1])
            return k;
    }
    return 0;
}

void BM_BareDay(benchmark::State& state)
{
    // Limits for a variance: they are the squares of 5, 10, 15 and so on up to 45, so the levels
    // are even steps of the standard deviation.
    static constexpr double kForceLimits[9] = { 25, 100, 225, 400, 625, 900, 1225, 1600, 2025 };
    static constexpr double kDisplacementLimits[9] = { 2, 10, 15, 20, 25, 30, 40, 50, 70 };
    const std::vector<qint32>& day = dayOfSamples();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> position, force, perSecond, perMinute, micro60, micro15;
        std::vector<std::pair<quint32, double>> movementEnds;
        state.ResumeTiming();

        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        // The memory is reserved inside the timed part, so the bare time includes the allocation
        // but no regrowth of the two large arrays.
        position.reserve(kSamples);
        force.reserve(kSamples);
        qint32 block[kRate * kChannels];
        qint32 kept[kRate * kChannels];
        quint32 inSecond = 0;
        quint32 inMinute = 0;
        bool occupied = false;
        // 0 before the first movement, 1 moving, 3 settling, 2 at rest.
        int moveState = 0;
        int quiet = 0;
        double moveStart = 0.0;
        double lastStart = 0.0;
        double lastEnd = 0.0;
        double posMean = 0.0;
        double posVariance = 0.0;
        // Both levels keep their value between seconds: the minute step uses the force level of
        // its last second and the displacement of the latest finished movement, however long ago
        // that was.
        int forceLevel = 0;
        int displacementLevel = 0;
        quint32 lastMovement = 0;
        // 0 until the bed is first occupied, then 2 normal, 3 warning and 4 alarm.
        int light = 0;
        int relevant = 0;
        int alarms = 0;
        for (quint32 n = 0; n < kSamples; ++n) {
            const qint32* raw = &day[size_t(n) * kChannels];
            double weighted = 0.0;
            double total = 0.0;
            for (int c = 0; c < kChannels; ++c) {
                // Divides by 32 and rounds down: 800 becomes 25 and 799 becomes 24.
                const int q = raw[c] >> 5;
                weighted += kLevers[c] * q;
                total += q;
            }
            position.push_back(total == 0.0 ? 0.0 : weighted / total);
            force.push_back(total);
            std::memcpy(block + inSecond * kChannels, raw, sizeof(qint32) * kChannels);
            if (++inSecond < kRate)
                continue;
            inSecond = 0;

            // Mobility light: warning after 1.5 h, alarm after 2 h without a judged movement.
            const qint64 elapsed = (qint64(n) - qint64(lastMovement)) * 1000 / kRate;
            // The times are milliseconds, so the warning needs more than 108,000 samples and the
            // alarm more than 144,000. As in the other loop, this check precedes the second's
            // movement detection, and the alarm counts once because the light then stays at 4
            // until it is reset.
            if (light == 2 && elapsed > 5400000)
                light = 3;
            else if (light == 3 && elapsed > 7200000) {
                light = 4;
                ++alarms;
            }
            // Stands for the block copy of ProvideData. Nothing here reads the copy, which is why
            // it is passed to DoNotOptimize at the end.
            std::memcpy(kept, block, sizeof(block));
            // The window includes sample n and so holds 21 values: for n = 39 it runs from 19 to
            // 39. The first second, with n = 19, has only 20.
            const size_t first = n >= 20 ? n - 20 : 0;
            double mean, variance;
            windowStats(position, first, n, &posMean, &posVariance);
            perSecond.push_back(posMean);
            perSecond.push_back(posVariance);
            windowStats(force, first, n, &mean, &variance);
            perSecond.push_back(mean);
            perSecond.push_back(variance);
            // The variance is that of the force here, because the second windowStats call has
            // overwritten the scratch values. The position's results have their own variables.
            forceLevel = levelAbove(variance, kForceLimits);
            // An occupied bed gives about 37,700 * 1.4144 = 53,300 and an empty one about 280, so
            // noise cannot flip the result.
            const bool nowOccupied = total * 1.4144 > 3500.0;
            // Getting into bed restarts the immobility time and sets the light to normal. Leaving
            // changes neither.
            if (nowOccupied != occupied) {
                occupied = nowOccupied;
                if (occupied) {
                    lastMovement = n;
                    light = 2;
                }
            }
            if (occupied) {
                const bool dynamic = posVariance > 12.2;
                // A movement starts when the position becomes unsteady, and once without that in
                // the first occupied second. Unrest while settling also leads here and replaces
                // the start position.
                if (moveState != 1 && (dynamic || moveState == 0)) {
                    moveState = 1;
                    moveStart = posMean;
                } else if (moveState == 1 && !dynamic) {
                    moveState = 3;
                    quiet = 0;
                } else if (moveState == 3 && !dynamic && ++quiet >= 16) {
                    // Quiet seconds are counted from the one after settling began, so the end is
                    // recognised 16 seconds after the first quiet second. Shorter pauses do not
                    // finish a movement.
                    moveState = 2;
                    const double d = posMean - moveStart;
                    displacementLevel = levelAbove(std::fabs(d), kDisplacementLimits);
                    movementEnds.erase(std::remove_if(movementEnds.begin(), movementEnds.end(),
                                                      [n](const std::pair<quint32, double>& m) {
                                                          // Ends older than 12,000 samples, or ten minutes, no
                                                          // longer count towards the spread of small
                                                          // movements.
                                                          return qint64(n) - qint64(m.first) > 12000;
                                                      }),
                                       movementEnds.end());
                    int judged = 0;  // 1 relevant, -1 not relevant, 0 not judged
                    if (std::fabs(d) > 40.0) {
                        judged = 1;
                        movementEnds.clear();
                    } else if (std::fabs(d) > 20.0) {
                        // A medium step is relevant only if it ends far from where the last judged
                        // movement began or ended. After a movement from 0 to 90, a step to 54 is
                        // 36 from the end but 54 from the start, so it counts. Otherwise it stays
                        // unjudged.
                        if (std::fabs(lastStart - posMean) > 40.0 || std::fabs(lastEnd - posMean) > 40.0)
                            judged = 1;
                    } else {
                        // Small steps are judged by the spread of their end positions: ends at 10,
                        // 25, 38 and 52 span 42 and make the last one relevant. The new end is
                        // added first, so the list is not empty when front() is read.
                        movementEnds.emplace_back(n, posMean);
                        double lo = movementEnds.front().second;
                        double hi = lo;
                        for (const auto& m : movementEnds) {
                            lo = std::min(lo, m.second);
                            hi = std::max(hi, m.second);
                        }
                        judged = hi - lo > 40.0 ? 1 : -1;
                        // Starts a new collection, so the same small steps cannot make a second
                        // movement relevant.
                        if (judged == 1)
                            movementEnds.clear();
                    }
                    // A movement judged not relevant also restarts the immobility time and resets
                    // the light. Only an unjudged one leaves the time running and the reference
                    // positions unchanged.
                    if (judged != 0) {
                        relevant += judged > 0;
                        lastStart = moveStart;
                        lastEnd = posMean;
                        lastMovement = n;
                        light = 2;
                    }
                }
            }
            if (++inMinute < 60)
                continue;
            inMinute = 0;

            const size_t firstMinute = n >= 1200 ? n - 1200 : 0;
            windowStats(position, firstMinute, n, &mean, &variance);
            // An empty bed still adds zeros, so the array gets its four entries each minute.
            perMinute.push_back(occupied ? mean : 0.0);
            perMinute.push_back(occupied ? variance : 0.0);
            windowStats(force, firstMinute, n, &mean, &variance);
            perMinute.push_back(occupied ? mean : 0.0);
            perMinute.push_back(occupied ? variance : 0.0);
            // Levels 1 to 3 mean a displacement of more than 2 and at most 20.
            const bool small = displacementLevel >= 1 && displacementLevel <= 3;
            // The division is between integers and drops the remainder: a small displacement with
            // force level 3 gives (9 + 12) / 5 = 4. The highest possible result is 45 / 5 = 9.
            micro60.push_back(occupied ? double(((small ? 9 : 0) + 4 * forceLevel) / 5) : 0.0);
            // Minutes end at n = 1199, 2399 and so on, so the first average is formed at n = 9599
            // from eight values. From the sixteenth minute on it covers the latest 16.
            if (n > 9000) {
                const size_t count = std::min<size_t>(micro60.size(), 16);
                double sum = 0.0;
                for (size_t i = micro60.size() - count; i < micro60.size(); ++i)
                    sum += micro60[i];
                micro15.push_back(occupied ? sum / double(count) : 0.0);
            }
        }
        // Results that are not used further must count as used, or the optimiser could remove the
        // work that is being measured.
        benchmark::DoNotOptimize(kept);
        benchmark::DoNotOptimize(micro15.data());
        benchmark::DoNotOptimize(perMinute.data());
        benchmark::DoNotOptimize(perSecond.data());
        record("bare_day", since(start));
        record("bare_day_cpu", threadCpuSeconds() - cpuStart);
        benchmark::DoNotOptimize(light);
        g_checkBare = { relevant, alarms, posMean };
    }
}

BENCHMARK(BM_BareDay)->Unit(benchmark::kMillisecond)->Iterations(shortMode() ? 2 : 5);
BENCHMARK(BM_MobilityDay)->Unit(benchmark::kMillisecond)->Iterations(shortMode() ? 1 : 3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // Comes before any track is created, so the benchmark's data go to the temporary directory.
    // That directory is removed when root is destroyed, so root has to live until the end of
    // main().
    if (!useTemporaryStorage(root))
        return 1;
    // Matches the two hours after which the bare loop raises its alarm; with another value the
    // alarm counts would not be comparable. It is set before any algorithm object is created.
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", 2);
    dayOfSamples();  // generated before any timing
    runQuietly(&argc, argv);

    goal("mobility_day", speedRatio("bare_day", "mobility_day"), 0.25);
    const auto& best = bestSeconds();
    // A benchmark left out by a command-line filter has no entry, and at() would throw for it, so
    // its time is reported as 0.
    const double ours = best.count("mobility_day") ? best.at("mobility_day") : 0.0;
    const double bare = best.count("bare_day") ? best.at("bare_day") : 0.0;
    std::printf("INFO mobility_day: ours %.3f s, bare %.3f s for %u samples\n", ours, bare, kSamples);
    const double oursCpu = best.count("mobility_day_cpu") ? best.at("mobility_day_cpu") : 0.0;
    const double bareCpu = best.count("bare_day_cpu") ? best.at("bare_day_cpu") : 0.0;
    std::printf("INFO mobility_day CPU of one core: ours %.3f s, bare %.3f s, ratio %.3f\n", oursCpu, bareCpu,
                speedRatio("bare_day_cpu", "mobility_day_cpu"));
    std::printf("INFO mobility_day phases: per sample with the two track appends %.3f s, per second %.3f s, "
                "per minute %.3f s (of it the microactivity step %.3f s)\n",
                g_phases.perSample, g_phases.perSecond, g_phases.perMinute, g_phases.microactivity);
    // Without a mobility run the difference is 0, and the condition avoids dividing by it.
    std::printf("INFO mobility_day ratio without the microactivity step: %.3f\n",
                ours - g_phases.microactivity > 0 ? bare / (ours - g_phases.microactivity) : 0.0);
    std::printf("INFO mobility_day checks (ours / bare): relevant movements %d / %d, alarms %d / %d, last mean "
                "position %.3f / %.3f\n",
                g_checkOurs.relevant, g_checkBare.relevant, g_checkOurs.alarms, g_checkBare.alarms,
                g_checkOurs.position, g_checkBare.position);
    return 0;
}
