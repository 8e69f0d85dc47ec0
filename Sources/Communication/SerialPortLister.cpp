/*
 * Answers which serial ports exist by joining Qt's port list with the paths from the settings, and
 * hands out the lister in use. Both queries read the settings and the system anew on each call, so
 * nothing is cached between them.
 */
#include "SerialPortLister.h"

#include "Helper.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <QStringList>

#include <atomic>

namespace {
SerialPortLister s_systemLister;
// Null stands for the system lister. The release store and acquire load make a lister's setup
// visible to the thread that picks it up.
std::atomic<SerialPortLister*> s_current { nullptr };

QStringList extraSerialPorts()
{
    return Helper::getInstance()->getSetting(QStringLiteral("Interfaces/ExtraSerialPorts")).toStringList();
}
}

QList<SerialPortLister::Port> SerialPortLister::availablePorts() const
{
    QList<Port> ports;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        Port port;
        port.name = info.portName();
        port.hasIdentifiers = info.hasVendorIdentifier() && info.hasProductIdentifier();
        port.vendor = info.vendorIdentifier();
        port.product = info.productIdentifier();
        ports.append(port);
    }
    // Listed paths keep the form they were written in: a unit that comes back on a new
    // pseudo-terminal behind the same symbolic link keeps its identifier.
    for (const QString& path : extraSerialPorts()) {
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // Marked as having identifiers, with the units' own numbers, so such a path looks like a
        // sensor unit's port.
        ports.append({ path, true, kUnitVendor, kUnitProduct });
    }
    return ports;
}

bool SerialPortLister::isPresent(const QString& portName) const
{
    // For a path from the settings, existence alone decides; Qt's list is not consulted.
    if (extraSerialPorts().contains(portName))
        return QFileInfo::exists(portName);
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
        // Accepts either form of a name, such as "ttyUSB0" or "/dev/ttyUSB0".
        if (info.portName() == portName || info.systemLocation() == portName)
            return true;
    }
    return false;
}

SerialPortLister* SerialPortLister::instance()
{
    SerialPortLister* lister = s_current.load(std::memory_order_acquire);
    return lister ? lister : &s_systemLister;
}

void SerialPortLister::setInstance(SerialPortLister* lister)
{
    s_current.store(lister, std::memory_order_release);
}
