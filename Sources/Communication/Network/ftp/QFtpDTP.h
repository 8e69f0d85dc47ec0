#pragma once
// The data connections of the FTP client: opens the passive connection or listens for the active
// one, writes uploads in blocks of at most 16384 bytes, hands downloads to a device or keeps them
// for the caller, reports progress, and turns listing lines into QUrlInfo entries.

#include "QUrlInfo.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>

class QFtpPI;
class QIODevice;
class QHostAddress;
class QTcpServer;
class QTcpSocket;

class QFtpDTP : public QObject
{
    Q_OBJECT

public:
    enum ConnectState { CsHostFound = 0, CsConnected = 1, CsClosed = 2, CsHostNotFound = 3, CsConnectionRefused = 4 };

    explicit QFtpDTP(QFtpPI* p, QObject* parent = nullptr);
    ~QFtpDTP() override;

    void setData(QByteArray* ba);
    void setDevice(QIODevice* dev);
    void clearData();
    void setBytesTotal(qint64 bytes);

    bool hasError() const { return !err.isNull(); }
    QString errorMessage() const { return err; }
    void clearError() { err.clear(); }

    void connectToHost(const QHostAddress& host, quint16 port);
    int setupListener(const QHostAddress& address);
    void waitForConnection();

    QAbstractSocket::SocketState state() const;
    qint64 bytesAvailable() const;
    qint64 read(char* data, qint64 maxlen);
    QByteArray readAll();

    void abortConnection();

    // One listing row; `now` decides the year of rows that show a time instead of a year.
    static bool parseDir(const QByteArray& buffer, const QString& userName, QUrlInfo* info,
                         const QDateTime& now = QDateTime::currentDateTime());

signals:
    void listInfo(const QUrlInfo&);
    void readyRead();
    void dataTransferProgress(qint64, qint64);
    void connectState(int);

public slots:
    void socketConnected();
    void socketReadyRead();
    void socketError(QAbstractSocket::SocketError);
    void socketConnectionClosed();
    void socketBytesWritten(qint64);
    void setupSocket();
    void dataReadyRead();
    void writeData();

private:
    void wireSocket();
    QIODevice* device() const { return is_ba ? nullptr : data.dev.data(); }

    QTcpSocket* socket = nullptr;
    QTcpServer* listener;
    QFtpPI* pi;
    QString err;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    bool callWriteData = false;
    bool connectedOnce = false;
    struct
    {
        QByteArray* ba = nullptr;
        QPointer<QIODevice> dev;
    } data;
    bool is_ba = false;
    QByteArray bytesFromSocket;
};
