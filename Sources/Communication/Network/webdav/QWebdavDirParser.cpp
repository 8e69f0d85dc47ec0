/*
 * Turns one WebDAV listing request at a time into a sorted list of items. The public calls check
 * their arguments and go through sendListing(), which resets the shared state and starts the
 * request; replyFinished() then passes the body to parseMultiStatus(), and parseResponse() builds
 * one item per response element. A queued replyDeleteLater() retires the reply, clears m_busy and
 * emits finished(), so the list is to be read after that signal. m_reply marks the current
 * request, and m_abort is checked between the parsing steps to stop early.
 */
#include "QWebdavDirParser.h"

#include "QWebdav.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QLocale>
#include <QMetaObject>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QUrl>

#include <algorithm>

namespace {
// Looks at direct children only and compares the name without its prefix, so "D:href" and "href"
// both match "href". Returns a null element when there is none.
QDomElement firstChild(const QDomElement& parent, const QString& localName)
{
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == localName)
            return e;
    }
    return QDomElement();
}

// Collects matches at any depth in document order. The search also goes on inside an element that
// matched.
QList<QDomElement> descendants(const QDomElement& parent, const QString& localName)
{
    QList<QDomElement> found;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.localName() == localName)
            found << e;
        found << descendants(e, localName);
    }
    return found;
}

// An href as a path: an absolute URL is reduced to its decoded path.
QString hrefPath(const QString& name)
{
    if (name.startsWith(QLatin1String("http")))
        return QUrl(name).path(QUrl::FullyDecoded);
    return name;
}
} // namespace

QWebdavDirParser::QWebdavDirParser(QObject* parent)
    : QObject(parent)
{
}

// A reply that is still current is left to the event loop to delete; one that was already parsed
// has been handed to replyDeleteLater() and m_reply is null.
QWebdavDirParser::~QWebdavDirParser()
{
    if (m_reply)
        m_reply->deleteLater();
}

// Without a current reply this is true, which can be earlier than finished(): m_reply is cleared
// after parsing, while m_busy holds until the reply is retired.
bool QWebdavDirParser::isFinished() const
{
    return m_reply ? m_reply->isFinished() : true;
}

bool QWebdavDirParser::listDirectory(QWebdav* pWebdav, const QString& path)
{
    // A refused call returns before sendListing(), so the previous list and path stay as they
    // were. The trailing "/" is required because isRequestedFolder() compares against the path
    // exactly as given here.
    if (m_busy || m_reply || !pWebdav || path.isEmpty() || !path.endsWith(QLatin1Char('/')))
        return false;
    return sendListing(pWebdav, path, false, 1);
}

bool QWebdavDirParser::listItem(QWebdav* pWebdav, const QString& path)
{
    if (m_busy || m_reply || !pWebdav || path.isEmpty())
        return false;
    // Depth 0 asks for the resource alone, so the requested entry has to be kept; with the flag
    // false it would be dropped as the listed folder.
    return sendListing(pWebdav, path, true, 0);
}

bool QWebdavDirParser::getDirectoryInfo(QWebdav* pWebdav, const QString& path)
{
    return path.endsWith(QLatin1Char('/')) && listItem(pWebdav, path);
}

// The trailing "/" alone tells a file path from a folder path; the server is not asked. An empty
// path passes this test and is refused by listItem().
bool QWebdavDirParser::getFileInfo(QWebdav* pWebdav, const QString& path)
{
    return !path.endsWith(QLatin1Char('/')) && listItem(pWebdav, path);
}

bool QWebdavDirParser::sendListing(QWebdav* pWebdav, const QString& path, bool includeRequestedUri, int depth)
{
    m_dirList.clear();
    m_webdav = pWebdav;
    m_path = path;
    m_busy = true;
    m_abort = false;
    m_includeRequestedURI = includeRequestedUri;
    m_reply = depth == 1 ? m_webdav->list(path) : m_webdav->list(path, depth);
    connect(m_reply, &QNetworkReply::finished, this, &QWebdavDirParser::replyFinished);
    return true;
}

void QWebdavDirParser::abort()
{
    // Set before the reply is aborted, because QNetworkReply::abort() can emit finished() at once:
    // replyFinished() then runs while m_reply is still set and has to see the flag to return
    // without parsing.
    m_abort = true;
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        reply->abort();
        m_reply = nullptr;
    }
    m_busy = false;
}

