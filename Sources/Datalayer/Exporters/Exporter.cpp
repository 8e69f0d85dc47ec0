/*
 * Turns the tracks of one unit or kit into CSV text, either as one file with all chosen tracks or
 * as one file per track. An export opens the file, writes the metadata block, then the heading and
 * the rows, and closes the file, which is where write errors are gathered. Text collects in a byte
 * buffer that is handed to the file in large pieces. Rows are built in passes of exportChunkSize
 * sample numbers, so that track data can be released between passes. Fixed-width mode runs the
 * table twice, first to measure the columns and then to write them. Derived exporters change
 * names, offsets and extra columns through the virtual methods.
 */
#include "Exporter.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

constexpr quint32 kLastSampleNumber = std::numeric_limits<quint32>::max();
// The file buffer is handed to the file once it holds this much.
constexpr int kFlushBytes = 1 << 16;
const QString kRule = QStringLiteral("--------------------------");

bool setting(const char* key)
{
    return Helper::getInstance()->getSetting(QString::fromLatin1(key)).toBool();
}

} // namespace

// The settings are read once here, so a change to them reaches only exporters created later. The
// sample number offset is the exception: ExportData reads it for each file.
Exporter::Exporter(QObject* parent, Measurement* measurement)
    : QObject(parent)
    , measurementToExport(measurement)
{
    samplingRate = measurement ? measurement->getSamplingRate() : 0;
    separator = Helper::getInstance()->getSetting(QStringLiteral("Exporter/exportSeparationChar")).toString();
    separatorBytes = separator.toUtf8();
    exportEmptyLines = setting("Exporter/exportEmptyLines");
    exportSampleNr = setting("Exporter/exportSampleNr");
    exportSampleTime = setting("Exporter/exportSampleTime");
    exportSecond = setting("Exporter/exportSecond");
    exportDate = setting("Exporter/exportDate");
    exportFixedWidth = setting("Exporter/exportFixedWidth");
    exportStringValues = setting("Exporter/exportStringValues");
    exportSingleCSVFile = setting("Exporter/exportSingleCSVFile");
    exportSeparateCSVFiles = setting("Exporter/exportSeparateCSVFiles");
}

// Flushes and closes a file that is still open, so rows left in the buffer are not lost.
Exporter::~Exporter()
{
    if (exportFile)
        closeTextStream();
}

// ---- exclusion list ----

void Exporter::addAllTracksToBlackList(quint64 serial)
{
    // Cleared before the lookup, so the new list replaces the old one, and a serial without tracks
    // ends with nothing excluded.
    BlackListedTracks.clear();
    TrackList* list = measurementToExport ? measurementToExport->getTrackListConst(serial) : nullptr;
    if (!list)
        return;
    for (Track* t : list->getAllTracks())
        BlackListedTracks.append(t->getTrackId());
}

void Exporter::removeOneBlacklistedTrack(quint32 trackId)
{
    BlackListedTracks.removeOne(trackId);
}

// A track that exists but has no samples stays excluded.
void Exporter::RemoveTrackFromBlackListIfExists(TrackList* list, quint16 trackId)
{
    if (!list)
        return;
    Track* t = list->getTrackById(trackId, false);
    if (t && t->getNumberOfSamples() > 0)
        BlackListedTracks.removeOne(trackId);
}

QList<Track*> Exporter::FilterUnwantedTracks(QList<Track*> tracks) const
{
    QList<Track*> kept;
    for (Track* t : tracks) {
        if (!BlackListedTracks.contains(t->getTrackId()))
            kept.append(t);
    }
    return kept;
}

// ---- running an export ----

bool Exporter::parallelExport(quint64 serial)
{
    // The call returns true at once, before anything is written; the outcome arrives only through
    // the signals of ExportAllTracks. This object and its measurement must outlive the task,
    // because the lambda holds a bare pointer.
    QtConcurrent::run(QThreadPool::globalInstance(), [this, serial]() { ExportAllTracks(serial); });
    return true;
}

