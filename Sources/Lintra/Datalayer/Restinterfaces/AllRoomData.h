#pragma once
// Every room of the hospital ("api/Room"), with the beacon tags assigned to them.

#include "RestInterface.h"

class Room;

class AllRoomData : public RestInterface
{
    Q_OBJECT
public:
    // Sends the first request.
    AllRoomData(QObject* parent, QMutex* tokenRenewalMutex);

    // The room item of one element of a rooms answer (both room lists build them so).
    static Room* roomFrom(const QJsonValue& element);

public slots:
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonArray array) override;
};
