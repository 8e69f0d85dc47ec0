#pragma once
// Writes the tracks of one unit of a measurement as CSV files below the export folder: a
// metadata block, a header row and one row per sample number, in passes of exportChunkSize
// sample numbers so that only the chunks of the current pass are loaded. The edition exporters
// change the file name, folder, metadata block and row set through the virtual operations and
// the exclusion list.
//
// One exporter object serves one export request and is used by one thread at a time; track data
// are reached only through the tracks' own locked reads. Every line ends in CR LF and every cell
// is followed by the separator. In fixed-width mode each column of the header row and the data
// rows is as wide as its widest cell (at least the field width): a first pass over the rows only
// measures, and the cells are filled with blanks on the right; nothing is cut.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <vector>

class Measurement;
class QFile;
class Track;
class TrackList;

class Exporter : public QObject
{
    Q_OBJECT

public:
    enum EXPORT_MODE { EXPORT_SPARSE = 0, EXPORT_NON_SPARSE = 1 };
    Q_ENUM(EXPORT_MODE)

    Exporter(QObject* parent, Measurement* measurement);
    ~Exporter() override;

    void setExportMode(const EXPORT_MODE& exportMode) { mode = exportMode; }
    EXPORT_MODE getExportMode() const { return mode; }
    void setEnforcedSampleTolerance(const qint64& tolerance) { enforcedSampleTolerance = tolerance; }
    void setSampleNumberIncreasePerRow(quint16 step) { sampleNumberIncreasePerRow = step ? step : 1; }

    // The exclusion list becomes the ids of every track of the unit.
    void addAllTracksToBlackList(quint64 serial);
    // The first entry of that id leaves the exclusion list.
    void removeOneBlacklistedTrack(quint32 trackId);
    // The id leaves the exclusion list only when the list holds such a track with samples.
    void RemoveTrackFromBlackListIfExists(TrackList* list, quint16 trackId);
    QList<quint32> getBlackListedTracks() const { return BlackListedTracks; }

    // Runs ExportAllTracks(serial) on the global thread pool; returns at once.
    bool parallelExport(quint64 serial);

    // The reason of the last failed file of this exporter; empty when every file was written.
    QString failureReason() const { return lastFailure; }

    // The cell texts of a number: `decimals` decimals with "." as decimal point; in fixed width the
    // digits are right-aligned in `width` characters filled with "0" after any minus sign.
    static QByteArray formatNumber(double value, int decimals, bool fixedWidth, int width);
    // The same text into `out`; its length, 0 when it does not fit.
    static int formatNumberInto(char* out, int capacity, double value, int decimals, bool fixedWidth, int width);
    static constexpr int kMaxNumberCell = 512;
    static QByteArray formatInteger(quint64 value, bool fixedWidth, int width);
    // The end of a separate file's name for the track: "_" and the channel's variable name; empty
    // for 0 (the file of all tracks).
    static QString separateFileSuffix(quint16 trackId);
    // The clock format with milliseconds after its seconds ("hh:mm:ss AP" gives "hh:mm:ss.zzz AP");
    // a format without seconds gets them at its end.
    static QString clockFormatWithMilliseconds(const QString& timeFormat);
    // A time span as hours, minutes, seconds and milliseconds ("00:00:39.322"), with a minus sign
    // when negative; the hours grow past two digits when needed.
    static QString durationText(qint64 ms);
    // A text cell: the text in double quotes, each double quote in it doubled, so that the
    // separator or a quote inside stays part of the one cell.
    static QString quotedText(const QString& text);
    // The longest file name (".csv" included) the export writes; a file system takes 255 bytes.
    static constexpr int kMaxFileNameBytes = 255;

public slots:
    // Writes the unit's files as the settings ask and emits exportDone once; true when every file
    // that was attempted was written completely.
    virtual bool ExportAllTracks(quint64 serial);
    virtual QString getExportFileName(quint64 serial, quint16 trackId);
    virtual QString getExportDirectory();
    virtual void ExportMetaData(quint64 serial, QString title);
    virtual void ExportData(quint64 serial);
    virtual void outputVariantMapSample(quint32 trackId, QVariantMap map);
    virtual QDateTime offsetSampleTime(QDateTime time);
    virtual quint32 offsetSampleNumber(quint32 sampleNumber);
    virtual void findMinMaxSampleNumber(quint32 serialOrZero);
    virtual void generateSampleNumberVectorNonSparse(quint32 start);
    virtual void generateSampleNumberVectorSparse(quint32 start);
    virtual void outputAdditionalColumnHeaders();
    virtual void outputAdditionalColumnValues();

public:
    bool ExportAllTracksToSingleCSV(quint64 serial);
    bool ExportAllTracksToSeparateCSV(quint64 serial);
    bool ExportAllTracksToSingleMAT(quint64 serial) { return ExportAllTracksToSingleCSV(serial); }

