/*
 * Carries a processing run from its start to its end: progress reports, live reruns on a timer,
 * abort, and the announcements when it finishes, plus lookup and creation of the tracks involved.
 * The work itself comes from subclasses through startProcessing(). Failures and notes collect
 * under reportProgressMutex during the run; finishedProcessing() moves them under failureMutex,
 * where they stay readable until reset() or the end of the next run. The signals processingStarted
 * and AllProcessingsDone switch the periodic progress report on and off.
 */
#include "DSP/Processor.h"

#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorFactory.h"

#include <QDateTime>
#include <QMutexLocker>

namespace {

// Attribute of a Kevro kit that holds its name (the activity edition's progress shows it).
constexpr int kKevroKitNameAttribute = 1;
constexpr int kKevroMeasurementType = 1;
constexpr int kDefaultLiveIntervalMs = 500;

// Falls back to 500 ms when the setting does not convert to a positive number; an interval of 0
// would make the live timer fire without pause.
int liveIntervalMs()
{
    const QVariant v = Helper::getInstance()->getSetting(QStringLiteral("SignalProcessing/LiveProcessIntervalMs"));
    bool ok = false;
    const int ms = v.toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultLiveIntervalMs;
}

bool liveProcessingEnabled()
{
    const QVariant v = Helper::getInstance()->getSetting(QStringLiteral("SignalProcessing/LiveProcessEnabled"));
    // An invalid variant counts as enabled, so live processing runs unless a setting turns it off.
    return v.isValid() ? v.toBool() : true;
}

} // namespace

void Processor::registerQmlTypes()
{
    QmlRegistration::enumerations<Processor>("QuaternionAlgoEnum", "QuaternionAlgo");
}

Processor::Processor(quint8 maxParallel)
    : QObject(nullptr)
    , processingSemaphore(new QSemaphore(maxParallel))
{
    // The timers are children, so that they follow the processor to the thread it is moved to.
    liveProcessTimer.setParent(this);
    progressReportTimer.setParent(this);
    connect(&progressReportTimer, &QTimer::timeout, this, &Processor::updateProgress);
    // These automatic connections run the slots in the processor's own thread even when a worker
    // thread emits the signal, which matters because a QTimer may only be started and stopped in
    // its own thread.
    connect(this, &Processor::processingStarted, this, &Processor::startGuiUpdate);
    connect(this, &Processor::AllProcessingsDone, this, &Processor::stopGuiUpdate);
}

Processor::~Processor()
{
    qCDebug(vkDsp).noquote() << " Processor got destroyed.";
    delete processingSemaphore;
}

void Processor::stopProcessing()
{
    // Only raises a flag: running work has to poll checkDoProcess() or isAborted() to end early,
    // and the flag stays up until reset().
    abortProcessing.store(true);
}

QString Processor::SetupIdentifier()
{
    return QStringLiteral("Unspecific Processor");
}

QString Processor::AppIdentifier()
{
    return QStringLiteral("Unspecific Processor");
}

void Processor::setAttributes(QVariantMap attributes)
{
    Attributes = attributes;
}

// Forgets the measurement as well, so setInputMeasurement() has to follow before the next run. The
// attributes and the live mode are kept.
void Processor::reset()
{
    currentMeasurement = nullptr;
    abortProcessing.store(false);
    {
        // The two mutexes are taken one after the other, not nested, both here and in
        // concludeFailures(), so there is no lock order to keep between them.
        QMutexLocker failed(&failureMutex);
        failure.clear();
        note.clear();
    }
    kitsToProcessTotal = 0;
    kitsToProcessRemaining = 0;
    processAll = false;
    QMutexLocker locker(&reportProgressMutex);
    processingStats.clear();
    failureReasons.clear();
    notes.clear();
}

void Processor::startProcessingAllKits(bool) {}

void Processor::startProcessKit(bool, QString) {}

