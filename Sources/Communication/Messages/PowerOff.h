#pragma once
// Switches the unit off. Answered with "<OK>"; never sent again (see messageTimeoutHook).

#include "Communication/Messages/Message.h"

class PowerOff : public Message
{
    Q_OBJECT

public:
    explicit PowerOff(quint64 deviceSerial);

    void BeforeComposeHook() override;
    // A unit may leave its link right after its OK, or before the OK has left it: without an
    // answer by the first time-out the message ends as done instead of switching off a unit that
    // may have come back meanwhile.
    void messageTimeoutHook() override;
    bool awaitsAnswer() const override { return false; }
};
