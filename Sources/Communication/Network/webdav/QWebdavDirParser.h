#pragma once
// Lists a WebDAV folder (or describes one resource) through a QWebdav client: sends the
// PROPFIND, reads every response of the multistatus reply into a QWebdavItem, leaves out the
// listed folder itself and names that cannot be local file names, sorts folders first and names
// in natural order, and emits finished() once the reply has been retired. A failed request emits
// errorChanged() before finished(). Used from its own thread only.

#include "QWebdavItem.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>

class QDomElement;
class QNetworkReply;
class QWebdav;

class QWebdavDirParser : public QObject
{
    Q_OBJECT
public:
    explicit QWebdavDirParser(QObject* parent = nullptr);
    ~QWebdavDirParser() override;

    bool listDirectory(QWebdav* pWebdav, const QString& path);
    bool listItem(QWebdav* pWebdav, const QString& path);
    bool getDirectoryInfo(QWebdav* pWebdav, const QString& path);
    bool getFileInfo(QWebdav* pWebdav, const QString& path);

    QList<QWebdavItem> getList() const { return m_dirList; }
    bool isBusy() const { return m_busy; }
    bool isFinished() const;
    QString path() const { return m_path; }

    // Reads a listing date: ISO 8601 ("dateTime.tz"), the locale's long form ("dateTime.rfc1123"),
    // an HTTP date or an ISO date without zone; a trailing "GMT" or "Z" reads as UTC.
    static QDateTime parseDateTime(const QString& input, const QString& type);

signals:
    void finished();
    void errorChanged(QString error);

public slots:
    void abort();

protected slots:
    void replyFinished();
    void replyDeleteLater(QNetworkReply* reply);

private:
    bool sendListing(QWebdav* pWebdav, const QString& path, bool includeRequestedUri, int depth);
    void parseMultiStatus(const QByteArray& data);
    // Reads one response; false when it yields no item.
    bool parseResponse(const QDomElement& response, const QString& name, QWebdavItem* item);
    // Whether `name` (a decoded href or the path of an absolute one) is the listed folder.
    bool isRequestedFolder(const QString& path) const;
    static bool usableName(const QString& name);

    QRecursiveMutex m_mutex;
    QWebdav* m_webdav = nullptr;
    QNetworkReply* m_reply = nullptr;
    QList<QWebdavItem> m_dirList;
    QString m_path;
    bool m_includeRequestedURI = false;
    bool m_busy = false;
    bool m_abort = false;
};
