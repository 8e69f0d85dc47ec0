// Ground contact detection of a foot-worn unit, chunk by chunk of its earth-referenced
// acceleration, through the numeric step detector.
#include "DSP/CalqonProcessor.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/StrideLength/gctCalc.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

#include <array>

namespace {

// A pulse marking an event: 0, 10, 0 around its sample number.
void calqonGctPulse(Track* track, quint32 at)
{
    if (!track)
        return;
    // Sample numbers are unsigned: without this check, 0 - 1 would wrap to the highest number. The
    // check further down guards the other end in the same way.
    if (at > 0)
        track->addScalarSample(at - 1, 0.0);
    track->addScalarSample(at, 10.0);
    if (at < 0xFFFFFFFFu)
        track->addScalarSample(at + 1, 0.0);
}

} // namespace

bool CalqonProcessor::calculateGCT(quint64 DeviceSerial)
{
    qCDebug(vkDsp).noquote() << " Start calculate GCT for device: " + QString::number(DeviceSerial, 16);
    return detectGroundContacts(DeviceSerial);
}

// Runs the same detection as calculateGCT and writes the same three result tracks, so either call
// replaces the results of the other.
bool CalqonProcessor::calculateGaitAnalysis(quint64 DeviceSerial)
{
    qCDebug(vkDsp).noquote() << " Start calculate Gait Analysis for device: " + QString::number(DeviceSerial, 16);
    return detectGroundContacts(DeviceSerial);
}

