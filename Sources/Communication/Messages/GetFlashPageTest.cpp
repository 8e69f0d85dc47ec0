/*
 * Reads the page at the start address and compares its bytes with a counting pattern, stopping at
 * the first mismatch.
 */
#include "GetFlashPageTest.h"

GetFlashPageTest::GetFlashPageTest(quint64 serial, FlashAddress start, FlashAddress stop)
    : Message(serial)
    , currentAddress(start)
    , startAddress(start)
    , stopAddress(stop)
{
}

void GetFlashPageTest::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFlashPage>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    expectedDataLength = 2048;
    AddressToPayLoad(currentAddress);
}

bool GetFlashPageTest::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    for (int i = start; i < end; ++i) {
        // Offset 255 must read 255 and offset 256 reads 0 again. The cast matters where char is
        // signed: 0xFF would otherwise compare as -1.
        if (quint8(data.at(i)) != quint8((i - start) % 256))
            return false;
    }
    return true;
}
