#pragma once
// The parameter record of one plot request: the series to fill, the measurement, unit and
// track(s), the sample window and how x values and gaps are drawn. A screen takes a fresh record
// from PlotterBackend::getParams(), fills it and hands it to one update, which consumes it (the
// backend deletes it once the update is done).
//
// Window bounds are 64-bit here and plain numbers ("real") in QML: sample numbers of a
// long-running measurement pass 2^31.

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtCharts/QPieSeries>
#include <QtDataVisualization/QAbstract3DSeries>

class PlotterBackendParameters : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList series2D READ getSeries2D WRITE setSeries2D)
    Q_PROPERTY(QtCharts::QPieSeries* seriesPie READ getSeriesPie WRITE setSeriesPie)
    Q_PROPERTY(QtDataVisualization::QAbstract3DSeries* series3D READ getSeries3D WRITE setSeries3D)
    Q_PROPERTY(QString MeasurementIdStr READ getMeasurementIdStr WRITE setMeasurementIdStr)
    Q_PROPERTY(QString DeviceIdStr READ getDeviceIdStr WRITE setDeviceIdStr)
    Q_PROPERTY(uint trackId READ getTrackId WRITE setTrackId)
    Q_PROPERTY(uint trackXId READ getTrackXId WRITE setTrackXId)
    Q_PROPERTY(uint trackYId READ getTrackYId WRITE setTrackYId)
    Q_PROPERTY(uint trackZId READ getTrackZId WRITE setTrackZId)
    Q_PROPERTY(bool xAxisTimeFormat READ getXAxisTimeFormat WRITE setXAxisTimeFormat)
    Q_PROPERTY(double rangeLeft READ getRangeLeftQml WRITE setRangeLeftQml)
    Q_PROPERTY(double rangeRight READ getRangeRightQml WRITE setRangeRightQml)
    Q_PROPERTY(bool xAxisRelative READ getXAxisRelative WRITE setXAxisRelative)
    Q_PROPERTY(uint correctGapsAfterSecs READ getCorrectGapsAfterSecs WRITE setCorrectGapsAfterSecs)
    Q_PROPERTY(double gapCorrectionValue READ getGapCorrectionValue WRITE setGapCorrectionValue)
    Q_PROPERTY(uint downsamplingFactor READ getDownsamplingFactor WRITE setDownsamplingFactor)
    Q_PROPERTY(int vectorComponent READ getVectorComponent WRITE setVectorComponent)

public:
    explicit PlotterBackendParameters(QObject* parent = nullptr);
    // For the meta-type system: copies the series to fill, both ids, trackId, vectorComponent,
    // the window and xAxisTimeFormat; every other field takes its default.
    PlotterBackendParameters(const PlotterBackendParameters& other);
    PlotterBackendParameters& operator=(const PlotterBackendParameters&) = delete;
    ~PlotterBackendParameters() override;

    // Both id texts parsed as hexadecimal; 0 when empty or not hexadecimal.
    quint64 getMeasurementId() const;
    quint64 getDeviceId() const;

    QVariantList getSeries2D() const { return series2D; }
    void setSeries2D(const QVariantList& series) { series2D = series; }
    QtCharts::QPieSeries* getSeriesPie() const { return seriesPie; }
    void setSeriesPie(QtCharts::QPieSeries* series) { seriesPie = series; }
    QtDataVisualization::QAbstract3DSeries* getSeries3D() const { return series3D; }
    void setSeries3D(QtDataVisualization::QAbstract3DSeries* series) { series3D = series; }
    QString getMeasurementIdStr() const { return MeasurementIdStr; }
    void setMeasurementIdStr(const QString& id) { MeasurementIdStr = id; }
    QString getDeviceIdStr() const { return DeviceIdStr; }
    void setDeviceIdStr(const QString& id) { DeviceIdStr = id; }
    uint getTrackId() const { return trackId; }
    void setTrackId(uint id) { trackId = id; }
    uint getTrackXId() const { return trackXId; }
    void setTrackXId(uint id) { trackXId = id; }
    uint getTrackYId() const { return trackYId; }
    void setTrackYId(uint id) { trackYId = id; }
    uint getTrackZId() const { return trackZId; }
    void setTrackZId(uint id) { trackZId = id; }
    bool getXAxisTimeFormat() const { return xAxisTimeFormat; }
    void setXAxisTimeFormat(bool on) { xAxisTimeFormat = on; }
    qint64 getRangeLeft() const { return rangeLeft; }
    void setRangeLeft(qint64 sample) { rangeLeft = sample; }
    qint64 getRangeRight() const { return rangeRight; }
    void setRangeRight(qint64 sample) { rangeRight = sample; }
    bool getXAxisRelative() const { return xAxisRelative; }
    void setXAxisRelative(bool on) { xAxisRelative = on; }
    uint getCorrectGapsAfterSecs() const { return correctGapsAfterSecs; }
    void setCorrectGapsAfterSecs(uint secs) { correctGapsAfterSecs = secs; }
    double getGapCorrectionValue() const { return gapCorrectionValue; }
    void setGapCorrectionValue(double value) { gapCorrectionValue = value; }
    uint getDownsamplingFactor() const { return downsamplingFactor; }
    // 0 stores 1.
    void setDownsamplingFactor(uint factor) { downsamplingFactor = factor == 0 ? 1 : factor; }
    // A line drawn from one component of a vector track (0 the first); -1 (the default): the
    // track is a scalar track. Any negative value stores -1.
    int getVectorComponent() const { return vectorComponent; }
    void setVectorComponent(int component) { vectorComponent = component < 0 ? -1 : component; }

    // The window bounds as QML numbers: whole numbers, rounded; beyond ±2^53 clamped.
    double getRangeLeftQml() const { return double(rangeLeft); }
    void setRangeLeftQml(double sample) { rangeLeft = sampleFromQml(sample); }
    double getRangeRightQml() const { return double(rangeRight); }
    void setRangeRightQml(double sample) { rangeRight = sampleFromQml(sample); }
    static qint64 sampleFromQml(double sample);

private:
    QVariantList series2D;
    QtCharts::QPieSeries* seriesPie = nullptr;
    QtDataVisualization::QAbstract3DSeries* series3D = nullptr;
    QString MeasurementIdStr;
    QString DeviceIdStr;
    uint trackId = 0;
    uint trackXId = 0;
    uint trackYId = 0;
    uint trackZId = 0;
    bool xAxisTimeFormat = false;
    qint64 rangeLeft = 0;
    qint64 rangeRight = 0;
    bool xAxisRelative = false;
    uint correctGapsAfterSecs = 0;
    double gapCorrectionValue = 0.0;
    uint downsamplingFactor = 1;
    int vectorComponent = -1;
};

Q_DECLARE_METATYPE(PlotterBackendParameters)
Q_DECLARE_METATYPE(PlotterBackendParameters*)
