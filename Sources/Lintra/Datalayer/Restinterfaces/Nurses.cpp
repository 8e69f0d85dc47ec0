/*
 * Requests the staff with the configured job title and builds Nurse objects from the elements of
 * the answer array.
 */
#include "Nurses.h"

#include "Nurse.h"

Nurses::Nurses(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    update();
}

void Nurses::update()
{
    // Read at every update, so a changed filter takes effect with the next request.
    const QString jobTitle = settingText("Hospital/nurseFilter", QStringLiteral("nurse"));
    RestApiAddress = baseAddress() + "api/Staff?jobTitle=" + encodeValue(jobTitle);
    RestInterface::update();
}

void Nurses::parseServerResponse(QJsonArray array)
{
    appendItems(array, [](const QJsonValue& e) {
        return new Nurse(textMember(e, "Id"), textMember(e, "Firstname"), textMember(e, "Lastname"),
                         textMember(e, "AssignedTag"));
    });
}
