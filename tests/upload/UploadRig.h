#pragma once
// The recording and upload road as the application wires it: measurement registry, unit list,
// device manager, the USB link layer (the system's port lister, which lists the paths of
// "Interfaces/ExtraSerialPorts"), the recording controller as the first engine and the upload
// controller. Simulated units run on pseudo-terminals, each in a thread of its own (a unit writes
// whole page ranges while the host reads). The tests judge what the host stored, read back from
// storage by the program's own loaders; they decode nothing with the simulator's code.

#include "Communication/InterfaceManagerPC.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/RecordController.h"
#include "Controller/UploadController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "PtyUnit.h"
#include "VelkorFactory.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace UploadTest {

// What the host stores per raw count of a track (the catalogue's scale of the recorded tracks).
inline double scaleOf(quint16 trackId)
{
    return trackId == 0x113 ? 1.0 / 2048.0 : 1.0;
}

// Clean settings, a fresh storage session and the edition for the running test function.
inline void freshSession(int edition)
{
    TrackFixtures::freshSessionForCurrentTest();
    Helper::getInstance()->setSetting(QStringLiteral("selectedApp"), edition);
}

// A simulated unit on its own thread, behind a stable port name.
class ThreadedUnit
{
public:
    ThreadedUnit(const QString& linkPath, quint64 serial)
        : unit(new PtyUnit(linkPath, serial))
        , m_runner(this)
    {
        unit->sim.state().state = UnitSimulator::kStateIdle;
        plugged = unit->plug();
        unit->sim.moveToThread(&thread);
        m_runner.moveToThread(&thread);
        // The thread's last act, so that the join below orders all it did before the deletion.
        QObject::connect(
            &thread, &QThread::finished, &thread, [this] { std::lock_guard<std::mutex> lock(m_callMutex); },
            Qt::DirectConnection);
        thread.start();
    }
    ~ThreadedUnit()
    {
        thaw();
        QThread* home = QCoreApplication::instance()->thread();
        call([this, home] {
            unit->sim.unplug();
            // A timer still running when the unit moves would be handed over through a queued
            // call that the unit's deletion below discards, with the list Qt allocated for it.
            for (QTimer* timer : unit->sim.findChildren<QTimer*>())
                timer->stop();
            unit->sim.moveToThread(home);
            m_runner.moveToThread(home);
        });
        thread.quit();
        thread.wait(10000);
        {
            std::lock_guard<std::mutex> joined(m_callMutex);
        }
        delete unit;
    }
    // Runs f in the unit's thread and waits for it. The work goes over in a posted event and
    // comes back through a std::mutex rather than through Qt's blocking queued call: Qt's queue
    // and semaphore are out of ThreadSanitizer's sight, which then took every value handed over
    // either way for a race.
    void call(const std::function<void()>& f)
    {
        std::unique_lock<std::mutex> lock(m_callMutex);
        m_work = &f;
        m_workDone = false;
        QCoreApplication::postEvent(&m_runner, new QEvent(QEvent::User));
        m_callDone.wait(lock, [this] { return m_workDone; });
        m_work = nullptr;
    }
    UnitSimulator::Recorded recorded()
    {
        UnitSimulator::Recorded copy;
        call([&] { copy = unit->sim.state().recorder.recorded; });
        return copy;
    }
    quint16 baseFrequency()
    {
        quint16 rate = 0;
        call([&] { rate = unit->sim.baseFrequency(); });
        return rate;
    }
    int requestsOf(const QByteArray& tag)
    {
        int n = 0;
        call([&] { n = unit->requestsOf(tag); });
        return n;
    }
    QList<UnitSimulator::Request> requests()
    {
        QList<UnitSimulator::Request> copy;
        call([&] { copy = unit->sim.requests(); });
        return copy;
    }
    void unplug()
    {
        call([this] { unit->sim.unplug(); });
    }
    bool plugAgain()
    {
        bool ok = false;
        call([&] { ok = unit->plug(); });
        return ok;
    }
    QString port() const { return unit->port(); }
    quint64 serial() const { return unit->sim.state().serial; }
    // The unit's thread stops as a process does on SIGSTOP: the link stays, bytes from the host
    // wait unread, nothing is answered and nothing recorded falls due until thaw(), when the
    // unit takes up everything at once (its clock ran on). No call() in between.
    void freeze()
    {
        std::unique_lock<std::mutex> lock(m_freezeMutex);
        if (m_frozen)
            return;
        m_frozen = true;
        m_stopped = false;
        QCoreApplication::postEvent(&m_runner, new QEvent(QEvent::Type(QEvent::User + 1)));
        m_freezeChanged.wait(lock, [this] { return m_stopped; });
    }
    void thaw()
    {
        std::lock_guard<std::mutex> lock(m_freezeMutex);
        m_frozen = false;
        m_freezeChanged.notify_all();
    }
    // The unit freezes by itself (as freeze() does) when the request of that tag comes that
    // follows `skip` more of them, before it handles it; frozen() tells when it has.
    void freezeOn(const QByteArray& tag, int skip)
    {
        call([this, tag, skip] {
            unit->sim.faults().freezeOn = tag;
            unit->sim.faults().freezeSkip = skip;
            QObject::connect(&unit->sim, &UnitSimulator::freezeRequested, &m_runner, [this] {
                std::unique_lock<std::mutex> lock(m_freezeMutex);
                m_frozen = true;
                m_stopped = true;
                m_freezeChanged.notify_all();
                m_freezeChanged.wait(lock, [this] { return !m_frozen; });
            }, Qt::DirectConnection);
        });
    }
    bool frozen()
    {
        std::lock_guard<std::mutex> lock(m_freezeMutex);
        return m_frozen && m_stopped;
    }

