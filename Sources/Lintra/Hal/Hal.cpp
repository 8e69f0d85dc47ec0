/*
 * Drives four GPIO pins and the display backlight through sysfs files, and reboots through a
 * privileged system command. The constructor brings the pins up in stages; after that the setters
 * write levels to the alarm and sensor pins, while shutdown() acts by changing a pin's direction.
 * The backlight functions are static and use no pin object.
 */
#include "Hal.h"

#include "Helper.h"
#include "SystemCommandRunner.h"

#include <QDebug>
#include <QFile>
#include <QThread>

Hal::Hal(QObject* parent, int settleMs)
    : QObject(parent)
    , gpioAlarm1Out(new GPIOClass("18"))
    , gpioAlarm2Out(new GPIOClass("9"))
    , gpioSensorOn(new GPIOClass("25"))
    , gpioPowerOff(new GPIOClass("4"))
{
    // A negative settleMs counts as 0; cast to unsigned without the clamp, it would become an
    // enormous wait.
    QThread::msleep(static_cast<unsigned long>(qMax(0, settleMs)));
    // Results are ignored here: exporting a pin that is still exported fails, yet the steps below
    // can still configure it.
    gpioAlarm1Out->export_gpio();
    gpioAlarm2Out->export_gpio();
    gpioSensorOn->export_gpio();
    gpioPowerOff->export_gpio();
    QThread::msleep(static_cast<unsigned long>(qMax(0, settleMs)));

    // The power-off pin stays an input until shutdown(): making it an output requests power-off.
    gpioAlarm1Out->setdir_gpio("out");
    gpioAlarm2Out->setdir_gpio("out");
    gpioSensorOn->setdir_gpio("out");
    QThread::msleep(static_cast<unsigned long>(qMax(0, settleMs)));

    // Levels come after the directions because the kernel refuses a value write on an input pin.
    setSensorOn(true);
    setPrimaryAlarm(false);
    setSecondaryAlarm(false);
}

Hal::~Hal()
{
    setDisplayBrightness(255);
    // Deleting the pin objects writes nothing to sysfs, so the pins stay exported at their last
    // levels.
    delete gpioAlarm1Out;
    delete gpioAlarm2Out;
    delete gpioSensorOn;
    delete gpioPowerOff;
}

bool Hal::setPrimaryAlarm(bool enabled)
{
    return gpioAlarm1Out->setval_gpio(enabled) == 0;
}

bool Hal::setSecondaryAlarm(bool enabled)
{
    return gpioAlarm2Out->setval_gpio(enabled) == 0;
}

bool Hal::setSensorOn(bool enabled)
{
    qDebug().noquote() << QStringLiteral("Turn Hospital Bed sensor power on/off. ") + (enabled ? "true" : "false");
    return gpioSensorOn->setval_gpio(enabled) == 0;
}

bool Hal::getPrimaryAlarmFeedback()
{
    return false;
}

QString Hal::backlightRoot()
{
    QString r = qEnvironmentVariable("VELKOR_BACKLIGHT_ROOT");
    if (r.isEmpty())
        r = Helper::getInstance()->getSetting("Hospital/BacklightSysfsRoot").toString();
    if (r.isEmpty())
        r = QStringLiteral("/sys/class/backlight/rpi_backlight");
    // The size check keeps a root of "/" intact; "/a/b//" becomes "/a/b".
    while (r.size() > 1 && r.endsWith('/'))
        r.chop(1);
    return r;
}

void Hal::setDisplayBrightness(uchar brightness)
{
    qDebug().noquote() << "Set Screen brightness to: " + QString::number(brightness);
    const QString root = backlightRoot();

    // bl_power takes 0 for on and 1 for off. Both files are tried independently, so one failing
    // does not stop the other.
    QFile powerFile(root + "/bl_power");
    if (powerFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        powerFile.write(brightness > 0 ? "0" : "1");
        powerFile.close();
    } else {
        qWarning() << " Error opening powerFile file";
    }

    QFile brightnessFile(root + "/brightness");
    if (brightnessFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        brightnessFile.write(QByteArray::number(brightness));
        brightnessFile.close();
    } else {
        qWarning() << " Error opening brightness file";
    }
}

bool Hal::shutdown()
{
    qInfo() << " Turning off power, pin 4";
    // No value is written: "out" by itself makes the pin a low output.
    return gpioPowerOff->setdir_gpio("out") == 0;
}

bool Hal::reboot()
{
    const SystemCommandRunner::Result r = SystemCommandRunner::instance()->runPrivileged(QStringLiteral("reboot"), {});
    // A command that ran to its end but failed gives no warning here, just the false result.
    if (!r.started || r.timedOut || r.error == QProcess::Crashed)
        errorOccurred(r.error);
    return r.ok();
}

void Hal::errorOccurred(QProcess::ProcessError error)
{
    QString text;
    switch (error) {
    case QProcess::FailedToStart: text = "Failed to start"; break;
    case QProcess::Crashed: text = "Crashed"; break;
    case QProcess::Timedout: text = "Timedout"; break;
    case QProcess::ReadError: text = "ReadError"; break;
    case QProcess::WriteError: text = "WriteError"; break;
    default: text = "UnknownError"; break;
    }
    qWarning().noquote() << "Error occured with system command: " + text;
}
