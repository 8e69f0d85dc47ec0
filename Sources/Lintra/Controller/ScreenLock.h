#pragma once
// The bedside screen's lock state and its backlight ramp. The screen locks itself after
// "Hospital/DisplayTimeoutSeconds" seconds without input (unless a nurse is at the bed), goes
// dark after more than five locked seconds without input, is lit again by a touch (still
// locked), stays lit and locked on an alarm, and unlocks on a nurse arriving or an accepted
// unlock code. The backlight moves toward the level the state asks for: up in steps of 5 every
// millisecond, down in steps of 1 every 10 ms, and once settled it checks the target every
// second, so a change between the day and night levels shows within a second.
//
// The hospital controller owns one and forwards its six events to step(); the lock screen
// itself is drawn by the screens, which forceLock() tells to appear. GUI thread only.

#include <QObject>

#include <functional>

class HospitalBedParameters;
class QTimer;

class ScreenLock : public QObject
{
    Q_OBJECT
public:
    // The values of HospitalController::ScreenStates and HospitalController::screenStateEvents.
    enum State { Unlocked = 0, Locked = 1, LockedDark = 3, LockedAlarm = 4 };
    enum Event { SecondPassed = 0, Activity = 1, NursePresent = 2, Lock = 3, Unlock = 4, Alarm = 5 };

    // A locked screen goes dark once it has been this many seconds without input, plus one.
    static constexpr quint16 kLockedSecondsBeforeDark = 5;
    // Ramp intervals: brightening, dimming, settled.
    static constexpr int kBrightenIntervalMs = 1;
    static constexpr int kDimIntervalMs = 10;
    static constexpr int kSettledIntervalMs = 1000;
    static constexpr int kBrightenStep = 5;

    using BacklightWriter = std::function<void(quint8)>;

    // `bedParameters` tells whether a nurse is at the bed (null: never). `backlight` writes a
    // level to the display; the hardware layer's backlight files unless given. The ramp timer
    // starts here with 1000 ms and runs for the object's life.
    explicit ScreenLock(HospitalBedParameters* bedParameters, BacklightWriter backlight = {},
                        QObject* parent = nullptr);

    // One step of the state machine.
    void step(Event event);

    State state() const { return screenState; }
    quint16 secondsLockedAndInactive() const { return lockedSeconds; }
    quint16 secondsUnlockedAndInactive() const { return unlockedSeconds; }
    qint16 targetBrightness() const { return targetScreenBrightness; }
    qint16 currentBrightness() const { return currentScreenBrightness; }
    // The ramp timer's current interval.
    int rampIntervalMs() const;

public slots:
    // One ramp step toward the level of the current state (the ramp timer's slot).
    void handleScreenBrightness();
    // Writes the level to the backlight; the ramp continues from it.
    void dimScreen(quint8 brightness);
    // Writes the dark level at once unless a nurse is at the bed.
    void checkBrightness();

signals:
    // The screen must show the lock screen.
    void forceLock();
    void stateChanged();

private:
    void unlockedStep(Event event);
    void setState(State state);
    bool nurseAtBed() const;

    HospitalBedParameters* bedParameters = nullptr;
    BacklightWriter backlight;
    QTimer* screenBrightnessTimer = nullptr;
    State screenState = Unlocked;
    quint16 lockedSeconds = 0;
    quint16 unlockedSeconds = 0;
    qint16 targetScreenBrightness = 0;
    qint16 currentScreenBrightness = 0;
};
