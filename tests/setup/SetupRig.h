#pragma once
// The set-up road as the application wires it: the recording and upload road of the upload tests
// (units on pseudo-terminals listed in "Interfaces/ExtraSerialPorts", the recording controller as
// the first engine) and the edition's set-up controller from the factory, asked for a unit's
// initial queries when it comes online. The tests judge what each simulated
// unit was told, in the protocol's own terms (tags and payload bytes).

#include "Controller/SetupController.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "upload/UploadRig.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QStringList>

namespace SetupTest {

using UploadTest::ThreadedUnit;

// Settings of the running test function: its edition, a refresh interval, every unit type shown.
inline void freshSession(int edition, int refreshIntervalMs)
{
    UploadTest::freshSession(edition);
    Helper::getInstance()->setSetting(QStringLiteral("Interfaces/DeviceStateRefreshInterval"), refreshIntervalMs);
    Helper::getInstance()->setSetting(QStringLiteral("ShowAllDeviceTypes"), true);
}

// One request as "<Tag> payload-in-hex" (the payload part left out when empty).
inline QString describe(const UnitSimulator::Request& request)
{
    QString text = QString::fromLatin1(request.tag);
    if (!request.payload.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(request.payload.toHex(' ').toUpper());
    return text;
}

// A number as `width` big-endian bytes in hex ("00 64").
inline QString hexBytes(quint64 value, int width)
{
    QByteArray bytes;
    for (int i = width - 1; i >= 0; --i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// An AddTrack request as described: serial, track, down-sampling, visible, configuration.
inline QString addTrack(quint64 serial, int track, int dsf, int visible, int configuration)
{
    return QStringLiteral("<AddTrack> ") + hexBytes(serial, 8) + ' ' + hexBytes(track, 2) + ' ' + hexBytes(dsf, 2)
            + ' ' + hexBytes(visible, 1) + ' ' + hexBytes(configuration, 1);
}

struct SetupRig
{
    // Measurement registry, unit list, device manager, link layer, recording and upload
    // controllers, and the units, as the upload tests wire them.
    UploadTest::UploadRig road;
    MeasurementController& measurements = road.measurements;
    DeviceManager& devices = road.devices;
    QList<ThreadedUnit*>& units = road.units;
    std::unique_ptr<SetupController> setup;

    SetupRig()
    {
        setup.reset(VelkorFactory::getSetupController(&devices, &measurements));
        QObject::connect(&devices, &DeviceManager::deviceConnected, setup.get(), &SetupController::queryInitialState);
    }

    ~SetupRig()
    {
        setup.reset();
        // Units that the test left recording stop first: a running recording timer would be moved
        // between threads as the units are taken down.
        for (ThreadedUnit* unit : qAsConst(units)) {
            // A unit the test left frozen (a failed check) takes no call.
            unit->thaw();
            unit->call([unit] {
                if (unit->unit->sim.isRecording())
                    unit->unit->sim.receive(UnitSimulator::frame(0, "<SetFeature>", QByteArray("\x06\x00", 2)));
            });
        }
    }

    ThreadedUnit* addUnit(quint64 serial) { return road.addUnit(serial); }
    // A measurement of that id on the host, from start to stop (equal times: started at once).
    Measurement* newMeasurement(quint64 id, const QDateTime& start, const QDateTime& stop)
    {
        measurements.addMeasurementOnHost(id);
        Measurement* measurement = measurements.getMeasurementOnHostById(id);
        if (measurement) {
            measurement->setStartTime(start);
            measurement->setStopTime(stop);
        }
        return measurement;
    }

    bool idle()
    {
        return setup->numberOfScheduledMessages() == 0 && setup->numberOfActiveMessages() == 0;
    }
    // Connects every unit and waits until its initial queries (the last one is the Bluetooth
    // address query that follows the firmware answer) are answered.
    bool connectUnits()
    {
        if (!road.connectUnits())
            return false;
        for (ThreadedUnit* unit : qAsConst(units)) {
            if (!QTest::qWaitFor([&] { return unit->requestsOf("<GetBtAddr>") == 1 && idle(); }, 10000))
                return false;
        }
        return true;
    }
    bool waitIdle(int ms = 10000)
    {
        return QTest::qWaitFor([&] { return idle(); }, ms);
    }
    // Whether the simulated unit records now.
    static bool records(ThreadedUnit* unit)
    {
        bool on = false;
        unit->call([&] { on = unit->unit->sim.isRecording(); });
        return on;
    }
    // The unit hangs (frozen) and is asked for its state until its record shows it as not
    // answering (after the device manager's answer time).
    bool silence(ThreadedUnit* unit)
    {
        VereravuZuvoro* record = devices.getDeviceBySerial(unit->serial());
        unit->freeze();
        setup->requestDeviceState(unit->serial());
        return record && QTest::qWaitFor([&] { return !record->isAnswering(); }, 10000);
    }
    // The texts of a spy on one of the notification hub's text signals.
    static QStringList texts(const QSignalSpy& spy)
    {
        QStringList out;
        for (const QList<QVariant>& args : spy)
            out << args.value(0).toString();
        return out;
    }
    // Everything the unit was told from request `from` on, without its identification.
    static QStringList toldSince(ThreadedUnit* unit, int from)
    {
        QStringList told;
        const QList<UnitSimulator::Request> requests = unit->requests();
        for (int i = from; i < requests.size(); ++i) {
            if (requests.at(i).tag != "<GetSerial>")
                told << describe(requests.at(i));
        }
        return told;
    }
};

// The state query set as a unit is asked it (no charging current for the simulator's firmware).
inline QStringList stateQueries()
{
    return { "<GetLastAddr>", "<GetIsCharging>", "<GetState>", "<GetBatVoltage>", "<GetFeatures>" };
}

} // namespace SetupTest
