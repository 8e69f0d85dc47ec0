// Alarms of the bedside monitor: bed exit, bed edge and mobility (no relevant movement for too
// long). Each has an enable setting and a status; the combined status drives both GPIO alarm
// outputs (there is no separate bed-exit pin), the screen's Alarm event and the monitoring
// report. A silence suppresses new raises (nothing is queued for later); a raised alarm stays
// until it is cleared, whatever the state, the silence or the enables do afterwards.
//
// Also here: the reaction to every mobility-state change, the hours of inactivity, the planned
// absence of the patient and the filling of the monitoring report.

#include "HospitalController.h"

#include "Clock.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "Lintra/Dsp/AlgoV2Library.h"

#include <QDebug>
#include <QTimer>

#include <limits>
#include <utility>

namespace {

constexpr char kBedExitEnabledKey[] = "Hospital/BedExitAlarmEnabled";
constexpr char kBedEdgeEnabledKey[] = "Hospital/BedEdgeAlarmEnabled";
constexpr char kMobilityTimeoutKey[] = "Hospital/MobilityAlarmTimeout";
constexpr char kTestModeKey[] = "Hospital/MobilityAlarmTestmode";
constexpr char kPulseLengthKey[] = "Hospital/AlarmOutPulseLength";
constexpr char kAbsenceKey[] = "Hospital/AbsenceUntil";
constexpr int kDefaultPulseMs = 1000;

QVariant setting(const char* key)
{
    return Helper::getInstance()->getSetting(QString::fromLatin1(key));
}

// Switches are stored as integers by the defaults, as booleans by the controller and as the
// texts "true"/"false" by the screens: all of them read correctly as booleans.
bool flagSetting(const char* key)
{
    return setting(key).toBool();
}

// The mobility time-out in hours as stored ("2", 2, "2.5"); 0 for anything that is no number.
double mobilityTimeoutHours()
{
    return setting(kMobilityTimeoutKey).toDouble();
}

QString onOff(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// ---- raising and clearing ----

void HospitalController::bedExit()
{
    // The bed-edge choice stores the bed-exit enable as off, yet a patient on the edge of the bed
    // has not left it: that choice keeps the bed exit raising too. Only "none" (both off) stays
    // silent.
    if (!flagSetting(kBedExitEnabledKey) && !flagSetting(kBedEdgeEnabledKey)) {
        qInfo().noquote() << "suppressed bed exit alarm since disabled";
        return;
    }
    if (areAlarmsSilenced()) {
        qInfo().noquote() << "suppressed bed exit alarm since silenced";
        return;
    }
    monitoring->setBedExit();
    bedExitAlarmStatus = true;
    // Every bed exit calls the nurse and reaches the service, also while another alarm (or an
    // earlier bed exit not yet cleared) keeps the combined status raised.
    bedExitRaised = true;
    emit bedExitAlarmStatusChanged();
}

void HospitalController::clearBedExit()
{
    monitoring->clearBedExit();
    bedExitAlarmStatus = false;
    emit bedExitAlarmStatusChanged();
}

void HospitalController::mobilityAlert()
{
    if (!getMobilityAlarmEnabled()) {
        qInfo().noquote() << "suppressed mobility alarm since disabled";
        return;
    }
    if (areAlarmsSilenced()) {
        qInfo().noquote() << "suppressed mobility alarm since silenced";
        return;
    }
    monitoring->setMobilityAlarm();
    mobilityAlarmStatus = true;
    emit mobilityAlarmStatusChanged();
}

void HospitalController::clearMobilityAlert()
{
    monitoring->clearMobilityAlarm();
    mobilityAlarmStatus = false;
    emit mobilityAlarmStatusChanged();
}

void HospitalController::setBedEdgeAlarmStatus(bool value)
{
    if (value && !flagSetting(kBedEdgeEnabledKey)) {
        qInfo().noquote() << "suppressed bed edge alarm since disabled";
        return;
    }
    if (value && areAlarmsSilenced()) {
        qInfo().noquote() << "suppressed bed edge alarm since silenced";
        return;
    }
    if (value == bedEdgeAlarmStatus)
        return;
    bedEdgeAlarmStatus = value;
    emit bedEdgeAlarmStatusChanged();
}

// ---- the combined status and the outputs ----

void HospitalController::evaluateAlarms()
{
    const bool combined = bedExitAlarmStatus || bedEdgeAlarmStatus || mobilityAlarmStatus;
    const bool newBedExit = std::exchange(bedExitRaised, false) && bedExitAlarmStatus;
    if (combined == hasAlarm && !newBedExit)
        return;
    hasAlarm = combined;
    // The outputs (the nurse call) first: the screen's reaction to the alarm state can take a
    // while on a loaded board, and the call must not wait for it.
    setAlarms(combined);
    // A rise locks a locked screen in its alarm state (lit); an unlocked one stays unlocked.
    if (combined)
        stepScreenStateMachine(Alarm);
    reportMonitoringItem(true);
}

void HospitalController::setAlarms(bool alarm)
{
    const QVariant stored = setting(kPulseLengthKey);
    bool ok = !stored.isNull();
    double pulseMs = ok ? stored.toDouble(&ok) : double(kDefaultPulseMs);
    if (!ok) {
        if (!stored.isNull())
            qWarning().noquote() << QStringLiteral("Hospital/AlarmOutPulseLength is no number (")
                    + stored.toString() + QStringLiteral("), using a pulse of ") + QString::number(kDefaultPulseMs)
                    + QStringLiteral(" ms");
        pulseMs = kDefaultPulseMs;
    }

    if (pulseMs < 1) {
        // Level output: both pins follow the combined status. A pulse still running from a
        // change of the mode must not switch them low behind the level's back.
        alarmTimer->stop();
        writeAlarmOutputs(alarm);
    } else if (alarm && !alarmTimer->isActive()) {
        // Pulse output: a raise starts one pulse; a raise within it does not restart it, and a
        // clear switches nothing (the pulse ends by itself).
        alarmTimer->start(int(qMin(pulseMs, double(std::numeric_limits<int>::max()))));
        writeAlarmOutputs(true);
    }

    insertAnnotation(currentSampleNumber,
                     { { QStringLiteral("type"), alarm ? 6 : 7 },
                       { QStringLiteral("color"), alarm ? QStringLiteral("red") : QStringLiteral("green") } });
}

void HospitalController::resetAlarmOutput()
{
    writeAlarmOutputs(false);
}

void HospitalController::writeAlarmOutputs(bool level)
{
    alarmOutputLevel = level;
    const bool primary = hal->setPrimaryAlarm(level);
    const bool secondary = hal->setSecondaryAlarm(level);
    if (primary && secondary) {
        if (!nurseCallFailure.isEmpty()) {
            qInfo().noquote() << "Alarm outputs switched again.";
            nurseCallFailure.clear();
            emit nurseCallFailureChanged();
        }
        return;
    }
    QStringList pins;
    if (!primary)
        pins << QStringLiteral("18");
    if (!secondary)
        pins << QStringLiteral("9");
    const QString text = tr("Alarm output (GPIO %1) could not be switched %2.")
                             .arg(pins.join(QStringLiteral(", ")), level ? tr("on") : tr("off"));
    // Shown until a write of both pins succeeds again (tried every second meanwhile); the log and
    // the warning only when the failure is new or changes.
    if (text == nurseCallFailure)
        return;
    qWarning().noquote() << text;
    emit NotificationHub::instance()->warning(text);
    nurseCallFailure = text;
    emit nurseCallFailureChanged();
}

// ---- silence ----

void HospitalController::setAlarmSilenceSeconds(int seconds)
{
    alarmSilenceSeconds = seconds;
    calibrationSilenceLeft = qBound(0, calibrationSilenceLeft, qMax(0, seconds));
    emit alarmSilenceSecondsChanged();
}

void HospitalController::addSecsToSilenceAlarms(int secondsAddToSilence)
{
    // Kept in the int range however often the screens add to it.
    const qint64 sum = qint64(alarmSilenceSeconds) + secondsAddToSilence;
    alarmSilenceSeconds = int(qBound(qint64(std::numeric_limits<int>::min()), sum,
                                     qint64(std::numeric_limits<int>::max())));
    emit alarmSilenceSecondsChanged();
}

void HospitalController::alarmSecondPassed()
{
    if (alarmSilenceSeconds > 0) {
        --alarmSilenceSeconds;
        calibrationSilenceLeft = qBound(0, calibrationSilenceLeft - 1, alarmSilenceSeconds);
        emit alarmSilenceSecondsChanged();
    }
    // A nurse call that could not be switched is tried again with the level it should have now.
    if (!nurseCallFailure.isEmpty())
        writeAlarmOutputs(alarmOutputLevel);
    handleInactivityState();
    if (absenceUntil != 0)
        emit absenceUntilSecondsChanged();
}

// ---- enable settings ----

bool HospitalController::getBedExitAlarmEnabled() const
{
    return flagSetting(kBedExitEnabledKey);
}

void HospitalController::setBedExitAlarmEnabled(bool enabled)
{
    Helper::getInstance()->setSetting(QString::fromLatin1(kBedExitEnabledKey), enabled);
    emit bedExitAlarmEnabledChanged();
    qInfo().noquote() << "bed exit edge enabled: " + onOff(enabled);
    updateSettingsToWeb();
}

bool HospitalController::getBedEdgeAlarmEnabled() const
{
    return flagSetting(kBedEdgeEnabledKey);
}

void HospitalController::setBedEdgeAlarmEnabled(bool enabled)
{
    Helper::getInstance()->setSetting(QString::fromLatin1(kBedEdgeEnabledKey), enabled);
    emit bedEdgeAlarmEnabledChanged();
    qInfo().noquote() << "bed edge alarm enabled: " + onOff(enabled);
    updateSettingsToWeb();
}

int HospitalController::getMobilityAlarmTimeout() const
{
    const double hours = mobilityTimeoutHours();
    if (!(hours > double(std::numeric_limits<int>::min()) && hours < double(std::numeric_limits<int>::max())))
        return hours > 0 ? std::numeric_limits<int>::max() : 0;
    return int(hours);
}

void HospitalController::setMobilityAlarmTimeout(int hours)
{
    Helper::getInstance()->setSetting(QString::fromLatin1(kMobilityTimeoutKey), hours);
    emit mobilityAlarmTimeoutChanged();
    qInfo().noquote() << "mobility alarm timeout: " + QString::number(hours);
    updateSettingsToWeb();
}

bool HospitalController::getMobilityAlarmEnabled() const
{
    return mobilityTimeoutHours() > 0;
}

void HospitalController::updateSettingsToWeb()
{
    settingUpdateTimer->start();
}

void HospitalController::logToRestInterface()
{
    monitoring->post();
}

// ---- mobility state, inactivity, absence ----

void HospitalController::handleMobilityStateChange()
{
    const Monitoring::TrafficLightStates state = algoV2->getMobilityState();
    // The single-state tracks show the new state at once.
    if (activeMeasurement && currentSampleNumber != 0)
        writeSingleStateTracks(state, currentSampleNumber);
    // The alarms of the state are raised before the report goes out, so that the report of the
    // change carries them; an alarm that changed the outputs has posted it already.
    const quint64 reportsBefore = monitoringReportsPosted;

    switch (state) {
    case Monitoring::ALARM_ACTIVITY:
        // The alarm state resumed after a sensor gap was raised before it (or cleared by a nurse,
        // or suppressed by a silence): the gap calls nobody again.
        if (!resumingAfterGap)
            mobilityAlert();
        bedWasOccupiedOnce = true;
        break;
    case Monitoring::NOT_OCCUPIED:
        // Every change to an empty bed after an occupied state raises the bed exit, until the
        // sensor goes offline (which resets the flag).
        if (bedWasOccupiedOnce)
            bedExit();
        break;
    case Monitoring::GOOD_ACTIVITY:
    case Monitoring::WARNING_ACTIVITY:
        bedWasOccupiedOnce = true;
        break;
    case Monitoring::SENSOR_OFFLINE:
        break;
    }
    if (monitoringReportsPosted == reportsBefore)
        reportMonitoringItem(true);
    // An empty bed schedules the next calibration; any other state cancels it and resets its
    // attempts.
    calibrationFollowsMobilityState(state);
}

void HospitalController::handleInactivityState()
{
    int hours = 0;
    if (algoV2->getMobilityState() != Monitoring::NOT_OCCUPIED) {
        quint64 ms = algoV2->getTimeLastRelevantMovement();
        if (flagSetting(kTestModeKey))
            ms *= 60;
        hours = int(ms / 3600000u);
    }
    if (hours == inactiveHours)
        return;
    inactiveHours = hours;
    emit inactiveHoursChanged();
}

qint64 HospitalController::getAbsenceRemainingSeconds() const
{
    const qint64 now = Clock::instance()->nowMs() / 1000;
    if (absenceUntil == 0 || now < 0 || absenceUntil < quint64(now))
        return 0;
    return qint64(qMin(absenceUntil - quint64(now), quint64(std::numeric_limits<qint64>::max())));
}

void HospitalController::setAbsenceUntilSeconds(qint64 secondsSinceEpoch)
{
    absenceUntil = secondsSinceEpoch > 0 ? quint64(secondsSinceEpoch) : 0;
    Helper::getInstance()->setSetting(QString::fromLatin1(kAbsenceKey), absenceUntil);
    emit absenceUntilSecondsChanged();
}

// ---- the monitoring report ----

void HospitalController::reportMonitoringItem(bool sendToWeb)
{
    const Monitoring::TrafficLightStates state = algoV2->getMobilityState();
    monitoring->setTrafficLightstate(state);
    monitoring->setMass(algoV2->getTotalWeight() / 10.0);

    if (state == Monitoring::NOT_OCCUPIED || state == Monitoring::SENSOR_OFFLINE) {
        // Seconds since the bed became empty; 0 while the sensor is offline or no empty mark is
        // set (never the time since the measurement began).
        const quint64 emptyMs = state == Monitoring::NOT_OCCUPIED ? algoV2->getBedEmptyDurationMs() : 0;
        monitoring->setBedEmptySince(emptyMs / 1000);
        monitoring->setDisplacement(0);
        monitoring->setPosition(0);
        monitoring->setVariance(0);
        monitoring->setRelevantMovement(false);
    } else {
        monitoring->setBedEmptySince(0);
        monitoring->setPosition(algoV2->getCurrentMeanPosition());
        monitoring->setVariance(algoV2->getCurrentForceVarianceLevel());
        if (algoV2->takeNewRelevantMovement()) {
            qDebug().noquote() << " new relevant movement.";
            monitoring->setRelevantMovement(true);
            monitoring->setDisplacement(algoV2->getCurrentDisplacementLevel());
            const quint32 minutes = algoV2->getTimeLastRelevantMovement() / 60000u;
            monitoring->setLastActivity(quint16(qMin(minutes, quint32(std::numeric_limits<quint16>::max()))));
        } else {
            monitoring->setRelevantMovement(false);
            monitoring->setDisplacement(0);
        }
    }

    if (sendToWeb) {
        ++monitoringReportsPosted;
        monitoring->post();
    }
}
