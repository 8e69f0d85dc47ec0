/*
 * Finds ball contacts in the magnetometer data of the players' leg units and gathers them per
 * player. One run applies the analysis chosen by the ProcessorId attribute to each selected unit,
 * then rebuilds the unified contact tracks from the units' contact indices. The steps exchange
 * their data through tracks, and pass detection reads a unified contact track that must already
 * exist. The numeric routines work on emxArray buffers, which EmxArrayPtr frees at the end of its
 * scope.
 */
#include "DSP/FootballProcessor.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Football/footballRoutines.h"
#include "DSP/MeasurementProcessingLock.h"

#include "Datalayer/DoriKit.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>
#include <QMutexLocker>

#include <map>
#include <memory>
#include <vector>

namespace {

// The player kits of the measurement in the order of its kit ids.
QList<DoriKit*> footballPlayerKits(Measurement* measurement)
{
    QList<DoriKit*> kits;
    for (quint64 id : measurement->getKitIDsInMeasurement()) {
        // The cast gives null for a missing kit as well as for a kit of another type, so both drop
        // out here.
        if (auto* kit = qobject_cast<DoriKit*>(measurement->getKit(id)))
            kits.append(kit);
    }
    return kits;
}

// Setting with the leg labels, separated by semicolons, that playerCodeFromSerial compares by
// position.
const char* const kFootballNamedLabelsKey = "TELBANE/NamedPlayerLegLabels";

} // namespace

FootballProcessor::FootballProcessor() = default;

FootballProcessor::~FootballProcessor()
{
    qDebug() << " Destroy football Processor";
}

QString FootballProcessor::SetupIdentifier()
{
    return QStringLiteral("Passes ");
}

QString FootballProcessor::AppIdentifier()
{
    return QStringLiteral("Football");
}

void FootballProcessor::initProcessing()
{
    qCDebug(vkProcessing) << "Init Dori processor";
}

// Takes two locks in a fixed order, first the one of this processor, then the one of the
// measurement, and holds both until the results are saved and announced. The inner block ends
// before the last log line, so the locks are released when it is written.
void FootballProcessor::startProcessing()
{
    qCDebug(vkProcessing) << "Try to lock Football processor";
    {
        QMutexLocker runLock(&processingMutex);
        // Runs of other processors on the same measurement wait for this one to end (and it for
        // them), so that no run makes a track fresh that another still reads or writes.
        const quint64 measurementId = currentMeasurement ? currentMeasurement->getMeasurementID() : 0;
        MeasurementProcessingLock measurementLock(measurementId);
        if (currentMeasurement) {
            const QList<quint64> devices = getDevicesToProcess();
            // Outside live mode the samples may still lie on disk, so they are loaded before a
            // step reads them.
            if (!liveMode)
                currentMeasurement->loadMeasurementDataFromDisk();
            // An id that matches none of the cases leaves the units unprocessed, but the contacts
            // are still unified afterwards.
            const quint64 id = getAttribute(QStringLiteral("ProcessorId")).toULongLong();
            for (quint64 device : devices) {
                switch (id) {
                case KFootball:
                    // The order counts: the contact search reads the magnitude of the compensated
                    // magnetometer, so compensation and magnitude come first.
                    magnetoMeterCompensationDynamic(device);
                    calcVecMagMagnetometer(device, nullptr);
                    calcBallContactOnlyMag(device);
                    break;
                case KSpeedEst:
                    calcRunningSpeedEstimation(device, nullptr);
                    break;
                case KFootballPasses:
                    detectPasses(device);
                    break;
                default:
                    break;
                }
            }
            // Runs once after the loop, because it combines the contact indices of several units.
            unifyBallContacts();
            currentMeasurement->emitSignalProcessingComplete();
        }
    }
    qCDebug(vkProcessing) << "Unlocked Football processor";
}

