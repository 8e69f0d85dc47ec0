#include "GetComTest.h"

#include <QDebug>

GetComTest::GetComTest(quint64 deviceSerial)
    : Message(deviceSerial)
{
}

void GetComTest::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetComTest>");
    responseToken = QByteArrayLiteral("<SndComTest>");
    expectedDataLength = kBlockSize;
}

bool GetComTest::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    int good = 0;
    int errors = 0;
    for (int i = start; i < end; ++i) {
        if (data.at(i) == 0x7B)
            ++good;
        else
            ++errors;
    }
    qDebug() << " Com Test success: " << good << ", errors: " << errors;
    // The next frame of the series carries the next number; the unit's entry of the numbering
    // table stays as it is.
    ++messageNumber;
    ++blocksReceived;
    return errors == 0;
}

bool GetComTest::expectsMoreResponses()
{
    return blocksReceived < kBlocks;
}
