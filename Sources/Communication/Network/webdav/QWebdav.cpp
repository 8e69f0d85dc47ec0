/*
 * Builds WebDAV requests against one base URL and looks after their replies until they finish.
 * setConnectionSettings() has to run first, because requestFor() derives every request address
 * from the URL and root path it stores. Standard verbs go through the base class, the others
 * through createRequest(). Maps keyed by the reply pointer tie each reply to its upload buffer,
 * download device or failure reason; replyFinished() settles the download and then queues the
 * release of the upload buffer.
 */
#include "QWebdav.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QMetaObject>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstring>

namespace {
// Downloads go to their file in pieces of at least this size, not at every arrival of data.
constexpr qint64 kMinimumWriteBytes = 256000;

// Replaces the ampersand, angle brackets and double quotes by entities, which suits both element
// text and the double-quoted attributes built below.
QString xmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}
} // namespace

const QString QWebdav::AuthenticationFailedText =
    QStringLiteral("WebDAV server requires authentication. Check WebDAV share settings!");

QWebdav::QWebdav(QObject* parent)
    : QNetworkAccessManager(parent)
{
    // The queued call at the end of replyFinished() passes this pointer type as an argument, which
    // needs it registered as a metatype.
    qRegisterMetaType<QNetworkReply*>("QNetworkReply*");
    // Made before any user can connect: the client's own handling of a finished reply runs
    // before every other slot on finished(QNetworkReply*).
    connect(this, &QNetworkAccessManager::finished, this, &QWebdav::replyFinished, Qt::UniqueConnection);
    // Both signals expect their answer before the handler returns, so these have to remain direct
    // connections.
    connect(this, &QNetworkAccessManager::authenticationRequired, this, &QWebdav::provideAuthenication);
    connect(this, &QNetworkAccessManager::sslErrors, this, &QWebdav::sslErrors);
}

void QWebdav::setConnectionSettings(QWebdavConnectionType connectionType, const QString& hostname,
                                    const QString& rootPath, const QString& username, const QString& password,
                                    int port, const QString& sslCertDigestMd5, const QString& sslCertDigestSha1)
{
    // One trailing slash is dropped because absolutePath() appends paths that begin with one:
    // "/dav/" and "/a" give "/dav/a", not "/dav//a".
    m_rootPath = rootPath;
    if (!m_rootPath.isEmpty() && m_rootPath.endsWith(QLatin1Char('/')))
        m_rootPath.chop(1);

    QString scheme;
    if (connectionType == HTTP)
        scheme = QStringLiteral("http");
    else if (connectionType == HTTPS)
        scheme = QStringLiteral("https");
    m_currentConnectionType = connectionType;

    // Starting from an empty URL keeps a port set by earlier settings from surviving when the new
    // port is a default one.
    m_baseUrl = QUrl();
    m_baseUrl.setScheme(scheme);
    m_baseUrl.setHost(hostname, QUrl::DecodedMode);
    m_baseUrl.setPath(rootPath, QUrl::DecodedMode);
    // A port that the scheme implies stays out of the URL: 443 is left out for HTTPS but written
    // out for HTTP.
    const bool defaultPort = port == 0 || (port == 80 && connectionType == HTTP) || (port == 443 && connectionType == HTTPS);
    if (!defaultPort)
        m_baseUrl.setPort(port);

    m_sslCertDigestMd5 = hexToDigest(sslCertDigestMd5);
    m_sslCertDigestSha1 = hexToDigest(sslCertDigestSha1);
    m_username = username;
    m_password = password;
}

// Replaces both pins for certificate checks still to come. A reply already refused by sslErrors()
// is not sent again; the caller has to repeat the request.
void QWebdav::acceptSslCertificate(const QString& sslCertDigestMd5, const QString& sslCertDigestSha1)
{
    m_sslCertDigestMd5 = hexToDigest(sslCertDigestMd5);
    m_sslCertDigestSha1 = hexToDigest(sslCertDigestSha1);
}

QString QWebdav::hostname() const
{
    return m_baseUrl.host(QUrl::FullyDecoded);
}

int QWebdav::port() const
{
    // Gives -1 when the port was 0 or the default of the scheme, as it is then not part of the
    // URL.
    return m_baseUrl.port();
}

