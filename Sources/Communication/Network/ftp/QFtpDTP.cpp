/*
 * Moves file contents and listings over a second socket, opened by connectToHost or accepted from
 * the listener by setupSocket; both ways end in wireSocket, so later events take the same path.
 * Incoming data goes by the command QFtpPI is running: listing rows become listInfo signals, other
 * data goes to the device or waits for read and readAll. Uploads run through writeData, which the
 * socket's written-bytes reports call again for each further block. When the socket closes, what
 * is left is stored first and CsClosed sent last, because QFtpPI may be holding back the server's
 * final reply until then.
 */
#include "QFtpDTP.h"

#include "Log/LoggingCategories.h"
#include "QFtpPI.h"

#include <QIODevice>
#include <QLocale>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

namespace {
constexpr qint64 kFtpDtpBlockSize = 16384;
}

QFtpDTP::QFtpDTP(QFtpPI* p, QObject* parent)
    : QObject(parent)
    , listener(new QTcpServer(this))
    , pi(p)
{
    listener->setObjectName(QStringLiteral("QFtpDTP active state server"));
    connect(listener, &QTcpServer::newConnection, this, &QFtpDTP::setupSocket);
}

// Sockets are children of this object or of the listener and may still signal while they are
// destroyed, so both are cut off before the members go.
QFtpDTP::~QFtpDTP()
{
    if (socket)
        socket->disconnect(this);
    listener->disconnect(this);
}

// The array is neither copied nor deleted here: it must stay alive until writeData has sent it or
// clearData has dropped the pointer.
void QFtpDTP::setData(QByteArray* ba)
{
    is_ba = true;
    data.ba = ba;
    data.dev = nullptr;
}

// The device is held through a QPointer, so one that is deleted during a transfer reads as null in
// device() instead of dangling.
void QFtpDTP::setDevice(QIODevice* dev)
{
    is_ba = false;
    data.ba = nullptr;
    data.dev = dev;
}

void QFtpDTP::clearData()
{
    is_ba = false;
    data.ba = nullptr;
    data.dev = nullptr;
}

void QFtpDTP::setBytesTotal(qint64 bytes)
{
    bytesTotal = bytes;
    bytesDone = 0;
    emit dataTransferProgress(bytesDone, bytesTotal);
}

// Needs socket to be set already. An accepted active connection is up before it is wired, so its
// connected signal does not come and setupSocket sets connectedOnce itself.
void QFtpDTP::wireSocket()
{
    connect(socket, &QTcpSocket::connected, this, &QFtpDTP::socketConnected);
    connect(socket, &QTcpSocket::readyRead, this, &QFtpDTP::socketReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &QFtpDTP::socketError);
    connect(socket, &QTcpSocket::disconnected, this, &QFtpDTP::socketConnectionClosed);
    connect(socket, &QTcpSocket::bytesWritten, this, &QFtpDTP::socketBytesWritten);
}

void QFtpDTP::connectToHost(const QHostAddress& host, quint16 port)
{
    // Unread bytes of the previous download end here, or they would be taken for the start of the
    // new one.
    bytesFromSocket.clear();
    if (socket) {
        // It may still be in one of its own notifications: it goes once they have returned.
        socket->disconnect(this);
        socket->deleteLater();
    }
    socket = new QTcpSocket(this);
    socket->setObjectName(QStringLiteral("QFtpDTP Passive state socket"));
    // Until this turns true, socketError treats an error as a connection that failed to come up.
    connectedOnce = false;
    wireSocket();
    socket->connectToHost(host, port, QIODevice::ReadWrite);
}

// Returns the port to announce to the server, or -1 if listening fails. Port 0 lets the system
// pick a free one; a listener that is already open keeps its port.
int QFtpDTP::setupListener(const QHostAddress& address)
{
    if (!listener->isListening() && !listener->listen(address, 0))
        return -1;
    return listener->serverPort();
}

// The zero time-out makes this a check without waiting. It lets a connection that has already
// arrived reach setupSocket before the caller goes on to writeData, which does nothing without a
// socket.
void QFtpDTP::waitForConnection()
{
    if (listener->isListening())
        listener->waitForNewConnection(0);
}

