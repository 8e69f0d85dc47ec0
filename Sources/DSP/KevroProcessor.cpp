// The activity processor: which kits of a measurement run, the pool their pipelines run on,
// the pipeline of one kit with its progress steps and kit state, and the end of the run.

#include "DSP/KevroProcessor.h"

#include "DSP/CalqonCode/Kevro/kevroRoutines.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// The processor id this processor marks its kits with.
constexpr quint16 kKevroProcessorId = 0x600;
constexpr int kKevroParallelKits = 4;
// DSP_KEVRO_DAILY_STAT columns and DSP_KEVRO_60S_STAT columns the progress follows.
constexpr int kKevroDailyStatProgressColumns[] = { 29, 30, 31 };
constexpr int kKevroMinuteStatProgressColumns = 8;

// A kit that was never started (no units, or still as configured) recorded nothing: there is
// nothing of it to process.
bool kevroKitStarted(Kit* kit)
{
    return !kit->getKitDeviceSerials().isEmpty()
        && kit->isMinimumKitState(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), KevroKit::STATE_INITIALIZED);
}

// True for a kit the run of all kits takes: started and not processed yet, or started at all
// when forced. A kit id without kit object is taken too, so that its task reports it and counts
// it down.
bool kevroKitNeedsRun(Kit* kit, bool forceProcess)
{
    if (!kit)
        return true;
    if (!kevroKitStarted(kit))
        return false;
    return forceProcess || kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() != KevroKit::STATE_PROCESSED;
}

// Counts a finished kit down under the counters' lock; true for the kit that ends the run.
bool kevroCountKitDown(QMutex& lock, qint16& remaining)
{
    QMutexLocker locker(&lock);
    --remaining;
    return remaining <= 0;
}

bool kevroPreferTargetValues()
{
    const QVariant v = Helper::getInstance()->getSetting(QStringLiteral("KEVRO/PreferTargetValues"));
    return v.isValid() ? v.toBool() : true;
}

// Holds a track list's modify lock for a scope.
class KevroListLock
{
public:
    explicit KevroListLock(TrackList* list) : m_list(list)
    {
        if (m_list)
            m_list->lock();
    }
    ~KevroListLock()
    {
        if (m_list)
            m_list->unlock();
    }
    KevroListLock(const KevroListLock&) = delete;
    KevroListLock& operator=(const KevroListLock&) = delete;

private:
    TrackList* m_list;
};

} // namespace

KevroProcessor::KevroProcessor()
{
    // The routines' coefficient stores are filled once per process and only read afterwards.
    kevroSharedStepsStore();
    kevroSharedCountsStore();
}

KevroProcessor::~KevroProcessor()
{
    qCDebug(vkDsp).noquote() << " Kevro Processor got destroyed.";
}

QString KevroProcessor::AppIdentifier()
{
    return QStringLiteral("KEVRO");
}

QString KevroProcessor::SetupIdentifier()
{
    return QStringLiteral("KEVRO Processor");
}

void KevroProcessor::startProcessing()
{
    // Kits are started only through startProcessingAllKits and startProcessKit.
}

bool KevroProcessor::calcVecMagAcc(quint64 DeviceSerial, Kit* kit)
{
    return CalqonProcessor::calcVecMagAcc(DeviceSerial, kit);
}

QThreadPool* KevroProcessor::kitPool()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(kKevroParallelKits);
        return true;
    }();
    Q_UNUSED(sized);
    return &pool;
}

void KevroProcessor::startProcessingAllKits(bool forceProcess)
{
    if (!currentMeasurement) {
        finishedProcessing();
        return;
    }
    const QList<quint64> kitIds = currentMeasurement->getKitIDsInMeasurement();
    QList<quint64> toRun;
    for (quint64 id : kitIds) {
        if (kevroKitNeedsRun(currentMeasurement->getKit(id), forceProcess))
            toRun.append(id);
    }
    {
        QMutexLocker locker(&reportProgressMutex);
        kitsToProcessRemaining = qint16(toRun.size());
        kitsToProcessTotal = kitsToProcessRemaining;
        processAll = true;
    }
    if (toRun.isEmpty()) {
        finishedProcessing();
        return;
    }
    for (quint64 id : qAsConst(toRun)) {
        const QString kitText = QString::number(id, 16);
        qCDebug(vkProgress).noquote() << kitText << " \t schedule startProcessKit ";
        taskStarted();
        QtConcurrent::run(kitPool(), [this, forceProcess, kitText]() {
            startProcessKit(forceProcess, kitText);
            taskEnded();
        });
    }
}