// Sends exportDone exactly once, whatever the outcome, after at most one of exportFailed and
// exportHeldNothing. With both file settings off nothing is written and the export counts as
// having held nothing.
bool Exporter::ExportAllTracks(quint64 serial)
{
    lastFailure.clear();
    samplesWritten = false;
    bool result = true;
    if (exportSeparateCSVFiles)
        result = ExportAllTracksToSeparateCSV(serial);
    if (exportSingleCSVFile)
        result = ExportAllTracksToSingleCSV(serial) && result;
    if (!result)
        emit exportFailed(measurementToExport, serial, lastFailure);
    else if (!samplesWritten)
        emit exportHeldNothing(measurementToExport, serial, exportSubject(serial));
    emit exportDone(measurementToExport, serial);
    return result;
}

QString Exporter::exportSubject(quint64 serial) const
{
    return VelkorHelper::getInstance()->getDeviceLabel(serial);
}

// Track id 0 stands for all tracks and gives the name no track suffix. A unit without exportable
// tracks still gets a file with the metadata block, and the result only tells whether writing
// succeeded.
bool Exporter::ExportAllTracksToSingleCSV(quint64 serial)
{
    if (!openTextStream(serial, 0))
        return false;
    ExportMetaData(serial, QString());
    ExportData(serial);
    return closeTextStream();
}

bool Exporter::ExportAllTracksToSeparateCSV(quint64 serial)
{
    TrackList* list = measurementToExport ? measurementToExport->getTrackListConst(serial) : nullptr;
    if (!list) {
        qDebug().noquote() << "Measurement to export contains no data";
        noteFailure(QStringLiteral("Measurement to export contains no data"));
        return false;
    }
    // Each file holds its one track out of those the caller chose; the caller's choice is
    // restored for the single file that may follow.
    const QList<quint32> chosen = BlackListedTracks;
    bool allWritten = true;
    // The filtered list is built once before the loop starts, so changing BlackListedTracks inside
    // the loop does not alter which tracks are visited.
    for (Track* t : FilterUnwantedTracks(list->getAllTracks())) {
        const quint16 id = t->getTrackId();
        if (!openTextStream(serial, id)) {
            qDebug().noquote() << "Failed to open text stream for export";
            allWritten = false;
            continue;
        }
        // Built anew each time, since the previous round struck its own track from the list. With
        // tracks 1, 2 and 3, the round for 2 excludes 1 and 3.
        addAllTracksToBlackList(serial);
        removeOneBlacklistedTrack(id);
        ExportMetaData(serial, QString());
        ExportData(serial);
        // Closing comes first in the expression, so the file is closed even after an earlier one
        // failed.
        allWritten = closeTextStream() && allWritten;
    }
    BlackListedTracks = chosen;
    return allWritten;
}

// ---- file and stream ----

QString Exporter::getExportDirectory()
{
    return VelkorHelper::getExportPath();
}

QString Exporter::getExportFileName(quint64 serial, quint16 trackId)
{
    const QString label = measurementToExport->getLabel();
    QString name = Helper::SanitizeFileName(label.isEmpty() ? QStringLiteral("-") : label);
    QString unit = Helper::SanitizeFileName(VelkorHelper::getInstance()->getDeviceLabel(serial));
    const QString start = Helper::SanitizeFileName(measurementToExport->getStartTimeFileName());
    const QString end = Helper::SanitizeFileName(QString::number(serial, 16) + separateFileSuffix(trackId));
    // Names typed without a limit (measurement and unit labels) give way, in that order, so that
    // the file can be made and the start, unit and track still tell the files apart. The
    // sanitised characters are ASCII: one byte each.
    const int room = kMaxFileNameBytes - int(qstrlen(".csv")) - start.size() - end.size() - 3;
    if (name.size() + unit.size() > room) {
        // With room for 100, a name of 90 and a unit of 30, the name is cut to 70 and the unit
        // stays whole. With a unit of 120 the name shrinks to 1 and the unit to 99.
        name.truncate(qMax(1, room - unit.size()));
        unit.truncate(qMax(1, room - name.size()));
    }
    return name + "_" + start + "_" + unit + "_" + end;
}

QString Exporter::separateFileSuffix(quint16 trackId)
{
    // Every channel kind has a variable name of its own, so no two tracks write one file.
    return trackId == 0 ? QString() : "_" + Track::TrackSettingsFromId(Track::TrackIDs(trackId)).VarName;
}

