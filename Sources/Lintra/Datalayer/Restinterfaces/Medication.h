#pragma once
// One medication that can be applied to the patient; its id is the service's GuidId.
// Built from one answer element and never changed: the properties are read-only for the
// screens and their change signals are never emitted. Owned by its list object.

#include <QObject>
#include <QString>

class Medication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString MedicationID READ getMedicationID NOTIFY medicationIDChanged)
    Q_PROPERTY(QString MedicationName READ getMedicationName NOTIFY medicationNameChanged)
public:
    Medication(const QString& medicationID, const QString& medicationName);
    ~Medication() override;

    QString getMedicationID() const { return medicationID; }
    QString getMedicationName() const { return medicationName; }

signals:
    void medicationIDChanged();
    void medicationNameChanged();

private:
    QString medicationID;
    QString medicationName;
};