void KevroProcessor::startProcessKit(bool forceProcess, QString kit)
{
    qCDebug(vkProgress).noquote() << kit << " \t in startProcessKit ";
    bool runOfAllKits = false;
    {
        QMutexLocker locker(&reportProgressMutex);
        runOfAllKits = processAll;
    }
    auto* kevroKit = currentMeasurement
        ? qobject_cast<KevroKit*>(currentMeasurement->getKit(Helper::quint64FromHexString(kit)))
        : nullptr;
    if (!kevroKit) {
        qCCritical(vkDsp).noquote() << "Kit to Process was returned NULLPTR for measurement: "
                                    << (currentMeasurement ? currentMeasurement->displayName() : QString());
        // A kit counted by the run of all kits still has to count down, or the run never ends.
        if (runOfAllKits && kevroCountKitDown(reportProgressMutex, kitsToProcessRemaining)) {
            if (currentMeasurement)
                currentMeasurement->saveToDisk();
            finishedProcessing();
        }
        qCDebug(vkProgress).noquote() << kit << " \t returning from startProcessKit ";
        return;
    }
    const bool processed = kevroKit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt() == KevroKit::STATE_PROCESSED;
    if ((processed && !forceProcess) || !kevroKitStarted(kevroKit)) {
        // It became processed after the run of all kits counted it, or it was never started: a
        // single request changes nothing.
        if (runOfAllKits && kevroCountKitDown(reportProgressMutex, kitsToProcessRemaining)) {
            currentMeasurement->saveToDisk();
            finishedProcessing();
        }
        qCDebug(vkProgress).noquote() << kit << " \t returning from startProcessKit ";
        return;
    }
    if (!runOfAllKits) {
        QMutexLocker locker(&reportProgressMutex);
        ++kitsToProcessTotal;
        ++kitsToProcessRemaining;
    }
    emit processingStarted();
    // The kit state is set inside, before the kit counts down: a run that has ended has every
    // kit in its final state.
    processSingleKit(kevroKit);
    qCDebug(vkProgress).noquote() << kit << " \t returning from startProcessKit ";
}

