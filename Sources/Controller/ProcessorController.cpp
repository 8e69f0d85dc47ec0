#include "Controller/ProcessorController.h"

#include "Controller/MeasurementController.h"
#include "DSP/BikePowerProcessor.h"
#include "DSP/CommonProcessor.h"
#include "DSP/DaltProcessor.h"
#include "DSP/KevroProcessor.h"
#include "DSP/QuaternionProcessor.h"
#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "Gui/QmlRegistration.h"
#include "Helper.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {
// How soon a processor whose end was reported is looked at again while its task still returns.
constexpr int kProcessorControllerReleaseRetryMs = 20;

// Counts a request's set-up as a task of its processor, so that a processor replaced meanwhile
// (processKit does not wait for the set-up) is not released under it.
class ProcessorControllerSetupGuard
{
public:
    ProcessorControllerSetupGuard(Processor* processor, QObject* controller)
        : m_processor(processor)
        , m_controller(controller)
    {
        if (m_processor)
            m_processor->taskStarted();
    }
    ~ProcessorControllerSetupGuard()
    {
        if (!m_processor)
            return;
        m_processor->taskEnded();
        QMetaObject::invokeMethod(m_controller, "releaseEndedProcessors", Qt::QueuedConnection);
    }
    ProcessorControllerSetupGuard(const ProcessorControllerSetupGuard&) = delete;
    ProcessorControllerSetupGuard& operator=(const ProcessorControllerSetupGuard&) = delete;

private:
    Processor* m_processor;
    QObject* m_controller;
};
} // namespace

ProcessorJob::ProcessorJob(quint64 measurementId, quint64 deviceSerial, quint16 processorID, bool liveMode)
    : measurementId(measurementId)
    , processorID(processorID)
    , deviceSerial(deviceSerial)
    , liveMode(liveMode)
{
}

ProcessorController::ProcessorController(MeasurementController* measurementController)
    : ProcessingRequests(nullptr)
    , processMutex(new QMutex)
{
    this->measurementController = measurementController;
    currentProcessor.store(nullptr);
    processingMode = parallel;
    connect(&jobWatcher, &QFutureWatcher<void>::finished, this, &ProcessorController::jobFinished);
    releaseRetry.setSingleShot(true);
    releaseRetry.setInterval(kProcessorControllerReleaseRetryMs);
    connect(&releaseRetry, &QTimer::timeout, this, &ProcessorController::releaseEndedProcessors);
    Init();
}

ProcessorController::~ProcessorController()
{
    // Runs still on a pool end first: the processors they use are deleted here.
    KevroProcessor::kitPool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    KevroProcessor::kitPool()->waitForDone();
    // Kit runs that never started hold their processors no longer.
    waitingKitRuns.clear();
    Processor* current = currentProcessor.exchange(nullptr);
    if (current)
        retiredProcessors.insert(current, true);
    for (auto it = retiredProcessors.cbegin(); it != retiredProcessors.cend(); ++it) {
        // A task of a pool other than these two would still use it: left to end the program with.
        if (!it.key()->hasRunningTasks())
            delete it.key();
    }
    retiredProcessors.clear();
    if (processorJobs)
        qDeleteAll(*processorJobs);
    delete processorJobs;
    delete processMutex;
}

void ProcessorController::Init()
{
    QMutexLocker locker(&queueLock);
    if (!processorJobs)
        processorJobs = new QQueue<ProcessorJob*>();
}

void ProcessorController::registerQmlTypes()
{
    QmlRegistration::enumerations<ProcessorController>("ProcessorEnum", "Processors");
}

double ProcessorController::getProcessorVersion(int processorID)
{
    switch (processorID) {
    case KKevroProcessor:
        return 1.01;
    case KDaltProcessor:
        return 1.024;
    default:
        return 0.0;
    }
}

