// The activity processor's last stages: the activity class of every 2-second window, the class,
// physical-activity energy expenditure (PAEE) and total energy of every minute, the per-minute
// averages, the minutes per class, the hour and day boundaries, the per-hour ratios, the per-day
// statistics and the three ratios that summarise the kit's whole measurement. Everything is
// written into the hip unit's track list.

#include "DSP/KevroProcessor.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"
#include "VelkorFactory.h"

#include <QDateTime>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace {

constexpr quint32 kKevroClassesLastSample = std::numeric_limits<quint32>::max();
// One 2-second window at 64 samples per second.
constexpr quint32 kKevroClassesWindow = 128;
// Look-ups by sample number accept a neighbour closer than one window, so tracks on slightly
// different 2-second grids still meet.
constexpr quint32 kKevroClassesLookupDistance = 128;
// A minute is 30 consecutive 2-second class samples.
constexpr int kKevroClassesWindowsPerMinute = 30;
// Sample numbers per millisecond at 64 samples per second.
constexpr double kKevroClassesSamplesPerMs = 0.064;
// The valid-minutes rule looks at blocks of 10 minutes of sample numbers.
constexpr quint32 kKevroClassesValidBlock = 38400;
constexpr int kKevroClassesClassCount = 9;
// A day with more valid minutes than this counts as a good day.
constexpr double kKevroClassesGoodDayMinutes = 100.0;
constexpr double kKevroClassesMinutesPerDay = 1440.0;

// The scalar at sampleNumber or a neighbour below it closer than one window; 0 when there is none
// or the track is missing.
double kevroClassesValueAt(Track* track, quint32 sampleNumber)
{
    if (!track)
        return 0.0;
    return track->getScalarSample(sampleNumber, nullptr, nullptr, kKevroClassesLookupDistance, Track::Left, nullptr);
}

quint32 kevroClassesAdd(quint32 a, quint32 b)
{
    return a > kKevroClassesLastSample - b ? kKevroClassesLastSample : a + b;
}

// The sample number ms milliseconds after the start (none before it).
quint32 kevroClassesSampleAtMs(qint64 ms)
{
    if (ms <= 0)
        return 0;
    const double n = std::floor(double(ms) * kKevroClassesSamplesPerMs);
    return n >= double(kKevroClassesLastSample) ? kKevroClassesLastSample : quint32(n);
}

// The recording's end as a sample number (its whole seconds at 64 samples per second, as the
// 2-second classes count them); the last sample number when the stop is not after the start.
quint32 kevroClassesRecordingEnd(const Measurement* measurement)
{
    const qint64 seconds = measurement->getStartTime().secsTo(measurement->getStopTime());
    if (seconds <= 0)
        return kKevroClassesLastSample;
    return quint32(qMin<qint64>(seconds * 64, qint64(kKevroClassesLastSample)));
}

// The minute windows of the class track's sample numbers (ascending), by the sample number that
// ends each: 30 consecutive samples, the track's last window ending at its last sample with
// fewer. Each sample stands for the 2 seconds from its sample number on, none of them past the
// recording's end: the last window of a recording that did not last whole minutes covers its
// own seconds only, and a window that lies wholly at or past the end covers none (share 0).
QMap<quint32, KevroProcessor::MinuteWindow> kevroClassesMinuteWindows(const QList<unsigned int>& numbers, quint32 end)
{
    QMap<quint32, KevroProcessor::MinuteWindow> windows;
    const int n = numbers.size();
    const double minute = double(kKevroClassesWindow) * kKevroClassesWindowsPerMinute;
    int samples = 0;
    quint64 covered = 0;
    KevroProcessor::MinuteWindow window;
    for (int i = 0; i < n; ++i) {
        const quint32 s = numbers.at(i);
        ++samples;
        if (s < end) {
            ++window.windows;
            covered += qMin<quint64>(kKevroClassesWindow, end - s);
        }
        if (samples < kKevroClassesWindowsPerMinute && i != n - 1)
            continue;
        window.share = qMin(1.0, double(covered) / minute);
        windows.insert(s, window);
        window = KevroProcessor::MinuteWindow();
        samples = 0;
        covered = 0;
    }
    return windows;
}

