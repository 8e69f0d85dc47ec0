#include "GPIOClass.h"

#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QFile>
#include <QTextStream>
#include <cstdio>

namespace {

// Opens the file anew, truncates it, writes the text without a line end and closes it.
// Write errors the kernel reports at write or close time count as failures too.
bool writeSysfsFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    const bool written = f.write(text) == text.size();
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

} // namespace

GPIOClass::GPIOClass()
    : gpionum("4")
    , root(sysfsRoot())
{
}

GPIOClass::GPIOClass(std::string gnum)
    : gpionum(std::move(gnum))
    , root(sysfsRoot())
{
    qDebug().noquote() << " Creating new GPIO, Pin is: " + QString::fromStdString(gpionum);
}

QString GPIOClass::sysfsRoot()
{
    QString r = qEnvironmentVariable("VELKOR_GPIO_ROOT");
    if (r.isEmpty())
        r = Helper::getInstance()->getSetting("Hospital/GpioSysfsRoot").toString();
    if (r.isEmpty())
        r = QStringLiteral("/sys/class/gpio");
    while (r.size() > 1 && r.endsWith('/'))
        r.chop(1);
    return r;
}

QString GPIOClass::pinPath(const char* file) const
{
    return root + "/gpio" + QString::fromStdString(gpionum) + "/" + QLatin1String(file);
}

// The failure line goes to the standard output as it always did, and to the log as a
// warning so a dead output (an alarm line) does not go unnoticed.
int GPIOClass::fail(const char* what) const
{
    const std::string line = std::string(" OPERATION FAILED: ") + what + " " + gpionum + " .";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    qCWarning(vkData).noquote() << QString::fromStdString(line);
    return -1;
}

int GPIOClass::export_gpio()
{
    const QString path = root + "/export";
    if (!writeSysfsFile(path, QByteArray::fromStdString(gpionum)))
        return fail("Unable to export GPIO");
    qDebug().noquote() << " exporting  " + QString::fromStdString(gpionum) + " in file: " + path;
    return 0;
}

int GPIOClass::unexport_gpio()
{
    if (!writeSysfsFile(root + "/unexport", QByteArray::fromStdString(gpionum)))
        return fail("Unable to unexport GPIO");
    return 0;
}

int GPIOClass::setdir_gpio(std::string dir)
{
    const QString path = pinPath("direction");
    qDebug().noquote() << " set direction for pin  " + QString::fromStdString(gpionum) + " in file: " + path;
    if (!writeSysfsFile(path, QByteArray::fromStdString(dir)))
        return fail("Unable to set direction of GPIO");
    return 0;
}

int GPIOClass::setval_gpio(bool val)
{
    return setval_gpio_string(val ? "1" : "0");
}

int GPIOClass::setval_gpio_string(std::string val)
{
    if (!writeSysfsFile(pinPath("value"), QByteArray::fromStdString(val)))
        return fail("Unable to set the value of GPIO");
    return 0;
}

int GPIOClass::getval_gpio(std::string& val)
{
    QFile f(pinPath("value"));
    if (!f.open(QIODevice::ReadOnly))
        return fail("Unable to get value of GPIO");
    QTextStream in(&f);
    QString word;
    in >> word;
    val = word == QLatin1String("0") ? "0" : "1";
    return 0;
}
