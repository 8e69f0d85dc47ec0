#pragma once
// Turns stored tracks of a measurement into the points of chart series for the plot items: line
// series over a sample window (gap-marked, downsampled, on a sample or time axis), pie series
// from tracks of labelled values, bar sets from scalar tracks, 3-D scatter series from three
// scalar tracks, and the live broadcast of the current vector samples of a measurement.
//
// The object lives in "plotterBackendThread" (its live-plot timer runs there), but the screens
// call its invokables directly: updates run in the calling thread, parallel ones as jobs on the
// global thread pool. Whatever thread computes the points, they are applied in the series'
// thread: a job posts its result there, where it is dropped for a series destroyed meanwhile
// and for a series that a newer request has already filled. seriesMutex keeps two appliers
// apart and is never held while tracks are read.
//
// Each update consumes its parameter record: the backend deletes it once the update is done.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QVariantList>
#include <QVector>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class Measurement;
class MeasurementController;
class PlotterBackendParameters;
class QThread;
class QTimer;
class Track;
class TrackList;

class PlotterBackend : public QObject
{
    Q_OBJECT

public:
    // The kind of a plot item.
    enum PlotterTypes {
        KLineSeriesType = 1,
        KVideoPlotterType = 2,
        KScatter3DType = 3,
        K3DScene = 4,
        KPieChart = 5,
        KBarSet = 6,
        KAreaSeries = 7,
    };
    Q_ENUM(PlotterTypes)

    // The identity of a plot in the plot catalogue. KmaxAvailablePlotters stands in the middle
    // with 9; it is neither the last value nor a count.
    enum AvailablePlotters {
        KDummyPlot = 0,
        KxyzAccLineSeries = 1,
        KxyzGyrLineSeries = 2,
        KxyzMagLineSeries = 3,
        KorientationVelkort6axis = 4,
        KorientationVelkort9axis = 5,
        KxyzMagScatter3D = 6,
        KaccXYZrotationEarthReference = 7,
        KmagXYZrotationEarthReference = 8,
        KmaxAvailablePlotters = 9,
        KBallDetection = 10,
        KVideoPlotter = 11,
        KAirPressureSeries = 12,
        KOrientationProjection = 13,
        KlegPlot6axis = 14,
        KBallContact3D = 15,
        KTemperature = 16,
        KSpeedEstimation = 17,
        KBallDetectionUnified = 18,
        KxyzAccLineSeriesEarthRef = 19,
        KTagPieChart = 20,
        KGctBarPlot = 21,
        KGonioMetry = 22,
        KOrientationDSPMadgwick = 23,
        KGonioLineSeries = 24,
        KAbsoluteAngleLineSeries = 25,
        KorientationVelkort_MPU_MAD = 26,
        KorientationVelkort_MPU_MAH = 27,
        KStrideLength = 28,
        KOrientationDSPMahony = 29,
    };
    Q_ENUM(AvailablePlotters)

    explicit PlotterBackend(MeasurementController* controller);
    // Waits for the backend's pool jobs to end.
    ~PlotterBackend() override;

    // "BackendParams" (import "PlotterBackendParameters" 1.0), the enumeration holders
    // "AvailablePlotters" (import "PlottersEnum" 1.0) and "PlotterTypes" (import "PlotterTypes"
    // 1.0), and the meta types the records and series travel as.
    static void registerQmlTypes();

    // A new record with its defaults, without parent, owned by the program (the QML engine
    // never deletes it); the update it is handed to deletes it.
    Q_INVOKABLE PlotterBackendParameters* getParams();
    // The checks every update starts with: some track id, a unit id, some series.
    bool checkParams(PlotterBackendParameters* params);
    // Names the thread, starts init() from its started() signal and moves the backend there.
    void registerWorkerThread(QThread* thread, QString name);

    // ---- bar sets ----
    Q_INVOKABLE void updateBarSet(QObject* obj, QString MeasurementIdStr, QString DeviceIdStr, uint trackId);
    Q_INVOKABLE void updateBarSetParallel(QObject* obj, QString MeasurementIdStr, QString DeviceIdStr, uint trackId);
    // The sample numbers of the track, ascending: the label of bar i of updateBarSet.
    Q_INVOKABLE QVariantList getBarSeriesXAxis(QString MeasurementIdStr, QString DeviceIdStr, uint trackId);

