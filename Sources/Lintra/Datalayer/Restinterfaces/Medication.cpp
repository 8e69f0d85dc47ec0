/*
 * Carries one medication's id and name, and logs its destruction to make item lifetimes visible.
 */
#include "Medication.h"

#include <QDebug>

Medication::Medication(const QString& medicationID, const QString& medicationName)
    : QObject(nullptr)
    , medicationID(medicationID)
    , medicationName(medicationName)
{
}

Medication::~Medication()
{
    qDebug() << " destroying Medication";
}