// A deviceSerial attribute narrows the run to that one unit. Otherwise the tags of the player kits
// follow one another kit by kit.
QList<quint64> FootballProcessor::getDevicesToProcess()
{
    QList<quint64> devices;
    // An attribute that is not set converts to 0, which selects the units of the player kits.
    const quint64 serial = getAttribute(QStringLiteral("deviceSerial")).toULongLong();
    if (serial != 0) {
        devices.append(serial);
        return devices;
    }
    if (!currentMeasurement)
        return devices;
    for (DoriKit* kit : footballPlayerKits(currentMeasurement)) {
        for (VereravuZuvoro* tag : kit->getTags())
            devices.append(tag->getSerial());
    }
    return devices;
}

// ---- contact index ----

bool FootballProcessor::calcBallContactOnlyMag(quint64 DeviceSerial)
{
    return contactIndex(DeviceSerial, false);
}

// Besides the magnitude this variant needs the heading and speed tracks, and it fails if one of
// them is missing.
bool FootballProcessor::calcBallContact(quint64 DeviceSerial)
{
    return contactIndex(DeviceSerial, true);
}

// Common part of both contact searches. It feeds the magnitude track chunk by chunk to the
// detection routine and stores the index it returns at the sample numbers it returns. Each chunk
// is examined by a separate call. Returns false, with earlier results not cleared, when an input
// or the output track is missing.
bool FootballProcessor::contactIndex(quint64 DeviceSerial, bool withHeadingAndSpeed)
{
    const QString serial = QString::number(DeviceSerial, 16);
    const QString name = QStringLiteral("bool FootballProcessor::calcBallContact(quint64)");
    qCDebug(vkDsp).noquote() << " Start calcBallContact for device: " << serial;
    bool created = false;
    const QMap<quint64, Track*> outputs =
        addOutputTracks(DeviceSerial, { Track::FOOTBALL_BALL_CONTACT_INDEX }, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    QList<quint64> inputIds { Track::DSP_VEC_MAG_COMP_MAGNETOMETER };
    if (withHeadingAndSpeed)
        inputIds << Track::MAG_EARTH_ANGLE << Track::RUNNING_SPEED_ESTIMATION_RAW;
    bool found = false;
    const QMap<quint64, Track*> inputs = checkInputTracks(DeviceSerial, inputIds, name, &found);
    Track* output = outputs.value(Track::FOOTBALL_BALL_CONTACT_INDEX);
    if (!found || !output) {
        qCDebug(vkDsp).noquote() << " aborted Football processing for device " << serial;
        return false;
    }
    clearResultData(outputs);
    Track* magnitude = inputs.value(Track::DSP_VEC_MAG_COMP_MAGNETOMETER);
    // Both result arrays start empty, are handed to the routine for each chunk and read back
    // afterwards, so one pair serves the whole loop.
    EmxArrayPtr samplesOut(InitCalqonDoubleArray(0));
    EmxArrayPtr index(InitCalqonDoubleArray(0));
    for (const auto& range : chunkSampleRanges(magnitude)) {
        // Request and release must name the same inputs and range. The lists fetched in between
        // are used after the release.
        requestSourceData(DeviceSerial, inputIds, range.first, range.second);
        const auto pairs = magnitude->getScalarSamplePairs(range.first, range.second);
        QList<double> heading, speed;
        if (withHeadingAndSpeed) {
            heading = inputs.value(Track::MAG_EARTH_ANGLE)->getScalarSamplePairs(range.first, range.second).second;
            speed = inputs.value(Track::RUNNING_SPEED_ESTIMATION_RAW)
                        ->getScalarSamplePairs(range.first, range.second)
                        .second;
        }
        releaseSourceData(DeviceSerial, inputIds, range.first, range.second);
        EmxArrayPtr numbers(fillCalqonArrayWithSamplesNew(pairs.first));
        EmxArrayPtr values(fillCalqonArrayWithSamplesNew(pairs.second));
        if (withHeadingAndSpeed) {
            EmxArrayPtr angle(fillCalqonArrayWithSamplesNew(heading));
            EmxArrayPtr velocity(fillCalqonArrayWithSamplesNew(speed));
            // The order of arguments differs between the two routines: here the heading stands
            // between the sample numbers and the magnitude, while the other one takes the
            // magnitude directly after the numbers.
            ballDetect(numbers.get(), angle.get(), values.get(), velocity.get(), kFullThreshold, kContactWindow,
                       samplesOut.get(), index.get());
        } else {
            ballDetectOnlyMag(numbers.get(), values.get(), kMagOnlyThreshold, kContactWindow, samplesOut.get(),
                              index.get());
        }
        // Numbers and values are stored in pairs, so the shorter array sets the count.
        const int count = qMin(samplesOut->size[0], index->size[0]);
        // A negative count would turn into a huge size_t, hence the lower limit of 0.
        std::vector<quint32> at(size_t(qMax(count, 0)));
        // The routine returns sample numbers as doubles, which hold 32-bit integers exactly; the
        // track wants quint32.
        for (int i = 0; i < count; ++i)
            at[size_t(i)] = quint32(samplesOut->data[i]);
        output->addScalarSamples(at.data(), index->data, at.size());
    }
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << " Done calcBallContact for device: " << serial;
    return true;
}

// ---- unification per player ----

double FootballProcessor::legCode(quint8 position)
{
    // This code is the value of a contact in the player's unified track. A unit worn anywhere but
    // on a shin still records its contacts, with the value 0.
    switch (position) {
    case VereravuZuvoro::HUMAN_POS_LEFT_SHIN:
        return 1.0;
    case VereravuZuvoro::HUMAN_POS_RIGHT_SHIN:
        return 2.0;
    default:
        return 0.0;
    }
}

// Rebuilds each player's contact track in three steps: empty the tracks, collect the contacts of
// every unit by sample number, then store each one under a radio sequence number. The middle step
// looks at all tags of all players even when the run is limited to one unit; the limit affects
// only the examined range.
bool FootballProcessor::unifyBallContacts()
{
    if (!currentMeasurement)
        return true;
    const QList<quint64> units = getDevicesToProcess();
    const QList<DoriKit*> players = footballPlayerKits(currentMeasurement);
    QList<Track*> unified;
    for (DoriKit* player : players) {
        Track* track = reuseOrMakeTrack(player->getID(), Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER);
        if (track)
            track->clearSamples();
        // A missing track is appended as null so that unified keeps the same indices as players.
        // The places that use the list test for it.
        unified.append(track);
    }

    // The examined sample numbers: from the smallest first up to, not including, the largest last
    // of the units' contact indices.
    quint32 first = 0xFFFFFFFFu;
    // With these starting values the range stays empty when no unit has an index, and the search
    // below is skipped. Units covering 100 to 900 and 50 to 800 give 50 up to and including 899.
    quint32 last = 0;
    for (quint64 unit : units) {
        Track* index = deviceTrack(unit, Track::FOOTBALL_BALL_CONTACT_INDEX);
        if (!index || index->getNumberOfSamples() == 0)
            continue;
        first = qMin(first, index->getMinSampleNumber());
        last = qMax(last, index->getMaxSampleNumber());
    }

    // Every contact of the range, by sample number, in kit and tag order within one number.
    struct Contact
    {
        // Index into players and, equally, into unified.
        int player;
        VereravuZuvoro* tag;
    };
    // The map keeps the sample numbers ascending, so contacts are stored in time order whichever
    // unit they came from.
    std::map<quint32, std::vector<Contact>> contacts;
    if (first < last) {
        for (int p = 0; p < players.size(); ++p) {
            for (VereravuZuvoro* tag : players.at(p)->getTags()) {
                Track* index = deviceTrack(tag->getSerial(), Track::FOOTBALL_BALL_CONTACT_INDEX);
                if (!index)
                    continue;
                // last - 1 cannot wrap, because last is greater than first here.
                index->visitScalarSamples(first, last - 1, [&](const quint32* n, const double* v, size_t count) {
                    for (size_t i = 0; i < count; ++i) {
                        if (v[i] > kContactThreshold)
                            contacts[n[i]].push_back({ p, tag });
                    }
                    return true;
                });
            }
        }
    }

    for (const auto& atSample : contacts) {
        const quint32 s = atSample.first;
        // Starts again at 0 for each sample number but is kept across the contacts within it, so a
        // later contact does not fall behind an earlier one. Frames with 120 and then 118 place
        // both contacts at 120; in the reverse order they lie at 118 and 120.
        quint32 sequence = 0;
        for (const Contact& contact : atSample.second) {
            Track* toa = deviceTrack(contact.tag->getSerial(), Track::DW1000_TOA);
            // Without any radio frame of the tag the contact has no sequence number to lie at.
            if (!toa) {
                qCDebug(vkDsp).noquote() << " contact of device " << QString::number(contact.tag->getSerial(), 16)
                                         << " at " << s << " skipped: the device has no time of arrival track";
                continue;
            }
            bool exact = false, inexact = false;
            // If the lookup finds no frame, the empty default comes back and the sequence number
            // keeps its value.
            const QList<double> frame = toa->getVectorSample(s, &exact, &inexact, 0xFFFFFFFFu, QList<double>());
            // The third value of a frame is its sequence number. A frame of any other length is
            // not evaluated.
            if (frame.size() == 3)
                sequence = qMax(sequence, quint32(frame.at(2)));
            // The contact is filed under the sequence number, not under the unit's sample number
            // s, so the numbers of this track must not be compared with those of the contact
            // index.
            if (Track* track = unified.at(contact.player))
                track->addScalarSample(sequence, legCode(contact.tag->getDevicePosition()));
        }
    }

    // Saved only after the last contact, since one player's track can receive contacts at any
    // point of the loop above.
    for (Track* track : qAsConst(unified)) {
        if (track)
            track->saveAndReleaseData();
    }
    currentMeasurement->saveAllTrackLists();
    currentMeasurement->saveToDisk();
    return true;
}

// ---- passes ----

emxArray_real_T* FootballProcessor::argInit_Unboundedx2_real_T()
{
    // Two rows by two columns, hence four elements to fill. The caller takes over the array, as
    // detectPasses does by putting it into an EmxArrayPtr.
    int size[2] = { 2, 2 };
    emxArray_real_T* array = createCalqonDoubleArray(2, size);
    for (int i = 0; i < 4; ++i)
        array->data[i] = argInit_real_T();
    return array;
}

emxArray_real_T* FootballProcessor::argInit_Unboundedx4_real_T()
{
    // Two rows by four columns, hence eight elements to fill; it is handed over to the caller in
    // the same way.
    int size[2] = { 2, 4 };
    emxArray_real_T* array = createCalqonDoubleArray(2, size);
    for (int i = 0; i < 8; ++i)
        array->data[i] = argInit_real_T();
    return array;
}

// Passes the first contacts of each chunk to the detection routine as a table and logs the passes
// it returns. Chunks are handled separately, so a pass whose two contacts lie in different chunks
// is not seen.
bool FootballProcessor::detectPasses(quint64 owner)
{
    const QString ownerText = QString::number(owner, 16);
    const QString name = QStringLiteral("bool FootballProcessor::detectPasses(quint64)");
    qCDebug(vkDsp).noquote() << " Start detectPasses for device: " << ownerText;
    bool created = false;
    const QMap<quint64, Track*> outputs = addOutputTracks(owner, { Track::FOOTBALL_PASSES }, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    bool found = false;
    const QMap<quint64, Track*> inputs =
        checkInputTracks(owner, { Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER }, name, &found);
    if (!found) {
        qCDebug(vkDsp).noquote() << " aborted Football processing for device " << ownerText;
        return false;
    }
    clearResultData(outputs);
    Track* contacts = inputs.value(Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER);
    // The same teams table is handed to the routine for each chunk.
    EmxArrayPtr teams(argInit_Unboundedx2_real_T());
    EmxArrayPtr passes(InitCalqonDoubleArray(0));
    for (const auto& range : chunkSampleRanges(contacts)) {
        requestSourceData(owner, { Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER }, range.first, range.second);
        const auto pairs = contacts->getScalarSamplePairs(range.first, range.second);
        releaseSourceData(owner, { Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER }, range.first, range.second);
        // The chunk's first ten contacts (all of them in a shorter chunk).
        const int rows = qMin(kPassTableRows, qMin(pairs.first.size(), pairs.second.size()));
        int size[2] = { rows, 4 };
        EmxArrayPtr table(createCalqonDoubleArray(2, size));
        // The table lies in memory column by column, so column c of row i is at c * rows + i; with
        // three rows, row 1 occupies 1, 4, 7 and 10. The first two columns hold the contact's
        // number and leg code. The other two are calculated from the row index, for row 1 as 8 and
        // -2, and do not come from a track.
        for (int i = 0; i < rows; ++i) {
            table->data[i] = double(pairs.first.at(i));
            table->data[rows + i] = pairs.second.at(i);
            table->data[2 * rows + i] = 5.0 + 3.0 * i;
            table->data[3 * rows + i] = -5.0 + 3.0 * i;
        }
        DetectPasses(table.get(), teams.get(), 0.0, passes.get());
        // The first size is taken as a row count only for a result with at least two dimensions;
        // otherwise there is nothing to log.
        const int passRows = passes->numDimensions >= 2 ? passes->size[0] : 0;
        // The result is stored by columns too: with two passes, the first one's four values are at
        // 0, 2, 4 and 6.
        for (int r = 0; r < passRows; ++r) {
            qDebug().noquote() << " pass sent: " << passes->data[r] << " arrived: " << passes->data[passRows + r]
                               << " from: " << passes->data[2 * passRows + r]
                               << " to : " << passes->data[3 * passRows + r];
        }
    }
    qCDebug(vkDsp).noquote() << " Done detectPasses for device: " << ownerText;
    return true;
}

// ---- player codes ----

double FootballProcessor::playerCodeFromSerial(quint64 serial)
{
    // Labels such as P3R are decoded directly: the digit gives the hundreds, R adds 1 and L adds
    // 2, so P3R is 301 and P3L is 302. The leg digit runs the other way round than in legCode,
    // where left is 1.
    const QString label = VelkorHelper::getInstance()->getDeviceLabel(serial);
    if (label.size() == 3 && label.at(0) == QLatin1Char('P') && label.at(1) >= QLatin1Char('1')
        && label.at(1) <= QLatin1Char('8') && (label.at(2) == QLatin1Char('R') || label.at(2) == QLatin1Char('L')))
        return 100.0 * (label.at(1).unicode() - '0') + (label.at(2) == QLatin1Char('R') ? 1.0 : 2.0);
    // The two named players' leg labels are installation data: right and left leg of the first
    // player, then of the second.
    const QStringList named = Helper::getInstance()
                                  ->getSetting(QString::fromLatin1(kFootballNamedLabelsKey))
                                  .toString()
                                  .split(QLatin1Char(';'));
    // Hundreds for the player and 1 or 2 for the leg, as with the P labels, so the named players
    // share the codes of P1 and P2.
    static const double codes[4] = { 101.0, 102.0, 201.0, 202.0 };
    // The position in the setting decides the code, and entries after the fourth are ignored. A
    // blank entry keeps its place: in "A;B;;D" the label D is still the fourth and gives 202.
    for (int i = 0; i < named.size() && i < 4; ++i) {
        const QString entry = named.at(i).trimmed();
        // Without the test for an empty entry, a unit without a label would match a blank place in
        // the setting and receive a player's code.
        if (!entry.isEmpty() && entry == label)
            return codes[i];
    }
    // 0 means that the label belongs to no known player; the valid codes start at 101.
    return 0.0;
}
