/*
 * Turns a port listing into USB links: the complete set of names goes to portsListed first, then
 * matching ports without a link get one.
 */
#include "InterfaceManagerPC.h"

#include "Communication/SerialPortLister.h"
#include "Communication/USBinterface.h"

#include <QSet>

void InterfaceManagerPC::startScan()
{
    enumerationTimer.setInterval(scanPeriodMs);
    scanUSB();
}

void InterfaceManagerPC::scanUSB()
{
    const QList<SerialPortLister::Port> ports = SerialPortLister::instance()->availablePorts();
    QSet<QString> names;
    for (const SerialPortLister::Port& port : ports)
        names.insert(port.name);
    portsListed(names);
    for (const SerialPortLister::Port& port : ports) {
        if (!port.hasIdentifiers || port.vendor != SerialPortLister::kUnitVendor
            || port.product != SerialPortLister::kUnitProduct || interfaceKnown(port.name))
            continue;
        auto* link = new USBinterface(port.name);
        // Registration can refuse the new link; it is then released through the event loop instead
        // of being kept.
        if (!registerNewInterface(link))
            link->deleteLater();
    }
}
