/*
 * Gives the program one shared object for session folders, access codes, memory logging, object
 * counters and small conversions. Many methods only forward to classes such as StorageSessions,
 * TextTables or GeometryHelper. The logic kept here is the life of the interfaces thread, the
 * checks before a session folder is deleted, the write probe and the RAM peak. The interfaces
 * thread is created with the object but started there only if a QCoreApplication exists, so an
 * early first use needs a later startInterfacesThread() call.
 */
#include "VelkorHelper.h"

#include "Log/LoggingCategories.h"
#include "Security/AccessCodes.h"
#include "StorageSessions.h"

// ---- logging, diagnostics, text tables and geometry: includes ----
#include "Diagnostics.h"
#include "GeometryHelper.h"
#include "JsonObjectStore.h"
#include "Log/LoggingHelper.h"
#include "TextTables.h"

#include <QCoreApplication>
#include <QDate>
// ---- end: logging, diagnostics, text tables and geometry ----

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

// The language guarantees a single construction even when several threads call at once. The object
// belongs to the thread of the first caller and is destroyed at program exit, where its destructor
// stops the interfaces thread if that has not been done before.
VelkorHelper* VelkorHelper::getInstance()
{
    static VelkorHelper instance;
    return &instance;
}

VelkorHelper::VelkorHelper()
    : m_accessCodes(std::make_unique<AccessCodes>())
{
    interfacesThread = new QThread();
    interfacesThread->setObjectName("InterfacesThread");
    // Started before the application object, the thread's event loop would warn
    // "QEventLoop: Cannot be used without QApplication".
    if (QCoreApplication::instance())
        startInterfacesThread();
}

// May be called repeatedly: a running thread is left alone. After a successful stop the pointer is
// null and the call does nothing, so the thread cannot be brought back.
void VelkorHelper::startInterfacesThread()
{
    if (interfacesThread && !interfacesThread->isRunning())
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
    // A thread that was never started passes this wait at once. If the thread is still running
    // after 5000 ms, the object is kept, because destroying a running QThread aborts the program;
    // the pointer stays set, so a later call can try again.
    if (interfacesThread->wait(5000)) {
        delete interfacesThread;
        interfacesThread = nullptr;
    }
}

void VelkorHelper::setSessionSetting(const QStringList& l) const
{
    // An empty list is stored as an empty string and clears the selection with it, as no session
    // is left to select. A list with entries leaves "selectedSession" as it was.
    if (l.isEmpty()) {
        setSetting("sessions", QString(""));
        setSetting("selectedSession", QString(""));
        return;
    }
    setSetting("sessions", l);
}

// Removes the folder from disk but leaves its entry in "sessions". The checks run from cheap to
// specific: a usable path, neither root nor home, listed and not selected, and last the veto of
// StorageSessions. Every refusal returns false before anything is touched.
bool VelkorHelper::deleteSession(const QString& storagePath) const
{
    const QString local = Helper::sessionEntryToLocalPath(storagePath);
    if (local.isEmpty()) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << storagePath << ": not a session folder.";
        return false;
    }
    // Brings the path into one absolute spelling so that plain string comparison works:
    // "/data/a/../b/" becomes "/data/b". The list entries and the selected path get the same
    // treatment below.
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
    // An empty base path stays empty and so matches no folder; in that case only the list check
    // decides.
    QString selected = getBasePath();
    if (!selected.isEmpty())
        selected = QDir::cleanPath(QFileInfo(selected).absoluteFilePath());
    if (!listed || canonical == selected) {
        qCWarning(vkData).noquote() << "Refusing to delete session" << storagePath
                                    << (listed ? ": it is the selected session." : ": not a stored session.");
        return false;
    }

    QDir dir(canonical);
    // A listed folder that is already gone counts as deleted.
    if (!dir.exists())
        return true;
    if (StorageSessions::removableFolder(storagePath, getSessionSetting()).isEmpty())
        return false;
    // Qt carries on after a file it cannot remove, so false here can mean a partly emptied folder.
    return dir.removeRecursively();
}

