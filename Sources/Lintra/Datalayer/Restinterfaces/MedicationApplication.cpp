/*
 * Sends a ready-made JSON body to the fixed application path, setting the address before each
 * post.
 */
#include "MedicationApplication.h"

MedicationApplication::MedicationApplication(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
}

void MedicationApplication::post(const QJsonObject& body)
{
    RestApiAddress = baseAddress() + "api/Medication/apply";
    postJson(body);
}