// The class of one 2-second window from its relative heart rate h, counts c, backpack counts b
// and steps per second f.
int kevroClassesClassOfWindow(double h, double c, double b, double f)
{
    if (c >= 220.0 && f >= 2.3)
        return KevroProcessor::KEVRO_cl_Running;
    if (b >= 50.0 && c >= 50.0 && f >= 1.0)
        return KevroProcessor::KEVRO_cl_MarchWithBackPack;
    if (c >= 50.0 && f >= 1.0)
        return KevroProcessor::KEVRO_cl_Walking;
    if (f < 1.0 && h > 50.0 && h < 140.0 && c < 200.0)
        return KevroProcessor::KEVRO_cl_MaterialHandling;
    return KevroProcessor::KEVRO_cl_Inactivity;
}

} // namespace

bool KevroProcessor::calcClass2s(KevroKit* kit)
{
    if (!kit || !currentMeasurement)
        return false;
    const quint64 hip = kit->getHipSerial();
    Track* relativeHr = deviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR);
    Track* counts = deviceTrack(hip, Track::DSP_KEVRO_COUNTS_RELEVANT);
    Track* backpack = deviceTrack(hip, Track::DSP_KEVRO_COUNTS_BACKPACK);
    Track* steps = deviceTrack(hip, Track::DSP_KEVRO_STEPS_AVG);
    if (!counts || !steps) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro 2s classes not found, aborting.";
        return false;
    }
    const qint64 seconds = currentMeasurement->getStartTime().secsTo(currentMeasurement->getStopTime());
    if (seconds <= 0) {
        qCDebug(vkDsp).noquote() << " measurement stop is not after its start, no Kevro 2s classes.";
        return false;
    }
    const quint32 end = quint32(qMin<qint64>(seconds * 64, qint64(kKevroClassesLastSample)));
    Track* classes = makeFreshTrack(hip, Track::DSP_KEVRO_CLASS_2s);
    if (!classes)
        return false;

    // Pages are whole numbers of windows, so every page continues the 2-second grid of the one
    // before and every grid point is evaluated exactly once.
    const quint32 page = qMax(kKevroClassesWindow, processingChunkSize / kKevroClassesWindow * kKevroClassesWindow);
    const QList<Track*> sources { relativeHr, counts, backpack, steps };
    for (quint64 p = 0; p <= end; p += page) {
        const quint32 from = quint32(p);
        const quint32 to = quint32(qMin<quint64>(p + page, end));
        requestData(sources, from, to);
        for (quint64 s = p; s < p + page && s <= end; s += kKevroClassesWindow) {
            const quint32 n = quint32(s);
            const double h = kevroClassesValueAt(relativeHr, n);
            const double c = kevroClassesValueAt(counts, n);
            const double b = kevroClassesValueAt(backpack, n);
            const double f = kevroClassesValueAt(steps, n) * 0.5;
            classes->addScalarSample(n, kevroClassesClassOfWindow(h, c, b, f));
        }
        releaseData(sources, from, to);
    }
    classes->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcClass60sAndEnergyExpenditure(KevroKit* kit, Track::TrackIDs countsTrack)
{
    if (!kit || !currentMeasurement)
        return false;
    const quint64 hip = kit->getHipSerial();
    const QString progressKey = devTrackID(hip, Track::DSP_KEVRO_TOTAL_EE, 0);
    const double ree = kit->getKitAttribute(KevroKit::ATTR_REE).toDouble();
    Track* relativeHr = deviceTrack(hip, Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR);
    Track* counts = deviceTrack(hip, quint64(countsTrack));
    Track* classes2s = deviceTrack(hip, Track::DSP_KEVRO_CLASS_2s);
    if (!relativeHr || !counts || !classes2s) {
        qCDebug(vkDsp).noquote() << " input tracks of Kevro calcClass60s not found, aborting.";
        setProgress(kit, progressKey, 100);
        return false;
    }
    Track* classes60s = makeFreshTrack(hip, Track::DSP_KEVRO_CLASS_60s);
    Track* paee = makeFreshTrack(hip, Track::DSP_KEVRO_PAEE_AC_DEP);
    Track* total = makeFreshTrack(hip, Track::DSP_KEVRO_TOTAL_EE);
    if (!classes60s || !paee || !total)
        return false;

    const QList<QPair<unsigned int, unsigned int>> sports = getKitAnnotations(kit);
    const QList<unsigned int> numbers = classes2s->getSampleNumbers(0, kKevroClassesLastSample);
    const int n = numbers.size();
    const QMap<quint32, KevroProcessor::MinuteWindow> minuteWindows =
        kevroClassesMinuteWindows(numbers, kevroClassesRecordingEnd(currentMeasurement));
    const QList<Track*> sources { relativeHr, counts, classes2s };
    const quint32 page = qMax<quint32>(1, processingChunkSize);

    // The sources are paged in by sample number; the class values of the page are read at once.
    quint32 pageStart = 0;
    quint32 pageEnd = 0;
    bool pagePinned = false;
    QPair<QList<unsigned int>, QList<double>> pageClasses;
    int pagePos = 0;

    double hrSum = 0.0;
    int hrCount = 0;
    double countsSum = 0.0;
    int windows = 0;
    int hits[kKevroClassesClassCount] = {};
    int previousClass = KEVRO_cl_Inactivity;
    int classBeforePrevious = KEVRO_cl_Inactivity;
    const auto restartWindow = [&]() {
        hrSum = 0.0;
        hrCount = 0;
        countsSum = 0.0;
        windows = 0;
        for (int& h : hits)
            h = 0;
    };

    for (int i = 0; i < n; ++i) {
        const quint32 s = numbers.at(i);
        if (!pagePinned || s > pageEnd) {
            if (pagePinned)
                releaseData(sources, pageStart, pageEnd);
            pageStart = s / page * page;
            pageEnd = kevroClassesAdd(pageStart, page - 1);
            requestData(sources, pageStart, pageEnd);
            pagePinned = true;
            pageClasses = classes2s->getScalarSamplePairs(pageStart, pageEnd);
            pagePos = 0;
            setProgress(kit, progressKey, quint8(qint64(i) * 100 / n));
        }
        while (pagePos < pageClasses.first.size() && pageClasses.first.at(pagePos) < s)
            ++pagePos;
        const double classValue =
            pagePos < pageClasses.first.size() && pageClasses.first.at(pagePos) == s ? pageClasses.second.at(pagePos)
                                                                                    : 0.0;
        const double c = kevroClassesValueAt(counts, s);
        const double r = kevroClassesValueAt(relativeHr, s);
        if (r > 0.0) {
            hrSum += r;
            ++hrCount;
        }
        // A class value outside the table (never written by the 2-second stage) counts as a window
        // of no class.
        if (classValue >= 0.0 && classValue < kKevroClassesClassCount)
            ++hits[int(classValue)];
        countsSum += c;
        ++windows;
        if (windows < kKevroClassesWindowsPerMinute && i != n - 1)
            continue;

        // The minute ends at this sample. A window that covers no time of the recording (the
        // 2-second sample at its very end) is no minute. A window cut short by the end (the
        // partial last minute) holds, as every minute, its energy per minute (kJ/min, the rate of
        // its own seconds); the daily figures weigh it by the share of a minute it covers.
        if (minuteWindows.value(s).share <= 0.0) {
            restartWindow();
            continue;
        }
        const double t = hrCount > 0 ? hrSum / hrCount : 0.0;
        double fraction[kKevroClassesClassCount];
        for (int k = 0; k < kKevroClassesClassCount; ++k)
            fraction[k] = double(hits[k]) / windows;
        const double cpm = countsSum / windows * kKevroClassesWindowsPerMinute;
        int minuteClass;
        double l;
        if (fraction[KEVRO_cl_Walking] > 0.67) {
            minuteClass = KEVRO_cl_Walking;
            l = 0.5859 * t - 5.1508;
        } else if (fraction[KEVRO_cl_MarchWithBackPack] > 0.67) {
            minuteClass = KEVRO_cl_MarchWithBackPack;
            l = 0.781 * t - 15.9337;
        } else if (fraction[KEVRO_cl_Running] > 0.67) {
            minuteClass = KEVRO_cl_Running;
            l = 0.7542 * t - 8.78;
        } else if ((fraction[KEVRO_cl_MaterialHandling] > 0.35
                    && (fraction[KEVRO_cl_Walking] > 0.25 || fraction[KEVRO_cl_Running] > 0.25)
                    && previousClass != KEVRO_cl_Running && classBeforePrevious != KEVRO_cl_Running)
                   || (fraction[KEVRO_cl_MaterialHandling] > 0.67 && cpm > 0.0)) {
            minuteClass = KEVRO_cl_MaterialHandling;
            l = 0.4485 * t + 0.0023 * cpm - 1.5166;
        } else {
            minuteClass = KEVRO_cl_Inactivity;
            l = 0.484 * t + 0.001 * cpm - 4.7964;
        }
        for (const auto& period : sports) {
            if (period.first <= s && s <= period.second) {
                minuteClass = KEVRO_cl_Sport;
                break;
            }
        }
        double totalEnergy;
        if (l < 0.0 || t == 0.0) {
            l = 0.0;
            totalEnergy = ree;
        } else {
            totalEnergy = l + ree;
            if (minuteClass == KEVRO_cl_Inactivity) {
                if (l < 2.6)
                    minuteClass = KEVRO_cl_Inactivity;
                else if (l > 26.2)
                    minuteClass = KEVRO_cl_IntenseActivity;
                else if (l > 10.5)
                    minuteClass = KEVRO_cl_ModerateActivity;
                else
                    minuteClass = KEVRO_cl_LowActivity;
            }
        }
        classes60s->addScalarSample(s, minuteClass);
        paee->addScalarSample(s, l);
        total->addScalarSample(s, totalEnergy);

        classBeforePrevious = previousClass;
        previousClass = minuteClass;
        restartWindow();
    }
    if (pagePinned)
        releaseData(sources, pageStart, pageEnd);
    classes60s->saveAndReleaseData();
    paee->saveAndReleaseData();
    total->saveAndReleaseData();
    setProgress(kit, progressKey, 100);
    return true;
}

