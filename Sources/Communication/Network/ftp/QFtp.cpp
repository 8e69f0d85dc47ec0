/*
 * Runs FTP operations one after another and reports them by signals. A public operation turns its
 * arguments into control lines at once, wraps them in a QFtpCommand and returns an id; the work
 * starts later from the event loop. The head of the pending list is the current command, and
 * startedId tells whether it has begun. Its lines go to the protocol interpreter, whose finished
 * and error signals come back through the private handlers to finishHead, which removes the head
 * and starts the next one. A failure drops whatever was queued behind it.
 */
#include "QFtp.h"

#include "Log/LoggingCategories.h"
#include "QFtpPrivate.h"

#include <QAtomicInt>
#include <QTimer>

namespace {
// Shared by every client of the process: the first command ever made gets 1.
QAtomicInt qftpIdCounter(0);

// Control lines end at a line break, so an argument holding one would turn into several commands:
// cd("a\r\nDELE b") would send a CWD and then a DELE.
bool qftpHasLineBreak(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a.contains(QLatin1Char('\r')) || a.contains(QLatin1Char('\n')))
            return true;
    }
    return false;
}
} // namespace

// The command keeps its own byte array on the heap, so the caller's may go away while the upload
// waits. The counter returns its old value, hence the + 1: ids begin at 1, and 0 stays free to
// mean "no command" in startedId and currentId().
QFtpCommand::QFtpCommand(QFtp::Command cmd, const QStringList& raw, const QByteArray& ba)
    : id(qftpIdCounter.fetchAndAddOrdered(1) + 1)
    , command(cmd)
    , rawCmds(raw)
    , is_ba(true)
{
    data.ba = new QByteArray(ba);
}

QFtpCommand::QFtpCommand(QFtp::Command cmd, const QStringList& raw, QIODevice* dev)
    : id(qftpIdCounter.fetchAndAddOrdered(1) + 1)
    , command(cmd)
    , rawCmds(raw)
    , is_ba(false)
{
    data.dev = dev;
}

// Only the byte array belongs to the command. A device stays the caller's and is not deleted here.
QFtpCommand::~QFtpCommand()
{
    if (is_ba)
        delete data.ba;
}

QFtpPrivate::QFtpPrivate(QFtp* q)
    : errorString(QFtp::tr("Unknown error"))
    , q_ptr(q)
{
}

int QFtpPrivate::addCommand(QFtpCommand* cmd)
{
    pending.append(cmd);
    // The first command always starts from the event loop, never inside the caller's call.
    if (pending.size() == 1)
        QTimer::singleShot(0, q_ptr, [this] { _q_startNextCommand(); });
    return cmd->id;
}