// "h:mm:ss AP" becomes "h:mm:ss.zzz AP". A format without seconds gets the milliseconds at its
// end, as in "hh:mm.zzz".
QString Exporter::clockFormatWithMilliseconds(const QString& timeFormat)
{
    // The milliseconds belong to the seconds, not behind an "AM"/"PM" that may follow them.
    // Quoted text of the format is passed over.
    bool quoted = false;
    for (int i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (quoted || c != QLatin1Char('s'))
            continue;
        int end = i + 1;
        if (end < timeFormat.size() && timeFormat.at(end) == QLatin1Char('s'))
            ++end;
        return timeFormat.left(end) + QStringLiteral(".zzz") + timeFormat.mid(end);
    }
    return timeFormat + QStringLiteral(".zzz");
}

// 3723004 gives "01:02:03.004" and -1 gives "-00:00:00.001". Hours take more than two digits when
// they need them.
QString Exporter::durationText(qint64 ms)
{
    // Adding 1 before negating and again afterwards keeps the smallest qint64 from overflowing, as
    // its positive counterpart does not fit the type.
    const quint64 span = quint64(ms < 0 ? -(ms + 1) : ms) + (ms < 0 ? 1u : 0u);
    const QChar zero('0');
    return QString(ms < 0 ? QStringLiteral("-") : QString())
        + QStringLiteral("%1:%2:%3.%4")
              .arg(span / 3600000u, 2, 10, zero)
              .arg(span % 3600000u / 60000u, 2, 10, zero)
              .arg(span % 60000u / 1000u, 2, 10, zero)
              .arg(span % 1000u, 3, 10, zero);
}

// An existing file of the same name is emptied. On failure exportFile stays null, which
// closeTextStream and flushBuffer test for, and the reason is noted.
bool Exporter::openTextStream(quint64 serial, quint16 trackId)
{
    if (exportFile)
        closeTextStream();
    const QString folder = getExportDirectory();
    const QString path = folder + "/" + getExportFileName(serial, trackId) + ".csv";
    qDebug().noquote() << "Open export text stream : " + path;
    if (!VelkorHelper::assureDirectoryExists(folder)) {
        qDebug().noquote() << " Could not create export directory: " + folder;
        noteFailure(QStringLiteral("Could not create export directory: ") + folder);
        return false;
    }
    exportFile = new QFile(path);
    if (!exportFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug().noquote() << " Could not open export file: " + path;
        noteFailure(QStringLiteral("Could not open export file: ") + path + " (" + exportFile->errorString() + ")");
        delete exportFile;
        exportFile = nullptr;
        return false;
    }
    qDebug().noquote() << "Exporter:  " << this << " export file: " + path;
    openFileName = path;
    writeFailed = false;
    buffer.clear();
    // The extra bytes leave room for text that runs past the flush mark before the next check.
    buffer.reserve(kFlushBytes + 4096);
    return true;
}

// True only if every byte since opening reached the file. The error text is read before the file
// object is deleted.
bool Exporter::closeTextStream()
{
    if (!exportFile)
        return false;
    flushBuffer();
    // Flushed explicitly because close returns no result, and the last bytes may fail only here,
    // for example on a full disk.
    if (!exportFile->flush())
        writeFailed = true;
    exportFile->close();
    if (exportFile->error() != QFileDevice::NoError)
        writeFailed = true;
    const bool written = !writeFailed;
    if (!written)
        noteFailure(QStringLiteral("Could not write export file: ") + openFileName + " (" + exportFile->errorString()
                    + ")");
    delete exportFile;
    exportFile = nullptr;
    return written;
}

void Exporter::flushBuffer()
{
    if (!exportFile || buffer.isEmpty())
        return;
    // The buffer is about to be emptied, so an index into the old contents would point past its
    // end.
    cellStart = 0;
    // A short write counts as a failure. After one, later text is dropped but the buffer is still
    // emptied, so a long export does not pile up in memory.
    if (!writeFailed && exportFile->write(buffer) != buffer.size())
        writeFailed = true;
    buffer.clear();
}

void Exporter::write(const QByteArray& bytes)
{
    buffer.append(bytes);
    // A fixed-width cell stays in the buffer until it is filled to its width.
    if (buffer.size() >= kFlushBytes && cellColumn < 0)
        flushBuffer();
}

