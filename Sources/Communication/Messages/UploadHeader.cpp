/*
 * Asks for the single page at headerAddress and leaves its judgement to the inherited
 * FindAndParseStaticHeaders(). headerInvalid then tells failedToParseHook() whether a page was
 * parsed and rejected or no usable page came.
 */
#include "UploadHeader.h"

#include <QDebug>

UploadHeader::UploadHeader(quint64 serial, FlashAddress address, quint64 measurementId)
    : ParseHeader(serial)
    , headerAddress(address)
    , MeasurementId(measurementId)
{
}

void UploadHeader::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFlashPage>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    responseTokenNOK = QByteArrayLiteral("<NOK");
    expectedDataLength = 2048;
    AddressToPayLoad(headerAddress);
}

bool UploadHeader::tryToParseResponseData(const QByteArray& data, int, int)
{
    if (FindAndParseStaticHeaders(data))
        return true;
    headerInvalid = true;
    emit uploadAborted(deviceSerial, MeasurementId);
    return false;
}

void UploadHeader::failedToParseHook()
{
    // A rejected page was already reported through uploadAborted, so it goes to the base handling
    // instead of being asked for again.
    if (headerInvalid) {
        Message::failedToParseHook();
        return;
    }
    if (askAgainAfterBadAnswer())
        qDebug() << " Upload Header page is no page, asking for it again";
}

void UploadHeader::disposalHook()
{
    qDebug() << " Upload Header Disposal Hook";
    stopRetryTimer();
    disposeLater();
}
