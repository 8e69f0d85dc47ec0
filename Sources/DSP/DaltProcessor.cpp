/*
 * Turns the ground contacts of two foot units into a kit's running figures. The steps of a run
 * pass their results on through tracks stored under the kit id rather than through return values,
 * so their order is fixed: merge and trim the contacts, check that both feet have some, then
 * derive stride rate and flight time, then average per split. The whole run holds the
 * measurement's processing lock, and a kit that fails the check does not stop the kits after it.
 */
#include "DSP/DaltProcessor.h"

#include "Controller/ProcessorController.h"
#include "DSP/MeasurementProcessingLock.h"
#include "DSP/QuaternionProcessor.h"
#include "Datalayer/DaltKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Log/LoggingCategories.h"

#include <QDateTime>
#include <QDebug>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

// The highest number a quint32 can hold, used as the upper end of a range that means the whole
// track.
constexpr quint32 kDaltLastSampleNumber = 0xFFFFFFFFu;

// The scalar samples of the whole track by sample number.
QMap<quint32, double> daltSamplesByNumber(Track* track)
{
    // The map holds its own copies, so it stays usable after the track's data is released. If a
    // sample number occurred twice, the later value would replace the earlier one.
    QMap<quint32, double> out;
    track->requestData(0, kDaltLastSampleNumber);
    const auto pairs = track->getScalarSamplePairs(0, kDaltLastSampleNumber);
    track->releaseData(0, kDaltLastSampleNumber);
    for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i)
        out.insert(pairs.first.at(i), pairs.second.at(i));
    return out;
}

} // namespace

DaltProcessor::DaltProcessor()
    : Processor(4)
{
    kitsToProcessRemaining = 0;
    kitsToProcessTotal = 0;
}

QString DaltProcessor::SetupIdentifier()
{
    return QStringLiteral("Kit Processor");
}

QString DaltProcessor::AppIdentifier()
{
    return QStringLiteral("DALT");
}

// Both signals at the ends are sent even without a measurement, so a listener can rely on one
// start and one end per call.
void DaltProcessor::startProcessing()
{
    emit processingStarted();
    if (currentMeasurement) {
        // Held for the whole run: the local orientation run takes it again in this thread.
        MeasurementProcessingLock lock(currentMeasurement->getMeasurementID());
        const quint16 processorId = quint16(ProcessorController::KDaltProcessor);
        // A missing kit list counts as an empty one. The loop walks over its own copy of the list,
        // so a change to the measurement's list during the run does not disturb it.
        const QList<Storable*> kits = currentMeasurement->getKitList() ? *currentMeasurement->getKitList()
                                                                      : QList<Storable*>();
        bool orientationDone = false;
        for (Storable* storable : kits) {
            // Only running kits are processed here.
            auto* kit = qobject_cast<DaltKit*>(storable);
            if (!kit || !kit->isProcessingNeeded(processorId))
                continue;
            // Has to come before the check below, which looks at the kit's merged and trimmed
            // tracks, not at those of the units.
            mergeKitContacts(kit);
            // Without the contacts of both feet there is nothing to analyse: the kit fails, keeps
            // needing processing and gets no results (they would be zeros).
            const QString missing = missingContacts(kit);
            if (!missing.isEmpty()) {
                reportFailure(missing);
                continue;
            }
            // The orientation covers every unit of the measurement and starts afresh for each
            // unit, so one pass per run gives what a pass per kit would.
            if (!orientationDone) {
                QuaternionProcessor orientation;
                orientation.setAttribute(QStringLiteral("quatAlgo"), int(QUAT_MAHONY));
                orientation.setInputMeasurement(currentMeasurement);
                orientation.startProcessing();
                // A unit whose magnetometer was not compensated is said at the run's end.
                for (const QString& note : orientation.takeNotes())
                    reportNote(note);
                orientationDone = true;
            }
            // Comes before the split averages, which read the filtered stride rate track written
            // here.
            calcStrideRateFlightRatio(kit);
            calcSplitBasedAverages(kit);
            kit->setIsProcessed(processorId);
        }
    }
    // The measurement lock has been released by now, so receivers of the following signals do not
    // run under it.
    if (concludeFailures())
        announceFailure();
    emit AllProcessingsDone(this);
}