// Ends a cell, including an empty one, so every column must call it exactly once per row.
// cellColumn is negative outside the fixed-width table, where cells are not padded.
void Exporter::writeSeparator()
{
    if (cellColumn >= 0)
        endCell();
    if (measuringCells)
        return;
    buffer.append(separatorBytes);
    cellStart = buffer.size();
}

// Inside the table the column count starts again at 0 for the next row.
void Exporter::endLine()
{
    if (cellColumn >= 0)
        cellColumn = 0;
    if (measuringCells) {
        // While measuring, cellStart stays just behind the metadata block, so cutting back to it
        // keeps that block and drops the measured text.
        buffer.truncate(cellStart);
        return;
    }
    buffer.append(QByteArrayLiteral("\r\n"));
    cellStart = buffer.size();
    if (buffer.size() >= kFlushBytes)
        flushBuffer();
}

void Exporter::endCell()
{
    // Characters, not bytes: a unit such as "°" takes one place in the column.
    int width = 0;
    for (int i = cellStart; i < buffer.size(); ++i) {
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx. "°" is C2 B0:
        // C2 is counted, B0 is not.
        if ((uchar(buffer.at(i)) & 0xC0) != 0x80)
            ++width;
    }
    const size_t column = size_t(cellColumn++);
    // A column seen for the first time starts at exportFieldWidth, which makes that the least
    // width.
    if (column >= columnWidths.size())
        columnWidths.resize(column + 1, exportFieldWidth);
    if (measuringCells) {
        // The measuring pass widens the column to its longest cell and takes the text back out. In
        // the writing pass a cell of 12 characters in a column of 50 gets 38 spaces.
        columnWidths[column] = qMax(columnWidths[column], width);
        buffer.truncate(cellStart);
    } else if (width < columnWidths[column]) {
        buffer.append(QByteArray(columnWidths[column] - width, ' '));
    }
}

void Exporter::write(const QString& text)
{
    write(text.toUtf8());
}

// Keeps the first reason, since later failures often follow from it, until lastFailure is cleared.
void Exporter::noteFailure(const QString& reason)
{
    if (lastFailure.isEmpty())
        lastFailure = reason;
}

// ---- metadata and header ----

void Exporter::ExportMetaData(quint64 serial, QString title)
{
    Q_UNUSED(title)
    const QString& sep = separator;
    const QString end = QStringLiteral("\r\n");
    write(kRule + end);
    // These lines go out before OutputLabels starts the table, so they are neither measured nor
    // padded.
    write("Export" + sep + VelkorHelper::nameHostSoftware() + sep + "SW Rev. "
          + VelkorHelper::revisionHostSoftware().left(7) + end);
    write(kRule + end);
    write("Label:" + sep + measurementToExport->getLabel() + end);
    write("Date:" + sep + measurementToExport->getStartTime().toString(VelkorHelper::getInstance()->getDateTimeFormat())
          + end);
    write("Sensor:" + sep + QString::number(serial, 16) + end);
    write("Sampling rate:" + sep + QString::number(measurementToExport->getSamplingRate()) + "Hz" + end);
    write(kRule + end);
}

// Runs once per pass. Filling TracksToExport afresh matters in fixed-width mode, because the
// measuring pass has already erased the empty tracks from it.
bool Exporter::prepareExport(quint64 serial)
{
    NotificationHub::instance()->sendProgressIO(tr("Exporting measurement"), 2);
    TrackListToExport = measurementToExport->getTrackListConst(serial);
    TracksToExport.clear();
    numberOfTracks = 0;
    if (!TrackListToExport) {
        qDebug().noquote() << "Measurement to export contains no data";
        return false;
    }
    TracksToExport = FilterUnwantedTracks(TrackListToExport->getAllTracks());
    numberOfTracks = TracksToExport.size();
    if (numberOfTracks == 0) {
        qDebug().noquote() << " No tracks to export, aborting.";
        return false;
    }
    return true;
}

