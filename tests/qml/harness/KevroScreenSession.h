#pragma once
// The activity edition's objects for the screen tests, on top of the unit-edition session
// (`unitSession`): the heart-rate belt list with its view of the belts no kit holds, the kit
// views of the device manager (online, available and chosen kits), the measurement lists by
// status, the plotter backend over the session's measurements, the set-up controller's belt
// reports and, in automatic mode, the kit model's upload, processing and stop requests wired as
// the application wires them. Published to every QML test as `kevroSession`; start() builds and
// publishes them once per test file.
//
// processedMeasurement() makes a measurement of one kit whose hip unit recorded a synthetic
// day-long activity and heart rate, and runs the edition's processing over it (from the raw
// acceleration).

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

class FilteredHrBeltModel;
class FilteredKitsModel;
class HrBeltModel;
class KitModel;
class MeasurementController;
class PlotterBackend;
class QQmlEngine;

class KevroScreenSession : public QObject
{
    Q_OBJECT

public:
    explicit KevroScreenSession(QQmlEngine* engine);
    ~KevroScreenSession() override;

    // Starts the unit-edition session for the activity edition (with "KEVRO/AutomaticMode" as
    // given) and publishes the objects above; later calls only report whether it runs.
    Q_INVOKABLE bool start(bool automaticMode);

    // A listed measurement of one kit (name, hip serial) from startMs for `minutes` minutes at
    // 64 Hz: the hip unit's raw acceleration (walking in the even quarter hours, at rest in the
    // odd ones) and a belt's heart rate (missing for the minutes listed in `noHeartRate`). The
    // kit is marked uploaded and processed by the edition's processor; returns the measurement
    // once processing has finished (null on failure, with `failure()` saying why).
    Q_INVOKABLE QObject* processedMeasurement(const QString& kitName, const QString& hipSerial, double startMs,
                                              int minutes, const QVariantList& noHeartRate);
    // A stored, listed belt (address as 12 hexadecimal digits), as a unit's earlier scan left it.
    Q_INVOKABLE bool addBelt(const QString& address, const QString& name, const QString& type, int rssi);
    // Logging filter rules of the test process ("vk.Data.critical=false"); an empty text clears
    // them.
    Q_INVOKABLE void setLogRules(const QString& rules);
    // A log line of that category and text that the test expects from the product: it fails no
    // test (see QmlWarningGuard::tolerate).
    Q_INVOKABLE void tolerateLogLine(const QString& category, const QString& message);
    // The first kit id of a measurement made above.
    Q_INVOKABLE QString kitOf(QObject* measurement) const;
    Q_INVOKABLE QString failure() const { return lastFailure; }

private:
    QObject* published(const char* name) const;

    QQmlEngine* engine;
    QString lastFailure;
    std::unique_ptr<HrBeltModel> belts;
    FilteredHrBeltModel* unassignedBelts = nullptr;
    FilteredKitsModel* onlineKits = nullptr;
    FilteredKitsModel* availableKits = nullptr;
    FilteredKitsModel* chosenKits = nullptr;
    std::unique_ptr<PlotterBackend> plotter;
    quint64 nextId = 0x4e7a0001;
};
