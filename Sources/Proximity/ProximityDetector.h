#pragma once
// Collects the signal strengths of beacon tags from the advertisement scanner and the anchors'
// UDP reports, averages them per tag over a sliding window every 300 ms and sorts the tags into
// the next-to-bed and room-level proximity sets. It also keeps the advertisers the scanner does
// not know, with their names, for the proximity screen. GUI thread only.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class BluetoothTag;
class QTimer;

// Tag address -> time stamp (ms since the epoch) -> RSSI (dBm).
using MacTimeRssi = QMap<QString, QMap<quint64, qint8>>;

class ProximityDetector : public QObject
{
    Q_OBJECT

public:
    using TimeSource = std::function<QDateTime()>;

    // At most this many tag addresses are kept in the raw samples and in the unknown advertisers
    // each; beyond it the one reported longest ago is dropped, so a flood of random addresses
    // cannot exhaust memory.
    static constexpr int kMaxTags = 256;
    static constexpr int kUpdateIntervalMs = 300;

    explicit ProximityDetector(QObject* parent = nullptr);
    ~ProximityDetector() override;

    // The moment the update and the unknown-tag order use; the program's clock unless replaced.
    void setClock(TimeSource source);
    QTimer* getUpdateTimer() const { return updateTimer; }

    // The strongest averaged tag among `candidates` (ties: the lower address); an empty address
    // and -127 when none has an average above -127.
    void getClosestTag(QString* mac, qint8* rssi, const QStringList& candidates) const;

    void setAverage(const QString& tag, quint64 time, qint8 average);
    void populateProximityList();
    double filterRSSIaverage(const QString& tag, const QDateTime& now);
    double filterRSSImedian(const QString& tag, const QDateTime& now);

    QSet<QString> getNextProximity() const { return nextProximity; }
    QSet<QString> getRoomLevelProximity() const { return roomLevelProximity; }

signals:
    void newRoomLevelProximity(QString tag);
    void newNextProximity(QString tag);
    void nextProximityGone(QString tag);
    void roomLevelProximityGone(QString tag);
    void updateTagList();

public slots:
    void newRSSI(QString MacAnchor, QString MacTag, qulonglong timeStamp, signed char RSSI);
    void newRSSI(QString MacTag, qulonglong timeStamp, signed char RSSI);
    void unknownRSSI(QString MacTag, QString TagName, qulonglong timeStamp, signed char RSSI);
    void init();
    void removeUnknown(QString MacTag);
    QList<QObject*> getUnknownTags();
    QList<QObject*> getTagListSortedByProximity();
    QList<BluetoothTag*> getCurrentBtTags();

private slots:
    void update();

private:
    // Drops samples older than the window (and from the future) and returns the kept ones.
    QList<qint8> windowSamples(const QString& tag, const QDateTime& now);
    void noteReport(QHash<QString, quint64>& order, const QString& tag);
    QString oldestReported(const QHash<QString, quint64>& order) const;
    void dropRawTag(const QString& tag);
    // Takes the tag out of both sets, with the leaving signal of each set it was in.
    void leaveSets(const QString& tag);
    // One set's step of the update: enter at or above the threshold, leave below it.
    void followThreshold(const QString& tag, qint8 average, qint8 threshold, QSet<QString>& set,
                         void (ProximityDetector::*entered)(QString), void (ProximityDetector::*gone)(QString));
    void retire(BluetoothTag* tag);

    QMap<QString, BluetoothTag*> KnownBtTagMap;
    QMap<QString, BluetoothTag*> UnknownBtTagMap;
    MacTimeRssi RssiRawMap;
    MacTimeRssi RssiMapAverage;
    QTimer* updateTimer = nullptr;
    QSet<QString> nextProximity;
    QSet<QString> roomLevelProximity;
    qint8 thresholdNextProximity = -70;
    qint8 thresholdRoomLevelProximity = -80;
    TimeSource clock;

    // Order of the last report per address, for dropping the oldest when a table is full.
    quint64 reportCounter = 0;
    QHash<QString, quint64> rawReportOrder;
    QHash<QString, quint64> unknownReportOrder;
    // Tag objects taken out of a table: a list handed to QML may still show them. The oldest are
    // released once more than kMaxTags wait here.
    QList<BluetoothTag*> retiredTags;
};
