#pragma once
// A QSaveFile whose commit reports every failed write.
//
// QSaveFile keeps up to 16 KiB of writes in its own buffer and writes them only when it closes
// in commit(); a write that fails there (a full disk) is not seen by commit, which then renames
// the short or empty temporary file over the good one and returns true. commitChecked() flushes
// and syncs first, and on any failure drops the temporary file and keeps the old one.
//
// Every open save is also noted by target name, so that a folder scan can tell the temporary
// file of a running save from the leftover of a save that was killed (removeLeftovers).

#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <functional>

class SafeSaveFile : public QSaveFile
{
public:
    explicit SafeSaveFile(const QString& name);
    ~SafeSaveFile() override;

    bool open(OpenMode mode) override;
    // Flush, sync, then commit; false (old file kept, temporary removed) when any of them fails.
    bool commitChecked();

    // Removes the temporary files ("<record>.<ending>.XXXXXX") that saves of records with this
    // ending left in `folder` when they were interrupted; a save still running in this process
    // keeps its file. `names` is the folder's listing when the caller has one already.
    // Returns how many were removed.
    static int removeLeftovers(const QString& folder, const QString& ending, const QStringList& names = QStringList());
    // True when `name` has the form of such a temporary file of a record with this ending.
    static bool isLeftoverName(const QString& name, const QString& ending);

    // Test seam: when set, asked with the target file name at each commit; true makes the write
    // fail as on a full disk. Production code never sets it.
    using FailureInjector = std::function<bool(const QString& fileName)>;
    static void setFailureInjector(FailureInjector injector);

private:
    bool m_registered = false;
};
