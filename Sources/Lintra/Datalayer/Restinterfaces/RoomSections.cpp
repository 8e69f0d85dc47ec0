/*
 * Puts the stored room id, percent-encoded, into the request address and makes one RoomSection
 * from each element of the answer, with "" for a missing Id or Name.
 */
#include "RoomSections.h"

#include "RoomSection.h"

RoomSections::RoomSections(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    update();
}

void RoomSections::setRoomId(const QString& id)
{
    RoomId = id;
    update();
}

void RoomSections::update()
{
    RestApiAddress = baseAddress() + "api/Room/" + encodeValue(RoomId) + "/Section";
    RestInterface::update();
}

void RoomSections::parseServerResponse(QJsonArray array)
{
    appendItems(array, [](const QJsonValue& e) { return new RoomSection(textMember(e, "Id"), textMember(e, "Name")); });
}
