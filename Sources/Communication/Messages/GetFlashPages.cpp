/*
 * Walks a page range in batches: composing fixes the batch from currentStartAddress, each frame
 * raises the counters and moves that address one page on, and the end of a batch reschedules the
 * message until the stop address is reached.
 */
#include "GetFlashPages.h"

GetFlashPages::GetFlashPages(quint64 serial, FlashAddress start, FlashAddress stop)
    : Message(serial)
    , currentStartAddress(start)
    , currentStopAddress(start)
    , startAddress(start)
    , stopAddress(stop)
{
}

void GetFlashPages::BeforeComposeHook()
{
    // Counts within one request only. Composing again resumes at the first page not yet received.
    pagesReceived = 0;
    commandToken = QByteArrayLiteral("<GetFlashPages>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    expectedDataLength = 2048;
    currentStopAddress = currentStartAddress.rangeEnd(pagesAtOnce, stopAddress);
    // Both ends are included: equal addresses make 0 + 1 = 1 page.
    pagesRequested = currentStartAddress.pagesTo(currentStopAddress) + 1;
    AddressRangeToPayLoad(currentStartAddress, currentStopAddress);
}

bool GetFlashPages::tryToParseResponseData(const QByteArray&, int, int)
{
    ++pagesReceived;
    ++pagesReceivedTotal;
    pageFrameTaken();
    return true;
}

bool GetFlashPages::expectsMoreResponses()
{
    return pagesReceived < pagesRequested;
}

void GetFlashPages::successfullyParsedHook()
{
    // Tested before the address moves on, while it still names the page just received.
    const bool stopReached = currentStartAddress.toQuint32() >= stopAddress.toQuint32();
    currentStartAddress.incrementAddressByOnePage();
    if (expectsMoreResponses()) {
        isDone = false;
        return;
    }
    if (!stopReached) {
        isDone = false;
        doReschedule = true;
        return;
    }
    isDone = true;
    doReschedule = false;
    emit messageDone(deviceSerial);
}

void GetFlashPages::disposalHook()
{
    // Requested pages may still arrive after disposal: 10 requested and 4 received leave 6 frames
    // to skip.
    if (!isDone && pagesReceived < pagesRequested)
        skipPageFramesToCome(pagesRequested - pagesReceived);
    Message::disposalHook();
}
