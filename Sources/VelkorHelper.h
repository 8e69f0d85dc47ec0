#pragma once
// The application's helper singleton and the QML context property "helper": settings and
// sessions for the screens, the storage tree, edition identity, text tables and helpers.

#include "Helper.h"

#include <QThread>
#include <QTimer>

// ---- logging, diagnostics, text tables and geometry: includes ----
#include <QQuaternion>
#include <QVariantMap>
#include <QVector3D>
#include <QVector>
#include <atomic>
class DevicesModel;
class MeasurementController;
// ---- end: logging, diagnostics, text tables and geometry ----

class VelkorHelper : public Helper
{
    Q_OBJECT
public:
    static VelkorHelper* getInstance();
    ~VelkorHelper() override;

    // The idle thread "InterfacesThread", created and started by the first getInstance().
    QThread* getInterfacesThread() const { return interfacesThread; }
    // Quits and joins "InterfacesThread" (called once at shut-down).
    void stopInterfacesThread();

    // ---- storage sessions (QML) ----
    Q_INVOKABLE void setSessionSetting(const QStringList& l) const;
    Q_INVOKABLE bool deleteSession(const QString& storagePath) const;
    Q_INVOKABLE bool isBasePathWritable() const;

    // ---- logging, diagnostics, text tables and geometry ----
    // The logic lives in LoggingHelper, Diagnostics, JsonObjectStore, TextTables and
    // GeometryHelper; these are the forwards that QML and the other parts call.

    // Logging filter rules from "Logging/LoggingFilter"; an empty setting changes nothing.
    void setLoggingFilter() const;

    // Memory-usage log: every 5000 ms a debug line with the resident memory and its maximum.
    void startRamLog();
    int getRamUsageMB() const;

    // Counters of created and destroyed data objects (any thread).
    void initObjectCounters();
    void countTrackCreation() { ++TracksCreated; }
    void countTrackDestruction() { ++TracksDestroyed; }
    void countTrackListCreation() { ++TrackListsCreated; }
    void countTrackListDestruction() { ++TracksListsDestroyed; }
    void countMeasurementCreation() { ++MeasurementsCreated; }
    void countMeasurementDestruction() { ++MeasurementsDestroyed; }
    // The six counters in the order tracks created/destroyed, track lists created/destroyed,
    // measurements created/destroyed.
    QVector<quint64> objectCounters() const;

    // The screens' small JSON objects below the storage's "JsObject/" folder.
    Q_INVOKABLE QVariantMap loadJsObject(const QString& FileName) const;
    // A fixed sample map for QML ("language", "released").
    Q_INVOKABLE QVariantMap returnObject() const;

    double parseGearRatio(const QString& ratio) const;
    QThread* getGuiThread() const;
    void setDevicesModel(DevicesModel* model) { devModel = model; }
    void setMeasurementController(MeasurementController* controller) { measurementController = controller; }

    // Text tables.
    static QString stringFromFwErrorCode(int code);
    static QString StringFromEvent(int event);
    static QString stringFromMpuMode(int mode);
    static QString stringFromActivityState(int state);
    static QString devStateToString(int state);
    static QString deviceFeatureIndexToString(int index);
    Q_INVOKABLE QString featureIndexToString(int index) const;
    Q_INVOKABLE QString hrZoneString(quint8 heartZone) const;
    Q_INVOKABLE QString getActivityClassName(int value) const;
    static QString boolToConnectedString(bool connected);
    static QString boolToScanStatusString(bool isScanning);
    Q_INVOKABLE QString getDateFormat() const;
    Q_INVOKABLE QString getTimeFormat() const;
    Q_INVOKABLE QString getDateTimeFormat() const;
    Q_INVOKABLE QString getDateTimeFilenameFormat() const;
    Q_INVOKABLE QString msToTimeString(quint32 ms) const;

    // Geometry.
    Q_INVOKABLE double angleBetweenVectors(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE double angleBetweenVectorsBeta(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE QQuaternion normalQuat(double angle, const QVector3D& axis) const;
    Q_INVOKABLE QVector3D rotateVectorByQuaternion(const QVector3D& vec, const QQuaternion& quat) const;
    Q_INVOKABLE QVector3D addVectors(const QVector3D& vec0, const QVector3D& vec1) const;
    Q_INVOKABLE QVector3D getEulerFromQuaternion(const QQuaternion& quat) const;
    Q_INVOKABLE double rad2Deg(double radians) const;
    Q_INVOKABLE QQuaternion quaternionNoRoll(const QQuaternion& quat, double angle) const;
    Q_INVOKABLE QVector3D getQuaternionAxis(const QQuaternion& quat, quint8 axis, double length = 1.0) const;
    Q_INVOKABLE QVector3D normVectorLength(const QVector3D& vec, double length) const;

public slots:
    void updateRamLog();
    void saveJsObject(const QString& FileName, const QVariantMap& objectToSave) const;

private:
    DevicesModel* devModel = nullptr;
    MeasurementController* measurementController = nullptr;
    std::atomic<quint64> TracksCreated { 0 };
    std::atomic<quint64> TracksDestroyed { 0 };
    std::atomic<quint64> TrackListsCreated { 0 };
    std::atomic<quint64> TracksListsDestroyed { 0 };
    std::atomic<quint64> MeasurementsCreated { 0 };
    std::atomic<quint64> MeasurementsDestroyed { 0 };

public:
    // ---- end: logging, diagnostics, text tables and geometry ----

protected:
    VelkorHelper();

private:
    QTimer ramLogTimer;
    quint32 maxRamUseage = 0;
    QThread* interfacesThread = nullptr;
};
