#pragma once
// One plain page read ("<GetFlashPage>", answer "<SndFlashPage>" with 2048 bytes), accepted
// without further checks.

#include "Communication/Messages/Message.h"
#include "Datalayer/FlashAddress.h"

class GetFlashPage : public Message
{
    Q_OBJECT

public:
    GetFlashPage(quint64 serial, FlashAddress start, FlashAddress stop);

    void BeforeComposeHook() override;

private:
    FlashAddress currentAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
};
