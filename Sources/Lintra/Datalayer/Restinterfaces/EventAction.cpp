/*
 * Builds a small JSON body for a bedside event and sends it either through the report queue or
 * directly. The public post methods differ in path and user; all end in postTo(), which picks the
 * route. Without an explicit user, the last visited nurse is read from the settings at that
 * moment.
 */
#include "EventAction.h"

#include "Log/LoggingCategories.h"
#include "ReportOutbox.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

QString lastVisitedNurse()
{
    return RestInterface::settingText("Hospital/LastVisitedNurseId", QStringLiteral("0"));
}

} // namespace

EventAction::EventAction(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
}

void EventAction::postBtAction(QString amount, QString userId)
{
    postTo("api/EventActions/bluetooth", buildJSONstructure(amount, userId));
}

void EventAction::postAlertAction(QString amount)
{
    postTo("api/EventActions/alert", buildJSONstructure(amount));
}

void EventAction::postRepositioningAction(QString amount)
{
    postTo("api/EventActions/repositioning", buildJSONstructure(amount));
}

void EventAction::postNurseAction(QString amount)
{
    postTo("api/EventActions/nurseact", buildJSONstructure(amount));
}

void EventAction::postAction(QString amount)
{
    // The null path bypasses the queue even when one is set, and leaves RestApiAddress as it was.
    postTo(nullptr, buildJSONstructure(amount));
}

QJsonObject EventAction::buildJSONstructure(QString amount) const
{
    return buildJSONstructure(amount, lastVisitedNurse());
}

QJsonObject EventAction::buildJSONstructure(QString amount, QString userId) const
{
    // The time is taken when the body is built, so a queued event keeps the moment it was made,
    // not the moment it is sent.
    return { { QStringLiteral("UserId"), userId },
             { QStringLiteral("PatientId"), settingText("Hospital/PatientId") },
             { QStringLiteral("Amount"), amount },
             { QStringLiteral("UnixTimestamp"), nowMs() } };
}

void EventAction::postTo(const char* path, const QJsonObject& body)
{
    if (path && outbox) {
        const QString relative = QString::fromLatin1(path);
        qCDebug(vkHospitalRest) << "Action queued: " << QJsonDocument(body).toJson(QJsonDocument::Compact) << " to "
                                << relative;
        // The path's ending selects the kind: "api/EventActions/bluetooth" is a PresenceEvent,
        // while alert, repositioning and nurseact become VisitEvent.
        outbox->enqueue(relative.endsWith(QLatin1String("/bluetooth")) ? ReportOutbox::PresenceEvent
                                                                       : ReportOutbox::VisitEvent,
                        relative, body);
        return;
    }
    if (path)
        RestApiAddress = baseAddress() + QLatin1String(path);
    const QString text = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented));
    qCDebug(vkHospitalRest) << "Action post: " << text << " to address: " << RestApiAddress;
    postJson(body);
}
