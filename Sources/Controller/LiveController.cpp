#include "LiveController.h"

#include "Communication/Messages/GetConnectedInterfaces.h"
#include "Communication/Messages/LiveStreamParseHeader.h"
#include "Communication/Messages/ParseLiveStream.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/StreamPing.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Clock.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QtConcurrent>

#include <limits>

LiveController::LiveController(DeviceManager* devManager, MeasurementController* measurementController,
                               ProcessorController* processor, QObject* parent)
    : AppController(devManager, measurementController, parent)
    , processorController(processor)
{
    // Without a parent, as the controller's other long-lived objects; deleted with it.
    streamKeepAliveTimer = new QTimer();
    streamKeepAliveTimer->setInterval(kKeepAliveIntervalMs);
    measurementSaveTimer = new QTimer();
    measurementSaveTimer->setInterval(kSaveIntervalMs);
    connect(streamKeepAliveTimer, &QTimer::timeout, this, &LiveController::sendStreamKeepAlive);
    if (measurementController) {
        // The packet parsers learn their tracks here, in the GUI thread where the header is
        // parsed, so the tracks are mapped before the packets behind the header are parsed. A
        // parser is reached only while it is listed: the entry goes before it is disposed of.
        connect(measurementController, &MeasurementController::DeviceTrackListChanged, this,
                [this](quint64 serial, quint64 measurementId, TrackList* list) {
                    if (ParseLiveStream* parser = parseStreamMessages.value(serial))
                        parser->DeviceTrackListChanged(serial, measurementId, list);
                });
    }
    if (devManager) {
        // A unit that leaves has its listeners disposed of by the engine.
        connect(devManager, &DeviceManager::deviceDisconnected, this, [this](quint64 serial) {
            parseHeaderMessages.remove(serial);
            if (parseStreamMessages.remove(serial) > 0 && parseStreamMessages.isEmpty() && isRunning)
                endStreaming();
        });
    }
    connect(measurementSaveTimer, &QTimer::timeout, this, &LiveController::saveStreamDataToMeasurement);
}

LiveController::~LiveController()
{
    streamKeepAliveTimer->stop();
    measurementSaveTimer->stop();
    runningSave.waitForFinished();
    delete streamKeepAliveTimer;
    delete measurementSaveTimer;
}

ParseLiveStream* LiveController::packetParser(quint64 serial) const
{
    return parseStreamMessages.value(serial);
}

LiveStreamParseHeader* LiveController::headerParser(quint64 serial) const
{
    return parseHeaderMessages.value(serial);
}

QList<quint64> LiveController::getCurrentLiveDevices() const
{
    QList<quint64> devices;
    Measurement* measurement = currentLiveMeasurement;
    if (!measurement)
        return devices;
    if (measurement->getMeasurementType() == VelkorHelper::TELBANE) {
        // Football: the anchors of the selected place; tags and the time master stream nothing.
        auto* kits = qobject_cast<DoriKitModel*>(measurement->getKitInMeasurementModel());
        DoriPlacesModel* places = kits ? kits->getPlacesModel() : nullptr;
        DoriPlace* place = places ? places->getSelectedPlace() : nullptr;
        if (!place)
            return devices;
        for (VereravuZuvoro* anchor : place->getAnchors()) {
            if (anchor && anchor->getDeviceRole() == VereravuZuvoro::ROLE_ANCHOR)
                devices.append(anchor->getSerial());
        }
        return devices;
    }
    if (measurementController)
        devices = measurementController->getDeviceSerialsInMeasurement(measurement->getMeasurementID());
    return devices;
}

void LiveController::startLiveStream(Measurement* measurement, QString device)
{
    if (!measurement || isRunning)
        return;
    currentLiveMeasurement = measurement;
    isRunning = true;
    emit isRunningChanged();
    measurementSaveTimer->start();
    streamKeepAliveTimer->start();
    if (device.isEmpty()) {
        for (quint64 serial : getCurrentLiveDevices())
            setupLiveDevice(serial, true);
    } else {
        setupLiveDevice(Helper::quint64FromHexString(device), true);
    }
}

