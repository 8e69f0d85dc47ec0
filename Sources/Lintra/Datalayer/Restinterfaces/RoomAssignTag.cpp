#include "RoomAssignTag.h"

#include "Log/LoggingCategories.h"
#include "Log/Redaction.h"

#include <QDebug>
#include <QJsonDocument>

RoomAssignTag::RoomAssignTag(HospitalController* controller, QMutex* tokenRenewalMutex)
    : RestInterface(nullptr, tokenRenewalMutex)
    , controller(controller)
{
}

void RoomAssignTag::assignTagToRoom(QString TagId, QString id)
{
    AssignedTag = TagId;
    RoomId = id;
    post();
}

QJsonObject RoomAssignTag::buildJSONstructure() const
{
    return { { QStringLiteral("RoomId"), RoomId }, { QStringLiteral("AssignedTag"), AssignedTag } };
}

void RoomAssignTag::post()
{
    RestApiAddress = baseAddress() + "api/Room/AssignTag";
    const QJsonObject body = buildJSONstructure();
    if (vkHospitalRest().isDebugEnabled()) {
        qCDebug(vkHospitalRest) << "================ RoomAssignTag post: ";
        qCDebug(vkHospitalRest) << QJsonDocument(body);
        qCDebug(vkHospitalRest) << "================ /RoomAssignTag post: ";
    }
    postJson(body);
}

void RoomAssignTag::parseServerResponse(QJsonObject object)
{
    qDebug() << " RoomAssignTag Item Answer: " << Redaction::json(object).toObject();
}
