#pragma once
// The folders below which the folder helpers that the screens can call may act: every storage
// session's folder and the folder last chosen for new sessions ("lastSessionPath"). Paths are
// compared in resolved form (absolute, cleaned, symbolic links of the existing part resolved),
// so neither ".." nor a link leads out of a root.

#include <QString>
#include <QStringList>

class SessionRoots
{
public:
    // The resolved roots, read anew from the settings.
    static QStringList roots();

    // Absolute, cleaned form of path whose longest existing part has its links resolved;
    // empty for an empty path.
    static QString resolve(const QString& path);

    // True when the resolved path equals or lies below one of the resolved roots.
    static bool isBelow(const QString& resolvedPath, const QStringList& resolvedRoots);

    // True when path lies below a root; otherwise logs the refusal of `operation` and returns false.
    static bool allows(const QString& path, const char* operation);
};
