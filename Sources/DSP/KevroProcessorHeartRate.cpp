// The heart-rate stages of the activity processor: the belt's heart rate on the 2-second grid with
// short gaps filled, the heart rate above the resting heart rate, the resting and maximum heart
// rate of the recording (kept in the kit), heart-rate zones and heart-rate variability from the
// RR intervals. Every stage reads its sources chunk by chunk or page by page.

#include "DSP/KevroProcessor.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Log/LoggingCategories.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>
#include <QMap>

#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <vector>

namespace {

// 2 seconds at 64 samples per second.
constexpr quint32 kKevroHrGridStep = 128;
constexpr quint32 kKevroHrLastSample = std::numeric_limits<quint32>::max();
// A gap of at least 3 and at most 600 whole seconds between two 2-second heart rates is filled.
constexpr quint32 kKevroHrMinGapSeconds = 3;
constexpr quint32 kKevroHrMaxGapSeconds = 600;
// The resting-heart-rate window: 6 minutes, in two halves of 3 minutes that share their middle.
constexpr quint32 kKevroHrRestWindow = 23040;
constexpr quint32 kKevroHrRestHalf = 11520;
// A half is usable with more than this many of its 91 grid points.
constexpr int kKevroHrRestMinHalfSamples = 89;
// The resting heart rate is the mean of the minute after the window's middle.
constexpr int kKevroHrRestMeanSamples = 30;
constexpr double kKevroHrNoRestingHr = 255.0;
// Window starts examined per page of the resting-heart-rate search (781 grid steps).
constexpr quint32 kKevroHrRestPage = 781 * kKevroHrGridStep;
// The variability window spans at most 10 minutes of sample numbers.
constexpr quint32 kKevroHrvWindow = 38400;

double kevroHrJsonValue(const QJsonObject& object)
{
    return object.value(QStringLiteral("value")).toDouble();
}

// Both resting-heart-rate rules need a 2-second heart rate of at least two samples.
bool kevroHrRestingSourceUsable(Track* source)
{
    if (!source) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calcRestingHeartRate not found, aborting.";
        return false;
    }
    if (source->getNumberOfSamples() < 2) {
        qCDebug(vkDsp).noquote() << " number of samples of ble heart rate track too low, calcRestingHeartRate "
                                    "aborting.";
        return false;
    }
    return true;
}

// The kit's resting heart rate (a user value first) drawn as a line from `first` to `last`.
void kevroHrDrawRestingLine(Track* line, KevroKit* kit, quint32 first, quint32 last)
{
    const double resting = kevroHrJsonValue(kit->getRestingHR());
    line->addScalarSample(first, resting);
    if (last > first)
        line->addScalarSample(last, resting);
    line->saveAndReleaseData();
}

} // namespace

QPair<QList<unsigned int>, QList<double>> KevroProcessor::readScalarRange(Track* track, quint32 from, quint32 to)
{
    track->requestData(from, to);
    auto pairs = track->getScalarSamplePairs(from, to);
    track->releaseData(from, to);
    return pairs;
}

void KevroProcessor::mapScalarTrack(Track* source, Track* dest, const std::function<double(double)>& transform)
{
    waitForTrack(source, "KevroProcessor::mapScalarTrack");
    std::vector<double> values;
    for (const auto& range : chunkSampleRanges(source)) {
        const auto pairs = readScalarRange(source, range.first, range.second);
        const std::vector<quint32> numbers(pairs.first.cbegin(), pairs.first.cend());
        values.clear();
        for (double v : pairs.second)
            values.push_back(transform(v));
        dest->addScalarSamples(numbers.data(), values.data(), numbers.size());
    }
    dest->saveAndReleaseData();
}

