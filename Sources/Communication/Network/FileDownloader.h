#pragma once
// A download of one file over HTTPS, blocking or not: download() waits in a local event loop of
// the calling thread (which keeps processing its events) until the transfer has ended; start()
// returns at once and ended() tells the end.
//
// Only "https" addresses are fetched, with the program's certificate verification. Only status
// 200 counts as success; redirects are not followed. A transfer that stalls for longer than the
// transfer time-out ends with an error. The body is written through a save file, so the file at
// the save path is either the whole new body or left as it was.

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

class FileDownloader : public QObject
{
    Q_OBJECT
public:
    FileDownloader();
    FileDownloader(QUrl fileUrl, QUrl saveAs);
    ~FileDownloader() override;

    // Stores both addresses, then runs download().
    void downloadFile(QUrl fileUrl, QUrl saveAs);
    // Fetches fileUrl into the path of saveAs. True when status 200 arrived without error and
    // the body was stored whole; finished() is emitted before it returns true.
    bool download();
    // The same transfer without waiting: ended() follows (at once, before start() returns, for an
    // address that is not https). A transfer still running is given up first.
    void start();
    void start(QUrl fileUrl, QUrl saveAs);
    // Why the last transfer failed, in words a screen can show ("HTTP status 404", "no answer
    // within 60 s", the network error, "could not save ..."); empty after a success.
    QString errorString() const { return m_error; }
    // The network error of the last transfer (NoError when none was reported).
    QNetworkReply::NetworkError networkError() const { return m_code; }

    // Time without any data after which a transfer is given up (60000 ms unless set otherwise).
    static int transferTimeoutMs();
    static void setTransferTimeoutMs(int ms);

signals:
    void finished();
    void error(QNetworkReply::NetworkError code);
    // The transfer has ended: `ok` as download() returns it (after finished() on success).
    void ended(bool ok);

private slots:
    void fileDownloaded(QNetworkReply* reply);
    void NetworkErr(QNetworkReply::NetworkError err);

private:
    // Judges the finished reply, stores the body on success and reports the end.
    void endTransfer(QNetworkReply* reply);
    void report(bool ok);
    // Gives up the transfer under way, if any, without a report.
    void dropTransfer();

    QUrl fileUrl;
    QUrl saveAs;
    QEventLoop loop;
    QNetworkAccessManager m_WebCtrl;
    QNetworkReply* currentReply = nullptr;  // the transfer under way
    bool m_ended = true;
    bool m_ok = false;
    int m_timeoutMs = 0;  // the transfer time-out of the transfer under way
    QString m_error;
    QNetworkReply::NetworkError m_code = QNetworkReply::NoError;
};
