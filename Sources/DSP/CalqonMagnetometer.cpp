// The magnetometer operations of the numeric-code processors: calibration of a unit from its
// calibration recording, and the dynamic and static hard-iron compensation of its raw field.
#include "DSP/CalqonProcessor.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Magnetometer/magnetometerRoutines.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDebug>

#include <cmath>
#include <memory>

namespace {

// The position in both lists is the axis, 0 to 2 for X, Y and Z. The loops below index them
// together with the value arrays, so the order must stay the same in both.
const QList<quint64> kRawIds { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW };
const QList<quint64> kCompIds { Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP };

// Lets a unique_ptr free an array on every way out of a scope, such as the early return after a
// failed fit.
struct ArrayDeleter
{
    void operator()(emxArray_real_T* a) const { emxDestroyArray_real_T(a); }
};
using Array = std::unique_ptr<emxArray_real_T, ArrayDeleter>;

} // namespace

// Fills numbers and the three value lists with the samples of from to to, replacing what they
// held, so a caller may pass the same lists again. An axis without a track counts as empty, which
// leaves no common numbers and so an empty result.
void CalqonProcessor::readMagnetometerAxes(quint64 serial, quint32 from, quint32 to, QList<quint32>& numbers,
                                           QList<double> (&values)[3])
{
    requestSourceData(serial, kRawIds, from, to);
    QPair<QList<unsigned int>, QList<double>> pairs[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (Track* track = deviceTrack(serial, kRawIds.at(axis)))
            pairs[axis] = track->getScalarSamplePairs(from, to);
    }
    // The pairs are lists of their own, so the source data can be released before they are
    // compared.
    releaseSourceData(serial, kRawIds, from, to);
    // The usual case: with identical number lists the values are handed over whole, without
    // matching sample by sample.
    if (pairs[0].first == pairs[1].first && pairs[0].first == pairs[2].first) {
        numbers = pairs[0].first;
        for (int axis = 0; axis < 3; ++axis)
            values[axis] = pairs[axis].second;
        return;
    }
    // The axes are recorded together; a range where they differ is taken over the numbers all
    // three hold (each list ascends), so no axis is read past its end.
    qCWarning(vkDsp).noquote() << " magnetometer axes of device" << QString::number(serial, 16)
                               << "hold different sample numbers in" << from << ".." << to
                               << ", only the common ones are used";
    // The merge below appends, so anything left from an earlier call has to go first.
    numbers.clear();
    for (auto& v : values)
        v.clear();
    int i[3] = { 0, 0, 0 };
    while (i[0] < pairs[0].first.size() && i[1] < pairs[1].first.size() && i[2] < pairs[2].first.size()) {
        const quint32 a = pairs[0].first.at(i[0]), b = pairs[1].first.at(i[1]), c = pairs[2].first.at(i[2]);
        // Each round either takes a number that all three axes share or moves on every axis that
        // lies behind the highest, so the loop makes progress each time. With X 5, 6, 7, Y 5, 7
        // and Z 6, 7, the first round drops both 5s, the second drops both 6s, and the third takes
        // 7.
        const quint32 high = qMax(a, qMax(b, c));
        if (a == high && b == high && c == high) {
            numbers.append(high);
            for (int axis = 0; axis < 3; ++axis)
                values[axis].append(pairs[axis].second.at(i[axis]++));
            continue;
        }
        if (a < high)
            ++i[0];
        if (b < high)
            ++i[1];
        if (c < high)
            ++i[2];
    }
}

// Runs the routine once per chunk of x and writes its results under the original sample numbers.
// Since each chunk is a separate call, a segment of the dynamic compensation cannot borrow a
// sphere centre from another chunk. The three output tracks must exist, as they are used without a
// check.
void CalqonProcessor::compensateByChunks(quint64 serial, Track* x, Track* const (&out)[3],
                                         const CompensationRoutine& routine, bool dynamic)
{
    for (TrackChunk* chunk : x->getTrackChunks()) {
        if (!chunk || chunk->getNumberOfSamples() == 0)
            continue;
        QList<quint32> numbers;
        QList<double> values[3];
        readMagnetometerAxes(serial, chunk->getMinSample(), chunk->getMaxSample(), numbers, values);
        Array ax(fillCalqonArrayWithSamplesNew(values[0]));
        Array ay(fillCalqonArrayWithSamplesNew(values[1]));
        Array az(fillCalqonArrayWithSamplesNew(values[2]));
        // The results start empty; the routine sizes them to its x input, which is what allows the
        // loop below to index them by the position in numbers.
        Array cx(InitCalqonDoubleArray(0));
        Array cy(InitCalqonDoubleArray(0));
        Array cz(InitCalqonDoubleArray(0));
        routine(ax.get(), ay.get(), az.get(), cx.get(), cy.get(), cz.get());
        int leftOut = 0;
        for (int i = 0; i < numbers.size(); ++i) {
            const quint32 n = numbers.at(i);
            // One non-finite axis drops the sample from all three tracks, so these keep the same
            // sample numbers. The static compensation skips this test and writes each result as it
            // comes.
            if (dynamic) {
                // A sample of a chunk without any sphere fit has no compensated value.
                if (!std::isfinite(cx->data[i]) || !std::isfinite(cy->data[i]) || !std::isfinite(cz->data[i])) {
                    ++leftOut;
                    continue;
                }
                // A zero is only logged; it is still written like other values.
                if (cx->data[i] == 0.0)
                    qDebug() << " sampleNumber " << n << " val: " << cx->data[i];
            }
            out[0]->addScalarSample(n, cx->data[i]);
            out[1]->addScalarSample(n, cy->data[i]);
            out[2]->addScalarSample(n, cz->data[i]);
        }
        if (leftOut > 0)
            qCDebug(vkDsp).noquote() << " " << leftOut << " samples of " << chunk->getMinSample() << ".."
                                     << chunk->getMaxSample() << " left out: no sphere fit in the chunk";
    }
}