    bool openTextStream(quint64 serial, quint16 trackId);
    // Ends the open file; false when anything written to it did not reach the disk.
    bool closeTextStream();

signals:
    void exportDone(Measurement* measurement, quint64 serial);
    // Emitted before exportDone when a file of the unit was not written completely.
    void exportFailed(Measurement* measurement, quint64 serial, QString reason);
    // Emitted before exportDone when the unit's (or player's) exported tracks held no samples:
    // its files hold their header lines only. `subject` names it for the user.
    void exportHeldNothing(Measurement* measurement, quint64 serial, QString subject);

protected:
    bool prepareExport(quint64 serial);
    QList<Track*> FilterUnwantedTracks(QList<Track*> tracks) const;
    void OutputLabels();

    virtual void outputSampleNumber(quint32 n);
    virtual void outputSampleTime(quint32 n);
    void outputSecond(quint32 n);
    void outputDate(quint32 n);
    void outputNumberSample(double value, const QString& valueText);
    void outputStringSample(const QString& s);

    // Text to the open file (buffered); the separator after a cell; the line end.
    void write(const QString& text);
    void write(const QByteArray& bytes);
    void writeSeparator();
    void endLine();
    void noteFailure(const QString& reason);
    // How the user knows the exported unit (its label); edition exporters name players too.
    virtual QString exportSubject(quint64 serial) const;

    EXPORT_MODE mode = EXPORT_NON_SPARSE;
    Measurement* measurementToExport = nullptr;
    QFile* exportFile = nullptr;
    TrackList* TrackListToExport = nullptr;
    QList<Track*> TracksToExport;
    std::vector<quint32> sampleNumberVector;
    int numberOfTracks = 0;
    QList<quint32> BlackListedTracks;
    quint32 minSampleNumber = 0;
    quint32 maxSampleNumber = 0;
    quint16 sampleNumberIncreasePerRow = 1;
    quint16 samplingRate = 0;
    quint32 exportChunkSize = 100000;
    QString separator;
    bool exportFixedWidth = false;
    quint8 exportFieldWidth = 12;
    quint8 decimalPlaces = 4;
    bool exportSingleCSVFile = true;
    bool exportSeparateCSVFiles = false;
    bool exportSampleNr = true;
    bool exportSampleTime = false;
    bool exportSecond = true;
    bool exportDate = true;
    bool exportEmptyLines = true;
    bool exportStringValues = true;
    qint64 enforcedSampleTolerance = -1;
    QString ExportFileName;
    // Whether a file of the current unit got sample rows.
    bool samplesWritten = false;

private:
    // The scalar samples of one track for the current pass, read in one range read: a row's
    // lookup walks them instead of searching the track for every row (rows before the pass's
    // first sample ask the track).
    struct ScalarCursor
    {
        QList<unsigned int> numbers;
        QList<double> values;
        int next = 0;
    };
    quint32 toleranceOf(Track* track) const;
    void loadScalarCursors(quint32 start);
    // The value at n: the sample at n, else the nearest one before n closer than the tolerance;
    // *found is false (and the value 0) when there is neither.
    double scalarAt(int column, quint32 n, bool* found);
    void writeRow(quint32 n);
    void flushBuffer();
    // Fixed-width mode: the cell that ends here is measured (first pass) or filled to its
    // column's width.
    void endCell();

    QByteArray separatorBytes;
    QByteArray buffer;
    QString lastFailure;
    QString openFileName;
    bool writeFailed = false;
    bool offsetSampleNumbers = false;
    // Fixed-width mode: the measuring pass, the widths of the columns, the column of the cell
    // being written (-1 outside the header and data rows) and where that cell began in the buffer.
    bool measuringCells = false;
    std::vector<int> columnWidths;
    int cellColumn = -1;
    int cellStart = 0;
    QList<ScalarCursor> cursors;
    // The lookups of the row being written, kept between rows.
    std::vector<double> rowScalars;
    // Whether each column's lookup of the row found a sample.
    std::vector<bool> rowFound;
    std::vector<QList<double>> rowVectors;
    std::vector<QVariantMap> rowMaps;
};
