/*
 * Runs the control connection as a small state machine: sendCommands takes a batch of lines,
 * startNextCmd writes one, and readyRead collects the reply that processReply uses to choose the
 * next step. The batch ends with the finished signal once no line is left. Two flags tie this to
 * the data connection: waitForDtpToConnect holds back the next line until the connection is up,
 * and waitForDtpToClose holds back the final reply until the data has arrived. A batch is accepted
 * only in the Idle state, first reached through the server's 2xx greeting. Many signals are
 * delivered at once, so receivers can change the state in the middle of a method.
 */
#include "QFtpPI.h"

#include "Log/LoggingCategories.h"
#include "QFtp.h"

#include <QRegularExpression>

// The data side gets this object as its back pointer and asks it for the current command, the
// abort state and the server's address.
QFtpPI::QFtpPI(QObject* parent)
    : QObject(parent)
    , dtp(this)
{
    commandSocket.setObjectName(QStringLiteral("QFtpPI_socket"));
    connect(&commandSocket, &QTcpSocket::hostFound, this, &QFtpPI::hostFound);
    connect(&commandSocket, &QTcpSocket::connected, this, &QFtpPI::connected);
    connect(&commandSocket, &QTcpSocket::disconnected, this, &QFtpPI::connectionClosed);
    connect(&commandSocket, &QTcpSocket::readyRead, this, &QFtpPI::readyRead);
    connect(&commandSocket, &QAbstractSocket::errorOccurred, this,
            QOverload<QAbstractSocket::SocketError>::of(&QFtpPI::error));
    connect(&dtp, &QFtpDTP::connectState, this, &QFtpPI::dtpConnectState);
}

QFtpPI::~QFtpPI()
{
    // Sockets that close while the members go report to nobody.
    commandSocket.disconnect(this);
    dtp.disconnect(this);
}