bool KevroProcessor::calcHrAverage2s(quint64 hipSerial)
{
    Track* source = deviceTrack(hipSerial, Track::BLE_HEARTRATE);
    if (!source) {
        if (Track* empty = makeFreshTrack(hipSerial, Track::BLE_HEARTRATE))
            empty->saveAndReleaseData();
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calc HR Average not found, adding empty track for "
                                    "remainder of classification to work.";
        return false;
    }
    Track* dest = makeFreshTrack(hipSerial, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    if (!dest)
        return false;
    waitForTrack(source, "KevroProcessor::calcHrAverage2s");
    const quint32 last = source->getMaxSampleNumber();

    // Each grid point i averages the valid readings in [i - 128, i + 128]; a reading at n feeds
    // the two or three grid points around it. A point is complete once a reading beyond
    // i + 128 has been seen, and is written then, so only a few points are pending at a time.
    std::map<quint32, QPair<double, int>> pending;
    std::vector<quint32> outNumbers;
    std::vector<double> outValues;
    auto flushBelow = [&](quint64 limit) {
        while (!pending.empty() && quint64(pending.begin()->first) + kKevroHrGridStep < limit) {
            const auto& point = *pending.begin();
            outNumbers.push_back(point.first);
            outValues.push_back(point.second.first / point.second.second);
            pending.erase(pending.begin());
        }
    };
    for (const auto& range : chunkSampleRanges(source)) {
        const auto pairs = readScalarRange(source, range.first, range.second);
        outNumbers.clear();
        outValues.clear();
        for (int k = 0; k < pairs.first.size(); ++k) {
            const quint32 n = pairs.first.at(k);
            const double v = pairs.second.at(k);
            flushBelow(n);
            if (!(v >= Track::kMinValidHeartRate && v <= Track::kMaxValidHeartRate))
                continue;
            // From the first grid point whose window [i - 128, i + 128] holds n.
            const quint64 below = n > kKevroHrGridStep ? n - kKevroHrGridStep : 0;
            const quint64 first = (below + kKevroHrGridStep - 1) / kKevroHrGridStep * kKevroHrGridStep;
            for (quint64 i = first; i <= quint64(n) + kKevroHrGridStep && i < last; i += kKevroHrGridStep) {
                auto& acc = pending[quint32(i)];
                acc.first += v;
                acc.second += 1;
            }
        }
        dest->addScalarSamples(outNumbers.data(), outValues.data(), outNumbers.size());
    }
    outNumbers.clear();
    outValues.clear();
    flushBelow(std::numeric_limits<quint64>::max());
    dest->addScalarSamples(outNumbers.data(), outValues.data(), outNumbers.size());
    dest->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcInterpolatedHeartrate2s(quint64 hipSerial)
{
    Track* source = deviceTrack(hipSerial, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    if (!source) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calc HR Average not found, adding empty track for "
                                    "remainder of classification to work.";
        source = makeFreshTrack(hipSerial, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    }
    Track* filled = makeFreshTrack(hipSerial, Track::DSP_KEVRO_HEARTRATE_INTERPOLATION);
    Track* scratch = makeFreshTrack(hipSerial, Track::DSP_TEST);
    if (!source || !filled || !scratch)
        return true;
    waitForTrack(source, "KevroProcessor::calcInterpolatedHeartrate2s");

    quint64 filledCount = 0;
    std::vector<quint32> scratchNumbers;
    std::vector<double> scratchValues;
    std::vector<quint32> filledNumbers;
    std::vector<double> filledValues;
    for (const auto& range : chunkSampleRanges(source)) {
        const auto pairs = readScalarRange(source, range.first, range.second);
        scratchNumbers.clear();
        scratchValues.clear();
        filledNumbers.clear();
        filledValues.clear();
        const int count = pairs.first.size();
        for (int k = 0; k < count; ++k) {
            const quint32 n1 = pairs.first.at(k);
            const double v1 = pairs.second.at(k);
            scratchNumbers.push_back(n1);
            scratchValues.push_back(v1);
            // The last sample of a chunk has no partner: gaps across chunks stay open.
            if (k + 1 >= count)
                continue;
            const quint32 n2 = pairs.first.at(k + 1);
            const double v2 = pairs.second.at(k + 1);
            const quint32 gap = n2 - n1;
            const quint32 seconds = gap / 64;
            if (seconds < kKevroHrMinGapSeconds || seconds > kKevroHrMaxGapSeconds)
                continue;
            for (quint64 n = quint64(n1) + kKevroHrGridStep; n < n2; n += kKevroHrGridStep) {
                const double v = v1 + double(n - n1) * (v2 - v1) / double(gap);
                scratchNumbers.push_back(quint32(n));
                scratchValues.push_back(v);
                filledNumbers.push_back(quint32(n));
                filledValues.push_back(v);
                ++filledCount;
            }
        }
        scratch->addScalarSamples(scratchNumbers.data(), scratchValues.data(), scratchNumbers.size());
        filled->addScalarSamples(filledNumbers.data(), filledValues.data(), filledNumbers.size());
    }
    qCDebug(vkDsp).noquote() << "*** totally interpolated " << filledCount << " samples ";

    source->clearSamples();
    source->releaseData(0, kKevroHrLastSample);
    scratch->saveAndReleaseData();
    // From here on the 2-second heart rate holds the averages with the gaps filled.
    CopyTrack(hipSerial, Track::DSP_TEST, hipSerial, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    filled->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcRelativeHr(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* source = deviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    Track* dest = source ? makeFreshTrack(hip, Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR) : nullptr;
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calc HR Averag not found, aborting.";
        return false;
    }
    const double resting = kevroHrJsonValue(kit->getRestingHR());
    qCDebug(vkDsp).noquote() << " Resting heart rate for calculating relative heart rate: " << resting;
    mapScalarTrack(source, dest, [resting](double v) { return qMax(0.0, v - resting); });
    return true;
}

bool KevroProcessor::calcRestingHeartRateNew(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* source = deviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    if (!kevroHrRestingSourceUsable(source))
        return false;
    const quint32 last = source->getMaxSampleNumber();
    if (last < kKevroHrRestWindow)
        return false;
    Track* filledIn = deviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_INTERPOLATION);

    // Window starts f = 0, 128, ... up to last - 6 min, page by page. Within a page the two
    // halves and the filled-in samples are counted with running indices into the page's samples.
    double best = kKevroHrNoRestingHr;
    const quint32 lastStart = last - kKevroHrRestWindow;
    for (quint64 page = 0; page <= lastStart; page += kKevroHrRestPage) {
        const quint32 pageLastStart =
            quint32(qMin<quint64>(page + kKevroHrRestPage - kKevroHrGridStep, lastStart));
        const quint32 from = quint32(page);
        const quint32 to = pageLastStart + kKevroHrRestWindow;
        const auto pairs = readScalarRange(source, from, to);
        QList<unsigned int> filledNumbers;
        if (filledIn) {
            filledIn->requestData(from, to);
            filledNumbers = filledIn->getSampleNumbers(from, to);
            filledIn->releaseData(from, to);
        }
        const QList<unsigned int>& numbers = pairs.first;
        const QList<double>& values = pairs.second;
        const int size = numbers.size();
        int a = 0, b = 0, c = 0, d = 0, fa = 0, fd = 0;
        for (quint64 f = from; f <= pageLastStart; f += kKevroHrGridStep) {
            const quint64 middle = f + kKevroHrRestHalf;
            const quint64 end = f + kKevroHrRestWindow;
            while (a < size && numbers.at(a) < f)
                ++a;
            while (b < size && numbers.at(b) <= middle)
                ++b;
            while (c < size && numbers.at(c) < middle)
                ++c;
            while (d < size && numbers.at(d) <= end)
                ++d;
            while (fa < filledNumbers.size() && filledNumbers.at(fa) < f)
                ++fa;
            while (fd < filledNumbers.size() && filledNumbers.at(fd) <= end)
                ++fd;
            const bool noneFilled = fd <= fa;
            if (!noneFilled || b - a <= kKevroHrRestMinHalfSamples || d - c <= kKevroHrRestMinHalfSamples)
                continue;
            double sum = 0.0;
            for (int k = c; k < c + kKevroHrRestMeanSamples; ++k)
                sum += values.at(k);
            const double value = sum / kKevroHrRestMeanSamples;
            if (value < best)
                best = value;
        }
    }
    if (best < kKevroHrNoRestingHr)
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM, best);
    else
        kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM, 0);

    double maximum = 0.0;
    for (const auto& range : chunkSampleRanges(source)) {
        for (double v : readScalarRange(source, range.first, range.second).second)
            maximum = qMax(maximum, v);
    }
    kit->setKitAttribute(KevroKit::ATTR_MAX_HEART_RATE_SYSTEM, maximum);

    Track* line = makeFreshTrack(hip, Track::DSP_KEVRO_HEARTRATE_RESTING_HR);
    if (!line)
        return false;
    // The line ends at the measurement's stop; a stop before the start draws only its first point.
    qint64 seconds = 0;
    if (currentMeasurement)
        seconds = qMax<qint64>(0, currentMeasurement->getStartTime().secsTo(currentMeasurement->getStopTime()));
    kevroHrDrawRestingLine(line, kit, 0, quint32(qMin<qint64>(seconds * 64, kKevroHrLastSample)));
    return true;
}

bool KevroProcessor::calcRestingHeartRate(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* source = deviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_AVG_2s);
    if (!kevroHrRestingSourceUsable(source))
        return false;
    // Candidates by heart rate: a rate below the best so far that holds (nothing above it) for
    // more than 191 sample numbers, within 832 of its start, becomes the new best.
    int best = int(kKevroHrNoRestingHr);
    double maximum = 0.0;
    QMap<int, RestingHeartRateCandidate> candidates;
    for (const auto& range : chunkSampleRanges(source)) {
        const auto pairs = readScalarRange(source, range.first, range.second);
        for (int k = 0; k < pairs.first.size(); k += 2) {
            const quint32 n = pairs.first.at(k);
            const double v = pairs.second.at(k);
            maximum = qMax(maximum, v);
            const int rate = int(v);
            if (v > 0.0 && rate < best && !candidates.contains(rate))
                candidates.insert(rate, RestingHeartRateCandidate { n });
            for (auto it = candidates.begin(); it != candidates.end();) {
                const quint32 held = n - it.value().startSample;
                if (it.key() >= best || rate > it.key() || held >= 832) {
                    it = candidates.erase(it);
                } else if (held > 191) {
                    best = qMin(best, it.key());
                    it = candidates.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // No qualifying rate stores 0, as the newer rule does, so the kit falls back to the user's
    // or the default resting heart rate instead of using 255.
    kit->setKitAttribute(KevroKit::ATTR_RESTING_HR_SYSTEM, best < int(kKevroHrNoRestingHr) ? best : 0);
    kit->setKitAttribute(KevroKit::ATTR_MAX_HEART_RATE_SYSTEM, maximum);

    const quint32 first = source->getMinSampleNumber();
    const quint32 last = source->getMaxSampleNumber();
    Track* line = makeFreshTrack(hip, Track::DSP_KEVRO_HEARTRATE_RESTING_HR);
    if (!line)
        return false;
    kevroHrDrawRestingLine(line, kit, first, last);
    return true;
}

bool KevroProcessor::calcHeartRateZones(quint64 hipSerial, KevroKit* kit)
{
    Track* source = kit ? deviceTrack(hipSerial, Track::DSP_KEVRO_HEARTRATE_AVG_2s) : nullptr;
    Track* dest = source ? makeFreshTrack(hipSerial, Track::DSP_KEVRO_HR_ZONES) : nullptr;
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calc HR Zones not found, aborting.";
        return false;
    }
    const double maximum = kevroHrJsonValue(kit->getMaxHR());
    const double resting = kevroHrJsonValue(kit->getRestingHR());
    const double reserve = maximum - resting;
    // Zone 5 from 90 % of the heart-rate reserve above the resting rate, down to zone 1 from 50 %.
    const double thresholds[5] = { resting + 0.9 * reserve, resting + 0.8 * reserve, resting + 0.7 * reserve,
                                   resting + 0.6 * reserve, resting + 0.5 * reserve };
    mapScalarTrack(source, dest, [&thresholds](double v) {
        for (int k = 0; k < 5; ++k) {
            if (v >= thresholds[k])
                return double(5 - k);
        }
        return 0.0;
    });
    return true;
}

bool KevroProcessor::calcHeartRateVariability(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* source = deviceTrack(hip, Track::BLE_RR_INTERVAL);
    Track* dest = source ? makeFreshTrack(hip, Track::DSP_KEVRO_HR_VARIABILITY) : nullptr;
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << " input tracks of calcHeartRateVariability not found, aborting.";
        return false;
    }
    struct Entry {
        quint32 sampleNumber;
        double interval;
        double difference;
    };
    std::deque<Entry> window;
    double previous = 0.0;
    waitForTrack(source, "KevroProcessor::calcHeartRateVariability");
    std::vector<quint32> outNumbers;
    std::vector<double> outColumns;
    for (const auto& range : chunkSampleRanges(source)) {
        const auto pairs = readScalarRange(source, range.first, range.second);
        outNumbers.clear();
        outColumns.clear();
        for (int k = 0; k < pairs.first.size(); ++k) {
            const quint32 n = pairs.first.at(k);
            const double x = pairs.second.at(k);
            // The first interval, and one after a 0, has no predecessor to differ from.
            if (previous > 0.0) {
                const double d = x - previous;
                window.push_back({ n, x, d });
                while (window.back().sampleNumber - window.front().sampleNumber > kKevroHrvWindow)
                    window.pop_front();
                const double count = double(window.size());
                double sum = 0.0;
                double squaredDifferences = 0.0;
                for (const Entry& e : window) {
                    sum += e.interval;
                    squaredDifferences += e.difference * e.difference;
                }
                const double mean = sum / count;
                double deviation = 0.0;
                if (window.size() > 1) {
                    double squares = 0.0;
                    for (const Entry& e : window)
                        squares += (mean - e.interval) * (mean - e.interval);
                    deviation = std::sqrt(squares / (count - 1.0));
                }
                outNumbers.push_back(n);
                outColumns.push_back(d);
                outColumns.push_back(deviation);
                outColumns.push_back(std::sqrt(squaredDifferences / count));
            }
            previous = x;
        }
        dest->AddVectorSamples(outNumbers.data(), outColumns.data(), 3, outNumbers.size());
    }
    dest->saveAndReleaseData();
    return true;
}
