#include "FileDownloader.h"

#include "SafeSaveFile.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QPointer>

#include <atomic>

namespace {
std::atomic<int> s_transferTimeoutMs { 60000 };

QString errorName(QNetworkReply::NetworkError code)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code));
}
}

int FileDownloader::transferTimeoutMs() { return s_transferTimeoutMs.load(); }
void FileDownloader::setTransferTimeoutMs(int ms) { s_transferTimeoutMs.store(ms); }

FileDownloader::FileDownloader()
    : QObject(nullptr)
{
    connect(&m_WebCtrl, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
}

FileDownloader::FileDownloader(QUrl fileUrl, QUrl saveAs)
    : FileDownloader()
{
    this->fileUrl = fileUrl;
    this->saveAs = saveAs;
}

FileDownloader::~FileDownloader() = default;

void FileDownloader::downloadFile(QUrl fileUrl, QUrl saveAs)
{
    this->fileUrl = fileUrl;
    this->saveAs = saveAs;
    download();
}

bool FileDownloader::download()
{
    m_error.clear();
    if (fileUrl.scheme() != QLatin1String("https")) {
        qDebug().noquote() << "Refusing to download from an address that is not https: " + fileUrl.toString();
        m_error = QStringLiteral("not an https address");
        return false;
    }
    QNetworkRequest request(fileUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs());

    pReply = nullptr;
    QPointer<QNetworkReply> reply = m_WebCtrl.get(request);
    currentReply = reply;
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownloader::NetworkErr);
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownloader::error);
    // A reply that ended already needs no wait.
    if (reply->isFinished())
        pReply = reply;
    else
        loop.exec();

    if (pReply != reply) {
        // The loop ended without our reply: the application is quitting.
        qDebug().noquote() << "Download ended before the transfer did: " + fileUrl.toString();
        m_error = QStringLiteral("the download was cut short");
        if (reply) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        pReply = nullptr;
        return false;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // An answer with an error status names the status; otherwise the network error says why.
        m_error = status > 0 ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString();
        return false;
    }
    if (status != 200) {
        qDebug().noquote() << "Error happened downloading a file: " + fileUrl.toString() + " HTTP status "
                + QString::number(status);
        m_error = QStringLiteral("HTTP status %1").arg(status);
        return false;
    }

    const QString path = saveAs.path(QUrl::FullyDecoded);
    SafeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(reply->readAll()) < 0 || !file.commitChecked()) {
        qDebug().noquote() << "Could not save downloaded file to: " + path;
        m_error = QStringLiteral("could not save it to ") + path;
        return false;
    }
    qDebug().noquote() << "Downloaded file to: " + path;
    emit finished();
    return true;
}

void FileDownloader::fileDownloaded(QNetworkReply* reply)
{
    // The end of a transfer given up earlier is not this transfer's end.
    if (reply != currentReply)
        return;
    pReply = reply;
    loop.quit();
}

void FileDownloader::NetworkErr(QNetworkReply::NetworkError err)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    qDebug().noquote() << "Error happened downloading a file: " + (reply ? reply->url().toString() : QString())
            + " " + errorName(err);
}
