#pragma once
// One synchronised unit, kit or measurement while the cloud worker works its category: the local
// stored object, the remote copy announced by a meta file on the share, or both. Worked, the item
// applies the conflict rule (state byte first, then the change time in whole seconds), and either
// uploads (stage, archive PUT, then meta PUT), downloads (archive GET into a QSaveFile, then the
// checked, swapping unpack) or finds both sides in step. It emits syncDone() once on reaching
// SYNCED or SYNC_ERROR, possibly before synchronize() returns. Lives in the worker's thread.

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class CloudSyncWorker;
class QFile;
class QNetworkReply;
class QSaveFile;
class QWebdav;
class Storable;

class CloudSyncObject : public QObject
{
    Q_OBJECT
public:
    enum SyncStates { SYNC_ERROR = -1, UNCHECKED = 0, CHECKING = 1, DOWNLOADING = 2, UPLOADING = 3, SYNCED = 4 };
    Q_ENUM(SyncStates)

    // Kinds of the item's own transfers (keys of its reply handles).
    enum HandleKind { ArchiveUpload = 0, ArchiveDownload = 1, MetaUpload = 3 };

    // An item for a local object.
    CloudSyncObject(QWebdav* dav, CloudSyncWorker* worker, Storable* syncStorable);
    // An item from a remote meta file (change time in seconds since the epoch).
    CloudSyncObject(QWebdav* dav, CloudSyncWorker* worker, quint64 id, quint64 timeStamp, quint8 state);
    ~CloudSyncObject() override;

    quint64 getID() const;
    SyncStates getState() const { return syncState; }
    Storable* getSyncObject() const { return syncStorable; }
    // Attaches the local object with its last change time and state byte.
    void setSyncObject(Storable* value);
    QDateTime getLocalChangeDate() const { return LocalChangeDate; }
    void setLocalChangeDate(const QDateTime& value) { LocalChangeDate = value; }
    QDateTime getRemoteChangeDate() const { return RemoteChangeDate; }
    void setRemoteChangeDate(const QDateTime& value) { RemoteChangeDate = value; }
    quint8 getLocalState() const { return localState; }
    quint8 getRemoteState() const { return remoteState; }
    void setLocalState(quint8 state) { localState = state; }

    // Starts the item's work from UNCHECKED.
    void synchronize();
    // The incoming (meta file, archive) pair.
    QPair<QString, QString> getInFileNames() const;
    // Whether one of the item's transfers is in flight.
    bool hasTransferInFlight() const;

    static QString idHexName(quint64 id) { return QString::number(id, 16); }

public slots:
    // Every finished reply of the client; only the item's own ones change it.
    void replyFinished(QNetworkReply* handle);

signals:
    void syncDone();

private:
    void init();
    void transition(SyncStates newState);
    // 1: the incoming meta file was read; 0: there is none; -1: it is not valid JSON.
    int parseRemoteMeta();
    void checkSync();
    void upload();
    void uploadZip();
    void uploadMeta();
    bool uploadFile(const QString& fileToTransfer, HandleKind kind, QFile** file);
    bool loadRemoteData();
    // Unpacks a downloaded archive into its category folder; true only when the item's record
    // file was written.
    bool ExtractIncomingToDataPath(const QString& fileName);
    void closeUploadFiles();
    QString label() const;

    SyncStates syncState = UNCHECKED;
    QPointer<Storable> syncStorable;
    bool hadLocalObject = false;
    quint64 objectId = 0;
    quint8 localState = 0;
    quint8 remoteState = 0;
    QDateTime LocalChangeDate;
    QDateTime RemoteChangeDate;
    QWebdav* dav = nullptr;
    CloudSyncWorker* worker = nullptr;
    // Guarded: the worker deletes a reply once it has been handled.
    QMap<int, QPointer<QNetworkReply>> commandHandles;
    QSaveFile* ZipDownloadFile = nullptr;
    QFile* ZipUploadFile = nullptr;
    QFile* JsonUploadFile = nullptr;
    bool dataFileUploaded = false;
    bool metaFileUploaded = false;
};
