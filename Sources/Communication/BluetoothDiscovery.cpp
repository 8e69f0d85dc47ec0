#include "BluetoothDiscovery.h"

BluetoothDiscovery* BluetoothDiscovery::create()
{
    // The platform's classic Bluetooth layer is not part of this build.
    return nullptr;
}
