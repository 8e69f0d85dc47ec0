/*
 * Narrows the general export through its blacklist: ExportAllTracks bars the unit's tracks, frees
 * three of them and leaves the writing to the base method, while ExportMetaData supplies lines of
 * label and value closed by an empty line.
 */
#include "BrixoExporter.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "VelkorHelper.h"

BrixoExporter::BrixoExporter(QObject* parent, Measurement* measurement)
    : Exporter(parent, measurement)
{
    mode = EXPORT_SPARSE;
}

bool BrixoExporter::ExportAllTracks(quint64 serial)
{
    // All tracks are barred first and the three freed after; the other way round they would be
    // barred again and the base export would skip them.
    addAllTracksToBlackList(serial);
    TrackList* list = measurementToExport->getTrackListConst(serial);
    for (Track::TrackIDs id : { Track::K77_FORCE_MEAN, Track::K77_IRRELEVANT_MOVEMENTS, Track::K77_RELEVANT_MOVEMENTS })
        RemoveTrackFromBlackListIfExists(list, quint16(id));
    return Exporter::ExportAllTracks(serial);
}

void BrixoExporter::ExportMetaData(quint64 serial, QString title)
{
    Q_UNUSED(serial)
    const QString& sep = separator;
    const QString end = QStringLiteral("\r\n");
    const QString format = VelkorHelper::getInstance()->getDateTimeFormat();
    write(VelkorHelper::nameHostSoftware() + " Export: " + sep + title + end);
    write("Program Version:" + sep + VelkorHelper::buildDateHostSoftware() + " " + end);
    write("Measurement Name:" + sep + measurementToExport->getLabel() + end);
    write("Start Time:" + sep + measurementToExport->getStartTime().toString(format) + end);
    write("Stop Time:" + sep + measurementToExport->getStopTime().toString(format) + end);
    write(end);
}
