/*
 * Carries one department's id and name, and logs its destruction to make item lifetimes visible.
 */
#include "Department.h"

#include <QDebug>

Department::Department(const QString& departmentID, const QString& departmentName)
    : QObject(nullptr)
    , departmentID(departmentID)
    , departmentName(departmentName)
{
}

Department::~Department()
{
    qDebug() << " destroying Department";
}
