#pragma once
// The exporter of one running kit of a running-edition measurement: a file for each foot unit
// that recorded and one for the kit's own tracks, all in one folder per run. Sample numbers count
// from the first split tag of the run and sample times from the run's start.

#include "Datalayer/Exporters/Exporter.h"

#include <QDateTime>

class DaltKit;

class DaltExporter : public Exporter
{
    Q_OBJECT

public:
    DaltExporter(QObject* parent, Measurement* measurement);

    // Binds the exporter to the kit and its run; the number of serials that ExportAllTracks will
    // export, one exportDone each (0 without a kit).
    int prepareExportedDevices(DaltKit* kit);

public slots:
    bool ExportAllTracks(quint64 kitId) override;
    QString getExportDirectory() override;
    QString getExportFileName(quint64 serial, quint16 trackId) override;
    void ExportMetaData(quint64 serial, QString title) override;
    void outputVariantMapSample(quint32 trackId, QVariantMap map) override;
    QDateTime offsetSampleTime(QDateTime time) override;
    quint32 offsetSampleNumber(quint32 sampleNumber) override;
    void outputAdditionalColumnHeaders() override;
    void outputAdditionalColumnValues() override;

protected:
    // Rows before the first split tag and before the run start carry a minus sign.
    void outputSampleNumber(quint32 n) override;
    void outputSampleTime(quint32 n) override;

private:
    // The run's name part of the folder and the files: kit name, run number and start.
    QString runName() const;
    // n less the first split tag's sample number (n when there is no split tag).
    qint64 signedSampleNumber(quint32 n);

    DaltKit* kit = nullptr;
    QList<quint64> devicesToExport;
    QDateTime runStart;
    QString runStartTime;
    QString runNumber;
    QString runDescription;
    // The first split tag's sample number, looked up once per export.
    bool firstSplitKnown = false;
    bool hasFirstSplit = false;
    quint32 firstSplit = 0;
};
