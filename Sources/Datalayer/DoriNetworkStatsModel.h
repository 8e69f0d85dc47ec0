#pragma once
// The live radio statistics table of the football edition: for each of the six anchors around
// the pitch (one column each) the received power, first-path power and noise level it reports,
// and its packet statistics for the time master and for each player tag (one row each). The
// screen starts it with the running measurement when it enters live mode and stops it when it
// leaves; while running it copies, once a second, the latest sample of the two statistics tracks
// that the measurement holds for every anchor of the selected place.
//
// The measurement is watched through a guarded pointer: when it goes, the refresh stops. The tag
// rows are fixed at start from the tags (a shin by its player and side), so no tag copy is read
// afterwards. Lives in the GUI thread; the tracks it reads lock themselves while other threads
// write them.

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class DoriKit;
class DoriPlace;
class Measurement;
class VereravuZuvoro;

class DoriNetworkStatsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // One row of the table: its label and the value seen by the anchor at each position 1 to 6.
    struct DeviceStats
    {
        QString Label;
        int Anchor_1 = 0;
        int Anchor_2 = 0;
        int Anchor_3 = 0;
        int Anchor_4 = 0;
        int Anchor_5 = 0;
        int Anchor_6 = 0;
    };

    enum StatsRole { LabelRole = Qt::UserRole, Anchor1Role, Anchor2Role, Anchor3Role, Anchor4Role, Anchor5Role,
                     Anchor6Role };

    static constexpr int kRefreshIntervalMs = 1000;
    // The four fixed rows before the tag rows.
    static constexpr int kFixedRows = 4;

    DoriNetworkStatsModel();
    ~DoriNetworkStatsModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isRunning() const { return reportTimer.isActive(); }

    // The radio values (components 0, 1, 2) of the anchor at that position into rows 0 to 2.
    void setAnchorDoriStats(int anchorRole, QList<double> anchorData);
    // The packet values into row 3 (component 0) and the tag rows (component k for tag k).
    void setAnchorPacketStats(int anchorRole, QList<double> anchorData);

public slots:
    // Watches the measurement: rows for its player kits' tags, all values 0, refreshed each
    // second. A null measurement is logged and changes nothing.
    void startNetworkStats(Measurement* measurement);
    // Stops the refresh and forgets the measurement; the rows keep their values.
    void stopNetworkStats();

private slots:
    void updateStatistics();

private:
    void initModel();
    // The value at `index` into the column of the anchor position (1 to 6), truncated toward
    // zero; nothing when the index or the position is out of range.
    static void copyStatsData(const QList<double>& anchorData, DeviceStats* deviceStats, int index, int anchorRole);
    DoriPlace* selectedPlace() const;
    // A shin by its player's name and side ("Dan left"); another tag by its address ("T3").
    static QString tagLabel(DoriKit* kit, VereravuZuvoro* tag);

    QList<DeviceStats> deviceStatsList;
    QPointer<Measurement> measurement;
    QTimer reportTimer;
    // The tag rows' labels, taken at start in the measurement's kit order.
    QStringList tagLabels;
};
