/*
 * Hands out the installed stack, or a Qt one built on the first call.
 */
#include "BluetoothStack.h"

#include "platforms/linux/QtBluetoothAdapter.h"
#include "platforms/linux/QtBluetoothSocket.h"

#include <atomic>

namespace {

class QtBluetoothStack : public BluetoothStack
{
public:
    BluetoothAdapter* createAdapter() override { return new QtBluetoothAdapter(); }
    BluetoothSocket* createSocket(QObject* parent) override { return new QtBluetoothSocket(parent); }
};

std::atomic<BluetoothStack*> installed { nullptr };

} // namespace

BluetoothStack* BluetoothStack::instance()
{
    static QtBluetoothStack qtStack;
    BluetoothStack* stack = installed.load();
    return stack ? stack : &qtStack;
}

void BluetoothStack::setInstance(BluetoothStack* stack)
{
    // Objects already made keep their old stack, so install before the adapter and sockets are
    // created; the stack must outlive its use here.
    installed = stack;
}
