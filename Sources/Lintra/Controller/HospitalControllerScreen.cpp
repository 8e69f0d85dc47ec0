// Screen lock and brightness of the bedside screen: the controller's events and slots go to its
// ScreenLock, whose lock request and state changes become the controller's signals.

#include "HospitalController.h"

#include "Lintra/Controller/ScreenLock.h"

// getScreenState() turns a ScreenLock state into the controller's by its bare number, so the two
// enums must number their states alike. A state renumbered on one side only would reach the
// screens as a different one; here it stops the build instead.
static_assert(int(HospitalController::Unlocked) == int(ScreenLock::Unlocked)
                  && int(HospitalController::Locked) == int(ScreenLock::Locked)
                  && int(HospitalController::LockedDark) == int(ScreenLock::LockedDark)
                  && int(HospitalController::LockedAlarm) == int(ScreenLock::LockedAlarm),
              "screen states of the controller and the screen lock differ");
// The same holds in the other direction: stepScreenStateMachine() casts the controller's event
// straight to ScreenLock::Event. A new event needs the same number in both enums and its own line
// here, since an unlisted one is not checked.
static_assert(int(HospitalController::SecondPassed) == int(ScreenLock::SecondPassed)
                  && int(HospitalController::Activity) == int(ScreenLock::Activity)
                  && int(HospitalController::NursePresent) == int(ScreenLock::NursePresent)
                  && int(HospitalController::Lock) == int(ScreenLock::Lock)
                  && int(HospitalController::Unlock) == int(ScreenLock::Unlock)
                  && int(HospitalController::Alarm) == int(ScreenLock::Alarm),
              "screen events of the controller and the screen lock differ");

void HospitalController::setupScreenLock()
{
    screenLock = new ScreenLock(bedParameters, {}, this);
    connect(screenLock, &ScreenLock::forceLock, this, &HospitalController::forceLock);
    connect(screenLock, &ScreenLock::stateChanged, this, &HospitalController::screenStateChanged);
}

void HospitalController::stepScreenStateMachine(screenStateEvents event)
{
    // Without a screen lock the event is dropped, not kept for later.
    if (screenLock)
        screenLock->step(ScreenLock::Event(event));
}

int HospitalController::getScreenState() const
{
    // With no screen lock the screen counts as unlocked.
    return screenLock ? int(screenLock->state()) : int(Unlocked);
}

void HospitalController::lockScreen()
{
    stepScreenStateMachine(Lock);
}

void HospitalController::handleUnlock()
{
    stepScreenStateMachine(Unlock);
}

void HospitalController::handleLockScreenTouch()
{
    // The lock takes the touch first, so slots connected directly to userActivity run after that
    // step.
    stepScreenStateMachine(Activity);
    emit userActivity();
}

void HospitalController::handleScreenBrightness()
{
    if (screenLock)
        screenLock->handleScreenBrightness();
}

void HospitalController::dimScreen(quint8 brightness)
{
    // With no screen lock the requested brightness is not remembered.
    if (screenLock)
        screenLock->dimScreen(brightness);
}

void HospitalController::checkBrightness()
{
    if (screenLock)
        screenLock->checkBrightness();
}
