/*
 * Copies the given staff values into a parentless object and logs its destruction.
 */
#include "Nurse.h"

#include <QDebug>

Nurse::Nurse(const QString& Id, const QString& FirstName, const QString& LastName, const QString& Tag)
    : QObject(nullptr)
    , Id(Id)
    , FirstName(FirstName)
    , LastName(LastName)
    , Tag(Tag)
{
}

Nurse::~Nurse()
{
    qDebug() << " destroying Nurse";
}
