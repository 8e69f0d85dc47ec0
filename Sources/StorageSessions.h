#pragma once
// Creating, selecting and removing storage sessions for the profile dialog. A session the
// program creates is a new, empty folder that carries a marker file; only folders with that
// marker are ever removed, never the default session (entry 0 of "sessions") and never a folder
// that holds another listed session. Removing an entry writes the corrected "selectedSession"
// at once, so the running program keeps saving into the session it had selected (or the
// default one), never into another session's folder.

#include <QString>
#include <QStringList>

class StorageSessions
{
public:
    // Name of the marker file in the folder of a session the program created.
    static QString markerFileName();

    // True for 1 to 20 characters of letters, digits, "_" and "-".
    static bool isValidName(const QString& name);

    // Creates parentUrl + "/" + name as a new session: the URL must not be listed yet, the folder
    // must be missing or empty, and lie below a session or the folder last chosen for sessions
    // ("lastSessionPath"). The URL is appended to "sessions"; the selection stays. Returns the new
    // URL, or an empty text when nothing was created (the reason is logged).
    static QString create(const QString& parentUrl, const QString& name);

    // Removes the entry with this URL (never entry 0) from "sessions" and corrects
    // "selectedSession" at once: the removed session's selection falls back to the default, a
    // later index moves down by one. With deleteData the folder is removed too, but only when it
    // may be (see removableFolder). Returns false when the entry was not removed or its data
    // should have been deleted and was not.
    static bool remove(const QString& url, bool deleteData);

    // Writes "selectedSession" = index and creates the storage tree below the new base path. A
    // session folder without a marker (listed by an older settings file) gets one when it holds
    // nothing but the storage tree. False for an index outside the list or a failed tree.
    static bool select(int index);

    // The local folder of url when it carries the marker, is not the default session's folder
    // and holds none of the listed sessions; otherwise an empty text (the reason is logged).
    static QString removableFolder(const QString& url, const QStringList& sessions);

private:
    static bool holdsOnlyStorageTree(const QString& folder);
    static bool writeMarker(const QString& folder);
};
