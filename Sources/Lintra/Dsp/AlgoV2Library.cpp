// Force, centre of mass, windowed statistics and occupancy of the mobility algorithm.
#include "AlgoV2Library.h"

#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// Levers of the eight channels along the bed: board 0's cells on the positive side, board 1's
// on the negative side.
constexpr double kLevers[AlgoV2Library::kChannels] = { 40, 325, 325, 40, -40, -325, -325, -40 };

// A numeric setting, or the fallback when it is missing or not a number.
double numberSetting(const char* key, double fallback)
{
    const QVariant value = Helper::getInstance()->getSetting(QLatin1String(key));
    bool ok = false;
    const double number = value.toDouble(&ok);
    // The finite check is needed as well as ok: the texts "nan" and "inf" convert successfully,
    // but would make later comparisons and bounds meaningless.
    return ok && std::isfinite(number) ? number : fallback;
}

// Highest k in 1..9 whose limit the value exceeds strictly; 0 for none or not a number.
quint8 levelAbove(double value, const double (&limits)[9])
{
    // Searching from the top makes the first hit the highest level, which requires limits in
    // ascending order.
    for (int k = 9; k >= 1; --k) {
        if (value > limits[k - 1])
            return quint8(k);
    }
    return 0;
}

} // namespace

AlgoV2Library::AlgoV2Library(QObject* parent) : QObject(parent) {}

AlgoV2Library::~AlgoV2Library() = default;

const AlgoV2Library::Settings& AlgoV2Library::settings()
{
    // The settings are read again only when the revision has changed. The revision is taken before
    // the values, so a change made during the reload causes another one on the next call.
    const quint64 revision = Helper::settingsRevision();
    if (m_settings.loaded && m_settings.revision == revision)
        return m_settings;
    m_settings.revision = revision;
    m_settings.loaded = true;
    m_settings.occupiedForceThreshold = numberSetting("Hospital/BedOccupiedForceThreshold", 3500.0);
    // Bounded so that its limits in ms stay far inside 64 bits (a million hours is 114 years).
    m_settings.alarmTimeoutHours = qBound(-1e6, numberSetting("Hospital/MobilityAlarmTimeout", 0.0), 1e6);
    // The screens store booleans as the texts "true" and "false"; both read correctly.
    m_settings.alarmTestMode = Helper::getInstance()->getSetting("Hospital/MobilityAlarmTestmode").toBool();
    const double idle = numberSetting("Hospital/BedIdleDetectionTimeout", 5000.0);
    // The range is checked before the cast, because converting a double that does not fit the
    // integer type is undefined. Zero and negative values give 0, and fractions are cut off.
    m_settings.idleTimeoutMs = idle <= 0 ? 0 : idle >= 4294967295.0 ? qint64(4294967295LL) : qint64(idle);
    return m_settings;
}

QVector<int> AlgoV2Library::quantizeSensorData(QVector<int> sensorData) const
{
    // An arithmetic shift floors toward minus infinity: -1 stays -1, -33 becomes -2.
    for (int& value : sensorData)
        value >>= noiseBits;
    return sensorData;
}

void AlgoV2Library::quantizeSensorData(const QVector<int>& sensorData, QVector<int>& quantized) const
{
    // The result goes into the caller's vector, so its storage can be reused from call to call.
    quantized.resize(sensorData.size());
    int* out = quantized.data();
    for (int value : sensorData)
        *out++ = value >> noiseBits;
}

double AlgoV2Library::centerMassPerSample(const QVector<int>& sensorData)
{
    if (sensorData.size() != kChannels)
        return 0.0;
    double weighted = 0.0;
    double total = 0.0;
    for (int i = 0; i < kChannels; ++i) {
        weighted += kLevers[i] * double(sensorData[i]);
        total += double(sensorData[i]);
    }
    // A zero total would divide by zero, so it gives 0, the same position as a balanced load. For
    // example, 100 on channel 1 and 300 on channel 5 give (32500 - 97500) / 400 = -162.5.
    const double position = total == 0.0 ? 0.0 : weighted / total;
    emit centerOfMassChanged(position);
    return position;
}

