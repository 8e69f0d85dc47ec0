// Bed calibration: the load cells read a non-zero value with the bed empty, so the controller
// keeps one offset per channel and renews it while the bed is empty (at most every
// "Hospital/CalibRefreshSecs" seconds) and on request from the screens. An attempt averages the
// raw values of the last 5 seconds and accepts them when no channel moved by more than 3000
// raw units; accepted offsets are stored as the bed's calibration record and used from then on.
// A request from the screens calibrates an occupied bed only when the user confirmed that: its
// offsets would make the patient vanish from the bed.

#include "HospitalController.h"

#include "Clock.h"
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "Lintra/Datalayer/HospitalCalibrationData.h"
#include "Lintra/Dsp/AlgoV2Library.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

// Search start values of the per-channel minimum and maximum.
constexpr double kMinStart = 1e10;
constexpr double kMaxStart = -1e10;

// The longest refresh whose milliseconds still fit a timer interval.
constexpr int kMaxRefreshSecs = std::numeric_limits<int>::max() / 1000;

// A whole-number setting; the default when it is absent or no number.
int intSetting(const QString& key, int defaultValue)
{
    const QVariant value = Helper::getInstance()->getSetting(key);
    bool ok = false;
    const int read = value.toInt(&ok);
    return ok ? read : defaultValue;
}

} // namespace

void HospitalController::setupCalibration()
{
    calibrationMaxAttempts = intSetting(QStringLiteral("Hospital/CalibMaxAttempts"), 3);
    calibrationRefreshSecs =
        qBound(0, intSetting(QStringLiteral("Hospital/CalibRefreshSecs"), 300), kMaxRefreshSecs);
    calibrationTimer = new QTimer(this);
    calibrationTimer->setObjectName(QStringLiteral("calibrationTimer"));
    calibrationTimer->setSingleShot(true);
    connect(calibrationTimer, &QTimer::timeout, this, &HospitalController::checkDoCalibration);
}

void HospitalController::updateCalibration()
{
    const quint64 serial = rawDataTrack ? rawDataTrack->getDeviceSerial() : bedSensor->getSerial();
    delete calibration;
    calibration = VelkorHelper::getLatestHospitalCalibration(serial, &calibrationDate);
    // A file that did not load leaves the offsets in use as they are.
    if (calibration->isLoaded()) {
        QVector<double> offsets = calibration->getMatrix();
        if (offsets.size() < kChannels)
            offsets = QVector<double>(kChannels, 0.0);
        offsets.resize(kChannels);
        calibrationValues = offsets;
    }
    if (calibrationValues.size() < kChannels)
        calibrationValues = QVector<double>(kChannels, 0.0);
}

void HospitalController::triggerNextCalibration(int ms)
{
    calibrationAttempt = 1;
    calibrationTimer->start(qMax(0, ms));
}

bool HospitalController::bedReadsOccupied() const
{
    if (!algoV2)
        return false;
    const auto state = algoV2->getMobilityState();
    return algoV2->GetIsOccupied() != 0 || state == Monitoring::GOOD_ACTIVITY
        || state == Monitoring::WARNING_ACTIVITY || state == Monitoring::ALARM_ACTIVITY;
}

bool HospitalController::userRequestCalibration(bool occupiedBedConfirmed)
{
    // Without the sensor there is nothing to average: said at once, and nothing is silenced.
    if (!isSensorConnected) {
        const QString reason = noSensorCalibrationText();
        qInfo().noquote() << "user requested calibration refused:" << reason;
        emit newCalibrationResult(false, 0, reason);
        return false;
    }
    // Offsets taken under a patient make the bed read empty: a false bed exit, and the patient's
    // real exit raises nothing. The screens ask before they confirm.
    if (!occupiedBedConfirmed && bedReadsOccupied()) {
        qInfo().noquote() << "user requested calibration refused: the bed reads occupied";
        return false;
    }
    // The screen silences the alarms for the time of the calibration itself
    // (silenceAlarmsForCalibration); its end, however it ends, takes that silence back.
    forceOnOccupiedBed = occupiedBedConfirmed;
    triggerNextCalibration(calibrationDuration * 1000);
    setCalibrating(true);
    emit newCalibrationResult(false, 0, tr("Starting calibration..."));
    qDebug().noquote() << "user requested calibration. starting...";
    return true;
}

QString HospitalController::noSensorCalibrationText()
{
    return tr("Could not calibrate: the bed sensor is not connected.");
}

void HospitalController::setCalibrating(bool running)
{
    if (forceCalibration == running)
        return;
    forceCalibration = running;
    if (!running && calibrationSilenceLeft > 0) {
        alarmSilenceSeconds = qMax(0, alarmSilenceSeconds - calibrationSilenceLeft);
        calibrationSilenceLeft = 0;
        emit alarmSilenceSecondsChanged();
    }
    emit calibratingChanged();
}

void HospitalController::silenceAlarmsForCalibration(int seconds)
{
    if (!forceCalibration)
        return;
    alarmSilenceSeconds = qMax(0, seconds);
    calibrationSilenceLeft = alarmSilenceSeconds;
    emit alarmSilenceSecondsChanged();
}

