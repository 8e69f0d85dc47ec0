#pragma once
// The beacon tag addresses the operator picked on the proximity screen, kept across restarts in
// "BeaconWhiteList.json" of the JSON storage folder: an array of {"MacAddress": address}
// objects in list order, written in Qt's indented JSON form.

#include <QObject>
#include <QString>
#include <QStringList>

class BeaconWhiteList : public QObject
{
    Q_OBJECT
public:
    // Takes the file below the storage tree and loads it.
    explicit BeaconWhiteList(QObject* parent = nullptr);

    QStringList getMacWhiteList() const { return MacWhiteList; }
    QString fileName() const { return FileName; }

public slots:
    // Writes the list over the file (atomically); false when it could not be written, and the
    // file stays as it was.
    bool save();
    // Reads the file anew; a missing or unreadable file gives an empty list. An element that is
    // not an object or lacks "MacAddress" reads as the empty text.
    void load();
    // Appends the address unless the list holds it already (exact comparison), then saves.
    void addEntry(QString EntryToAdd);
    // Removes the first equal entry, if any, then saves.
    void removeEntry(QString EntryToRemove);

private:
    QStringList MacWhiteList;
    QString FileName;
};
