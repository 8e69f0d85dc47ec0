/*
 * Runs the lock state machine and the backlight ramp, which meet only in the screen state. Events
 * enter through step(), which resets or advances the two second counters and changes the state;
 * the ramp timer reads that state on its next tick and moves the brightness toward the level it
 * asks for. A touch on a dark screen is the exception and runs a ramp step at once. Both counters
 * rely on one SecondPassed event a second.
 */
#include "ScreenLock.h"

#include "Helper.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Lintra/Hal/Hal.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QTimer>

#include <limits>

// Inside the initializers the name backlight means the parameter, so testing it before the move is
// sound. Brightness starts at 0 and the state at Unlocked, so the first tick, one second later,
// begins to light the screen.
ScreenLock::ScreenLock(HospitalBedParameters* bedParameters, BacklightWriter backlight, QObject* parent)
    : QObject(parent)
    , bedParameters(bedParameters)
    , backlight(backlight ? std::move(backlight) : BacklightWriter(&Hal::setDisplayBrightness))
{
    screenBrightnessTimer = new QTimer(this);
    screenBrightnessTimer->setObjectName(QStringLiteral("screenBrightnessTimer"));
    connect(screenBrightnessTimer, &QTimer::timeout, this, &ScreenLock::handleScreenBrightness);
    screenBrightnessTimer->start(kSettledIntervalMs);
}

int ScreenLock::rampIntervalMs() const
{
    return screenBrightnessTimer->interval();
}

bool ScreenLock::nurseAtBed() const
{
    return bedParameters && bedParameters->getNurseAtBed();
}

void ScreenLock::setState(State state)
{
    if (screenState == state)
        return;
    screenState = state;
    emit stateChanged();
}

void ScreenLock::step(Event event)
{
    switch (event) {
    case Activity:
        lockedSeconds = 0;
        unlockedSeconds = 0;
        break;
    case NursePresent:
    case Unlock:
        setState(Unlocked);
        unlockedStep(event);
        return;
    // An alarm also lights a dark screen, but never locks an unlocked one. LockedAlarm is left
    // only through NursePresent or Unlock; a touch does not end it.
    case Alarm:
        if (screenState != Unlocked) {
            setState(LockedAlarm);
            return;
        }
        unlockedStep(event);
        return;
    case SecondPassed:
    case Lock:
        break;
    }

    switch (screenState) {
    case Locked:
        // The counter is raised only by SecondPassed: seconds 1 to 5 keep the screen lit and the
        // sixth makes it dark.
        if (event == SecondPassed && ++lockedSeconds > kLockedSecondsBeforeDark)
            setState(LockedDark);
        return;
    case LockedDark:
        if (event == Activity) {
            setState(Locked);
            // Lit again at once, not at the ramp's next settled check.
            handleScreenBrightness();
        }
        return;
    case LockedAlarm:
        return;
    case Unlocked:
        unlockedStep(event);
        return;
    }
}

void ScreenLock::unlockedStep(Event event)
{
    lockedSeconds = 0;
    // The count stops at 65535 instead of wrapping to 0, which would start the timeout afresh. It
    // also runs on while a nurse is present, so without a touch the screen can lock on the first
    // second after she leaves.
    if (unlockedSeconds < std::numeric_limits<quint16>::max())
        ++unlockedSeconds;
    const int timeout = Helper::getInstance()->getSetting(QStringLiteral("Hospital/DisplayTimeoutSeconds")).toInt();
    // With a timeout of 30, a touch sets the count to 0 and this same step raises it to 1; 30
    // seconds later it is 31 and the screen locks. A timeout of 0 turns the automatic lock off.
    if (!nurseAtBed() && timeout > 0 && unlockedSeconds > timeout) {
        setState(Locked);
        emit forceLock();
    }
    // The screen that asked for the lock shows the lock screen itself.
    if (event == Lock)
        setState(Locked);
}

void ScreenLock::handleScreenBrightness()
{
    switch (screenState) {
    case Unlocked:
    case Locked:
    case LockedAlarm:
        targetScreenBrightness = VelkorHelper::getScreenBrightness(VelkorHelper::BRIGHT);
        break;
    case LockedDark:
        targetScreenBrightness = VelkorHelper::getScreenBrightness(VelkorHelper::DARK);
        break;
    }

    int interval = screenBrightnessTimer->interval();
    if (currentScreenBrightness < targetScreenBrightness) {
        // The cap keeps the ramp from overshooting and then dimming again: from 0 to a target of
        // 12 it writes 5, 10 and 12.
        currentScreenBrightness = qint16(qMin(currentScreenBrightness + kBrightenStep, int(targetScreenBrightness)));
        dimScreen(quint8(currentScreenBrightness));
        interval = kBrightenIntervalMs;
    }
    if (currentScreenBrightness > targetScreenBrightness) {
        currentScreenBrightness = qint16(currentScreenBrightness - 1);
        dimScreen(quint8(currentScreenBrightness));
        interval = currentScreenBrightness == targetScreenBrightness ? kSettledIntervalMs : kDimIntervalMs;
    } else if (currentScreenBrightness == targetScreenBrightness) {
        interval = kSettledIntervalMs;
    }
    if (interval != screenBrightnessTimer->interval())
        screenBrightnessTimer->setInterval(interval);
    qDebug().noquote() << " screen timer interval: " + QString::number(interval);
}

void ScreenLock::dimScreen(quint8 brightness)
{
    // The level last written: a direct call moves the ramp's starting point with it.
    currentScreenBrightness = qint16(brightness);
    backlight(brightness);
    qDebug().noquote() << " set screen brightness to: " + QString::number(brightness);
}

void ScreenLock::checkBrightness()
{
    // Only the current level changes, not the state, so the next tick ramps from the dark level to
    // whatever the state asks for.
    if (!nurseAtBed())
        dimScreen(VelkorHelper::getScreenBrightness(VelkorHelper::DARK));
}
