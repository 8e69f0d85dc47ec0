#pragma once
// A command no unit knows, for the test of invalid messages; done or failed as the unit answers.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class InvalidMessage : public Message
{
    Q_OBJECT

public:
    explicit InvalidMessage(quint64 deviceSerial);

    void BeforeComposeHook() override;
};
