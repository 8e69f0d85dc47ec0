/*
 * Copies the given patient values into the object; the constructor takes the last name before the
 * first name.
 */
#include "Patient.h"

#include <QDebug>

Patient::Patient(const QString& Id, const QString& Lastname, const QString& Firstname, const QString& RoomNumber,
                 const QString& BedNumber)
    : QObject(nullptr)
    , Id(Id)
    , Firstname(Firstname)
    , Lastname(Lastname)
    , BedNumber(BedNumber)
    , RoomNumber(RoomNumber)
{
}

Patient::~Patient()
{
    qDebug() << " destroying patient";
}
