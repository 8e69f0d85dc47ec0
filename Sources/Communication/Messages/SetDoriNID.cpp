/*
 * Composes "<SetDoriNID>" with the network id as an eight-byte payload.
 */
#include "SetDoriNID.h"

SetDoriNID::SetDoriNID(quint64 deviceSerial, quint64 doriNID, quint32 retryTime)
    : Message(deviceSerial)
    , doriNID(doriNID)
{
    // Zero means no retry time was given: the default stays.
    if (retryTime != 0)
        setRetryTime(retryTime);
}

void SetDoriNID::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetDoriNID>");
    payLoad.resize(8);
    int index = 0;
    composeUInt64(doriNID, index);
}