    QThread thread;
    PtyUnit* unit;
    bool plugged = false;

private:
    // Runs the work that call() hands over, in the unit's thread.
    class Runner : public QObject
    {
    public:
        explicit Runner(ThreadedUnit* owner)
            : m_owner(owner)
        {
        }
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::Type(QEvent::User + 1)) {
                std::unique_lock<std::mutex> lock(m_owner->m_freezeMutex);
                m_owner->m_stopped = true;
                m_owner->m_freezeChanged.notify_all();
                m_owner->m_freezeChanged.wait(lock, [this] { return !m_owner->m_frozen; });
                return true;
            }
            if (e->type() != QEvent::User)
                return QObject::event(e);
            std::unique_lock<std::mutex> lock(m_owner->m_callMutex);
            const std::function<void()>* work = m_owner->m_work;
            lock.unlock();
            (*work)();
            lock.lock();
            m_owner->m_workDone = true;
            m_owner->m_callDone.notify_all();
            return true;
        }

    private:
        ThreadedUnit* m_owner;
    };

    std::mutex m_callMutex;
    std::condition_variable m_callDone;
    const std::function<void()>* m_work = nullptr;
    bool m_workDone = false;
    std::mutex m_freezeMutex;
    std::condition_variable m_freezeChanged;
    bool m_frozen = false;
    bool m_stopped = false;
    Runner m_runner;
};

struct UploadRig
{
    MeasurementController measurements;
    DevicesModel model { nullptr };
    DeviceManager devices { &measurements, &model, nullptr, nullptr };
    InterfaceManagerPC manager;
    std::unique_ptr<RecordController> record;
    std::unique_ptr<UploadController> upload;
    QList<ThreadedUnit*> units;
    // Why the last connectUnits(), recordFor() or reloaded() gave up (for the test's failure line).
    QString failure;

    UploadRig()
    {
        manager.setDeviceManager(&devices);
        devices.setInterfaceManager(&manager);
        record.reset(new RecordController(&devices, &measurements));
        upload.reset(new UploadController(&devices, &measurements, record.get(), nullptr));
    }
    ~UploadRig()
    {
        upload.reset();
        record.reset();
        manager.removeAllInterfaces();
        qDeleteAll(units);
    }

    // A unit on a fresh pseudo-terminal, listed in "Interfaces/ExtraSerialPorts".
    ThreadedUnit* addUnit(quint64 serial)
    {
        static int port = 0;
        const QString dir = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("uploadport")
                                                                                 + QString::number(++port));
        auto* unit = new ThreadedUnit(dir + QStringLiteral("/unit"), serial);
        units.append(unit);
        QStringList ports = Helper::getInstance()->getSetting(QStringLiteral("Interfaces/ExtraSerialPorts")).toStringList();
        ports << unit->port();
        Helper::getInstance()->setSetting(QStringLiteral("Interfaces/ExtraSerialPorts"), ports);
        return unit;
    }
    // A unit whose recordings hold `samples` samples as soon as they start.
    ThreadedUnit* addUnit(quint64 serial, quint32 samples)
    {
        ThreadedUnit* unit = addUnit(serial);
        unit->call([unit, samples] {
            auto& recorder = unit->unit->sim.state().recorder;
            recorder.timeScale = 1.0e7;
            recorder.maxSamples = samples;
        });
        return unit;
    }
    // The host list read back from storage; the measurement of that id in it, or null.
    Measurement* reloaded(quint64 id)
    {
        QSignalSpy changed(&measurements, &MeasurementController::measurementsChanged);
        measurements.reloadStorables();
        if (!QTest::qWaitFor([&] { return changed.size() == 1; }, 30000)) {
            failure = QStringLiteral("the host list was not reloaded within 30 s");
            return nullptr;
        }
        return measurements.getMeasurementOnHostById(id);
    }
    // Scans and waits until every unit is online.
    bool connectUnits()
    {
        manager.scanUSB();
        for (ThreadedUnit* unit : qAsConst(units)) {
            if (!QTest::qWaitFor([&] { return devices.getDeviceOnline(unit->serial()); }, 30000)) {
                failure = QStringLiteral("unit %1 not online within 30 s of the scan").arg(unit->serial(), 0, 16);
                return false;
            }
        }
        return true;
    }
    // Records on every connected unit for `ms` of the host's time; the measurement's id.
    quint64 recordFor(int ms)
    {
        QSignalSpy generated(record.get(), &RecordController::generatedNewMeasurement);
        QSignalSpy started(record.get(), &RecordController::recordingStarted);
        QSignalSpy stopped(record.get(), &RecordController::recordingStopped);
        record->startRecording();
        if (generated.size() != 1) {
            failure = QStringLiteral("no new measurement");
            return 0;
        }
        if (!QTest::qWaitFor([&] { return started.size() >= units.size(); }, 30000)) {
            failure = QStringLiteral("%1 of %2 units reported sampling within 30 s").arg(started.size()).arg(units.size());
            return 0;
        }
        QTest::qWait(ms);
        record->stopRecording();
        if (!QTest::qWaitFor([&] { return stopped.size() >= units.size(); }, 30000)) {
            failure = QStringLiteral("%1 of %2 units reported stopped within 30 s").arg(stopped.size()).arg(units.size());
            return 0;
        }
        return generated.at(0).at(0).toULongLong();
    }
};

