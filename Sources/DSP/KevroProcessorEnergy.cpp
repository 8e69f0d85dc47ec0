// The pressure, altitude, speed and energy stages of the activity processor, all on the kit's hip
// unit: the air pressure smoothed and turned into an altitude, altitude changes split into ascent
// and descent while walking, walking speed, step length and distance from the step rate and the
// body height, and the resting energy expenditure kept in the kit.

#include "DSP/KevroProcessor.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Tracks/Track.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QJsonObject>

#include <cmath>
#include <deque>
#include <limits>
#include <set>
#include <vector>

namespace {

constexpr quint32 kKevroEnergyLastSample = std::numeric_limits<quint32>::max();
// The pressure median spans [n - 320, n + 320] around each pressure sample.
constexpr quint32 kKevroEnergyMedianWindow = 640;
// Consecutive 2-second samples lie at most this far apart.
constexpr quint32 kKevroEnergyGridStep = 128;
// Standard atmosphere from the reference pressure: temperature, lapse rate, exponent.
constexpr double kKevroEnergyReferencePressure = 1015.7;
constexpr double kKevroEnergyReferenceTemperature = 298.15;
constexpr double kKevroEnergyLapseRate = 0.0065;
constexpr double kKevroEnergyBarometricExponent = 0.1902630958;
// The speed rule: above this step rate (steps per second) the running regression applies.
constexpr double kKevroEnergyFastStepRate = 1.42;
// A march with backpack is 3 % slower at the same step rate.
constexpr int kKevroEnergyMarchClass = 3;
constexpr double kKevroEnergyMarchFactor = 0.97;

int kevroEnergyIntValue(const QJsonObject& object)
{
    return object.value(QStringLiteral("value")).toInt();
}

// The upper median of a multiset that changes one value at a time: `low` keeps the smaller half
// (count / 2 values), `high` the rest, so the median (index count / 2 of the sorted values) is
// the smallest value of `high`.
class KevroEnergySlidingMedian
{
public:
    void add(double v)
    {
        if (!high.empty() && v < *high.begin())
            low.insert(v);
        else
            high.insert(v);
        balance();
    }
    void remove(double v)
    {
        auto it = low.find(v);
        if (it != low.end())
            low.erase(it);
        else if ((it = high.find(v)) != high.end())
            high.erase(it);
        balance();
    }
    bool empty() const { return high.empty(); }
    double median() const { return *high.begin(); }

private:
    void balance()
    {
        const size_t total = low.size() + high.size();
        while (low.size() > total / 2) {
            auto last = std::prev(low.end());
            high.insert(*last);
            low.erase(last);
        }
        while (low.size() < total / 2) {
            low.insert(*high.begin());
            high.erase(high.begin());
        }
    }
    std::multiset<double> low;
    std::multiset<double> high;
};

// The median of the source's samples with numbers in [n - half, n + half] for every source sample
// n >= half, written to dest at n. The window slides over the samples in order, reading the
// source chunk by chunk (ranges), instead of pinning and sorting a window per sample. A value
// that is not a number takes no part (it has no place in an ordering).
void kevroEnergyMedianTrack(Track* source, const QList<QPair<quint32, quint32>>& ranges, Track* dest,
                            quint32 half)
{
    struct Sample {
        quint32 number;
        double value;
    };
    std::deque<Sample> window; // the samples read and not yet behind every later window
    size_t centre = 0;         // index in `window` of the next sample whose median is due
    KevroEnergySlidingMedian median;
    std::vector<quint32> outNumbers;
    std::vector<double> outValues;
    auto evaluate = [&]() {
        const quint32 n = window[centre].number;
        while (window.front().number < qint64(n) - qint64(half)) {
            median.remove(window.front().value);
            window.pop_front();
            --centre;
        }
        if (n >= half && !median.empty()) {
            outNumbers.push_back(n);
            outValues.push_back(median.median());
        }
        ++centre;
    };
    for (const auto& range : ranges) {
        const auto pairs = KevroProcessor::readScalarRange(source, range.first, range.second);
        outNumbers.clear();
        outValues.clear();
        for (int k = 0; k < pairs.first.size(); ++k) {
            const quint32 s = pairs.first.at(k);
            const double v = pairs.second.at(k);
            if (std::isnan(v))
                continue;
            // Every window that ends before s is complete.
            while (centre < window.size() && quint64(window[centre].number) + half < s)
                evaluate();
            window.push_back({ s, v });
            median.add(v);
        }
        dest->addScalarSamples(outNumbers.data(), outValues.data(), outNumbers.size());
    }
    outNumbers.clear();
    outValues.clear();
    while (centre < window.size())
        evaluate();
    dest->addScalarSamples(outNumbers.data(), outValues.data(), outNumbers.size());
}

} // namespace

