#pragma once
// The rooms of one department ("api/Room?departmentId=<id>"), or of all departments while no
// department id is set ("api/Room"), with the beacon tags assigned to them.

#include "RestInterface.h"

class RoomData : public RestInterface
{
    Q_OBJECT
public:
    // Starts with no department (all rooms) and sends the first request.
    RoomData(QObject* parent, QMutex* tokenRenewalMutex);

    QString departmentId() const { return DepartmentId; }
    // Stores the department and requests its rooms at once.
    void setDepartmentId(QString id);

public slots:
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonArray array) override;

private:
    QString DepartmentId;
};