// Entered from the timer of addCommand and directly from finishHead. Commands that need no server
// reply finish inside this call, which deletes c and may already start the next command, so those
// branches return at once.
void QFtpPrivate::_q_startNextCommand()
{
    QFtp* q = q_ptr;
    if (pending.isEmpty())
        return;
    QFtpCommand* c = pending.first();
    // A receiver of commandFinished that queues into an empty list arms the timer, and finishHead
    // then starts that command directly. The timer's later call finds it already started and must
    // not send it twice.
    if (startedId == c->id)
        return;
    startedId = c->id;

    error = QFtp::NoError;
    errorString = QFtp::tr("Unknown error");
    // Bytes left unread by the previous transfer are dropped here. A caller of get() without a
    // device has to read them by the time its commandFinished handler returns if another command
    // is waiting.
    if (pi.dtp.bytesAvailable() > 0)
        pi.dtp.readAll();
    pi.dtp.clearData();
    emit q->commandStarted(c->id);

    // The refusal is reported only after commandStarted, so receivers see the same started and
    // finished pair as for a command that was sent.
    if (!c->refusal.isEmpty()) {
        failHead(QFtp::UnknownError, c->refusal);
        return;
    }

    // Through a proxy the real target travels in the user name. With host "h" and port 2121, "USER
    // bob\r\n" is trimmed of its line end and becomes "USER bob@h:2121\r\n"; ports 0 and 21 are
    // left out.
    if (c->command == QFtp::Login && !proxyHost.isEmpty()) {
        QString loginString = c->rawCmds.first().trimmed();
        loginString += QLatin1Char('@') + host;
        if (port && port != 21)
            loginString += QLatin1Char(':') + QString::number(port);
        loginString += QLatin1String("\r\n");
        c->rawCmds[0] = loginString;
    }

    switch (c->command) {
    case QFtp::SetTransferMode:
        _q_piFinished(QFtp::tr("Transfer mode set"));
        return;
    case QFtp::SetProxy:
        // The proxy changes when the command's turn comes, so it affects only connections queued
        // after it. An empty host returns to direct connections.
        proxyHost = c->rawCmds.value(0);
        proxyPort = quint16(c->rawCmds.value(1).toUInt());
        c->rawCmds.clear();
        _q_piFinished(QFtp::tr("Proxy set to %1:%2").arg(proxyHost).arg(proxyPort));
        return;
    case QFtp::ConnectToHost:
        if (!proxyHost.isEmpty()) {
            // The target is kept for the login that follows, since the connection itself goes to
            // the proxy.
            host = c->rawCmds.value(0);
            port = quint16(c->rawCmds.value(1).toUInt());
            pi.connectToHost(proxyHost, proxyPort);
        } else {
            pi.connectToHost(c->rawCmds.value(0), quint16(c->rawCmds.value(1).toUInt()));
        }
        return;
    case QFtp::Put:
        if (c->is_ba) {
            pi.dtp.setData(c->data.ba);
            pi.dtp.setBytesTotal(c->data.ba->size());
        } else if (QIODevice* dev = c->data.dev.data()) {
            if (!dev->isOpen() && !dev->open(QIODevice::ReadOnly)) {
                // Sending STOR would leave the server waiting for data that never comes.
                failHead(QFtp::UnknownError, QFtp::tr("The file to upload cannot be read"));
                // failHead has deleted c, so nothing may touch it from here on.
                return;
            }
            pi.dtp.setDevice(dev);
            if (dev->isSequential()) {
                // A sequential device cannot tell its size, so the total is 0 and the data is
                // passed on as it arrives. finishHead cuts these connections; otherwise the device
                // would go on driving the data connection after the upload.
                pi.dtp.setBytesTotal(0);
                QObject::connect(dev, &QIODevice::readyRead, &pi.dtp, &QFtpDTP::dataReadyRead);
                QObject::connect(dev, &QIODevice::readChannelFinished, &pi.dtp, &QFtpDTP::dataReadyRead);
            } else {
                pi.dtp.setBytesTotal(dev->size());
            }
        }
        break;
    case QFtp::Get:
        if (!c->is_ba && c->data.dev)
            pi.dtp.setDevice(c->data.dev.data());
        break;
    case QFtp::Close:
        state = QFtp::Closing;
        emit q->stateChanged(state);
        break;
    default:
        break;
    }
    pi.sendCommands(c->rawCmds);
}

// The head leaves the list and startedId is reset before any signal, so receivers can queue
// commands safely. If they do, done is not emitted yet and the new command starts at once; done
// therefore carries the result of the last command only.
void QFtpPrivate::finishHead(bool failed)
{
    QFtp* q = q_ptr;
    QFtpCommand* c = pending.takeFirst();
    startedId = 0;
    if (c->command == QFtp::Put && !c->is_ba && c->data.dev)
        QObject::disconnect(c->data.dev.data(), nullptr, &pi.dtp, nullptr);
    const int id = c->id;
    // Receivers may queue further commands: the queue already lacks the finished one.
    emit q->commandFinished(id, failed);
    delete c;
    if (pending.isEmpty())
        emit q->done(failed);
    else
        _q_startNextCommand();
}

void QFtpPrivate::_q_piFinished(const QString&)
{
    // A reply that arrives while the head is still waiting for its start does not belong to it and
    // must not finish it.
    if (pending.isEmpty() || pending.first()->id != startedId)
        return;
    // The answer to QUIT can come before the connection is down. The state is then still Closing,
    // so the command stays at the head until _q_piConnectState reports Unconnected and calls this
    // again.
    if (pending.first()->command == QFtp::Close && state != QFtp::Unconnected) {
        close_waitForStateChange = true;
        return;
    }
    finishHead(false);
}

