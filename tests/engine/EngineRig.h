#pragma once
// The unit registry, the link layer with its USB port scan and the first message engine over a
// unit list of their own, wired as the application wires them; simulated units on
// pseudo-terminals are listed by a test port lister. With initialQueries, a unit that comes
// online is asked for its state and firmware, as the application asks.

#include "support/FakeSerialPortLister.h"
#include "support/TestEnvironment.h"

#include "Communication/InterfaceManagerPC.h"
#include "Controller/AppController.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "PtyUnit.h"

#include <QList>
#include <QSignalSpy>
#include <QStringList>

#include <memory>

struct EngineRig
{
    VelkorTest::FakeSerialPortLister lister;
    DevicesModel model;
    DeviceManager devices { nullptr, &model, nullptr, nullptr };
    InterfaceManagerPC manager;
    std::unique_ptr<AppController> engine;
    QList<PtyUnit*> units;

    explicit EngineRig(bool initialQueries = false)
    {
        manager.setDeviceManager(&devices);
        devices.setInterfaceManager(&manager);
        engine.reset(new AppController(&devices, nullptr));
        if (initialQueries) {
            AppController* first = engine.get();
            QObject::connect(&devices, &DeviceManager::deviceConnected, first, [first](quint64 serial) {
                first->requestDeviceState(serial);
                first->requestDeviceFirmware(serial);
            });
        }
    }
    ~EngineRig()
    {
        engine.reset();
        qDeleteAll(units);
    }

    // A unit on a fresh pseudo-terminal, listed for the next scan.
    PtyUnit* addUnit(quint64 serial)
    {
        static int port = 0;
        const QString dir = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("engineport")
                                                                                 + QString::number(++port));
        auto* unit = new PtyUnit(dir + QStringLiteral("/unit"), serial);
        units.append(unit);
        if (unit->plug())
            lister.add(unit->port());
        return unit;
    }
    VereravuZuvoro* record(quint64 serial) { return devices.getDeviceBySerial(serial); }
};

// The tags of a unit's requests after its identification, and their numbers.
inline QStringList tagsAfterIdentification(const UnitSimulator& sim)
{
    QStringList tags;
    for (const UnitSimulator::Request& request : sim.requests()) {
        if (request.tag != "<GetSerial>")
            tags << QString::fromLatin1(request.tag);
    }
    return tags;
}

inline QList<int> numbersAfterIdentification(const UnitSimulator& sim)
{
    QList<int> numbers;
    for (const UnitSimulator::Request& request : sim.requests()) {
        if (request.tag != "<GetSerial>")
            numbers << request.number;
    }
    return numbers;
}
