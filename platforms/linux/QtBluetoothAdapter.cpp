/*
 * Wraps Qt's default local device and translates its enums and signals into those of
 * BluetoothAdapter. The constructor alone decides whether `device` is set, so an adapter plugged
 * in later goes unnoticed by this object. The other methods test the pointer and fall back to
 * doing nothing, to Unpaired or to a null agent.
 */
#include "QtBluetoothAdapter.h"

#include "platforms/linux/QtBluetoothDiscoveryAgent.h"

#include <QBluetoothAddress>
#include <QMetaEnum>

QtBluetoothAdapter::QtBluetoothAdapter()
{
    // Listing the adapters first keeps a host without one (or without a system bus) from
    // building a local device object that would ask the stack again and again.
    if (QBluetoothLocalDevice::allDevices().isEmpty())
        return;
    device = new QBluetoothLocalDevice();
    if (!device->isValid()) {
        // An invalid device is dropped, so that a non-null pointer is the single sign of a usable
        // adapter.
        delete device;
        device = nullptr;
        return;
    }
    connect(device, &QBluetoothLocalDevice::hostModeStateChanged, this, [this](QBluetoothLocalDevice::HostMode mode) {
        switch (mode) {
        case QBluetoothLocalDevice::HostPoweredOff:
            emit hostModeStateChanged(HostMode::PoweredOff);
            break;
        case QBluetoothLocalDevice::HostConnectable:
            emit hostModeStateChanged(HostMode::Connectable);
            break;
        case QBluetoothLocalDevice::HostDiscoverable:
            emit hostModeStateChanged(HostMode::Discoverable);
            break;
        case QBluetoothLocalDevice::HostDiscoverableLimitedInquiry:
            emit hostModeStateChanged(HostMode::DiscoverableLimitedInquiry);
            break;
        }
    });
    connect(device, &QBluetoothLocalDevice::error, this, [this](QBluetoothLocalDevice::Error e) {
        // Sends the enumerator's own name, such as "PairingError"; a value without a name gives an
        // empty string.
        emit error(QString::fromLatin1(QMetaEnum::fromType<QBluetoothLocalDevice::Error>().valueToKey(e)));
    });
}

QtBluetoothAdapter::~QtBluetoothAdapter()
{
    delete device;
}

void QtBluetoothAdapter::powerOn()
{
    if (device)
        device->powerOn();
}

BluetoothAdapter::Pairing QtBluetoothAdapter::pairingStatus(quint64 address) const
{
    if (!device)
        return Pairing::Unpaired;
    switch (device->pairingStatus(QBluetoothAddress(address))) {
    case QBluetoothLocalDevice::Paired:
        return Pairing::Paired;
    case QBluetoothLocalDevice::AuthorizedPaired:
        return Pairing::AuthorizedPaired;
    case QBluetoothLocalDevice::Unpaired:
        break;
    }
    return Pairing::Unpaired;
}

void QtBluetoothAdapter::requestPairing(quint64 address)
{
    if (device)
        device->requestPairing(QBluetoothAddress(address), QBluetoothLocalDevice::Paired);
}

BluetoothDiscoveryAgent* QtBluetoothAdapter::createDiscoveryAgent()
{
    // The agent is tied to this device's address, so a host with several adapters searches on the
    // same one that pairs. The caller must delete it.
    return device ? new QtBluetoothDiscoveryAgent(device->address()) : nullptr;
}
