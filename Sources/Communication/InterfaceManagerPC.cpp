#include "InterfaceManagerPC.h"

#include "Communication/SerialPortLister.h"
#include "Communication/USBinterface.h"

void InterfaceManagerPC::startScan()
{
    enumerationTimer.setInterval(scanPeriodMs);
    scanUSB();
}

void InterfaceManagerPC::scanUSB()
{
    const QList<SerialPortLister::Port> ports = SerialPortLister::instance()->availablePorts();
    for (const SerialPortLister::Port& port : ports) {
        if (!port.hasIdentifiers || port.vendor != SerialPortLister::kUnitVendor
            || port.product != SerialPortLister::kUnitProduct || interfaceKnown(port.name))
            continue;
        auto* link = new USBinterface(port.name);
        if (!registerNewInterface(link))
            link->deleteLater();
    }
}