Processor* ProcessorController::createProcessor(AvailabeProcessors id)
{
    Processor* processor = nullptr;
    switch (id) {
    case KDaltProcessor:
        processor = new DaltProcessor();
        break;
    case KBikePowerLoggerProcessor:
        processor = new BikePowerProcessor();
        break;
    case KKevroProcessor:
        processor = new KevroProcessor();
        break;
    case KQuaternionProcessorMahony:
        processor = new QuaternionProcessor();
        processor->setAttribute(QStringLiteral("quatAlgo"), int(Processor::QUAT_MAHONY));
        break;
    case KQuaternionProcessorMadgwick:
        processor = new QuaternionProcessor();
        processor->setAttribute(QStringLiteral("quatAlgo"), int(Processor::QUAT_MADGWICK));
        break;
    case KMagnetoCalibrationProcessor:
    case KMagnetoCompensationProcessor:
    case KMagnetoMagnitudeProcessor:
    case KAccelerometerEarthReferenced:
    case KMagnetometerEarthReferenced:
    case KEarthReferencedAndCompensated:
    case KCountTags:
    case KDoriSpeed:
    case KSprintsDetection:
    case KGonioMetry:
    case KStrideLength:
    case KGyroCompensatedProcessor:
        processor = new CommonProcessor();
        break;
    default:
        qDebug().noquote() << " Warning, requested Processor not found, returning NULL.";
        return nullptr;
    }
    processor->reset();
    processor->setAttribute(QStringLiteral("ProcessorId"), QString::number(int(id), 16));
    return processor;
}

int ProcessorController::queuedJobs() const
{
    QMutexLocker locker(&queueLock);
    return processorJobs ? processorJobs->size() : 0;
}

void ProcessorController::connectProcessor(Processor* processor)
{
    connect(processor, &Processor::OutputMeasurementCreated, measurementController,
            &MeasurementController::addMeasurementOnHostToList);
    connect(processor, &Processor::AllProcessingsDone, this, &ProcessorController::allProcessingsFinished);
    connect(processor, &Processor::newProcessingState, NotificationHub::instance(),
            &NotificationHub::sendNewProcessingState);
    connect(processor, &Processor::AllProcessingsDone, this, &ProcessorController::processorRunEnded);
    // Taken in the thread that ends the run, while the processor is certainly alive.
    connect(processor, &Processor::ProcessingFailed, this, &ProcessorController::processorFailed,
            Qt::DirectConnection);
    connect(processor, &Processor::ProcessingNoted, this, &ProcessorController::processorNoted,
            Qt::DirectConnection);
}

void ProcessorController::processorNoted(Processor* processor)
{
    // As a failure: the text and the measurement travel as values.
    const QString note = processor->noteText();
    Measurement* measurement = processor->getInputMeasurement();
    const QString measurementId = measurement ? measurement->getMeasurementIDString() : QString();
    QMetaObject::invokeMethod(
        this, [this, measurementId, note] { emit processingNoted(measurementId, note); }, Qt::AutoConnection);
}

void ProcessorController::processorFailed(Processor* processor)
{
    // The reason and the measurement travel as values: a released processor may be deleted before
    // a queued call reaches the GUI thread. Posted before the run's end, so the failure is known
    // when the end comes.
    const QString reason = processor->failureReason();
    Measurement* measurement = processor->getInputMeasurement();
    const QString measurementId = measurement ? measurement->getMeasurementIDString() : QString();
    QMetaObject::invokeMethod(
        this, [this, processor, measurementId, reason] { relayFailure(processor, measurementId, reason); },
        Qt::AutoConnection);
}

void ProcessorController::relayFailure(const Processor* processor, const QString& measurementId,
                                       const QString& reason)
{
    // A queued job that failed: the queue's end must not report success over its failure. The
    // processor is only compared, never used.
    if (jobRunning && processor == (jobProcessor ? jobProcessor : currentProcessor.load()))
        ++failedQueuedJobs;
    emit processingFailed(measurementId, reason);
}

void ProcessorController::makeCurrent(Processor* processor)
{
    Processor* previous = currentProcessor.exchange(processor);
    if (!previous || previous == processor)
        return;
    // The bookkeeping of replaced processors is the GUI thread's.
    QMetaObject::invokeMethod(this, [this, previous] { retire(previous); }, Qt::AutoConnection);
}