void QFtpPrivate::_q_piError(int errorCode, const QString& text)
{
    if (pending.isEmpty()) {
        qWarning("QFtpPrivate::_q_piError was called without pending command!");
        return;
    }
    if (pending.first()->id != startedId)
        return;
    QFtpCommand* c = pending.first();
    // A failing SIZE only loses the total; a refused ALLO does not matter for an upload.
    if (c->command == QFtp::Get && pi.currentCommand().startsWith(QLatin1String("SIZE "))) {
        pi.dtp.setBytesTotal(0);
        return;
    }
    if (c->command == QFtp::Put && pi.currentCommand().startsWith(QLatin1String("ALLO ")))
        return;
    // The remaining lines of the failed command must go first: after a refused PASV, for instance,
    // no RETR may follow.
    pi.clearPendingCommands();
    failHead(errorCode, text);
}

// Needs a non-empty list. Commands waiting behind the head are deleted without a commandFinished
// of their own: with login and get queued, a failed login gives commandFinished for the login,
// then done(true), and nothing for the get.
void QFtpPrivate::failHead(int errorCode, const QString& text)
{
    QFtp* q = q_ptr;
    error = QFtp::Error(errorCode);
    switch (pending.first()->command) {
    case QFtp::ConnectToHost: errorString = QFtp::tr("Connecting to host failed:\n%1").arg(text); break;
    case QFtp::Login: errorString = QFtp::tr("Login failed:\n%1").arg(text); break;
    case QFtp::List: errorString = QFtp::tr("Listing directory failed:\n%1").arg(text); break;
    case QFtp::Cd: errorString = QFtp::tr("Changing directory failed:\n%1").arg(text); break;
    case QFtp::Get: errorString = QFtp::tr("Downloading file failed:\n%1").arg(text); break;
    case QFtp::Put: errorString = QFtp::tr("Uploading file failed:\n%1").arg(text); break;
    case QFtp::Remove: errorString = QFtp::tr("Removing file failed:\n%1").arg(text); break;
    case QFtp::Mkdir: errorString = QFtp::tr("Creating directory failed:\n%1").arg(text); break;
    case QFtp::Rmdir: errorString = QFtp::tr("Removing directory failed:\n%1").arg(text); break;
    // Rename, raw commands and the others without a prefix pass the text on unchanged.
    default: errorString = text; break;
    }
    q->clearPendingCommands();
    finishHead(true);
}

void QFtpPrivate::_q_piConnectState(int connectState)
{
    // The new state has to be stored before a waiting close is finished, because _q_piFinished
    // checks it. The flag is cleared first so that the check can set it again if the connection is
    // still not down.
    state = QFtp::State(connectState);
    emit q_ptr->stateChanged(state);
    if (close_waitForStateChange) {
        close_waitForStateChange = false;
        _q_piFinished(QFtp::tr("Connection closed"));
    }
}

void QFtpPrivate::_q_piFtpReply(int code, const QString& text)
{
    if (!pending.isEmpty() && pending.first()->command == QFtp::RawCommand) {
        pi.rawCommand = true;
        emit q_ptr->rawCommandReply(code, text);
    }
}

// ---- QFtp ----

QFtp::QFtp(QObject* parent)
    : QObject(parent)
    , d(new QFtpPrivate(this))
{
    connect(&d->pi, &QFtpPI::connectState, this, [this](int s) { d->_q_piConnectState(s); });
    connect(&d->pi, &QFtpPI::finished, this, [this](const QString& t) { d->_q_piFinished(t); });
    connect(&d->pi, QOverload<int, const QString&>::of(&QFtpPI::error), this,
            [this](int code, const QString& t) { d->_q_piError(code, t); });
    connect(&d->pi, &QFtpPI::rawFtpReply, this, [this](int code, const QString& t) { d->_q_piFtpReply(code, t); });
    connect(&d->pi.dtp, &QFtpDTP::readyRead, this, &QFtp::readyRead);
    connect(&d->pi.dtp, &QFtpDTP::dataTransferProgress, this, &QFtp::dataTransferProgress);
    connect(&d->pi.dtp, &QFtpDTP::listInfo, this, &QFtp::listInfo);
}

