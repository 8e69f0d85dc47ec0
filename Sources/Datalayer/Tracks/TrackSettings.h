#pragma once
// Catalogue entry of one channel kind: labels, units, decoding and chunk settings that a
// track of that kind takes over. TrackSettingsFromId builds a fresh entry on every call.

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackType.h"
#include "Datalayer/Tracks/VectorIndex.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

class TrackSettings
{
public:
    // Defaults for the id: signed scalar, scale 1, unit "-", label "Unknown Track (ID=<id>)",
    // variable name "UnknownTrack_<id>", no components. VectorLength is set by the lookup.
    explicit TrackSettings(Track::TrackIDs id);
    ~TrackSettings();
    TrackSettings(const TrackSettings&) = default;
    TrackSettings& operator=(const TrackSettings&) = default;

    // The entry of any number; numbers without an entry of their own give the defaults.
    static TrackSettings TrackSettingsFromId(Track::TrackIDs id);

    // Component ownership: the records a lookup creates belong to the entry and all its copies
    // together and are deleted with the last copy, unless a holder takes them over. A track that
    // keeps the components calls takeVectorIndices() (instead of copying VectorIndices) and
    // deletes them itself from then on; the entry keeps listing the same pointers.
    QVector<VectorIndex*> takeVectorIndices();

    Track::TrackIDs TrackId;
    TrackType Type = Scalar;
    qint8 precisionScalar = -1;
    bool Signed = true;
    double ScaleFactor = 1.0;
    QString Unit;
    QString Label;
    QString VarName;
    double minY = -17.0;
    double maxY = 17.0;
    QVector<VectorIndex*> VectorIndices;
    quint8 VectorLength = 0;
    bool doEmitUpdates = false;
    quint32 maxNumberOfSamplesPerChunk = 99968;
    quint32 sampleLookupTolerance = 0xFFFFFFFFu; // 0xFFFFFFFF: no limit; 0: exact samples only

private:
    class ComponentOwner;
    QSharedPointer<ComponentOwner> m_owner;
};
