#pragma once
// The staff with the job title of "Hospital/nurseFilter" ("api/Staff?jobTitle=<title>"), with
// the beacon tags assigned to them.

#include "RestInterface.h"

class Nurses : public RestInterface
{
    Q_OBJECT
public:
    // Sends the first request.
    Nurses(QObject* parent, QMutex* tokenRenewalMutex);

public slots:
    // Reads "Hospital/nurseFilter" (default "nurse") and requests the staff.
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonArray array) override;
};
