#pragma once
// Sets the Bluetooth LE address of the heart-rate belt the unit listens to.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetBtleAddress : public Message
{
    Q_OBJECT

public:
    SetBtleAddress(quint64 deviceSerial, quint64 btleAddress);

    void BeforeComposeHook() override;

private:
    quint64 btleAddress;
};
