#pragma once
// The data upload of one recording one page per request ("<GetFlashPage>"); the same reports as
// UploadDataPages. A bad page frame asks for the page again, counting against the retry limit.

#include "Communication/Messages/ParseDataStream.h"
#include "Datalayer/FlashAddress.h"

class UploadDataPage : public ParseDataStream
{
    Q_OBJECT

public:
    UploadDataPage(quint64 serial, quint64 measurementId);
    UploadDataPage(quint64 serial, quint64 measurementId, FlashAddress start, FlashAddress stop);
    ~UploadDataPage() override;

    void setStartAddress(FlashAddress address);
    void setStartAddress(quint32 packed);
    void setStopAddress(FlashAddress address);
    void setStopAddress(quint32 packed);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void successfullyParsedHook() override;
    void failedToParseHook() override;
    void disposalHook() override;

signals:
    void uploadPageDone(quint64 deviceSerial, quint64 measurementID, quint32 Address, float progress);
    void uploadDone(quint64 deviceSerial, quint64 measurementID);
    void uploadAborted(quint64 deviceSerial, quint64 measurementID);

private:
    FlashAddress currentAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
    bool lastPageWasValid = true;
};
