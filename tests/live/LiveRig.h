#pragma once
// Live streaming as the application wires it: the recording and upload road of the upload tests
// (measurement registry, unit list, device manager, USB links over the ports of
// "Interfaces/ExtraSerialPorts", the recording controller as first engine) with the live
// controller on top. Simulated units run on pseudo-terminals in threads of their own.

#include "upload/UploadRig.h"

#include "Controller/LiveController.h"
#include "UnitFlashImage.h"

namespace LiveTest {

using UploadTest::ThreadedUnit;
using Sent = QMap<quint16, QMap<quint32, QVector<qint64>>>;

struct LiveRig
{
    UploadTest::UploadRig road;
    std::unique_ptr<LiveController> live;

    LiveRig()
    {
        live.reset(new LiveController(&road.devices, &road.measurements, nullptr));
        live->setKeepAliveInterval(200);
        live->setSaveInterval(300);
    }
    ~LiveRig() { live.reset(); }

    // A unit sampling at `frequency` with the tracks given; the unit stops its stream when no
    // keep-alive came for `timeoutMs`.
    ThreadedUnit* addUnit(quint64 serial, quint16 frequency, const QVector<UnitSimulator::RecordTrack>& tracks,
                          int timeoutMs = 1500)
    {
        ThreadedUnit* unit = road.addUnit(serial);
        unit->call([unit, frequency, tracks, timeoutMs] {
            auto& state = unit->unit->sim.state();
            state.recorder.baseFrequency = frequency;
            state.recorder.tracks = tracks;
            state.live.timeoutMs = timeoutMs;
        });
        return unit;
    }
    // A host measurement of the selected edition holding the units.
    Measurement* measurement(quint64 id, const QList<quint64>& units = {})
    {
        road.measurements.addMeasurementOnHost(id);
        Measurement* m = road.measurements.getMeasurementOnHostById(id);
        for (quint64 serial : units)
            m->addDeviceToMeasurement(serial);
        return m;
    }
    static Sent lastSession(ThreadedUnit* unit)
    {
        Sent sent;
        unit->call([&] {
            const auto& sessions = unit->unit->sim.state().live.sessions;
            if (!sessions.isEmpty())
                sent = sessions.last();
        });
        return sent;
    }
    static bool streaming(ThreadedUnit* unit)
    {
        bool on = false;
        unit->call([&] { on = unit->unit->sim.isStreaming(); });
        return on;
    }
    // The payloads of the unit's "<SetFeature>" requests in hexadecimal ("0401": live USB on).
    static QStringList features(ThreadedUnit* unit)
    {
        QStringList out;
        for (const UnitSimulator::Request& r : unit->requests()) {
            if (r.tag == "<SetFeature>")
                out << QString::fromLatin1(r.payload.toHex());
        }
        return out;
    }
};

} // namespace LiveTest
