/*
 * Fetches a recording's flash pages one after another with a single message that is scheduled
 * again for each page. BeforeComposeHook asks for currentAddress, tryToParseResponseData parses
 * the page, and successfullyParsedHook reports it and either moves on or ends the upload. Set the
 * addresses before the first request.
 */
#include "UploadDataPage.h"

#include "VelkorHelper.h"

#include <QDebug>

UploadDataPage::UploadDataPage(quint64 serial, quint64 measurementId)
    : UploadDataPage(serial, measurementId, FlashAddress(0, 0, 0), FlashAddress(0, 0, 0))
{
}

UploadDataPage::UploadDataPage(quint64 serial, quint64 measurementId, FlashAddress start, FlashAddress stop)
    : ParseDataStream(serial, measurementId)
    , currentAddress(start)
    , startAddress(start)
    , stopAddress(stop)
{
}

UploadDataPage::~UploadDataPage()
{
    qDebug() << "Delete UploadDataPage: " << this;
}

// Also rewinds currentAddress and forgets an earlier invalid page, so the upload begins anew.
void UploadDataPage::setStartAddress(FlashAddress address)
{
    startAddress = address;
    currentAddress = address;
    lastPageWasValid = true;
}

void UploadDataPage::setStartAddress(quint32 packed)
{
    qDebug() << " UploadDataPage start and current Address: " << packed;
    setStartAddress(FlashAddress(packed));
}

void UploadDataPage::setStopAddress(FlashAddress address)
{
    stopAddress = address;
}

void UploadDataPage::setStopAddress(quint32 packed)
{
    setStopAddress(FlashAddress(packed));
}

void UploadDataPage::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFlashPage>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    responseTokenNOK = QByteArrayLiteral("<NOK");
    expectedDataLength = 2048;
    AddressToPayLoad(currentAddress);
    qDebug().noquote() << " Sending uploadDataPage for device : " << QString::number(deviceSerial, 16);
}

bool UploadDataPage::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    // The result is only stored: even a page that does not parse counts as answered, and
    // successfullyParsedHook then asks for no further page.
    lastPageWasValid = ParsePacket(data, quint64(start), end - start);
    return true;
}

void UploadDataPage::successfullyParsedHook()
{
    const quint32 first = VelkorHelper::getAbsolutePagesNumberFromAddress(startAddress);
    const quint32 last = VelkorHelper::getAbsolutePagesNumberFromAddress(stopAddress);
    const quint32 current = VelkorHelper::getAbsolutePagesNumberFromAddress(currentAddress);
    // Pages 10 to 20 with 15 just received give 0.5; a range of one page gives 1 and avoids
    // dividing by zero.
    const float progress = first < last ? float(current - first) / float(last - first) : 1.0f;
    emit uploadPageDone(deviceSerial, measurementID, currentAddress.toQuint32(), progress);
    // The stop page is fetched too: with the stop two pages after the start, three pages are
    // requested.
    const bool next = currentAddress.toQuint32() < stopAddress.toQuint32() && lastPageWasValid;
    if (next) {
        currentAddress.incrementAddressByOnePage();
        isDone = false;
        doReschedule = true;
    } else {
        isDone = true;
        doReschedule = false;
    }
    qDebug() << " Upload a next Page? " << (next ? "true" : "false");
    if (isDone) {
        emit messageDone(deviceSerial);
        emit uploadDone(deviceSerial, measurementID);
    }
}

void UploadDataPage::failedToParseHook()
{
    // Not a page: asked for again, at once; the retry limit ends an upload of bad frames.
    ++retryCounter;
    // Counted before the check, so the failure that reaches maxRetries goes to the base class and
    // is not retried.
    if (retryCounter >= maxRetries) {
        qDebug() << " Upload datapage failed to parse, stop it. ";
        Message::failedToParseHook();
        return;
    }
    doRetry = true;
    startRetryTimer();
    messageTimeoutHook();
}

void UploadDataPage::disposalHook()
{
    // A finished upload has already sent its done signals; only an unfinished one reports an
    // abort.
    if (!isDone) {
        qDebug() << " Upload datapage was aborted: " << this;
        emit messageAborted(deviceSerial);
        emit uploadAborted(deviceSerial, measurementID);
    }
    stopRetryTimer();
    disposeLater();
}
