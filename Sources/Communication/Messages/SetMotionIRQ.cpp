/*
 * Composes "<SetMotionIRQ>" with the setting, unchanged, as a four-byte payload.
 */
#include "SetMotionIRQ.h"

SetMotionIRQ::SetMotionIRQ(quint64 deviceSerial, quint32 motionIRQ)
    : Message(deviceSerial)
    , motionIRQ(motionIRQ)
{}

void SetMotionIRQ::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetMotionIRQ>");
    payLoad.resize(4);
    int index = 0;
    composeUInt32(motionIRQ, index);
}
