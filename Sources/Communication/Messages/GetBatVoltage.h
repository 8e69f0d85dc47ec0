/*
 * A request whose parsed answer is stored and then signalled together with the unit's serial.
 */
#pragma once
// Query: The unit's battery voltage in millivolts.

#include "Communication/Messages/Message.h"

class GetBatVoltage : public Message
{
    Q_OBJECT

public:
    explicit GetBatVoltage(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotBatVoltage(quint64 deviceSerial, quint16 BatVoltage);

private:
    // Stays 0 until an answer has been parsed.
    quint16 BatVoltage = 0;
};
