#pragma once
// The bed unit's hardware: two alarm outputs, the bed sensor boards' power switch and the
// power-off request on sysfs GPIO pins, the display backlight, and rebooting the computer.

#include "Lintra/Hal/GPIOClass.h"

#include <QObject>
#include <QProcess>

class Hal : public QObject
{
    Q_OBJECT
public:
    // Wait between creating, exporting and configuring the pins (the kernel and udev need
    // a moment before a newly exported pin's files are usable).
    static constexpr int kSettleMs = 1000;

    // Exports and configures the pins: sensor power on, both alarms off. Blocks for three
    // settle periods.
    explicit Hal(QObject* parent = nullptr, int settleMs = kSettleMs);
    // Leaves the display lit at full brightness.
    ~Hal() override;

    // Backlight level 0..255; level 0 also switches the backlight off. Usable without an
    // instance (start-up sets it before any screen exists).
    static void setDisplayBrightness(uchar brightness);
    // The backlight sysfs folder in use ("/sys/class/backlight/rpi_backlight" unless the
    // environment variable VELKOR_BACKLIGHT_ROOT or the setting "Hospital/BacklightSysfsRoot"
    // names another one).
    static QString backlightRoot();

    // Asks the bed unit's power supply to switch off (pin 4 becomes a low output).
    // Returns false when the pin could not be switched.
    bool shutdown();
    // Reboots the computer ("sudo -n reboot"). Returns false when the command could not run or
    // did not succeed (no reboot is coming).
    bool reboot();

public slots:
    // The pin writers return false when the pin's value file could not be written.
    bool setPrimaryAlarm(bool enabled);
    bool setSecondaryAlarm(bool enabled);
    bool setSensorOn(bool enabled);
    // The alarm output has no read-back: always false.
    bool getPrimaryAlarmFeedback();
    void errorOccurred(QProcess::ProcessError error);

private:
    GPIOClass* gpioAlarm1Out;
    GPIOClass* gpioAlarm2Out;
    GPIOClass* gpioSensorOn;
    GPIOClass* gpioPowerOff;
};