// Copies up to four contact tracks from the two foot units to the kit. Each destination is trimmed
// right after its merge, so the units' own tracks keep the contacts outside the run.
void DaltProcessor::mergeKitContacts(DaltKit* kit)
{
    const quint64 left = kit->getLeftSerial();
    const quint64 right = kit->getRightSerial();
    const quint64 kitId = kit->getID();
    struct Block
    {
        // data and time are read together under the unit's serial; dest is written under the kit
        // id.
        quint64 unit;
        Track::TrackIDs data;
        Track::TrackIDs time;
        Track::TrackIDs dest;
    };
    const Block blocks[] = {
        { left, Track::DSP_GROUND_CONTACT_TIME, Track::DSP_GROUND_CONTACT_TIME_TIME,
          Track::DSP_GROUND_CONTACT_TIME_LEFT },
        { right, Track::DSP_GROUND_CONTACT_TIME, Track::DSP_GROUND_CONTACT_TIME_TIME,
          Track::DSP_GROUND_CONTACT_TIME_RIGHT },
        { left, Track::DSP_GROUND_CONTACT_TIME_V2, Track::DSP_GROUND_CONTACT_TIME_TIME_V2,
          Track::DSP_GROUND_CONTACT_TIME_LEFT_V2 },
        { right, Track::DSP_GROUND_CONTACT_TIME_V2, Track::DSP_GROUND_CONTACT_TIME_TIME_V2,
          Track::DSP_GROUND_CONTACT_TIME_RIGHT_V2 },
    };
    for (const Block& b : blocks) {
        // A serial of 0 stands for a foot without a unit. A block without a source track is
        // skipped, and missingContacts then judges the foot by what its kit track holds.
        if (b.unit == 0 || !currentMeasurement->hasDeviceTrack(QString::number(b.unit, 16), int(b.data)))
            continue;
        mergeDataAndTimeTrack(b.unit, b.data, b.time, kitId, b.dest);
        trimTrack(kitId, b.dest);
    }
}

// Only the two tracks without the V2 suffix decide; contacts that exist solely in the V2 tracks do
// not save the kit. A track that trimming has emptied counts as missing.
QString DaltProcessor::missingContacts(DaltKit* kit) const
{
    const quint64 kitId = kit->getID();
    const struct
    {
        quint64 unit;
        Track::TrackIDs contacts;
        // Marked for translation here and translated by tr() when the text is built, since the
        // table holds plain C strings.
        const char* foot;
    } feet[] = { { kit->getLeftSerial(), Track::DSP_GROUND_CONTACT_TIME_LEFT, QT_TR_NOOP("left foot") },
                 { kit->getRightSerial(), Track::DSP_GROUND_CONTACT_TIME_RIGHT, QT_TR_NOOP("right foot") } };
    QStringList missing;
    for (const auto& foot : feet) {
        Track* track = currentMeasurement->getDeviceTrack(kitId, foot.contacts);
        if (track && track->getNumberOfSamples() > 0)
            continue;
        QString text = tr(foot.foot);
        if (foot.unit != 0)
            text += " (" + QString::number(foot.unit, 16) + ")";
        missing.append(text);
    }
    if (missing.isEmpty())
        return QString();
    // With both feet missing the text reads like "Kit A: no ground contact times of the run from
    // the left foot (1a2b) and the right foot (3c4d)".
    return tr("%1: no ground contact times of the run from the %2").arg(kit->getName(), missing.join(tr(" and the ")));
}

// Converts the time since the measurement start to samples: 2500 ms at 200 Hz is 2500 * 200 / 1000
// = 500. A time before the start gives a negative number, which trimTrack relies on. Multiplying
// before dividing keeps the part below a full second.
bool DaltProcessor::runSampleNumber(int attribute, qint64* sampleNumber) const
{
    const QVariant value = currentMeasurement->getAttribute(QString::number(attribute), QString());
    const QDateTime time = value.toDateTime();
    if (!time.isValid())
        return false;
    const qint64 ms = currentMeasurement->getStartTime().msecsTo(time);
    *sampleNumber = ms * qint64(currentMeasurement->getSamplingRate()) / 1000;
    return true;
}

