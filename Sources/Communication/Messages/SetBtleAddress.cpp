/*
 * Composes "<SetBtleAddr>" (shorter than the class name) with the address as an eight-byte
 * payload.
 */
#include "SetBtleAddress.h"

SetBtleAddress::SetBtleAddress(quint64 deviceSerial, quint64 btleAddress)
    : Message(deviceSerial)
    , btleAddress(btleAddress)
{}

void SetBtleAddress::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetBtleAddr>");
    payLoad.resize(8);
    int index = 0;
    composeUInt64(btleAddress, index);
}
