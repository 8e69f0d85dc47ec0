#pragma once
// A blocking download of one file over HTTPS: download() waits in a local event loop of the
// calling thread (which keeps processing its events) until the transfer has ended.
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
    // Why the last download() failed, in words a screen can show ("HTTP status 404", the network
    // error, "could not save ..."); empty after a success.
    QString errorString() const { return m_error; }

    // Time without any data after which a transfer is given up (60000 ms unless set otherwise).
    static int transferTimeoutMs();
    static void setTransferTimeoutMs(int ms);

signals:
    void finished();
    void error(QNetworkReply::NetworkError code);

private slots:
    void fileDownloaded(QNetworkReply* reply);
    void NetworkErr(QNetworkReply::NetworkError err);

private:
    QUrl fileUrl;
    QUrl saveAs;
    QEventLoop loop;
    QNetworkAccessManager m_WebCtrl;
    QNetworkReply* pReply = nullptr;
    QNetworkReply* currentReply = nullptr;  // the transfer under way
    QString m_error;
};
