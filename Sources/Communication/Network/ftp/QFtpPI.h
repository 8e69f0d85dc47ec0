#pragma once
// The control connection of the FTP client: sends the lines of the running command one at a
// time, assembles the server's replies (multi-line ones too), decides by the reply code whether
// to wait, go on or fail, and turns the data-connection placeholders "PASV" and "PORT" into
// passive or active requests (EPSV/EPRT on IPv6). Reports to the client through four signals.

#include "QFtpDTP.h"

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>

class QFtpPI : public QObject
{
    Q_OBJECT

public:
    enum State { Begin = 0, Idle = 1, Waiting = 2, Success = 3, Failure = 4 };
    enum AbortState { None = 0, AbortStarted = 1, WaitForAbortToFinish = 2 };

    explicit QFtpPI(QObject* parent = nullptr);
    ~QFtpPI() override;

    void connectToHost(const QString& host, quint16 port);
    bool sendCommands(const QStringList& cmds);
    bool sendCommand(const QString& cmd) { return sendCommands(QStringList(cmd)); }
    void clearPendingCommands();
    void abort();
    QString currentCommand() const { return currentCmd; }
    // The address of the server on the control connection: the only peer of data connections.
    QHostAddress peerAddress() const { return commandSocket.peerAddress(); }

    bool rawCommand = false;
    bool transferConnectionExtended = true;
    QFtpDTP dtp;
    AbortState abortState = None;

signals:
    void connectState(int);
    void finished(const QString&);
    void error(int, const QString&);
    void rawFtpReply(int, const QString&);

private slots:
    void hostFound();
    void connected();
    void connectionClosed();
    void delayedCloseFinished();
    void readyRead();
    void error(QAbstractSocket::SocketError);
    void dtpConnectState(int);

private:
    bool processReply();
    bool startNextCmd();

    QTcpSocket commandSocket;
    QString replyText;
    int replyCode[3] = { 0, 0, 0 };
    State state = Begin;
    QStringList pendingCommands;
    QString currentCmd;
    bool waitForDtpToConnect = false;
    bool waitForDtpToClose = false;
    bool reading = false;
};
