#pragma once
// Base of every processing job: one processor serves one request on one measurement. It holds
// the run's attributes, the live mode that reruns the processing while data streams in, the
// abort flag, the per-kit progress table with its periodic report and the end-of-run protocol,
// and the track operations and signal functions with which its subclasses read and write the
// measurement's tracks chunk by chunk.

#include "Datalayer/Tracks/Track.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>

#include <atomic>

class Kit;
class Measurement;
class TrackList;

class Processor : public QObject
{
    Q_OBJECT

public:
    // Pi to double precision, for the processors' angle conversions.
    static constexpr double kPi = 3.14159265358979323846;

    enum QuaternionAlgo {
        QUAT_MADGWICK = 0,
        QUAT_MAHONY = 1,
    };
    Q_ENUM(QuaternionAlgo)

    enum DownSampleMode {
        DownSampleSum = 0,
        DownSampleAvg = 1,
        DownSampleFixedDivision = 2,
    };
    Q_ENUM(DownSampleMode)

    enum SampleValidationModes {
        AllValid = 0,
        BiggerZero = 1,
    };
    Q_ENUM(SampleValidationModes)

    enum RunningAverageOutputPosition {
        OutputAtFront = 0,
        OutputAtCenter = 1,
        OutputAtBack = 2,
    };
    Q_ENUM(RunningAverageOutputPosition)

    // Serial that a unit reports before it has one of its own; never processed.
    static constexpr quint64 kPlaceholderSerial = 291;
    static constexpr int kProgressReportIntervalMs = 250;
    static constexpr int kMaxReportedKits = 4;

    // The QML type "QuaternionAlgo" of the import "QuaternionAlgoEnum" 1.0.
    static void registerQmlTypes();

    explicit Processor(quint8 maxParallel = 4);
    ~Processor() override;

    virtual void startProcessing() {}
    virtual void initProcessing() {}
    virtual void stopProcessing();
    virtual QString SetupIdentifier();
    virtual QString AppIdentifier();
    virtual void setAttributes(QVariantMap Attributes);
    virtual void reset();
    virtual void startProcessingAllKits(bool forceProcess);
    virtual void startProcessKit(bool forceProcess, QString kit);
    virtual bool calcVecMagAcc(quint64 DeviceSerial, Kit* kit);
    virtual QList<quint64> getDevicesToProcess();

    void setInputMeasurement(Measurement* measurementToAdd);
    Measurement* getInputMeasurement() const { return currentMeasurement; }
    bool getLiveMode() const { return liveMode; }
    QVariant getAttribute(QString name) const;
    void setAttribute(QString AttributeName, QVariant value);
    bool checkDoProcess();
    bool isAborted() const { return abortProcessing.load(); }
    quint32 getProcessingChunkSize() const { return processingChunkSize; }
    bool isProgressReportActive() const { return progressReportTimer.isActive(); }
    const QTimer* liveTimer() const { return &liveProcessTimer; }

    // Pool tasks inside this processor's code. Whoever owns the processor deletes it only while
    // none runs; taskEnded() is a task's last access to the processor.
    void taskStarted() { runningTasks.fetch_add(1); }
    void taskEnded() { runningTasks.fetch_sub(1); }
    bool hasRunningTasks() const { return runningTasks.load() > 0; }

    static QString devTrackID(quint64 device, Track::TrackIDs trackID, int vectorCol);
    void initProgress(Kit* kit, QString devTrackID);
    void setProgress(Kit* kit, QString devTrackID, quint8 progress);
    // A part of the run (a kit, a unit) that could not be processed, with the reason the user
    // reads. The run goes on; its end is reported as failed with every reason of the run
    // (ProcessingFailed, progress -1 and the reasons as error text), never as done.
    void reportFailure(const QString& reason);
    // Something the user must read about a run that did its work otherwise (a unit processed
    // without one of its inputs). Taken at the run's end with the failures: noteText(), and
    // ProcessingNoted once the run has ended.
    void reportNote(const QString& note);
    // The notes reported and not yet taken; a processor that runs another inside its own run
    // passes them on with reportNote.
    QStringList takeNotes();
    void finishedProcessing();
    // Why the last ended run failed (its reasons, in the order given); empty when it did not. A
    // failed run stores no results in place of the missing ones and reports no success.
    QString failureReason() const;
    // The notes of the last ended run, joined; empty when it had none.
    QString noteText() const;

    // ---- paging and saving ----
    void requestData(QList<Track*> sourceTracks, quint32 minSample, quint32 maxSample);
    void releaseData(QList<Track*> sourceTracks, quint32 minSample, quint32 maxSample);
    void requestSourceData(quint64 DeviceSerial, QList<quint64> inputTracks, quint32 startSample, quint32 endSample);
    void releaseSourceData(quint64 DeviceSerial, QList<quint64> inputTracks, quint32 startSample, quint32 endSample);
    void releaseTrack(quint64 DeviceSerial, Track::TrackIDs trackId);
    void saveTrack(quint64 DeviceSerial, Track::TrackIDs trackId);
    void saveAndReleaseTrack(quint64 DeviceSerial, Track::TrackIDs trackId);
    void saveAndReleaseResultData(QMap<quint64, Track*> tracksToSave);
    void clearResultData(QMap<quint64, Track*> tracksToClear);

    // ---- track lookup and creation ----
    QMap<quint64, Track*> checkInputTracks(quint64 DeviceSerial, QList<quint64> inputTracks, QString ProcessorName,
                                           bool* ok);
    QMap<quint64, Track*> addOutputTracks(quint64 DeviceSerial, QList<quint64> outputTracks, QString ProcessorName,
                                          bool* ok);