QFtp::~QFtp()
{
    // Both calls run while the connections still stand. The handlers use d, so they are
    // disconnected before d is deleted, and commands left in the list are deleted without a
    // signal.
    abort();
    close();
    // The signals of the interpreter reach nobody any more while the members go.
    d->pi.disconnect(this);
    d->pi.dtp.disconnect(this);
    qDeleteAll(d->pending);
    d->pending.clear();
    delete d;
}

namespace {
QString qftpLine(const QString& verb, const QString& argument)
{
    return verb + QLatin1Char(' ') + argument + QLatin1String("\r\n");
}
} // namespace

// Builds a command; one whose arguments hold a line break is queued but refused when it starts.
static QFtpCommand* qftpCommand(QFtp::Command cmd, const QStringList& raw, const QStringList& arguments,
                                QIODevice* dev = nullptr)
{
    auto* c = new QFtpCommand(cmd, raw, dev);
    if (qftpHasLineBreak(arguments))
        c->refusal = QFtp::tr("An argument holds a line break; nothing was sent");
    return c;
}

int QFtp::setProxy(const QString& host, quint16 port)
{
    return d->addCommand(qftpCommand(SetProxy, { host, QString::number(port) }, {}));
}

int QFtp::connectToHost(const QString& host, quint16 port)
{
    d->pi.transferConnectionExtended = true;
    return d->addCommand(qftpCommand(ConnectToHost, { host, QString::number(port) }, {}));
}

int QFtp::login(const QString& user, const QString& password)
{
    // Only a null string selects the default. An empty but non-null user is sent as it is, giving
    // "USER \r\n".
    const QStringList cmds { qftpLine(QStringLiteral("USER"), user.isNull() ? QStringLiteral("anonymous") : user),
                             qftpLine(QStringLiteral("PASS"), password.isNull() ? QStringLiteral("guestuser@") : password) };
    return d->addCommand(qftpCommand(Login, cmds, { user, password }));
}

int QFtp::close()
{
    return d->addCommand(qftpCommand(Close, { QStringLiteral("QUIT\r\n") }, {}));
}

// The mode changes at the call, not when the queued command runs. The data line is built when a
// transfer is queued, so earlier transfers keep the old mode and later ones get the new one; the
// command only supplies an id and its signals.
int QFtp::setTransferMode(TransferMode mode)
{
    const int id = d->addCommand(qftpCommand(SetTransferMode, {}, {}));
    d->pi.transferConnectionExtended = true;
    d->transferMode = mode;
    return id;
}

static QString qftpDataLine(QFtp::TransferMode mode)
{
    return mode == QFtp::Passive ? QStringLiteral("PASV\r\n") : QStringLiteral("PORT\r\n");
}

static QString qftpTypeLine(QFtp::TransferType type)
{
    return type == QFtp::Binary ? QStringLiteral("TYPE I\r\n") : QStringLiteral("TYPE A\r\n");
}

int QFtp::list(const QString& dir)
{
    // An empty directory sends LIST without an argument, which lists the server's current
    // directory.
    const QStringList cmds { QStringLiteral("TYPE A\r\n"), qftpDataLine(d->transferMode),
                             dir.isEmpty() ? QStringLiteral("LIST\r\n") : qftpLine(QStringLiteral("LIST"), dir) };
    return d->addCommand(qftpCommand(List, cmds, { dir }));
}

int QFtp::cd(const QString& dir)
{
    return d->addCommand(qftpCommand(Cd, { qftpLine(QStringLiteral("CWD"), dir) }, { dir }));
}

int QFtp::get(const QString& file, QIODevice* dev, TransferType type)
{
    const QStringList cmds { qftpTypeLine(type), qftpLine(QStringLiteral("SIZE"), file), qftpDataLine(d->transferMode),
                             qftpLine(QStringLiteral("RETR"), file) };
    return d->addCommand(qftpCommand(Get, cmds, { file }, dev));
}

