/*
 * Declares the caller's side of the client and the numbers it shares with the protocol layer:
 * QFtpPI emits the State and Error values defined here while it works on the control connection.
 * The working part sits behind QFtpPrivate, which is declared but not defined here, so users of
 * this header need no socket or protocol types.
 */
#pragma once
// Asynchronous FTP client: each operation queues a command and returns its id at once; the
// commands run one after the other from the event loop of the owning thread and report their
// start, progress, results and end through signals. No component of the application uses it.

#include "QUrlInfo.h"

#include <QObject>
#include <QString>

class QIODevice;
class QFtpPrivate;

class QFtp : public QObject
{
    Q_OBJECT

public:
    // QFtpPI announces HostLookup before it starts to connect, Connected while the server's
    // greeting is still to come, and LoggedIn on a 230 reply.
    enum State { Unconnected = 0, HostLookup = 1, Connecting = 2, Connected = 3, LoggedIn = 4, Closing = 5 };
    // ConnectionRefused is broader than its name: QFtpPI also sends it when the control connection
    // times out and when a data connection fails to come up. For a command the server rejects,
    // UnknownError comes with the server's reply text.
    enum Error { NoError = 0, UnknownError = 1, HostNotFound = 2, ConnectionRefused = 3, NotConnected = 4 };
    enum Command {
        None = 0, SetTransferMode = 1, SetProxy = 2, ConnectToHost = 3, Login = 4, Close = 5, List = 6, Cd = 7,
        Get = 8, Put = 9, Remove = 10, Mkdir = 11, Rmdir = 12, Rename = 13, RawCommand = 14
    };
    enum TransferMode { Active = 0, Passive = 1 };
    enum TransferType { Binary = 0, Ascii = 1 };
    // Registered with the meta-object system, so values can be turned into names at run time.
    Q_ENUM(State)
    Q_ENUM(Error)
    Q_ENUM(Command)

    explicit QFtp(QObject* parent = nullptr);
    ~QFtp() override;

    int setProxy(const QString& host, quint16 port);
    int connectToHost(const QString& host, quint16 port = 21);
    int login(const QString& user = QString(), const QString& password = QString());
    int close();
    int setTransferMode(TransferMode mode);
    int list(const QString& dir = QString());
    int cd(const QString& dir);
    int get(const QString& file, QIODevice* dev = nullptr, TransferType type = Binary);
    int put(const QByteArray& data, const QString& file, TransferType type = Binary);
    int put(QIODevice* dev, const QString& file, TransferType type = Binary);
    int remove(const QString& file);
    int mkdir(const QString& dir);
    int rmdir(const QString& dir);
    int rename(const QString& oldname, const QString& newname);
    int rawCommand(const QString& command);

    qint64 bytesAvailable() const;
    qint64 read(char* data, qint64 maxlen);
    QByteArray readAll();

    int currentId() const;
    QIODevice* currentDevice() const;
    Command currentCommand() const;
    bool hasPendingCommands() const;
    void clearPendingCommands();

    State state() const;
    Error error() const;
    QString errorString() const;

public slots:
    void abort();

signals:
    void stateChanged(int);
    void listInfo(const QUrlInfo&);
    void readyRead();
    void dataTransferProgress(qint64, qint64);
    void rawCommandReply(int, const QString&);
    void commandStarted(int);
    void commandFinished(int, bool);
    void done(bool);

private:
    friend class QFtpPrivate;
    QFtpPrivate* d;
};
