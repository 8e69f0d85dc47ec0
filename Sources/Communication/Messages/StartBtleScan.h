#pragma once
// Starts a heart-rate belt scan; the unit pushes its result as a frame of its own.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class StartBtleScan : public Message
{
    Q_OBJECT

public:
    explicit StartBtleScan(quint64 deviceSerial);

    void BeforeComposeHook() override;
};
