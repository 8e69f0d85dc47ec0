#pragma once
// Sets the unit's base sampling frequency (the low 16 bits are sent).
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetBaseFreq : public Message
{
    Q_OBJECT

public:
    SetBaseFreq(quint64 deviceSerial, int FreqToSet);

    void BeforeComposeHook() override;

private:
    int FreqToSet;
};