QList<quint64> Processor::getDevicesToProcess()
{
    // A missing attribute converts to 0, which means no restriction to one unit: the measurement's
    // units are taken, or none without a measurement.
    const quint64 serial = getAttribute(QStringLiteral("deviceSerial")).toULongLong();
    QList<quint64> devices;
    if (serial != 0)
        devices.append(serial);
    else if (currentMeasurement)
        devices = currentMeasurement->getDeviceSerialsInMeasurement();
    // Applies to a serial given as attribute too: a run asked for unit 291 gets an empty list.
    devices.removeOne(0);
    devices.removeOne(kPlaceholderSerial);
    return devices;
}

void Processor::setInputMeasurement(Measurement* measurementToAdd)
{
    currentMeasurement = measurementToAdd;
    qCDebug(vkDsp).noquote() << " Adding Measurement " << (measurementToAdd ? measurementToAdd->displayName() : QString())
                   << " to postprocessor " << AppIdentifier() << "/" << SetupIdentifier();
}

QVariant Processor::getAttribute(QString name) const
{
    return Attributes.value(name);
}

void Processor::setAttribute(QString AttributeName, QVariant value)
{
    Attributes.insert(AttributeName, value);
}

bool Processor::checkDoProcess()
{
    const bool aborted = abortProcessing.load();
    qCDebug(vkProcessing) << "Checking for abort condition: " << (aborted ? "true" : "false");
    return !aborted;
}

// Joins the hexadecimal serial, track id and column into a progress key; column 0 adds nothing.
// Device 26, track id 16 and column 2 give "1a", "10" and "2", so "1a102".
QString Processor::devTrackID(quint64 device, Track::TrackIDs trackID, int vectorCol)
{
    QString key = QString::number(device, 16) + QString::number(quint64(quint32(trackID)), 16);
    if (vectorCol != 0)
        key += QString::number(quint64(quint32(vectorCol)), 16);
    return key;
}

// Registers a step at 0 percent and creates the kit's entry if needed. It has to come before
// setProgress(), which ignores kits and keys that are not registered. A key registered twice
// counts as two steps in the average.
void Processor::initProgress(Kit* kit, QString key)
{
    QMutexLocker locker(&reportProgressMutex);
    processingStats[kit].append(qMakePair(key, quint8(0)));
}

void Processor::setProgress(Kit* kit, QString key, quint8 progress)
{
    if (!kit)
        return;
    QMutexLocker locker(&reportProgressMutex);
    auto it = processingStats.find(kit);
    if (it == processingStats.end())
        return;
    QList<QPair<QString, quint8>>& steps = it.value();
    QList<QPair<QString, quint8>> moved;
    // The index moves on only when nothing was removed, because removeAt() shifts the next step
    // into the current position. The matching steps are put back at the end with their new value,
    // so the number of steps, by which updateProgress() divides, stays the same.
    for (int i = 0; i < steps.size();) {
        if (steps.at(i).first == key) {
            moved.append(qMakePair(key, progress));
            steps.removeAt(i);
        } else {
            ++i;
        }
    }
    steps.append(moved);
}

void Processor::reportFailure(const QString& reason)
{
    qCWarning(vkDsp).noquote() << "Processing failed: " + reason;
    QMutexLocker locker(&reportProgressMutex);
    failureReasons.append(reason);
}

void Processor::reportNote(const QString& text)
{
    qCWarning(vkDsp).noquote() << "Processing note: " + text;
    QMutexLocker locker(&reportProgressMutex);
    // Units may report the same text repeatedly; it is kept once per run, whereas reportFailure()
    // keeps every reason it is given.
    if (!notes.contains(text))
        notes.append(text);
}

QStringList Processor::takeNotes()
{
    QStringList taken;
    QMutexLocker locker(&reportProgressMutex);
    // Swapping under the lock empties the list in the same step, so a note is handed out once and
    // none reported meanwhile is lost.
    taken.swap(notes);
    return taken;
}