void QWebdavDirParser::replyFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    // A reply that is no longer the current one is retired without being parsed, so it cannot add
    // to the list of a later request.
    if (reply != m_reply) {
        replyDeleteLater(reply);
        return;
    }
    if (m_abort)
        return;

    QMutexLocker lock(&m_mutex);
    const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    // A cancelled operation is not reported as an error.
    if (reply->error() != QNetworkReply::NoError && reply->error() != QNetworkReply::OperationCanceledError) {
        const QString text = reply->errorString();
        const int at = text.indexOf(QLatin1String("server replied:"));
        // Shortens the message to the server's own words, keeping the one character before the
        // marker. If the marker is missing (-1) or at the very start, the whole text is sent.
        emit errorChanged(at > 0 ? text.mid(at - 1) : text);
    } else {
        const QByteArray data = reply->readAll();
        // A body of another content type leaves the list empty without an errorChanged();
        // finished() still follows.
        if (contentType.contains(QLatin1String("xml")))
            parseMultiStatus(data);
    }
    m_reply = nullptr;
    lock.unlock();
    // Queued, so the reply is retired only after this slot has returned to the event loop.
    QMetaObject::invokeMethod(this, "replyDeleteLater", Qt::QueuedConnection, Q_ARG(QNetworkReply*, reply));
}

void QWebdavDirParser::replyDeleteLater(QNetworkReply* reply)
{
    if (!reply)
        return;
    if (reply->isFinished() && reply->bytesToWrite() == 0 && reply->bytesAvailable() == 0) {
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        // Cleared before the signal, so a slot connected to finished() can start the next listing
        // straight away.
        m_busy = false;
        emit finished();
        return;
    }
    // Unread data would keep the condition above false, so it is discarded and the check is queued
    // again.
    reply->readAll();
    reply->close();
    QMetaObject::invokeMethod(this, "replyDeleteLater", Qt::QueuedConnection, Q_ARG(QNetworkReply*, reply));
}

bool QWebdavDirParser::isRequestedFolder(const QString& path) const
{
    // An exact comparison: with root "/dav" and listed path "/a/", only "/dav/a/" matches, not
    // "/dav/a".
    return path == m_webdav->rootPath() + m_path;
}

// Also rejects "/", the name parseResponse() gives to a path without segments.
bool QWebdavDirParser::usableName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QLatin1Char('\\')))
        return false;
    return std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

void QWebdavDirParser::parseMultiStatus(const QByteArray& data)
{
    if (m_abort)
        return;
    QDomDocument doc;
    // The second argument turns on namespace processing; without it localName() and namespaceURI()
    // are empty and no element would be recognised. A body that is not well-formed XML leaves the
    // list empty.
    if (!doc.setContent(data, true))
        return;
    for (QDomNode node = doc.documentElement().firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (m_abort)
            return;
        const QDomElement response = node.toElement();
        if (response.isNull())
            continue;
        const QDomElement href = firstChild(response, QStringLiteral("href"));
        if (href.isNull() || href.text().isEmpty())
            continue;
        const QString name = QUrl::fromPercentEncoding(href.text().toUtf8());
        if (!m_includeRequestedURI && isRequestedFolder(hrefPath(name)))
            continue;
        QWebdavItem item;
        if (!parseResponse(response, name, &item))
            continue;
        if (!m_includeRequestedURI) {
            // The listed folder written without its trailing "/".
            if (item.isDir() && !name.endsWith(QLatin1Char('/')) && isRequestedFolder(hrefPath(name) + "/"))
                continue;
            // Names become local file names when items are fetched.
            if (!usableName(item.name()))
                continue;
        }
        // An abort during the loop leaves the items added so far in the list, unsorted.
        m_dirList.append(item);
    }
    std::sort(m_dirList.begin(), m_dirList.end());
}

