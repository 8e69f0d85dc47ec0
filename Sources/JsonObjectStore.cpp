/*
 * Keeps JSON objects as files, with load() and save() passing the same name check before a path is
 * built. The path is plain joining, so the folder must end with a separator: "a/b/" and "x.json"
 * give "a/b/x.json", while "a/b" would give "a/bx.json".
 */
#include "JsonObjectStore.h"

#include "SafeSaveFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

bool JsonObjectStore::isValidName(const QString& fileName)
{
    // The ".." test looks at the whole name, so "a..json" is refused too.
    return !fileName.isEmpty() && fileName != QLatin1String(".") && !fileName.contains('/')
        && !fileName.contains('\\') && !fileName.contains(QLatin1String("..")) && !fileName.contains(QChar(0));
}

QVariantMap JsonObjectStore::load(const QString& folder, const QString& fileName)
{
    if (folder.isEmpty() || !isValidName(fileName)) {
        qWarning().noquote() << "Refusing to load the object" << fileName;
        return QVariantMap();
    }
    QFile file(folder + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Couldn't open save file." << fileName;
        return QVariantMap();
    }
    // Text that does not parse gives a null document, whose object() is empty, so the caller
    // cannot tell a damaged file from an empty object.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.object().toVariantMap();
}

bool JsonObjectStore::save(const QString& folder, const QString& fileName, const QVariantMap& object)
{
    if (folder.isEmpty() || !isValidName(fileName)) {
        qWarning().noquote() << "Refusing to save the object" << fileName;
        return false;
    }
    // The result is not looked at: a folder that could not be made shows up as the failed open
    // below.
    QDir().mkpath(folder);
    SafeSaveFile file(folder + fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "Couldn't open save file: " + fileName;
        return false;
    }
    file.write(QJsonDocument(QJsonObject::fromVariantMap(object)).toJson(QJsonDocument::Indented));
    if (!file.commitChecked()) {
        qWarning().noquote() << "Couldn't write save file: " + fileName;
        return false;
    }
    return true;
}
