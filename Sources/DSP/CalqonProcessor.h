#pragma once
// Base of the processors that call the numeric routines: turns track samples and lists of
// samples into the routines' growable double arrays (one dimension, owning their data). The
// caller owns every array it gets and destroys it with emxDestroyArray_real_T.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"
#include "DSP/Processor.h"

#include <functional>

class CalqonProcessor : public Processor
{
    Q_OBJECT

public:
    CalqonProcessor();

    static emxArray_real_T* createCalqonDoubleArray(int numDimensions, int* size);
    static emxArray_real_T* InitCalqonDoubleArray(int size);
    static emxArray_real_T* fillCalqonArrayWithSamplesNew(QList<quint32> sampleList);
    static emxArray_real_T* fillCalqonArrayWithSamplesNew(QList<double> sampleList);
    static emxArray_real_T* fillCalqonArrayWithSamples(QList<quint32>* sampleList);
    static emxArray_real_T* fillCalqonArrayWithSamples(QList<double>* sampleList);
    // The sample numbers (returnT) or the values of the track TrackId of localSourceTracks in
    // minSample..maxSample; releases that range on the track afterwards.
    emxArray_real_T* fillCalqonArrayFromTrack(QMap<quint64, Track*> localSourceTracks, quint64 deviceSerial,
                                              quint64 TrackId, quint32 minSample, quint32 maxSample, bool returnT);
    static double argInit_real_T();
    static void argInit_3x1_real_T(double* result);
    static void argInit_3x3_real_T(double* result);

    // Fits an ellipsoid to the unit's raw magnetometer and stores it as the unit's newest
    // calibration; true when a calibration was stored.
    bool magnetoMeterCalibration(quint64 DeviceSerial);
    // Hard-iron compensation of the unit's raw magnetometer segment by segment (no stored
    // calibration needed); true when the raw tracks exist and, if they hold samples, some of them
    // were compensated. When none could be (no segment gives a plausible field) the compensated
    // tracks are removed, the reason is logged and given in *refusal, and the result is false.
    bool magnetoMeterCompensationDynamic(quint64 DeviceSerial, QString* refusal = nullptr);
    // Compensation with the unit's newest stored calibration; true when one and the raw tracks exist.
    bool magnetoMeterCompensation(quint64 DeviceSerial);

    // Ground contacts of one foot-worn unit (toe-off, impact and the time between them) from its
    // earth-referenced acceleration and goniometry Y angle. False when an input track is missing
    // or holds no samples: the run's failure names the unit and what it lacks, and nothing is
    // stored (no empty result tracks, an earlier result stays).
    bool calculateGCT(quint64 DeviceSerial);
    // The same detection under another first log line.
    bool calculateGaitAnalysis(quint64 DeviceSerial);

    // ---- ultra-wideband tag analyses (one unit each; false when the input track is missing) ----
    // Speed and sprints check their input before they make their output: a unit without input
    // keeps no (empty) result track.
    // The histogram of the texts of the unit's user tags, one map sample at sample number 0.
    bool countTagTypes(quint64 DeviceSerial);
    // The horizontal speed in km/h from the unit's positions, chunk by chunk (a chunk of fewer
    // than 17 positions gives none).
    bool calculateSpeedDori(quint64 DeviceSerial);
    // One sample per sprint (over 15 km/h for at least 1 s) at the sample number of its first
    // speed sample, valued with its maximum speed; sprints are found within each speed chunk.
    bool detectSprints(quint64 DeviceSerial);
    // Positions and speeds of the ultra-wideband tags come at this rate.
    static constexpr double kDoriSamplingRate = 20.0;
    static constexpr double kSprintSpeedThreshold = 15.0;
    static constexpr double kSprintMinDuration = 1.0;

    // First and last sample number of the calibration window of a recording.
    static constexpr quint32 kCalibrationFirstSample = 20000;
    static constexpr quint32 kCalibrationLastSample = 43000;
    // 30 s at 100 Hz: a calibration needs at least this many samples.
    static constexpr int kCalibrationMinSamples = 3000;

protected:
    // The unit's track of that id as the only entry, or nothing when it is missing or holds no
    // sample.
    QMap<quint64, Track*> inputWithSamples(quint64 DeviceSerial, quint64 trackId, const QString& name);
    // The [first, last] sample numbers of the track's chunks that hold samples, ascending.
    static QList<QPair<quint32, quint32>> chunkSampleRanges(Track* track);

private:
    bool detectGroundContacts(quint64 DeviceSerial);
    // The values of the unit's three raw magnetometer axes in from..to, taken over the sample
    // numbers present on all three (numbers gets them); pages the range in and releases it.
    void readMagnetometerAxes(quint64 serial, quint32 from, quint32 to, QList<quint32>& numbers,
                              QList<double> (&values)[3]);
    using CompensationRoutine =
        std::function<void(const emxArray_real_T*, const emxArray_real_T*, const emxArray_real_T*, emxArray_real_T*,
                           emxArray_real_T*, emxArray_real_T*)>;
    // Runs the routine over the raw axes of every chunk of x and adds its three outputs to `out`
    // under the chunk's sample numbers. For the dynamic routine a zero x result is logged, and a
    // sample without a result (not finite: its chunk had no sphere fit) is left out.
    void compensateByChunks(quint64 serial, Track* x, Track* const (&out)[3], const CompensationRoutine& routine,
                            bool dynamic);
};