// The order of columns here must match writeRow: additional columns, the four fixed ones, then the
// tracks. A vector takes one column per component, a map takes one, and a DoriBlob takes none in
// either place.
void Exporter::OutputLabels()
{
    // The header row and the data rows are the table whose columns fixed-width mode aligns.
    if (exportFixedWidth) {
        cellColumn = 0;
        cellStart = buffer.size();
    }
    outputAdditionalColumnHeaders();
    const char* const fixedColumns[] = { "SampleNr", "SampleTime", "Second", "Date" };
    // Paired by index with fixedColumns.
    const bool switches[] = { exportSampleNr, exportSampleTime, exportSecond, exportDate };
    for (int i = 0; i < 4; ++i) {
        if (switches[i]) {
            write(QByteArray(fixedColumns[i]));
            writeSeparator();
        }
    }
    auto cell = [this](const QString& text) {
        write(text);
        writeSeparator();
    };
    for (Track* t : qAsConst(TracksToExport)) {
        switch (t->getType()) {
        case Scalar:
        case VariantMap:
            cell(t->getLabel() + " [" + t->getUnit() + "]");
            break;
        case Vector:
            for (int i = 0; i < t->getVectorLength(); ++i) {
                const QString prefix = t->getLabel().isEmpty() ? QString() : t->getLabel() + " ";
                cell(prefix + t->getVectorLabel(i) + " [" + t->getVectorUnit(quint8(i)) + "]");
            }
            break;
        case DoriBlob:
            break;
        }
    }
    endLine();
}

// ---- rows ----

void Exporter::ExportData(quint64 serial)
{
    if (exportFixedWidth && !measuringCells) {
        // A pass that writes nothing and only measures the cells gives each column its width.
        columnWidths.clear();
        // The flag also stops the inner call from starting a measuring pass of its own.
        measuringCells = true;
        ExportData(serial);
        measuringCells = false;
    }
    if (!prepareExport(serial)) {
        // Every way out sets this back to -1, so that the metadata of the next file is not treated
        // as table cells.
        cellColumn = -1;
        return;
    }
    // Read once per file: the settings store is opened anew at every read.
    offsetSampleNumbers = setting("Exporter/offsetSampleNr");
    // A unit whose exported tracks hold no samples gives their heading only, never rows. Beside
    // tracks with samples, a track without any gets no column: every one of its cells would be
    // empty.
    const auto empty = [](Track* t) { return t->getNumberOfSamples() == 0; };
    if (std::all_of(TracksToExport.cbegin(), TracksToExport.cend(), empty)) {
        OutputLabels();
        cellColumn = -1;
        return;
    }
    TracksToExport.erase(std::remove_if(TracksToExport.begin(), TracksToExport.end(), empty), TracksToExport.end());
    numberOfTracks = TracksToExport.size();
    OutputLabels();
    samplesWritten = true;
    findMinMaxSampleNumber(0);
    // Held in 64 bits, so adding a chunk near the top of the quint32 range cannot wrap round and
    // loop forever. From 250 with chunks of 1000 the passes begin at 250, 1250, 2250.
    quint64 start = minSampleNumber;
    while (start <= maxSampleNumber) {
        // Loaded before the row numbers are made, because the sparse variant takes the scalar
        // sample numbers from these cursors.
        loadScalarCursors(quint32(start));
        if (mode == EXPORT_NON_SPARSE)
            generateSampleNumberVectorNonSparse(quint32(start));
        else
            generateSampleNumberVectorSparse(quint32(start));
        for (quint32 n : sampleNumberVector)
            writeRow(n);
        const quint32 end = quint32(qMin<quint64>(start + exportChunkSize, kLastSampleNumber));
        // Frees the data of the finished pass, which keeps memory bounded by the chunk rather than
        // by the length of the measurement.
        for (Track* t : qAsConst(TracksToExport))
            t->releaseData(quint32(start), end);
        start += exportChunkSize;
        if (start > kLastSampleNumber)
            break;
    }
    cursors.clear();
    for (Track* t : qAsConst(TracksToExport))
        t->releaseData(0, kLastSampleNumber);
    cellColumn = -1;
}

// Relies on ExportData having removed the empty tracks: one of them would count as 0 and pull the
// first row down to sample 0.
void Exporter::findMinMaxSampleNumber(quint32 serialOrZero)
{
    Q_UNUSED(serialOrZero)
    bool first = true;
    minSampleNumber = 0;
    maxSampleNumber = 0;
    for (Track* t : qAsConst(TracksToExport)) {
        const bool has = t->getNumberOfSamples() > 0;
        const quint32 lo = has ? t->getMinSampleNumber() : 0;
        const quint32 hi = has ? t->getMaxSampleNumber() : 0;
        minSampleNumber = first ? lo : qMin(minSampleNumber, lo);
        maxSampleNumber = first ? hi : qMax(maxSampleNumber, hi);
        first = false;
    }
}