double AlgoV2Library::calcTotalForce(const QVector<int>& sensorData)
{
    // Summed as double, since adding large int values could overflow.
    double sum = 0.0;
    for (int value : sensorData)
        sum += double(value);
    totalForce = sum;
    emit totalForceChanged(totalForce);
    return totalForce;
}

quint32 AlgoV2Library::ProvideData(const qint32* data, quint32 numSensors, quint32 numSamples)
{
    if (!data || numSensors != quint32(kChannels) || numSamples < 1)
        return 0;
    const size_t count = size_t(numSamples) * size_t(kChannels);
    if (!pCurrentData || currentDataCapacity != count) {
        // The old buffer and its counters are cleared before allocating, so a failed allocation
        // leaves an empty but consistent state and returns 0.
        pCurrentData.reset();
        iCurrentNumberOfSamples = 0;
        currentDataCapacity = 0;
        pCurrentData.reset(new (std::nothrow) qint32[count]);
        if (!pCurrentData)
            return 0;
        currentDataCapacity = count;
    }
    std::copy(data, data + count, pCurrentData.get());
    iCurrentNumberOfSamples = numSamples;
    return 1;
}

void AlgoV2Library::MeanAndVariance(Track* sourceTrack, Track* meanTrack, Track* varianceTrack, quint16 windowSize,
                                    bool isOccupied)
{
    if (!sourceTrack || !meanTrack || !varianceTrack)
        return;
    const quint32 last = sourceTrack->getMaxSampleNumber();
    // The window starts at sample 0 while fewer samples than its length have passed.
    const quint32 first = last > windowSize ? last - windowSize : 0;
    // Sums of the differences from the first value: the same mean and population variance as
    // plain sums, without losing the variance to rounding when the values are large. The samples
    // are walked in place (ascending), nothing is copied.
    struct Sums
    {
        bool any = false;
        double shift = 0.0;
        double sum = 0.0;
        double sumOfSquares = 0.0;
        quint32 count = 0;
        quint32 target = 0;
    } sums;
    Sums* s = &sums;
    sourceTrack->visitScalarSamples(first, last, [s](const quint32* numbers, const double* values, size_t count) {
        if (count == 0)
            return true;
        // The samples may come in several blocks, so the sums live outside the callback and only
        // the first value of the first non-empty block sets the shift.
        if (!s->any) {
            s->any = true;
            s->shift = values[0];
        }
        for (size_t i = 0; i < count; ++i) {
            const double d = values[i] - s->shift;
            s->sum += d;
            s->sumOfSquares += d * d;
        }
        s->count += quint32(count);
        s->target = numbers[count - 1];
        return true;
    });
    if (!sums.any)
        return;

    const double n = double(sums.count);
    const quint32 target = sums.target;
    double mean = 0.0;
    double variance = 0.0;
    // For an empty bed both results stay 0 but are still added, so the tracks get a sample for
    // this window too.
    if (isOccupied) {
        mean = sums.shift + sums.sum / n;
        // Values 1000, 1002 and 1004 give differences 0, 2 and 4, sum 6 and squares 20: mean 1002,
        // variance (20 - 36 / 3) / 3 = 2.67. Rounding could push a tiny variance below zero, hence
        // the qMax.
        variance = qMax(0.0, (sums.sumOfSquares - sums.sum * sums.sum / n) / n);
    }
    meanTrack->addScalarSample(target, mean);
    varianceTrack->addScalarSample(target, variance);

    // The track ids decide which current values are refreshed: force variance is kept as a level
    // from 0 to 9, position variance as the raw number.
    if (varianceTrack->getTrackId() == Track::K77_FORCE_VARIANCE)
        currentForceVarianceLevel = quantizeForceVariance(variance);
    else if (varianceTrack->getTrackId() == Track::K77_POSITION_VARIANCE)
        currentPositionVariance = variance;
    if (meanTrack->getTrackId() == Track::K77_POSITION_MEAN)
        currentMeanPosition = mean;
}

