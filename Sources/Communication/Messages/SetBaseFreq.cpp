/*
 * Composes "<SetBaseFreq>" with a two-byte payload; a frequency above 65535 wraps, so 65546 goes
 * out as 10.
 */
#include "SetBaseFreq.h"

SetBaseFreq::SetBaseFreq(quint64 deviceSerial, int FreqToSet)
    : Message(deviceSerial)
    , FreqToSet(FreqToSet)
{}

void SetBaseFreq::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetBaseFreq>");
    payLoad.resize(2);
    int index = 0;
    composeUInt16(quint16(FreqToSet), index);
}