void QFtpDTP::setupSocket()
{
    // Only the server we talk to may open the data connection: anybody else who reaches the
    // listening port first is turned away, and the listener keeps waiting.
    const QHostAddress controlPeer = pi->peerAddress();
    while (listener->hasPendingConnections()) {
        QTcpSocket* candidate = listener->nextPendingConnection();
        // The tolerant comparison takes an IPv4 address and its IPv6-mapped form as equal, which
        // matters when one of the two sockets works in IPv6 mode.
        if (!candidate->peerAddress().isEqual(controlPeer, QHostAddress::TolerantConversion)) {
            qCWarning(vkCloud).noquote() << "FTP data connection from" << candidate->peerAddress().toString()
                                         << "refused: not the control connection's peer";
            candidate->abort();
            candidate->deleteLater();
            continue;
        }
        if (socket) {
            // Cut off first, so that late signals of the old socket are not taken for events of
            // the new one.
            socket->disconnect(this);
            socket->deleteLater();
        }
        socket = candidate;
        socket->setObjectName(QStringLiteral("QFtpDTP Active state socket"));
        connectedOnce = true;
        wireSocket();
        // One data connection is enough for a transfer; the next setupListener call opens a new
        // listener.
        listener->close();
        return;
    }
}

// QFtpPI::processReply relies on this to decide whether a transfer-complete reply must wait; no
// socket counts as unconnected.
QAbstractSocket::SocketState QFtpDTP::state() const
{
    return socket ? socket->state() : QAbstractSocket::UnconnectedState;
}

// While connected, the unread bytes are in the socket; after the close they are in
// bytesFromSocket, where socketConnectionClosed put them. read and readAll make the same choice.
qint64 QFtpDTP::bytesAvailable() const
{
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        return socket->bytesAvailable();
    return bytesFromSocket.size();
}

// The caller's buffer must have room for maxlen bytes. A negative result of the socket is passed
// on and not counted as progress.
qint64 QFtpDTP::read(char* out, qint64 maxlen)
{
    qint64 n = 0;
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        n = socket->read(out, maxlen);
    } else {
        n = qMin<qint64>(maxlen, bytesFromSocket.size());
        memcpy(out, bytesFromSocket.constData(), size_t(n));
        bytesFromSocket.remove(0, int(n));
    }
    if (n > 0)
        bytesDone += n;
    return n;
}

QByteArray QFtpDTP::readAll()
{
    QByteArray tmp;
    if (socket && socket->state() == QAbstractSocket::ConnectedState) {
        tmp = socket->readAll();
        bytesDone += tmp.size();
    } else {
        tmp = bytesFromSocket;
        bytesFromSocket.clear();
    }
    return tmp;
}

void QFtpDTP::abortConnection()
{
    // Cleared before the abort, because abort can raise disconnected at once:
    // socketConnectionClosed then finds no device to write to and no further block is requested.
    callWriteData = false;
    clearData();
    if (socket)
        socket->abort();
}

void QFtpDTP::socketConnected()
{
    bytesDone = 0;
    connectedOnce = true;
    emit connectState(CsConnected);
}

// An error after the connection came up sends nothing here unless it is one of the first two
// kinds; the end of such a connection is reported by socketConnectionClosed.
void QFtpDTP::socketError(QAbstractSocket::SocketError e)
{
    if (e == QAbstractSocket::HostNotFoundError)
        emit connectState(CsHostNotFound);
    else if (e == QAbstractSocket::ConnectionRefusedError)
        emit connectState(CsConnectionRefused);
    else if (!connectedOnce)
        // A data connection that never came up (time-out, unreachable network) would otherwise
        // leave the command waiting for ever: it counts as refused.
        emit connectState(CsConnectionRefused);
}

void QFtpDTP::socketConnectionClosed()
{
    // Whatever arrived with the close goes where it belongs (device or listing) first.
    if (socket && socket->isReadable() && socket->bytesAvailable() > 0 && (device() || pi->currentCommand().startsWith(QLatin1String("LIST"))))
        socketReadyRead();
    if (socket && socket->isReadable() && pi->currentCommand().startsWith(QLatin1String("LIST")) && socket->bytesAvailable() > 0
        && pi->abortState != QFtpPI::AbortStarted) {
        // A last row without a line end.
        const QByteArray line = socket->readAll();
        QUrlInfo info;
        if (parseDir(line, QString(), &info))
            emit listInfo(info);
    }
    if (!is_ba && data.dev)
        clearData();
    // A download without a device keeps its last bytes here, so the caller can still read them
    // after the close.
    if (socket && socket->isReadable())
        bytesFromSocket += socket->readAll();
    // Must stay last: QFtpPI may process the held final reply inside this signal and report the
    // command as finished.
    emit connectState(CsClosed);
}

void QFtpDTP::socketBytesWritten(qint64 bytes)
{
    bytesDone += bytes;
    emit dataTransferProgress(bytesDone, bytesTotal);
    // Reading the next block only after a write report keeps a large device from being loaded into
    // memory at once.
    if (callWriteData)
        writeData();
}

void QFtpDTP::dataReadyRead()
{
    writeData();
}