bool KevroProcessor::processSingleKit(KevroKit* kit)
{
    if (!kit || !currentMeasurement)
        return false;
    qCDebug(vkThreading).noquote() << " current thread is: " << QThread::currentThread()
                                   << " gui thread is: " << QCoreApplication::instance()->thread();
    processingSemaphore->acquire();

    const QString name = kit->getName();
    const quint64 hip = kit->getHipSerial();
    const quint64 backpack = kit->getBpSerial();
    TrackList* hipList = hip != 0 ? currentMeasurement->getTrackList(hip) : nullptr;
    TrackList* backpackList = backpack != 0 ? currentMeasurement->getTrackList(backpack) : nullptr;

    Track* rawX = hip != 0 ? deviceTrack(hip, Track::MPU9250_ACC_X_RAW) : nullptr;
    const bool useTargetValues = kevroPreferTargetValues() || !rawX || rawX->getNumberOfSamples() == 0;
    // Without its counts and steps a kit would end with empty results: it runs no stage and is
    // reported failed instead of processed.
    const QString missing = missingInputs(kit, useTargetValues);
    const bool inputsPresent = missing.isEmpty();
    if (!inputsPresent)
        reportFailure(missing);

    if (hipList && inputsPresent) {
        if (!useTargetValues) {
            for (Track::TrackIDs id : { Track::DSP_KEVRO_COUNTS_X, Track::DSP_KEVRO_COUNTS_Y,
                                        Track::DSP_KEVRO_COUNTS_Z, Track::DSP_KEVRO_STEPS })
                initProgress(kit, devTrackID(hip, id, 0));
        }
        initProgress(kit, devTrackID(hip, Track::DSP_KEVRO_TOTAL_EE, 0));
        for (int column : kKevroDailyStatProgressColumns)
            initProgress(kit, devTrackID(hip, Track::DSP_KEVRO_DAILY_STAT, column));
        initProgress(kit, devTrackID(hip, Track::DSP_KEVRO_ACTIVITY_CLASS, 0));
        for (int column = 0; column < kKevroMinuteStatProgressColumns; ++column)
            initProgress(kit, devTrackID(hip, Track::DSP_KEVRO_60S_STAT, column));
    }
    if (backpackList && inputsPresent && !useTargetValues) {
        initProgress(kit, devTrackID(backpack, Track::DSP_KEVRO_COUNTS_VEC_MAG, 0));
        initProgress(kit, devTrackID(backpack, Track::DSP_VEC_MAG_ACC, 0));
    }

    qCDebug(vkDsp).noquote() << " Start Kevro processing for measurement: "
                             << QString::number(currentMeasurement->getMeasurementID(), 16) << " Kit: " << name
                             << " Hip Sensor: " << QString::number(hip, 16)
                             << " Bp Sensor: " << QString::number(backpack, 16);

    if (backpackList && inputsPresent) {
        KevroListLock lock(backpackList);
        qCDebug(vkProgress).noquote() << name << " \t end sanitize deviceBackPack";
        calcCountsBackpack(kit, useTargetValues);
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start save and release bp";
            backpackList->saveAllTracksToDisk();
            qCDebug(vkProgress).noquote() << name << " \t end save and release bp";
        }
    }

    if (hipList && inputsPresent) {
        KevroListLock lock(hipList);
        qCDebug(vkProgress).noquote() << name << " \t start counts and steps ";
        calcHipCounts(kit, useTargetValues);
        calcHipSteps(kit, useTargetValues);
        qCDebug(vkProgress).noquote() << name << " \t end counts and steps ";
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start hr calculations ";
            calcHrAverage2s(hip);
            calcInterpolatedHeartrate2s(hip);
            calcRelativeHr(kit);
            calcRestingHeartRateNew(kit);
            calcHeartRateZones(hip, kit);
            calcHeartRateVariability(kit);
            qCDebug(vkProgress).noquote() << name << " \t end hr calculations ";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start pressure filt";
            calcFilteredPressure(kit);
            calcAboveSeaLevel(kit);
            calcHeightDifferences(kit);
            qCDebug(vkProgress).noquote() << name << " \t end pressure filt";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start speed and distance ";
            calcSpeedAndDistance(kit);
            qCDebug(vkProgress).noquote() << name << " \t end speed and distance ";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start classification / energy ";
            calcRestingEnergyExpenditure(kit);
            calcClass2s(kit);
            calcClass60sAndEnergyExpenditure(kit, Track::DSP_KEVRO_COUNTS_RELEVANT);
            qCDebug(vkProgress).noquote() << name << " \t end classification / energy ";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start one minute average ";
            qCDebug(vkDsp).noquote() << "calculate one minute averages";
            calcOneMinuteAverages(kit, useTargetValues);
            qCDebug(vkProgress).noquote() << name << " \t end one minute average ";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start minutes per activity ";
            calcMinutesPerActivityClass(kit);
            qCDebug(vkProgress).noquote() << name << " \t end minutes per activity ";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start daylistats ";
            qCDebug(vkDsp).noquote() << "calculate daily Statistics";
            calcDayChange(hip);
            calcDailyStats(kit);
            qCDebug(vkProgress).noquote() << name << " \t end daylistats ";
        }
        if (checkDoProcess()) {
            qCDebug(vkProgress).noquote() << name << " \t start save and release hip";
            hipList->saveAllTracksToDisk();
            qCDebug(vkProgress).noquote() << name << " \t end save and release hip";
        }
    }

    updateProgress();
    {
        QMutexLocker locker(&reportProgressMutex);
        processingStats.remove(kit);
    }
    processingSemaphore->release();

    const bool result = inputsPresent && checkDoProcess();
    kit->setProcessingFailed(!inputsPresent);
    if (result)
        kit->setIsProcessed(kKevroProcessorId);
    // A failed kit goes back to uploaded, but no further: one not uploaded yet stays as it was.
    const int before = kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt();
    if (result)
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_PROCESSED);
    else if (kit->isMinimumKitState(before, KevroKit::STATE_UPLOADED))
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
    qCDebug(vkProgress).noquote() << name << " \t released processing semaphore";

    if (kevroCountKitDown(reportProgressMutex, kitsToProcessRemaining)) {
        currentMeasurement->saveToDisk();
        finishedProcessing();
    }
    return result;
}

QString KevroProcessor::missingInputs(KevroKit* kit, bool useTargetValues)
{
    const quint64 hip = kit->getHipSerial();
    if (hip == 0)
        return tr("Kit %1 has no hip unit.").arg(kit->getName());
    const QList<Track::TrackIDs> inputs = useTargetValues
        ? QList<Track::TrackIDs> { Track::DSP_KEVRO_COUNTS_X_TARGET, Track::DSP_KEVRO_STEPS_TARGET }
        : QList<Track::TrackIDs> { Track::MPU9250_ACC_X_RAW, Track::MPU9250_ACC_Y_RAW, Track::MPU9250_ACC_Z_RAW };
    QStringList missing;
    for (Track::TrackIDs id : inputs) {
        Track* track = deviceTrack(hip, id);
        if (!track || track->getNumberOfSamples() == 0)
            missing.append(TrackSettings::TrackSettingsFromId(id).Label);
    }
    if (missing.isEmpty())
        return QString();
    return tr("Kit %1: its hip unit %2 recorded no %3.")
        .arg(kit->getName(), QString::number(hip, 16), missing.join(QStringLiteral(", ")));
}