void ProcessorController::retire(Processor* processor)
{
    if (!processor || processor == currentProcessor.load())
        return;
    if (!retiredProcessors.contains(processor))
        retiredProcessors.insert(processor, false);
    releaseEndedProcessors();
}

void ProcessorController::processorRunEnded(Processor* processor)
{
    auto it = retiredProcessors.find(processor);
    if (it != retiredProcessors.end())
        it.value() = true;
    releaseEndedProcessors();
}

void ProcessorController::releaseEndedProcessors()
{
    // A replaced processor's task has ended: a kit run waiting for an aborted one may start now.
    startWaitingKitRuns();
    bool endedButBusy = false;
    for (auto it = retiredProcessors.begin(); it != retiredProcessors.end();) {
        Processor* processor = it.key();
        if (processor == currentProcessor.load()) {
            it = retiredProcessors.erase(it);
        } else if (processor->hasRunningTasks() || processor->liveTimer()->isActive() || hasWaitingKitRun(processor)) {
            endedButBusy = endedButBusy || it.value();
            ++it;
        } else {
            it = retiredProcessors.erase(it);
            processor->deleteLater();
        }
    }
    if (endedButBusy && !releaseRetry.isActive())
        releaseRetry.start();
}

QFuture<void> ProcessorController::runOnPool(Processor* processor, std::function<void(Processor*)> call)
{
    processor->taskStarted();
    return QtConcurrent::run([this, processor, call] {
        call(processor);
        processor->taskEnded();
        // The processor may go now; the controller outlives every task it started.
        QMetaObject::invokeMethod(this, "releaseEndedProcessors", Qt::QueuedConnection);
    });
}

bool ProcessorController::abortedProcessorRunsOn(const Measurement* measurement) const
{
    for (auto it = retiredProcessors.cbegin(); it != retiredProcessors.cend(); ++it) {
        Processor* processor = it.key();
        if (processor != currentProcessor.load() && processor->isAborted() && processor->hasRunningTasks()
            && processor->getInputMeasurement() == measurement)
            return true;
    }
    return false;
}

void ProcessorController::startWaitingKitRuns()
{
    QSet<const Measurement*> stillBusy;
    for (auto it = waitingKitRuns.begin(); it != waitingKitRuns.end();) {
        // Runs on one measurement start in the order they were asked for.
        if (!it->measurement) {
            // The measurement went while its kit waited.
            it = waitingKitRuns.erase(it);
            continue;
        }
        if (stillBusy.contains(it->measurement) || abortedProcessorRunsOn(it->measurement)) {
            stillBusy.insert(it->measurement);
            ++it;
            continue;
        }
        const WaitingKitRun waiting = *it;
        it = waitingKitRuns.erase(it);
        const QString kitText = waiting.kitText;
        runOnPool(waiting.processor, [kitText](Processor* p) { p->startProcessKit(false, kitText); });
    }
}

bool ProcessorController::hasWaitingKitRun(const Processor* processor) const
{
    for (const WaitingKitRun& waiting : waitingKitRuns) {
        if (waiting.processor == processor)
            return true;
    }
    return false;
}

QFuture<void> ProcessorController::processMeasurement(quint64 measurementId, quint16 processorId, bool liveMode,
                                                      bool forceProcess, QString kitString)
{
    return startRequest(measurementId, processorId, liveMode, forceProcess, kitString, nullptr);
}

