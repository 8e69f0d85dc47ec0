#pragma once
// The communication logs: for every link to a unit, named by the link's identifier, up to
// three files with the raw bytes exchanged (both directions, incoming, outgoing), each
// transfer followed by "||||". Files lie in "commlogs/" below the base path and start
// afresh at the first use in a run.
//
// Lock order: m_Instance's creation mutex, then the store's m_mutex. Every map and stream is
// guarded by m_mutex; writes through writeCommLog*() keep a transfer and its separator whole
// even when the sending and the receiving thread log to the same link. Standard mutexes, so
// the thread sanitizer sees the locking.

#include <QAtomicPointer>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QMap>
#include <mutex>
#include <QObject>
#include <QSet>
#include <QString>

class Store : public QObject
{
    Q_OBJECT
public:
    static Store* instance();
    // Deletes the store (shut-down); the next instance() creates a new one.
    static void drop();
    ~Store() override;

    // The stream of a log, opened on first use; null when the file cannot be opened. The
    // stream lives as long as the store. Concurrent writers use writeCommLog*() instead.
    QDataStream* commLog(const QString& identifier);
    QDataStream* commLogIn(const QString& identifier);
    QDataStream* commLogOut(const QString& identifier);

    // Appends one transfer and "||||" to a log; false when the log cannot be opened (the next
    // call tries again).
    bool writeCommLog(const QString& identifier, const QByteArray& bytes);
    bool writeCommLogIn(const QString& identifier, const QByteArray& bytes);
    bool writeCommLogOut(const QString& identifier, const QByteArray& bytes);

    // Open a log and enter it under the identifier; false when it cannot be opened.
    bool initCommLog(const QString& identifier);
    bool initCommLogIn(const QString& identifier);
    bool initCommLogOut(const QString& identifier);

    // Closes the logs of a link that is gone. A log opened again in the same run is appended to.
    void closeCommLogs(const QString& identifier);
    // Log files open now.
    int openCommLogCount();

    // The file a log of the identifier is written to; empty without a storage base path.
    static QString commLogFileName(const QString& prefix, const QString& identifier);

private:
    enum class Kind { Both, In, Out };
    struct OpenLog {
        QFile* file = nullptr;
        QDataStream* stream = nullptr;
    };

    Store();
    QMap<QString, QDataStream*>& streamsOf(Kind kind);
    static QString prefixOf(Kind kind);
    // Both expect m_mutex held.
    QDataStream* streamLocked(Kind kind, const QString& identifier);
    bool initLocked(Kind kind, const QString& identifier);
    bool write(Kind kind, const QString& identifier, const QByteArray& bytes);

    QMap<QString, QDataStream*> CommLogStreams;
    QMap<QString, QDataStream*> CommLogOutStreams;
    QMap<QString, QDataStream*> CommLogInStreams;
    // Absolute file name -> its file and stream. Identifiers that sanitise to the same name
    // share one entry instead of truncating each other's file.
    QMap<QString, OpenLog> m_openLogs;
    // Files opened in this run: opened again after a close, they are appended to.
    QSet<QString> m_startedLogs;
    std::mutex m_mutex;

    static QAtomicPointer<Store> m_Instance;
    static std::mutex s_instanceMutex;
};
