/*
 * Composes "<SetDoriEUI>" with the EUI as an eight-byte payload.
 */
#include "SetDoriEUI.h"

SetDoriEUI::SetDoriEUI(quint64 deviceSerial, quint64 doriEUI, quint32 retryTime)
    : Message(deviceSerial)
    , doriEUI(doriEUI)
{
    // Zero means no retry time was given: the default stays.
    if (retryTime != 0)
        setRetryTime(retryTime);
}

void SetDoriEUI::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetDoriEUI>");
    payLoad.resize(8);
    int index = 0;
    composeUInt64(doriEUI, index);
}