QList<QPair<unsigned int, unsigned int>> KevroProcessor::getKitAnnotations(KevroKit* kit)
{
    QList<QPair<unsigned int, unsigned int>> periods;
    if (!kit || !currentMeasurement)
        return periods;
    const QString kitId = QString::number(kit->getID(), 16);
    // The annotations live in the measurement's own list (keyed by its id); reading never creates it.
    TrackList* list = currentMeasurement->getTrackListConst(currentMeasurement->getMeasurementID());
    if (!list || !list->containsTrack(Track::USER_TAG_ONE))
        return periods;
    Track* tags = list->getTrackById(quint16(Track::USER_TAG_ONE), false);
    if (!tags)
        return periods;
    tags->requestData(0, kKevroClassesLastSample);
    const auto pairs = tags->getVariantMapSamplePairs(0, kKevroClassesLastSample);
    tags->releaseData(0, kKevroClassesLastSample);
    for (int i = 0; i < pairs.first.size(); ++i) {
        const QVariantMap& tag = pairs.second.at(i);
        if (!tag.value(QStringLiteral("kitIDs")).toStringList().contains(kitId))
            continue;
        const quint32 from = pairs.first.at(i);
        // A duration beyond the sample-number range ends the period at the last sample number
        // instead of wrapping round to one before its start.
        const quint32 duration = tag.value(QStringLiteral("duration")).toUInt();
        periods.append(qMakePair(from, kevroClassesAdd(from, duration)));
    }
    return periods;
}

