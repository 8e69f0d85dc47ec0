// The ultra-wideband tag analyses of the numeric-code processors: the statistics of a unit's user
// tags, the speed of a tag from its positions and the sprints in that speed.
#include "DSP/CalqonProcessor.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonCode/Football/footballRoutines.h"

#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMap>

#include <memory>
#include <vector>

namespace {

// The text of one tag: every key in ascending order with ": ", its value and a blank.
QString uwbTagText(const QVariantMap& tag)
{
    // The keys of a QVariantMap are sorted, so two tags with equal entries give the same text
    // whatever order they were filled in. A tag with a = 1 and b = 2 gives "a: 1 b: 2 ", the blank
    // at the end being part of the text.
    QString text;
    for (auto it = tag.constBegin(); it != tag.constEnd(); ++it)
        text += it.key() + QStringLiteral(": ") + it.value().toString() + QStringLiteral(" ");
    return text;
}

} // namespace

// An empty map is the one sign of failure, so callers test isEmpty() before they make or clear
// their output tracks.
QMap<quint64, Track*> CalqonProcessor::inputWithSamples(quint64 DeviceSerial, quint64 trackId, const QString& name)
{
    bool found = false;
    QMap<quint64, Track*> inputs = checkInputTracks(DeviceSerial, { trackId }, name, &found);
    Track* track = inputs.value(trackId);
    if (!found || !track || track->getNumberOfSamples() == 0)
        return {};
    return inputs;
}

