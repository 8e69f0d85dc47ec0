// VelkorHelper's edition identity, storage tree and folder helpers.

#include "VelkorHelper.h"

#include "EditionIdentity.h"
#include "Gui/QmlRegistration.h"
#include "Log/LoggingCategories.h"
#include "SessionRoots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// A folder or file of the storage tree: base path + relative, or empty without a session
// (never a path relative to the working folder).
QString belowBase(const char* relative)
{
    const QString base = Helper::getInstance()->getBasePath();
    // No separator is added between the two parts, so the base path has to end in a slash: "/s/"
    // and "Data/" give "/s/Data/".
    return base.isEmpty() ? QString() : base + QLatin1String(relative);
}

QString inJsonStorage(const char* name)
{
    const QString folder = VelkorHelper::getJsonStoragePath();
    // The emptiness test is repeated here because the bare file name alone would be a path
    // relative to the working folder.
    return folder.isEmpty() ? QString() : folder + QLatin1String(name);
}

} // namespace

// ---- edition identity ----

quint8 VelkorHelper::getSelectedApp() { return EditionIdentity::selectedApp(); }
QString VelkorHelper::getAppCodeName() { return EditionIdentity::codeName(getSelectedApp()); }
QString VelkorHelper::nameHostSoftware() { return EditionIdentity::displayName(getSelectedApp()); }
// Takes the edition as an argument, so it also answers for an edition that is not selected;
// getAppDeviceType is the same lookup for the selected one.
QString VelkorHelper::getDeviceType(quint8 app) { return EditionIdentity::deviceType(app); }
QString VelkorHelper::getAppDeviceType() { return getDeviceType(getSelectedApp()); }
QString VelkorHelper::revisionHostSoftware() { return EditionIdentity::revision(); }
QString VelkorHelper::getPlatform() { return EditionIdentity::platform(); }

QString VelkorHelper::buildDateHostSoftware()
{
    const QString date = EditionIdentity::buildDate();
    qDebug().noquote() << " Build Date Host: " + date;
    return date;
}

quint8 VelkorHelper::getScreenBrightness(ScreenBrightnessModes mode)
{
    // The mode goes over as its plain number (DARK 0, BRIGHT 1), so renumbering the enum changes
    // what EditionIdentity receives.
    return EditionIdentity::screenBrightness(int(mode));
}

// ---- storage tree ----

QString VelkorHelper::getDataPath() { return belowBase("Data/"); }
QString VelkorHelper::getDevicePath() { return belowBase("Devices/"); }
QString VelkorHelper::getUserPath() { return belowBase("Users/"); }
QString VelkorHelper::getTestLogPath() { return belowBase("TestLog/"); }
QString VelkorHelper::getFirmwarePath() { return belowBase("Firmware/"); }
QString VelkorHelper::getHostSoftwarePath() { return belowBase("HostSoftware/"); }
QString VelkorHelper::getJsObjectPath() { return belowBase("JsObject/"); }
QString VelkorHelper::getCloudSyncOutDir() { return belowBase("CloudSync/Outgoing/"); }
QString VelkorHelper::getCloudSyncInDir() { return belowBase("CloudSync/Incoming/"); }
// The doubled slash after the base path is part of the stored hospital file paths.
QString VelkorHelper::getJsonStoragePath() { return belowBase("/JsonStorage/"); }
QString VelkorHelper::getCalibrationPath() { return belowBase("Calibration/"); }
QString VelkorHelper::getExportPath() { return belowBase("Exports/"); }
QString VelkorHelper::getInterfacesPath() { return belowBase("Interfaces/"); }
QString VelkorHelper::getKitPath() { return belowBase("Kits/"); }
QString VelkorHelper::getDoriPlacePath() { return belowBase("Places/"); }
QString VelkorHelper::getHrBeltPath() { return belowBase("HeartRateBelts/"); }
QString VelkorHelper::getDoriAnchorPath() { return belowBase("DoriAnchors/"); }
QString VelkorHelper::getDoriTagPath() { return belowBase("DoriTags/"); }
QString VelkorHelper::getTestSettingsPath() { return belowBase("TestSettings/"); }
// Unlike the other folders this one has no trailing slash: a caller must add one before appending
// a file name.
QString VelkorHelper::getTempPath() { return belowBase("Temp"); }

// With the base path "/s/" this gives "/s//JsonStorage/BeaconWhiteList.json"; the text is not
// normalised, so compare it with other paths only after cleaning both.
QString VelkorHelper::getBeaconWhiteListFile() { return inJsonStorage("BeaconWhiteList.json"); }
QString VelkorHelper::getNurseMappingFile() { return inJsonStorage("NurseMapping.json"); }
QString VelkorHelper::getRoomMappingFile() { return inJsonStorage("RoomMapping.json"); }

// The ".." stays in the text: a program in "/opt/x/bin" gets "/opt/x/bin/../bin/". This path ends
// in a slash, the one from getBinPath does not.
QString VelkorHelper::getContentPath() { return QCoreApplication::applicationDirPath() + QLatin1String("/../bin/"); }
QString VelkorHelper::getBinPath() { return QCoreApplication::applicationDirPath(); }
QString VelkorHelper::getBinary() { return QCoreApplication::applicationFilePath(); }