// A unit's tracks of a measurement as storage holds them: sample numbers and values per track
// (a scalar value as a one-element list).
using Stored = QMap<quint16, QPair<QList<quint32>, QList<QList<double>>>>;

// The tracks of a list as they are in memory now.
inline Stored tracksOf(TrackList* list)
{
    Stored out;
    for (Track* track : list->getAllTracks()) {
        auto& entry = out[track->getTrackId()];
        if (track->getType() == Vector) {
            const auto pairs = track->getVectorSamplePairs(0, 0xFFFFFFFFu);
            for (auto n : pairs.first)
                entry.first.append(n);
            entry.second = pairs.second;
        } else {
            const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
            for (auto n : pairs.first)
                entry.first.append(n);
            for (double v : pairs.second)
                entry.second.append(QList<double> { v });
        }
    }
    return out;
}

inline Stored storedTracks(quint64 measurementId, quint64 serial)
{
    std::unique_ptr<TrackList> prototype(VelkorFactory::constructTrackList(serial, measurementId));
    // The scan loads every unit's track list of the measurement's folder: only this unit's counts.
    TrackList* reloaded = nullptr;
    QList<TrackList*> others;
    QObject::connect(prototype.get(), &TrackList::loadedTrackListFromDisk, [&](TrackList* l) {
        if (!reloaded && l->getDeviceSerial() == serial)
            reloaded = l;
        else
            others.append(l);
    });
    prototype->scanForFilesAndLoad();
    const bool found = QTest::qWaitFor([&] { return reloaded != nullptr; }, 10000);
    const Stored out = found ? tracksOf(reloaded) : Stored();
    for (TrackList* list : others + QList<TrackList*> { reloaded }) {
        if (list) {
            list->unloadData();
            delete list;
        }
    }
    return out;
}

// What the host must hold for the unit's recording: the stored tracks only, scaled.
inline Stored expectedTracks(const QMap<quint16, QMap<quint32, QVector<qint64>>>& recorded)
{
    Stored out;
    for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
        auto& entry = out[track.key()];
        for (auto sample = track.value().cbegin(); sample != track.value().cend(); ++sample) {
            entry.first.append(sample.key());
            QList<double> values;
            for (qint64 raw : sample.value())
                values.append(double(raw) * scaleOf(track.key()));
            entry.second.append(values);
        }
    }
    return out;
}

// Every stored sample is one the unit recorded, with its value, and none is stored twice.
inline bool storedIsPartOf(const Stored& stored, const Stored& expected, QString* why)
{
    for (auto track = stored.cbegin(); track != stored.cend(); ++track) {
        if (!expected.contains(track.key())) {
            *why = "unexpected track " + QString::number(track.key(), 16);
            return false;
        }
        const auto& want = expected.value(track.key());
        QMap<quint32, QList<double>> byNumber;
        for (int i = 0; i < want.first.size(); ++i)
            byNumber.insert(want.first.at(i), want.second.at(i));
        QSet<quint32> seen;
        for (int i = 0; i < track.value().first.size(); ++i) {
            const quint32 n = track.value().first.at(i);
            if (seen.contains(n) || !byNumber.contains(n) || byNumber.value(n) != track.value().second.at(i)) {
                *why = "track " + QString::number(track.key(), 16) + " sample " + QString::number(n);
                return false;
            }
            seen.insert(n);
        }
    }
    return true;
}

// An upload progress report of that text and value among the spy's (NotificationHub::progressUpload).
inline bool hasProgress(const QSignalSpy& spy, const QString& text, double progress)
{
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).toString() == text && args.at(1).toDouble() == progress)
            return true;
    }
    return false;
}

inline int runningThreads()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    }
    return -1;
}

} // namespace UploadTest
