/*
 * Composes a request for the page at the start address and expects one 2048-byte answer; it adds
 * no parsing of its own.
 */
#include "GetFlashPage.h"

GetFlashPage::GetFlashPage(quint64 serial, FlashAddress start, FlashAddress stop)
    : Message(serial)
    , currentAddress(start)
    , startAddress(start)
    , stopAddress(stop)
{
}

void GetFlashPage::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFlashPage>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    expectedDataLength = 2048;
    AddressToPayLoad(currentAddress);
}
