/*
 * Composes "<SetFeature>" with two bytes: the feature's index, then 1 for on or 0 for off. The
 * index is a position, not a bit mask as in SetFeatures.
 */
#include "SetFeature.h"

#include "VelkorHelper.h"

SetFeature::SetFeature(quint64 deviceSerial, FeatureFlagIndex featureIndex, bool valueToSet, quint32 retryTime)
    : Message(deviceSerial)
    , featureIndex(featureIndex)
    , valueToSet(valueToSet)
{
    Description = VelkorHelper::deviceFeatureIndexToString(featureIndex);
    if (retryTime != 0)
        setRetryTime(retryTime);
}

void SetFeature::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetFeature>");
    payLoad.resize(2);
    int index = 0;
    composeUInt8(quint8(featureIndex), index);
    composeUInt8(valueToSet ? 1 : 0, index);
}
