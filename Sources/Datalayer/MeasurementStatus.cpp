// The measurement status as the states of its kits give it.
#include "Measurement.h"

#include "Datalayer/KevroKit.h"
#include "Datalayer/Kit.h"
#include "Datalayer/KitClasses.h"
#include "Gui/QmlRegistration.h"
#include "VelkorHelper.h"

// Derives the measurement's status from its kits and stores it when it has advanced. isInKitState
// asks how many kits have reached a given state: none, some or all. updateMeasurementStatus asks
// this for states 2 and 3 and turns the two answers into pending, active or finished.
Measurement::StateStatus Measurement::isInKitState(int state) const
{
    if (kitsList->isEmpty())
        return STATUS_NONE;
    const int edition = VelkorHelper::getSelectedApp();
    // The editions whose kits have a workflow state; kits of the others are not examined.
    const bool examined = edition == VelkorHelper::KEVRO || edition == VelkorHelper::DALT
            || edition == VelkorHelper::MIRVO;
    // Starts true and is only ever lowered by a counted kit, so a non-empty list whose kits are
    // not examined gives STATUS_COMPLETELY.
    bool all = true;
    bool some = false;
    int counted = 0;
    int withoutUnits = 0;
    for (Storable* item : qAsConst(*kitsList)) {
        auto* kit = qobject_cast<Kit*>(item);
        if (!examined || !KitClasses::isKitOfEdition(edition, kit))
            continue;
        // An activity kit without units is never started: it takes no part in the steps.
        if (qobject_cast<KevroKit*>(kit) && kit->getKitDeviceSerials().isEmpty()) {
            ++withoutUnits;
            continue;
        }
        ++counted;
        const bool reached = kit->isMinimumKitState(kit->getKitAttribute(0).toInt(), state);
        all = all && reached;
        some = some || reached;
    }
    // Without this, a list of only unitless activity kits would leave all true and count as
    // complete.
    if (counted == 0 && withoutUnits > 0)
        return STATUS_NONE;
    if (all)
        return STATUS_COMPLETELY;
    return some ? STATUS_PARTLY : STATUS_NONE;
}

int Measurement::isInKitStateQML(int state) const
{
    return int(isInKitState(state));
}

bool Measurement::updateMeasurementStatus()
{
    // One kit at state 3 is enough for finished: with kits at 2 and 3, stopped is STATUS_PARTLY,
    // not STATUS_NONE.
    const StateStatus running = isInKitState(2);
    const StateStatus stopped = isInKitState(3);
    quint8 status = MEASUREMENT_FINISHED;
    if (running == STATUS_NONE)
        status = MEASUREMENT_PENDING;
    else if (stopped == STATUS_NONE)
        status = MEASUREMENT_ACTIVE;
    {
        ModifyLocker l(&ModifyMutex);
        // The status only rises, so an active measurement never falls back to pending. Compared
        // and set under one hold, so two callers cannot both announce the same step.
        if (running == STATUS_NONE || status <= measurementStatus)
            return false;
        measurementStatus = status;
    }
    // Emitted after the lock is released, so slots may take ModifyMutex themselves.
    emit measurementStatusChanged();
    emit persistentChanged(this);
    return true;
}

void Measurement::registerQmlTypes()
{
    QmlRegistration::enumerations<Measurement>("DALT_MeasurementAttributesEnum", "DALT_MeasurementAttributes");
    QmlRegistration::enumerations<Measurement>("TIRK_MeasurementAttributesEnum", "TIRK_MeasurementAttributes");
    QmlRegistration::enumerations<Measurement>("MeasurementStateEnum", "MeasurementState");
    QmlRegistration::enumerations<Measurement>("StateStatusEnum", "StateStatus");
    QmlRegistration::enumerations<Measurement>("MeasurementStatusEnum", "MeasurementStatus");
}