quint8 AlgoV2Library::quantizeForceVariance(double variance)
{
    // A variance of exactly 25 is still level 0, 26 is level 1, and anything above 2025 is level
    // 9.
    static constexpr double kLimits[9] = { 25, 100, 225, 400, 625, 900, 1225, 1600, 2025 };
    return levelAbove(variance, kLimits);
}

quint8 AlgoV2Library::quantizeDisplacement(double displacement)
{
    static constexpr double kLimits[9] = { 2, 10, 15, 20, 25, 30, 40, 50, 70 };
    // The direction is dropped: -12 and 12 both exceed 10 but not 15, which gives level 2.
    return levelAbove(std::fabs(displacement), kLimits);
}

void AlgoV2Library::simpleBedOccupancyDetection(double currentForceLevel)
{
    // A force equal to the threshold counts as empty.
    setOccupied(currentForceLevel > settings().occupiedForceThreshold);
}

void AlgoV2Library::setOccupied(bool occupied)
{
    // Only a real change goes further, so repeated calls with the same state neither restart the
    // empty time nor raise the event again.
    if (occupied == bIsOccupied)
        return;
    bIsOccupied = occupied;
    emit occupiedChanged(occupied);
    handleOccupiedChanged(occupied);
}

void AlgoV2Library::handleOccupiedChanged(bool isOccupied)
{
    if (isOccupied) {
        // Zero marks that no empty period is running; getBedEmptyDurationMs() relies on it.
        bedEmptySinceSampleNumber = 0;
        stateMachineEvent(EVENT_BED_OCCUPIED);
    } else {
        bedEmptySinceSampleNumber = sampleNumber;
    }
}

void AlgoV2Library::initialize(quint32 atSample)
{
    lastRelevantMovement.setMovementSampleNumber(atSample);
    // Set directly, without occupiedChanged or a state machine event.
    bIsOccupied = false;
}

void AlgoV2Library::resumeOccupied(Monitoring::TrafficLightStates state)
{
    // Bypasses setOccupied(), so EVENT_BED_OCCUPIED is not raised and the given state is applied
    // instead.
    bedEmptySinceSampleNumber = 0;
    if (!bIsOccupied) {
        bIsOccupied = true;
        emit occupiedChanged(true);
    }
    setMobilityState(state);
}

qint64 AlgoV2Library::msSince(quint32 referenceSample) const
{
    // Widened to signed 64 bits before subtracting, so a reference later than the current sample
    // gives a negative time instead of wrapping. Multiplying first keeps fractions of a second.
    return (qint64(sampleNumber) - qint64(referenceSample)) * 1000 / qint64(kSamplesPerSecond);
}

quint32 AlgoV2Library::clampedMs(qint64 ms)
{
    // Negative times become 0, and times beyond 4294967295 ms (about 49.7 days) stay at that
    // maximum.
    if (ms <= 0)
        return 0;
    return ms >= qint64(std::numeric_limits<quint32>::max()) ? std::numeric_limits<quint32>::max() : quint32(ms);
}

quint32 AlgoV2Library::getTimeLastRelevantMovement() const
{
    return clampedMs(msSince(lastRelevantMovement.getMovementSampleNumber()));
}

quint32 AlgoV2Library::getTimeBedEmpty() const
{
    return clampedMs(msSince(bedEmptySinceSampleNumber));
}

quint64 AlgoV2Library::getBedEmptyDurationMs() const
{
    // Without this test, the marker 0 would be taken as a sample number and the time since sample
    // 0 returned.
    if (bedEmptySinceSampleNumber == 0)
        return 0;
    const qint64 ms = msSince(bedEmptySinceSampleNumber);
    return ms > 0 ? quint64(ms) : 0;
}

bool AlgoV2Library::takeNewRelevantMovement()
{
    // Reading clears the flag, so a movement is reported to one caller only.
    const bool had = hasNewRelevantMovement;
    hasNewRelevantMovement = false;
    return had;
}
