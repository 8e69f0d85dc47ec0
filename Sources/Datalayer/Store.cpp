/*
 * Opens, shares and closes the raw log files of the links behind a single lazily created object. A
 * caller gets the store from instance(), and each public call takes m_mutex before it reaches the
 * helpers that look up or open a log. Three maps lead from an identifier to a stream, one per
 * kind, while m_openLogs owns the files and streams and is keyed by absolute path. Several
 * identifiers may therefore point at one stream, so deletion goes through m_openLogs and not
 * through the maps.
 */
#include "Store.h"

#include "Helper.h"

#include <QDebug>
#include <QDir>
#include <mutex>

QAtomicPointer<Store> Store::m_Instance;
std::mutex Store::s_instanceMutex;

namespace {
const char kSeparator[] = "||||";
}

// The acquire load pairs with the storeRelease() below, so a thread that sees the pointer also
// sees a fully constructed store. Once the store exists, no lock is taken here.
Store* Store::instance()
{
    Store* store = m_Instance.loadAcquire();
    if (store)
        return store;
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    // Another thread may have created the store between the first load and getting the lock, so
    // the pointer is read again.
    store = m_Instance.loadAcquire();
    if (!store) {
        store = new Store();
        m_Instance.storeRelease(store);
    }
    return store;
}

// The pointer is set to null before the destructor runs. Pointers got from instance() or
// commLog*() earlier must not be used after this.
void Store::drop()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    delete m_Instance.fetchAndStoreAcquire(nullptr);
}

Store::Store()
    : QObject(nullptr)
{
}

Store::~Store()
{
    qDebug() << "In Store destructor.";
    std::lock_guard<std::mutex> lock(m_mutex);
    // Each stream is deleted before the file it writes to.
    for (OpenLog& log : m_openLogs) {
        delete log.stream;
        log.file->close();
        delete log.file;
    }
    m_openLogs.clear();
    CommLogStreams.clear();
    CommLogOutStreams.clear();
    CommLogInStreams.clear();
    qDebug() << "Store destructor done.";
}

QMap<QString, QDataStream*>& Store::streamsOf(Kind kind)
{
    switch (kind) {
    case Kind::In:
        return CommLogInStreams;
    case Kind::Out:
        return CommLogOutStreams;
    case Kind::Both:
        break;
    }
    return CommLogStreams;
}

// The trailing blank keeps the kinds apart: without it, "In5" logged in both directions and "5"
// logged as incoming would both become "CommLogIn5".
QString Store::prefixOf(Kind kind)
{
    switch (kind) {
    case Kind::In:
        return QStringLiteral("CommLogIn ");
    case Kind::Out:
        return QStringLiteral("CommLogOut ");
    case Kind::Both:
        break;
    }
    return QStringLiteral("CommLog ");
}

QString Store::commLogFileName(const QString& prefix, const QString& identifier)
{
    // Without storage the folder would land at the file-system root.
    const QString base = Helper::getInstance()->getBasePath();
    if (base.isEmpty())
        return QString();
    return base + "/commlogs/" + prefix + Helper::SanitizeFileName(identifier) + ".dat";
}

bool Store::initLocked(Kind kind, const QString& identifier)
{
    const QString fileName = commLogFileName(prefixOf(kind), identifier);
    const QString key = fileName.isEmpty() ? QString() : QFileInfo(fileName).absoluteFilePath();
    if (!key.isEmpty()) {
        auto existing = m_openLogs.constFind(key);
        if (existing != m_openLogs.constEnd()) {
            // The file is already open, perhaps under another identifier, so this one just gets
            // the same stream.
            streamsOf(kind).insert(identifier, existing->stream);
            return true;
        }
        if (QDir().mkpath(QFileInfo(fileName).absolutePath())) {
            auto* file = new QFile(fileName);
            // Raw bytes exactly as transferred: no text-mode translation.
            const QIODevice::OpenMode mode = m_startedLogs.contains(key) ? QIODevice::Append : QIODevice::Truncate;
            if (file->open(QIODevice::ReadWrite | mode)) {
                // Noted only after a successful open, so a first attempt that failed still
                // truncates the file when it is retried.
                m_startedLogs.insert(key);
                auto* stream = new QDataStream(file);
                stream->setVersion(QDataStream::Qt_5_9);
                m_openLogs.insert(key, OpenLog { file, stream });
                streamsOf(kind).insert(identifier, stream);
                return true;
            }
            delete file;
        }
    }
    qDebug() << "Could not open comm log file, abort";
    return false;
}

QDataStream* Store::streamLocked(Kind kind, const QString& identifier)
{
    QMap<QString, QDataStream*>& streams = streamsOf(kind);
    auto it = streams.constFind(identifier);
    if (it != streams.constEnd())
        return it.value();
    if (!initLocked(kind, identifier))
        return nullptr;
    return streams.value(identifier);
}

bool Store::write(Kind kind, const QString& identifier, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QDataStream* stream = streamLocked(kind, identifier);
    if (!stream)
        return false;
    stream->writeRawData(bytes.constData(), bytes.size());
    // Only the four bars are written, not the array's terminating zero: a transfer of 2 bytes adds
    // 6 to the file.
    stream->writeRawData(kSeparator, 4);
    return stream->status() == QDataStream::Ok;
}

QDataStream* Store::commLog(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return streamLocked(Kind::Both, identifier);
}

QDataStream* Store::commLogIn(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return streamLocked(Kind::In, identifier);
}

QDataStream* Store::commLogOut(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return streamLocked(Kind::Out, identifier);
}

// Works in three passes: take the identifier's streams out of the maps, spare those still in use,
// delete the rest. If A and B share a stream, closing A leaves the file open and closing B then
// deletes it.
void Store::closeCommLogs(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QSet<QDataStream*> released;
    for (Kind kind : { Kind::Both, Kind::In, Kind::Out }) {
        if (QDataStream* stream = streamsOf(kind).take(identifier))
            released.insert(stream);
    }
    // A file shared with another identifier (same sanitised name) stays open for it.
    for (Kind kind : { Kind::Both, Kind::In, Kind::Out }) {
        for (QDataStream* stream : qAsConst(streamsOf(kind)))
            released.remove(stream);
    }
    for (auto it = m_openLogs.begin(); it != m_openLogs.end();) {
        if (!released.contains(it->stream)) {
            ++it;
            continue;
        }
        delete it->stream;
        it->file->close();
        delete it->file;
        it = m_openLogs.erase(it);
    }
}

int Store::openCommLogCount()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openLogs.size();
}

bool Store::writeCommLog(const QString& identifier, const QByteArray& bytes)
{
    return write(Kind::Both, identifier, bytes);
}

bool Store::writeCommLogIn(const QString& identifier, const QByteArray& bytes)
{
    return write(Kind::In, identifier, bytes);
}

bool Store::writeCommLogOut(const QString& identifier, const QByteArray& bytes)
{
    return write(Kind::Out, identifier, bytes);
}

// Calling this for a log that is already open does not truncate it.
bool Store::initCommLog(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return initLocked(Kind::Both, identifier);
}

bool Store::initCommLogIn(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return initLocked(Kind::In, identifier);
}

bool Store::initCommLogOut(const QString& identifier)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return initLocked(Kind::Out, identifier);
}
