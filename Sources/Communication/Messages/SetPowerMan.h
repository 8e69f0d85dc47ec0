#pragma once
// Chooses the unit's power manager. Answered with "<OK>". Also the QML type through which the
// screens name the power managers ("PowerManagersEnum" 1.0, "PowerManagers"), hence the
// constructor without arguments.

#include "Communication/Messages/Message.h"

class SetPowerMan : public Message
{
    Q_OBJECT

public:
    enum PowerManagers {
        DEFAULT_POWER_MANAGER = 0,
        BIKE_POWER_MANAGER = 1,
    };
    Q_ENUM(PowerManagers)

    // A message for serial 0 with DEFAULT_POWER_MANAGER (what QML creates).
    SetPowerMan();
    SetPowerMan(quint64 deviceSerial, PowerManagers PowerManToSet);

    void BeforeComposeHook() override;

    static void registerQmlTypes();

private:
    PowerManagers PowerManToSet = DEFAULT_POWER_MANAGER;
};
