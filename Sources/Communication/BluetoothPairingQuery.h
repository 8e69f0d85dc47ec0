#pragma once
// The question the Bluetooth interface items ask of the platform's Bluetooth object: is the
// device with this address paired with the local adapter? The platform Bluetooth object of the
// link layer answers it; tests give an answer of their own.

#include <QtGlobal>

class BluetoothPairingQuery
{
public:
    virtual ~BluetoothPairingQuery() = default;

    // True when the local adapter reports the device with that address as paired, or as paired
    // and authorized.
    virtual bool isPaired(quint64 address) const = 0;
};
