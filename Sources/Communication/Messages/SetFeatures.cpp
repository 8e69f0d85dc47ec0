/*
 * Composes "<SetFeatures>" with the whole 64-bit feature word as an eight-byte payload;
 * featureWord builds such a word from single features.
 */
#include "SetFeatures.h"

#include <QDebug>

SetFeatures::SetFeatures(quint64 deviceSerial, quint64 featuresToSet, quint32 retryTime)
    : Message(deviceSerial)
    , featuresToSet(featuresToSet)
{
    if (retryTime != 0)
        setRetryTime(retryTime);
}

void SetFeatures::BeforeComposeHook()
{
    qDebug() << " SetFeatures::BeforeComposeHook() ";
    commandToken = QByteArrayLiteral("<SetFeatures>");
    payLoad.resize(8);
    int index = 0;
    composeUInt64(featuresToSet, index);
}

quint64 SetFeatures::featureWord(std::initializer_list<DeviceFeatures> features)
{
    // An empty list gives 0, and a feature listed twice counts once.
    quint64 word = 0;
    for (DeviceFeatures feature : features)
        word |= quint64(quint32(feature));
    return word;
}
