/*
 * Runs the bike power calculation over the track lists of one measurement. A run takes the
 * measurement's processing lock, reads the bike parameters into members, then for each device
 * serial starts the result tracks anew and sends the unit through a fixed chain of filter stages.
 * Offline runs load the measurement first and save it afterwards; live passes do neither and leave
 * out the final done signal.
 */
#include "DSP/BikePowerProcessor.h"

#include "DSP/MeasurementProcessingLock.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Log/LoggingCategories.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"

#include <QDebug>

// makeResultTracks empties every track named here on each pass, so the id of a recorded input must
// not be added.
QList<Track::TrackIDs> BikePowerProcessor::resultTracks()
{
    return { Track::DSP_ANGLE_ABS,
             Track::DSP_CADENCE,
             Track::DSP_TORQUE,
             Track::DSP_SPEED,
             Track::DSP_POWER,
             Track::DSP_POWER_AVG_PER_ROT,
             Track::DSP_POWER_AVG_PER_HALF_ROT,
             Track::DSP_HALF_ROT_NUMBER,
             Track::DSP_CADENCE_INTERPOL,
             Track::DSP_POWER_INTERPOL,
             Track::DSP_SPEED_INTERPOL };
}

BikePowerProcessor::BikePowerProcessor() = default;

QString BikePowerProcessor::SetupIdentifier()
{
    return QStringLiteral("CadenceFiltered");
}

QString BikePowerProcessor::AppIdentifier()
{
    return QStringLiteral("BikePowerLogger");
}

void BikePowerProcessor::startProcessing()
{
    if (!currentMeasurement)
        return;
    {
        // Held for the whole run so that no other run replaces or reads these tracks meanwhile. A
        // live pass never waits: it skips this tick when another run holds the measurement.
        MeasurementProcessingLock lock(currentMeasurement->getMeasurementID(),
                                       liveMode ? MeasurementProcessingLock::TryOnly
                                                : MeasurementProcessingLock::Wait);
        // Leaving here comes before any load or track change, so the run that holds the lock keeps
        // its tracks untouched.
        if (!lock.isLocked())
            return;
        if (!liveMode)
            currentMeasurement->loadMeasurementDataFromDisk();
        const QList<quint64> serials = currentMeasurement->getDeviceSerialsInMeasurement();
        // Read once, after the load, because the parameters belong to the measurement and hold for
        // all its units.
        readParameters();
        for (quint64 serial : serials) {
            TrackList* list = currentMeasurement->getTrackList(serial);
            if (!list)
                continue;
            // Held across both steps, so the list isn't unlocked between emptying the tracks and
            // refilling them. The null check comes before it, which keeps lock and unlock paired.
            list->lock();
            makeResultTracks(serial);
            FilterBikePower(serial);
            list->unlock();
        }
        if (!liveMode) {
            currentMeasurement->saveAllTrackLists();
            currentMeasurement->saveToDisk();
        }
        // Emitted by live passes too, and while the processing lock is still held.
        currentMeasurement->emitSignalProcessingComplete();
    }
    // A live pass is not the end of the run: leaving live mode reports that.
    if (!liveMode)
        emit AllProcessingsDone(this);
}

void BikePowerProcessor::readParameters()
{
    // The default covers only a missing attribute; a stored text that is not a number converts to
    // 0.
    Offset = currentMeasurement->getAttribute(QStringLiteral("Offset"), kDefaultOffset).toDouble();
    Slope = currentMeasurement->getAttribute(QStringLiteral("Slope"), kDefaultSlope).toDouble();
    const QString gear =
        currentMeasurement->getAttribute(QStringLiteral("GearRatio"), QString::fromLatin1(kDefaultGearRatio)).toString();
    GearRatio = VelkorHelper::getInstance()->parseGearRatio(gear);
    WheelCircumference =
        currentMeasurement->getAttribute(QStringLiteral("WheelCircumference"), kDefaultWheelCircumference).toDouble();
    qCDebug(vkDsp).noquote() << " Bike parameters: offset" << Offset << "slope" << Slope << "gear ratio" << GearRatio
                             << "wheel circumference" << WheelCircumference;
}

void BikePowerProcessor::makeResultTracks(quint64 serial)
{
    TrackList* list = currentMeasurement->getTrackList(serial);
    for (Track::TrackIDs id : resultTracks()) {
        Track* track = VelkorFactory::constructTrackFromID(id);
        if (!track)
            continue;
        Track* fresh = list->AddTrack(track, !liveMode);
        // The new track shares the chunk folder of the one it replaced: its stored chunks go, so
        // that the track starts empty.
        if (fresh)
            fresh->clearSamples();
    }
}

void BikePowerProcessor::FilterBikePower(quint64 DeviceSerial)
{
    // The stages receive only the serial and their results aren't used here, so anything passed
    // between them goes through shared state, and their order matters.
    filterTorque(DeviceSerial);
    gyroToCadenceAndSpeed(DeviceSerial);
    freqToNewtonMeter(DeviceSerial);
    power(DeviceSerial);
    averagePowerPerRotation(DeviceSerial);
    extractBmxStart(DeviceSerial);
    cadenceCorrection(DeviceSerial);
    powerInterpol(DeviceSerial);
    speedInterpol(DeviceSerial);
}
