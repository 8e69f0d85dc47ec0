#pragma once
// Query: The Bluetooth LE address of the unit's heart-rate belt.

#include "Communication/Messages/Message.h"

class GetBtleAddress : public Message
{
    Q_OBJECT

public:
    explicit GetBtleAddress(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotBtleAddress(quint64 deviceSerial, quint64 btleAddress);

private:
    quint64 btleAddress = 0;
};