QFuture<void> ProcessorController::startRequest(quint64 measurementId, quint16 processorId, bool liveMode,
                                                bool forceProcess, const QString& kitString, QString* refusal)
{
    QFuture<void> result;
    if (!processMutex->tryLock()) {
        qDebug().noquote() << "could not aquire processor mutex";
        if (refusal)
            *refusal = tr("another processing is being started");
        return result;
    }
    Processor* processor = createProcessor(AvailabeProcessors(processorId));
    const ProcessorControllerSetupGuard setup(processor, this);
    makeCurrent(processor);
    if (!processor) {
        if (refusal)
            *refusal = missingProcessorReason(processorId);
        processMutex->unlock();
        return result;
    }
    processor->setAttribute(QStringLiteral("deviceSerial"), Helper::quint64FromHexString(kitString));
    processor->setLiveMode(liveMode);

    Measurement* measurement = measurementController->getMeasurementOnHostById(measurementId);
    currentMeasurement.store(measurement);
    // A request from another thread: the processor joins the controller's thread, where its
    // timers run and where it is released.
    if (processor->thread() != thread())
        processor->moveToThread(thread());
    if (!measurement) {
        if (refusal)
            *refusal = tr("measurement %1 is not loaded").arg(measurementId, 0, 16);
        processMutex->unlock();
        return result;
    }
    connectProcessor(processor);
    processor->setInputMeasurement(measurement);

    if (processorId == KKevroProcessor) {
        if (!kitString.isEmpty()) {
            result = runOnPool(processor, [forceProcess, kitString](Processor* p) {
                p->startProcessKit(forceProcess, kitString);
            });
        } else {
            // Starts the kits' tasks itself and returns.
            processor->startProcessingAllKits(forceProcess);
        }
    } else {
        processor->initProcessing();
        processor->setAttribute(QStringLiteral("ProcessorId"), int(processorId));
        if (!liveMode) {
            if (processingMode == parallel)
                result = runOnPool(processor, [](Processor* p) { p->startProcessing(); });
            else
                processor->startProcessing();
        }
        // In live mode the processor's live timer runs the processing.
    }
    processMutex->unlock();
    return result;
}

void ProcessorController::processMeasurementQml(QString measurementIdStr, QString processorIdStr, bool liveMode)
{
    bool ok = false;
    const quint64 id = Helper::quint64FromHexString(measurementIdStr, &ok);
    const quint16 processorId = processorIdStr.toUShort(nullptr, 10);
    qDebug().noquote() << " start processing measurement : " + measurementIdStr
                              + " with processor: " + QString::number(processorId);
    if (!ok)
        return;
    processMeasurement(id, processorId, liveMode, false, QString());
}

void ProcessorController::processMeasurementQml(Measurement* measurement, quint16 processorId, bool liveMode,
                                                bool forceProcess, QString kitString)
{
    if (!measurement)
        return;
    processMeasurement(measurement->getMeasurementID(), processorId, liveMode, forceProcess, kitString);
}

void ProcessorController::addProcessingToQueueQml(QString measurementIdStr, QString deviceIdStr,
                                                  QString processorIdStr, bool liveMode)
{
    bool idOk = false;
    const quint64 measurementId = Helper::quint64FromHexString(measurementIdStr, &idOk);
    bool processorOk = false;
    const quint16 processorId = processorIdStr.toUShort(&processorOk, 10);
    // A unit serial that is not a number means all units.
    const quint64 deviceSerial = Helper::quint64FromHexString(deviceIdStr);
    if (!idOk || !processorOk)
        return;
    {
        QMutexLocker locker(&queueLock);
        qDebug().noquote() << " numer of processorJobs: " + QString::number(processorJobs->size());
        processorJobs->enqueue(new ProcessorJob(measurementId, deviceSerial, processorId, liveMode));
    }
    workQueue();
}

void ProcessorController::workQueue()
{
    // The queue is worked off in the controller's thread, which never waits for a job.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "workQueue", Qt::QueuedConnection);
        return;
    }
    // The running job's end works the queue on.
    if (jobRunning)
        return;
    for (;;) {
        ProcessorJob* job = nullptr;
        {
            QMutexLocker locker(&queueLock);
            if (processorJobs->isEmpty())
                break;
            job = processorJobs->dequeue();
        }
        // Running from here on, so that a failure reported inside the request counts for the job.
        jobRunning = true;
        jobProcessor = nullptr;
        QString refusal;
        const QFuture<void> future = startRequest(job->getMeasurementId(), job->getProcessorID(), job->getLiveMode(),
                                                  false, QString::number(job->getDeviceSerial(), 16), &refusal);
        // A job that started no processing computes nothing: it fails, with why.
        if (!refusal.isEmpty() && !job->getLiveMode())
            failJob(job->getMeasurementId(), refusal);
        delete job;
        // A run that has ended already still ends through the watcher: the failure it reported
        // reaches this thread as a queued call before the watcher's end, and counts for the job.
        // Only a request that started no run (a default future, canceled) ends here.
        if (!future.isFinished() || !future.isCanceled()) {
            jobProcessor = currentProcessor.load();
            jobWatcher.setFuture(future);
            return;
        }
        jobRunning = false;
    }
    // After a failed job the failure stays the last word: the queue's end claims no success.
    if (failedQueuedJobs == 0)
        NotificationHub::instance()->sendProgressProcess(tr("All processings done"), 1);
    failedQueuedJobs = 0;
}

