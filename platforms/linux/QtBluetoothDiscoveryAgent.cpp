/*
 * Wraps one Qt device discovery and passes its results on as plain names and numbers; the Qt agent
 * is a child and goes with this object.
 */
#include "QtBluetoothDiscoveryAgent.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>

QtBluetoothDiscoveryAgent::QtBluetoothDiscoveryAgent(const QBluetoothAddress& adapter)
    : agent(new QBluetoothDeviceDiscoveryAgent(adapter, this))
{
    connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, [this](const QBluetoothDeviceInfo& info) {
        // The address becomes a number: 00:00:00:00:01:02 gives 0x0102, which is 258.
        emit deviceDiscovered(info.name(), info.address().toUInt64());
    });
    connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, this, &BluetoothDiscoveryAgent::finished);
    connect(agent, &QBluetoothDeviceDiscoveryAgent::canceled, this, &BluetoothDiscoveryAgent::canceled);
    // QOverload picks the signal, since the Qt class also has a getter named error().
    connect(agent, QOverload<QBluetoothDeviceDiscoveryAgent::Error>::of(&QBluetoothDeviceDiscoveryAgent::error), this,
            [this](QBluetoothDeviceDiscoveryAgent::Error) { emit error(agent->errorString()); });
}

void QtBluetoothDiscoveryAgent::start()
{
    agent->start();
}

void QtBluetoothDiscoveryAgent::stop()
{
    agent->stop();
}

bool QtBluetoothDiscoveryAgent::isActive() const
{
    return agent->isActive();
}
