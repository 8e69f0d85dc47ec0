#pragma once
// The WebDAV client of the cloud synchronisation: a network access manager bound to one server,
// one root collection and one set of credentials. Every request method composes the request,
// sends it and returns the reply at once. Around the replies the client answers authentication
// challenges (a second challenge of the same request aborts it), accepts a certificate that fails
// verification only when the peer's own certificate matches both pinned digests, streams
// downloads into a caller's QSaveFile (committed or cancelled at the end; a download whose device
// goes before its end is aborted and writes nowhere) and reports upload progress. The password is never logged nor put into an error text.

#include <QAtomicInteger>
#include <QByteArray>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class QIODevice;

class QWebdav : public QNetworkAccessManager
{
    Q_OBJECT
public:
    enum QWebdavConnectionType { HTTP = 1, HTTPS = 2 };
    Q_ENUM(QWebdavConnectionType)

    using PropNames = QMap<QString, QStringList>;
    using PropValues = QMap<QString, QMap<QString, QVariant>>;

    // The error text of a request whose credentials the server rejected twice.
    static const QString AuthenticationFailedText;

    explicit QWebdav(QObject* parent = nullptr);

    void setConnectionSettings(QWebdavConnectionType connectionType, const QString& hostname, const QString& rootPath,
                               const QString& username, const QString& password, int port = 0,
                               const QString& sslCertDigestMd5 = QString(), const QString& sslCertDigestSha1 = QString());
    void acceptSslCertificate(const QString& sslCertDigestMd5, const QString& sslCertDigestSha1);

    QString hostname() const;
    int port() const;
    QString rootPath() const { return m_rootPath; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QWebdavConnectionType connectionType() const { return m_currentConnectionType; }
    bool isSSL() const { return m_currentConnectionType == HTTPS; }
    QNetworkReply::NetworkError getLastError() const { return lastError; }
    double getProgress() const;

    // The root path followed directly by `path` (callers pass paths that begin with "/").
    QString absolutePath(const QString& path) const { return m_rootPath + path; }

    static QString digestToHex(const QByteArray& input);
    static QByteArray hexToDigest(const QString& input);

    QNetworkReply* list(const QString& path);
    QNetworkReply* list(const QString& path, int depth);
    QNetworkReply* search(const QString& path, const QString& query);
    QNetworkReply* get(const QString& path);
    QNetworkReply* get(const QString& path, QIODevice* data);
    QNetworkReply* get(const QString& path, QIODevice* data, quint64 fromRangeInBytes);
    QNetworkReply* put(const QString& path, QIODevice* data);
    QNetworkReply* put(const QString& path, const QByteArray& data);
    QNetworkReply* propfind(const QString& path, const QByteArray& query, int depth = 0);
    QNetworkReply* propfind(const QString& path, const PropNames& props, int depth = 0);
    QNetworkReply* proppatch(const QString& path, const PropValues& props);
    QNetworkReply* proppatch(const QString& path, const QByteArray& query);
    QNetworkReply* mkdir(const QString& path);
    QNetworkReply* copy(const QString& pathFrom, const QString& pathTo, bool overwrite = false);
    QNetworkReply* move(const QString& pathFrom, const QString& pathTo, bool overwrite = false);
    QNetworkReply* remove(const QString& path);

signals:
    void checkSslCertifcate(const QList<QSslError>& errors);
    void errorChanged(QString error);
    void currentBytesTransferredChanged();

public slots:
    void progressChanged(qint64 a, qint64 b);
    double getCurrentBytesTransferred() const { return currentBytesTransferred; }

protected slots:
    void replyReadyRead();
    void replyFinished(QNetworkReply* reply);
    void replyDeleteLater(QNetworkReply* reply);
    void replyError(QNetworkReply::NetworkError error);
    void provideAuthenication(QNetworkReply* reply, QAuthenticator* authenticator);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

protected:
    QNetworkReply* createRequest(const QString& method, QNetworkRequest& req, QIODevice* outgoingData = nullptr);
    QNetworkReply* createRequest(const QString& method, QNetworkRequest& req, const QByteArray& outgoingData);

private:
    QNetworkRequest requestFor(const QString& path) const;
    QNetworkReply* copyOrMove(const QByteArray& method, const QString& pathFrom, const QString& pathTo, bool overwrite);
    // Writes what the reply holds into its download device; false when the write failed.
    bool drainInto(QNetworkReply* reply, QIODevice* device);
    static QString writeFailure(QIODevice* device);
    void failDownload(QNetworkReply* reply, const QString& reason);

    QMap<QNetworkReply*, QIODevice*> m_outDataDevices;
    // Guarded: a download's device may go before its reply ends (nothing is written then).
    QMap<QNetworkReply*, QPointer<QIODevice>> m_inDataDevices;
    // Downloads whose device could not be written or committed: reported as failed.
    QMap<QNetworkReply*, QString> m_failedDownloads;

    QString m_rootPath;
    QString m_username;
    QString m_password;
    QUrl m_baseUrl;
    QWebdavConnectionType m_currentConnectionType = HTTP;
    QNetworkReply* m_authenticator_lastReply = nullptr;
    QByteArray m_sslCertDigestMd5;
    QByteArray m_sslCertDigestSha1;
    double currentBytesTransferred = 0;
    // The fraction is read from the GUI thread as well: kept as the bits of a double.
    QAtomicInteger<quint64> progressBits { 0 };
    QNetworkReply::NetworkError lastError = QNetworkReply::NoError;
};

