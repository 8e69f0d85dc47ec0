#pragma once
// The exporter of the bed measurement of the hospital edition: only the force mean and the
// relevant and irrelevant movement counts, each when the unit holds samples of it, in sparse rows
// under a metadata block of its own.

#include "Datalayer/Exporters/Exporter.h"

class BrixoExporter : public Exporter
{
    Q_OBJECT

public:
    BrixoExporter(QObject* parent, Measurement* measurement);

public slots:
    bool ExportAllTracks(quint64 serial) override;
    void ExportMetaData(quint64 serial, QString title) override;
};
