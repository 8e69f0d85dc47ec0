/*
 * Takes one item through a state machine that compares the local and remote copies and then
 * uploads, downloads or does nothing. transition() enters a state and does its work, often
 * entering the next state from within. Uploads and downloads pause it until replyFinished()
 * recognises the item's reply in commandHandles and moves on. An upload sends the archive first
 * and the meta file only after that succeeded. A run ends in SYNCED or SYNC_ERROR, both of which
 * emit syncDone().
 */
#include "CloudSyncObject.h"

#include "CloudSyncWorker.h"
#include "Communication/Network/CloudZip.h"
#include "Communication/Network/webdav/QWebdav.h"
#include "Datalayer/Storable.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSaveFile>

#include <quazip/quazip.h>

namespace {
// Whole seconds since the epoch; 0 for an invalid time.
quint64 wholeSeconds(const QDateTime& time)
{
    if (!time.isValid())
        return 0;
    // Times before the epoch become 0 as well. Cast directly, -1 would turn into the largest
    // quint64 and win every comparison.
    const qint64 secs = time.toSecsSinceEpoch();
    return secs > 0 ? quint64(secs) : 0;
}

// Whether the archive holds a top-level record file of the item ("<id>.<ending>" or "<id>_<name>.<ending>").
bool holdsRecordFile(const QString& archive, const QString& idHex)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    bool found = false;
    for (bool more = zip.goToFirstFile(); more && !found; more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        // With id "1a", "1a.json" and "1a_x.json" match, while "1ab.json" fails on the character
        // after the id. The size test comes before at(), which needs a valid index.
        found = !name.contains(QLatin1Char('/')) && name.size() > idHex.size() + 1 && name.startsWith(idHex)
            && (name.at(idHex.size()) == QLatin1Char('.') || name.at(idHex.size()) == QLatin1Char('_'));
    }
    zip.close();
    return found;
}
} // namespace

CloudSyncObject::CloudSyncObject(QWebdav* dav, CloudSyncWorker* worker, Storable* syncStorable)
    : QObject(nullptr)
    , syncStorable(syncStorable)
    , hadLocalObject(syncStorable != nullptr)
    , dav(dav)
    , worker(worker)
{
    init();
}

CloudSyncObject::CloudSyncObject(QWebdav* dav, CloudSyncWorker* worker, quint64 id, quint64 timeStamp, quint8 state)
    : QObject(nullptr)
    , dav(dav)
    , worker(worker)
{
    init();
    // Set after init(), which resets objectId to 0.
    objectId = id;
    RemoteChangeDate = QDateTime::fromSecsSinceEpoch(qint64(timeStamp), Qt::LocalTime);
    remoteState = state;
}

CloudSyncObject::~CloudSyncObject()
{
    // A transfer still in flight ends here, before its file goes: the client reads an upload's
    // file and writes a download's until the reply has finished.
    const QList<QPointer<QNetworkReply>> replies = commandHandles.values();
    // Emptied before the aborts, so a replyFinished() call caused by an abort finds no matching
    // handle and starts nothing new.
    commandHandles.clear();
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (reply && reply->isRunning())
            reply->abort();
    }
    delete ZipUploadFile;
    delete JsonUploadFile;
    delete ZipDownloadFile;
}

void CloudSyncObject::init()
{
    syncState = UNCHECKED;
    dataFileUploaded = false;
    metaFileUploaded = false;
    objectId = 0;
    if (syncStorable)
        LocalChangeDate = syncStorable->getLastModification();
}

quint64 CloudSyncObject::getID() const
{
    // The attached object's id takes precedence over the stored one.
    return syncStorable ? syncStorable->getId() : objectId;
}

void CloudSyncObject::setSyncObject(Storable* value)
{
    syncStorable = value;
    // syncStorable becomes null by itself when the object is deleted. This flag keeps "had one and
    // lost it" apart from "never had one", which UNCHECKED treats differently.
    hadLocalObject = value != nullptr;
    if (value) {
        if (objectId == 0)
            objectId = value->getId();
        LocalChangeDate = value->getLastModification();
        localState = value->getStorableState();
    }
}

QString CloudSyncObject::label() const
{
    return syncStorable ? syncStorable->displayName() : QString();
}

bool CloudSyncObject::hasTransferInFlight() const
{
    // A reply that has finished but has not yet passed through replyFinished() still counts.
    // Entries whose reply was deleted read as null and do not.
    for (const QPointer<QNetworkReply>& reply : commandHandles) {
        if (reply)
            return true;
    }
    return false;
}

