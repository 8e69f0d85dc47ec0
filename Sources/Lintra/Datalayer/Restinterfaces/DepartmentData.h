#pragma once
// The departments of the hospital ("api/Department").

#include "RestInterface.h"

class DepartmentData : public RestInterface
{
    Q_OBJECT
public:
    // Sends the first request.
    DepartmentData(QObject* parent, QMutex* tokenRenewalMutex);

public slots:
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonArray array) override;
};
