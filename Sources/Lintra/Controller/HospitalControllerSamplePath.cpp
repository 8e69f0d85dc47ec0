// The bed sample path: wall-clock sample numbers, the two boards' values of each poll cycle,
// offsets, the raw and calibrated tracks, the evaluation of each sample by the mobility algorithm
// (BedSampleEvaluator), and the sensor going on- and offline.

#include "HospitalController.h"

#include "Clock.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QDebug>
#include <QTimer>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Raw value minus offset in double precision, truncated toward zero; values outside the int range
// (a damaged calibration) saturate.
int calibrated(int raw, double offset)
{
    const double value = double(raw) - offset;
    if (!std::isfinite(value))
        return raw;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

// Refused poll cycles are logged at most once a minute, with the running count.
constexpr qint64 kRefusalLogIntervalMs = 60000;

} // namespace

void HospitalController::updateSampleNumber()
{
    if (!activeMeasurement)
        return;
    currentSampleNumber = numbering.update(Clock::instance()->nowMs());
}

void HospitalController::newData(quint16 dataId, qint32 dataSensor1, qint32 dataSensor2, qint32 dataSensor3,
                                 qint32 dataSensor4, quint8 sensorNumber)
{
    if (stopped)
        return;
    if (!rawDataTrack) {
        qDebug().noquote() << " new Data was called when rawDataTrack did not yet exist.";
        return;
    }
    if (sensorNumber >= kChannels / 4) {
        qWarning().noquote() << " Values of an unknown board " + QString::number(sensorNumber) + " ignored.";
        return;
    }
    const int base = 4 * sensorNumber;
    sensorRawData[base] = dataSensor1;
    sensorRawData[base + 1] = dataSensor2;
    sensorRawData[base + 2] = dataSensor3;
    sensorRawData[base + 3] = dataSensor4;

    // A poll cycle is complete with board 1's values (board 0 is read first), once per data id.
    if (sensorNumber != 1 || dataId == lastProcessedDataID)
        return;
    lastProcessedDataID = dataId;

    // The wall-clock number is taken at the cycle's arrival, not at the last 50 ms tick: on a
    // busy host the tick comes late, and the cycles queued behind it would seem to run ahead
    // of the clock and be dropped.
    updateSampleNumber();
    quint32 n = 0;
    if (!numbering.next(&n)) {
        const qint64 now = Clock::instance()->nowMs();
        if (numbering.refusedCycles() == 1 || now - lastRefusalLogMs >= kRefusalLogIntervalMs) {
            lastRefusalLogMs = now;
            qWarning().noquote() << " Poll cycle dropped: the board runs ahead of the wall clock ("
                    + QString::number(numbering.refusedCycles()) + " dropped so far).";
        }
        return;
    }

    double raw[kChannels];
    double cal[kChannels];
    for (int i = 0; i < kChannels; ++i) {
        sensorDataCalibrated[i] = calibrated(sensorRawData[i], calibrationValues[i]);
        raw[i] = sensorRawData[i];
        cal[i] = sensorDataCalibrated[i];
    }
    rawBatch.addVector(n, raw, kChannels);
    calibratedBatch.addVector(n, cal, kChannels);
    const QVector<int>& c = sensorDataCalibrated;
    emit liveSensorData(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    // While the stored data are reprocessed, the reprocessing evaluates this sample after them,
    // reading it from the calibrated track.
    if (reprocessor) {
        storePendingSamples();
        return;
    }
    // Raw and calibrated values are stored with the evaluation's one-second step, so that the
    // four per-cycle tracks always hold the same samples.
    if (evaluation->secondStepNext()) {
        rawBatch.store();
        calibratedBatch.store();
    }
    processSample(n, true);
}

void HospitalController::storePendingSamples()
{
    rawBatch.store();
    calibratedBatch.store();
    if (evaluation)
        evaluation->storePending();
}

void HospitalController::processSample(quint32 sampleNumber, bool sendToWeb)
{
    // Once a minute the monitoring report is filled and, with sendToWeb, posted.
    evaluation->process(sampleNumber, sensorDataCalibrated, [this, sendToWeb]() { reportMonitoringItem(sendToWeb); });
}

void HospitalController::handleSensorOnline(bool online)
{
    const bool wasConnected = isSensorConnected;
    isSensorConnected = online;
    qDebug().noquote() << (online ? " Bed sensor online" : " Bed sensor offline");
    if (online) {
        monitoring->clearErrSensorOffline();
        const Monitoring::TrafficLightStates before = std::exchange(stateBeforeGap, Monitoring::NOT_OCCUPIED);
        if (before == Monitoring::GOOD_ACTIVITY || before == Monitoring::WARNING_ACTIVITY
            || before == Monitoring::ALARM_ACTIVITY) {
            // A patient in bed when the sensor went away is taken as still there, in the state he
            // was in: the time without movement runs on from his last movement before the gap,
            // so a sensor that drops out now and then cannot hold the mobility alarm off. An
            // empty bed on the sensor's return is then a bed left, raised after the idle time
            // like any other.
            resumingAfterGap = true;
            algoV2->resumeOccupied(before);
            resumingAfterGap = false;
        } else {
            algoV2->initialize(currentSampleNumber);
            algoV2->setMobilityState(Monitoring::NOT_OCCUPIED);
        }
        saveTimer->start();
    } else {
        monitoring->setErrSensorOffline();
        // Kept through repeated drop-outs until the sensor has shown the bed again.
        const Monitoring::TrafficLightStates before = algoV2->getMobilityState();
        if (before != Monitoring::SENSOR_OFFLINE)
            stateBeforeGap = before;
        algoV2->setMobilityState(Monitoring::SENSOR_OFFLINE);
        bedWasOccupiedOnce = false;
        // The samples up to here are saved now: a sensor that drops out more often than the save
        // interval would otherwise restart the interval each time and never be saved.
        if (wasConnected)
            saveToDiskParallel();
        saveTimer->stop();
    }
    emit sensorConnectedChanged();
}
