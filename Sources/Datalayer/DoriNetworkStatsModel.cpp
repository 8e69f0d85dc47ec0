/*
 * Fills a table of whole numbers in which the index of a sample's component picks the row and the
 * anchor's device position picks the column. Starting collects the tag labels, builds the rows
 * from them and then starts the timer, in that order, because the rows depend on the labels. On
 * each tick updateStatistics() goes from the measurement to its selected place and hands each
 * anchor's newest samples to the two setters, which both end in copyStatsData(). Radio samples
 * fill the first three rows, packet samples the fourth and those after it. The order of tagLabels
 * therefore decides which tag a packet value is shown for.
 */
#include "DoriNetworkStatsModel.h"

#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QtMath>

#include <limits>

namespace {

// The latest sample of the track, empty when it has none.
QList<double> doriNetworkStatsLatest(Track* track)
{
    // The call requires both flags, but they are not read: callers judge by whether the list is
    // empty. The track must not be null, which updateStatistics() checks beforehand.
    bool exact = false;
    bool inexact = false;
    return track->getVectorSample(track->getMaxSampleNumber(), &exact, &inexact,
                                  std::numeric_limits<quint32>::max(), QList<double>());
}

} // namespace

DoriNetworkStatsModel::DoriNetworkStatsModel()
    : QAbstractTableModel(nullptr)
{
    // Connected once here and not at each start, since a second connection would run the refresh
    // twice per tick. The timer itself stays idle until startNetworkStats().
    connect(&reportTimer, &QTimer::timeout, this, &DoriNetworkStatsModel::updateStatistics);
}

DoriNetworkStatsModel::~DoriNetworkStatsModel() = default;

// A table: the cells have no children (a view would otherwise see an endless tree).
int DoriNetworkStatsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : deviceStatsList.size();
}

int DoriNetworkStatsModel::columnCount(const QModelIndex& parent) const
{
    // The label and six anchors make seven columns. data() does not choose by column, though: the
    // role alone selects the value, so a delegate gets the same answer in any column of a row.
    return parent.isValid() ? 0 : 7;
}