int QFtp::put(const QByteArray& data, const QString& file, TransferType type)
{
    const QStringList cmds { qftpTypeLine(type), qftpDataLine(d->transferMode),
                             qftpLine(QStringLiteral("ALLO"), QString::number(data.size())),
                             qftpLine(QStringLiteral("STOR"), file) };
    // Built directly because qftpCommand takes only a device, so the line break check is repeated
    // here.
    auto* c = new QFtpCommand(Put, cmds, data);
    if (qftpHasLineBreak({ file }))
        c->refusal = tr("An argument holds a line break; nothing was sent");
    return d->addCommand(c);
}

int QFtp::put(QIODevice* dev, const QString& file, TransferType type)
{
    // ALLO needs a size, so it is left out for a sequential device. The size is read when the
    // upload is queued; the progress total is read again at its start.
    QStringList cmds { qftpTypeLine(type), qftpDataLine(d->transferMode) };
    if (dev && !dev->isSequential())
        cmds << qftpLine(QStringLiteral("ALLO"), QString::number(dev->size()));
    cmds << qftpLine(QStringLiteral("STOR"), file);
    return d->addCommand(qftpCommand(Put, cmds, { file }, dev));
}

int QFtp::remove(const QString& file)
{
    return d->addCommand(qftpCommand(Remove, { qftpLine(QStringLiteral("DELE"), file) }, { file }));
}

int QFtp::mkdir(const QString& dir)
{
    return d->addCommand(qftpCommand(Mkdir, { qftpLine(QStringLiteral("MKD"), dir) }, { dir }));
}

int QFtp::rmdir(const QString& dir)
{
    return d->addCommand(qftpCommand(Rmdir, { qftpLine(QStringLiteral("RMD"), dir) }, { dir }));
}

int QFtp::rename(const QString& oldname, const QString& newname)
{
    // RNTO is valid only right after RNFR, so both lines form one command that nothing can be
    // queued between.
    const QStringList cmds { qftpLine(QStringLiteral("RNFR"), oldname), qftpLine(QStringLiteral("RNTO"), newname) };
    return d->addCommand(qftpCommand(Rename, cmds, { oldname, newname }));
}

int QFtp::rawCommand(const QString& command)
{
    // Trimming allows a trailing line break from the caller; one inside the command is refused.
    const QString line = command.trimmed();
    return d->addCommand(qftpCommand(RawCommand, { line + QLatin1String("\r\n") }, { line }));
}

qint64 QFtp::bytesAvailable() const
{
    return d->pi.dtp.bytesAvailable();
}

qint64 QFtp::read(char* data, qint64 maxlen)
{
    return d->pi.dtp.read(data, maxlen);
}

QByteArray QFtp::readAll()
{
    return d->pi.dtp.readAll();
}

// The head counts as current even before it has started; 0 means the list is empty.
int QFtp::currentId() const
{
    return d->pending.isEmpty() ? 0 : d->pending.first()->id;
}

QIODevice* QFtp::currentDevice() const
{
    if (d->pending.isEmpty())
        return nullptr;
    const QFtpCommand* c = d->pending.first();
    return c->is_ba ? nullptr : c->data.dev.data();
}

QFtp::Command QFtp::currentCommand() const
{
    return d->pending.isEmpty() ? None : d->pending.first()->command;
}

// The head is not counted: one queued command gives false, two give true.
bool QFtp::hasPendingCommands() const
{
    return d->pending.size() > 1;
}

// Removes from the tail and spares the head, which may be running and is still needed by
// finishHead.
void QFtp::clearPendingCommands()
{
    while (d->pending.size() > 1)
        delete d->pending.takeLast();
}

QFtp::State QFtp::state() const
{
    return d->state;
}

// Both error values are reset when the next command starts, so read them in the commandFinished or
// done handler.
QFtp::Error QFtp::error() const
{
    return d->error;
}

QString QFtp::errorString() const
{
    return d->errorString;
}

void QFtp::abort()
{
    if (d->pending.isEmpty())
        return;
    // The queue is emptied first, so that a head ending during the abort does not start the next
    // command.
    clearPendingCommands();
    d->pi.abort();
}
