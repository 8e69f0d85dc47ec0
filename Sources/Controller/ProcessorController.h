#pragma once
// The one entry to processing: a processor id becomes a processor object, which runs on a host
// measurement (all units, one unit, one kit, or live), reports its end and per-kit progress, and
// can be aborted; queued requests run strictly one after the other without ever blocking the
// GUI thread. It also holds the version table of the processors: kits record the version that
// processed them and are processed again once their processor's version is newer.
//
// Lives in the GUI thread. processMeasurement may be called from any thread (a second request
// while one is being set up is refused); processors are moved to the controller's thread before
// they start. A processor that is no longer current and whose run and live timer have ended is
// deleted later in the GUI thread.

#include "Controller/ProcessingRequests.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QHash>
#include <QMutex>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>

class Kit;
class Measurement;
class MeasurementController;
class Processor;

// One queued processing request; released once it has been started.
class ProcessorJob
{
public:
    ProcessorJob(quint64 measurementId, quint64 deviceSerial, quint16 processorID, bool liveMode);

    quint64 getMeasurementId() const { return measurementId; }
    quint16 getProcessorID() const { return processorID; }
    quint64 getDeviceSerial() const { return deviceSerial; }
    bool getLiveMode() const { return liveMode; }
    void setMeasurementId(const quint64& value) { measurementId = value; }
    void setProcessorID(const quint16& value) { processorID = value; }
    void setDeviceSerial(const quint64& value) { deviceSerial = value; }
    void setLiveMode(bool value) { liveMode = value; }

private:
    quint64 measurementId = 0;
    quint16 processorID = 0;
    // The only unit to process; 0 for all units.
    quint64 deviceSerial = 0;
    bool liveMode = false;
};

class ProcessorController : public ProcessingRequests
{
    Q_OBJECT

public:
    enum ProcessingModes {
        sequential = 0, // the processing runs in the thread that made the request
        parallel = 1,   // it runs as a task on the global thread pool
    };
    Q_ENUM(ProcessingModes)

    // The processor ids, the family in the high byte (the QML type "Processors" of "ProcessorEnum").
    enum AvailabeProcessors {
        KDaltProcessor = 257,
        KBikePowerLoggerProcessor = 1024,
        KKevroProcessor = 1536,
        KDoriProcessor = 1792,
        KQuaternionProcessor = 2048,
        KQuaternionProcessorMahony = 2049,
        KQuaternionProcessorMadgwick = 2050,
        KCommonProcessor = 2304,
        KMagnetoCalibrationProcessor = 2305,
        KMagnetoCompensationProcessor = 2306,
        KMagnetoMagnitudeProcessor = 2307,
        KAccelerometerEarthReferenced = 2308,
        KMagnetometerEarthReferenced = 2309,
        KEarthReferencedAndCompensated = 2310,
        KCountTags = 2311,
        KDoriSpeed = 2312,
        KSprintsDetection = 2313,
        KGonioMetry = 2314,
        KStrideLength = 2320,
        KGyroCompensatedProcessor = 2330,
        KFootballProcessor = 2560,
        KFootball = 2561,
        KSpeedEst = 2562,
        KFootballUnify = 2563,
        KFootballPasses = 2564,
    };
    Q_ENUM(AvailabeProcessors)

    explicit ProcessorController(MeasurementController* measurementController);
    ~ProcessorController() override;

    // The QML type "Processors" of the import "ProcessorEnum" 1.0.
    static void registerQmlTypes();

    // The current version of that processor; 0 for a processor without a version.
    static double getProcessorVersion(int processorID);

    // A new processor for the id with its "ProcessorId" (lower-case hexadecimal text), or null
    // with a warning for an id that builds none. The caller owns it.
    Processor* createProcessor(AvailabeProcessors id);