bool KevroProcessor::calcOneMinuteAverages(KevroKit* kit, bool useTargetValues)
{
    if (!kit || !currentMeasurement)
        return false;
    const quint64 hip = kit->getHipSerial();
    Track* classes60s = deviceTrack(hip, Track::DSP_KEVRO_CLASS_60s);
    if (!classes60s) {
        qCDebug(vkDsp).noquote() << " input track of calcOneMinuteAverages not found, abort.";
        return false;
    }
    QList<quint32> minutes = classes60s->getSampleNumbers(0, kKevroClassesLastSample);
    Track* stat = makeFreshTrack(hip, Track::DSP_KEVRO_60S_STAT);
    if (!stat)
        return false;
    stat->lockChunkRelease();

    struct Column
    {
        int column;
        Track::TrackIDs source;
        DownSampleMode mode;
        SampleValidationModes validation;
        double divisor;
    };
    const Column columns[] = {
        { 0, Track::DSP_KEVRO_HEARTRATE_AVG_2s, DownSampleAvg, BiggerZero, 0.0 },
        { 1, Track::DSP_KEVRO_SPEED, DownSampleFixedDivision, AllValid, 30.0 },
        { 2, Track::DSP_KEVRO_DISTANCE_PER_2S, DownSampleSum, AllValid, 0.0 },
        { 3, useTargetValues ? Track::DSP_KEVRO_COUNTS_X_TARGET : Track::DSP_KEVRO_COUNTS_X, DownSampleAvg, AllValid,
          0.0 },
        { 4, useTargetValues ? Track::DSP_KEVRO_COUNTS_Y_TARGET : Track::DSP_KEVRO_COUNTS_Y, DownSampleAvg, AllValid,
          0.0 },
        { 5, useTargetValues ? Track::DSP_KEVRO_COUNTS_Z_TARGET : Track::DSP_KEVRO_COUNTS_Z, DownSampleAvg, AllValid,
          0.0 },
        { 7, Track::DSP_KEVRO_STEPS_AVG, DownSampleAvg, AllValid, 0.0 },
        { 6, Track::DSP_KEVRO_COUNTS_BACKPACK, DownSampleAvg, AllValid, 0.0 },
        { 8, Track::DSP_ABOVE_SEA_LEVEL, DownSampleAvg, AllValid, 0.0 },
        { 9, Track::DSP_KEVRO_WALKED_INCLINATION, DownSampleSum, AllValid, 0.0 },
        { 10, Track::DSP_KEVRO_WALKED_DECLINATION, DownSampleSum, AllValid, 0.0 },
    };
    for (const Column& c : columns)
        downSample(kit, hip, &minutes, Track::DSP_KEVRO_60S_STAT, c.source, c.mode, c.validation, quint8(c.column),
                   c.divisor, 0, false);
    // The mean speed divides a minute's sum by its 30 windows; the partial last minute's sum is
    // divided by the windows it has within the recording.
    const QMap<quint32, MinuteWindow> windows = minuteWindowsOf(hip);
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        const int within = it.value().windows;
        if (within <= 0 || within >= kKevroClassesWindowsPerMinute || !minutes.contains(it.key()))
            continue;
        bool exact = false;
        stat->requestData(it.key(), it.key());
        const QList<double> values = stat->getVectorSample(it.key(), &exact, nullptr, 0, QList<double>());
        stat->releaseData(it.key(), it.key());
        if (exact && values.size() > 1)
            stat->AddVectorSample(it.key(), 1, values.at(1) * kKevroClassesWindowsPerMinute / within);
    }
    qCDebug(vkDsp).noquote() << "Calculate one minute averages";
    stat->unlockChunkRelease();
    stat->saveAndReleaseData();
    return true;
}

