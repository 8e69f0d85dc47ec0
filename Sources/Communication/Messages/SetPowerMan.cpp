/*
 * Composes "<SetPowerMan>" with the chosen manager as a 16-bit value, and registers the class with
 * QML.
 */
#include "SetPowerMan.h"

#include <QQmlEngine>

SetPowerMan::SetPowerMan()
    : SetPowerMan(0, DEFAULT_POWER_MANAGER)
{
}

SetPowerMan::SetPowerMan(quint64 deviceSerial, PowerManagers PowerManToSet)
    : Message(deviceSerial)
    , PowerManToSet(PowerManToSet)
{
}

void SetPowerMan::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<SetPowerMan>");
    payLoad.resize(2);
    int index = 0;
    composeUInt16(quint16(PowerManToSet), index);
}

// Must run before QML that imports "PowerManagersEnum" is loaded.
void SetPowerMan::registerQmlTypes()
{
    qmlRegisterType<SetPowerMan>("PowerManagersEnum", 1, 0, "PowerManagers");
}