bool KevroProcessor::calcFilteredPressure(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* pressure = deviceTrack(hip, Track::MS5637_PRESS);
    if (!pressure) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calcFilteredPressure not found, aborting.";
        return false;
    }
    makeFreshTrack(hip, Track::MS5637_PRESS_FILT);
    Track* median = reuseOrMakeTrack(hip, Track::MS5637_PRESS_MEDIAN);
    if (median) {
        median->clearSamples();
        waitForTrack(pressure, "KevroProcessor::calcFilteredPressure");
        kevroEnergyMedianTrack(pressure, chunkSampleRanges(pressure), median, kKevroEnergyMedianWindow / 2);
        median->saveAndReleaseData();
    }
    runningAverage(hip, Track::MS5637_PRESS_MEDIAN, Track::MS5637_PRESS_FILT, kKevroEnergyGridStep, 5,
                   OutputAtCenter, kKevroEnergyGridStep);
    return true;
}

bool KevroProcessor::calcAboveSeaLevel(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* source = deviceTrack(hip, Track::MS5637_PRESS_FILT);
    Track* dest = source ? makeFreshTrack(hip, Track::DSP_ABOVE_SEA_LEVEL) : nullptr;
    if (!source || !dest) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calcAboveSeaLevel not found, aborting.";
        return false;
    }
    mapScalarTrack(source, dest, [](double p) {
        if (!(p > 0.0))
            return 0.0;
        const double h = (std::pow(kKevroEnergyReferencePressure / p, kKevroEnergyBarometricExponent) - 1.0)
                         * kKevroEnergyReferenceTemperature / kKevroEnergyLapseRate;
        // Pressure above the reference gives a negative height: kept at sea level.
        return qMax(0.0, h);
    });
    return true;
}

