#include "UploadDataPages.h"

#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDebug>

namespace {

QString uploadDataPagesAddressText(const FlashAddress& address)
{
    return QStringLiteral("Lun:") + QString::number(address.getLun()) + QStringLiteral(" Block: ")
        + QString::number(address.getBlock()) + QStringLiteral(" Page: ") + QString::number(address.getPage());
}

} // namespace

UploadDataPages::UploadDataPages(quint64 serial, quint64 measurementId)
    : UploadDataPages(serial, measurementId, FlashAddress(0, 0, 0), FlashAddress(0, 0, 0))
{
}

UploadDataPages::UploadDataPages(quint64 serial, quint64 measurementId, FlashAddress start, FlashAddress stop)
    : ParseDataStream(serial, measurementId)
    , startAddress(start)
    , stopAddress(stop)
    , currentStartAddress(start)
    , currentStopAddress(0, 0, 0)
{
    UploadDataPages::Init();
}

void UploadDataPages::Init()
{
    setRetryTime(kRetryTimeMs);
}

void UploadDataPages::setStartAddress(FlashAddress address)
{
    startAddress = address;
    currentStartAddress = address;
    lastPageWasValid = true;
    stopPageParsed = false;
}

void UploadDataPages::setStartAddress(quint32 packed)
{
    setStartAddress(FlashAddress(packed));
}

void UploadDataPages::setStopAddress(FlashAddress address)
{
    stopAddress = address;
}

void UploadDataPages::setStopAddress(quint32 packed)
{
    setStopAddress(FlashAddress(packed));
}

bool UploadDataPages::finishIfRangeEmpty()
{
    if (currentStartAddress.toQuint32() <= stopAddress.toQuint32())
        return false;
    qCDebug(vkUpload).noquote() << " UploadDataPages: no data page between " + uploadDataPagesAddressText(currentStartAddress)
            + " and " + uploadDataPagesAddressText(stopAddress) + ", upload complete";
    isDone = true;
    doReschedule = false;
    emit messageDone(deviceSerial);
    emit uploadDone(deviceSerial, measurementID);
    return true;
}

bool UploadDataPages::continueUpload() const
{
    // The stop page holds data too: the upload goes on until it has been parsed, also when it is
    // the only page left after a full range.
    const bool stopPageAhead = !stopPageParsed && currentStartAddress.toQuint32() <= stopAddress.toQuint32();
    if (stopAddress.toQuint32() == FlashAddress::FlashEndAddress().toQuint32())
        return stopPageAhead && lastPageWasValid;
    return stopPageAhead;
}

bool UploadDataPages::expectsMoreResponses()
{
    return pagesReceived < pagesRequested;
}

void UploadDataPages::BeforeComposeHook()
{
    pagesReceived = 0;
    commandToken = QByteArrayLiteral("<GetFlashPages>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    responseTokenNOK = QByteArrayLiteral("<NOK");
    expectedDataLength = 2048;
    currentStopAddress = currentStartAddress.rangeEnd(pagesAtOnce, stopAddress);
    pagesRequested = currentStartAddress.pagesTo(currentStopAddress) + 1;
    qDebug().noquote() << " UploadDataPages currentStartAddress: " << uploadDataPagesAddressText(currentStartAddress);
    qDebug().noquote() << " UploadDataPages currentStopAddress: " << uploadDataPagesAddressText(currentStopAddress);
    AddressRangeToPayLoad(currentStartAddress, currentStopAddress);
}

bool UploadDataPages::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    lastPageWasValid = ParsePacket(data, quint64(start), end - start);
    ++pagesReceived;
    ++pagesReceivedTotal;
    pageFrameTaken();
    return true;
}

float UploadDataPages::progress() const
{
    const quint32 first = VelkorHelper::getAbsolutePagesNumberFromAddress(startAddress);
    const quint32 last = VelkorHelper::getAbsolutePagesNumberFromAddress(stopAddress);
    if (last <= first)
        return 1.0f;
    const quint32 current = VelkorHelper::getAbsolutePagesNumberFromAddress(currentStartAddress);
    return float(current - first) / float(last - first);
}

void UploadDataPages::successfullyParsedHook()
{
    const float done = progress();
    qCDebug(vkUpload) << " Data Pages Progress: " << done;
    emit uploadPageDone(deviceSerial, measurementID, currentStartAddress.toQuint32(), done);
    // Judged before the step: the flash's last page is followed by its first, so a recording read
    // to there would otherwise look as if its stop still lay ahead.
    if (currentStartAddress.toQuint32() >= stopAddress.toQuint32())
        stopPageParsed = true;
    currentStartAddress.incrementAddressByOnePage();
    startTimeStamp = quint64(QDateTime::currentMSecsSinceEpoch());
    if (expectsMoreResponses()) {
        isDone = false;
        doReschedule = false;
        return;
    }
    if (continueUpload()) {
        isDone = false;
        doReschedule = true;
        return;
    }
    isDone = true;
    doReschedule = false;
    emit messageDone(deviceSerial);
    emit uploadDone(deviceSerial, measurementID);
}

void UploadDataPages::failedToParseHook()
{
    // Not a page: like a page that never came. The range is asked again from the first page not
    // received, at once; the retry limit still ends an upload that only gets bad frames.
    if (askAgainAfterBadAnswer())
        qCDebug(vkUpload) << " Upload datapage failed to parse, asking for the range again from "
                          << uploadDataPagesAddressText(currentStartAddress);
    else
        qCDebug(vkUpload) << " Upload datapage failed to parse, stop it. ";
}

void UploadDataPages::disposalHook()
{
    if (!isDone) {
        qCDebug(vkUpload) << " Upload datapages was aborted: " << this;
        // The unit may still send the rest of the range: no later request of this unit may
        // carry one of those numbers, or it would take an old page as its answer.
        if (pagesReceived < pagesRequested)
            skipPageFramesToCome(pagesRequested - pagesReceived);
        pagesRequested = pagesReceived;
        emit messageAborted(deviceSerial);
        emit uploadAborted(deviceSerial, measurementID);
    }
    stopRetryTimer();
    disposeLater();
}