void CloudSyncObject::synchronize()
{
    transition(UNCHECKED);
}

QPair<QString, QString> CloudSyncObject::getInFileNames() const
{
    if (syncStorable)
        return syncStorable->getInSyncFileNames();
    // The hexadecimal id is appended directly to the folder text, with no separator added here. Id
    // 26 gives the names "1a.json" and "1a.zip".
    const QString base = worker->getLocalCategoryFolder() + idHexName(getID());
    return qMakePair(base + ".json", base + ".zip");
}

// Calls nest: entering UNCHECKED can run through to SYNCED before the outer call returns. After a
// nested call the outer one only leaves, because syncState may already be a later state and
// syncDone() may have been emitted.
void CloudSyncObject::transition(SyncStates newState)
{
    syncState = newState;
    const QString idHex = idHexName(getID());
    switch (newState) {
    case SYNC_ERROR:
        closeUploadFiles();
        emit syncDone();
        break;
    case UNCHECKED: {
        dataFileUploaded = false;
        metaFileUploaded = false;
        if (!syncStorable) {
            if (hadLocalObject) {
                // The local object went away while the run was under way: nothing to compare.
                transition(SYNC_ERROR);
                break;
            }
            // A record of this id that its owner did not list (not loaded yet, or unreadable) is
            // never overwritten by a download that nothing compared with it.
            const QString idHexText = idHexName(getID());
            if (!QDir(worker->getLocalCategoryPath()).entryList({ idHexText + ".*", idHexText + "_*" }, QDir::Files).isEmpty()) {
                qCWarning(vkCloud).noquote() << " Local record of " + idHexText + " is not listed, not downloading it";
                transition(SYNC_ERROR);
                break;
            }
            transition(DOWNLOADING);
            break;
        }
        qCDebug(vkCloud).noquote() << "UNCHECKED: " << this << label() << idHex;
        // Without an incoming meta file there is nothing to compare, so the local object is
        // uploaded. A meta file that cannot be parsed ends the run instead, so the remote copy is
        // not overwritten on a guess.
        const int meta = parseRemoteMeta();
        if (meta > 0)
            transition(CHECKING);
        else if (meta == 0)
            transition(UPLOADING);
        else
            transition(SYNC_ERROR);
        break;
    }
    case CHECKING:
        qCDebug(vkCloud).noquote() << "CHECKING: " << this << label() << idHex;
        checkSync();
        break;
    case DOWNLOADING:
        // Success only means that the GET was started. The item stays in DOWNLOADING until
        // replyFinished() gets the reply.
        if (!loadRemoteData()) {
            transition(SYNC_ERROR);
            break;
        }
        if (syncStorable)
            qCDebug(vkCloud).noquote() << "DOWNLOADING: " << this << label() << idHex;
        else
            qCDebug(vkCloud).noquote() << "DOWNLOADING: " << this << idHex;
        break;
    case UPLOADING:
        qCDebug(vkCloud).noquote() << "UPLOADING: " << this << label() << idHex;
        // A failed staging leaves no archive: nothing is sent.
        if (!syncStorable || !syncStorable->stageForCloudSync()) {
            qCWarning(vkCloud).noquote() << " Staging failed, not uploading " + idHex;
            transition(SYNC_ERROR);
            break;
        }
        // Starts the archive upload only; replyFinished() sends the meta file later.
        upload();
        break;
    case SYNCED:
        closeUploadFiles();
        if (syncStorable)
            qCDebug(vkCloud).noquote() << "SYNCED: " << this << label() << idHex;
        else
            qCDebug(vkCloud).noquote() << "SYNCED: " << idHex;
        emit syncDone();
        break;
    }
}

// Uses syncStorable unchecked, so it may run only after UNCHECKED has found it set.
int CloudSyncObject::parseRemoteMeta()
{
    QFile file(syncStorable->getInSyncFileNames().first);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray content = file.readAll();
    file.close();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(vkCloud).noquote() << "Error parsing file from cloud: " + error.errorString();
        return -1;
    }
    // The change time written by the sender is the remote change time here. Only the time is taken
    // from the file; remoteState keeps its value.
    RemoteChangeDate = QDateTime::fromSecsSinceEpoch(qint64(CloudSyncWorker::metaNumber(doc.object(), QStringLiteral("LocalChangeTime"), 10)),
                                                     Qt::LocalTime);
    return 1;
}