// Unlike the speed and sprint analyses, this one makes its output before it looks up the input,
// and a tag track without samples still gives a result: one sample with an empty map.
bool CalqonProcessor::countTagTypes(quint64 DeviceSerial)
{
    const QString serial = QString::number(DeviceSerial, 16);
    const QString name = QStringLiteral("bool CalqonProcessor::countTagTypes(quint64)");
    qCDebug(vkDsp).noquote() << " Start counting Tag Types for device: " << serial;
    bool created = false;
    const QMap<quint64, Track*> outputs = addOutputTracks(DeviceSerial, { Track::USER_TAG_ONE_STAT }, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    bool found = false;
    const QMap<quint64, Track*> inputs = checkInputTracks(DeviceSerial, { Track::USER_TAG_ONE }, name, &found);
    Track* output = outputs.value(Track::USER_TAG_ONE_STAT);
    if (!found || !output) {
        qCDebug(vkDsp).noquote() << " aborted counting tags for device " << serial;
        return false;
    }
    Track* tags = inputs.value(Track::USER_TAG_ONE);
    QMap<QString, uint> histogram;
    if (tags->getNumberOfSamples() > 0) {
        const quint32 from = tags->getMinSampleNumber();
        const quint32 to = tags->getMaxSampleNumber();
        // The range is requested before the read and released straight after it; the loop below
        // works on the local pairs only.
        requestSourceData(DeviceSerial, { Track::USER_TAG_ONE }, from, to);
        const auto pairs = tags->getVariantMapSamplePairs(from, to);
        releaseSourceData(DeviceSerial, { Track::USER_TAG_ONE }, from, to);
        for (const QVariantMap& tag : pairs.second) {
            qCDebug(vkDsp) << " Tag: " << tag;
            // operator[] starts an unknown text at 0, so the texts A, B, A end as A = 2 and B = 1.
            ++histogram[uwbTagText(tag)];
        }
    }
    QVariantMap statistics;
    for (auto it = histogram.constBegin(); it != histogram.constEnd(); ++it)
        statistics.insert(it.key(), it.value());
    output->AddVariantMapSample(0, statistics);
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << " Done counting tags for device: " << serial;
    return true;
}

// Works through the position track one chunk at a time, so no speed is computed across the gap
// between two chunks. The horizontal components of a chunk go through calculateSpeed, and the
// results are stored under the numbers of their positions.
bool CalqonProcessor::calculateSpeedDori(quint64 DeviceSerial)
{
    const QString serial = QString::number(DeviceSerial, 16);
    const QString name = QStringLiteral("bool CalqonProcessor::calculateSpeedDori(quint64)");
    qCDebug(vkDsp).noquote() << " Start calculateSpeedDori for device: " << serial;
    const quint64 positionId = Track::DW1000_3DPOSITION_MEDIAN_REF2;
    // The inputs first: a unit without positions gets no speed track (it would export as zeros).
    const QMap<quint64, Track*> inputs = inputWithSamples(DeviceSerial, positionId, name);
    if (inputs.isEmpty()) {
        qCDebug(vkDsp).noquote() << " aborted Speed processing for device " << serial;
        return false;
    }
    bool created = false;
    const QMap<quint64, Track*> outputs = addOutputTracks(DeviceSerial, { Track::DW1000_SPEED }, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    Track* speed = outputs.value(Track::DW1000_SPEED);
    if (!speed) {
        qCDebug(vkDsp).noquote() << " aborted Speed processing for device " << serial;
        return false;
    }
    // Reached only when both input and output exist, so an aborted run does not get as far as
    // clearing.
    clearResultData(outputs);
    Track* positions = inputs.value(positionId);
    EmxArrayPtr v(InitCalqonDoubleArray(0));
    for (const auto& range : chunkSampleRanges(positions)) {
        requestSourceData(DeviceSerial, { positionId }, range.first, range.second);
        const auto pairs = positions->getVectorSamplePairs(range.first, range.second);
        releaseSourceData(DeviceSerial, { positionId }, range.first, range.second);
        // A stored position without both horizontal components takes no part.
        QList<quint32> numbers;
        QList<double> x, y;
        // The three lists grow together, which keeps numbers, x and y aligned by index when a
        // position is skipped. Stopping at the shorter of the two source lists keeps both at()
        // calls in range.
        for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i) {
            const QList<double>& p = pairs.second.at(i);
            if (p.size() < 2)
                continue;
            numbers.append(pairs.first.at(i));
            x.append(p.at(0));
            y.append(p.at(1));
        }
        EmxArrayPtr ax(fillCalqonArrayWithSamplesNew(x));
        EmxArrayPtr ay(fillCalqonArrayWithSamplesNew(y));
        calculateSpeed(ax.get(), ay.get(), kDoriSamplingRate, v.get());
        // Speed i lies between positions i and i + 1 and takes the number of position i.
        const int count = qMin(v->size[0], numbers.size() - 1);
        // 100 usable positions allow at most 99 speeds, which take the list's numbers at index 0
        // to 98. Without usable positions the bound is -1, so this check must come before the
        // iterator arithmetic below.
        if (count <= 0)
            continue;
        const std::vector<quint32> at(numbers.cbegin(), numbers.cbegin() + count);
        speed->addScalarSamples(at.data(), v->data, size_t(count));
    }
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << " Done speed calculation for device: " << serial;
    return true;
}

// Takes its input from the track that calculateSpeedDori writes, so the speeds must have been
// computed first. Each chunk is searched by itself, so speeds on two sides of a chunk border are
// not joined into one sprint.
bool CalqonProcessor::detectSprints(quint64 DeviceSerial)
{
    const QString serial = QString::number(DeviceSerial, 16);
    const QString name = QStringLiteral("bool CalqonProcessor::detectSprints(quint64)");
    qCDebug(vkDsp).noquote() << " Start sprints detection for device: " << serial;
    // The inputs first: a unit without speeds gets no sprint track (it would export as zeros).
    const QMap<quint64, Track*> inputs = inputWithSamples(DeviceSerial, Track::DW1000_SPEED, name);
    if (inputs.isEmpty()) {
        qCDebug(vkDsp).noquote() << " aborted sprints for device " << serial;
        return false;
    }
    bool created = false;
    const QMap<quint64, Track*> outputs = addOutputTracks(DeviceSerial, { Track::DW1000_SPRINTS }, name, &created);
    qCDebug(vkDsp).noquote() << "Created outputtracks: " << (created ? "true" : "false");
    Track* sprints = outputs.value(Track::DW1000_SPRINTS);
    if (!sprints) {
        qCDebug(vkDsp).noquote() << " aborted sprints for device " << serial;
        return false;
    }
    clearResultData(outputs);
    Track* speed = inputs.value(Track::DW1000_SPEED);
    EmxArrayPtr table(InitCalqonDoubleArray(0));
    for (const auto& range : chunkSampleRanges(speed)) {
        requestSourceData(DeviceSerial, { Track::DW1000_SPEED }, range.first, range.second);
        const auto pairs = speed->getScalarSamplePairs(range.first, range.second);
        releaseSourceData(DeviceSerial, { Track::DW1000_SPEED }, range.first, range.second);
        EmxArrayPtr v(fillCalqonArrayWithSamplesNew(pairs.second));
        // At 20 samples per second the minimum duration of 1 s corresponds to 20 speed samples.
        DetectSprints(v.get(), kSprintSpeedThreshold, kSprintMinDuration, kDoriSamplingRate, table.get());
        // The table starts with one dimension and no elements; rows are taken only from a table
        // with at least two dimensions.
        const int rows = table->numDimensions >= 2 ? table->size[0] : 0;
        for (int r = 0; r < rows; ++r) {
            const int start = int(table->data[r]); // 1-based position in this chunk's speeds
            // The position must lie within pairs.first before 1 is subtracted to index it.
            if (start < 1 || start > pairs.first.size())
                continue;
            // The table is stored column by column, with the start in column 0 and the maximum
            // speed in column 2. With 4 rows, row 1 has its start in data[1] and its speed in
            // data[9]; a start of 21 takes the sample number at index 20.
            sprints->addScalarSample(pairs.first.at(start - 1), table->data[2 * rows + r]);
        }
    }
    saveAndReleaseResultData(outputs);
    qCDebug(vkDsp).noquote() << " Done sprints detection for device: " << serial;
    return true;
}
