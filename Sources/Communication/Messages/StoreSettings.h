#pragma once
// Makes the unit keep its current settings over a restart.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class StoreSettings : public Message
{
    Q_OBJECT

public:
    explicit StoreSettings(quint64 deviceSerial);

    void BeforeComposeHook() override;
};
