#pragma once
// The sections (bed places) of one room ("api/Room/<room id>/Section").

#include "RestInterface.h"

class RoomSections : public RestInterface
{
    Q_OBJECT
public:
    // Starts with no room (an empty path segment) and sends the first request.
    RoomSections(QObject* parent, QMutex* tokenRenewalMutex);

    // Stores the room and requests its sections at once.
    void setRoomId(const QString& id);

public slots:
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonArray array) override;

private:
    QString RoomId;
};