// Starts from a file of size 0 without a date and lets the properties found override that. With
// root "/dav", "/dav/a/b.txt" gives path "/a/b.txt", name "b.txt" and extension "TXT".
bool QWebdavDirParser::parseResponse(const QDomElement& response, const QString& name, QWebdavItem* item)
{
    QString path = hrefPath(name);
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString itemName = segments.isEmpty() ? QStringLiteral("/") : segments.last();

    bool isDir = false;
    quint64 size = 0;
    QDateTime lastModified;
    for (const QDomElement& propstat : descendants(response, QStringLiteral("propstat"))) {
        const QDomElement status = firstChild(propstat, QStringLiteral("status"));
        if (status.isNull() || m_abort)
            return false;
        const QStringList words = status.text().split(QLatin1Char(' '));
        // The second word of the status line is the code: "HTTP/1.1 404 Not Found" gives 404. A
        // line without a second word gives 0 and its properties are still read.
        const int code = words.size() > 1 ? words.at(1).toInt() : 0;
        // A server groups the properties it does not have under 404; they are skipped while the
        // other groups of the same response still count.
        if (code == 404)
            continue;
        const QDomElement prop = firstChild(propstat, QStringLiteral("prop"));
        if (prop.isNull())
            return false;
        for (QDomElement p = prop.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
            if (m_abort)
                return false;
            if (p.namespaceURI() != QLatin1String("DAV:"))
                continue;
            if (p.localName() == QLatin1String("getcontentlength"))
                size = p.text().toULongLong();
            else if (p.localName() == QLatin1String("getlastmodified"))
                lastModified = parseDateTime(p.text(), p.attribute(QStringLiteral("dt")));
            else if (p.localName() == QLatin1String("resourcetype") && !firstChild(p, QStringLiteral("collection")).isNull())
                isDir = true;
        }
    }

    QString ext;
    if (isDir) {
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
    } else {
        const int dot = itemName.lastIndexOf(QLatin1Char('.'));
        // Only the part after the last dot counts: "a.tar.gz" gives "GZ". A name without a dot has
        // an empty extension.
        if (dot >= 0)
            ext = itemName.mid(dot + 1).toUpper();
    }
    // Cuts by length alone, so it relies on the path beginning with the client's root.
    path.remove(0, m_webdav->rootPath().size());
    *item = QWebdavItem(path, itemName, ext, isDir, lastModified, size);
    return true;
}

// Tries the typed forms first, then fixed slices of the text, each only while the result is
// invalid. Names are read in English whatever the system locale, and an input that fits no form
// gives an invalid date.
QDateTime QWebdavDirParser::parseDateTime(const QString& input, const QString& type)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QDateTime result;
    if (type == QLatin1String("dateTime.tz"))
        result = QDateTime::fromString(input, Qt::ISODate);
    if (!result.isValid() && type == QLatin1String("dateTime.rfc1123"))
        result = english.toDateTime(input, QLocale::LongFormat);
    if (result.isValid())
        return result.toLocalTime();

    // The forms without a zone in the pattern: a zone of "GMT" or "Z" after the clock means UTC.
    const QString trimmed = input.trimmed();
    const bool utc = trimmed.endsWith(QLatin1String(" GMT")) || trimmed.endsWith(QLatin1String(" UTC"))
        || trimmed.endsWith(QLatin1Char('Z'));
    const auto withZone = [utc](QDateTime value) {
        if (!value.isValid())
            return value;
        if (utc) {
            // Keeps the clock reading and only relabels it as UTC; toLocalTime() then does the
            // shift. At UTC+1, "10:20:30 GMT" becomes 11:20:30.
            value.setTimeSpec(Qt::UTC);
            return value.toLocalTime();
        }
        return value;
    };
    // "Mon, 12 Jan 2015 10:20:30" is exactly 25 characters, so the slice drops the zone, which the
    // pattern could not match.
    result = withZone(english.toDateTime(input.left(25), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")));
    if (!result.isValid())
        result = withZone(english.toDateTime(input.left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    // Skips the five characters of "Mon, ", so the weekday no longer has to be readable or fit the
    // date.
    if (!result.isValid())
        result = withZone(english.toDateTime(input.mid(5, 20), QStringLiteral("d MMM yyyy hh:mm:ss")));
    if (!result.isValid()) {
        // Date and clock are read apart, at offsets 5 and 17 of the same layout. With a valid date
        // and an unreadable clock, QDateTime takes midnight.
        const QDate date = english.toDate(input.mid(5, 11), QStringLiteral("d MMM yyyy"));
        const QTime time = english.toTime(input.mid(17, 8), QStringLiteral("hh:mm:ss"));
        result = withZone(QDateTime(date, time));
    }
    return result;
}