// Fits an ellipsoid to the unit's raw field and stores it as a calibration of the current
// measurement. Returns false, with nothing saved, when a track is absent or empty, the recording
// is too short, or the fit is implausible.
bool CalqonProcessor::magnetoMeterCalibration(quint64 DeviceSerial)
{
    Track* x = deviceTrack(DeviceSerial, Track::MPU9250_MAG_X_RAW);
    Track* y = deviceTrack(DeviceSerial, Track::MPU9250_MAG_Y_RAW);
    Track* z = deviceTrack(DeviceSerial, Track::MPU9250_MAG_Z_RAW);
    if (!currentMeasurement || !x || !y || !z) {
        qCDebug(vkDsp).noquote() << " input track of magnetoMeterCalibration not found, aborting.";
        return false;
    }
    const int available = int(x->getNumberOfSamples());
    if (available == 0) {
        qCDebug(vkDsp).noquote() << " input track of magnetoMeterCalibration empty, aborting.";
        return false;
    }
    magnetometerCalibration_initialize();
    if (available < kCalibrationMinSamples) {
        qCCritical(vkDsp).noquote() << " we need at least 30 seconds of data at 100Hz for the magnetometer calibration";
        return false;
    }
    // The window of a long recording; the calibration dialog's half-minute recording lies wholly
    // before it and is taken whole.
    QList<quint32> numbers;
    QList<double> values[3];
    // Tries the fixed window first. When that yields too few common samples, the second read
    // replaces them with the whole recording.
    readMagnetometerAxes(DeviceSerial, kCalibrationFirstSample, kCalibrationLastSample, numbers, values);
    if (numbers.size() < kCalibrationMinSamples)
        readMagnetometerAxes(DeviceSerial, x->getMinSampleNumber(), x->getMaxSampleNumber(), numbers, values);

    Array ax(fillCalqonArrayWithSamplesNew(values[0]));
    Array ay(fillCalqonArrayWithSamplesNew(values[1]));
    Array az(fillCalqonArrayWithSamplesNew(values[2]));
    CalibrationDataMatrix::calibrationMatrixElipsoid fit;
    // The fit is written straight into the structure that is stored later. The routine also drops
    // zero-magnitude samples from the three arrays in place, so afterwards they no longer line up
    // with numbers.
    magnetometerCalibration(ax.get(), ay.get(), az.get(), fit.e_center, fit.e_radii, fit.e_eigenvecs,
                            fit.e_algebraic);
    magnetometerCalibration_terminate();

    // A fit without a finite centre and radii of a plausible field would become the unit's newest
    // calibration: points without spread in every direction give radii of 0 or of 1e15.
    for (int k = 0; k < 3; ++k) {
        // One bad axis is enough to reject the fit. Radii of 45, 48 and 50 pass, whereas 45, 48
        // and 1e15 do not. The return comes before the matrix is built, so an earlier calibration
        // stays the newest.
        if (!std::isfinite(fit.e_center[k]) || !std::isfinite(fit.e_radii[k])
            || !MagnetometerMath::isPlausibleField(fit.e_radii[k])) {
            qCCritical(vkDsp).noquote() << " calibration went wrong...";
            return false;
        }
    }
    std::unique_ptr<CalibrationDataMatrix> matrix(
        new CalibrationDataMatrix(currentMeasurement->getMeasurementID(), DeviceSerial, fit));
    matrix->debugPrint();
    for (double radius : fit.e_radii) {
        if (radius == 0.0)
            qCCritical(vkDsp).noquote() << " calibration went wrong...";
    }
    matrix->saveToDisk();
    return true;
}

