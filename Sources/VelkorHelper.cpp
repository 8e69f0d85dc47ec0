#include "VelkorHelper.h"

#include "Log/LoggingCategories.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

VelkorHelper* VelkorHelper::getInstance()
{
    static VelkorHelper instance;
    return &instance;
}

VelkorHelper::VelkorHelper()
{
    interfacesThread = new QThread();
    interfacesThread->setObjectName("InterfacesThread");
    interfacesThread->start(QThread::InheritPriority);
}

VelkorHelper::~VelkorHelper()
{
    stopInterfacesThread();
}

void VelkorHelper::stopInterfacesThread()
{
    if (!interfacesThread)
        return;
    interfacesThread->quit();
    if (interfacesThread->wait(5000)) {
        delete interfacesThread;
        interfacesThread = nullptr;
    }
}

void VelkorHelper::setSessionSetting(const QStringList& l) const
{
    if (l.isEmpty()) {
        setSetting("sessions", QString(""));
        setSetting("selectedSession", QString(""));
        return;
    }
    setSetting("sessions", l);
}

bool VelkorHelper::deleteSession(const QString& storagePath) const
{
    const QString local = Helper::sessionEntryToLocalPath(storagePath);
    if (local.isEmpty()) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << storagePath << ": not a session folder.";
        return false;
    }
    const QString canonical = QDir::cleanPath(QFileInfo(local).absoluteFilePath());
    if (canonical == "/" || canonical == QDir::cleanPath(QDir::homePath())) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << storagePath;
        return false;
    }

    // Only an entry of "sessions" that is not the selected one may be removed.
    bool listed = false;
    for (const QString& entry : getSessionSetting()) {
        const QString entryPath = Helper::sessionEntryToLocalPath(entry);
        if (!entryPath.isEmpty() && QDir::cleanPath(QFileInfo(entryPath).absoluteFilePath()) == canonical)
            listed = true;
    }
    QString selected = getBasePath();
    if (!selected.isEmpty())
        selected = QDir::cleanPath(QFileInfo(selected).absoluteFilePath());
    if (!listed || canonical == selected) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << storagePath
                                    << (listed ? ": it is the selected session." : ": not a stored session.");
        return false;
    }

    QDir dir(canonical);
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}

bool VelkorHelper::isBasePathWritable() const
{
    const QString base = getBasePath();
    bool writable = false;
    if (!base.isEmpty() && QDir(base).exists()) {
        // A temporary file of our own: never touches a file that was there before.
        QTemporaryFile probe(base + "test.XXXXXX.txt");
        writable = probe.open();
    }
    qCDebug(vkData).noquote() << "Storage " + base + " writable: " + (writable ? "true" : "false");
    return writable;
}