// Rows lie on multiples of the step, counted from 0 and not from start, so the grid runs on evenly
// from pass to pass. A step of 0 is taken as 1.
void Exporter::generateSampleNumberVectorNonSparse(quint32 start)
{
    sampleNumberVector.clear();
    const quint64 step = sampleNumberIncreasePerRow ? sampleNumberIncreasePerRow : 1;
    // Rounds start up to the next multiple: with start 250 and step 100, 349 / 100 * 100 gives
    // 300.
    quint64 n = (quint64(start) + step - 1) / step * step;
    const quint64 end = quint64(start) + exportChunkSize;
    for (; n < end && n <= maxSampleNumber; n += step)
        sampleNumberVector.push_back(quint32(n));
}

// One row for each number at which at least one track has a sample. Tracks with samples at 3, 5
// and at 5, 9 give rows 3, 5 and 9.
void Exporter::generateSampleNumberVectorSparse(quint32 start)
{
    sampleNumberVector.clear();
    const quint64 end = quint64(start) + exportChunkSize;
    const quint32 last = quint32(qMin<quint64>(end - 1, kLastSampleNumber));
    // Cursors are matched to tracks by index, so they are used only when the two lists are equally
    // long.
    const bool haveCursors = cursors.size() == TracksToExport.size();
    for (int i = 0; i < TracksToExport.size(); ++i) {
        Track* t = TracksToExport.at(i);
        t->requestData(start, quint32(qMin<quint64>(end, kLastSampleNumber)));
        if (haveCursors && t->getType() == Scalar) {
            // The pass's samples of a scalar track are read already.
            for (unsigned int n : qAsConst(cursors.at(i).numbers)) {
                // Numbers before this pass belong to rows already written.
                if (n >= start)
                    sampleNumberVector.push_back(n);
            }
            continue;
        }
        for (unsigned int n : t->getSampleNumbers(start, last))
            sampleNumberVector.push_back(n);
    }
    // Sorting serves two ends: unique removes only neighbouring duplicates, and scalarAt needs
    // ascending row numbers.
    std::sort(sampleNumberVector.begin(), sampleNumberVector.end());
    sampleNumberVector.erase(std::unique(sampleNumberVector.begin(), sampleNumberVector.end()),
                             sampleNumberVector.end());
}

// A tolerance of 0 or more set on the exporter replaces that of every track; a negative one leaves
// each track its own.
quint32 Exporter::toleranceOf(Track* track) const
{
    return enforcedSampleTolerance >= 0 ? quint32(enforcedSampleTolerance) : track->getSampleLookupTolerance();
}

void Exporter::loadScalarCursors(quint32 start)
{
    cursors.clear();
    cursors.reserve(TracksToExport.size());
    // The last number is inclusive, hence the - 1.
    const quint32 last = quint32(qMin<quint64>(quint64(start) + exportChunkSize - 1, kLastSampleNumber));
    for (Track* t : qAsConst(TracksToExport)) {
        ScalarCursor c;
        if (t->getType() == Scalar) {
            const auto pairs = t->getScalarSamplePairs(start, last);
            c.numbers = pairs.first;
            c.values = pairs.second;
        }
        // Other track types get an empty cursor too, so that the index of a cursor equals that of
        // its track.
        cursors.append(c);
    }
}

// The value of the latest sample at or before n, if it is near enough. The cursor only moves
// forward, so within a pass n must not decrease; in return the pass walks each track's samples
// just once.
double Exporter::scalarAt(int column, quint32 n, bool* found)
{
    ScalarCursor& c = cursors[column];
    while (c.next < c.numbers.size() && c.numbers.at(c.next) <= n)
        ++c.next;
    *found = false;
    if (c.next == 0) {
        // No sample of this pass at or before n: the track's own lookup reaches back.
        bool exact = false;
        bool near = false;
        Track* t = TracksToExport.at(column);
        const double value = t->getScalarSample(n, &exact, &near, toleranceOf(t), Track::Left, nullptr);
        *found = exact || near;
        return value;
    }
    const quint32 m = c.numbers.at(c.next - 1);
    // The distance must be below the tolerance, not equal to it. With samples at 10, 20, 30 and n
    // = 25, the sample at 20 is 5 away: tolerance 6 takes it, tolerance 5 does not. The separate
    // test for equality lets an exact match pass at tolerance 0.
    if (m == n || n - m < toleranceOf(TracksToExport.at(column))) {
        *found = true;
        return c.values.at(c.next - 1);
    }
    return 0.0;
}