void CloudSyncObject::checkSync()
{
    // Compared in whole seconds, the unit of the meta file. With milliseconds, a local time of
    // 100.9 s would look newer than its own uploaded 100 s and be sent again.
    const quint64 L = wholeSeconds(LocalChangeDate);
    const quint64 R = wholeSeconds(RemoteChangeDate);
    const quint8 l = localState;
    const quint8 r = remoteState;
    // The state byte outranks the time: local state 1 against remote 0 uploads even with L = 100
    // and R = 200. With equal states those times lead to a download. The second test needs no
    // check for equal states, since l > r has already been dealt with.
    if (l > r || (l == r && L > R)) {
        // When the state decided, L - R may wrap around as unsigned. The cast restores the sign:
        // 100 - 200 is logged as -100.
        qCDebug(vkCloud) << "Cloud Sync object: " << label() << "needs a upload. local object" << qint64(L - R)
                         << "seconds newer. local ts:" << L << "remote ts:" << R;
        transition(UPLOADING);
    } else if (l < r || L < R) {
        qCDebug(vkCloud) << "Cloud Sync object: " << label() << "needs a download. remote object" << qint64(R - L)
                         << "seconds newer. local ts:" << L << "remote ts:" << R;
        transition(DOWNLOADING);
    } else {
        qCDebug(vkCloud) << "Cloud Sync object: " << label() << "is synced";
        transition(SYNCED);
    }
}

void CloudSyncObject::upload()
{
    uploadZip();
}

void CloudSyncObject::uploadZip()
{
    if (uploadFile(syncStorable->getOutSyncFileNames().second, ArchiveUpload, &ZipUploadFile))
        qCDebug(vkCloud) << " zip upload handle: " << commandHandles.value(ArchiveUpload).data();
}

void CloudSyncObject::uploadMeta()
{
    if (uploadFile(syncStorable->getOutSyncFileNames().first, MetaUpload, &JsonUploadFile))
        qCDebug(vkCloud) << " JSON upload handle: " << commandHandles.value(MetaUpload).data();
}

// `file` points to the member that owns the QFile, so the device outlives this call and can be
// read until the reply has finished. On failure the item has already been moved to SYNC_ERROR, so
// the caller must not do that again.
bool CloudSyncObject::uploadFile(const QString& fileToTransfer, HandleKind kind, QFile** file)
{
    delete *file;
    *file = new QFile(fileToTransfer);
    if (!(*file)->open(QIODevice::ReadOnly)) {
        qCDebug(vkUpload).noquote() << "Failed to open file: " + fileToTransfer + " for reading when trying to upload";
        // closeUploadFiles() runs inside this call and may delete the file just created, so *file
        // is not touched afterwards.
        transition(SYNC_ERROR);
        return false;
    }
    const QString remotePath = worker->getRemoteCategoryFolder() + QFileInfo(fileToTransfer).fileName();
    QNetworkReply* reply = dav->put(remotePath, *file);
    // replyFinished() recognises the item's replies only through this map. A reply not entered
    // here would leave the item waiting in its state.
    commandHandles.insert(kind, reply);
    worker->tagReply(reply);
    qCDebug(vkCloud) << " upload handle: " << reply;
    return true;
}

bool CloudSyncObject::loadRemoteData()
{
    const QString target = getInFileNames().second;
    QDir().mkpath(QFileInfo(target).absolutePath());
    delete ZipDownloadFile;
    // Data goes to a temporary file until commit, so a broken download does not replace a file at
    // the target path.
    ZipDownloadFile = new QSaveFile(target);
    // Unlike uploadFile(), a failure here is only returned; the DOWNLOADING branch makes the
    // transition to SYNC_ERROR.
    if (!ZipDownloadFile->open(QIODevice::WriteOnly)) {
        qCDebug(vkCloud).noquote() << " Error opening file for download: " + target;
        delete ZipDownloadFile;
        ZipDownloadFile = nullptr;
        return false;
    }
    const QString remotePath = worker->getRemoteCategoryFolder() + QFileInfo(target).fileName();
    QNetworkReply* reply = dav->get(remotePath, ZipDownloadFile);
    commandHandles.insert(ArchiveDownload, reply);
    worker->tagReply(reply);
    qCDebug(vkCloud) << " download handle: " << reply;
    return true;
}