QString VelkorHelper::getLastManualFirmwarePath()
{
    return getInstance()->getSetting(QStringLiteral("LastManualFirmwarePath")).toString();
}

bool VelkorHelper::assureAllDirectoriesExist()
{
    // Tested up front because without a session each path below would be an empty string.
    if (Helper::getInstance()->getBasePath().isEmpty()) {
        qCWarning(vkData) << "No storage session selected: storage folders not created.";
        return false;
    }
    // Calibration, Exports, Kits and the remaining folders of the tree are not in this list, so a
    // true result says nothing about them; exportFilePath, for one, creates its own folder.
    const QString folders[] = {
        getDataPath(), getDevicePath(), getUserPath(), getTestLogPath(), getFirmwarePath(),
        getHostSoftwarePath(), getJsObjectPath(), getCloudSyncOutDir(), getCloudSyncInDir(), getJsonStoragePath(),
    };
    bool all = true;
    // The call has to stay on the left of &&: with "all" first, one failure would short-circuit
    // the test and skip the folders after it.
    for (const QString& folder : folders)
        all = assureDirectoryExists(folder) && all; // every folder is attempted
    return all;
}

// ---- folder helpers ----

QString VelkorHelper::localFileFromUrl(const QString& urlString)
{
    const QUrl url(urlString, QUrl::TolerantMode);
    // Only URLs with the file scheme pass, so a plain path such as "/s/Data" gives an empty result
    // too.
    if (!url.isLocalFile())
        return QString();
    const QString local = url.toLocalFile();
    if (local.isEmpty() || !SessionRoots::allows(local, "opening a path"))
        return QString();
    return local;
}

bool VelkorHelper::assureDirectoryExists(const QString& path) { return Helper::AssureDirectoryExists(path); }
bool VelkorHelper::deleteDirectoryIfExists(const QString& path) { return Helper::DeleteDirectoryIfExists(path); }

bool VelkorHelper::copyRecursively(QString sourceFolder, QString destFolder)
{
    // The roots are read once and handed down, so the whole copy is judged by the same list even
    // if the sessions change meanwhile.
    const QStringList roots = SessionRoots::roots();
    // Both ends are tested before anything is written, so a refusal here leaves the disk as it
    // was.
    for (const QString& path : { sourceFolder, destFolder }) {
        if (!SessionRoots::isBelow(SessionRoots::resolve(path), roots)) {
            qCWarning(vkData).noquote() << QStringLiteral("Refused copying outside the storage sessions: \"%1\"").arg(path);
            return false;
        }
    }
    return copyTree(sourceFolder, destFolder, roots);
}

bool VelkorHelper::copyTree(const QString& sourceFolder, const QString& destFolder, const QStringList& roots)
{
    const QDir source(sourceFolder);
    // A missing source ends the copy before the target folder is created.
    if (!source.exists())
        return false;
    // Links inside the tree must not lead the copy out of the roots either.
    if (!SessionRoots::isBelow(SessionRoots::resolve(sourceFolder), roots)
        || !SessionRoots::isBelow(SessionRoots::resolve(destFolder), roots)) {
        qCWarning(vkData).noquote() << QStringLiteral("Refused copying outside the storage sessions: \"%1\"").arg(sourceFolder);
        return false;
    }
    // mkdir creates a single level, so the parent of destFolder must exist. For subfolders the
    // calling level has already seen to that; for the first call it is up to the caller.
    if (!QDir(destFolder).exists())
        QDir().mkdir(destFolder);

    const QString sep = QDir::separator();
    // Without the Hidden and System filters entryList would leave such files out, and the copy
    // would be incomplete yet report success.
    const QStringList files = source.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : files) {
        const QString from = sourceFolder + sep + name;
        // Each file is resolved on its own because it may itself be a link to a place outside the
        // roots, which the folder test above cannot notice.
        if (!SessionRoots::isBelow(SessionRoots::resolve(from), roots)) {
            qCWarning(vkData).noquote() << QStringLiteral("Refused copying outside the storage sessions: \"%1\"").arg(from);
            return false;
        }
        // QFile::copy does not overwrite, so repeating a copy into the same target stops at the
        // first file already there. Files copied before a failure stay in place; nothing is rolled
        // back.
        if (!QFile::copy(from, destFolder + sep + name))
            return false;
    }
    // NoDotAndDotDot is essential: with "." and ".." in the list the recursion would re-enter this
    // folder and climb to its parent.
    const QStringList folders = source.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : folders) {
        // The files of a level are copied before its subfolders are entered, and a false from any
        // depth passes straight up, leaving the remaining siblings uncopied.
        if (!copyTree(sourceFolder + sep + name, destFolder + sep + name, roots))
            return false;
    }
    return true;
}

void VelkorHelper::registerQmlTypes()
{
    // The second text repeats the enum's name as declared with Q_ENUM; being a string, it is not
    // caught by the compiler when the enum is renamed.
    QmlRegistration::enumerations<VelkorHelper>("SoldierDefaultsEnum", "SoldierDefaults");
    QmlRegistration::enumerations<VelkorHelper>("AppEnum", "VelkorApp");
}