void LiveController::setupLiveDevice(quint64 dev, bool streamTimeout)
{
    VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(dev) : nullptr;
    if (!unit || !currentLiveMeasurement) {
        qDebug().noquote() << "Did not find device for live setup: " + hex(dev) + ", aborting.";
        return;
    }
    const quint64 liveId = currentLiveMeasurement->getMeasurementID();
    auto* headerParser = new LiveStreamParseHeader(dev, liveId);
    auto* streamParser = new ParseLiveStream(dev, liveId);
    qDebug() << " headerParser generated: " << headerParser;
    qDebug() << " Parse livestream generated " << streamParser;

    // The listeners run their parse in the GUI thread, where the unit's bytes arrive: a header
    // is reported, its tracks created and mapped before the packets behind it in the same chunk
    // are parsed. The session offset and the header's tracks (the packets' positions, whatever
    // else the unit's track list holds) are set before any track is mapped.
    QPointer<ParseLiveStream> parserGuard(streamParser);
    QPointer<LiveStreamParseHeader> headerGuard(headerParser);
    connect(headerParser, &LiveStreamParseHeader::streamHeaderFound, this,
            [this, parserGuard, headerGuard](quint64 serial, quint64 measurementId, quint32 multiple) {
                if (!parserGuard || measurementId != parserGuard->getMeasurementId())
                    return;
                if (headerGuard)
                    parserGuard->setHeaderTracks(headerGuard->storedTrackIds());
                const quint32 offset =
                        sessionOffsetFor(serial, multiple, headerGuard ? headerGuard->getBaseFrequency() : 0);
                if (offset > 0)
                    qCDebug(vkLive).noquote() << " live session of unit " + hex(serial) + " stored from sample "
                            + QString::number(offset);
                parserGuard->setSessionOffset(offset);
                emit liveTracksFound(QString::number(serial, 16));
            },
            Qt::DirectConnection);
    if (measurementController) {
        connect(headerParser, &ParseHeader::DeviceTrackFound, measurementController,
                &MeasurementController::DeviceTrackFound);
        connect(headerParser, &ParseHeader::DeviceTrackFound, this, &LiveController::AddLiveTrack);
        connect(headerParser, &ParseHeader::deviceTracksComplete, measurementController,
                &MeasurementController::trackListComplete);
        connect(headerParser, &ParseHeader::BaseFrequencyFound, measurementController,
                &MeasurementController::BaseFrequencyFound);
    }
    addListeningMessage(headerParser);
    addListeningMessage(streamParser);
    // An earlier session's listeners of the unit end here.
    if (LiveStreamParseHeader* old = parseHeaderMessages.value(dev))
        old->setDone();
    if (ParseLiveStream* old = parseStreamMessages.value(dev))
        old->setDone();
    parseHeaderMessages.insert(dev, headerParser);
    parseStreamMessages.insert(dev, streamParser);

    if (unit->isWifiConnected()) {
        auto* query = new GetConnectedInterfaces(dev);
        connect(query, &GetConnectedInterfaces::gotConnectedInterfaces, this,
                &LiveController::chooseWifiLivestreamSource);
        scheduleMessage(query, false);
        return;
    }
    if (unit->isUsbConnected()) {
        scheduleMessage(new SetFeature(dev, INDEX_FEATURE_LIVE_USB, true), false);
    } else if (unit->isBtConnected()) {
        scheduleMessage(new SetFeature(dev, INDEX_FEATURE_LIVE_BT, true), false);
    } else {
        qCCritical(vkData).noquote() << "Livecontroller can not start any live stream on device " + hex(dev);
    }
    // The unit stops streaming by itself when keep-alives stay away.
    scheduleMessage(new SetFeature(dev, INDEX_FEATURE_STREAM_TIMEOUT, streamTimeout), false);
}

void LiveController::chooseWifiLivestreamSource(quint64 dev, quint8 connectedInterfaces)
{
    if (connectedInterfaces & 0x01)
        scheduleMessage(new SetFeature(dev, INDEX_FEATURE_LIVE_USB, true), false);
    else if (connectedInterfaces & 0x02)
        scheduleMessage(new SetFeature(dev, INDEX_FEATURE_LIVE_BT, true), false);
    else
        qCCritical(vkData).noquote() << "Livecontroller can not start any live stream on device " + hex(dev);
}

quint32 LiveController::sessionOffsetFor(quint64 serial, quint32 multiple, quint16 rate) const
{
    Measurement* measurement = currentLiveMeasurement;
    if (!measurement)
        return 0;
    const quint64 step = qMax<quint32>(1, multiple);
    // The stream numbers its samples from its own start, which is now: at the unit's rate, the
    // sample number of this moment in the measurement, rounded up to the grid (a sample is never
    // dated before it was taken). A measurement without a start, or one that starts later, gives
    // no number of its own.
    quint64 offset = 0;
    const QDateTime start = measurement->getStartTime();
    const qint64 elapsedMs = start.isValid() ? Clock::instance()->nowMs() - start.toMSecsSinceEpoch() : 0;
    if (elapsedMs > 0) {
        const quint64 samplesPerSecond = rate > 0 ? rate : measurement->getSamplingRate();
        const quint64 now = (quint64(elapsedMs) * samplesPerSecond + 999) / 1000;
        offset = (now + step - 1) / step * step;
    }
    // After the samples the unit's tracks hold already: a session never replaces stored samples.
    if (TrackList* list = measurement->getTrackListConst(serial)) {
        for (Track* track : list->getAllTracks()) {
            if (track->getNumberOfSamples() == 0)
                continue;
            offset = qMax<quint64>(offset, (quint64(track->getMaxSampleNumber()) / step + 1) * step);
        }
    }
    return quint32(qMin<quint64>(offset, std::numeric_limits<quint32>::max() / step * step));
}

