/*
 * Builds a synthetic measurement and pushes it through the whole storage path in one blocking
 * call. checkPreconditions() makes sure of a suitable first kit; run() then creates the
 * measurement, copies the kit into it, adds tracks, fills them through addSyntheticSamples() and
 * saves tracks, kit, track lists and measurement in that order. The first save that fails goes to
 * saveFailed(), which ends the test. The sample count is shared by all objects of the class.
 */
#include "TestBigDataProcessing.h"

#include <QDateTime>
#include <cmath>
#include <vector>

#include "Clock.h"
#include "Controller/MeasurementController.h"
#include "Controller/TestController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"

namespace {

// 7 * 86400 * 64 = 38,707,200 by default. The value belongs to the process, so a shortened count
// holds for later test objects until it is set again.
quint32 bigDataSamplesPerChannel = TestBigDataProcessing::kWeekSamples;
// Samples handed to a track in one call: the storage keeps them exactly as single adds would.
constexpr quint32 kBigDataBatch = 8192;

} // namespace

TestBigDataProcessing::TestBigDataProcessing(QObject* parent, TestController* testController)
    : TestCase(parent, testController)
{
    // The base constructor has already put part 0 at index 0, so this text gets index 1, the step
    // that run() selects.
    testParts.append(QStringLiteral("Part 1: Create measurement, add track, add samples, store, measure time"));
}

double TestBigDataProcessing::syntheticValue(quint32 sampleNumber)
{
    // 5 periods in 64 samples: the phase repeats every 64 samples, so the sine is taken of the
    // remainder, which keeps it exact for sample numbers far into the week.
    const double phase = double(sampleNumber % 64u) / 64.0 * 2.0 * M_PI * 5.0;
    // Sample 16 has the phase 0.25 * 2 pi * 5 = 2.5 pi and gives 16; sample 80 has the same
    // remainder and so the same value.
    return 16.0 * std::sin(phase);
}

quint32 TestBigDataProcessing::samplesPerChannel()
{
    return bigDataSamplesPerChannel;
}

void TestBigDataProcessing::setSamplesPerChannel(quint32 samples)
{
    bigDataSamplesPerChannel = samples;
}

bool TestBigDataProcessing::checkPreconditions()
{
    startLogPreconditions();
    KitModel* kits = testController ? testController->getKitsModel() : nullptr;
    auto* kit = kits ? qobject_cast<KevroKit*>(kits->getKitByIndex(0)) : nullptr;
    // The hip serial is the key under which run() asks for the hip track list, so a kit without
    // one cannot be used.
    if (kit && kit->getHipSerial() != 0) {
        logPreconSuccess();
        endLogPreconditions();
        return true;
    }
    logPreconFailed(QStringLiteral(" needs a KEVRO kit with a hip sensor assigned as the first kit"));
    endLogPreconditions();
    return false;
}