QMap<quint32, KevroProcessor::MinuteWindow> KevroProcessor::minuteWindowsOf(quint64 hip)
{
    Track* classes2s = deviceTrack(hip, Track::DSP_KEVRO_CLASS_2s);
    if (!classes2s || !currentMeasurement)
        return {};
    return kevroClassesMinuteWindows(classes2s->getSampleNumbers(0, kKevroClassesLastSample),
                                     kevroClassesRecordingEnd(currentMeasurement));
}

bool KevroProcessor::calcMinutesPerActivityClass(KevroKit* kit)
{
    if (!kit || !currentMeasurement)
        return false;
    const quint64 hip = kit->getHipSerial();
    const QString progressKey = devTrackID(hip, Track::DSP_KEVRO_ACTIVITY_CLASS, 0);
    Track* classes60s = deviceTrack(hip, Track::DSP_KEVRO_CLASS_60s);
    if (!classes60s) {
        qCDebug(vkDsp).noquote() << " input track of calcMinutesPerActivityClass not found, abort.";
        setProgress(kit, progressKey, 100);
        return false;
    }
    // Written together with the classes; a missing one reads as no energy.
    Track* paee = deviceTrack(hip, Track::DSP_KEVRO_PAEE_AC_DEP);
    // A minute counts with the share of a minute it covers (the partial last one less than 1).
    const QMap<quint32, KevroProcessor::MinuteWindow> minuteWindows = minuteWindowsOf(hip);
    Track* activity = makeFreshTrack(hip, Track::DSP_KEVRO_ACTIVITY_CLASS);
    Track* paeePerActivity = makeFreshTrack(hip, Track::DSP_KEVRO_PAEE_PER_ACTIVITY);
    if (!activity || !paeePerActivity)
        return false;

    const QList<QPair<quint32, quint32>> ranges = chunkSampleRanges(classes60s);
    const qint64 chunkShare = ranges.isEmpty() ? 100 : 100 / ranges.size();
    for (int r = 0; r < ranges.size(); ++r) {
        const quint32 from = ranges.at(r).first;
        const quint32 to = ranges.at(r).second;
        requestData({ classes60s, paee }, from, to);
        const auto pairs = classes60s->getScalarSamplePairs(from, to);
        for (int i = 0; i < pairs.first.size(); ++i) {
            const quint32 s = pairs.first.at(i);
            const double k = pairs.second.at(i);
            const double l = kevroClassesValueAt(paee, s);
            const double minutes = minuteWindows.value(s).share;
            QList<double> oneHot;
            QList<double> energy;
            for (int column = 0; column < kKevroClassesClassCount; ++column) {
                const bool hit = k == double(column);
                oneHot.append(hit ? minutes : 0.0);
                energy.append(hit ? l : 0.0);
            }
            activity->AddVectorSample(s, oneHot);
            paeePerActivity->AddVectorSample(s, energy);
            setProgress(kit, progressKey, quint8(qint64(r) * 100 / ranges.size() + chunkShare * i / pairs.first.size()));
        }
        releaseData({ classes60s, paee }, from, to);
    }
    activity->saveAndReleaseData();
    paeePerActivity->saveAndReleaseData();
    setProgress(kit, progressKey, 100);
    return true;
}

