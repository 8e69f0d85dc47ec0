#pragma once
// Restarts the unit into its firmware or its bootloader (RebootCodes). Answered with "<OK>";
// never sent again (see messageTimeoutHook).

#include "Communication/Messages/Message.h"

class Reboot : public Message
{
    Q_OBJECT

public:
    Reboot(quint64 deviceSerial, int RebootCode);

    void BeforeComposeHook() override;
    // A unit may leave its link right after its OK, or before the OK has left it: without an
    // answer by the first time-out the message ends as done, since a second reboot would
    // restart a unit that has just come back.
    void messageTimeoutHook() override;
    bool awaitsAnswer() const override { return false; }

private:
    int RebootCode;
};