// Rebuilds the map of kit names to percentages from the step table, under the lock because worker
// threads may change the steps meanwhile.
void Processor::updateProgress()
{
    QMutexLocker locker(&reportProgressMutex);
    currentlyProcessedKits.clear();
    const int type = currentMeasurement ? currentMeasurement->getMeasurementType() : 0;
    for (auto it = processingStats.constBegin(); it != processingStats.constEnd(); ++it) {
        Kit* kit = it.key();
        if (!kit)
            continue;
        const QString name = type == kKevroMeasurementType ? kit->getKitAttribute(kKevroKitNameAttribute).toString()
                                                           : kit->getName();
        int percent = 0;
        if (!it.value().isEmpty()) {
            int sum = 0;
            for (const auto& step : it.value())
                sum += step.second;
            // Integer division rounds down: steps at 100, 100 and 0 give 66. A kit without steps
            // stays at 0.
            percent = sum / it.value().size();
        }
        // The name is the key, so kits with equal names share one entry and the last one visited
        // sets its percentage.
        currentlyProcessedKits.insert(name, QString::number(percent));
    }
    // QMap keeps its keys sorted: the greatest names go first.
    while (currentlyProcessedKits.size() > kMaxReportedKits)
        currentlyProcessedKits.erase(std::prev(currentlyProcessedKits.end()));
    emit newProcessingState(kitsToProcessTotal - kitsToProcessRemaining, kitsToProcessTotal, currentlyProcessedKits);
}

void Processor::releaseAllData(Processor*)
{
    // Queued, so the release runs later in the event loop of the registry's thread and not inside
    // this call. The method is looked up by its name at run time, so renaming it would not be
    // noticed by the compiler.
    QMetaObject::invokeMethod(TrackChunkRegistry::getInstance(), "releaseAll", Qt::QueuedConnection);
}

void Processor::startGuiUpdate()
{
    if (progressReportTimer.isActive())
        return;
    progressReportTimer.start(kProgressReportIntervalMs);
    QMutexLocker locker(&reportProgressMutex);
    // Sent at once so that receivers need not wait for the first timer tick. The percentages are
    // still those of the last updateProgress().
    emit newProcessingState(kitsToProcessTotal - kitsToProcessRemaining, kitsToProcessTotal, currentlyProcessedKits);
}

void Processor::stopGuiUpdate()
{
    progressReportTimer.stop();
    QMutexLocker locker(&reportProgressMutex);
    emit newProcessingState(kitsToProcessTotal - kitsToProcessRemaining, kitsToProcessTotal, currentlyProcessedKits);
}

void Processor::setLiveMode(bool mode)
{
    // Setting the same mode again must not restart the timer or announce the end a second time.
    if (mode == liveMode)
        return;
    liveMode = mode;
    if (liveMode)
        startLiveTimer();
    else
        stopLiveTimer();
}

void Processor::startLiveTimer()
{
    liveProcessTimer.setInterval(liveIntervalMs());
    // Without the unique connection, each switch to live mode would add another one, and a single
    // tick would start several passes.
    connect(&liveProcessTimer, &QTimer::timeout, this, &Processor::timedProcessing, Qt::UniqueConnection);
    liveProcessTimer.start();
}

void Processor::stopLiveTimer()
{
    qCDebug(vkDsp).noquote() << " stopping live processing" << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    liveProcessTimer.stop();
    qCDebug(vkDsp).noquote() << " stopped live processing" << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    // finishedProcessing() holds this signal back after each live pass, so the end of live mode
    // sends it here, which also stops the progress report.
    emit AllProcessingsDone(this);
}

void Processor::timedProcessing()
{
    // The timer keeps ticking while the setting is off, so switching it on takes effect at the
    // next tick. A changed interval is likewise picked up here.
    if (!liveProcessingEnabled())
        return;
    liveProcessTimer.setInterval(liveIntervalMs());
    startProcessing();
}

