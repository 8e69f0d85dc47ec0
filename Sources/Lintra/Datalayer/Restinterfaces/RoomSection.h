#pragma once
// One section (bed place) of a room.
// Built from one answer element and never changed: the properties are read-only for the
// screens and their change signals are never emitted. Owned by its list object.

#include <QObject>
#include <QString>

class RoomSection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Id READ getId NOTIFY idChanged)
    Q_PROPERTY(QString Name READ getName NOTIFY nameChanged)
public:
    RoomSection(const QString& Id, const QString& Name);
    ~RoomSection() override;

    QString getId() const { return Id; }
    QString getName() const { return Name; }

signals:
    void idChanged();
    void nameChanged();

private:
    QString Id;
    QString Name;
};
