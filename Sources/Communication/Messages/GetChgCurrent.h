/*
 * A request whose one-byte answer is stored and then signalled with the unit's serial.
 */
#pragma once
// Query: The unit's charging current.

#include "Communication/Messages/Message.h"

class GetChgCurrent : public Message
{
    Q_OBJECT

public:
    explicit GetChgCurrent(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotChargingCurrent(quint64 deviceSerial, quint8 ChargingCurrent);

private:
    // Raw byte, so 0 to 255; 0 before the first answer.
    quint8 ChargingCurrent = 0;
};