// Keeps the samples from the run's start to its stop, both included. With 500 and 3000 it removes
// 0 to 499 and everything from 3001 on.
void DaltProcessor::trimTrack(quint64 device, Track::TrackIDs trackID)
{
    if (!currentMeasurement)
        return;
    Track* track = currentMeasurement->getDeviceTrack(device, trackID);
    if (!track)
        return;
    qint64 first = 0;
    qint64 last = 0;
    // Both ends must be known. If either attribute is missing or invalid, the track stays uncut.
    if (!runSampleNumber(Measurement::ATTR_DALT_RUN_START_TIME, &first)
        || !runSampleNumber(Measurement::ATTR_DALT_RUN_STOP_TIME, &last))
        return;
    track->requestData(0, kDaltLastSampleNumber);
    // A set, because both cuts can touch the same chunk, which then needs saving only once.
    QSet<TrackChunk*> changed;
    if (last < 0) {
        // The run ended before the measurement began: no sample lies in it.
        changed = track->removeSamples(0, kDaltLastSampleNumber);
    } else {
        // A run that began before the measurement keeps everything from sample 0 on.
        const quint32 firstValid = quint32(qBound<qint64>(0, first, kDaltLastSampleNumber));
        const quint32 lastValid = quint32(qMin<qint64>(last, kDaltLastSampleNumber));
        // For a start at 0 the subtraction would wrap to the highest number and the call would
        // remove the whole track.
        if (firstValid > 0)
            changed = track->removeSamples(0, firstValid - 1);
        const quint32 highest = track->getMaxSampleNumber();
        // The comparison also guarantees that lastValid + 1 cannot overflow, as lastValid is below
        // another quint32 here.
        if (lastValid < highest)
            changed.unite(track->removeSamples(lastValid + 1, highest));
    }
    for (TrackChunk* chunk : qAsConst(changed))
        chunk->saveToDisk();
    track->releaseData(0, kDaltLastSampleNumber);
    track->saveAndReleaseData();
}

// Walks through the contacts of both feet in order of sample number and derives one value from
// each left-right or right-left pair. The value is stored at the number of the later contact.
void DaltProcessor::calcStrideRateFlightRatio(DaltKit* kit)
{
    if (!currentMeasurement || !kit)
        return;
    const quint64 kitId = kit->getID();
    Track* left = currentMeasurement->getDeviceTrack(kitId, Track::DSP_GROUND_CONTACT_TIME_LEFT);
    Track* right = currentMeasurement->getDeviceTrack(kitId, Track::DSP_GROUND_CONTACT_TIME_RIGHT);
    if (!left || !right)
        return;
    Track* rate = makeFreshTrack(kitId, Track::DSP_STRIDE_RATE);
    Track* flight = makeFreshTrack(kitId, Track::DSP_FLIGHT_TIME);
    if (!rate || !flight)
        return;
    const QMap<quint32, double> leftSamples = daltSamplesByNumber(left);
    const QMap<quint32, double> rightSamples = daltSamplesByNumber(right);
    const QList<quint32> numbers = uniteSampleNumbers({ left, right }, 0, kDaltLastSampleNumber);
    if (numbers.size() < 2)
        return;
    // Starts at the second contact, because each value needs the one before it.
    for (int i = 1; i < numbers.size(); ++i) {
        const quint32 s = numbers.at(i);
        const quint32 p = numbers.at(i - 1);
        // A contact on both feet at one sample number counts as a right contact.
        const bool thisRight = rightSamples.contains(s);
        const QMap<quint32, double>& thisFoot = thisRight ? rightSamples : leftSamples;
        const QMap<quint32, double>& lastFoot = thisRight ? leftSamples : rightSamples;
        // Two contacts of the same foot in a row make no pair.
        if (!thisFoot.contains(s) || !lastFoot.contains(p))
            continue;
        const double thisGct = thisFoot.value(s);
        const double lastGct = lastFoot.value(p);
        // A contact's sample number less its duration is taken as its beginning. For contacts at
        // 1150 lasting 210 and at 1500 lasting 200, the beginnings are 940 and 1300, so they are
        // 360 apart and the rate is 1000 / 360 = 2.78.
        const double startsApart = (double(s) - thisGct) - (double(p) - lastGct);
        // Two contacts that began together give no rate (it would be infinite).
        if (startsApart != 0.0)
            rate->addScalarSample(s, 1000.0 / startsApart);
        // The distance between the two contact numbers less the later contact's duration: 1500 -
        // 1150 - 200 = 150 in the same example. It turns negative when the later foot landed
        // before the earlier contact ended.
        flight->addScalarSample(s, double(quint32(s - p)) - thisGct);
    }
    // The averages below look these tracks up by id, so the raw values are saved first.
    rate->saveAndReleaseData();
    flight->saveAndReleaseData();
    const quint32 fs = currentMeasurement->getSamplingRate();
    runningAverage(kitId, Track::DSP_STRIDE_RATE, Track::DSP_STRIDE_RATE_FILTERED, kDaltLastSampleNumber, 4,
                   OutputAtCenter, fs);
    runningAverage(kitId, Track::DSP_FLIGHT_TIME, Track::DSP_FLIGHT_TIME_FILTERED, kDaltLastSampleNumber, 8,
                   OutputAtCenter, fs);
}