    // The processor of the last request (null when it built none) and its measurement.
    Processor* getCurrentProcessor() const { return currentProcessor.load(); }
    Measurement* getCurrentMeasurement() const { return currentMeasurement.load(); }
    ProcessingModes getProcessingMode() const { return processingMode; }
    // Jobs waiting in the queue (the one running is not counted).
    int queuedJobs() const;

public slots:
    // Sets up and starts one processing; the future tracks the task started on the pool and is
    // the empty, finished one when nothing was started there (live mode, all kits of the
    // activity processor, refusals).
    QFuture<void> processMeasurement(quint64 measurementId, quint16 processorId, bool liveMode = false,
                                     bool forceProcess = false, QString kitString = QString()) override;
    // The same from text: the measurement id in hexadecimal, the processor id in decimal.
    void processMeasurementQml(QString measurementIdStr, QString processorIdStr, bool liveMode);
    // processMeasurement for that measurement's id; nothing for a null measurement.
    void processMeasurementQml(Measurement* measurement, quint16 processorId, bool liveMode = false,
                               bool forceProcess = false, QString kitString = QString());
    // Queues a job (ids in hexadecimal, the processor id in decimal; a unit serial that does not
    // parse means all units) and works the queue off; nothing is queued when the measurement or
    // the processor id does not parse.
    void addProcessingToQueueQml(QString measurementIdStr, QString deviceIdStr, QString processorIdStr,
                                 bool liveMode);
    // Starts the queued jobs one after the other, each once the previous one's future finished;
    // "All processings done" once the queue is empty, unless a job of it failed (the failure then
    // stays shown). Never waits in the calling thread.
    void workQueue();
    // Processes one kit of a host measurement (automatic kit mode).
    void processKit(quint64 measurementID, Kit* kit, int processorID);
    void abortProcessing();
    void stopLiveMode();
    // The given processor stops being current and is released once its run has ended.
    void processingFinished(Processor* processorToDelete);
    void Init();

signals:
    // A processing ended as failed: the measurement's id in hexadecimal and the processor's
    // reason. The processing's progress reports the failure (-1) with the same reason.
    void processingFailed(QString measurementId, QString reason);
    // A processing ended with something the user must read although it did its work (a unit
    // processed without its magnetometer): the measurement's id in hexadecimal and the text.
    void processingNoted(QString measurementId, QString note);

private slots:
    void jobFinished();
    // Deletes (later) every replaced processor whose run and live timer have ended.
    void releaseEndedProcessors();
    void processorRunEnded(Processor* processor);
    // In the thread of the failing run.
    void processorFailed(Processor* processor);
    // In the thread of the run that ended with notes.
    void processorNoted(Processor* processor);

private:
    void connectProcessor(Processor* processor);
    // processMeasurement; *refusal (when given) says why the request started no processing (no
    // processor for the id, another processing holding the controller, no such measurement).
    QFuture<void> startRequest(quint64 measurementId, quint16 processorId, bool liveMode, bool forceProcess,
                               const QString& kitString, QString* refusal);
    // Why a job of that processor id computes nothing on this system (no processor for it).
    static QString missingProcessorReason(quint16 processorId);
    // A queued job that started no processing ends as failed: progress -1 with the reason.
    void failJob(quint64 measurementId, const QString& reason);
    // The GUI thread's side of a failed run.
    void relayFailure(const Processor* processor, const QString& measurementId, const QString& reason);
    // Makes the processor current; the one it replaces is released once its run has ended.
    void makeCurrent(Processor* processor);
    void retire(Processor* processor);
    // Runs the call on the global pool, counted as a task of the processor.
    QFuture<void> runOnPool(Processor* processor, std::function<void(Processor*)> call);
    // Whether an aborted, replaced processor still runs a task on that measurement.
    bool abortedProcessorRunsOn(const Measurement* measurement) const;
    // Starts the waiting kit runs whose measurement no aborted processor works on any more.
    void startWaitingKitRuns();
    bool hasWaitingKitRun(const Processor* processor) const;

    ProcessingModes processingMode = parallel;
    MeasurementController* measurementController = nullptr;
    std::atomic<Processor*> currentProcessor { nullptr };
    std::atomic<Measurement*> currentMeasurement { nullptr };
    // Held while a request is set up and started, never during the processing itself.
    QMutex* processMutex = nullptr;

    // The queued jobs, first to run at the front; the lock guards it against other threads.
    QQueue<ProcessorJob*>* processorJobs = nullptr;
    mutable QMutex queueLock;
    QFutureWatcher<void> jobWatcher;
    bool jobRunning = false;
    // The processor of the running job once its request has returned (null before).
    Processor* jobProcessor = nullptr;
    // Jobs that failed since the queue last ran empty.
    int failedQueuedJobs = 0;

    // Replaced processors waiting for the end of their run; true once their end was reported.
    QHash<Processor*, bool> retiredProcessors;
    // Looks again shortly at a processor whose end was reported while its task still returned.
    QTimer releaseRetry;
    // Kit runs of processKit that wait for a replaced (aborted) processor to end its run on the
    // same measurement, oldest first; a processor with a waiting run is not released.
    struct WaitingKitRun
    {
        Processor* processor;
        QPointer<Measurement> measurement;
        QString kitText;
    };
    QList<WaitingKitRun> waitingKitRuns;
};