void LiveController::AddLiveTrack(quint64 deviceSerial, quint64 measurementID, quint16 trackID, quint8 dataWidth,
                                  quint16 downSampling, quint8 configIndex)
{
    Q_UNUSED(downSampling)
    Q_UNUSED(configIndex)
    // A header track of width 0 is one the unit samples but does not send: the measurement
    // controller creates no host track for it, so there is nothing to miss and nothing to save.
    if (!measurementController || dataWidth == 0)
        return;
    TrackList* list = measurementController->getTrackList(measurementID, deviceSerial);
    if (!list) {
        qCCritical(vkData).noquote() << " TrackList for device :" + hex(deviceSerial)
                + " not found in measurement: " + hex(measurementID);
        return;
    }
    if (!list->getTrackById(trackID, false)) {
        qCCritical(vkData).noquote() << " Track:" + hex(trackID) + "  for device :" + hex(deviceSerial)
                + " not found in measurement: " + hex(measurementID);
        return;
    }
    list->saveToDisk();
    if (Measurement* measurement = measurementController->getMeasurementOnHostById(measurementID))
        measurement->saveToDisk();
}

QVariantList LiveController::liveTrackIds(QString device) const
{
    QVariantList ids;
    const QPointer<LiveStreamParseHeader> header = parseHeaderMessages.value(Helper::quint64FromHexString(device));
    if (!header || !parseStreamMessages.contains(Helper::quint64FromHexString(device)))
        return ids;
    for (quint16 id : header->storedTrackIds())
        ids << int(id);
    return ids;
}

void LiveController::sendStreamKeepAlive()
{
    if (!currentLiveMeasurement)
        return;
    for (quint64 serial : parseStreamMessages.keys())
        scheduleMessage(new StreamPing(serial), false);
}

void LiveController::saveStreamDataToMeasurement()
{
    // One save at a time: on a slow card a tick that finds the previous save running is skipped.
    if (runningSave.isRunning())
        return;
    // The measurement is taken here, in the GUI thread that sets it.
    Measurement* measurement = currentLiveMeasurement.data();
    runningSave = QtConcurrent::run([this, measurement] { saveStreamData(measurement); });
}

void LiveController::parallelSaveStreamData()
{
    saveStreamData(currentLiveMeasurement.data());
}

void LiveController::saveStreamData(Measurement* measurement)
{
    if (measurement) {
        measurement->saveToDisk();
        measurement->saveAllTrackLists();
    }
    if (saveProbe)
        saveProbe();
    ++savesCompleted;
    QMetaObject::invokeMethod(this, &LiveController::streamDataSaved, Qt::QueuedConnection);
}

void LiveController::stopLiveStream(QString device)
{
    if (!currentLiveMeasurement)
        return;
    if (!device.isEmpty()) {
        stopDeviceLiveStream(Helper::quint64FromHexString(device));
        // The other units stream on, with their keep-alives and saves.
        if (parseStreamMessages.isEmpty())
            endStreaming();
        return;
    }
    const QList<quint64> streaming = parseStreamMessages.keys();
    for (quint64 serial : streaming)
        stopDeviceLiveStream(serial);
    // Units of the measurement that got no listeners (unknown at the start) are switched off too.
    for (quint64 serial : getCurrentLiveDevices()) {
        if (!streaming.contains(serial))
            stopDeviceLiveStream(serial);
    }
    endStreaming();
}

void LiveController::endStreaming()
{
    const bool wasRunning = isRunning;
    isRunning = false;
    streamKeepAliveTimer->stop();
    measurementSaveTimer->stop();
    runningSave.waitForFinished();
    parallelSaveStreamData();
    if (wasRunning)
        emit isRunningChanged();
}

void LiveController::stopDeviceLiveStream(quint64 device)
{
    if (LiveStreamParseHeader* header = parseHeaderMessages.value(device))
        header->setDone();
    if (ParseLiveStream* parser = parseStreamMessages.value(device))
        parser->setDone();
    parseHeaderMessages.remove(device);
    parseStreamMessages.remove(device);
    if (!devManager || !devManager->getDeviceBySerial(device))
        return;
    auto* usbOff = new SetFeature(device, INDEX_FEATURE_LIVE_USB, false);
    connect(usbOff, &Message::messageDone, this, &LiveController::streamStopped);
    scheduleMessage(usbOff, false);
    scheduleMessage(new SetFeature(device, INDEX_FEATURE_LIVE_BT, false), false);
}

void LiveController::streamStopped(quint64 devSerial)
{
    qDebug() << " LiveController, stream stopped, clearing buffers...";
    if (devManager)
        devManager->clearDeviceDataBuffers(devSerial);
}
