#pragma once
// The small JSON objects the screens keep (plotter layouts, leg plots): one indented JSON
// object per file in one folder. Names come from the screens, so a name that could leave
// the folder is refused.

#include <QString>
#include <QVariantMap>

class JsonObjectStore
{
public:
    // A plain file name: not empty, no "/" or "\", no "..", not "." .
    static bool isValidName(const QString& fileName);
    // The object in folder/fileName; empty when the name is refused, the file cannot be
    // opened or does not hold a JSON object.
    static QVariantMap load(const QString& folder, const QString& fileName);
    // Replaces folder/fileName atomically; false (with a warning) when the name is refused or
    // the file cannot be written, leaving any old file as it was.
    static bool save(const QString& folder, const QString& fileName, const QVariantMap& object);
};
