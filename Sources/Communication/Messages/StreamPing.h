#pragma once
// Keeps a unit's live stream going.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class StreamPing : public Message
{
    Q_OBJECT

public:
    explicit StreamPing(quint64 deviceSerial);

    void BeforeComposeHook() override;
};
