#pragma once
// The program's unit-edition objects for the screen tests, in a temporary storage session:
// measurement registry and its list models, unit list with its views, the edition's kit
// models, device manager with the USB link layer, the recording, upload, set-up, live, processor
// and test controllers and the real notification hub, wired as the application wires them.
// Published to every QML test as `unitSession`; start(edition) builds the objects once per
// test file and publishes them under the context property names the screens read
// (`measurementController`, `measurementsModel`, `filteredMeasurementsModel`, `devManager`,
// `devModel`, `devOnlineModel`, `devOfflineModel`, `kitModel`, `kitInMeasurementModel`,
// `setupController`, `uploadController`, `recordController`, `liveController`,
// `processorController`, `testController`, `notificationHub`, `selectedApp`).
//
// Units come in two kinds: records with chosen values (addUnit: what a unit list shows; no link
// behind them, so nothing may be sent to them), and simulated units on pseudo-terminals that the
// link layer finds through "Interfaces/ExtraSerialPorts" (plugUnit: real traffic).

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class DeviceManager;
class DevicesModel;
class InterfaceManagerPC;
class KitModel;
class LiveController;
class MeasurementController;
class ProcessorController;
class RecordController;
class SetupController;
class TestController;
class UploadController;
class QQmlEngine;
class QQmlIncubationController;
namespace UploadTest {
class ThreadedUnit;
}
namespace VelkorTest {
class FakeBluetoothStack;
}

class UnitScreenSession : public QObject
{
    Q_OBJECT

public:
    explicit UnitScreenSession(QQmlEngine* engine);
    ~UnitScreenSession() override;

    // Builds and publishes the objects for the edition (a VelkorApp value) in a fresh storage
    // session; later calls only answer whether the running session has that edition.
    Q_INVOKABLE bool start(int edition);
    Q_INVOKABLE bool started() const { return measurements != nullptr; }

    // A stored and listed measurement of the edition with its label, start and stop (ms since the
    // epoch), units (hexadecimal serials) and, for each unit, tracks of the given ids at 100 Hz
    // holding the value n * 0.5 at the sample numbers n below `samples`.
    Q_INVOKABLE QObject* addMeasurement(const QString& label, double startMs, double stopMs,
                                        const QStringList& serials, const QVariantList& trackIds, int samples = 0);
    // A unit record with chosen values (keys: "label", "online", "usb", "bt", "wifi", "role", "state",
    // "firmware", "millivolts", "memory", "charging", "current", "calibratedMs", "features").
    Q_INVOKABLE QObject* addUnit(const QString& serial, const QVariantMap& values);
    // Changes values of a record made by addUnit (same keys).
    Q_INVOKABLE void setUnit(const QString& serial, const QVariantMap& values);
    // A simulated unit on a fresh pseudo-terminal, listed in "Interfaces/ExtraSerialPorts", and a
    // port scan; the unit comes online once the link layer has identified it.
    Q_INVOKABLE bool plugUnit(const QString& serial);
    // Pulls a simulated unit's plug (its link breaks); plugAgain plugs it in and scans.
    Q_INVOKABLE void unplugUnit(const QString& serial);
    Q_INVOKABLE bool plugAgain(const QString& serial);
    // How often a simulated unit was asked a request of that tag ("<GetState>").
    Q_INVOKABLE int requestsOf(const QString& serial, const QString& tag);
    // The tags a simulated unit was asked, in order.
    Q_INVOKABLE QStringList requestTags(const QString& serial);
    // True once the set-up controller has no message scheduled or waiting for an answer.
    Q_INVOKABLE bool setupIdle() const;
    // The files below the session's export folder ("exports"), kits folder ("kits") or data
    // folder ("data"), as paths relative to it, sorted.
    Q_INVOKABLE QStringList storedFiles(const QString& folder) const;
    // Removes every listed measurement and every unit (simulated units are unplugged and go).
    Q_INVOKABLE void clear();
    // The asynchronous building of objects (incubation: a Loader's page, a list's rows) in steps
    // the test takes: while held, the window no longer drives it, and incubateStep() builds a few
    // objects and answers whether more wait to be built. Released, what waits is built at once and
    // the window drives the building again.
    Q_INVOKABLE void holdIncubation(bool hold);
    // Log lines of that category matching the pattern fail no test (QmlWarningGuard::toleratePattern).
    Q_INVOKABLE void tolerateLogPattern(const QString& category, const QString& pattern);
    Q_INVOKABLE bool incubateStep();

private:
    void publish();
    UploadTest::ThreadedUnit* simulated(const QString& serial) const;

    QQmlEngine* engine;
    // The window's incubation controller while the test holds the building.
    QQmlIncubationController* windowIncubation = nullptr;
    int edition = -1;
    // A Bluetooth stack with an adapter and no unit in reach: the machine may have none, and the
    // editions with Bluetooth links (running, football, activity) must not ask the system's.
    std::unique_ptr<VelkorTest::FakeBluetoothStack> bluetooth;
    std::unique_ptr<MeasurementController> measurements;
    std::unique_ptr<DevicesModel> units;
    std::unique_ptr<KitModel> kits;
    std::unique_ptr<KitModel> kitsInMeasurement;
    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<InterfaceManagerPC> links;
    std::unique_ptr<ProcessorController> processors;
    std::unique_ptr<RecordController> record;
    std::unique_ptr<UploadController> upload;
    std::unique_ptr<SetupController> setup;
    std::unique_ptr<LiveController> live;
    std::unique_ptr<TestController> tests;
    QList<UploadTest::ThreadedUnit*> simulatedUnits;
    quint64 nextMeasurementId = 0x5e550001;
};
