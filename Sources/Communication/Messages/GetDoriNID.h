/*
 * A request whose 64-bit answer is stored and then signalled with the unit's serial.
 */
#pragma once
// Query: The unit's ultra-wideband network id.

#include "Communication/Messages/Message.h"

class GetDoriNID : public Message
{
    Q_OBJECT

public:
    explicit GetDoriNID(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotDoriNID(quint64 deviceSerial, quint64 doriNID);

private:
    // Holds 0 until an answer is parsed.
    quint64 doriNID = 0;
};