// Checks the inputs, then prepares the outputs, then runs the detector once per chunk of the X
// acceleration. The failing exit comes before the output tracks are added or cleared, so a refused
// run does not wipe earlier results. A step is only found when its toe-off and impact lie in the
// same chunk.
bool CalqonProcessor::detectGroundContacts(quint64 DeviceSerial)
{
    const QString name = QStringLiteral("bool CalqonProcessor::calculateGCT(quint64)");
    const QString serial = QString::number(DeviceSerial, 16);
    const QList<quint64> inputIds { Track::ACC_X_EARTH_REF, Track::ACC_Y_EARTH_REF, Track::ACC_Z_EARTH_REF,
                                    Track::DSP_GONIO_Y };
    // Without its inputs (or with inputs that hold no samples) the unit gets no results: empty
    // result tracks would say that it made no steps. The run fails, naming what the unit lacks.
    const auto held = [this, DeviceSerial](quint64 id) {
        Track* track = deviceTrack(DeviceSerial, id);
        return track && track->getNumberOfSamples() > 0;
    };
    QStringList missing;
    if (!held(Track::ACC_X_EARTH_REF) || !held(Track::ACC_Y_EARTH_REF) || !held(Track::ACC_Z_EARTH_REF))
        missing << tr("earth-referenced acceleration");
    if (!held(Track::DSP_GONIO_Y))
        missing << tr("goniometry Y angle");
    bool found = false;
    const QMap<quint64, Track*> inputs = checkInputTracks(DeviceSerial, inputIds, name, &found);
    if (!found || !missing.isEmpty()) {
        qCDebug(vkDsp).noquote() << " aborted gct processing for device " + serial;
        // When both inputs are lacking, the joined text reads "it holds no earth-referenced
        // acceleration and no goniometry Y angle".
        reportFailure(tr("The ground contacts of unit %1 were not computed: it holds no %2.")
                          .arg(serial, missing.join(tr(" and no "))));
        return false;
    }
    const QList<quint64> outputIds { Track::DSP_GROUND_CONTACT_TOE_OFF, Track::DSP_GROUND_CONTACT_IMPACT,
                                     Track::DSP_GROUND_CONTACT_TIME };
    bool created = false;
    const QMap<quint64, Track*> outputs = addOutputTracks(DeviceSerial, outputIds, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    clearResultData(outputs);
    // A missing output track is skipped.
    Track* toeOffTrack = outputs.value(Track::DSP_GROUND_CONTACT_TOE_OFF);
    Track* impactTrack = outputs.value(Track::DSP_GROUND_CONTACT_IMPACT);
    Track* gctTrack = outputs.value(Track::DSP_GROUND_CONTACT_TIME);

    Track* accX = inputs.value(Track::ACC_X_EARTH_REF);
    QList<QPair<quint32, quint32>> ranges;
    // Only the sample bounds are kept, so the loop below holds no chunk pointer while source data
    // is requested and released. Chunks without samples have no usable bounds and are left out.
    for (TrackChunk* chunk : accX->getTrackChunks()) {
        if (chunk && chunk->getNumberOfSamples() > 0)
            ranges.append({ chunk->getMinSample(), chunk->getMaxSample() });
    }
    for (const auto& range : qAsConst(ranges)) {
        requestSourceData(DeviceSerial, inputIds, range.first, range.second);
        // The inputs are taken over the sample numbers present on all four of them.
        std::array<QMap<quint32, double>, 4> columns;
        for (int c = 0; c < 4; ++c) {
            // Keying by sample number lets the four inputs be matched even when their lists differ
            // in length or start. The index is bounded by both lists of the pair.
            const auto pairs = inputs.value(inputIds.at(c))->getScalarSamplePairs(range.first, range.second);
            for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i)
                columns[size_t(c)].insert(pairs.first.at(i), pairs.second.at(i));
        }
        // The values now sit in the maps, so the source data can go before the detector runs.
        releaseSourceData(DeviceSerial, inputIds, range.first, range.second);
        QList<quint32> numbers;
        std::array<QList<double>, 4> values;
        // The map iterates in ascending key order, so the numbers ascend as well. If the
        // accelerations hold 10, 11, 12 and the angle 11, 12, 13, the detector gets 11 and 12. It
        // measures distances in list positions, so a gap in the numbers does not count towards
        // them.
        for (auto it = columns[0].cbegin(); it != columns[0].cend(); ++it) {
            const quint32 n = it.key();
            if (!columns[1].contains(n) || !columns[2].contains(n) || !columns[3].contains(n))
                continue;
            numbers.append(n);
            for (int c = 0; c < 4; ++c)
                values[size_t(c)].append(columns[size_t(c)].value(n));
        }
        emxArray_real_T* t = fillCalqonArrayWithSamplesNew(numbers);
        emxArray_real_T* x = fillCalqonArrayWithSamplesNew(values[0]);
        emxArray_real_T* y = fillCalqonArrayWithSamplesNew(values[1]);
        emxArray_real_T* z = fillCalqonArrayWithSamplesNew(values[2]);
        emxArray_real_T* gonio = fillCalqonArrayWithSamplesNew(values[3]);
        emxArray_real_T* toeOffs = InitCalqonDoubleArray(0);
        emxArray_real_T* impacts = InitCalqonDoubleArray(0);
        emxArray_real_T* contacts = InitCalqonDoubleArray(0);
        gctCalc(t, x, y, z, gonio, toeOffs, impacts, contacts);
        // gctCalc appends to its three results together, so one length serves for all of them.
        const int steps = toeOffs->size[0];
        for (int i = 0; i < steps; ++i) {
            // The numbers went through the detector as doubles, which hold a 32-bit integer
            // exactly, so the cast back loses nothing.
            const quint32 at = quint32(toeOffs->data[i]);
            qCDebug(vkDsp).noquote() << " sample: " << at << " gct: " << contacts->data[i];
            calqonGctPulse(toeOffTrack, at);
            if (gctTrack)
                gctTrack->addScalarSample(at, contacts->data[i]);
        }
        // The detector keeps peaks more than 200 positions apart, so the three-sample pulses of
        // one range do not overlap in a track.
        for (int i = 0; i < steps; ++i)
            calqonGctPulse(impactTrack, quint32(impacts->data[i]));
        // These arrays are plain pointers made anew for each range, so all eight have to be freed
        // before the next one.
        for (emxArray_real_T* a : { t, x, y, z, gonio, toeOffs, impacts, contacts })
            emxDestroyArray_real_T(a);
    }
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << " Done gct calculation for device: " + serial;
    return true;
}
