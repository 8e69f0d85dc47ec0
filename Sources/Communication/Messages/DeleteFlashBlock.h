#pragma once
// Erases the flash blocks from start to stop, both included, one "<DeleteBlock>" per block; the
// message reschedules itself after every acknowledgement. A refusal fails it: the remaining
// blocks stay as they are.

#include "Communication/Messages/Message.h"
#include "Datalayer/FlashAddress.h"

class DeleteFlashBlock : public Message
{
    Q_OBJECT

public:
    DeleteFlashBlock(quint64 serial, FlashAddress start, FlashAddress stop);

    void BeforeComposeHook() override;
    void successfullyParsedHook() override;
    // Blocks, not packed-address differences: the engine adds these up as its outstanding work.
    quint32 iterationsNeeded() override;
    quint32 iterationsLeft() override;

    FlashAddress getCurrentAddress() const { return currentAddress; }

private:
    FlashAddress currentAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
};