QString VelkorHelper::createSession(const QString& parentUrl, const QString& name) const
{
    return StorageSessions::create(parentUrl, name);
}

bool VelkorHelper::removeSession(const QString& url, bool deleteData) const
{
    return StorageSessions::remove(url, deleteData);
}

bool VelkorHelper::selectSession(int index) const
{
    return StorageSessions::select(index);
}

QString VelkorHelper::getCloudPassword() const
{
    // The stored value is read as bytes and decoded as UTF-8, which keeps characters outside ASCII
    // intact; an invalid variant gives an empty string. Key and flag have to stay the same as in
    // setCloudPassword().
    return QString::fromUtf8(getSetting(QStringLiteral("CloudSync/Password"), true).toByteArray());
}

void VelkorHelper::setCloudPassword(const QString& password) const
{
    setSetting(QStringLiteral("CloudSync/Password"), password, true);
}

bool VelkorHelper::checkSecret(const QString& key, const QString& entered)
{
    return m_accessCodes->checkSecret(key, entered);
}

int VelkorHelper::accessCodeLockoutSeconds() const
{
    // Rounds up, so a lockout that is still running does not show as 0: 1 ms gives 1, 1500 ms
    // gives 2499 / 1000 = 2, and 0 ms gives 0.
    return int((m_accessCodes->lockoutRemainingMs() + 999) / 1000);
}

// Tests by creating a file, which also catches a full or read-only volume that permission bits
// would not show. The name is appended without a separator, so the base path has to end in "/" for
// the probe to land inside the folder. The probe is deleted at the end of its block, before the
// result is logged.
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

// ---- logging, diagnostics, text tables and geometry ----

void VelkorHelper::setLoggingFilter() const
{
    LoggingHelper::applyFilterRules();
}

void VelkorHelper::startRamLog()
{
    // The unique connection keeps a second call from logging each tick twice; such a call only
    // restarts the 5000 ms interval. A QTimer has to be started from the thread it lives in.
    connect(&ramLogTimer, &QTimer::timeout, this, &VelkorHelper::updateRamLog, Qt::UniqueConnection);
    ramLogTimer.start(5000);
}

void VelkorHelper::updateRamLog()
{
    const int current = getRamUsageMB();
    // The peak is taken from these samples only, so a spike between two ticks is missed.
    maxRamUseage = qMax(maxRamUseage, quint32(current));
    qDebug() << "Ram usage: " << current << "MB (Max: " << maxRamUseage << "MB)";
}

int VelkorHelper::getRamUsageMB() const
{
    return Diagnostics::ramUsageMB();
}

// Six separate writes, not one atomic reset: objects counted by other threads meanwhile can leave
// a created and destroyed pair out of step.
void VelkorHelper::initObjectCounters()
{
    TracksCreated = 0;
    TracksDestroyed = 0;
    TrackListsCreated = 0;
    TracksListsDestroyed = 0;
    MeasurementsCreated = 0;
    MeasurementsDestroyed = 0;
}

// Callers depend on the positions: created then destroyed, for tracks, track lists and
// measurements in turn. Each value is loaded by itself, so the six need not belong to the same
// instant.
QVector<quint64> VelkorHelper::objectCounters() const
{
    return { TracksCreated.load(), TracksDestroyed.load(), TrackListsCreated.load(),
             TracksListsDestroyed.load(), MeasurementsCreated.load(), MeasurementsDestroyed.load() };
}

// Reads from the same folder that saveJsObject() writes to, so a name saved there can be loaded
// here.
QVariantMap VelkorHelper::loadJsObject(const QString& FileName) const
{
    return JsonObjectStore::load(getJsObjectPath(), FileName);
}

void VelkorHelper::saveJsObject(const QString& FileName, const QVariantMap& objectToSave) const
{
    JsonObjectStore::save(getJsObjectPath(), FileName, objectToSave);
}