void QFtpDTP::socketReadyRead()
{
    if (!socket)
        return;
    if (pi->currentCommand().isEmpty()) {
        // Data without a command that asked for it.
        socket->close();
        emit connectState(CsClosed);
        return;
    }
    if (pi->abortState == QFtpPI::AbortStarted) {
        // After an abort the data is read and dropped, so that it reaches neither the device nor
        // the listing.
        socket->readAll();
        return;
    }
    if (pi->currentCommand().startsWith(QLatin1String("LIST"))) {
        // A row that has arrived only in part stays in the socket until its line end comes or the
        // connection closes.
        while (socket && socket->canReadLine()) {
            QUrlInfo info;
            const QByteArray line = socket->readLine();
            if (parseDir(line, QString(), &info)) {
                emit listInfo(info);
            } else if (line.endsWith("No such file or directory\r\n")) {
                // Some servers send this text as listing data. It is kept until the reply arrives,
                // when QFtpPI::processReply reports it as an error.
                err = QString::fromLatin1(line);
            }
        }
        return;
    }
    if (device()) {
        while (socket && socket->bytesAvailable() > 0) {
            const QByteArray chunk = socket->readAll();
            if (chunk.isEmpty())
                break;
            bytesDone += chunk.size();
            // Asked for again on each round, since a receiver of the progress signal may have
            // cleared or deleted the device.
            if (QIODevice* dev = device())
                dev->write(chunk);
            emit dataTransferProgress(bytesDone, bytesTotal);
        }
        return;
    }
    // The waiting bytes are added for the report only, as read counts them when they are taken:
    // 1000 read and 500 waiting give 1500.
    emit dataTransferProgress(bytesDone + socket->bytesAvailable(), bytesTotal);
    emit readyRead();
}

// Sends the whole array at once, or one block of the device per call. A device of 40000 bytes goes
// out as 16384, 16384 and 7232; the next read returns 0 at the end and closes the socket, which
// tells the server that the file is complete.
void QFtpDTP::writeData()
{
    if (!socket)
        return;
    if (is_ba) {
        if (data.ba->isEmpty())
            emit dataTransferProgress(0, bytesTotal);
        else
            socket->write(*data.ba);
        // close() lets the written bytes go out before the connection ends.
        socket->close();
        clearData();
        return;
    }
    QIODevice* dev = device();
    if (!dev)
        return;
    // Off while this block is handled, so a written-bytes report raised by the write or the close
    // cannot enter this method again.
    callWriteData = false;
    QByteArray block(int(kFtpDtpBlockSize), Qt::Uninitialized);
    const qint64 n = dev->read(block.data(), kFtpDtpBlockSize);
    if (n > 0) {
        socket->write(block.constData(), n);
    } else if (n == 0 && (dev->isSequential() || !dev->atEnd())) {
        // Nothing now: the device's notification or the next written-bytes report tries again.
    } else {
        // An empty device gives no written-bytes report, so its progress is sent here.
        if (bytesDone == 0 && socket->bytesToWrite() == 0)
            emit dataTransferProgress(0, bytesTotal);
        socket->close();
        clearData();
    }
    callWriteData = device() != nullptr;
}

