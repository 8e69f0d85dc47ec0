/*
 * Posts the assignment of a tag to a room: both ids are stored first, because post() takes no
 * arguments and builds its JSON body from the members. The answer object is logged after redaction
 * and changes no state here.
 */
#include "RoomAssignTag.h"

#include "Log/Redaction.h"

#include <QDebug>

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
    postJsonFramed("RoomAssignTag", buildJSONstructure());
}

void RoomAssignTag::parseServerResponse(QJsonObject object)
{
    qDebug() << " RoomAssignTag Item Answer: " << Redaction::json(object).toObject();
}