QVariantMap VelkorHelper::returnObject() const
{
    return { { "language", "QML" }, { "released", QDate(2010, 9, 21) } };
}

double VelkorHelper::parseGearRatio(const QString& ratio) const
{
    return Diagnostics::parseGearRatio(ratio);
}

// Null until the application object exists, so callers that run early have to check the result.
QThread* VelkorHelper::getGuiThread() const
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->thread() : nullptr;
}

QString VelkorHelper::stringFromFwErrorCode(int code) { return TextTables::stringFromFwErrorCode(code); }
QString VelkorHelper::StringFromEvent(int event) { return TextTables::stringFromEvent(event); }
QString VelkorHelper::stringFromMpuMode(int mode) { return TextTables::stringFromMpuMode(mode); }
QString VelkorHelper::stringFromActivityState(int state) { return TextTables::stringFromActivityState(state); }
QString VelkorHelper::devStateToString(int state) { return TextTables::devStateToString(state); }
QString VelkorHelper::deviceFeatureIndexToString(int index) { return TextTables::deviceFeatureIndexToString(index); }
// Shares its table with deviceFeatureIndexToString(), so a changed text shows up through both.
QString VelkorHelper::featureIndexToString(int index) const { return TextTables::deviceFeatureIndexToString(index); }
QString VelkorHelper::hrZoneString(quint8 heartZone) const { return TextTables::hrZoneString(heartZone); }
QString VelkorHelper::getActivityClassName(int value) const { return TextTables::getActivityClassName(value); }
QString VelkorHelper::boolToConnectedString(bool connected) { return TextTables::boolToConnectedString(connected); }
QString VelkorHelper::boolToScanStatusString(bool isScanning) { return TextTables::boolToScanStatusString(isScanning); }
QString VelkorHelper::getDateFormat() const { return TextTables::getDateFormat(); }
QString VelkorHelper::getTimeFormat() const { return TextTables::getTimeFormat(); }
QString VelkorHelper::getDateTimeFormat() const { return TextTables::getDateTimeFormat(); }
QString VelkorHelper::getDateTimeFilenameFormat() const { return TextTables::getDateTimeFilenameFormat(); }
QString VelkorHelper::msToTimeString(quint32 ms) const { return TextTables::msToTimeString(ms); }

// This and the geometry methods below keep no state; a change to the maths belongs in
// GeometryHelper and reaches its other callers too.
double VelkorHelper::angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1) const
{
    return GeometryHelper::angleBetweenVectors(vec0, vec1);
}
double VelkorHelper::angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1) const
{
    return GeometryHelper::angleBetweenVectorsBeta(vec0, vec1);
}
QQuaternion VelkorHelper::normalQuat(double angle, const QVector3D& axis) const
{
    return GeometryHelper::normalQuat(angle, axis);
}
QVector3D VelkorHelper::rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat) const
{
    return GeometryHelper::rotateVectorByQuaternion(vec, quat);
}
QVector3D VelkorHelper::addVectors(const QVector3D& vec0, const QVector3D& vec1) const
{
    return GeometryHelper::addVectors(vec0, vec1);
}
QVector3D VelkorHelper::getEulerFromQuaternion(const QQuaternion& quat) const
{
    return GeometryHelper::getEulerFromQuaternion(quat);
}
double VelkorHelper::rad2Deg(double radians) const { return GeometryHelper::rad2Deg(radians); }
QQuaternion VelkorHelper::quaternionNoRoll(const QQuaternion& quat, double angle) const
{
    return GeometryHelper::quaternionNoRoll(quat, angle);
}
QVector3D VelkorHelper::getQuaternionAxis(const QQuaternion& quat, quint8 axis, double length) const
{
    return GeometryHelper::getQuaternionAxis(quat, axis, length);
}
QVector3D VelkorHelper::normVectorLength(const QVector3D& vec, double length) const
{
    return GeometryHelper::normVectorLength(vec, length);
}

// ---- end: logging, diagnostics, text tables and geometry ----
