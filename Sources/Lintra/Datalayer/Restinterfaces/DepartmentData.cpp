/*
 * Requests the department list on construction and on each update(), then builds one Department
 * per answer element from its "Id" and "Name" members.
 */
#include "DepartmentData.h"

#include "Department.h"

DepartmentData::DepartmentData(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    update();
}

void DepartmentData::update()
{
    RestApiAddress = baseAddress() + "api/Department";
    RestInterface::update();
}

void DepartmentData::parseServerResponse(QJsonArray array)
{
    appendItems(array, [](const QJsonValue& e) { return new Department(textMember(e, "Id"), textMember(e, "Name")); });
}
