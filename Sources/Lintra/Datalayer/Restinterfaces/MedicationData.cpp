/*
 * Fetches the list of medications and reports when one is applied. The list uses this object's own
 * address and answer handling, while an application goes to the queue if one is set, or else to
 * the child request object. The list is first requested on construction.
 */
#include "MedicationData.h"

#include "Log/LoggingCategories.h"
#include "Medication.h"
#include "MedicationApplication.h"
#include "ReportOutbox.h"

#include <QDebug>
#include <QJsonDocument>

MedicationData::MedicationData(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
    , application(new MedicationApplication(this, tokenRenewalMutex))
{
    update();
}

RestInterface* MedicationData::applicationRequest() const
{
    return application;
}

void MedicationData::update()
{
    RestApiAddress = baseAddress() + "api/Medication";
    RestInterface::update();
}

void MedicationData::parseServerResponse(QJsonArray array)
{
    // The id comes from "GuidId", not "Id" as for rooms and departments; post() expects this value
    // back.
    appendItems(array,
                [](const QJsonValue& e) { return new Medication(textMember(e, "GuidId"), textMember(e, "Name")); });
}

QJsonObject MedicationData::buildJSONstructure(QString medicationId) const
{
    return { { QStringLiteral("UserId"), settingText("Hospital/LastVisitedNurseId", QStringLiteral("0")) },
             { QStringLiteral("PatientId"), settingText("Hospital/PatientId") },
             { QStringLiteral("MedicationId"), medicationId },
             { QStringLiteral("UnixTimestamp"), nowMs() } };
}

quint64 MedicationData::post(QString medicationId)
{
    const QJsonObject body = buildJSONstructure(medicationId);
    qCDebug(vkHospitalRest).noquote() << "Medication post: "
                                      << QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Indented));
    // The queue takes over delivery and its id goes to the caller; the child request is then not
    // used.
    if (outbox)
        return outbox->enqueue(ReportOutbox::MedicationApplication, QStringLiteral("api/Medication/apply"), body);
    application->post(body);
    // Zero tells the caller there is no queued report to follow.
    return 0;
}
