#pragma once
// Checks that the service accepts the stored bearer token ("api/TestAuth").

#include "RestInterface.h"

class TestAuth : public RestInterface
{
    Q_OBJECT
public:
    TestAuth(QObject* parent, QMutex* tokenRenewalMutex);

public slots:
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonObject object) override;
};
