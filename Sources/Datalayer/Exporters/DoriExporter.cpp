/*
 * Writes a measurement's players, their tags and the selected place's anchors to one CSV file
 * each, by running the base class's single-file export once per kit or unit. Two pieces of shared
 * state steer each run and must be set before it: ExportFileName, from which getExportFileName
 * builds the name, and BlackListedTracks, which decides the columns. exportAll takes the players
 * first and the anchors after them, and filesToExport walks the same kits, tags and anchors to
 * give the count beforehand.
 */
#include "DoriExporter.h"

#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>

DoriExporter::DoriExporter(QObject* parent, Measurement* measurement)
    : Exporter(parent, measurement)
{
    // In fixed-width mode a column is at least 50 characters wide and numbers are filled with
    // zeros to that width. Three decimals turn 1.23456 into 1.235.
    exportFieldWidth = 50;
    decimalPlaces = 3;
}

// An id that a tag lacks does no harm: exportPlayer strikes these ids from the exclusion list, and
// striking an absent one changes nothing.
QList<quint32> DoriExporter::keptTagTracks()
{
    return { Track::DW1000_3DPOSITION_MEDIAN_ALL_REF,
             Track::DW1000_3DPOSITION_SMOOTH_MEDIAN,
             Track::DW1000_3DPOSITION_SMOOTH_MEDIAN_AVG,
             Track::MPU9250_ACC_X_RAW,
             Track::MPU9250_ACC_Y_RAW,
             Track::MPU9250_ACC_Z_RAW,
             // The shin tags record their accelerometer as one three-axis track.
             Track::MPU9250_ACC_XYZ_RAW,
             Track::MPU9250_MAG_X_RAW,
             Track::MPU9250_MAG_Y_RAW,
             Track::MPU9250_MAG_Z_RAW,
             Track::MAG_X_COMP,
             Track::MAG_Y_COMP,
             Track::MAG_Z_COMP,
             Track::FOOTBALL_BALL_CONTACT_INDEX,
             Track::DW1000_TOA };
}

// Kits of another type fail the cast and are left out.
QList<DoriKit*> DoriExporter::playerKits() const
{
    QList<DoriKit*> players;
    if (!measurementToExport)
        return players;
    for (quint64 id : measurementToExport->getKitIDsInMeasurement()) {
        if (auto* player = qobject_cast<DoriKit*>(measurementToExport->getKit(id)))
            players.append(player);
    }
    return players;
}

DoriPlace* DoriExporter::selectedPlace() const
{
    auto* model = measurementToExport ? qobject_cast<DoriKitModel*>(measurementToExport->getKitInMeasurementModel())
                                      : nullptr;
    DoriPlacesModel* places = model ? model->getPlacesModel() : nullptr;
    return places ? places->getSelectedPlace() : nullptr;
}

// Must keep step with the loops of exportAll and exportPlayer. One player with 2 tags and a place
// with 4 units, 3 of them in the anchor role, give 1 + 2 + 3 = 6.
int DoriExporter::filesToExport() const
{
    int files = 0;
    for (DoriKit* player : playerKits())
        files += 1 + player->getTags().size();
    if (DoriPlace* place = selectedPlace()) {
        for (VereravuZuvoro* anchor : place->getAnchors()) {
            if (anchor->getDeviceRole() == VereravuZuvoro::ROLE_ANCHOR)
                ++files;
        }
    }
    return files;
}

void DoriExporter::exportAll()
{
    for (DoriKit* player : playerKits())
        exportPlayer(player);

    auto* model = qobject_cast<DoriKitModel*>(measurementToExport->getKitInMeasurementModel());
    DoriPlacesModel* places = model ? model->getPlacesModel() : nullptr;
    DoriPlace* place = places ? places->getSelectedPlace() : nullptr;
    qDebug().noquote() << " places model in exporter is a kit in measurement?: "
                       << (places && places->getIsKitsInMeasurement() ? "true" : "false");
    if (!place) {
        qDebug().noquote() << " No place selected, no anchor exported.";
        return;
    }
    qDebug() << "Place to export size is: " << place->getDoriPlaceSize();
    model->updatePlaceDevices(place);
    for (VereravuZuvoro* anchor : place->getAnchors()) {
        qDebug().noquote() << " Exporter uses anchor saved in: " << anchor->getAbsoluteFileName();
        if (anchor->getDeviceRole() != VereravuZuvoro::ROLE_ANCHOR)
            continue;
        // exportPlayer leaves the exclusion list empty, so an anchor exported after it gets all
        // its tracks that hold samples.
        ExportFileName = FileNameFromAnchor(anchor);
        exportFile(anchor->getSerial(), anchor->getDeviceLabel());
    }
}

void DoriExporter::exportPlayer(DoriKit* player)
{
    if (!player)
        return;
    // Exclusions left from an earlier export would drop columns from the player's own file.
    BlackListedTracks.clear();
    const QList<VereravuZuvoro*> tags = player->getTags();
    qCDebug(vkData).noquote() << "Exporting player: " << player->getName();
    ExportFileName = VelkorHelper::FileNameFromPlayer(player);
    qCDebug(vkData).noquote() << "Exporting to file: " << ExportFileName;
    exportFile(player->getID(), tr("Player %1").arg(player->getPlayerName()));

    for (VereravuZuvoro* tag : tags) {
        ExportFileName = tagFileName(player, tag);
        qCDebug(vkData).noquote() << "Exporting to file: " << ExportFileName;
        // Excluding all of the tag's tracks and then striking the kept ids leaves the overlap of
        // the two sets.
        addAllTracksToBlackList(tag->getSerial());
        for (quint32 id : keptTagTracks())
            removeOneBlacklistedTrack(id);
        exportFile(tag->getSerial(), VelkorHelper::describePlayerTag(player, tag));
        BlackListedTracks.clear();
    }
}

QString DoriExporter::tagFileName(DoriKit* player, VereravuZuvoro* tag)
{
    const quint8 position = tag->getDevicePosition();
    if (position == VereravuZuvoro::HUMAN_POS_LEFT_SHIN || position == VereravuZuvoro::HUMAN_POS_RIGHT_SHIN)
        return VelkorHelper::FileNameFromPlayerAndTag(player, tag);
    return VelkorHelper::FileNameFromPlayer(player) + QStringLiteral("-Tag") + QString::number(tag->getSerial(), 16);
}

QString DoriExporter::FileNameFromAnchor(VereravuZuvoro* anchor)
{
    return anchor ? anchor->getDeviceLabel() : QString();
}

QString DoriExporter::getExportFileName(quint64 serial, quint16 trackId)
{
    Q_UNUSED(serial)
    Q_UNUSED(trackId)
    return Helper::SanitizeFileName(measurementToExport->getLabel() + "_" + ExportFileName + " .csv");
}

// Calls the single-file export directly, so the settings that choose between single and separate
// files play no part here. A file that was written without any sample row is reported as holding
// nothing, not as failed.
void DoriExporter::exportFile(quint64 serialOrKitId, const QString& subject)
{
    // Reset for each file because ExportData only ever sets it to true.
    samplesWritten = false;
    if (!ExportAllTracksToSingleCSV(serialOrKitId))
        emit exportFailed(measurementToExport, serialOrKitId, failureReason());
    else if (!samplesWritten)
        emit exportHeldNothing(measurementToExport, serialOrKitId, subject);
    // Sent after a failure too, so a caller counting signals still reaches the number of files.
    emit exportDone(measurementToExport, serialOrKitId);
}