// Replaces the texts of the previous run even when there is nothing to report. An aborted run
// keeps its texts but emits neither signal and returns false.
bool Processor::concludeFailures()
{
    QStringList failures;
    const QStringList runNotes = takeNotes();
    {
        QMutexLocker locker(&reportProgressMutex);
        failures.swap(failureReasons);
    }
    {
        QMutexLocker locker(&failureMutex);
        failure = failures.join(QStringLiteral(" "));
        note = runNotes.join(QStringLiteral(" "));
    }
    // Read once, so that both signals and the return value agree even if stopProcessing() is
    // called in between.
    const bool aborted = abortProcessing.load();
    const bool failed = !failures.isEmpty() && !aborted;
    // Emitted after both locks are released, because a directly connected receiver may call
    // failureReason(), which locks failureMutex again.
    if (failed)
        emit ProcessingFailed(this);
    if (!runNotes.isEmpty() && !aborted)
        emit ProcessingNoted(this);
    return failed;
}

// Reads the joined reasons, so concludeFailures() has to run first.
void Processor::announceFailure()
{
    // A run that left something unprocessed is never reported as done: the user reads why.
    const QString text = tr("Processing failed: ") + failureReason();
    NotificationHub::instance()->sendProgressProcess(text, -1.0);
    emit NotificationHub::instance()->error(text);
    qCDebug(vkProgress) << " \t Failed processing!!!!";
}

void Processor::finishedProcessing()
{
    // The run's failures are known before its end is announced, so that the end's receivers can
    // read them (failureReason()).
    const bool failed = concludeFailures();
    if (currentMeasurement)
        currentMeasurement->emitSignalProcessingComplete();
    if (!liveMode)
        emit AllProcessingsDone(this);
    // Abort is checked before failure: a run that was stopped is announced as aborted even if it
    // had reported failures.
    if (abortProcessing.load()) {
        NotificationHub::instance()->sendProgressProcess(tr("All processings aborted"), -1.0);
        qCDebug(vkProgress) << " \t Aborted processing!!!!";
    } else if (failed) {
        announceFailure();
    } else {
        NotificationHub::instance()->sendProgressProcess(tr("All processings done"), 1.0);
        qCDebug(vkProgress) << " \t Finished processing!!!!";
    }
    releaseAllData(this);
}

QString Processor::failureReason() const
{
    QMutexLocker locker(&failureMutex);
    return failure;
}

QString Processor::noteText() const
{
    QMutexLocker locker(&failureMutex);
    return note;
}

Track* Processor::deviceTrack(quint64 serial, quint64 trackId)
{
    if (!currentMeasurement || serial == 0)
        return nullptr;
    TrackList* list = currentMeasurement->getTrackList(serial);
    if (!list || !list->containsTrack(int(trackId)))
        return nullptr;
    return list->getTrackById(quint16(trackId), false);
}

// Takes the place of the unit's existing track, so the caller should hold the measurement's
// processing lock while other runs could still use the old one.
Track* Processor::makeFreshTrack(quint64 serial, quint64 trackId)
{
    if (!currentMeasurement || serial == 0)
        return nullptr;
    TrackList* list = currentMeasurement->getTrackList(serial);
    if (!list)
        return nullptr;
    Track* track = VelkorFactory::constructTrackFromID(Track::TrackIDs(trackId));
    if (!track)
        return nullptr;
    Track* fresh = list->AddTrack(track, true);
    // The new track shares the chunk folder of the track it replaced: without clearing it, it
    // would take over that track's stored chunks and every result would be stored twice.
    if (fresh)
        fresh->clearSamples();
    return fresh;
}

// Keeps the samples of an existing track, unlike makeFreshTrack().
Track* Processor::reuseOrMakeTrack(quint64 serial, quint64 trackId)
{
    Track* track = deviceTrack(serial, trackId);
    return track ? track : makeFreshTrack(serial, trackId);
}

void Processor::waitForTrack(Track* track, const char* caller)
{
    if (!track)
        return;
    // Nothing happens under the lock: taking it is the wait, and it is freed again on return, so
    // another thread may enter the chunk list right afterwards.
    ChunkListLocker lock(track, caller);
}
