#pragma once
// One page read in the unit's communication-test mode, where page byte i reads i modulo 256: a
// byte out of pattern fails the message. The stop address is kept and not used.

#include "Communication/Messages/Message.h"
#include "Datalayer/FlashAddress.h"

class GetFlashPageTest : public Message
{
    Q_OBJECT

public:
    GetFlashPageTest(quint64 serial, FlashAddress start, FlashAddress stop);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

private:
    FlashAddress currentAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
};