// Turns the stored bits back into a double; memcpy does so without breaking aliasing rules, and
// the acquire pairs with the release in progressChanged(). The value starts at 0 and keeps the
// last upload's fraction after that upload has ended.
double QWebdav::getProgress() const
{
    const quint64 bits = progressBits.loadAcquire();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Bytes 0x0A and 0xFF become "0A:FF", the form hexToDigest() reads back.
QString QWebdav::digestToHex(const QByteArray& input)
{
    return QString::fromLatin1(input.toHex(':').toUpper());
}

// Takes two characters, then two more after each colon: "0A:FF" gives two bytes. It stops at the
// first position where a colon is due but absent, so "0AFF" gives only the byte 0x0A. The case of
// the digits does not matter.
QByteArray QWebdav::hexToDigest(const QString& input)
{
    QString collected = input.left(2);
    for (int i = 2; i < input.size() && input.at(i) == QLatin1Char(':'); i += 3)
        collected += input.mid(i + 1, 2);
    return QByteArray::fromHex(collected.toLatin1());
}

// ---- requests ----

QNetworkRequest QWebdav::requestFor(const QString& path) const
{
    // The path replaces that of the base URL, as absolutePath() already holds the root. Decoded
    // mode takes a percent sign literally: a file named "a%20b" is requested as "a%2520b", so
    // callers pass plain, unencoded names.
    QUrl url = m_baseUrl;
    url.setPath(absolutePath(path), QUrl::DecodedMode);
    return QNetworkRequest(url);
}

QNetworkReply* QWebdav::createRequest(const QString& method, QNetworkRequest& req, QIODevice* outgoingData)
{
    // Length and type headers are set on the caller's request only when there is a body; MKCOL,
    // COPY, MOVE and DELETE go out without them.
    if (outgoingData && outgoingData->size() > 0) {
        req.setHeader(QNetworkRequest::ContentLengthHeader, outgoingData->size());
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=utf-8"));
    }
    return sendCustomRequest(req, method.toLatin1(), outgoingData);
}

QNetworkReply* QWebdav::createRequest(const QString& method, QNetworkRequest& req, const QByteArray& outgoingData)
{
    if (outgoingData.isEmpty())
        return createRequest(method, req, static_cast<QIODevice*>(nullptr));
    // The body is read after this method has returned, so the buffer has to outlive the call. The
    // map lets replyDeleteLater() free it once the reply has finished; the parent frees it if that
    // never happens.
    auto* buffer = new QBuffer(this);
    buffer->setData(outgoingData);
    buffer->open(QIODevice::ReadOnly);
    QNetworkReply* reply = createRequest(method, req, buffer);
    m_outDataDevices.insert(reply, buffer);
    return reply;
}

QNetworkReply* QWebdav::list(const QString& path)
{
    // Depth 1 asks for the collection itself and its direct members.
    return list(path, 1);
}

QNetworkReply* QWebdav::list(const QString& path, int depth)
{
    PropNames props;
    props[QStringLiteral("DAV:")] = QStringList { QStringLiteral("getlastmodified"), QStringLiteral("getcontentlength"),
                                                  QStringLiteral("resourcetype") };
    return propfind(path, props, depth);
}

// The query is inserted as it stands, without escaping, so it has to be well-formed XML; it may
// use the prefix D for the DAV: namespace.
QNetworkReply* QWebdav::search(const QString& path, const QString& query)
{
    QByteArray body = "<?xml version=\"1.0\"?>\r\n<D:searchrequest xmlns:D=\"DAV:\">\r\n";
    body += query.toUtf8();
    body += "</D:searchrequest>\r\n";
    QNetworkRequest req = requestFor(path);
    return createRequest(QStringLiteral("SEARCH"), req, body);
}

QNetworkReply* QWebdav::get(const QString& path)
{
    // No device is registered, so the caller reads the data from the reply, and replyError() is
    // not connected.
    return QNetworkAccessManager::get(requestFor(path));
}

QNetworkReply* QWebdav::get(const QString& path, QIODevice* data)
{
    return get(path, data, 0);
}

QNetworkReply* QWebdav::get(const QString& path, QIODevice* data, quint64 fromRangeInBytes)
{
    QNetworkRequest req = requestFor(path);
    // An offset of 1000 sends "bytes=1000-", the rest of the file from that byte on. The device is
    // not moved to match: data is written wherever it currently stands.
    if (fromRangeInBytes != 0)
        req.setRawHeader("Range", "bytes=" + QByteArray::number(fromRangeInBytes) + "-");
    QNetworkReply* reply = QNetworkAccessManager::get(req);
    // A null device is registered too, so such a download ends as failed instead of leaving its
    // data in the reply.
    m_inDataDevices.insert(reply, data);
    connect(reply, &QNetworkReply::readyRead, this, &QWebdav::replyReadyRead);
    connect(reply, &QNetworkReply::errorOccurred, this, &QWebdav::replyError);
    // A device that goes while its download runs ends the download (from the event loop, not
    // inside the device's destruction).
    if (data) {
        // With the reply as context the connection ends when the reply is destroyed, so the
        // captured pointer is not used after that.
        connect(data, &QObject::destroyed, reply, [reply] {
            if (reply->isRunning())
                reply->abort();
        }, Qt::QueuedConnection);
    }
    return reply;
}

// The device is read while the upload runs, so it has to stay open and alive until the reply has
// finished.
QNetworkReply* QWebdav::put(const QString& path, QIODevice* data)
{
    QNetworkReply* reply = QNetworkAccessManager::put(requestFor(path), data);
    connect(reply, &QNetworkReply::uploadProgress, this, &QWebdav::progressChanged);
    return reply;
}

QNetworkReply* QWebdav::put(const QString& path, const QByteArray& data)
{
    QNetworkReply* reply = QNetworkAccessManager::put(requestFor(path), data);
    connect(reply, &QNetworkReply::uploadProgress, this, &QWebdav::progressChanged);
    return reply;
}

QNetworkReply* QWebdav::propfind(const QString& path, const QByteArray& query, int depth)
{
    QNetworkRequest req = requestFor(path);
    // Depth 2 stands for the whole tree; other values are sent as the number, 0 for the resource
    // alone and 1 for its direct members too.
    req.setRawHeader("Depth", depth == 2 ? QByteArray("infinity") : QByteArray::number(depth));
    return createRequest(QStringLiteral("PROPFIND"), req, query);
}

// Names in the DAV: namespace take the prefix D declared on the root element. Others declare their
// namespace on their own element: name "tag" under key "urn:x" becomes an element tag with xmlns
// "urn:x".
QNetworkReply* QWebdav::propfind(const QString& path, const PropNames& props, int depth)
{
    QByteArray query = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propfind xmlns:D=\"DAV:\" ><D:prop>";
    for (auto ns = props.cbegin(); ns != props.cend(); ++ns) {
        for (const QString& name : ns.value()) {
            if (ns.key() == QLatin1String("DAV:"))
                query += "<D:" + xmlEscaped(name).toUtf8() + "/>";
            else
                query += "<" + xmlEscaped(name).toUtf8() + " xmlns=\"" + xmlEscaped(ns.key()).toUtf8() + "\"/>";
        }
    }
    query += "</D:prop></D:propfind>";
    return propfind(path, query, depth);
}

QNetworkReply* QWebdav::proppatch(const QString& path, const PropValues& props)
{
    QByteArray query = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:proppatch xmlns:D=\"DAV:\" ><D:prop>";
    for (auto ns = props.cbegin(); ns != props.cend(); ++ns) {
        for (auto p = ns.value().cbegin(); p != ns.value().cend(); ++p) {
            const QByteArray name = xmlEscaped(p.key()).toUtf8();
            // A variant that cannot be converted to a string is sent as an empty value.
            const QByteArray value = xmlEscaped(p.value().toString()).toUtf8();
            if (ns.key() == QLatin1String("DAV:"))
                query += "<D:" + name + ">" + value + "</D:" + name + ">";
            else
                query += "<" + name + " xmlns=\"" + xmlEscaped(ns.key()).toUtf8() + "\">" + value + "</" + name + ">";
        }
    }
    query += "</D:prop></D:proppatch>";
    return proppatch(path, query);
}

QNetworkReply* QWebdav::proppatch(const QString& path, const QByteArray& query)
{
    QNetworkRequest req = requestFor(path);
    return createRequest(QStringLiteral("PROPPATCH"), req, query);
}

QNetworkReply* QWebdav::mkdir(const QString& path)
{
    QNetworkRequest req = requestFor(path);
    return createRequest(QStringLiteral("MKCOL"), req);
}

QNetworkReply* QWebdav::copy(const QString& pathFrom, const QString& pathTo, bool overwrite)
{
    return copyOrMove("COPY", pathFrom, pathTo, overwrite);
}

QNetworkReply* QWebdav::move(const QString& pathFrom, const QString& pathTo, bool overwrite)
{
    return copyOrMove("MOVE", pathFrom, pathTo, overwrite);
}

QNetworkReply* QWebdav::copyOrMove(const QByteArray& method, const QString& pathFrom, const QString& pathTo,
                                   bool overwrite)
{
    QNetworkRequest req = requestFor(pathFrom);
    // The target is a complete, percent-encoded URL built from the same base and root as the
    // source, so copies and moves stay on this server.
    QUrl destination = m_baseUrl;
    destination.setPath(absolutePath(pathTo), QUrl::DecodedMode);
    req.setRawHeader("Destination", destination.toEncoded());
    req.setRawHeader("Depth", "infinity");
    req.setRawHeader("Overwrite", overwrite ? "T" : "F");
    return createRequest(QString::fromLatin1(method), req);
}

// Removing a collection removes everything inside it as well.
QNetworkReply* QWebdav::remove(const QString& path)
{
    QNetworkRequest req = requestFor(path);
    return createRequest(QStringLiteral("DELETE"), req);
}

// ---- replies ----

bool QWebdav::drainInto(QNetworkReply* reply, QIODevice* device)
{
    // Reading takes the data out of the reply, so a failed write cannot be repeated.
    const QByteArray data = reply->readAll();
    // Having nothing to write counts as success even without a device, while a write of fewer
    // bytes than given counts as failure.
    return data.isEmpty() || (device && device->write(data) == data.size());
}

QString QWebdav::writeFailure(QIODevice* device)
{
    return device ? QStringLiteral("Cannot write downloaded data: ") + device->errorString()
                  : QStringLiteral("Cannot write downloaded data: the download's file is gone");
}

void QWebdav::failDownload(QNetworkReply* reply, const QString& reason)
{
    // The first reason is kept, and errorChanged is emitted once per failed download.
    if (m_failedDownloads.contains(reply))
        return;
    m_failedDownloads.insert(reply, reason);
    qDebug().noquote() << "Download failed: " + reason;
    emit errorChanged(reason);
}

void QWebdav::replyReadyRead()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply || !m_inDataDevices.contains(reply) || m_failedDownloads.contains(reply))
        return;
    // Smaller amounts wait in the reply: 100000 bytes stay there until at least 256000 have
    // gathered or replyFinished() writes the rest.
    if (reply->bytesAvailable() < kMinimumWriteBytes)
        return;
    QIODevice* device = m_inDataDevices.value(reply);
    if (!drainInto(reply, device)) {
        failDownload(reply, writeFailure(device));
        // The file has to be cancelled before the abort: abort() reports a cancelled operation, on
        // which replyError() forgets the device, and replyFinished() then no longer finds it.
        if (auto* file = qobject_cast<QSaveFile*>(device))
            file->cancelWriting();
        reply->abort();
    }
}

