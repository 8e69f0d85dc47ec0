#pragma once
// Posts one medication application ("api/Medication/apply"). A request object of its own, so
// that the application's answer never touches the medication list.

#include "RestInterface.h"

class MedicationApplication : public RestInterface
{
    Q_OBJECT
public:
    MedicationApplication(QObject* parent, QMutex* tokenRenewalMutex);

    // Posts `body` as the application.
    void post(const QJsonObject& body);
};
