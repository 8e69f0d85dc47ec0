#pragma once
// Deletes every recording on the unit; erasing takes a while, hence the long retry time.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class DeleteMeasurements : public Message
{
    Q_OBJECT

public:
    explicit DeleteMeasurements(quint64 deviceSerial);

    void BeforeComposeHook() override;
};