QString ProcessorController::missingProcessorReason(quint16 processorId)
{
    switch (processorId) {
    case KDoriProcessor:
        return tr("this system has no processor that computes the players' positions from the anchors' streams");
    case KFootball:
        return tr("this system has no processor that detects ball contacts");
    default:
        return tr("this system has no processor %1").arg(processorId);
    }
}

void ProcessorController::failJob(quint64 measurementId, const QString& reason)
{
    ++failedQueuedJobs;
    const QString text = tr("Processing failed: ") + reason;
    NotificationHub::instance()->sendProgressProcess(text, -1.0);
    emit NotificationHub::instance()->error(text);
    emit processingFailed(QString::number(measurementId, 16), reason);
}

void ProcessorController::jobFinished()
{
    jobRunning = false;
    jobProcessor = nullptr;
    workQueue();
}

void ProcessorController::processKit(quint64 measurementID, Kit* kit, int processorID)
{
    Measurement* measurement = measurementController->getMeasurementOnHostById(measurementID);
    currentMeasurement.store(measurement);
    if (!measurement)
        return;
    Processor* processor = currentProcessor.load();
    // A processor still running a kit of another measurement is not reused: handing it this
    // measurement would switch the running kit's measurement under it. Nor is an aborted one:
    // every kit it is handed would end aborted.
    const bool reusable = processor && !processor->isAborted()
                          && processor->getAttribute(QStringLiteral("ProcessorId")).toInt() == processorID
                          && (processor->getInputMeasurement() == measurement
                              || (!processor->hasRunningTasks() && !hasWaitingKitRun(processor)));
    if (!reusable) {
        processor = createProcessor(AvailabeProcessors(processorID));
        makeCurrent(processor);
        if (processor) {
            connectProcessor(processor);
            processor->setAttribute(QStringLiteral("ProcessorId"), processorID);
        }
    }
    if (!processor)
        return;
    if (processor->getInputMeasurement() != measurement)
        processor->setInputMeasurement(measurement);
    const QString kitText = QString::number(kit ? kit->getID() : 0, 16);
    // An aborted processor may still be ending a step on this measurement: the kit waits for its
    // end, so that only one processor writes the measurement's tracks.
    bool waitsForMeasurement = abortedProcessorRunsOn(measurement);
    for (const WaitingKitRun& waiting : qAsConst(waitingKitRuns))
        waitsForMeasurement = waitsForMeasurement || waiting.measurement == measurement;
    if (waitsForMeasurement) {
        waitingKitRuns.append({ processor, measurement, kitText });
        return;
    }
    runOnPool(processor, [kitText](Processor* p) { p->startProcessKit(false, kitText); });
}

void ProcessorController::abortProcessing()
{
    qDebug().noquote() << "****** About to abort current processings";
    if (Processor* processor = currentProcessor.load())
        processor->stopProcessing();
}

void ProcessorController::stopLiveMode()
{
    Processor* processor = currentProcessor.load();
    if (!processor)
        return;
    runOnPool(processor, [](Processor* p) { p->stopProcessing(); });
    processor->setLiveMode(false);
}

void ProcessorController::processingFinished(Processor* processorToDelete)
{
    if (!processorToDelete)
        return;
    Processor* expected = processorToDelete;
    currentProcessor.compare_exchange_strong(expected, nullptr);
    retire(processorToDelete);
}