// Needs the contact tracks and the filtered stride rate of the same kit, so it runs after
// calcStrideRateFlightRatio.
void DaltProcessor::calcSplitBasedAverages(DaltKit* kit)
{
    if (!currentMeasurement || !kit)
        return;
    const quint64 kitId = kit->getID();
    Track* left = currentMeasurement->getDeviceTrack(kitId, Track::DSP_GROUND_CONTACT_TIME_LEFT);
    Track* right = currentMeasurement->getDeviceTrack(kitId, Track::DSP_GROUND_CONTACT_TIME_RIGHT);
    Track* strideRate = currentMeasurement->getDeviceTrack(kitId, Track::DSP_STRIDE_RATE_FILTERED);
    Track* splitTrack = currentMeasurement->getDeviceTrack(kitId, Track::USER_TAG_ONE);
    QList<quint32> splits;
    if (splitTrack) {
        splitTrack->requestData(0, kDaltLastSampleNumber);
        for (unsigned int n : splitTrack->getVariantMapSamplePairs(0, kDaltLastSampleNumber).first)
            splits.append(n);
        splitTrack->releaseData(0, kDaltLastSampleNumber);
        // Neighbouring entries become the limits of a split, and first and last those of the whole
        // run, so the list must ascend.
        std::sort(splits.begin(), splits.end());
    }
    // One tag limits nothing; n tags make n - 1 splits. The averages track is not touched in that
    // case.
    if (splits.size() < 2) {
        qCDebug(vkDsp).noquote() << "too less splits for calcSplitBasedAverages. returning...";
        return;
    }
    Track* averages = makeFreshTrack(kitId, Track::DSP_SPLIT_BASED_AVERAGES);
    if (!averages)
        return;
    // Adds one row: mean of both feet, left, right, number of steps, stride rate. The step count
    // comes out of the stride rate average.
    auto appendRow = [&](quint32 at, quint32 from, quint32 to) {
        // A missing track averages to 0 (after calcAverage's own log line).
        const double gctLeft = calcAverage(left, from, to, nullptr);
        const double gctRight = calcAverage(right, from, to, nullptr);
        int steps = 0;
        const double rate = calcAverage(strideRate, from, to, &steps);
        averages->AddVectorSample(at, QList<double> { (gctLeft + gctRight) * 0.5, gctLeft, gctRight, double(steps),
                                                      rate });
    };
    // With tags at 1000, 3000 and 5000 the rows lie at 0 for 1000 to 5000, at 1000 for 1000 to
    // 3000 and at 3000 for 3000 to 5000.
    appendRow(0, splits.first(), splits.last());
    for (int i = 1; i < splits.size(); ++i)
        appendRow(splits.at(i - 1), splits.at(i - 1), splits.at(i));
    averages->saveAndReleaseData();
}
