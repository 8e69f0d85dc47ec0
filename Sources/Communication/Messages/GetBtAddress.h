/*
 * A request whose answer is held as one 64-bit number and signalled with the unit's serial.
 */
#pragma once
// Query: The unit's classic Bluetooth address.

#include "Communication/Messages/Message.h"

class GetBtAddress : public Message
{
    Q_OBJECT

public:
    explicit GetBtAddress(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotBtAddress(quint64 deviceSerial, quint64 btAddress);

private:
    // Reads 0 until an answer is parsed.
    quint64 btAddress = 0;
};