    // ---- track-to-track operations ----
    void CopyTrack(quint64 deviceSource, Track::TrackIDs sourceTrackID, quint64 deviceDest, Track::TrackIDs destTrackID);
    void mergeDataAndTimeTrack(quint64 deviceSource, Track::TrackIDs sourceTrackDataID,
                               Track::TrackIDs sourceTrackTimeID, quint64 deviceDest, Track::TrackIDs destTrackID);
    void SumTracks(quint64 deviceSource, QList<Track::TrackIDs> inputTrackIds, quint64 deviceDest,
                   Track::TrackIDs destTrackID);
    void median(quint64 deviceSerial, Track::TrackIDs sourceTrackID, Track::TrackIDs destTrackID, quint32 windowSize);
    bool runningAverage(quint64 DeviceSerial, Track::TrackIDs sourceTrackID, Track::TrackIDs destTrackID,
                        quint32 maxGapBetweenSamples, qint32 windowLen, RunningAverageOutputPosition outputOption,
                        quint32 fs);
    // Bins the source's samples into the ascending destination sample numbers: the samples after
    // one destination number up to and including the next form its bin (sum, average or sum over
    // a fixed divisor); destination numbers without samples get 0, and the walk ends when the
    // destination numbers do. A source sample listed in `weights` (by its sample number) weighs
    // as given instead of 1: its value enters a sum times its weight, and an average divides by
    // the sum of the weights.
    void downSample(Kit* kit, quint64 DeviceSerial, QList<quint32>* sampleNumbersDest, Track::TrackIDs destTrackID,
                    Track::TrackIDs sourceTrackID, DownSampleMode mode, SampleValidationModes sampleValidationMode,
                    quint8 destVectorIndex, double fixedDivisor, quint8 sourceVectorIndex, bool releaseDestTrack,
                    const QMap<quint32, double>* weights = nullptr);
    bool calcVecMagFast(quint64 DeviceSerial, Track::TrackIDs sourceX, Track::TrackIDs sourceY,
                        Track::TrackIDs sourceZ, Track::TrackIDs dest, Kit* kit);
    bool calcVecMagMagnetometer(quint64 DeviceSerial, Kit* kit);

    // ---- functions on values in memory ----
    double calcAverage(Track* track, quint32 from, quint32 to, int* numberOfSamples);
    static QPair<QList<quint32>, QList<double>> movingAverage(QList<double> in, QList<quint32> sampleNumbers,
                                                              quint16 windowSize);
    static QPair<QList<quint32>, QList<double>> median(QList<double> in, QList<quint32> sampleNumbers,
                                                      quint16 windowSize);
    static QList<quint32> uniteSampleNumbers(QList<Track*> sourceTracks, quint32 minSample, quint32 maxSample);
    static QPair<quint32, quint32> getMinMaxSample(QList<Track*> sourceTracks);

    // ---- earth reference and heading ----
    bool calcAccEarthReference(quint64 DeviceSerial, Kit* kit);
    bool calcMagEarthReference(quint64 DeviceSerial, Kit* kit);
    bool calcMagEarthAngle(quint64 DeviceSerial, Kit* kit);
    bool calcRunningSpeedEstimation(quint64 DeviceSerial, Kit* kit);

signals:
    void OutputMeasurementCreated(Measurement* measurement);
    void AllProcessingsDone(Processor*);
    void ProcessingFailed(Processor*);
    void ProcessingNoted(Processor*);
    void processingStarted();
    void newProcessingState(int, int, QMap<QString, QString>);

public slots:
    void updateProgress();
    void releaseAllData(Processor* p);
    void startGuiUpdate();
    void stopGuiUpdate();
    void timedProcessing();
    void setLiveMode(bool liveMode);

protected:
    // Ends the run's bookkeeping of failures (reportFailure): they become failureReason(), and a
    // run that failed (not aborted) emits ProcessingFailed; its notes (reportNote) become
    // noteText(), with ProcessingNoted. True when it failed.
    bool concludeFailures();
    // Reports a failed run's end: progress -1 and the error text, with its reasons.
    void announceFailure();
    void startLiveTimer();
    void stopLiveTimer();
    // The unit's track of that id, or null (no warning: the callers report what they miss).
    Track* deviceTrack(quint64 serial, quint64 trackId);
    // Makes a fresh, empty track of that id in the unit's list (replacing the one there and its
    // stored chunks); null when the unit has no list.
    Track* makeFreshTrack(quint64 serial, quint64 trackId);
    // The unit's track of that id, made fresh only when there is none.
    Track* reuseOrMakeTrack(quint64 serial, quint64 trackId);
    // Waits until no other thread is inside the track's chunk list.
    static void waitForTrack(Track* track, const char* caller);

    Measurement* currentMeasurement = nullptr;
    QVariantMap Attributes;
    bool liveMode = false;
    std::atomic<bool> abortProcessing { false };
    QSemaphore* processingSemaphore = nullptr;
    QMutex processingMutex;
    QMutex reportProgressMutex;
    QMap<Kit*, QList<QPair<QString, quint8>>> processingStats;
    QMap<QString, QString> currentlyProcessedKits;
    // Reasons given to reportFailure and notes given to reportNote, guarded by
    // reportProgressMutex; taken at the run's end.
    QStringList failureReasons;
    QStringList notes;
    qint16 kitsToProcessTotal = 0;
    qint16 kitsToProcessRemaining = 0;
    bool processAll = false;
    quint32 processingChunkSize = 100000;
    QTimer liveProcessTimer;
    QTimer progressReportTimer;

private:
    std::atomic<int> runningTasks { 0 };
    // The reasons of the last ended run, joined (failureReason()).
    mutable QMutex failureMutex;
    QString failure;
    QString note;
};