// Reads all tracks before writing anything, because only then is it known whether the row is empty
// and may be skipped.
void Exporter::writeRow(quint32 n)
{
    const int columns = TracksToExport.size();
    rowScalars.resize(size_t(columns));
    rowVectors.resize(size_t(columns));
    rowMaps.resize(size_t(columns));
    rowFound.assign(size_t(columns), false);
    bool found = false;
    for (int i = 0; i < columns; ++i) {
        Track* t = TracksToExport.at(i);
        bool exact = false;
        bool near = false;
        switch (t->getType()) {
        case Scalar:
            // scalarAt reports exact and near matches through the one flag, so near stays false
            // here.
            rowScalars[size_t(i)] = scalarAt(i, n, &exact);
            break;
        case Vector:
            rowVectors[size_t(i)] = t->getVectorSample(n, &exact, &near, toleranceOf(t), QList<double>());
            break;
        case VariantMap:
            rowMaps[size_t(i)] = t->getVariantMapSample(n, &exact, &near, toleranceOf(t), QVariantMap());
            break;
        case DoriBlob:
            break;
        }
        rowFound[size_t(i)] = exact || near;
        found = found || exact || near;
    }
    if (!found && !exportEmptyLines)
        return;

    outputAdditionalColumnValues();
    if (exportSampleNr)
        outputSampleNumber(n);
    if (exportSampleTime)
        outputSampleTime(n);
    if (exportSecond)
        outputSecond(n);
    if (exportDate)
        outputDate(n);
    for (int i = 0; i < columns; ++i) {
        Track* t = TracksToExport.at(i);
        // A track without a sample at (or within its tolerance before) this row leaves its
        // cells empty: a number there would be a value nobody stored.
        const bool has = rowFound[size_t(i)];
        switch (t->getType()) {
        case Scalar: {
            const double value = rowScalars[size_t(i)];
            if (has)
                outputNumberSample(value, exportStringValues ? t->getStringRepresentation(value) : QString());
            else
                writeSeparator();
            break;
        }
        case Vector: {
            // One cell under each component's heading: a sample with fewer values than the
            // track names leaves the rest of its cells empty, so later columns keep their place.
            const QList<double>& values = rowVectors[size_t(i)];
            for (int k = 0; k < t->getVectorLength(); ++k) {
                if (has && k < values.size())
                    outputNumberSample(values.at(k), QString());
                else
                    writeSeparator();
            }
            break;
        }
        case VariantMap:
            // Called with or without a sample in this row, so an override must write the same
            // number of cells each time.
            outputVariantMapSample(t->getTrackId(), rowMaps[size_t(i)]);
            break;
        case DoriBlob:
            break;
        }
    }
    endLine();
}

// ---- cells ----

int Exporter::formatNumberInto(char* out, int capacity, double value, int decimals, bool fixedWidth, int width)
{
    // The largest double has 309 digits before the point, which leaves about 90 places for
    // decimals.
    char digits[400];
    // The sign is split off so that the filling zeros go between it and the digits. signbit also
    // catches -0.0, and a NaN loses its sign.
    const bool negative = std::signbit(value) && !std::isnan(value);
    // to_chars ignores the locale, so the decimal mark is a point on every system.
    const auto r = std::to_chars(digits, digits + sizeof digits, negative ? -value : value, std::chars_format::fixed,
                                 decimals);
    const int length = r.ec == std::errc() ? int(r.ptr - digits) : 0;
    // For -1.5 with 3 decimals and width 10, "1.500" takes 5 and the sign 1, so 4 zeros are added:
    // "-00001.500".
    const int fill = fixedWidth ? qMax(0, width - length - (negative ? 1 : 0)) : 0;
    const int total = (negative ? 1 : 0) + fill + length;
    if (total > capacity)
        return 0;
    char* p = out;
    if (negative)
        *p++ = '-';
    std::fill(p, p + fill, '0');
    std::copy(digits, digits + length, p + fill);
    return total;
}