bool CloudSyncObject::ExtractIncomingToDataPath(const QString& fileName)
{
    // Id and folder are read before the local object is released, so nothing below depends on
    // syncStorable still being set.
    const QString idHex = idHexName(getID());
    const QString categoryFolder = worker->getLocalCategoryPath();
    // Checked before the release, so an archive without the record file costs neither the live
    // object nor the local files. An archive that cannot be opened counts the same.
    if (!holdsRecordFile(fileName, idHex)) {
        qCWarning(vkCloud).noquote() << " Cloud archive without the record file of " + idHex + ", kept the local files";
        return false;
    }
    // The owner drops its live object first, so no save of the old state lands over the new files.
    if (syncStorable)
        worker->releaseLocalObject(syncStorable);
    QString message;
    if (!CloudZip::extractItemArchive(fileName, categoryFolder, idHex, CloudZip::kMaxUnpackedBytes, &message)) {
        qCWarning(vkCloud).noquote() << " Cloud archive not unpacked: " + message;
        return false;
    }
    // Looks at the folder itself, so success rests on a record file being there and not only on
    // the unpacking result.
    const QStringList records = QDir(categoryFolder).entryList({ idHex + ".*", idHex + "_*" }, QDir::Files);
    return !records.isEmpty();
}

// Safe to call when nothing was uploaded: a missing handle reads as null, and deleting a null file
// does nothing. A file kept for a live reply is deleted later by replyFinished() or the
// destructor.
void CloudSyncObject::closeUploadFiles()
{
    // The client may still read an upload's device until its reply has finished.
    if (!commandHandles.value(ArchiveUpload)) {
        delete ZipUploadFile;
        ZipUploadFile = nullptr;
    }
    if (!commandHandles.value(MetaUpload)) {
        delete JsonUploadFile;
        JsonUploadFile = nullptr;
    }
}

void CloudSyncObject::replyFinished(QNetworkReply* handle)
{
    // Needed for the comparisons below: value() gives null for a missing entry, so a null handle
    // would match a transfer that was never started.
    if (!handle)
        return;
    // The client's last error counts too, not only this reply's. Both are read before a later step
    // can start another request.
    const bool failed = handle->error() != QNetworkReply::NoError || dav->getLastError() != QNetworkReply::NoError;
    if (handle->error() != QNetworkReply::NoError)
        qDebug().noquote() << "Reply error: " + handle->errorString();

    if (handle == commandHandles.value(ArchiveDownload)) {
        commandHandles.remove(ArchiveDownload);
        // The name is taken before the save file is deleted. Deleting it discards uncommitted data
        // and nothing here commits, so the archive is at this path only if it was committed before
        // this call.
        const QString path = ZipDownloadFile ? ZipDownloadFile->fileName() : getInFileNames().second;
        qDebug().noquote() << " Delete zipfile Handle " << ZipDownloadFile << " for file: " + path;
        delete ZipDownloadFile;
        ZipDownloadFile = nullptr;
        // A reply that arrives after the item has left DOWNLOADING is not unpacked.
        if (failed || syncState != DOWNLOADING) {
            transition(SYNC_ERROR);
            return;
        }
        qCDebug(vkCloud).noquote() << "Extraction Zip File: " + path;
        const bool unpacked = ExtractIncomingToDataPath(path);
        // The archive is removed whether or not it could be unpacked.
        QFile::remove(path);
        transition(unpacked ? SYNCED : SYNC_ERROR);
        return;
    }
    if (handle == commandHandles.value(ArchiveUpload)) {
        // Removed before any transition, so closeUploadFiles() no longer sees a live upload.
        commandHandles.remove(ArchiveUpload);
        dataFileUploaded = !failed;
        qCDebug(vkCloud) << " Upload Zip File success? " << dataFileUploaded;
        delete ZipUploadFile;
        ZipUploadFile = nullptr;
        if (!dataFileUploaded || syncState != UPLOADING) {
            transition(SYNC_ERROR);
            return;
        }
        // Sent only now, so the meta file does not announce an archive that failed to arrive.
        uploadMeta();
        return;
    }
    if (handle == commandHandles.value(MetaUpload)) {
        commandHandles.remove(MetaUpload);
        metaFileUploaded = !failed;
        qCDebug(vkCloud) << " Upload Meta File success? " << metaFileUploaded;
        delete JsonUploadFile;
        JsonUploadFile = nullptr;
        if (!metaFileUploaded || syncState != UPLOADING) {
            transition(SYNC_ERROR);
            return;
        }
        // UNCHECKED clears both flags, so success needs both uploads to have gone through in this
        // run.
        if (dataFileUploaded && metaFileUploaded)
            transition(SYNCED);
    }
}
