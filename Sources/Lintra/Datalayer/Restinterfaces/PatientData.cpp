/*
 * Requests the patients of one room and builds Patient objects from the answer. The room is held
 * in a member that update() reloads from the settings and showRoom() replaces for the moment; both
 * then go through request().
 */
#include "PatientData.h"

#include "Patient.h"

namespace {

QString storedRoomNumber()
{
    return RestInterface::settingText("Hospital/RoomNumber", QStringLiteral("TestRoom01"));
}

} // namespace

PatientData::PatientData(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
    , RoomNumber(storedRoomNumber())
{
    update();
}

void PatientData::showRoom(const QString& roomNumber)
{
    RoomNumber = roomNumber;
    clearItems();
    request();
}

void PatientData::update()
{
    // Replaces a room chosen with showRoom(), so the next update returns to the stored one.
    RoomNumber = storedRoomNumber();
    request();
}

void PatientData::request()
{
    RestApiAddress = baseAddress() + "api/Patient?RoomNumber=" + encodeValue(RoomNumber);
    RestInterface::update();
}

void PatientData::parseServerResponse(QJsonObject object)
{
    appendItems(object.value(QLatin1String("Patients")).toArray(), [](const QJsonValue& e) {
        return new Patient(textMember(e, "Id"), textMember(e, "Lastname"), textMember(e, "Firstname"),
                           textMember(e, "RoomNumber"), textMember(e, "BedNumber"));
    });
}
