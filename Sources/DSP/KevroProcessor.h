#pragma once
// The processor of the activity edition's kits (hip unit, backpack unit and heart-rate belt):
// counts and steps, heart-rate analyses, pressure, altitude, speed and energy, activity classes
// and the per-minute, per-hour and per-day statistics, written as tracks of the kit's units.
// Kits run in parallel, at most four inside their pipelines at once.
//
// The stages live in separate files by topic:
//   KevroProcessor.cpp          construction, scheduling, the pipeline of one kit
//   KevroProcessorCounts.cpp    counts and steps
//   KevroProcessorHeartRate.cpp heart-rate analyses
//   KevroProcessorEnergy.cpp    pressure, altitude, speed, distance and resting energy
//   KevroProcessorClasses.cpp   activity classes and the minute, hour and day statistics

#include "DSP/CalqonProcessor.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>

class KevroKit;
class QThreadPool;

class KevroProcessor : public CalqonProcessor
{
    Q_OBJECT

public:
    KevroProcessor();
    ~KevroProcessor() override;

    QString AppIdentifier() override;
    QString SetupIdentifier() override;
    void startProcessing() override;
    void startProcessingAllKits(bool forceProcess) override;
    void startProcessKit(bool forceProcess, QString kit) override;
    bool calcVecMagAcc(quint64 DeviceSerial, Kit* kit) override;

    // The pipeline of one kit; true when it ran to its end without abort. A kit whose hip unit
    // lacks the tracks of its counts and steps runs no stage: it is reported failed and stays
    // uploaded (false).
    bool processSingleKit(KevroKit* kit);
    // Why the kit cannot be processed: no hip unit, or hip tracks missing or empty that its
    // counts and steps come from (the units' own counts and steps with target values, else the
    // raw acceleration). Empty when everything is there.
    QString missingInputs(KevroKit* kit, bool useTargetValues);

    // The pool of four threads that all activity processors share for their kits' pipelines.
    static QThreadPool* kitPool();

    // ---- counts and steps ----
    void calcCountsBackpack(KevroKit* kit, bool useTargetValues);
    void calcHipCounts(KevroKit* kit, bool useTargetValues);
    void calcHipSteps(KevroKit* kit, bool useTargetValues);
    bool calcCounts(quint64 DeviceSerial, Track::TrackIDs source, Track::TrackIDs dest, Kit* kit);
    bool calcSteps(quint64 DeviceSerial, Kit* kit);
    void fixTargetCounts(quint64 DeviceSerial, Track::TrackIDs track);

    // ---- heart rate ----
    // A heart rate that the older resting-heart-rate rule follows: where it started.
    struct RestingHeartRateCandidate {
        quint32 startSample = 0;
    };
    // The samples of [from, to] of the track, pinned only while they are read.
    static QPair<QList<unsigned int>, QList<double>> readScalarRange(Track* track, quint32 from, quint32 to);
    // Writes transform(value) at each sample's number for every sample of source, chunk by chunk.
    static void mapScalarTrack(Track* source, Track* dest, const std::function<double(double)>& transform);
    bool calcHrAverage2s(quint64 hipSerial);
    bool calcInterpolatedHeartrate2s(quint64 hipSerial);
    bool calcRelativeHr(KevroKit* kit);
    bool calcRestingHeartRateNew(KevroKit* kit);
    bool calcRestingHeartRate(KevroKit* kit);
    bool calcHeartRateZones(quint64 hipSerial, KevroKit* kit);
    bool calcHeartRateVariability(KevroKit* kit);

    // ---- pressure, altitude, speed, distance and resting energy ----
    bool calcFilteredPressure(KevroKit* kit);
    bool calcAboveSeaLevel(KevroKit* kit);
    bool calcHeightDifferences(KevroKit* kit);
    bool calcSpeedAndDistance(KevroKit* kit);
    bool calcRestingEnergyExpenditure(KevroKit* kit);

    // ---- activity classes and statistics ----
    // The values of the class tracks: the 2-second windows take 0, 2, 3, 4 and 6, the minutes
    // add 1, 5, 7 and 8.
    enum KEVROclasses {
        KEVRO_cl_Inactivity = 0,
        KEVRO_cl_LowActivity = 1,
        KEVRO_cl_Walking = 2,
        KEVRO_cl_MarchWithBackPack = 3,
        KEVRO_cl_MaterialHandling = 4,
        KEVRO_cl_ModerateActivity = 5,
        KEVRO_cl_Running = 6,
        KEVRO_cl_Sport = 7,
        KEVRO_cl_IntenseActivity = 8,
    };
    Q_ENUM(KEVROclasses)
    // One minute window of the 2-second class track: its 2-second windows that begin within the
    // recording and the share of a whole minute of the recording they cover (below 1 for the
    // partial last minute).
    struct MinuteWindow
    {
        int windows = 0;
        double share = 1.0;
    };
    // The minute windows of the hip unit's class track by the sample number that ends each, as
    // the minute classification cuts them; empty without the track.
    QMap<quint32, MinuteWindow> minuteWindowsOf(quint64 hip);
    bool calcClass2s(KevroKit* kit);
    bool calcClass60sAndEnergyExpenditure(KevroKit* kit, Track::TrackIDs countsTrack);
    QList<QPair<unsigned int, unsigned int>> getKitAnnotations(KevroKit* kit);
    bool calcOneMinuteAverages(KevroKit* kit, bool useTargetValues);
    bool calcMinutesPerActivityClass(KevroKit* kit);
    bool calcDayChange(quint64 hipSerial);
    bool calcDailyStats(KevroKit* kit);
    bool calcValidSamplesPerDay(Kit* kit, quint64 DeviceSerial, QList<unsigned int>* dayBoundaries,
                                Track::TrackIDs dest, Track::TrackIDs source, quint8 destColumn);
    void calcKitStats(TrackList* hipList);
};
