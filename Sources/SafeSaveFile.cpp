#include "SafeSaveFile.h"

#include "TsanAnnotations.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <unistd.h>

namespace {

QMutex s_mutex;
// Targets of the saves open in this process (absolute path → number of open saves).
QHash<QString, int> s_openSaves;
SafeSaveFile::FailureInjector s_injector;

QString targetKey(const QString& fileName)
{
    return QFileInfo(fileName).absoluteFilePath();
}

bool isOpenTarget(const QString& path)
{
    AnnotatedLocker<QMutex> l(&s_mutex);
    return s_openSaves.contains(path);
}

} // namespace

SafeSaveFile::SafeSaveFile(const QString& name)
    : QSaveFile(name)
{
}

SafeSaveFile::~SafeSaveFile()
{
    // QSaveFile's own destructor removes the temporary file of a save that was not committed.
    if (m_registered) {
        AnnotatedLocker<QMutex> l(&s_mutex);
        const QString key = targetKey(fileName());
        if (--s_openSaves[key] <= 0)
            s_openSaves.remove(key);
    }
}

bool SafeSaveFile::open(OpenMode mode)
{
    if (!m_registered) {
        AnnotatedLocker<QMutex> l(&s_mutex);
        ++s_openSaves[targetKey(fileName())];
        m_registered = true;
    }
    return QSaveFile::open(mode);
}

bool SafeSaveFile::commitChecked()
{
    if (!isOpen())
        return false;
    bool ok = flush() && error() == QFileDevice::NoError;
    if (ok) {
        FailureInjector injector;
        {
            AnnotatedLocker<QMutex> l(&s_mutex);
            injector = s_injector;
        }
        if (injector && injector(fileName()))
            ok = false;
    }
    // Space a file system reserves only when the data goes to the device fails here. The same
    // data sync QSaveFile's commit runs (and ignores the result of), so that one finds nothing
    // left to write.
    if (ok && handle() >= 0 && ::fdatasync(handle()) != 0)
        ok = false;
    if (!ok) {
        cancelWriting();
        QSaveFile::commit(); // removes the temporary file, keeps the old one
        return false;
    }
    return QSaveFile::commit();
}

bool SafeSaveFile::isLeftoverName(const QString& name, const QString& ending)
{
    // QSaveFile's temporary files are the target's name plus "." and six letters or digits.
    const QString middle = "." + ending + ".";
    const int at = name.size() - 6 - middle.size();
    if (at <= 0 || name.midRef(at, middle.size()) != middle)
        return false;
    for (int i = name.size() - 6; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!(c.isDigit() || (c.unicode() < 128 && c.isLetter())))
            return false;
    }
    return true;
}

int SafeSaveFile::removeLeftovers(const QString& folder, const QString& ending, const QStringList& names)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return 0;
    const QDir dir(folder);
    const QStringList listing = names.isEmpty() ? dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort) : names;
    int removed = 0;
    for (const QString& name : listing) {
        if (!isLeftoverName(name, ending))
            continue;
        const QString path = dir.absoluteFilePath(name);
        if (isOpenTarget(path.left(path.size() - 7)))
            continue; // the temporary file of a save running now
        if (QFile::remove(path)) {
            ++removed;
            qWarning().noquote() << " Removed the leftover of an interrupted save: " + path;
        }
    }
    return removed;
}

void SafeSaveFile::setFailureInjector(FailureInjector injector)
{
    AnnotatedLocker<QMutex> l(&s_mutex);
    s_injector = std::move(injector);
}
