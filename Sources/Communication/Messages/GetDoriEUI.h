/*
 * A request whose 64-bit answer is stored and then signalled with the unit's serial.
 */
#pragma once
// Query: The unit's ultra-wideband EUI.

#include "Communication/Messages/Message.h"

class GetDoriEUI : public Message
{
    Q_OBJECT

public:
    explicit GetDoriEUI(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotDoriEUI(quint64 deviceSerial, quint64 doriEUI);

private:
    // Holds 0 until an answer is parsed.
    quint64 doriEUI = 0;
};
