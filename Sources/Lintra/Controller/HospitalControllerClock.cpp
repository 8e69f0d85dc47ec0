// The web service's time and the system clock, the keep-alive and the connectivity check.
//
// The bed measurement numbers its samples by the wall clock, so it waits for the clock to be
// known right: either the service's time agrees with it within two seconds (many installations
// cannot run the privileged date command), or the date command set it. A time before this build
// or far after it is refused rather than written into the system clock.
//
// The alarm pins are local, so the bed is not left unwatched while the service is away: after
// "Hospital/ServiceTimeWaitMs" without a valid time the measurement starts on the local clock
// when that is plausible (from the build date on, less than 20 years after it, after the last
// stored sample). The service's time, when it comes later, is applied by the same rules; the
// sample numbering never lets numbers go back when that moves the clock.

#include "HospitalController.h"

#include "Clock.h"
#include "Datalayer/Tracks/TrackList.h"
#include "EditionIdentity.h"
#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/Ping.h"
#include "SystemCommandRunner.h"

#include <QDebug>
#include <QTimer>

namespace {

QDateTime buildTime()
{
    return QDateTime::fromString(EditionIdentity::buildDate(), QStringLiteral("yyyy.MM.dd.hh.mm.ss"));
}

// The implausible local clock is reported at most once a minute.
constexpr qint64 kImplausibleLogIntervalMs = 60000;

} // namespace

void HospitalController::pollStart()
{
    if (stopped)
        return;
    if (!clockWait.isValid())
        clockWait.start();
    if (isTimeSynchronized) {
        setMonitoringStatusText(QString());
        startMeasurement();
        return;
    }
    // The wait is logged once a minute, not at every attempt.
    const int pollsPerMinute = qMax(1, 60000 / qMax(1, timing.startPollMs));
    if (startPolls % pollsPerMinute == 0)
        qWarning().noquote() << "did not yet get valid time. not starting measurement...";
    ++startPolls;

    const int waitMs = qMax(0, RestInterface::settingOr(QStringLiteral("Hospital/ServiceTimeWaitMs"),
                                                        kDefaultServiceTimeWaitMs).toInt());
    if (clockWait.elapsed() >= waitMs) {
        QString reason;
        if (localClockPlausible(&reason)) {
            onLocalClock = true;
            qWarning().noquote() << "no valid time from the hospital service within " + QString::number(waitMs)
                    + " ms: monitoring the bed on the local clock "
                    + Clock::instance()->now().toString(Qt::ISODate) + ", the time is not confirmed";
            setMonitoringStatusText(QString());
            startMeasurement();
            return;
        }
        const qint64 since = clockWait.elapsed();
        if (lastImplausibleLogMs < 0 || since - lastImplausibleLogMs >= kImplausibleLogIntervalMs) {
            lastImplausibleLogMs = since;
            qWarning().noquote() << "no valid time from the hospital service and the local clock "
                    + Clock::instance()->now().toString(Qt::ISODate) + " is not plausible (" + reason
                    + "): the bed is not monitored";
        }
        setMonitoringStatusText(tr("Bed not monitored: the clock is not set"));
    }
    ping->updateTime();
    QTimer::singleShot(timing.startPollMs, this, &HospitalController::pollStart);
}

bool HospitalController::localClockPlausible(QString* reason)
{
    const QDateTime now = Clock::instance()->now();
    const QDateTime built = buildTime();
    if (built.isValid() && now < built) {
        *reason = QStringLiteral("before the build date ") + built.toString(Qt::ISODate);
        return false;
    }
    if (built.isValid() && now >= built.addYears(kMaxYearsAfterBuild)) {
        *reason = QString::number(kMaxYearsAfterBuild) + QStringLiteral(" years or more after the build date ")
            + built.toString(Qt::ISODate);
        return false;
    }
    const qint64 last = lastStoredSampleMs();
    if (last > 0 && now.toMSecsSinceEpoch() <= last) {
        *reason = QStringLiteral("not after the last stored sample of ")
            + QDateTime::fromMSecsSinceEpoch(last).toString(Qt::ISODate);
        return false;
    }
    return true;
}

qint64 HospitalController::lastStoredSampleMs()
{
    if (lastStoredSampleTimeMs >= 0)
        return lastStoredSampleTimeMs;
    lastStoredSampleTimeMs = 0;
    // The record and the track records only; released as the measurement's owners release it.
    Measurement stored(nullptr, hospitalMeasurementNumber);
    if (stored.loadSelfFromDisk()) {
        stored.loadMeasurementDataFromDisk();
        TrackList* list = stored.getTrackListConst(bedSensor->getSerial());
        Track* position = list ? list->getTrackById(quint16(Track::K77_POSITION), false) : nullptr;
        if (position && position->getNumberOfSamples() > 0) {
            const qint64 start = stored.getStartTime().toMSecsSinceEpoch();
            lastStoredSampleTimeMs = start + qint64(position->getMaxSampleNumber()) * 1000 / kSamplingRate;
        }
        stored.unloadAllData();
    }
    return lastStoredSampleTimeMs;
}

void HospitalController::setMonitoringStatusText(const QString& text)
{
    if (monitoringStatusText == text)
        return;
    monitoringStatusText = text;
    emit monitoringStatusTextChanged();
}

void HospitalController::setTime(QDateTime dateTime)
{
    setIsOnline(true);
    if (isTimeSynchronized || !dateTime.isValid())
        return;

    const qint64 serviceMs = dateTime.toMSecsSinceEpoch();
    const qint64 localMs = Clock::instance()->nowMs();
    if (qAbs(serviceMs - localMs) <= kClockAgreementMs) {
        qDebug().noquote() << "local time agrees with the service time "
                + dateTime.toString(Qt::ISODate) + ", not setting the clock";
        setTimeSynchronized();
        return;
    }
    if (setSystemClock(dateTime))
        setTimeSynchronized();
}

bool HospitalController::setSystemClock(const QDateTime& dateTime)
{
    const QDateTime built = buildTime();
    if (built.isValid() && (dateTime < built || dateTime >= built.addYears(kMaxYearsAfterBuild))) {
        qWarning().noquote() << "service time " + dateTime.toString(Qt::ISODate)
                + " lies outside the plausible range from the build date "
                + built.toString(Qt::ISODate) + " on, not setting the clock";
        return false;
    }
    const QStringList arguments { QStringLiteral("date"), QStringLiteral("-s"),
                                  QLatin1Char('@') + QString::number(dateTime.toSecsSinceEpoch()) };
    qDebug().noquote() << "setting local time by executing command: sudo -n " + arguments.join(QLatin1Char(' '));
    const SystemCommandRunner::Result result = SystemCommandRunner::instance()->runPrivileged(
        arguments.first(), arguments.mid(1), kSetTimeCommandTimeoutMs);
    qDebug().noquote() << " result: " + QString::number(result.exitCode);
    return result.ok();
}

void HospitalController::setTimeSynchronized()
{
    if (isTimeSynchronized)
        return;
    isTimeSynchronized = true;
    if (onLocalClock) {
        onLocalClock = false;
        qInfo().noquote() << "the hospital service's time now confirms the clock of the running bed monitoring";
    }
    emit timeSynchronizedChanged();
}

void HospitalController::restPing()
{
    ping->post();
}

void HospitalController::checkConnectivity()
{
    if (monitoring->lastPostOlderThanLimit())
        monitoring->post();
    setIsOnline(monitoring->checkIsOnline());
}

void HospitalController::setIsOnline(bool online)
{
    if (isOnline == online)
        return;
    isOnline = online;
    emit onlineStateChanged();
}
