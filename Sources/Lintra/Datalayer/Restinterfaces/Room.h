#pragma once
// One room of the hospital, with the beacon tag assigned to it.
// Built from one answer element and never changed: the properties are read-only for the
// screens and their change signals are never emitted. Owned by its list object.

#include <QObject>
#include <QString>

class Room : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Id READ getId NOTIFY idChanged)
    Q_PROPERTY(QString RoomNumber READ getRoomNumber NOTIFY roomNumberChanged)
    Q_PROPERTY(QString Tag READ getTag NOTIFY tagChanged)
public:
    Room(const QString& Id, const QString& RoomNumber, const QString& Tag);
    ~Room() override;

    QString getId() const { return Id; }
    QString getRoomNumber() const { return RoomNumber; }
    QString getTag() const { return Tag; }

signals:
    void idChanged();
    void roomNumberChanged();
    void tagChanged();

private:
    QString Id;
    QString RoomNumber;
    QString Tag;
};