void TestBigDataProcessing::run()
{
    // The base class resets the statistics and starts the timer behind the times in the log, so it
    // comes before anything is logged.
    TestCase::run();
    // Set before the first possible failure, because PartFailed() names the part from this index.
    currentTestStep = 1;
    overallResult = RESULT_RUNNING;
    testStart();

    MeasurementController* measurements = testController->getMeasurementController();
    KitModel* kits = testController->getKitsModel();
    Kit* firstKit = kits ? kits->getKitByIndex(0) : nullptr;
    activeMeasurement = measurements ? measurements->generateMeasurementOnHost() : nullptr;
    if (!activeMeasurement || !firstKit) {
        PartFailed();
        return;
    }
    const QDateTime start = Clock::instance()->now();
    activeMeasurement->setLabel(QStringLiteral("KEVRO Testcase BigData"));
    activeMeasurement->setMeasurementType(VelkorHelper::KEVRO);
    activeMeasurement->setStartTime(start);
    // Seconds rather than days: a week that crosses a change of daylight saving time still
    // lasts exactly 604,800 s.
    activeMeasurement->setStopTime(start.addSecs(kWeekSeconds));
    if (!activeMeasurement->saveToDisk())
        return saveFailed(QStringLiteral("measurement"));
    measurements->addMeasurementOnHostToList(activeMeasurement);

    activeMeasurement->copyKitToMeasurement(firstKit);
    if (!activeMeasurement->saveToDisk())
        return saveFailed(QStringLiteral("measurement"));
    activeMeasurement->loadKitsForMeasurement();
    // From here on the measurement's kit is used, not the one from the kit list: its serials
    // choose the track lists, and it gets the uploaded state at the end.
    auto* kit = qobject_cast<KevroKit*>(activeMeasurement->getKit(firstKit->getID()));
    if (!kit) {
        log() << " Kit copy not found in measurement." << endLine();
        PartFailed();
        return;
    }
    const quint64 hipSerial = kit->getHipSerial();
    const quint64 backpackSerial = kit->getBpSerial();

    // A kit without a backpack unit (serial 0) has no backpack track list: hip tracks only.
    TrackList* hipList = activeMeasurement->getTrackList(hipSerial);
    TrackList* backpackList = backpackSerial != 0 ? activeMeasurement->getTrackList(backpackSerial) : nullptr;
    if (!hipList || (backpackSerial != 0 && !backpackList)) {
        log() << " Track list could not be created." << endLine();
        PartFailed();
        return;
    }
    const QList<int> axes { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW };
    // The heart rate is kept apart from the acceleration tracks because it gets fewer samples and
    // other values.
    QList<Track*> acceleration = addTracks(hipList, axes);
    Track* heartRate = addTracks(hipList, { Track::BLE_HEARTRATE }).value(0);
    if (backpackList)
        acceleration += addTracks(backpackList, axes);

    log() << " Adding " << QString::number(samplesPerChannel()) << " samples to measurement" << endLine();
    addSyntheticSamples(acceleration, heartRate);
    for (Track* track : acceleration + QList<Track*> { heartRate }) {
        // The save reports a failed chunk or record; the release that follows finds both written.
        const bool saved = track->saveToDisk();
        // Runs even after a failed save, so the data of this track is released before the error
        // return or the next track.
        track->saveAndReleaseData();
        if (!saved)
            return saveFailed(QStringLiteral("track ") + QString::number(track->getTrackId(), 16));
    }
    log() << "Done adding samples to measurement." << endLine();

    // Set only after every track was saved, so a failed track never leaves this kit marked as
    // uploaded.
    kit->setKitAttribute(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
    if (!kit->saveToDisk())
        return saveFailed(QStringLiteral("kit"));
    // The backpack entry is null for a kit without that unit and is skipped.
    for (TrackList* list : { hipList, backpackList }) {
        if (list && !list->saveToDisk())
            return saveFailed(QStringLiteral("track list ") + QString::number(list->getDeviceSerial(), 16));
    }
    activeMeasurement->setDeviceTrackList(hipList);
    if (backpackList)
        activeMeasurement->setDeviceTrackList(backpackList);
    if (!activeMeasurement->saveToDisk())
        return saveFailed(QStringLiteral("measurement"));
    log() << "=================" << endLine();

    overallResult = RESULT_PASS;
    testEnd();
}

// Gives one track per id in the order of the ids. The list receives the same pointers that the
// caller goes on filling.
QList<Track*> TestBigDataProcessing::addTracks(TrackList* list, const QList<int>& ids)
{
    QList<Track*> added;
    for (int id : ids) {
        Track* track = VelkorFactory::constructTrackFromID(Track::TrackIDs(id));
        list->AddTrack(track, true);
        added.append(track);
    }
    return added;
}

void TestBigDataProcessing::addSyntheticSamples(const QList<Track*>& acceleration, Track* heartRate)
{
    // All tracks in step, a batch at a time.
    const quint32 total = samplesPerChannel();
    std::vector<quint32> numbers(kBigDataBatch);
    std::vector<double> values(kBigDataBatch);
    std::vector<quint32> heartNumbers;
    std::vector<double> heartValues;
    // A full batch holds 8192 / 128 = 64 heart-rate samples; one more is reserved, so the vectors
    // do not grow inside the loop.
    heartNumbers.reserve(kBigDataBatch / kHeartRateEvery + 1);
    heartValues.reserve(kBigDataBatch / kHeartRateEvery + 1);
    quint32 count = 0;
    for (quint32 first = 0; first < total; first += count) {
        // The last batch takes what is left: 20,000 samples go as 8192, 8192 and 3616. As count
        // never exceeds the rest, first ends exactly at total and cannot wrap around; a total of 0
        // adds nothing.
        count = qMin(kBigDataBatch, total - first);
        heartNumbers.clear();
        heartValues.clear();
        for (quint32 i = 0; i < count; ++i) {
            const quint32 k = first + i;
            numbers[i] = k;
            values[i] = syntheticValue(k);
            // Tested on the sample number within the whole week, not within the batch, so the
            // spacing does not depend on the batch size. 128 is two full periods of 64 samples, so
            // the sine is 0 at each of these and every heart-rate value is 80; a full week has
            // 302,400 of them.
            if (k % kHeartRateEvery == 0) {
                heartNumbers.push_back(k);
                heartValues.push_back(values[i] + kHeartRateOffset);
            }
        }
        for (Track* track : acceleration)
            track->addScalarSamples(numbers.data(), values.data(), count);
        // A short last batch always starts at a multiple of 8192 and so has at least one
        // heart-rate sample; the test for empty guards other batch sizes.
        if (heartRate && !heartNumbers.empty())
            heartRate->addScalarSamples(heartNumbers.data(), heartValues.data(), heartNumbers.size());
    }
}

// The reason is logged first, because PartFailed() writes the closing lines of the log and ends
// the test. It returns nothing, so run() can leave with "return saveFailed(...)".
void TestBigDataProcessing::saveFailed(const QString& what)
{
    log() << " Saving the " << what << " failed." << endLine();
    PartFailed();
}

void TestBigDataProcessing::checkResult()
{
    log() << endLine() << "==============================";
    // Only a failure count of 0 sets a pass; otherwise the result stays as it was. testEnd() does
    // nothing more when the test has already ended.
    if (testController && testController->getFail() == 0)
        overallResult = RESULT_PASS;
    testEnd();
}
