/*
 * Builds the settings entry for a track id: the constructor fills in defaults, then a search in
 * the catalogue table overrides them and creates one component record per table row. Copies of an
 * entry share one owner object that deletes those records at the end. A holder that needs them
 * longer has to call takeVectorIndices while an entry still lives.
 */
#include "Datalayer/Tracks/TrackSettings.h"

#include "Datalayer/Tracks/TrackCatalogueTable.h"

#include <QCoreApplication>

#include <algorithm>

// Keeps the component records of one lookup alive for the entry and its copies, and deletes
// those that no holder took over.
class TrackSettings::ComponentOwner
{
public:
    ~ComponentOwner() { qDeleteAll(records); }
    QVector<VectorIndex*> records;
};

TrackSettings::TrackSettings(Track::TrackIDs id)
    : TrackId(id)
    , Unit(QStringLiteral("-"))
    , Label(QCoreApplication::translate("QObject", "Unknown Track (ID=") + QString::number(qint32(id))
            + QLatin1Char(')'))
    , VarName(QStringLiteral("UnknownTrack_") + QString::number(qint32(id)))
{
}

TrackSettings::~TrackSettings() = default;

// Works on the owner shared by all copies of the entry, so one call releases the records for every
// copy. Only one holder may take them, because a second call returns the same pointers again.
QVector<VectorIndex*> TrackSettings::takeVectorIndices()
{
    if (m_owner) {
        for (VectorIndex* index : qAsConst(VectorIndices))
            m_owner->records.removeAll(index);
    }
    return VectorIndices;
}

namespace {

// Needs kEntries sorted by ascending id; in an unsorted table the binary search could miss an
// entry that exists.
const TrackCatalogue::Entry* findEntry(Track::TrackIDs id)
{
    const TrackCatalogue::Entry* begin = TrackCatalogue::kEntries;
    const TrackCatalogue::Entry* end = begin + TrackCatalogue::kEntryCount;
    const TrackCatalogue::Entry* it = std::lower_bound(
        begin, end, id, [](const TrackCatalogue::Entry& e, Track::TrackIDs v) { return e.id < v; });
    // lower_bound stops at the first id not below the wanted one: with ids 3 and 7, a search for 5
    // lands on 7 and must give null.
    return (it != end && it->id == id) ? it : nullptr;
}

QString componentLabel(const TrackCatalogue::Component& c)
{
    QString label = QString::fromUtf8(c.label);
    // A class number outside the name table, such as a negative one, leaves the label without a
    // suffix.
    if (c.activityClass >= 0 && c.activityClass < TrackCatalogue::kActivityClassCount)
        label += QCoreApplication::translate("QObject", TrackCatalogue::kActivityClassNames[c.activityClass]);
    return label;
}

} // namespace

TrackSettings TrackSettings::TrackSettingsFromId(Track::TrackIDs id)
{
    TrackSettings s(id);
    if (const TrackCatalogue::Entry* e = findEntry(id)) {
        s.Type = e->type;
        s.precisionScalar = e->precision;
        s.Signed = e->isSigned;
        s.ScaleFactor = e->scaleFactor;
        s.Unit = QString::fromUtf8(e->unit);
        s.Label = e->translateLabel ? QCoreApplication::translate("QObject", e->label)
                                    : QString::fromUtf8(e->label);
        // A null name keeps the default set by the constructor.
        if (e->varName)
            s.VarName = QString::fromUtf8(e->varName);
        s.minY = e->minY;
        s.maxY = e->maxY;
        s.doEmitUpdates = e->doEmitUpdates;
        s.maxNumberOfSamplesPerChunk = e->samplesPerChunk;
        s.sampleLookupTolerance = e->sampleLookupTolerance;
        if (e->componentCount > 0) {
            s.m_owner = QSharedPointer<ComponentOwner>::create();
            s.VectorIndices.clear();
            for (int i = 0; i < e->componentCount; ++i) {
                const TrackCatalogue::Component& c = TrackCatalogue::kComponents[e->firstComponent + i];
                auto* index = new VectorIndex(componentLabel(c), c.byteWidth, c.isSigned, c.scaleFactor,
                                              QString::fromUtf8(c.unit), c.precision);
                s.m_owner->records.append(index);
                s.VectorIndices.append(index);
            }
        }
    }
    s.VectorLength = quint8(s.VectorIndices.size());
    return s;
}
