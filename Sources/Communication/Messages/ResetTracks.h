#pragma once
// Removes every channel the unit samples.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class ResetTracks : public Message
{
    Q_OBJECT

public:
    explicit ResetTracks(quint64 deviceSerial);

    void BeforeComposeHook() override;
};