// Connected only for downloads into a device; errors of other requests show in the reply and in
// getLastError().
void QWebdav::replyError(QNetworkReply::NetworkError error)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    if (error == QNetworkReply::OperationCanceledError) {
        // Aborted: the device stays the caller's, untouched.
        m_inDataDevices.remove(reply);
        return;
    }
    // The device stays registered, so replyFinished() can still cancel its file.
    emit errorChanged(reply->errorString());
}

void QWebdav::replyFinished(QNetworkReply* reply)
{
    currentBytesTransferred = 0;
    emit currentBytesTransferredChanged();

    // Stored before users' slots on the manager's finished signal run, so they can already query
    // getLastError() there.
    lastError = reply->error();
    // A finished request can no longer be challenged; its address may be reused by a new reply.
    if (reply == m_authenticator_lastReply)
        m_authenticator_lastReply = nullptr;
    if (reply->error() != QNetworkReply::NoError)
        qDebug().noquote() << "Reply error: " + reply->errorString();

    disconnect(reply, &QNetworkReply::readyRead, this, &QWebdav::replyReadyRead);
    disconnect(reply, &QNetworkReply::errorOccurred, this, &QWebdav::replyError);

    if (m_inDataDevices.contains(reply)) {
        QIODevice* device = m_inDataDevices.value(reply);
        auto* file = qobject_cast<QSaveFile*>(device);
        // Cancelling discards what was written so far and leaves a file already at the target path
        // as it was. Devices other than QSaveFile keep the part they received.
        if (reply->error() != QNetworkReply::NoError || m_failedDownloads.contains(reply)) {
            if (file)
                file->cancelWriting();
        } else if (!device || !drainInto(reply, device)) {
            if (file)
                file->cancelWriting();
            failDownload(reply, writeFailure(device));
        } else if (file) {
            // The commit comes only after drainInto() has written the last piece below the size
            // threshold; an earlier commit would cut off the end of the file.
            if (file->commit()) {
                qDebug().noquote() << " Successfully comitted file: " + file->fileName();
            } else {
                qDebug().noquote() << " Error comitting file: " + file->fileName();
                failDownload(reply, QStringLiteral("Cannot commit file %1: %2").arg(file->fileName(), file->errorString()));
            }
        }
    }
    m_inDataDevices.remove(reply);
    // A download that did not reach its file is a failed download for the users of finished().
    if (m_failedDownloads.remove(reply) > 0 && lastError == QNetworkReply::NoError)
        lastError = QNetworkReply::UnknownContentError;

    // The slot is looked up by name at run time, so renaming it or changing its parameter must be
    // matched here. Queuing keeps the upload buffer alive until the slots on finished have
    // returned.
    QMetaObject::invokeMethod(this, "replyDeleteLater", Qt::QueuedConnection, Q_ARG(QNetworkReply*, reply));
}

