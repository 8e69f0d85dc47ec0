#pragma once
// Makes the Bluetooth platform objects: the adapter (once, for the discovery and pairing object)
// and the links' sockets. The program uses the Qt Bluetooth stack; tests install a stack of
// their own, so that nothing needs an adapter or the system D-Bus.

class BluetoothAdapter;
class BluetoothSocket;
class QObject;

class BluetoothStack
{
public:
    virtual ~BluetoothStack() = default;

    virtual BluetoothAdapter* createAdapter() = 0;
    virtual BluetoothSocket* createSocket(QObject* parent) = 0;

    // The installed stack, else the Qt one.
    static BluetoothStack* instance();
    // Installs a stack (not owned); null restores the Qt one.
    static void setInstance(BluetoothStack* stack);
};
