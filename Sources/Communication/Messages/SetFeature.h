#pragma once
// Switches one feature of the unit on or off. Answered with "<OK>".

#include "Communication/Messages/Message.h"
#include "FirmwareCommon/common.h"

class SetFeature : public Message
{
    Q_OBJECT

public:
    // A retry time of 0 keeps the default.
    SetFeature(quint64 deviceSerial, FeatureFlagIndex featureIndex, bool valueToSet, quint32 retryTime = 0);

    void BeforeComposeHook() override;

private:
    FeatureFlagIndex featureIndex;
    bool valueToSet;
};
