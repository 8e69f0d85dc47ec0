#pragma once
// Sets the unit's colour, 0xRRGGBB; sent as 0, red, green, blue.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetDeviceColor : public Message
{
    Q_OBJECT

public:
    SetDeviceColor(quint64 deviceSerial, quint32 color);

    void BeforeComposeHook() override;

private:
    quint32 color;
};
