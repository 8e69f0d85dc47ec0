#pragma once
// The exporter of the football edition's measurements: one file per player with the tracks kept
// under the player kit's id, one file per tag of the player with its positions, raw inertial
// and compensated magnetometer tracks, ball-contact index and times of arrival, and one file per
// anchor (not the time master) of the selected place. All files lie in the export folder itself
// and have a row at every sample number of their range. The export runs in the caller's thread
// and emits exportDone once per file.

#include "Datalayer/Exporters/Exporter.h"

class DoriKit;
class DoriPlace;
class VereravuZuvoro;

class DoriExporter : public Exporter
{
    Q_OBJECT

public:
    DoriExporter(QObject* parent, Measurement* measurement);

    // The tracks a tag file keeps when the tag has them.
    static QList<quint32> keptTagTracks();
    // The number of files exportAll writes: each player kit, each of its tags and each anchor of
    // role anchor in the selected place.
    int filesToExport() const;

    // Every player with its tags, then the anchors of the selected place.
    void exportAll();
    // The player's file and one file per tag.
    void exportPlayer(DoriKit* player);
    static QString FileNameFromAnchor(VereravuZuvoro* anchor);

public slots:
    // Measurement label, "_" and the name of the file being written.
    QString getExportFileName(quint64 serial, quint16 trackId) override;

private:
    QList<DoriKit*> playerKits() const;
    DoriPlace* selectedPlace() const;
    // The player's name with the tag's shin, or with "-Tag" and its serial for a tag on neither
    // shin (so that it never takes the player file's name).
    static QString tagFileName(DoriKit* player, VereravuZuvoro* tag);
    // Writes the file of that kit or unit and reports it; `subject` names it when it held no
    // samples.
    void exportFile(quint64 serialOrKitId, const QString& subject);
};
