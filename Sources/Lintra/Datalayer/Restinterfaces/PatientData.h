#pragma once
// The patients of the unit's room ("api/Patient?RoomNumber=<room number>"); every patient of the
// room is listed, whatever the bed. The answer is an object holding the array "Patients".

#include "RestInterface.h"

class PatientData : public RestInterface
{
    Q_OBJECT
public:
    // Reads the room number and sends the first request.
    PatientData(QObject* parent, QMutex* tokenRenewalMutex);

    // The patients of that room, which is not stored (a room chosen on the screen before it is
    // saved): the list empties at once and fills with the answer.
    void showRoom(const QString& roomNumber);

public slots:
    // Reads "Hospital/RoomNumber" again and requests the room's patients.
    void update() override;

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonObject object) override;

private:
    void request();

    QString RoomNumber;
};