    // ---- live plotters ----
    // Emits vectorSample for every vector track of every unit of the measurement at
    // sampleNumber (each track's nearest sample); 0 stands for the last sample of the first
    // vector track met, kept for all tracks of the call.
    void updateExternalPlotters(quint64 measurementId, qint64 sampleNumber);

public slots:
    // Fills the line series of the record now, in the calling thread.
    void updateXY(PlotterBackendParameters* params);
    // The same as a job on the global thread pool; returns at once.
    void updateXYParallel(PlotterBackendParameters* params);
    // Start-up in the backend's thread: the live-plot timer.
    void init();

    void updatePieSeries(PlotterBackendParameters* params);
    void updateXYZ(PlotterBackendParameters* params);

    void startUpdateExternalPlottersQml(QString measurementIdString, uint interval);
    void stopUpdateExternalPlotters();
    // Timer slot: the stored measurement at sample 0.
    void updateExternalPlotters();
    void updateExternalPlottersQml(QString MeasurementIdString, double sampleNumber);

signals:
    void pieSeriesUpdateComplete();
    void vectorSample(qulonglong deviceSerial, uint trackId, qint64 sampleNumber, QList<double> data);

private:
    // What a line update needs, taken from its record in the calling thread.
    struct LineRequest
    {
        quint64 ticket = 0;
        Measurement* measurement = nullptr;
        quint64 deviceId = 0;
        quint16 trackId = 0;
        bool timeAxis = false;
        bool relative = false;
        qint64 left = 0;
        qint64 right = 0;
        quint32 gapSecs = 0;
        double gapY = 0.0;
        quint32 step = 1;
        // The component of a vector track the line shows; -1: a scalar track.
        int component = -1;
        QVector<QPointer<QObject>> series;
    };
    enum class Outcome { Unchanged, Clear, Replace };
    struct LineResult
    {
        Outcome outcome = Outcome::Unchanged;
        QVector<QPointF> points;
    };
    struct BarRequest
    {
        quint64 ticket = 0;
        Measurement* measurement = nullptr;
        quint64 deviceId = 0;
        quint16 trackId = 0;
    };

    // Checks of a line update and its measurement lookup (calling thread); false ends it.
    bool prepareLine(PlotterBackendParameters* params, LineRequest* request);
    // Takes the record and prepares the request; a record that fails is deleted.
    bool beginLine(PlotterBackendParameters* params, LineRequest* request);
    // Reads the window and builds the points (any thread).
    LineResult computeLine(const LineRequest& request);
    // Replaces or clears the points of the request's line series (their thread).
    static void applyLine(QMutex* mutex, const LineRequest& request, const LineResult& result);
    // Checks of a bar-set request (calling thread); null when it ends there.
    QPointer<QObject> prepareBarSet(QObject* obj, const QString& measurementIdStr, const QString& deviceIdStr,
                                    uint trackId, BarRequest* request);
    // The values of the bar set; false (with the track list unlocked) when the track is missing.
    bool readBarValues(const BarRequest& request, QList<qreal>* values);
    static void applyBarSet(QMutex* mutex, QObject* barSet, quint64 ticket, bool found, const QList<qreal>& values);

    // The listed host measurement of that id, or null (silent).
    Measurement* findMeasurement(quint64 id) const;
    // The unit's track of that id without creating anything; null when missing.
    static Track* findTrack(Measurement* measurement, quint64 deviceId, quint16 trackId);
    // Runs apply in the thread of context: at once when that is the calling thread, else as a
    // queued call that is dropped with context. With consume, context is deleted afterwards.
    static void deliver(QObject* context, std::function<void()> apply, bool consume);
    // A pool job of this backend, counted until it ends.
    void startJob(std::function<void()> job);
    // True when ticket is not older than the last request applied to the series; records it.
    static bool acceptTicket(QObject* series, quint64 ticket);
    // Marks the record as handed to an update; false (logged) when an update has it already.
    static bool takeRecord(PlotterBackendParameters* params);

    MeasurementController* measurementcontroller = nullptr;
    // Shared with the results posted to the series' threads, which may run after this object.
    std::shared_ptr<QMutex> seriesMutex { std::make_shared<QMutex>() };
    QThread* workerThread = nullptr;
    QTimer* externalPlotterUpdateTimer = nullptr;
    mutable QMutex externalMutex;
    QString measurementIdString;

    std::atomic<quint64> nextTicket { 1 };
    std::atomic<bool> zeroRateLogged { false };
    mutable QMutex jobsMutex;
    QWaitCondition jobsDone;
    int runningJobs = 0;
};
