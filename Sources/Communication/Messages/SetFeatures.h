#pragma once
// Sets the unit's whole feature word, byte for byte as the caller gives it. Answered with
// "<OK>".

#include "Communication/Messages/Message.h"
#include "FirmwareCommon/common.h"

#include <initializer_list>

class SetFeatures : public Message
{
    Q_OBJECT

public:
    // A retry time of 0 keeps the default.
    SetFeatures(quint64 deviceSerial, quint64 featuresToSet, quint32 retryTime = 0);

    void BeforeComposeHook() override;

    // The feature word of these features. Only the low 32 bits carry features: each bit is
    // taken as an unsigned 32-bit value and widened with zeros, so the bit of index 31 gives
    // 0x0000000080000000 (OR-ing the int enumerators and widening them would set the high half).
    static quint64 featureWord(std::initializer_list<DeviceFeatures> features);

private:
    quint64 featuresToSet;
};