void QFtpPI::connectToHost(const QString& host, quint16 port)
{
    emit connectState(QFtp::HostLookup);
    commandSocket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

// Returns false only if lines of an earlier batch are still unsent. Without a usable session it
// returns true after emitting the error, so true does not mean that the lines were sent.
bool QFtpPI::sendCommands(const QStringList& cmds)
{
    if (!pendingCommands.isEmpty())
        return false;
    // An empty list is not enough: before the greeting, or while the last line awaits its reply,
    // the state is not Idle.
    if (commandSocket.state() != QTcpSocket::ConnectedState || state != Idle) {
        emit error(QFtp::NotConnected, QFtp::tr("Not connected"));
        return true;
    }
    pendingCommands = cmds;
    startNextCmd();
    return true;
}

void QFtpPI::clearPendingCommands()
{
    // Emptied before the abort, because closing the data socket can call back into dtpConnectState
    // at once, and a held reply processed there would start the next line.
    pendingCommands.clear();
    dtp.abortConnection();
    currentCmd.clear();
    state = Idle;
}

// The unsent lines are dropped in any case, but ABOR goes out once: a repeated call during an
// abort stops at the state check. For an upload the data connection is cut at once; for a download
// QFtpDTP discards what still arrives.
void QFtpPI::abort()
{
    pendingCommands.clear();
    if (abortState != None)
        return;
    if (commandSocket.state() != QTcpSocket::ConnectedState)
        return;  // nothing runs on the server
    abortState = AbortStarted;
    qCDebug(vkCloud) << "FTP -> ABOR";
    commandSocket.write("ABOR\r\n", 6);
    if (currentCmd.startsWith(QLatin1String("STOR ")))
        dtp.abortConnection();
}

void QFtpPI::hostFound()
{
    emit connectState(QFtp::Connecting);
}

void QFtpPI::connected()
{
    // The socket is up but the session is not: processReply leaves Begin when the 2xx greeting has
    // been read.
    state = Begin;
    // Command lines are short and each waits for its answer, so they should not be delayed to be
    // joined with later data.
    commandSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    emit connectState(QFtp::Connected);
}

void QFtpPI::connectionClosed()
{
    commandSocket.close();
    // Both values are taken before the signal below, whose receivers may change the members, and
    // before the reset clears them.
    const bool commandInFlight = state == Waiting || !pendingCommands.isEmpty() || waitForDtpToConnect;
    const bool quitting = currentCmd.startsWith(QLatin1String("QUIT"));
    emit connectState(QFtp::Unconnected);
    if (!commandInFlight)
        return;
    // The server went away in the middle of a command: without a report the command would
    // wait for ever. A server that closes after QUIT without answering has done what was asked.
    pendingCommands.clear();
    waitForDtpToConnect = false;
    waitForDtpToClose = false;
    replyText.clear();
    currentCmd.clear();
    state = Begin;
    // The flags are already down, so the CsClosed this can raise does not process a held reply of
    // the lost session.
    dtp.abortConnection();
    if (quitting)
        emit finished(QFtp::tr("Connection closed"));
    else
        emit error(QFtp::UnknownError, QFtp::tr("Connection closed by the server"));
}

void QFtpPI::delayedCloseFinished()
{
    emit connectState(QFtp::Unconnected);
}

void QFtpPI::error(QAbstractSocket::SocketError e)
{
    if (e == QAbstractSocket::HostNotFoundError) {
        emit connectState(QFtp::Unconnected);
        emit error(QFtp::HostNotFound, QFtp::tr("Host %1 not found").arg(commandSocket.peerName()));
    } else if (e == QAbstractSocket::ConnectionRefusedError) {
        emit connectState(QFtp::Unconnected);
        emit error(QFtp::ConnectionRefused, QFtp::tr("Connection refused to host %1").arg(commandSocket.peerName()));
    } else if (e == QAbstractSocket::SocketTimeoutError) {
        // A time-out shares the error code of a refused connection; only the text tells them
        // apart.
        emit connectState(QFtp::Unconnected);
        emit error(QFtp::ConnectionRefused, QFtp::tr("Connection timed out to host %1").arg(commandSocket.peerName()));
    }
}

void QFtpPI::readyRead()
{
    // Replies are read by one loop only: a notification raised while a reply is processed (a
    // data connection closing at once) leaves the remaining lines to the loop under way.
    if (waitForDtpToClose || reading)
        return;
    reading = true;
    while (commandSocket.canReadLine()) {
        QString line = QString::fromLatin1(commandSocket.readLine());
        // An empty replyText marks the start of a new reply, whose code must be read. If text is
        // there already, a multi-line reply is being resumed and the stored code stays valid.
        if (replyText.isEmpty()) {
            if (line.size() < 3) {
                continue;  // not a reply line: dropped
            }
            const int c0 = line.at(0).digitValue();
            const int c1 = line.at(1).digitValue();
            const int c2 = line.at(2).digitValue();
            // digitValue gives -1 for anything but a digit, so lines that do not begin with a
            // number fail here too.
            if (c0 < 1 || c0 > 5 || c1 < 0 || c1 > 5 || c2 < 0 || c2 > 9)
                continue;  // not a reply line: dropped
            replyCode[0] = c0;
            replyCode[1] = c1;
            replyCode[2] = c2;
        }
        // The prefixes come from the reply's stored code: a reply resumed in a later read starts
        // with a line of its own (a continuation line may carry no code at all).
        const QString code = QString::number(100 * replyCode[0] + 10 * replyCode[1] + replyCode[2]);
        const QString endOfMultiLine = code + QLatin1Char(' ');
        const QString continuation = code + QLatin1Char('-');
        bool complete = true;
        // A reply ends at the line with its code and a space. "211-Features", " SIZE" and "211
        // End" give the text "Features", " SIZE" and "End", with the inner line ends kept.
        while (line.left(4) != endOfMultiLine) {
            if (line.left(4) == continuation)
                replyText += line.mid(4);
            else
                replyText += line;
            if (!commandSocket.canReadLine()) {
                complete = false;
                break;
            }
            line = QString::fromLatin1(commandSocket.readLine());
        }
        if (!complete)
            break;  // the rest of the reply comes with a later notification
        replyText += line.mid(4);
        if (replyText.endsWith(QLatin1String("\r\n")))
            replyText.chop(2);
        if (!processReply())
            break;  // held until the data connection has closed
        // Needed after each processed reply, or the next one would be taken for its continuation.
        replyText.clear();
    }
    reading = false;
}

// Returns false only when the reply is held for the data connection; the caller must then keep
// replyText, because this method runs again with the same reply after the close.
bool QFtpPI::processReply()
{
    const int replyCodeInt = 100 * replyCode[0] + 10 * replyCode[1] + replyCode[2];
    qCDebug(vkCloud).noquote() << "FTP <-" << replyCodeInt << replyText;

    // A transfer-complete reply waits until the data connection has delivered everything.
    if ((replyCodeInt == 226 || (replyCodeInt == 250 && currentCmd.startsWith(QLatin1String("RETR"))))
        && dtp.state() != QTcpSocket::UnconnectedState) {
        waitForDtpToClose = true;
        return false;
    }

    // An abort expects two replies. With 426 and then 226, the first ends the interrupted command
    // through the normal path below, and the second, the answer to ABOR, is swallowed here.
    switch (abortState) {
    case AbortStarted:
        abortState = WaitForAbortToFinish;
        break;
    case WaitForAbortToFinish:
        abortState = None;
        return true;
    default:
        break;
    }

    switch (state) {
    case Begin:
        // A preliminary greeting such as 120 changes nothing; the 220 that follows opens the
        // session.
        if (replyCode[0] != 2)
            return true;
        state = Idle;
        emit finished(QFtp::tr("Connected to host %1").arg(commandSocket.peerName()));
        break;
    case Waiting:
        // 202 starts with a 2, but it means that the server did not carry out the command.
        if (replyCodeInt == 202) {
            state = Failure;
        } else {
            // Indexed by the first digit: 1 announces a further reply, 2 is success, 3 asks for
            // the next line (331 after USER, then PASS), 4 and 5 are failures. Entry 0 is a
            // filler, as readyRead accepts codes from 1 up.
            static const State byFirstDigit[6] = { Failure, Waiting, Success, Idle, Failure, Failure };
            state = byFirstDigit[replyCode[0]];
        }
        break;
    default:
        return true;  // nobody asked
    }

    emit rawFtpReply(replyCodeInt, replyText);

    // The reply to a raw command is passed on above but not interpreted, so a 227 here opens no
    // data connection.
    if (rawCommand) {
        rawCommand = false;
    } else if (replyCodeInt == 227) {
        // Only the port is taken from the reply: the data connection goes to the server of the
        // control connection, whatever address the reply names.
        static const QRegularExpression numbers(QStringLiteral("(\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)"));
        const QRegularExpressionMatch m = numbers.match(replyText);
        if (m.hasMatch()) {
            // The last two numbers are the high and low byte of the port: 19,137 gives 19 * 256 +
            // 137 = 5001.
            const quint16 port = quint16((m.captured(5).toUInt() << 8) + m.captured(6).toUInt());
            // Set before connecting, so that the startNextCmd call further down holds the transfer
            // command back until the connection is up.
            waitForDtpToConnect = true;
            dtp.connectToHost(commandSocket.peerAddress(), port);
        }
    } else if (replyCodeInt == 229) {
        const int open = replyText.indexOf(QLatin1Char('('));
        if (open >= 0 && open + 1 < replyText.size()) {
            const QChar delimiter = replyText.at(open + 1);
            // The first character after the bracket is the separator: "(|||5001|)" splits into
            // three empty parts and then 5001, at index 3. A missing or unreadable part gives port
            // 0.
            const QStringList parts = replyText.mid(open + 1).split(delimiter);
            const quint16 port = quint16(parts.value(3).toUInt());
            waitForDtpToConnect = true;
            dtp.connectToHost(commandSocket.peerAddress(), port);
        }
    } else if (replyCodeInt == 230) {
        if (currentCmd.startsWith(QLatin1String("USER ")) && !pendingCommands.isEmpty()
            && pendingCommands.first().startsWith(QLatin1String("PASS ")))
            pendingCommands.removeFirst();  // logged in without a password
        emit connectState(QFtp::LoggedIn);
    } else if (replyCodeInt == 213) {
        // Other commands can be answered with 213 as well; only the answer to SIZE is the total
        // for the progress reports.
        if (currentCmd.startsWith(QLatin1String("SIZE ")))
            dtp.setBytesTotal(replyText.simplified().toLongLong());
    } else if (replyCode[0] == 1 && currentCmd.startsWith(QLatin1String("STOR "))) {
        // The server is ready for the upload. An active connection that has already arrived is
        // accepted first, so writeData has a socket for the first block; the later blocks follow
        // by themselves.
        dtp.waitForConnection();
        dtp.writeData();
    }

    // Receivers of the signals above may have sent the next line already.
    switch (state) {
    case Success:
        state = Idle;
        Q_FALLTHROUGH();
    case Idle:
        // A listing can fail in its data although the server reports success, so this error is
        // raised before the next line starts.
        if (dtp.hasError()) {
            const QString text = dtp.errorMessage();
            dtp.clearError();
            emit error(QFtp::UnknownError, text);
        }
        startNextCmd();
        break;
    case Waiting:
        break;
    case Failure:
        // The server does not know the extended form: the plain one is tried at once, and the
        // cleared flag keeps startNextCmd from turning it into EPSV again.
        if (currentCmd.startsWith(QLatin1String("EPSV"))) {
            transferConnectionExtended = false;
            pendingCommands.prepend(QStringLiteral("PASV\r\n"));
        } else if (currentCmd.startsWith(QLatin1String("EPRT"))) {
            // Over IPv6 the plain PORT cannot express the address, so startNextCmd then ends in
            // its "not possible" error.
            transferConnectionExtended = false;
            pendingCommands.prepend(QStringLiteral("PORT\r\n"));
        } else {
            emit error(QFtp::UnknownError, replyText);
        }
        // Lines still in the list go out even after an error, unless a receiver of the signal has
        // cleared them. If a receiver has sent a line itself, the state is Waiting and nothing
        // more is sent here.
        if (state != Waiting) {
            state = Idle;
            startNextCmd();
        }
        break;
    default:
        break;
    }
    return true;
}

bool QFtpPI::startNextCmd()
{
    if (waitForDtpToConnect)
        return true;  // the next line goes once the data connection is up
    if (pendingCommands.isEmpty()) {
        currentCmd.clear();
        emit finished(replyText);
        return false;
    }
    // PORT and PASV are placeholders in the list; the line really sent is built here, when the
    // local address and the listening port are known. The entry stays in the list until the line
    // is ready.
    currentCmd = pendingCommands.first();
    QHostAddress local = commandSocket.localAddress();
    // An IPv6 scope names an interface of this machine and means nothing to the server.
    local.setScopeId(QString());
    const bool ipv6 = local.protocol() == QAbstractSocket::IPv6Protocol;

    if (currentCmd.startsWith(QLatin1String("PORT"))) {
        if ((ipv6 && !transferConnectionExtended) || (!ipv6 && local.protocol() != QAbstractSocket::IPv4Protocol)) {
            currentCmd.clear();
            emit error(QFtp::UnknownError, QFtp::tr("Active mode is not possible on this connection"));
            return false;
        }
        // Listens on the address the control connection uses, which is the one announced to the
        // server.
        const int port = dtp.setupListener(commandSocket.localAddress());
        if (port < 0) {
            currentCmd.clear();
            emit error(QFtp::UnknownError, QFtp::tr("Cannot listen for the data connection"));
            return false;
        }
        if (ipv6) {
            currentCmd = QStringLiteral("EPRT |2|%1|%2|").arg(local.toString()).arg(port);
        } else {
            const quint32 ip = local.toIPv4Address();
            // The address and port go out as single bytes: port 50000 becomes 195,80, since 195 *
            // 256 + 80 = 50000.
            currentCmd = QStringLiteral("PORT %1,%2,%3,%4,%5,%6")
                             .arg((ip >> 24) & 0xff).arg((ip >> 16) & 0xff).arg((ip >> 8) & 0xff).arg(ip & 0xff)
                             .arg((port >> 8) & 0xff).arg(port & 0xff);
        }
        currentCmd += QLatin1String("\r\n");
    } else if (currentCmd.startsWith(QLatin1String("PASV")) && ipv6 && transferConnectionExtended) {
        currentCmd = QStringLiteral("EPSV\r\n");
    }

    pendingCommands.removeFirst();
    state = Waiting;
    // The password must not reach the log.
    if (currentCmd.startsWith(QLatin1String("PASS ")))
        qCDebug(vkCloud) << "FTP -> PASS (hidden)";
    else
        qCDebug(vkCloud).noquote() << "FTP ->" << currentCmd.trimmed();
    commandSocket.write(currentCmd.toLatin1());
    return true;
}

void QFtpPI::dtpConnectState(int s)
{
    switch (s) {
    case QFtpDTP::CsClosed:
        // The data is complete now, so the held reply is processed. The readyRead call after it
        // picks up reply lines that were left in the socket meanwhile, for which no new
        // notification may come.
        if (waitForDtpToClose) {
            waitForDtpToClose = false;
            if (!processReply())
                return;
            replyText.clear();
        }
        readyRead();
        break;
    case QFtpDTP::CsConnected:
        // Cleared first, because startNextCmd returns without sending anything while the flag is
        // set.
        waitForDtpToConnect = false;
        startNextCmd();
        break;
    case QFtpDTP::CsHostNotFound:
    case QFtpDTP::CsConnectionRefused:
        emit error(QFtp::ConnectionRefused, QFtp::tr("Connection refused for data connection"));
        // Released after a failure too, or the flag would block all later lines.
        waitForDtpToConnect = false;
        startNextCmd();
        break;
    default:
        break;
    }
}
