#pragma once
// Constant data of the channel-kind catalogue (TrackCatalogueTable.cpp), read by TrackSettings.

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackType.h"

#include <QtGlobal>

namespace TrackCatalogue {

struct Component
{
    const char* label;  // the whole label, or the piece before the activity class name
    qint8 activityClass; // -1: none; otherwise the translated class name follows the label
    quint8 byteWidth;
    bool isSigned;
    double scaleFactor;
    const char* unit;
    qint16 precision;
};

struct Entry
{
    Track::TrackIDs id;
    const char* label;
    bool translateLabel; // looked up under the context "QObject"
    const char* varName; // nullptr: the entry keeps the default variable name
    const char* unit;
    double scaleFactor;
    TrackType type;
    bool isSigned;
    qint8 precision;
    double minY;
    double maxY;
    quint32 sampleLookupTolerance;
    bool doEmitUpdates;
    quint32 samplesPerChunk;
    quint16 firstComponent; // into kComponents
    quint8 componentCount;
};

constexpr int kActivityClassCount = 9;
extern const char* const kActivityClassNames[kActivityClassCount];
extern const Component kComponents[];
extern const int kComponentCount;
extern const Entry kEntries[]; // ascending ids
extern const int kEntryCount;

} // namespace TrackCatalogue
