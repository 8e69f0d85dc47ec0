#include "NurseAssignTag.h"

#include "Log/LoggingCategories.h"
#include "Log/Redaction.h"

#include <QDebug>
#include <QJsonDocument>

NurseAssignTag::NurseAssignTag(HospitalController* controller, QMutex* tokenRenewalMutex)
    : RestInterface(nullptr, tokenRenewalMutex)
    , controller(controller)
{
}

void NurseAssignTag::assignTagToNurse(QString TagId, QString id)
{
    AssignedTag = TagId;
    NurseId = id;
    post();
}

QJsonObject NurseAssignTag::buildJSONstructure() const
{
    return { { QStringLiteral("PersonId"), NurseId }, { QStringLiteral("AssignedTag"), AssignedTag } };
}

void NurseAssignTag::post()
{
    RestApiAddress = baseAddress() + "api/Staff/AssignTag";
    const QJsonObject body = buildJSONstructure();
    if (vkHospitalRest().isDebugEnabled()) {
        qCDebug(vkHospitalRest) << "================ NurseAssignTag post: ";
        qCDebug(vkHospitalRest) << QJsonDocument(body);
        qCDebug(vkHospitalRest) << "================ /NurseAssignTag post: ";
    }
    postJson(body);
}

void NurseAssignTag::parseServerResponse(QJsonObject object)
{
    qDebug() << " NurseAssignTag Item Answer: " << Redaction::json(object).toObject();
}
