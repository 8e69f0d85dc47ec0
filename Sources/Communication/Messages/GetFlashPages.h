#pragma once
// Plain page reads of a range, as units answer them: "<GetFlashPages>" with the first and last
// address of up to pagesAtOnce pages, one "<SndFlashPage>" frame per page numbered after the
// request; the range is walked request by request up to the stop address. The pages are taken
// without further processing.

#include "Communication/Messages/Message.h"
#include "Datalayer/FlashAddress.h"

class GetFlashPages : public Message
{
    Q_OBJECT

public:
    GetFlashPages(quint64 serial, FlashAddress start, FlashAddress stop);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void successfullyParsedHook() override;
    bool expectsMoreResponses() override;
    void disposalHook() override;

    quint32 getPagesReceivedTotal() const { return pagesReceivedTotal; }

private:
    FlashAddress currentStartAddress;
    FlashAddress currentStopAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
    quint8 pagesAtOnce = 10;
    quint32 pagesRequested = 0;
    quint32 pagesReceived = 0;
    quint32 pagesReceivedTotal = 0;
};
