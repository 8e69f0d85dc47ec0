#pragma once
// Real measurements for the plotter screens: a measurement controller whose listed measurements
// the real plotter backend reads, the factory's track thread they need, and measurements filled
// with synthetic tracks (a unit's scalar tracks, or a day of bed data with its traffic-light
// states and the 15-minute microactivity). Published to the QML tests as `plotFixture`, the
// backend as `plotterBackend`.

#include <QObject>
#include <QThread>
#include <QVariantList>

#include <memory>

class Measurement;
class MeasurementController;
class PlotterBackend;

class PlotFixture : public QObject
{
    Q_OBJECT

public:
    explicit PlotFixture(QObject* parent = nullptr);
    ~PlotFixture() override;

    PlotterBackend* backend() const { return plotterBackend.get(); }

    // A listed measurement at `rate` of the unit (hexadecimal serial) whose scalar tracks hold
    // the value n * 0.5 at every sample number n from 0 to samples - 1.
    Q_INVOKABLE QObject* unitMeasurement(const QString& serial, const QVariantList& trackIds, int samples, int rate);
    // The bed measurement of the unit 0x7b at 20 samples per second, started at startMs (ms since
    // the epoch) and `seconds` long: state edges every 90 minutes and a microactivity sample every
    // minute, with the minutes listed in `pauses` left out.
    Q_INVOKABLE QObject* bedMeasurement(double startMs, int seconds, const QVariantList& pauses);
    // A listed measurement at `rate` of the unit without tracks (PlotFixtureTracks.cpp).
    Q_INVOKABLE QObject* emptyUnitMeasurement(const QString& serial, int rate);
    // Stores a track of the unit: one sample per entry of `sampleNumbers`, the values a number
    // each (scalar track) or a list of numbers each (vector track). False when nothing was stored.
    Q_INVOKABLE bool addTrack(QObject* measurement, const QString& serial, int trackId,
                              const QVariantList& sampleNumbers, const QVariantList& values);

private:
    Measurement* newMeasurement(quint16 rate, qint64 startMs);

    QThread trackThread;
    std::unique_ptr<MeasurementController> controller;
    std::unique_ptr<PlotterBackend> plotterBackend;
    QList<Measurement*> made;
    quint64 nextId = 0x9100;
    bool sessionReady = false;
};
