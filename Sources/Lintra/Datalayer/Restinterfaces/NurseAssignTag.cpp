/*
 * Stores a tag and a staff id, sends them as one assignment post and logs the answer after passing
 * it through Redaction.
 */
#include "NurseAssignTag.h"

#include "Log/Redaction.h"

#include <QDebug>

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

// Sends whatever pair is stored, so a direct call repeats the last assignment.
void NurseAssignTag::post()
{
    RestApiAddress = baseAddress() + "api/Staff/AssignTag";
    postJsonFramed("NurseAssignTag", buildJSONstructure());
}

void NurseAssignTag::parseServerResponse(QJsonObject object)
{
    qDebug() << " NurseAssignTag Item Answer: " << Redaction::json(object).toObject();
}