bool KevroProcessor::calcDayChange(quint64 hipSerial)
{
    if (!currentMeasurement)
        return false;
    const QDateTime start = currentMeasurement->getStartTime();
    const QDateTime stop = currentMeasurement->getStopTime();
    if (!start.isValid() || !stop.isValid()) {
        qCDebug(vkDsp).noquote() << " measurement has no start or stop time, no Kevro day changes.";
        return false;
    }
    Track* hours = makeFreshTrack(hipSerial, Track::DSP_KEVRO_DAILY_HOURS);
    Track* days = makeFreshTrack(hipSerial, Track::DSP_KEVRO_DAY_CHANGE);
    if (!hours || !days)
        return false;

    // Midnights of the local dates as stored; hours are plain steps of 3600 s.
    QDateTime firstMidnight = start;
    firstMidnight.setTime(QTime(0, 0));
    QDateTime lastMidnight = stop;
    lastMidnight.setTime(QTime(0, 0));
    lastMidnight = lastMidnight.addDays(1);
    for (quint32 h = 0;; ++h) {
        const QDateTime hour = firstMidnight.addSecs(qint64(h) * 3600);
        if (hour > lastMidnight)
            break;
        const quint32 value = hour <= start ? 0 : kevroClassesSampleAtMs(start.msecsTo(hour));
        qCDebug(vkDsp).noquote() << "hour " << h << ": " << hour.toString(Qt::ISODate);
        hours->addScalarSample(h, value);
    }
    quint32 midnights = 0;
    for (int k = 1;; ++k) {
        const QDateTime midnight = firstMidnight.addDays(k);
        if (!(midnight < stop))
            break;
        days->addScalarSample(kevroClassesSampleAtMs(start.msecsTo(midnight)), k);
        ++midnights;
    }
    days->addScalarSample(kevroClassesSampleAtMs(start.msecsTo(stop)), midnights + 1);
    hours->saveAndReleaseData();
    days->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcDailyStats(KevroKit* kit)
{
    if (!kit || !currentMeasurement)
        return false;
    const quint64 hip = kit->getHipSerial();
    Track* dayChange = deviceTrack(hip, Track::DSP_KEVRO_DAY_CHANGE);
    if (!dayChange) {
        qCDebug(vkDsp).noquote() << " input track of calcDailyStats not found, abort.";
        return false;
    }
    qCDebug(vkDsp).noquote() << "Calculate daily stats";
    Track* daily = makeFreshTrack(hip, Track::DSP_KEVRO_DAILY_STAT);
    if (!daily)
        return false;
    daily->lockChunkRelease();

    // The minutes that do not cover a whole minute of the recording (the partial last one), by
    // the share of a minute they cover: every figure that counts minutes or sums energy per
    // minute weighs them by it.
    QMap<quint32, double> shares;
    const QMap<quint32, MinuteWindow> minuteWindows = minuteWindowsOf(hip);
    for (auto it = minuteWindows.cbegin(); it != minuteWindows.cend(); ++it) {
        if (it.value().share != 1.0)
            shares.insert(it.key(), it.value().share);
    }

    // Per hour: the minute statistics from the hour's first to its last sample number, both
    // included (a minute on the boundary counts in both hours).
    Track* hours = deviceTrack(hip, Track::DSP_KEVRO_DAILY_HOURS);
    Track* minuteStat = deviceTrack(hip, Track::DSP_KEVRO_60S_STAT);
    Track* distancePerHour = makeFreshTrack(hip, Track::DSP_KEVRO_DISTANCE_PER_HOUR);
    Track* validHrPerHour = makeFreshTrack(hip, Track::DSP_KEVRO_VALID_HR_PER_HOUR);
    Track* activityPerHour = makeFreshTrack(hip, Track::DSP_KEVRO_ACTIVITY_PER_HOUR);
    if (hours && distancePerHour && validHrPerHour && activityPerHour) {
        hours->requestData(0, kKevroClassesLastSample);
        const auto hourPairs = hours->getScalarSamplePairs(0, kKevroClassesLastSample);
        hours->releaseData(0, kKevroClassesLastSample);
        for (int j = 1; j < hourPairs.first.size(); ++j) {
            const quint32 from = quint32(hourPairs.second.at(j - 1));
            const quint32 to = quint32(hourPairs.second.at(j));
            double distance = 0.0;
            double activityMinutes = 0.0;
            double hrMinutes = 0.0;
            if (minuteStat && to >= from) {
                minuteStat->requestData(from, to);
                const auto pairs = minuteStat->getVectorSamplePairs(from, to);
                minuteStat->releaseData(from, to);
                for (int k = 0; k < pairs.first.size() && k < pairs.second.size(); ++k) {
                    const QList<double>& v = pairs.second.at(k);
                    const auto col = [&v](int i) { return i < v.size() ? v.at(i) : 0.0; };
                    const double minutes = shares.value(pairs.first.at(k), 1.0);
                    distance += col(2);
                    if (col(3) + col(4) + col(5) > 0.0)
                        activityMinutes += minutes;
                    if (col(0) > 0.0)
                        hrMinutes += minutes;
                }
            }
            const quint32 hour = hourPairs.first.at(j);
            distancePerHour->addScalarSample(hour, distance);
            validHrPerHour->addScalarSample(hour, qMin(1.0, hrMinutes / 60.0));
            activityPerHour->addScalarSample(hour, qMin(1.0, activityMinutes / 60.0));
        }
    }
    for (Track* t : { distancePerHour, validHrPerHour, activityPerHour }) {
        if (t)
            t->saveAndReleaseData();
    }

    // Per day: sums and averages onto the day boundaries. The energies of the minutes are per
    // minute: a day's energy sums each minute's rate times the minutes it covers, and a day's
    // average energy per minute of a class weighs each minute by its time. The class minutes are
    // the minutes covered already.
    QList<quint32> boundaries = dayChange->getSampleNumbers(0, kKevroClassesLastSample);
    const auto sumOnto = [&](int column, Track::TrackIDs source, const QMap<quint32, double>* weights) {
        downSample(kit, hip, &boundaries, Track::DSP_KEVRO_DAILY_STAT, source, DownSampleSum, AllValid,
                   quint8(column), 0.0, 0, false, weights);
    };
    sumOnto(Track::KEVROdistancePerDayColumn, Track::DSP_KEVRO_DISTANCE_PER_2S, nullptr);
    sumOnto(Track::KEVROPaeePerDayColumn, Track::DSP_KEVRO_PAEE_AC_DEP, &shares);
    sumOnto(Track::KEVROTotaleePerDayColumn, Track::DSP_KEVRO_TOTAL_EE, &shares);
    sumOnto(Track::KEVROTotalInclinationColumn, Track::DSP_KEVRO_WALKED_INCLINATION, nullptr);
    sumOnto(Track::KEVROTotalDeclinationColumn, Track::DSP_KEVRO_WALKED_DECLINATION, nullptr);
    for (int i = 0; i < kKevroClassesClassCount; ++i) {
        downSample(kit, hip, &boundaries, Track::DSP_KEVRO_DAILY_STAT, Track::DSP_KEVRO_ACTIVITY_CLASS, DownSampleSum,
                   AllValid, quint8(Track::KEVROActivityClass0PerDayColumn + i), 0.0, quint8(i), false);
        downSample(kit, hip, &boundaries, Track::DSP_KEVRO_DAILY_STAT, Track::DSP_KEVRO_PAEE_PER_ACTIVITY,
                   DownSampleAvg, BiggerZero, quint8(Track::KEVROAvgPAEEperActivityClass0PerDayColumn + i), 0.0,
                   quint8(i), false, &shares);
        downSample(kit, hip, &boundaries, Track::DSP_KEVRO_DAILY_STAT, Track::DSP_KEVRO_PAEE_PER_ACTIVITY,
                   DownSampleSum, BiggerZero, quint8(Track::KEVROSumPAEEperActivityClass0PerDayColumn + i), 0.0,
                   quint8(i), false, &shares);
    }

    QList<unsigned int> dayList = boundaries;
    calcValidSamplesPerDay(kit, hip, &dayList, Track::DSP_KEVRO_DAILY_STAT, Track::DSP_KEVRO_HEARTRATE_AVG_2s,
                           Track::KEVROValidHRPerDayColumn);
    calcValidSamplesPerDay(kit, hip, &dayList, Track::DSP_KEVRO_DAILY_STAT, Track::DSP_KEVRO_COUNTS_RELEVANT,
                           Track::KEVROValidCountsDayColumn);

    calcKitStats(currentMeasurement->getTrackList(hip));
    daily->unlockChunkRelease();
    daily->saveAndReleaseData();
    return true;
}

bool KevroProcessor::calcValidSamplesPerDay(Kit* kit, quint64 DeviceSerial, QList<unsigned int>* dayBoundaries,
                                            Track::TrackIDs dest, Track::TrackIDs source, quint8 destColumn)
{
    if (!dayBoundaries || dayBoundaries->isEmpty())
        return true;
    Track* sourceTrack = deviceTrack(DeviceSerial, quint64(source));
    Track* destTrack = sourceTrack ? reuseOrMakeTrack(DeviceSerial, quint64(dest)) : nullptr;
    if (!sourceTrack || !destTrack) {
        qCCritical(vkDsp) << " Input tracks of valid samples not found, aborting. ";
        setProgress(kit, devTrackID(DeviceSerial, dest, destColumn), 100);
        return false;
    }
    quint32 block = 0;
    for (const quint32 day : qAsConst(*dayBoundaries)) {
        quint64 validSamples = 0;
        while (block < day) {
            // A 10-minute block counts when any value in it, both ends included, is positive. The
            // day's last block ends at the day's end: the time after it belongs to the next day
            // (or lies past the recording) and is not counted here.
            const quint32 last = qMin(kevroClassesAdd(block, kKevroClassesValidBlock), day);
            bool positive = false;
            sourceTrack->requestData(block, last);
            sourceTrack->visitScalarSamples(block, last, [&positive](const quint32*, const double* values, size_t n) {
                for (size_t i = 0; i < n && !positive; ++i)
                    positive = values[i] > 0.0;
                return !positive;
            });
            sourceTrack->releaseData(block, last);
            if (positive)
                validSamples += last - block;
            if (last == kKevroClassesLastSample)
                break;
            block += kKevroClassesValidBlock;
        }
        const double minutes = double(validSamples) / 64 / 60;
        qCDebug(vkDsp).noquote() << "Valid samples in minutes per day:" << minutes;
        if (destTrack->getType() == Vector)
            destTrack->AddVectorSample(day, destColumn, minutes);
        else
            destTrack->addScalarSample(day, minutes);
        block = day;
    }
    return true;
}

void KevroProcessor::calcKitStats(TrackList* hipList)
{
    if (!hipList || !hipList->containsTrack(Track::DSP_KEVRO_DAILY_STAT))
        return;
    Track* daily = hipList->getTrackById(quint16(Track::DSP_KEVRO_DAILY_STAT), false);
    if (!daily)
        return;
    daily->requestData(0, kKevroClassesLastSample);
    const QList<QList<double>> dayVectors = daily->getVectorSamplePairs(0, kKevroClassesLastSample).second;
    daily->releaseData(0, kKevroClassesLastSample);

    // The sums are whole minutes: each is truncated after every addition.
    qint64 activeMinutes = 0;
    qint64 hrMinutes = 0;
    int goodDays = 0;
    for (const QList<double>& v : dayVectors) {
        const double counts = v.value(Track::KEVROValidCountsDayColumn, 0.0);
        const double hr = v.value(Track::KEVROValidHRPerDayColumn, 0.0);
        activeMinutes = qint64(double(activeMinutes) + counts);
        hrMinutes = qint64(double(hrMinutes) + hr);
        if (counts > kKevroClassesGoodDayMinutes)
            ++goodDays;
    }
    const int dayCount = dayVectors.size();
    const double activityRatio = dayCount > 0 ? double(activeMinutes) / (dayCount * kKevroClassesMinutesPerDay) : 0.0;
    const double hrRatio = activeMinutes > 0 ? double(hrMinutes) / double(activeMinutes) : 0.0;
    const double daysRatio = dayCount > 0 ? double(goodDays) / dayCount : 0.0;

    Track* created = VelkorFactory::constructTrackFromID(Track::DSP_KEVRO_MEASUREMENT_STATS);
    if (!created)
        return;
    Track* stats = hipList->AddTrack(created, true);
    if (!stats)
        return;
    stats->clearSamples();
    stats->AddVectorSample(1, QList<double> { activityRatio, hrRatio, daysRatio });
    stats->saveAndReleaseData();
}