// Frees the buffer of an upload body, not the reply itself; a reply without a buffer has no entry
// and nothing happens.
void QWebdav::replyDeleteLater(QNetworkReply* reply)
{
    // The reply is only a key here: it may already be gone.
    if (QIODevice* buffer = m_outDataDevices.take(reply))
        buffer->deleteLater();
}

void QWebdav::progressChanged(qint64 a, qint64 b)
{
    // The total is -1 when unknown and can be 0, so the fraction is updated only for a positive
    // one: 50 of 200 bytes store 0.25 and log 25 percent.
    if (b > 0) {
        const double fraction = double(a) / double(b);
        quint64 bits;
        std::memcpy(&bits, &fraction, sizeof bits);
        progressBits.storeRelease(bits);
        qDebug().noquote() << QStringLiteral("Uploading %1/%2.  %3 %").arg(a).arg(b).arg(fraction * 100);
    }
    // A report of 0 bytes leaves the counter alone; replyFinished() is what resets it.
    if (a > 0)
        currentBytesTransferred = double(a);
    emit currentBytesTransferredChanged();
}

void QWebdav::provideAuthenication(QNetworkReply* reply, QAuthenticator* authenticator)
{
    if (reply == m_authenticator_lastReply) {
        // The server rejected the credentials already given for this very request.
        m_authenticator_lastReply = nullptr;
        reply->abort();
        emit errorChanged(AuthenticationFailedText);
        // The one place where this class deletes a reply; a second deleteLater() by its receiver
        // does no harm.
        reply->deleteLater();
    } else {
        // Remembers the reply, so that another challenge for it is recognised as a rejection of
        // the credentials set below.
        m_authenticator_lastReply = reply;
    }
    authenticator->setUser(m_username);
    authenticator->setPassword(m_password);
}

void QWebdav::sslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    // The pins are compared with the peer's own certificate: a server may put any certificate,
    // a pinned one included, elsewhere in the chain it sends.
    const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
    // Both digests have to be set and to match; with either of them empty, a certificate that
    // fails verification is refused.
    const bool pinned = !m_sslCertDigestMd5.isEmpty() && !m_sslCertDigestSha1.isEmpty() && !peer.isNull()
        && peer.digest(QCryptographicHash::Md5) == m_sslCertDigestMd5
        && peer.digest(QCryptographicHash::Sha1) == m_sslCertDigestSha1;
    if (pinned) {
        // Every error reported for this connection is waived, including an expired certificate or
        // a host name that does not match.
        reply->ignoreSslErrors(errors);
        return;
    }
    // Receivers get the errors while the reply still exists. Calling acceptSslCertificate() from
    // such a slot does not save this reply, which is aborted next; it helps only later requests.
    emit checkSslCertifcate(errors);
    reply->abort();
}
