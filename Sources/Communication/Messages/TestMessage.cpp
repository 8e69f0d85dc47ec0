/*
 * Fills a message's tokens, payload and expected length in the constructor, which leaves
 * BeforeComposeHook nothing to do.
 */
#include "TestMessage.h"

TestMessage::TestMessage(quint64 deviceSerial, const QString& StartToken, const QString& EndToken,
                         const QByteArray& PayLoad, quint16 expectedDataLength)
    : Message(deviceSerial)
{
    commandToken = StartToken.toUtf8();
    responseToken = EndToken.toUtf8();
    payLoad = PayLoad;
    this->expectedDataLength = expectedDataLength;
}

void TestMessage::BeforeComposeHook()
{
}
