#pragma once
// The interface manager of the host computer: adds the periodic USB port scan. Every serial
// port the port lister lists with the units' USB vendor and product gets a USB link, unless a
// link of that port name exists.

#include "Communication/InterfaceManager.h"

class InterfaceManagerPC : public InterfaceManager
{
    Q_OBJECT

public:
    using InterfaceManager::InterfaceManager;

public slots:
    // Sets the scan period and scans the USB ports.
    void startScan() override;
    void scanUSB();
};
