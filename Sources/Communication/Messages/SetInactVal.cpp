/*
 * Composes "<SetInactVal>" with the value, unchanged, as a four-byte payload.
 */
#include "SetInactVal.h"

SetInactVal::SetInactVal(quint64 deviceSerial, quint32 inactVal)
    : Message(deviceSerial)
    , inactVal(inactVal)
{}

void SetInactVal::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetInactVal>");
    payLoad.resize(4);
    int index = 0;
    composeUInt32(inactVal, index);
}
