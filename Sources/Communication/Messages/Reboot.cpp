/*
 * Composes "<Reboot>" with a two-byte payload: the reboot code, cut to its low 16 bits.
 */
#include "Reboot.h"

Reboot::Reboot(quint64 deviceSerial, int RebootCode)
    : Message(deviceSerial)
    , RebootCode(RebootCode)
{
}

void Reboot::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<Reboot>");
    payLoad.resize(2);
    int index = 0;
    composeUInt16(quint16(RebootCode), index);
}

void Reboot::messageTimeoutHook()
{
    endUnansweredAsDone();
}