// Tries the Unix form first, then the DOS form. A line that fits neither, such as "total 12",
// returns false and leaves info untouched.
bool QFtpDTP::parseDir(const QByteArray& buffer, const QString& userName, QUrlInfo* info, const QDateTime& now)
{
    if (buffer.isEmpty())
        return false;
    const QString line = QString::fromLatin1(buffer).trimmed();
    const QLocale posix = QLocale::c();

    // Captures type, permissions, owner, group, size, date and name; the link count is skipped.
    // The name takes the rest of the line, so it may contain spaces.
    static const QRegularExpression unixRow(QStringLiteral(
        "^([\\-dl])([a-zA-Z\\-]{9,9})\\s+\\d+\\s+(\\S*)\\s+(\\S*)\\s+(\\d+)\\s+(\\S+\\s+\\S+\\s+\\S+)\\s+(\\S.*)"));
    QRegularExpressionMatch m = unixRow.match(line);
    if (m.hasMatch()) {
        const QString type = m.captured(1);
        if (type == QLatin1String("d")) {
            info->setDir(true);
            info->setFile(false);
            info->setSymLink(false);
        } else if (type == QLatin1String("-")) {
            info->setDir(false);
            info->setFile(true);
            info->setSymLink(false);
        } else {
            // A link counts as a directory and not as a file, since the row does not say what kind
            // of entry it points to.
            info->setDir(true);
            info->setFile(false);
            info->setSymLink(true);
        }
        QString name = m.captured(7);
        if (info->isSymLink()) {
            // The target is cut off: "latest -> build7" gives the name "latest".
            const int arrow = name.indexOf(QLatin1String(" ->"));
            if (arrow >= 0)
                name.truncate(arrow);
        }
        info->setName(name);
        info->setOwner(m.captured(3));
        info->setGroup(m.captured(4));
        info->setSize(m.captured(5).toLongLong());

        QString date = m.captured(6);
        // Month names are brought to the capitalised form of the C locale: "jan" becomes "Jan".
        date[0] = date.at(0).toUpper();
        static const char* const formats[] = { "MMM dd  yyyy", "MMM dd hh:mm", "MMM  d  yyyy",
                                               "MMM  d hh:mm", "MMM  d yyyy",  "MMM dd yyyy" };
        QDateTime when;
        for (int i = 0; i < 6 && !when.isValid(); ++i) {
            const bool withoutYear = i == 1 || i == 3;
            if (!withoutYear) {
                when = posix.toDateTime(date, QLatin1String(formats[i]));
                continue;
            }
            // Read with the current year (a row of 29 February is valid only in its own year);
            // a result more than a day ahead belongs to last year.
            const QString format = QLatin1String(formats[i]) + QLatin1String(" yyyy");
            when = posix.toDateTime(date + QLatin1Char(' ') + QString::number(now.date().year()), format);
            // With now at 10 January 2024, "Dec 30 23:15" first reads as December 2024, far more
            // than 86400 seconds ahead, and so becomes 30 December 2023. The day of tolerance
            // allows for clocks and time zones that differ.
            if (when.isValid() && when.toSecsSinceEpoch() - now.toSecsSinceEpoch() > 86400)
                when = posix.toDateTime(date + QLatin1Char(' ') + QString::number(now.date().year() - 1), format);
        }
        if (when.isValid())
            info->setLastModified(when);

        // Same order as the nine letters of the row, so "rw-r--r--" sets ReadOwner, WriteOwner,
        // ReadGroup and ReadOther.
        static const int bits[9] = { QUrlInfo::ReadOwner, QUrlInfo::WriteOwner, QUrlInfo::ExeOwner,
                                     QUrlInfo::ReadGroup, QUrlInfo::WriteGroup, QUrlInfo::ExeGroup,
                                     QUrlInfo::ReadOther, QUrlInfo::WriteOther, QUrlInfo::ExeOther };
        const QString letters = m.captured(2);
        int permissions = 0;
        for (int i = 0; i < 9; ++i) {
            if (letters.at(i) == QLatin1Char("rwx"[i % 3]))
                permissions |= bits[i];
        }
        info->setPermissions(permissions);
        const bool owned = info->owner() == userName;
        // Group rights are left out, because the row does not tell whether the user belongs to the
        // group.
        info->setReadable((permissions & QUrlInfo::ReadOther) || ((permissions & QUrlInfo::ReadOwner) && owned));
        info->setWritable((permissions & QUrlInfo::WriteOther) || ((permissions & QUrlInfo::WriteOwner) && owned));
        return true;
    }

    // Matches rows such as "01-15-05  09:30AM  <DIR>  docs", where a file has its size in place of
    // <DIR>.
    static const QRegularExpression dosRow(QStringLiteral(
        "^(\\d\\d-\\d\\d-\\d\\d\\d?\\d?\\ \\ \\d\\d:\\d\\d[AP]M)\\s+(<DIR>|\\d+)\\s+(\\S.*)$"));
    m = dosRow.match(line);
    if (!m.hasMatch())
        return false;
    const QString name = m.captured(3);
    info->setName(name);
    info->setSymLink(name.toLower().endsWith(QLatin1String(".lnk")));
    if (m.captured(2) == QLatin1String("<DIR>")) {
        info->setFile(false);
        info->setDir(true);
    } else {
        info->setFile(true);
        info->setDir(false);
        info->setSize(m.captured(2).toLongLong());
    }
    // These rows carry no permissions, so they are derived from the name's extension.
    int permissions = 0666;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot + 1) : QString();
    if (ext == QLatin1String("exe") || ext == QLatin1String("bat") || ext == QLatin1String("com"))
        permissions = 0777;
    info->setPermissions(permissions);
    info->setReadable(true);
    info->setWritable(info->isFile());

    QDateTime when = posix.toDateTime(m.captured(1), QStringLiteral("MM-dd-yy  hh:mmAP"));
    // Two-digit years are read as 19xx: 05 gives 1905 and is moved to 2005, while 99 stays 1999.
    if (when.isValid() && when.date().year() <= 1970)
        when = when.addYears(100);
    info->setLastModified(when);
    return true;
}
