// The web service's time and the system clock, the keep-alive and the connectivity check.
//
// The bed measurement numbers its samples by the wall clock, so it starts only once the clock
// is known to be right: either the service's time agrees with it within two seconds (many
// installations cannot run the privileged date command), or the date command set it. A time
// before this build or far after it is refused rather than written into the system clock.

#include "HospitalController.h"

#include "Clock.h"
#include "EditionIdentity.h"
#include "Lintra/Datalayer/Restinterfaces/Ping.h"
#include "SystemCommandRunner.h"

#include <QDebug>

namespace {

QDateTime buildTime()
{
    return QDateTime::fromString(EditionIdentity::buildDate(), QStringLiteral("yyyy.MM.dd.hh.mm.ss"));
}

} // namespace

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
