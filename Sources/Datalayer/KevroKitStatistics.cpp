// The dashboard's statistics of a processed activity measurement, read from the result tracks
// that the activity processing writes under the hip unit's serial. Every call requests the data
// of the range it reads and releases it before returning; nothing is cached.

#include "KevroKitModel.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"

#include <QMap>

#include <cmath>
#include <limits>

namespace {

constexpr quint32 kKevroStatsAllSamples = std::numeric_limits<quint32>::max();
// Heart rates and zones are small numbers; a value whose bin or zone does not fit a byte is
// implausible and counts in no bin, rather than wrapping around into a low one.
constexpr double kKevroStatsByteLimit = 256.0;

// trunc(value / width) * width, at least 0; -1 when the result does not fit a byte.
int kevroStatsByteBin(double value, int width)
{
    double bin = std::trunc(value / width) * width;
    if (!(bin > 0.0))
        bin = 0.0;
    return bin < kKevroStatsByteLimit ? int(bin) : -1;
}

// The scalar samples of [from, to], with the track's data requested around the read.
QList<double> kevroStatsScalars(Track* track, quint32 from, quint32 to)
{
    track->requestData(from, to);
    const QList<double> values = track->getScalarSamplePairs(from, to).second;
    track->releaseData(from, to);
    return values;
}

QJsonObject kevroStatsHourObject(const QMap<int, double>& hours)
{
    QJsonObject object;
    for (auto it = hours.constBegin(); it != hours.constEnd(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return object;
}

} // namespace

QStringList KevroKitModel::getHrHistogramCategories() const
{
    QStringList categories;
    for (int bin = kHrHistogramFirstBin; bin <= kHrHistogramLastBin; bin += getHrHistogramBinWidth())
        categories << QString::number(bin);
    return categories;
}

QJsonObject KevroKitModel::getHrHistogram(Measurement* measurement, QString deviceSerialString, quint32 from,
                                          quint32 to)
{
    QJsonObject result;
    const quint64 serial = Helper::quint64FromHexString(deviceSerialString);
    Track* track = (measurement && serial != 0)
            ? measurement->getDeviceTrack(serial, Track::DSP_KEVRO_HEARTRATE_AVG_2s)
            : nullptr;
    if (!track)
        return result;

    const int width = getHrHistogramBinWidth();
    const QList<double> values = kevroStatsScalars(track, from, to);
    QMap<int, int> bins;
    for (double value : values)
        ++bins[kevroStatsByteBin(value, width)];
    const int n = values.size();
    for (int bin = kHrHistogramFirstBin; bin <= kHrHistogramLastBin; bin += width) {
        const int count = bins.value(bin, 0);
        result.insert(QString::number(bin), n > 0 ? double(count) / n : double(count));
    }
    return result;
}

QJsonObject KevroKitModel::getHrZonesHistogram(Measurement* measurement, QString kitID, quint32 from, quint32 to)
{
    QJsonObject result;
    auto* kit = measurement ? qobject_cast<KevroKit*>(measurement->getKit(Helper::quint64FromHexString(kitID)))
                            : nullptr;
    Track* track = kit ? measurement->getDeviceTrack(kit->getHipSerial(), Track::DSP_KEVRO_HR_ZONES) : nullptr;
    if (!track)
        return result;

    QMap<int, double> zones;
    for (int zone = 0; zone <= 5; ++zone)
        zones.insert(zone, 0.0);
    for (double value : kevroStatsScalars(track, from, to)) {
        const int zone = kevroStatsByteBin(value, 1);
        if (zone >= 0)
            zones[zone] += 1.0;
    }
    for (auto it = zones.constBegin(); it != zones.constEnd(); ++it)
        result.insert(QString::number(it.key()), it.value());
    return result;
}

// Per day (keyed by the day's noon in seconds since 1970) the daily vector, its sample range and
// the heart rate's lowest (not below the resting rate) and highest value; the totals sum the
// columns over all daily samples and take the extremes over all days.
QJsonObject KevroKitModel::getActivitiesSummary(Measurement* measurement, QString kitID)
{
    QJsonObject result;
    KevroKit* kit = measurement ? kitById(kitID) : nullptr;
    const quint64 hip = kit ? kit->getHipSerial() : 0;
    Track* daily = kit ? measurement->getDeviceTrack(hip, Track::DSP_KEVRO_DAILY_STAT) : nullptr;
    Track* heartRate = kit ? measurement->getDeviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_AVG_2s) : nullptr;
    if (!daily || !heartRate)
        return result;

    daily->requestData(0, kKevroStatsAllSamples);
    heartRate->requestData(0, kKevroStatsAllSamples);
    const double restingRate = kit->getRestingHR().value(QStringLiteral("value")).toDouble();
    double overallMin = 255.0;
    double overallMax = 0.0;
    const int columns = daily->getVectorLength();
    QVector<double> sums(columns, 0.0);
    QJsonObject data;
    QJsonObject samples;
    QJsonObject hrMinMax;

    for (unsigned int sample : daily->getSampleNumbers(0, kKevroStatsAllSamples)) {
        bool exact = false;
        bool inexact = false;
        const QList<double> vector = daily->getVectorSample(sample, &exact, &inexact, 0, QList<double>());
        QJsonObject day;
        // A vector shorter than the track's columns is used as far as it reaches.
        for (int i = 0; i < columns && i < vector.size(); ++i) {
            day.insert(QString::number(i), vector.at(i));
            sums[i] += vector.at(i);
        }
        // A daily sample is written just after the day's end: 10 s back is still that day.
        QDateTime noon = measurement->getSampleDateTime(qint32(sample), false).addSecs(-10);
        noon.setTime(QTime(12, 0, 0, 0));
        const QString key = QString::number(noon.toTime_t());
        data.insert(key, day);

        const QList<quint32> range = measurement->getMinMaxSampleNumbersForDay(noon);
        const quint32 first = range.value(0);
        const quint32 last = range.value(1);
        samples.insert(key, QJsonObject { { QStringLiteral("from"), QString::number(first) },
                                          { QStringLiteral("to"), QString::number(last) } });

        double lowest = heartRate->getMinSampleValue(first, last);
        if (lowest > 0) {
            lowest = qMax(lowest, restingRate);
            overallMin = qMin(overallMin, lowest);
        }
        const double highest = heartRate->getMaxSampleValue(first, last);
        if (highest > 0 && highest > overallMax)
            overallMax = highest;
        hrMinMax.insert(key, QJsonObject { { QStringLiteral("min"), QString::number(lowest, 'g', 6) },
                                           { QStringLiteral("max"), QString::number(highest, 'g', 6) } });
    }
    daily->releaseData(0, kKevroStatsAllSamples);
    heartRate->releaseData(0, kKevroStatsAllSamples);

    QJsonObject labels;
    QJsonObject totals;
    for (int i = 0; i < columns; ++i) {
        labels.insert(QString::number(i), daily->getVectorLabel(i));
        totals.insert(QString::number(i), sums.at(i));
    }
    data.insert(QStringLiteral("totals"), totals);
    hrMinMax.insert(QStringLiteral("totals"),
                    QJsonObject { { QStringLiteral("min"), overallMin == 255.0 ? 0.0 : overallMin },
                                  { QStringLiteral("max"), overallMax } });
    result.insert(QStringLiteral("labels"), labels);
    result.insert(QStringLiteral("data"), data);
    result.insert(QStringLiteral("samples"), samples);
    result.insert(QStringLiteral("hrMinMax"), hrMinMax);
    return result;
}

// One day: the 24 hour samples of that day by position. The whole measurement: distances summed
// per hour of day; each ratio is the mean over the days that have a value at that hour.
QJsonObject KevroKitModel::getDistanceHours(Measurement* measurement, QString deviceSerialString, int dayNumber)
{
    QJsonObject result;
    const quint64 serial = Helper::quint64FromHexString(deviceSerialString);
    if (!measurement || serial == 0)
        return result;
    Track* distanceTrack = measurement->getDeviceTrack(serial, Track::DSP_KEVRO_DISTANCE_PER_HOUR);
    Track* validTrack = measurement->getDeviceTrack(serial, Track::DSP_KEVRO_VALID_HR_PER_HOUR);
    Track* activityTrack = measurement->getDeviceTrack(serial, Track::DSP_KEVRO_ACTIVITY_PER_HOUR);
    if (!distanceTrack || !validTrack || !activityTrack)
        return result;

    quint32 from = 0;
    quint32 to = kKevroStatsAllSamples;
    if (dayNumber >= 1) {
        from = quint32(kHoursPerDay * (dayNumber - 1) + 1);
        to = quint32(kHoursPerDay * dayNumber);
    }
    const QList<double> distances = kevroStatsScalars(distanceTrack, from, to);
    const QList<double> valid = kevroStatsScalars(validTrack, from, to);
    const QList<double> activity = kevroStatsScalars(activityTrack, from, to);

    QMap<int, double> distanceOut;
    QMap<int, double> validOut;
    QMap<int, double> activityOut;
    if (dayNumber >= 1) {
        for (int p = 0; p < distances.size(); ++p) {
            distanceOut.insert(p, distances.at(p));
            if (p < valid.size())
                validOut.insert(p, valid.at(p));
            if (p < activity.size())
                activityOut.insert(p, activity.at(p));
        }
    } else {
        QMap<int, int> validDays;
        QMap<int, int> activityDays;
        for (int p = 0; p < distances.size(); ++p) {
            const int hour = p % kHoursPerDay;
            distanceOut[hour] += distances.at(p);
            if (p < valid.size()) {
                validOut[hour] += valid.at(p);
                ++validDays[hour];
            }
            if (p < activity.size()) {
                activityOut[hour] += activity.at(p);
                ++activityDays[hour];
            }
        }
        for (auto it = validOut.begin(); it != validOut.end(); ++it)
            it.value() /= validDays.value(it.key());
        for (auto it = activityOut.begin(); it != activityOut.end(); ++it)
            it.value() /= activityDays.value(it.key());
    }
    result.insert(QStringLiteral("distances"), kevroStatsHourObject(distanceOut));
    result.insert(QStringLiteral("hrValidRatio"), kevroStatsHourObject(validOut));
    result.insert(QStringLiteral("activityRatio"), kevroStatsHourObject(activityOut));
    return result;
}

QStringList KevroKitModel::getKitStats(KevroKit* kit) const
{
    const QStringList none { QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-") };
    Track* track = (kit && currentMeasurement)
            ? currentMeasurement->getDeviceTrack(kit->getHipSerial(), Track::DSP_KEVRO_MEASUREMENT_STATS)
            : nullptr;
    if (!track)
        return none;
    bool exact = false;
    bool inexact = false;
    track->requestData(1, 1);
    const QList<double> values = track->getVectorSample(1, &exact, &inexact, 0, QList<double>());
    track->releaseData(1, 1);
    if (values.size() != 3)
        return none;
    QStringList texts;
    for (double value : values)
        texts << QString::number(value, 'f', 2);
    return texts;
}
