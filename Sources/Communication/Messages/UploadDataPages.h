#pragma once
// The data upload of one recording: its data pages in requests of up to 40 pages
// ("<GetFlashPages>" with the first and last address), each page answered in a frame of its own
// whose number follows the request's by the page's place in the range. Every page goes to the
// sample parser at once and is reported with the upload's progress; the upload ends with
// uploadDone, or with uploadAborted when it is disposed of before it is done.
//
// A lost or bad page frame (none within the retry time, or data not exactly one page) asks for
// the range again from the first page not yet received, counting against the retry limit. A
// recording that was never closed is read on while the last page of a request yielded samples.

#include "Communication/Messages/ParseDataStream.h"
#include "Datalayer/FlashAddress.h"

class UploadDataPages : public ParseDataStream
{
    Q_OBJECT

public:
    UploadDataPages(quint64 serial, quint64 measurementId);
    UploadDataPages(quint64 serial, quint64 measurementId, FlashAddress start, FlashAddress stop);

    void Init() override;
    void setStartAddress(FlashAddress address);
    void setStartAddress(quint32 packed);
    void setStopAddress(FlashAddress address);
    void setStopAddress(quint32 packed);

    quint32 getPagesReceived() const { return pagesReceived; }
    quint32 getPagesReceivedTotal() const { return pagesReceivedTotal; }
    FlashAddress getCurrentStartAddress() const { return currentStartAddress; }

    // An upload whose first data page lies beyond its stop (a recording whose stop is its header
    // page) is complete at once: true after uploadDone was emitted; nothing is to be sent then.
    bool finishIfRangeEmpty();
    // Whether another range follows the one just complete: until the stop page has been parsed
    // (for a recording not closed, only while the last page yielded samples).
    bool continueUpload() const;
    bool expectsMoreResponses() override;

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void successfullyParsedHook() override;
    void failedToParseHook() override;
    void disposalHook() override;

    static const quint8 pagesAtOnce = 40;
    static constexpr quint32 kRetryTimeMs = 120000;

signals:
    void uploadPageDone(quint64 deviceSerial, quint64 measurementID, quint32 Address, float progress);
    void uploadDone(quint64 deviceSerial, quint64 measurementID);
    void uploadAborted(quint64 deviceSerial, quint64 measurementID);

private:
    float progress() const;

    quint32 pagesRequested = 0;
    quint32 pagesReceived = 0;
    quint32 pagesReceivedTotal = 0;
    FlashAddress startAddress;
    FlashAddress stopAddress;
    FlashAddress currentStartAddress;
    FlashAddress currentStopAddress;
    bool lastPageWasValid = true;
    bool stopPageParsed = false;
};
