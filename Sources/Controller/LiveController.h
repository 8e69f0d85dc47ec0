#pragma once
// Streams sensor data from units into a host measurement while they sample: switches a unit's
// live stream on over its USB or Bluetooth link (a unit behind a Wi-Fi bridge is asked which
// links it has), installs per unit a header listener and a packet parser on the unit's raw
// stream, keeps the streams alive with "<StreamPing>" and saves the growing measurement on the
// global thread pool every few seconds.
//
// The header listener reports under the live measurement's id whatever measurement the unit was
// set up for. A unit numbers a stream's samples from the stream's start: a new session's samples
// are stored from the sample number of the moment its header came (since the measurement's
// start, at the unit's rate), and after those the unit's tracks in the measurement already hold
// (the offset is a multiple of the unit's down-sampling factors), so a sample is never dated
// before it was taken and never replaces stored samples. Keep-alives and saves run while any unit streams; a save tick
// is skipped while the previous save still runs. Lives in the GUI thread.

#include "Controller/AppController.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <functional>

class LiveStreamParseHeader;
class Measurement;
class ParseLiveStream;
class ProcessorController;

class LiveController : public AppController
{
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ getIsRunning NOTIFY isRunningChanged)

public:
    static constexpr int kKeepAliveIntervalMs = 10000;
    static constexpr int kSaveIntervalMs = 5000;

    LiveController(DeviceManager* devManager, MeasurementController* measurementController,
                   ProcessorController* processorController, QObject* parent = nullptr);
    ~LiveController() override;

    bool getIsRunning() const { return isRunning; }
    Measurement* getCurrentLiveMeasurement() const { return currentLiveMeasurement; }
    // The units whose stream is switched on now.
    QList<quint64> getStreamingDevices() const { return parseStreamMessages.keys(); }
    // The units a start without a unit streams: the measurement's units, or in the football
    // edition the anchors of the selected place.
    QList<quint64> getCurrentLiveDevices() const;
    ParseLiveStream* packetParser(quint64 serial) const;
    LiveStreamParseHeader* headerParser(quint64 serial) const;
    // Saves finished (pool and final ones).
    int savesDone() const { return savesCompleted.load(); }
    // The tracks the unit's live stream carries (those its stream header stores, in its order),
    // as numbers; empty until the header has come or while the unit does not stream.
    Q_INVOKABLE QVariantList liveTrackIds(QString device) const;

    // Tests shorten the long intervals; the defaults are 10000 ms and 5000 ms.
    void setKeepAliveInterval(int ms) { streamKeepAliveTimer->setInterval(ms); }
    void setSaveInterval(int ms) { measurementSaveTimer->setInterval(ms); }
    // Runs inside every save (on its thread), after the stored objects are written: tests stand
    // in a slow card here.
    void setSaveProbe(std::function<void()> probe) { saveProbe = std::move(probe); }

public slots:
    // All current live units (empty text) or the one unit whose hexadecimal serial is given.
    void startLiveStream(Measurement* measurement, QString device = QString());
    // Stops all streaming units (empty text) or one.
    void stopLiveStream(QString device = QString());
    void streamStopped(quint64 devSerial);
    void sendStreamKeepAlive();

signals:
    void newScalarLiveValue(quint16 id, double value);
    void newVectorLiveValue(quint16, QList<double>);
    void newQuaternion(quint32, QList<double>);
    void isRunningChanged();
    // A unit's stream header has come: liveTrackIds of that unit (hexadecimal serial) is known.
    void liveTracksFound(QString device);
    // A periodic or final save has finished.
    void streamDataSaved();

private slots:
    void AddLiveTrack(quint64 deviceSerial, quint64 measurementID, quint16 trackID, quint8 dataWidth,
                      quint16 downSampling, quint8 configIndex);
    void saveStreamDataToMeasurement();
    void chooseWifiLivestreamSource(quint64 dev, quint8 connectedInterfaces);

private:
    void setupLiveDevice(quint64 dev, bool streamTimeout);
    void stopDeviceLiveStream(quint64 device);
    void parallelSaveStreamData();
    void saveStreamData(Measurement* measurement);
    // The first sample number of a new session of the unit streaming at `rate` (0: the
    // measurement's rate): the sample number of this moment since the measurement's start, and
    // above the highest sample number its tracks hold, both rounded up to a multiple of
    // `multiple`; 0 in a measurement without a start and without samples of the unit.
    quint32 sessionOffsetFor(quint64 serial, quint32 multiple, quint16 rate) const;
    // Ends keep-alives and periodic saves and saves once more (after a running save).
    void endStreaming();

    ProcessorController* processorController = nullptr;
    QTimer* streamKeepAliveTimer = nullptr;
    QTimer* measurementSaveTimer = nullptr;
    QPointer<Measurement> currentLiveMeasurement;
    QMap<quint64, QPointer<LiveStreamParseHeader>> parseHeaderMessages;
    QMap<quint64, QPointer<ParseLiveStream>> parseStreamMessages;
    bool isRunning = false;
    QFuture<void> runningSave;
    std::atomic<int> savesCompleted { 0 };
    std::function<void()> saveProbe;
};
