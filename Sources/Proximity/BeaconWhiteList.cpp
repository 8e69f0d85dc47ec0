/*
 * Keeps a list of addresses in memory and mirrors it to a JSON file. The constructor loads the
 * file once, and addEntry() and removeEntry() change the list and then write it out whole through
 * save(). Those two return no result, so after a failed write the list in memory differs from the
 * file until a later save succeeds.
 */
#include "BeaconWhiteList.h"

#include "SafeSaveFile.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kMacAddressKey = QStringLiteral("MacAddress");
}

BeaconWhiteList::BeaconWhiteList(QObject* parent)
    : QObject(parent)
    , FileName(VelkorHelper::getBeaconWhiteListFile())
{
    load();
}

void BeaconWhiteList::load()
{
    MacWhiteList.clear();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Failed to open " + FileName + " for reading.";
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    // Text that is not valid JSON, or whose top level is not an array, gives an empty array here
    // and so an empty list.
    const QJsonArray entries = document.array();
    for (const QJsonValue& entry : entries)
        MacWhiteList.append(entry.toObject().value(kMacAddressKey).toString());
}

bool BeaconWhiteList::save()
{
    QJsonArray entries;
    for (const QString& address : qAsConst(MacWhiteList))
        entries.append(QJsonObject { { kMacAddressKey, address } });

    if (FileName.isEmpty()) {
        qWarning().noquote() << "Failed to open the beacon white list for writing: no storage session.";
        return false;
    }
    // The storage tree makes the folder at start; a folder removed since is made again.
    QDir().mkpath(QFileInfo(FileName).absolutePath());
    SafeSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "Failed to open " + FileName + " for writing.";
        return false;
    }
    file.write(QJsonDocument(entries).toJson(QJsonDocument::Indented));
    if (!file.commitChecked()) {
        qWarning().noquote() << "Failed to write " + FileName + "; the file was kept as it was.";
        return false;
    }
    return true;
}

void BeaconWhiteList::addEntry(QString EntryToAdd)
{
    if (!MacWhiteList.contains(EntryToAdd))
        MacWhiteList.append(EntryToAdd);
    // Saves also when the address was already listed, which gives an earlier failed write another
    // try.
    save();
}

void BeaconWhiteList::removeEntry(QString EntryToRemove)
{
    MacWhiteList.removeOne(EntryToRemove);
    save();
}