bool KevroProcessor::calcHeightDifferences(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* altitude = deviceTrack(hip, Track::DSP_ABOVE_SEA_LEVEL);
    Track* steps = deviceTrack(hip, Track::DSP_KEVRO_STEPS_AVG);
    if (!altitude || !steps) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calcHeightDifferenceWalked not found, aborting.";
        return false;
    }
    Track* diffs = makeFreshTrack(hip, Track::DSP_KEVRO_HEIGHTDIFF);
    Track* ascent = makeFreshTrack(hip, Track::DSP_KEVRO_WALKED_INCLINATION);
    Track* descent = makeFreshTrack(hip, Track::DSP_KEVRO_WALKED_DECLINATION);
    if (!diffs || !ascent || !descent)
        return false;
    waitForTrack(altitude, "KevroProcessor::calcHeightDifferences");

    quint32 previousNumber = 0;
    double previousHeight = 0.0;
    for (const auto& range : chunkSampleRanges(altitude)) {
        const auto heights = readScalarRange(altitude, range.first, range.second);
        // The steps window that covers an altitude sample starts up to 128 sample numbers before it.
        const quint32 stepsFrom = range.first > kKevroEnergyGridStep ? range.first - kKevroEnergyGridStep : 0;
        const auto stepPairs = readScalarRange(steps, stepsFrom, range.second);
        int j = 0;
        for (int i = 0; i < heights.first.size(); ++i) {
            const quint32 n = heights.first.at(i);
            const double h = heights.second.at(i);
            if (i > 0 && n - previousNumber <= kKevroEnergyGridStep) {
                const double diff = h - previousHeight;
                diffs->addScalarSample(n, diff);
                // The steps average of the window that holds n: the last steps sample at or before
                // n, at most 128 sample numbers earlier; none counts as no steps.
                while (j + 1 < stepPairs.first.size() && stepPairs.first.at(j + 1) <= n)
                    ++j;
                double s = 0.0;
                if (j < stepPairs.first.size() && stepPairs.first.at(j) <= n
                    && n - stepPairs.first.at(j) <= kKevroEnergyGridStep)
                    s = stepPairs.second.at(j);
                if (s > 0.0) {
                    if (diff > 0.0)
                        ascent->addScalarSample(n, diff);
                    else if (diff < 0.0)
                        descent->addScalarSample(n, diff);
                }
            }
            previousNumber = n;
            previousHeight = h;
        }
    }
    diffs->saveAndReleaseData();
    ascent->saveAndReleaseData();
    descent->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcSpeedAndDistance(KevroKit* kit)
{
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* steps = deviceTrack(hip, Track::DSP_KEVRO_STEPS_AVG);
    if (!steps) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calc calcSpeed not found, aborting.";
        return false;
    }
    const int height = kevroEnergyIntValue(kit->getHeight());
    double heightFactor = 0.875;
    if (height >= 185)
        heightFactor = 1.0;
    else if (height >= 180)
        heightFactor = 0.975;
    else if (height >= 175)
        heightFactor = 0.95;
    else if (height >= 170)
        heightFactor = 0.925;
    else if (height >= 165)
        heightFactor = 0.9;

    // Written later in the pipeline: a repeated processing uses the classes of the previous one.
    Track* classes = deviceTrack(hip, Track::DSP_KEVRO_CLASS_2s);
    Track* speed = makeFreshTrack(hip, Track::DSP_KEVRO_SPEED);
    Track* stepLength = makeFreshTrack(hip, Track::DSP_KEVRO_DISTANCE_PER_STEP);
    Track* distance = makeFreshTrack(hip, Track::DSP_KEVRO_DISTANCE_PER_2S);
    Track* accumulated = makeFreshTrack(hip, Track::DSP_KEVRO_DISTANCE_ACCUMULATED);
    if (!speed || !stepLength || !distance || !accumulated)
        return false;
    waitForTrack(steps, "KevroProcessor::calcSpeedAndDistance");

    double total = 0.0;
    std::vector<double> speeds, lengths, distances, totals;
    for (const auto& range : chunkSampleRanges(steps)) {
        const auto pairs = readScalarRange(steps, range.first, range.second);
        QPair<QList<unsigned int>, QList<double>> classPairs;
        if (classes)
            classPairs = readScalarRange(classes, range.first, range.second);
        const std::vector<quint32> numbers(pairs.first.cbegin(), pairs.first.cend());
        speeds.clear();
        lengths.clear();
        distances.clear();
        totals.clear();
        int c = 0;
        for (int i = 0; i < pairs.first.size(); ++i) {
            const quint32 n = pairs.first.at(i);
            const double f = pairs.second.at(i) * 0.5; // steps per second
            double v = 0.0;
            double length = 0.0;
            double way = 0.0;
            if (f > 0.0) {
                v = f >= kKevroEnergyFastStepRate ? 1.675 * f - 1.464 : 0.705 * f;
                while (c < classPairs.first.size() && classPairs.first.at(c) < n)
                    ++c;
                if (c < classPairs.first.size() && classPairs.first.at(c) == n
                    && int(classPairs.second.at(c)) == kKevroEnergyMarchClass)
                    v *= kKevroEnergyMarchFactor;
                v *= heightFactor;
                length = v / f;
                way = 2.0 * v;
            }
            total += way;
            speeds.push_back(v);
            lengths.push_back(length);
            distances.push_back(way);
            totals.push_back(total);
        }
        speed->addScalarSamples(numbers.data(), speeds.data(), numbers.size());
        stepLength->addScalarSamples(numbers.data(), lengths.data(), numbers.size());
        distance->addScalarSamples(numbers.data(), distances.data(), numbers.size());
        accumulated->addScalarSamples(numbers.data(), totals.data(), numbers.size());
    }
    speed->saveAndReleaseData();
    stepLength->saveAndReleaseData();
    distance->saveAndReleaseData();
    accumulated->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcRestingEnergyExpenditure(KevroKit* kit)
{
    if (!kit)
        return true;
    // Mifflin-St Jeor in kcal per day, turned into kJ per minute.
    const int male = kit->getKitAttribute(KevroKit::ATTR_GENDER).toString() == QLatin1String("female") ? 0 : 1;
    const int weight = kevroEnergyIntValue(kit->getWeight());
    const int age = kevroEnergyIntValue(kit->getAge());
    const int height = kevroEnergyIntValue(kit->getHeight());
    const double ree =
        (9.99 * weight + 6.25 * height - 4.92 * age + 166.0 * male - 161.0) * 4.184 / 1440.0;
    kit->setKitAttribute(KevroKit::ATTR_REE, QString::number(ree, 'g', 6));
    qCDebug(vkDsp).noquote() << "Resting EnergyExpenditure [kJ/min]: " << ree << " weight: " << weight
                             << " age: " << age << " size: " << height << " gender (1=male) : " << male;
    return true;
}