void HospitalController::calibrationFollowsMobilityState(Monitoring::TrafficLightStates state)
{
    if (!calibrationTimer)
        return;
    if (state != Monitoring::NOT_OCCUPIED) {
        // A calibration the user confirmed for an occupied bed is not ended by the patient's
        // state; the sensor going away ends every sequence.
        if (forceCalibration && forceOnOccupiedBed && state != Monitoring::SENSOR_OFFLINE)
            return;
        calibrationTimer->stop();
        calibrationAttempt = 0;
        // A confirmation for an occupied bed holds for its own sequence only.
        forceOnOccupiedBed = false;
        // One asked for on the screens ends visibly, with why.
        if (forceCalibration) {
            endCalibrationSequence(state == Monitoring::SENSOR_OFFLINE
                                       ? noSensorCalibrationText()
                                       : tr("Aborting calibration, patient back in bed."));
        }
        return;
    }
    if (calibrationTimer->isActive())
        return;

    const QDateTime now = Clock::instance()->now();
    if (calibrationDate.isValid() && calibrationDate >= now) {
        qDebug().noquote() << "FATAL: calibration time or current time corrupt!";
        return;
    }
    const qint64 elapsed = calibrationDate.isValid() ? calibrationDate.secsTo(now) : 0;
    if (elapsed > calibrationRefreshSecs)
        triggerNextCalibration(calibrationDuration * 1000);
    else
        triggerNextCalibration(int(calibrationRefreshSecs - elapsed) * 1000);
}

void HospitalController::checkDoCalibration()
{
    if (stopped)
        return;
    const int attempt = calibrationAttempt++;
    const bool bedEmpty = algoV2->getMobilityState() == Monitoring::NOT_OCCUPIED;
    // A user request calibrates an occupied bed only when that was confirmed: a patient who lay
    // down after an unconfirmed request ends it like the automatic sequence.
    const bool calibrate = forceCalibration ? forceOnOccupiedBed || !bedReadsOccupied() : bedEmpty;

    if (calibrate && attempt <= calibrationMaxAttempts) {
        processCalibrationData();
        return;
    }
    // A forced request that used up its attempts while the patient is in bed ends as an abort.
    if (calibrate && bedEmpty)
        endCalibrationSequence(tr("Could not calibrate sensor in this sequence."));
    else
        endCalibrationSequence(tr("Aborting calibration, patient back in bed."));
}

void HospitalController::endCalibrationSequence(const QString& message)
{
    forceOnOccupiedBed = false;
    calibrationAttempt = 0;
    setCalibrating(false);
    emit newCalibrationResult(false, 0, message);
    qDebug().noquote() << message;
}

void HospitalController::processCalibrationData()
{
    // The window of the last 5 s of raw samples (from 0 while the measurement is younger).
    QList<unsigned int> numbers;
    QList<QList<double>> samples;
    if (rawDataTrack && activeMeasurement) {
        storePendingSamples();
        const quint32 to = currentSampleNumber;
        const quint32 from = to > kCalibrationWindow ? to - kCalibrationWindow : 0;
        Track::DataRequest pinned = rawDataTrack->pinData(from, to);
        const auto pairs = rawDataTrack->getVectorSamplePairs(from, to);
        pinned.release();
        numbers = pairs.first;
        samples = pairs.second;
    }

    double sum[kChannels];
    double minimum[kChannels];
    double maximum[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        sum[c] = 0.0;
        minimum[c] = kMinStart;
        maximum[c] = kMaxStart;
    }
    int count = 0;
    for (const QList<double>& sample : qAsConst(samples)) {
        if (sample.size() < kChannels)
            continue;
        ++count;
        for (int c = 0; c < kChannels; ++c) {
            const double v = sample.at(c);
            sum[c] += v;
            minimum[c] = qMin(minimum[c], v);
            maximum[c] = qMax(maximum[c], v);
        }
    }

    if (count <= kCalibrationMinSamples) {
        // The automatic sequence waits for the next scheduling; a request from the screens must
        // hear the outcome, or its screen waits for ever.
        if (forceCalibration)
            endCalibrationSequence(tr("Could not calibrate sensor in this sequence."));
        return;
    }

    int score = 0;
    bool valid = true;
    QVector<double> offsets(kChannels, 0.0);
    for (int c = 0; c < kChannels; ++c) {
        const double spread = maximum[c] - minimum[c];
        // Truncated after each channel; bounded so that damaged values cannot overflow it.
        score = int(qMin(double(score) + std::fabs(spread), double(std::numeric_limits<int>::max())));
        offsets[c] = sum[c] / count;
        if (!(spread <= kCalibrationMaxSpread))
            valid = false;
    }

    if (!valid) {
        qDebug().noquote() << "calibration failed, trying again...";
        calibrationTimer->start(calibrationDuration * 1000);
        return;
    }

    HospitalCalibrationData record(activeMeasurement->getMeasurementID(), calibratedDataTrack->getDeviceSerial(),
                                   offsets);
    const bool saved = record.saveToDisk();
    calibrationAttempt = 0;
    forceOnOccupiedBed = false;
    setCalibrating(false);
    emit newCalibrationResult(true, score, QString());
    if (saved) {
        updateCalibration();
    } else {
        // The offsets hold for this run even when they could not be stored.
        qWarning().noquote() << " Bed calibration could not be stored; its offsets hold until the program ends.";
        calibrationValues = offsets;
        calibrationDate = Clock::instance()->now();
    }
    triggerNextCalibration(calibrationRefreshSecs * 1000);
    qDebug().noquote() << "calibration success, trigger next periodical calibration...";
}
