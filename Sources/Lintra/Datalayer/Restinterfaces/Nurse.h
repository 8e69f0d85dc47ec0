#pragma once
// One staff member of the nurse list, with the beacon tag assigned to them.
// Built from one answer element and never changed: the properties are read-only for the
// screens and their change signals are never emitted. Owned by its list object.

#include <QObject>
#include <QString>

class Nurse : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Id READ getId NOTIFY idChanged)
    Q_PROPERTY(QString FirstName READ getFirstName NOTIFY firstNameChanged)
    Q_PROPERTY(QString LastName READ getLastName NOTIFY lastNameChanged)
    Q_PROPERTY(QString Tag READ getTag NOTIFY tagChanged)
public:
    Nurse(const QString& Id, const QString& FirstName, const QString& LastName, const QString& Tag);
    ~Nurse() override;

    QString getId() const { return Id; }
    QString getFirstName() const { return FirstName; }
    QString getLastName() const { return LastName; }
    QString getTag() const { return Tag; }

signals:
    void idChanged();
    void firstNameChanged();
    void lastNameChanged();
    void tagChanged();

private:
    QString Id;
    QString FirstName;
    QString LastName;
    QString Tag;
};