QVariant DoriNetworkStatsModel::data(const QModelIndex& index, int role) const
{
    // An index of another model could carry a row that fits here by chance, so the model is
    // compared as well.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.column() < 0
        || index.row() >= deviceStatsList.size())
        return QVariant();
    const DeviceStats& stats = deviceStatsList.at(index.row());
    switch (role) {
    case LabelRole:
        return stats.Label;
    case Anchor1Role:
        return stats.Anchor_1;
    case Anchor2Role:
        return stats.Anchor_2;
    case Anchor3Role:
        return stats.Anchor_3;
    case Anchor4Role:
        return stats.Anchor_4;
    case Anchor5Role:
        return stats.Anchor_5;
    case Anchor6Role:
        return stats.Anchor_6;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> DoriNetworkStatsModel::roleNames() const
{
    return { { LabelRole, "Num" }, { Anchor1Role, "A1" }, { Anchor2Role, "A2" }, { Anchor3Role, "A3" },
             { Anchor4Role, "A4" }, { Anchor5Role, "A5" }, { Anchor6Role, "A6" } };
}

void DoriNetworkStatsModel::startNetworkStats(Measurement* newMeasurement)
{
    if (!newMeasurement) {
        qCCritical(vkData) << "ERROR: measurement is null";
        return;
    }
    measurement = newMeasurement;
    // Cleared before the casts below, so that a measurement without a kit model of this type gets
    // the four fixed rows and no labels left from an earlier start.
    tagLabels.clear();
    if (auto* kitModel = qobject_cast<DoriKitModel*>(newMeasurement->getKitInMeasurementModel())) {
        for (quint64 kitId : newMeasurement->getKitIDsInMeasurement()) {
            if (auto* kit = qobject_cast<DoriKit*>(kitModel->getKitByID(kitId))) {
                // The order of these labels carries meaning: the first one belongs to packet
                // component 1, the second to component 2 and so on. Sorting or skipping labels
                // here would show values beside the wrong player.
                for (VereravuZuvoro* tag : kit->getTags())
                    tagLabels << tagLabel(kit, tag);
            }
        }
    }
    initModel();
    // The first refresh comes one interval later, and until then the rows show 0. Starting again
    // while running rebuilds the rows and restarts the interval.
    reportTimer.start(kRefreshIntervalMs);
}

void DoriNetworkStatsModel::stopNetworkStats()
{
    qCDebug(vkData) << " STOPPPING NETWORKSTATS";
    reportTimer.stop();
    qCDebug(vkData) << " DONE STOPPPING NETWORKSTATS";
    measurement.clear();
}

void DoriNetworkStatsModel::initModel()
{
    // The number of rows can change from one start to the next, hence the full reset. Two players
    // with both shins assigned give 4 + 4 = 8 rows.
    beginResetModel();
    deviceStatsList.clear();
    // The order is tied to the setters: the first three rows take radio components 0 to 2 and the
    // fourth takes packet component 0. Adding or removing a label means changing kFixedRows and
    // the loop in setAnchorDoriStats() too.
    for (const char* label : { "FPP [dBm]", "RXP [dBm]", "NLEV [uW]", "TM [%]" }) {
        DeviceStats row;
        row.Label = QString::fromLatin1(label);
        deviceStatsList << row;
    }
    for (const QString& label : qAsConst(tagLabels)) {
        DeviceStats row;
        row.Label = label + QStringLiteral(" [%]");
        deviceStatsList << row;
    }
    endResetModel();
}

QString DoriNetworkStatsModel::tagLabel(DoriKit* kit, VereravuZuvoro* tag)
{
    // A shin is named by its player and side: the two shins of a player share one address
    // until the place's anchors are set up.
    const QString name = kit->getPlayerName();
    // The blank is part of the prefix, so a player without a name gives "left" and not " left".
    const QString player = name.isEmpty() ? QString() : name + QLatin1Char(' ');
    switch (tag->getDevicePosition()) {
    case VereravuZuvoro::HUMAN_POS_LEFT_SHIN:
        return player + tr("left");
    case VereravuZuvoro::HUMAN_POS_RIGHT_SHIN:
        return player + tr("right");
    default:
        return QStringLiteral("T") + QString::number(tag->getDoriAddress());
    }
}

DoriPlace* DoriNetworkStatsModel::selectedPlace() const
{
    // Looked up at each refresh and not kept, so a different selection is followed at the next
    // tick. A missing link anywhere in the chain gives null.
    auto* kitModel = measurement ? qobject_cast<DoriKitModel*>(measurement->getKitInMeasurementModel()) : nullptr;
    DoriPlacesModel* places = kitModel ? kitModel->getPlacesModel() : nullptr;
    return places ? places->getSelectedPlace() : nullptr;
}

void DoriNetworkStatsModel::updateStatistics()
{
    // The measurement went while the table ran: nothing is left to read.
    if (!measurement) {
        reportTimer.stop();
        return;
    }
    DoriPlace* place = selectedPlace();
    // The timer keeps running, so the table begins to fill as soon as a place is selected.
    if (!place)
        return;
    for (VereravuZuvoro* anchor : place->getAnchors()) {
        if (anchor->getDeviceRole() != VereravuZuvoro::ROLE_ANCHOR)
            continue;
        const quint64 serial = anchor->getSerial();
        // The device position serves as the column number, so two anchors with the same position
        // would write to the same cells.
        const int position = anchor->getDevicePosition();
        // Without a track, or with no sample in it, the anchor's cells keep the values they had.
        if (Track* network = measurement->getDeviceTrack(serial, Track::DW1000_NETWORK_STATS))
            setAnchorPacketStats(position, doriNetworkStatsLatest(network));
        if (Track* radio = measurement->getDeviceTrack(serial, Track::DW1000_DORI_STATS)) {
            const QList<double> values = doriNetworkStatsLatest(radio);
            if (values.isEmpty())
                qCDebug(vkData) << "returned empty uwb stats vector";
            else
                setAnchorDoriStats(position, values);
        }
    }
}

void DoriNetworkStatsModel::setAnchorDoriStats(int anchorRole, QList<double> anchorData)
{
    if (anchorData.isEmpty())
        return;
    // Views read the whole table again after a reset. The test for an empty vector comes first so
    // that nothing is reset without new values.
    beginResetModel();
    // The row is also the component index, and the bound of 3 keeps radio values out of the packet
    // rows.
    for (int row = 0; row < 3 && row < deviceStatsList.size(); ++row)
        copyStatsData(anchorData, &deviceStatsList[row], row, anchorRole);
    endResetModel();
}

void DoriNetworkStatsModel::setAnchorPacketStats(int anchorRole, QList<double> anchorData)
{
    if (anchorData.isEmpty())
        return;
    beginResetModel();
    // The loop runs up to and including the number of tags, because component 0 belongs to the row
    // before the tag rows. With two tags, components 0, 1 and 2 go to rows 3, 4 and 5.
    for (int k = 0; k <= tagLabels.size() && kFixedRows - 1 + k < deviceStatsList.size(); ++k)
        copyStatsData(anchorData, &deviceStatsList[kFixedRows - 1 + k], k, anchorRole);
    endResetModel();
}

void DoriNetworkStatsModel::copyStatsData(const QList<double>& anchorData, DeviceStats* deviceStats, int index,
                                          int anchorRole)
{
    // A sample may have fewer components than the table has rows; the cells beyond its end are
    // left alone.
    if (!deviceStats || index < 0 || index >= anchorData.size())
        return;
    // A value an int cannot hold (or no number at all) is not shown rather than converted wildly.
    const double raw = anchorData.at(index);
    // Converting a double outside the range of int is undefined in C++, so the range is tested
    // first. The limits are one wider because the fraction is dropped: 2147483647.9 still fits as
    // 2147483647, and -71.8 becomes -71. A refused value leaves the cell's earlier number in
    // place.
    if (!qIsFinite(raw) || raw <= double(std::numeric_limits<int>::min()) - 1.0
        || raw >= double(std::numeric_limits<int>::max()) + 1.0)
        return;
    const int value = int(raw);
    switch (anchorRole) {
    case 1:
        deviceStats->Anchor_1 = value;
        break;
    case 2:
        deviceStats->Anchor_2 = value;
        break;
    case 3:
        deviceStats->Anchor_3 = value;
        break;
    case 4:
        deviceStats->Anchor_4 = value;
        break;
    case 5:
        deviceStats->Anchor_5 = value;
        break;
    case 6:
        deviceStats->Anchor_6 = value;
        break;
    default:
        break;
    }
}
