#pragma once
// Sets the id of the measurement the unit records next.
// Answered with "<OK>".

#include "Communication/Messages/Message.h"

class SetMeasurementId : public Message
{
    Q_OBJECT

public:
    SetMeasurementId(quint64 deviceSerial, quint64 MeasurementId);

    void BeforeComposeHook() override;

private:
    quint64 MeasurementId;
};
