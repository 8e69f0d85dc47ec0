#pragma once
// The exporter of activity-edition measurements: per processed kit up to four kinds of file (the
// 64 Hz raw data of the hip and the backpack unit, the 2-second values, the 60-second values and
// the daily report), each in a folder of its kind below one "Export_" folder per export request,
// and the measurement's statistics file in that "Export_" folder itself.

#include "Datalayer/Exporters/Exporter.h"
#include "Datalayer/Tracks/Track.h"

#include <QDateTime>

class Kit;
class KevroKit;

class KevroExporter : public Exporter
{
    Q_OBJECT

public:
    enum ExportType { RawData = 0, TwoSecondsFile = 1, MinutesFile = 2, DailyReportFile = 3 };
    Q_ENUM(ExportType)

    // Sample-number distances at the units' 64 samples per second.
    static constexpr quint32 kTwoSeconds = 128;
    static constexpr quint32 kOneMinute = 3840;
    // The activity processor, whose version the metadata block names.
    static constexpr quint16 kKevroProcessorId = 0x600;

    KevroExporter(QObject* parent, Measurement* measurement);

    // The exported kit; null when the object is not an activity kit. Needed before ExportAllTracks.
    void setKit(Kit* kit);
    // The time of the export request: it names the export folder, so every exporter of one
    // request writes into the same one.
    void setExportDateTime(QDateTime time);

    bool ExportRawDataFile(quint64 serial);
    bool Export2sFile(quint64 serial);
    bool Export60sFile(quint64 serial);
    bool ExportDailyReportFile(quint64 serial);
    // Writes "statistics.csv" (one line per kit with processed measurement statistics) into the
    // request's "Export_" folder, made when missing; false when it could not be written.
    bool exportMeasurementStatistics();

    // The request's "Export_" folder, without the kind's sub-folder.
    QString requestDirectory() const;

public slots:
    // Writes the enabled kinds of file of the kit and emits exportDone once; true when every
    // attempted file was written.
    bool ExportAllTracks(quint64 hipSerial) override;
    QString getExportDirectory() override;
    QString getExportFileName(quint64 serial, quint16 trackId) override;
    void ExportMetaData(quint64 serial, QString title) override;
    void findMinMaxSampleNumber(quint32 serialOrZero) override;
    void generateSampleNumberVectorNonSparse(quint32 start) override;
    void outputAdditionalColumnHeaders() override;
    void outputAdditionalColumnValues() override;

private:
    // Opens the file, writes metadata and rows of the tracks left off the exclusion list.
    bool writeFile(quint64 serial, const QString& title, quint16 rowStep);
    // Starts the exclusion list of one file: every track of the unit, the kept ones taken off.
    // Null (with the failure noted) when the unit has no track list.
    TrackList* prepareTracks(quint64 serial, const QList<Track::TrackIDs>& keptWhenPresent,
                             const QList<Track::TrackIDs>& kept);
    QString kitName() const;
    // The 60-second file's last row for the last minute sample: the whole minute that holds it,
    // or the recording's end when the recording ends within that minute.
    quint32 lastMinuteRow(quint32 lastMinute) const;

    ExportType type = RawData;
    KevroKit* kit = nullptr;
    bool export64HzRawData = false;
    bool export2sRawData = false;
    bool export60sData = false;
    bool exportDailyReport = false;
    QDateTime exportDateTime;
};
