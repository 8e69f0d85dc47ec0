#pragma once
// One patient of the unit's room, as the patient list of the web service gives it.
// Built from one answer element and never changed: the properties are read-only for the
// screens and their change signals are never emitted. Owned by its list object.

#include <QObject>
#include <QString>

class Patient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Id READ getId NOTIFY idChanged)
    Q_PROPERTY(QString Firstname READ getFirstname NOTIFY firstNameChanged)
    Q_PROPERTY(QString Lastname READ getLastname NOTIFY lastNameChanged)
    Q_PROPERTY(QString RoomNumber READ getRoomNumber NOTIFY roomNumberChanged)
    Q_PROPERTY(QString BedNumber READ getBedNumber NOTIFY bedNumberChanged)
public:
    Patient(const QString& Id, const QString& Lastname, const QString& Firstname, const QString& RoomNumber,
            const QString& BedNumber);
    ~Patient() override;

    QString getId() const { return Id; }
    QString getFirstname() const { return Firstname; }
    QString getLastname() const { return Lastname; }
    QString getRoomNumber() const { return RoomNumber; }
    QString getBedNumber() const { return BedNumber; }

signals:
    void idChanged();
    void firstNameChanged();
    void lastNameChanged();
    void roomNumberChanged();
    void bedNumberChanged();

private:
    QString Id;
    QString Firstname;
    QString Lastname;
    QString BedNumber;
    QString RoomNumber;
};
