#pragma once
// Query: The unit's links: bit 0 set for a USB link, bit 1 for a Bluetooth link.

#include "Communication/Messages/Message.h"

class GetConnectedInterfaces : public Message
{
    Q_OBJECT

public:
    explicit GetConnectedInterfaces(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotConnectedInterfaces(quint64 deviceSerial, quint8 connectedInterfaces);

private:
    quint8 connectedInterfaces = 0;
};