QByteArray Exporter::formatNumber(double value, int decimals, bool fixedWidth, int width)
{
    char text[kMaxNumberCell];
    return QByteArray(text, formatNumberInto(text, kMaxNumberCell, value, decimals, fixedWidth, width));
}

// 42 at width 6 becomes "000042"; a number longer than the width is not cut. The 24 characters
// hold the 20 digits of the largest quint64.
QByteArray Exporter::formatInteger(quint64 value, bool fixedWidth, int width)
{
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    QByteArray text(digits, int(r.ptr - digits));
    if (fixedWidth && text.size() < width)
        text.prepend(QByteArray(width - text.size(), '0'));
    return text;
}

void Exporter::outputSampleNumber(quint32 n)
{
    // The offset hook is asked only when the setting is on, whereas the hook for sample times runs
    // for every row.
    if (offsetSampleNumbers)
        n = offsetSampleNumber(n);
    if (exportFixedWidth) {
        write(formatInteger(n, true, exportFieldWidth));
    } else {
        char digits[16];
        // Goes straight to the buffer without a temporary array. The size check this skips is made
        // up for in endLine.
        buffer.append(digits, int(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
    }
    writeSeparator();
}

void Exporter::outputSampleTime(quint32 n)
{
    const QDateTime time = offsetSampleTime(measurementToExport->getSampleDateTime(qint32(n), false));
    write(time.toString(clockFormatWithMilliseconds(VelkorHelper::getInstance()->getTimeFormat())));
    writeSeparator();
}

void Exporter::outputSecond(quint32 n)
{
    // Whole seconds, rounded down: sample 250 at 100 Hz is in second 2. A sampling rate of 0 gives
    // 0 instead of a division by zero.
    const quint32 second = samplingRate ? n / samplingRate : 0;
    write(formatInteger(second, exportFixedWidth, exportFieldWidth));
    writeSeparator();
}

void Exporter::outputDate(quint32 n)
{
    const qint64 seconds = samplingRate ? n / samplingRate : 0;
    // Only whole seconds are added to the start, so rows within the same second show the same
    // date.
    const QString text = measurementToExport->getStartTime().addSecs(seconds).toString(
        VelkorHelper::getInstance()->getDateTimeFormat());
    write(text);
    writeSeparator();
}

// The text follows the number directly, in the same cell. In fixed-width mode the number alone
// already fills exportFieldWidth, so the text widens the column.
void Exporter::outputNumberSample(double value, const QString& valueText)
{
    char text[kMaxNumberCell];
    buffer.append(text, formatNumberInto(text, kMaxNumberCell, value, decimalPlaces, exportFixedWidth, exportFieldWidth));
    if (!valueText.isEmpty())
        write(valueText);
    writeSeparator();
}

void Exporter::outputStringSample(const QString& s)
{
    write(s);
    writeSeparator();
}

// Puts the whole map in one cell, its keys in ascending order, such as "a: 1, b: 2". The quotes
// keep the commas between entries from being read as column separators.
void Exporter::outputVariantMapSample(quint32 trackId, QVariantMap map)
{
    Q_UNUSED(trackId)
    QStringList entries;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.append(it.key() + ": " + it.value().toString());
    outputStringSample(quotedText(entries.join(QStringLiteral(", "))));
}

// Inner quotes are doubled as CSV expects: say "hi" becomes "say ""hi""".
QString Exporter::quotedText(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QDateTime Exporter::offsetSampleTime(QDateTime time)
{
    return time;
}

// An override returns an unsigned number, so one that counts from a later sample must deal itself
// with rows before that point.
quint32 Exporter::offsetSampleNumber(quint32 sampleNumber)
{
    return sampleNumber;
}

// An override must end each heading with writeSeparator and write as many cells as
// outputAdditionalColumnValues does per row, or the later columns shift against their headings.
void Exporter::outputAdditionalColumnHeaders() {}

void Exporter::outputAdditionalColumnValues() {}