// Compensates without a stored calibration, from sphere fits to the recording itself. The refusal
// text is set only when no sample could be compensated; other failures return false and leave it
// untouched. It may be null.
bool CalqonProcessor::magnetoMeterCompensationDynamic(quint64 DeviceSerial, QString* refusal)
{
    const QString serial = QString::number(DeviceSerial, 16);
    const QString name = QStringLiteral("bool CalqonProcessor::magnetoMeterCompensationDynamic(quint64)");
    qCDebug(vkDsp).noquote() << " Start magnetoMeterCompensationDynamic for device: " << serial;
    bool created = false;
    const QMap<quint64, Track*> outputs = addOutputTracks(DeviceSerial, kCompIds, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    bool found = false;
    const QMap<quint64, Track*> inputs = checkInputTracks(DeviceSerial, kRawIds, name, &found);
    if (!found || !created)
        return false;
    // Samples without a fit are skipped further on, so the old results have to be cleared first,
    // or a skipped number could keep its value from an earlier run.
    clearResultData(outputs);
    Track* out[3] = { outputs.value(Track::MAG_X_COMP), outputs.value(Track::MAG_Y_COMP),
                      outputs.value(Track::MAG_Z_COMP) };
    Track* raw = inputs.value(Track::MPU9250_MAG_X_RAW);
    compensateByChunks(DeviceSerial, raw, out, dynamicMagCompensation, true);
    saveAndReleaseResultData(outputs);
    // The three outputs are written together, so looking at one axis is enough. An empty raw track
    // is not refused: there was nothing to compensate, and the run ends as done.
    if (raw->getNumberOfSamples() > 0 && out[0]->getNumberOfSamples() == 0) {
        // Not one segment gave a plausible field (a unit that was never turned in every
        // direction): no compensated track is better than tracks of zeros or of 1e15.
        TrackList* list = currentMeasurement->getTrackList(DeviceSerial);
        for (quint64 id : kCompIds)
            list->removeTrack(quint16(id));
        const QString reason =
            tr("The magnetometer of unit %1 was not compensated: its recording gives no plausible field "
               "(turn the unit in every direction while it records).")
                .arg(serial);
        // The reason is logged in any case, so it is not lost when the caller passes no refusal
        // string.
        qCWarning(vkDsp).noquote() << reason;
        if (refusal)
            *refusal = reason;
        return false;
    }
    qCDebug(vkDsp).noquote() << " Done magnetoMeterCompensation for device: " << serial;
    return true;
}

// Applies the unit's latest stored ellipsoid to each chunk of its raw field. Calibration and
// inputs are checked before the output tracks are made, so a run that fails on them leaves
// existing compensated tracks alone.
bool CalqonProcessor::magnetoMeterCompensation(quint64 DeviceSerial)
{
    const QString serial = QString::number(DeviceSerial, 16);
    qCDebug(vkDsp).noquote() << " Start magnetoMeterCompensation for device: " << serial;
    QDateTime date;
    std::unique_ptr<CalibrationDataMatrix> calibration(VelkorHelper::getLatestCalibration(DeviceSerial, &date));
    // A valid date is the sign that a calibration was found, so this test has to come before the
    // first use of the calibration.
    if (!date.isValid()) {
        qCDebug(vkDsp).noquote() << " device " << serial << " has no valid calibration, aborting.";
        return false;
    }
    calibration->debugPrint();
    Track* x = deviceTrack(DeviceSerial, Track::MPU9250_MAG_X_RAW);
    if (!x || !deviceTrack(DeviceSerial, Track::MPU9250_MAG_Y_RAW)
        || !deviceTrack(DeviceSerial, Track::MPU9250_MAG_Z_RAW)) {
        qCDebug(vkDsp).noquote() << " input track of magnetoMeterCompensation not found, aborting.";
        return false;
    }
    if (x->getNumberOfSamples() == 0) {
        qCDebug(vkDsp).noquote() << " input track of magnetoMeterCompensation empty, aborting.";
        return false;
    }
    Track* out[3] = {};
    for (int axis = 0; axis < 3; ++axis) {
        out[axis] = makeFreshTrack(DeviceSerial, kCompIds.at(axis));
        if (!out[axis])
            return false;
    }
    // Read once and used for each chunk. With centre (10, 0, 0), radii 40, 50, 60 and axes along
    // x, y, z, the raw point (10, 50, 0) becomes (0, 50, 0) after the shift and (0, 40, 0) after
    // scaling by 40 / 50, on the sphere of the smallest radius.
    double center[3], radii[3], axes[9];
    calibration->getCenter(center);
    calibration->getRadii(radii);
    calibration->getEigenVecs(axes);
    compensateMagnetoMeter_initialize();
    // The lambda adds centre, radii and axes to the six arrays the chunk loop passes. It captures
    // them by reference, which holds because the loop finishes before this method returns.
    compensateByChunks(
        DeviceSerial, x, out,
        [&](const emxArray_real_T* ax, const emxArray_real_T* ay, const emxArray_real_T* az, emxArray_real_T* cx,
            emxArray_real_T* cy, emxArray_real_T* cz) {
            compensateMagnetoMeter(ax, ay, az, center, radii, axes, cx, cy, cz);
        },
        false);
    compensateMagnetoMeter_terminate();
    // Saving waits until the last chunk is written, as the chunks share the same three tracks.
    for (Track* track : out)
        track->saveAndReleaseData();
    qCDebug(vkDsp).noquote() << " Done magnetoMeterCompensation for device: " << serial;
    return true;
}
