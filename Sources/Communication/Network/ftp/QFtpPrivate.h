#pragma once
// The FTP client's command record and private state (queue, connection state, last error).

#include "QFtp.h"
#include "QFtpPI.h"

#include <QIODevice>
#include <QList>
#include <QPointer>
#include <QStringList>

class QFtpCommand
{
public:
    QFtpCommand(QFtp::Command cmd, const QStringList& raw, const QByteArray& ba);
    QFtpCommand(QFtp::Command cmd, const QStringList& raw, QIODevice* dev = nullptr);
    ~QFtpCommand();

    int id;
    QFtp::Command command;
    QStringList rawCmds;
    struct
    {
        QByteArray* ba = nullptr;
        QPointer<QIODevice> dev;
    } data;
    bool is_ba;
    // Why the command may not be sent (an argument holding a line break); empty when it may.
    QString refusal;
};

class QFtpPrivate
{
public:
    explicit QFtpPrivate(QFtp* q);

    int addCommand(QFtpCommand* cmd);
    void _q_startNextCommand();
    void _q_piFinished(const QString&);
    void _q_piError(int errorCode, const QString& text);
    void _q_piConnectState(int connectState);
    void _q_piFtpReply(int code, const QString& text);

    QFtpPI pi;
    QList<QFtpCommand*> pending;
    bool close_waitForStateChange = false;
    QFtp::State state = QFtp::Unconnected;
    QFtp::TransferMode transferMode = QFtp::Passive;
    QFtp::Error error = QFtp::NoError;
    QString errorString;
    QString host;
    quint16 port = 0;
    QString proxyHost;
    quint16 proxyPort = 0;
    QFtp* q_ptr;
    // Id of the head command once it has started; replies never finish a command not yet begun.
    int startedId = 0;

private:
    void failHead(int errorCode, const QString& text);
    void finishHead(bool failed);
};
