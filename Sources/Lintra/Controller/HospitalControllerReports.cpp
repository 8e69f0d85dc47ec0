// The reports of the bedside to the hospital service: one queue (ReportOutbox) for the monitoring
// items, the visit and presence events and the medication applications, so that they reach the
// service in the order they were made and none is lost while the service is away. The screens
// learn what waits (unsentReports), what the service refused (reportNotRecorded) and the outcome
// of a medication they logged.

#include "HospitalController.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/EventAction.h"
#include "Lintra/Datalayer/Restinterfaces/MedicationData.h"
#include "Lintra/Datalayer/Restinterfaces/ReportOutbox.h"

#include <QDateTime>
#include <QDebug>

namespace {

QString kindText(int kind, bool alarmReport)
{
    switch (kind) {
    case ReportOutbox::VisitEvent: return HospitalController::tr("the visit");
    case ReportOutbox::PresenceEvent: return HospitalController::tr("the nurse presence");
    case ReportOutbox::MedicationApplication: return HospitalController::tr("the medication");
    default:
        return alarmReport ? HospitalController::tr("the alarm report") : HospitalController::tr("the status report");
    }
}

} // namespace

void HospitalController::setupReports()
{
    // Kept beside the data folder, not in it: a data reset does not take what the nurses logged.
    const QString base = Helper::getInstance()->getBasePath();
    reports = new ReportOutbox(this, &tokenRenewalMutex,
                               base.isEmpty() ? QString() : base + QStringLiteral("HospitalReports.json"));
    monitoring->setOutbox(reports);
    eventAction->setOutbox(reports);
    medicationData->setOutbox(reports);

    connect(reports, &ReportOutbox::pendingChanged, this, &HospitalController::unsentReportsChanged);
    connect(reports, &ReportOutbox::taken, this, [this](quint64 id, int) {
        if (medicationReports.remove(id))
            emit medicationLogged();
    });
    connect(reports, &ReportOutbox::delayed, this, [this](quint64 id, int) {
        if (medicationReports.contains(id))
            emit medicationPending();
    });
    connect(reports, &ReportOutbox::refused, this,
            [this](quint64 id, int kind, const QString& reason, qint64 madeMs, bool alarmReport) {
                const QString made = QDateTime::fromMSecsSinceEpoch(madeMs).toString(QStringLiteral("HH:mm:ss"));
                if (medicationReports.remove(id)) {
                    emit medicationLogFailed(
                        tr("The service did not record the medication of %1 (%2).").arg(made, reason));
                    return;
                }
                // What the nurses logged and the alarms are said; a refused status report only
                // logged (the next one carries the state again).
                if (kind == ReportOutbox::MonitoringReport && !alarmReport)
                    return;
                emit reportNotRecorded(
                    tr("The service did not record %1 of %2 (%3).").arg(kindText(kind, alarmReport), made, reason));
            });
    // The service heard again: what waits goes now, not at the next retry.
    connect(this, &HospitalController::onlineStateChanged, reports, [this]() {
        if (isOnline)
            reports->retryNow();
    });
}

QString HospitalController::getUnsentReports() const
{
    return reports ? reports->pendingSummary() : QString();
}
