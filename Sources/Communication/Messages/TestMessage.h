#pragma once
// An arbitrary frame for the built-in tests: command tag, answer tag, payload and expected
// answer length as the caller gives them.

#include "Communication/Messages/Message.h"

class TestMessage : public Message
{
    Q_OBJECT

public:
    TestMessage(quint64 deviceSerial, const QString& StartToken, const QString& EndToken, const QByteArray& PayLoad,
                quint16 expectedDataLength);

    void BeforeComposeHook() override;
};
