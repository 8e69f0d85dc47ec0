/*
 * Fetches one https address with a single GET and writes the body to a local path. start() resets
 * the result and opens the transfer, and download() is the same with a wait in the member event
 * loop. The reply's end comes through the manager's finished signal, or straight from start() when
 * the reply is already finished, and endTransfer() judges it and hands the result to report().
 * currentReply marks the transfer under way, so the late end of a dropped or already judged reply
 * is ignored.
 */
#include "FileDownloader.h"

#include "SafeSaveFile.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkRequest>

#include <atomic>

namespace {
// Shared by all downloaders and atomic, so one thread may change it while another starts a
// transfer. start() copies it, so a change affects later transfers only.
std::atomic<int> s_transferTimeoutMs { 60000 };

// A code that is not in the enum has no key and gives an empty string.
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
    // The manager signals the end of every reply it made, dropped ones included, which is why
    // fileDownloaded() compares with currentReply.
    connect(&m_WebCtrl, &QNetworkAccessManager::finished, this, &FileDownloader::fileDownloaded);
}

FileDownloader::FileDownloader(QUrl fileUrl, QUrl saveAs)
    : FileDownloader()
{
    this->fileUrl = fileUrl;
    this->saveAs = saveAs;
}

FileDownloader::~FileDownloader()
{
    dropTransfer();
}

void FileDownloader::downloadFile(QUrl fileUrl, QUrl saveAs)
{
    this->fileUrl = fileUrl;
    this->saveAs = saveAs;
    download();
}

bool FileDownloader::download()
{
    start();
    // start() may have reported already, as for a refused address. Its loop.quit() then came
    // before exec() and would not end it, so waiting here would hang.
    if (!m_ended)
        loop.exec();
    if (!m_ended) {
        // The loop ended without our reply: the application is quitting.
        qDebug().noquote() << "Download ended before the transfer did: " + fileUrl.toString();
        // The result is set by hand on this path, without report(), so neither finished() nor
        // ended() is emitted.
        dropTransfer();
        m_error = QStringLiteral("the download was cut short");
        m_ended = true;
        m_ok = false;
    }
    return m_ok;
}

void FileDownloader::start(QUrl fileUrl, QUrl saveAs)
{
    this->fileUrl = fileUrl;
    this->saveAs = saveAs;
    start();
}

void FileDownloader::start()
{
    dropTransfer();
    m_error.clear();
    m_code = QNetworkReply::NoError;
    m_ok = false;
    m_ended = false;
    if (fileUrl.scheme() != QLatin1String("https")) {
        qDebug().noquote() << "Refusing to download from an address that is not https: " + fileUrl.toString();
        m_error = QStringLiteral("not an https address");
        report(false);
        return;
    }
    QNetworkRequest request(fileUrl);
    // A redirect therefore finishes without a network error and fails in endTransfer() on its
    // status, for example as "HTTP status 302".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_timeoutMs = transferTimeoutMs();
    request.setTransferTimeout(m_timeoutMs);

    QNetworkReply* reply = m_WebCtrl.get(request);
    currentReply = reply;
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownloader::NetworkErr);
    connect(reply, &QNetworkReply::errorOccurred, this, &FileDownloader::error);
    // A reply that ended already needs no wait.
    if (reply->isFinished())
        endTransfer(reply);
}

void FileDownloader::dropTransfer()
{
    QNetworkReply* reply = currentReply;
    currentReply = nullptr;
    if (!reply)
        return;
    // abort() emits the reply's signals at once. Disconnecting first keeps them from NetworkErr()
    // and error(), and the cleared currentReply makes fileDownloaded() ignore the manager's
    // signal.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void FileDownloader::report(bool ok)
{
    // The result is stored before any signal goes out, so connected slots can already read it.
    m_ok = ok;
    m_ended = true;
    if (ok)
        emit finished();
    loop.quit();
    emit ended(ok);
}

void FileDownloader::endTransfer(QNetworkReply* reply)
{
    currentReply = nullptr;
    reply->disconnect(this);
    reply->deleteLater();
    // Stays 0 when no HTTP answer arrived at all.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        // The time-out message rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2.
        m_code = reply->error();
        // An answer with an error status names the status; otherwise the network error says why.
        // A transfer given up here was not ended by us (dropTransfer disconnects first): the
        // server sent nothing for the transfer time.
        if (status > 0)
            m_error = QStringLiteral("HTTP status %1").arg(status);
        else if (m_code == QNetworkReply::OperationCanceledError)
            m_error = QStringLiteral("no answer within %1 s").arg((m_timeoutMs + 999) / 1000);
        else
            m_error = reply->errorString();
        report(false);
        return;
    }
    if (status != 200) {
        qDebug().noquote() << "Error happened downloading a file: " + fileUrl.toString() + " HTTP status "
                + QString::number(status);
        m_error = QStringLiteral("HTTP status %1").arg(status);
        report(false);
        return;
    }

    // Only the path part counts, whatever the scheme, and it is decoded: "%20" becomes a space.
    const QString path = saveAs.path(QUrl::FullyDecoded);
    SafeSaveFile file(path);
    // The checks run in order and stop at the first failure, so commitChecked() is not reached
    // after a failed open or write.
    if (!file.open(QIODevice::WriteOnly) || file.write(reply->readAll()) < 0 || !file.commitChecked()) {
        qDebug().noquote() << "Could not save downloaded file to: " + path;
        m_error = QStringLiteral("could not save it to ") + path;
        report(false);
        return;
    }
    qDebug().noquote() << "Downloaded file to: " + path;
    report(true);
}

void FileDownloader::fileDownloaded(QNetworkReply* reply)
{
    // The end of a transfer given up earlier is not this transfer's end.
    if (reply != currentReply)
        return;
    endTransfer(reply);
}

// Only logs. The result is set once the reply has finished, in endTransfer().
void FileDownloader::NetworkErr(QNetworkReply::NetworkError err)
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    qDebug().noquote() << "Error happened downloading a file: " + (reply ? reply->url().toString() : QString())
            + " " + errorName(err);
}
