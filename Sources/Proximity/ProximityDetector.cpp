/*
 * Averages the recent signal strength of each beacon tag and announces which tags come close or
 * leave. Samples enter through newRSSI() into RssiRawMap; at each timer tick update() expires old
 * averages, averages what lies in the window, files it with setAverage() and compares it with both
 * thresholds in populateProximityList(). getClosestTag() answers from the filed averages, so a new
 * sample counts from the next tick on. Advertisers passed to unknownRSSI() are kept in a table of
 * their own and are not averaged. Tag objects taken out of a table pass through retire(), because
 * the lists handed out hold bare pointers to them.
 */
#include "ProximityDetector.h"

#include "BluetoothTag.h"
#include "Clock.h"
#include "Helper.h"

#include <QQmlEngine>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Filed as the average of a tag without a sample in the window. It is also the starting value in
// getClosestTag(), where a value must be greater to win, so a silent tag is not picked.
constexpr qint8 kNoSample = -127;
// An average filed more than this long before an update (or after it) has expired.
constexpr quint64 kAverageExpiryMs = 100;

} // namespace

ProximityDetector::ProximityDetector(QObject* parent)
    : QObject(parent)
    , clock([] { return ::Clock::instance()->now(); })
{
    updateTimer = new QTimer(this);
    updateTimer->setInterval(kUpdateIntervalMs);
    connect(updateTimer, &QTimer::timeout, this, &ProximityDetector::update);
    init();
}

ProximityDetector::~ProximityDetector()
{
    // The tags have no parent and are freed here. Each one sits in a single container at a time,
    // since take() removes it from its map before retire() appends it, so none is deleted twice.
    qDeleteAll(KnownBtTagMap);
    qDeleteAll(UnknownBtTagMap);
    qDeleteAll(retiredTags);
}

void ProximityDetector::setClock(TimeSource newClock)
{
    // The function must be callable: update() and getUnknownTags() call it without a test, and an
    // empty std::function throws.
    clock = std::move(newClock);
}

void ProximityDetector::init()
{
    // The thresholds are read here and not at each tick, so a changed setting reaches the two sets
    // when init() runs again. A setting that is not a number becomes 0, not the initial value in
    // the class.
    thresholdNextProximity = qint8(Helper::getInstance()->getSetting("Proximity/thresholdNextProximity").toInt());
    thresholdRoomLevelProximity =
        qint8(Helper::getInstance()->getSetting("Proximity/thresholdRoomLevelProximity").toInt());
    updateTimer->start();
}

void ProximityDetector::noteReport(QHash<QString, quint64>& order, const QString& tag)
{
    // A counter gives the order instead of the time stamps, so equal or wrong stamps do not
    // matter. A new report overwrites the old number: after A (1), B (2) and A again (3), B is the
    // oldest.
    order.insert(tag, ++reportCounter);
}

QString ProximityDetector::oldestReported(const QHash<QString, quint64>& order) const
{
    QString oldest;
    quint64 oldestOrder = std::numeric_limits<quint64>::max();
    for (auto it = order.cbegin(); it != order.cend(); ++it) {
        if (it.value() < oldestOrder) {
            oldestOrder = it.value();
            oldest = it.key();
        }
    }
    return oldest;
}

void ProximityDetector::retire(BluetoothTag* tag)
{
    retiredTags.append(tag);
    // The front of the list has waited longest. deleteLater() leaves the deletion to the event
    // loop, so code still running with the pointer can finish.
    while (retiredTags.size() > kMaxTags)
        retiredTags.takeFirst()->deleteLater();
}

void ProximityDetector::leaveSets(const QString& tag)
{
    if (nextProximity.remove(tag))
        emit nextProximityGone(tag);
    if (roomLevelProximity.remove(tag))
        emit roomLevelProximityGone(tag);
}

void ProximityDetector::dropRawTag(const QString& tag)
{
    // The samples and their report number go together: newRSSI() relies on both tables holding the
    // same addresses when it looks for the oldest.
    RssiRawMap.remove(tag);
    rawReportOrder.remove(tag);
    RssiMapAverage.remove(tag);
    leaveSets(tag);
    if (BluetoothTag* known = KnownBtTagMap.take(tag)) {
        retire(known);
        emit updateTagList();
    }
}

void ProximityDetector::newRSSI(QString MacAnchor, QString MacTag, qulonglong timeStamp, signed char RSSI)
{
    // Samples from different anchors go into one series per tag; which anchor heard the tag is not
    // kept.
    Q_UNUSED(MacAnchor)
    newRSSI(MacTag, timeStamp, RSSI);
}

void ProximityDetector::newRSSI(QString MacTag, qulonglong timeStamp, signed char RSSI)
{
    // A known address may go on reporting when the table is full; with 256 tags held, a 257th
    // address pushes out the one reported longest ago. Two samples of one tag with the same time
    // stamp count once, the later one replacing the earlier.
    if (!RssiRawMap.contains(MacTag) && RssiRawMap.size() >= kMaxTags)
        dropRawTag(oldestReported(rawReportOrder));
    RssiRawMap[MacTag].insert(timeStamp, qint8(RSSI));
    noteReport(rawReportOrder, MacTag);
}

void ProximityDetector::unknownRSSI(QString MacTag, QString TagName, qulonglong timeStamp, signed char RSSI)
{
    BluetoothTag* tag = UnknownBtTagMap.value(MacTag);
    if (!tag) {
        if (UnknownBtTagMap.size() >= kMaxTags) {
            const QString oldest = oldestReported(unknownReportOrder);
            // The order entry has to go with the tag; left behind, it would be found as the oldest
            // again although the map no longer holds it.
            unknownReportOrder.remove(oldest);
            retire(UnknownBtTagMap.take(oldest));
        }
        tag = new BluetoothTag();
        // QML may take ownership of a parentless object that a slot returns and then
        // garbage-collect it, while the table still points to it.
        QQmlEngine::setObjectOwnership(tag, QQmlEngine::CppOwnership);
        UnknownBtTagMap.insert(MacTag, tag);
    }
    noteReport(unknownReportOrder, MacTag);
    tag->setBtAdressString(MacTag);
    // An advertisement without a name leaves the name learned earlier in place.
    if (!TagName.isEmpty())
        tag->setName(TagName);
    tag->setTimeStamp(timeStamp);
    tag->setRSSI(qint8(RSSI));
}

void ProximityDetector::removeUnknown(QString MacTag)
{
    unknownReportOrder.remove(MacTag);
    if (BluetoothTag* tag = UnknownBtTagMap.take(MacTag))
        retire(tag);
}

QList<QObject*> ProximityDetector::getUnknownTags()
{
    QList<QObject*> list;
    for (BluetoothTag* tag : qAsConst(UnknownBtTagMap))
        list.append(tag);
    // One moment for the whole sort, so that the order stays consistent while it runs.
    const quint64 nowMs = quint64(clock().toMSecsSinceEpoch());
    std::sort(list.begin(), list.end(),
              [nowMs](QObject* a, QObject* b) { return BluetoothTag::higherInListThan(a, b, nowMs); });
    return list;
}

QList<QObject*> ProximityDetector::getTagListSortedByProximity()
{
    QList<QObject*> list;
    for (BluetoothTag* tag : qAsConst(KnownBtTagMap))
        list.append(tag);
    std::sort(list.begin(), list.end(), BluetoothTag::closerThan);
    return list;
}

QList<BluetoothTag*> ProximityDetector::getCurrentBtTags()
{
    return KnownBtTagMap.values();
}

void ProximityDetector::update()
{
    // One moment serves the whole tick: expiry, window and filing time all use it.
    const QDateTime now = clock();
    const quint64 nowMs = quint64(now.toMSecsSinceEpoch());

    for (auto it = RssiMapAverage.begin(); it != RssiMapAverage.end();) {
        // setAverage() files a single entry per tag, so the first key is the filing time. An
        // average from the previous tick, about 300 ms old, is past the 100 ms limit and is erased
        // here before the loop below files a new one.
        const quint64 filed = it.value().isEmpty() ? 0 : it.value().firstKey();
        if (filed > nowMs || nowMs - filed > kAverageExpiryMs) {
            // Copied before the erase, which destroys the key that the iterator refers to.
            const QString tag = it.key();
            it = RssiMapAverage.erase(it);
            leaveSets(tag);
        } else {
            ++it;
        }
    }

    // A copy of the keys, so slots that run on the signals of setAverage() cannot disturb the
    // loop. A tag whose samples have all expired keeps its entry in RssiRawMap and is filed with
    // -127.
    const QStringList tags = RssiRawMap.keys();
    for (const QString& tag : tags) {
        // Truncation toward zero, then 8 bits.
        const double average = filterRSSIaverage(tag, now);
        // Samples of -70 and -71 average to -70.5, which is filed as -70.
        setAverage(tag, nowMs, qint8(int(average)));
    }

    populateProximityList();
}

QList<qint8> ProximityDetector::windowSamples(const QString& tag, const QDateTime& now)
{
    QList<qint8> kept;
    auto raw = RssiRawMap.find(tag);
    if (raw == RssiRawMap.end())
        return kept;
    const quint64 window = quint64(Helper::getInstance()->getSetting("Proximity/mSecsToAverage").toLongLong());
    const quint64 nowMs = quint64(now.toMSecsSinceEpoch());
    QMap<quint64, qint8>& samples = raw.value();
    for (auto it = samples.begin(); it != samples.end();) {
        // Unsigned: a sample from the future has a huge age and is dropped.
        if (nowMs - it.key() <= window) {
            kept.append(it.value());
            ++it;
        } else {
            it = samples.erase(it);
        }
    }
    return kept;
}

double ProximityDetector::filterRSSIaverage(const QString& tag, const QDateTime& now)
{
    const QList<qint8> samples = windowSamples(tag, now);
    if (samples.isEmpty())
        return kNoSample;
    double sum = 0;
    for (qint8 value : samples)
        sum += value;
    return sum / samples.size();
}

double ProximityDetector::filterRSSImedian(const QString& tag, const QDateTime& now)
{
    const QList<qint8> samples = windowSamples(tag, now);
    if (samples.isEmpty())
        return kNoSample;
    return samples.at(samples.size() / 2);
}

void ProximityDetector::setAverage(const QString& tag, quint64 time, qint8 average)
{
    // A fresh map replaces the earlier one, so a tag has one average and not a history.
    QMap<quint64, qint8> single;
    single.insert(time, average);
    RssiMapAverage.insert(tag, single);

    if (BluetoothTag* known = KnownBtTagMap.value(tag)) {
        // An average of 0 means removal: the tag leaves the known list, and an unlisted tag is not
        // added. Other values, -127 included, keep it listed. updateTagList() tells of tags added
        // or removed, not of new strengths.
        if (average != 0) {
            known->setRSSI(average);
        } else {
            retire(KnownBtTagMap.take(tag));
            emit updateTagList();
        }
        return;
    }
    if (average == 0)
        return;
    auto* created = new BluetoothTag(tag, 0, average);
    QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
    KnownBtTagMap.insert(tag, created);
    emit updateTagList();
}

void ProximityDetector::followThreshold(const QString& tag, qint8 average, qint8 threshold, QSet<QString>& set,
                                        void (ProximityDetector::*entered)(QString),
                                        void (ProximityDetector::*gone)(QString))
{
    // Below the threshold the leaving signal comes at every update, in the set or not.
    if (average < threshold) {
        set.remove(tag);
        emit(this->*gone)(tag);
    } else if (!set.contains(tag)) {
        // Entered before the signal goes out, so a slot that reads the set already finds the tag,
        // and further updates at or above the threshold stay silent.
        set.insert(tag);
        emit(this->*entered)(tag);
    }
}

void ProximityDetector::populateProximityList()
{
    for (auto it = RssiMapAverage.cbegin(); it != RssiMapAverage.cend(); ++it) {
        for (qint8 average : it.value()) {
            // The two sets are independent steps. With thresholds of -70 and -80, an average of
            // -75 is out of the next set and in the room-level set, while -65 is in both.
            followThreshold(it.key(), average, thresholdNextProximity, nextProximity,
                            &ProximityDetector::newNextProximity, &ProximityDetector::nextProximityGone);
            followThreshold(it.key(), average, thresholdRoomLevelProximity, roomLevelProximity,
                            &ProximityDetector::newRoomLevelProximity, &ProximityDetector::roomLevelProximityGone);
        }
    }
}

void ProximityDetector::getClosestTag(QString* mac, qint8* rssi, const QStringList& candidates) const
{
    QString bestAddress;
    qint8 bestValue = kNoSample;
    // The map runs in ascending address order and an equal value does not replace the best, which
    // settles ties. Both outputs are written even without a match, so callers can reuse their
    // variables.
    for (auto it = RssiMapAverage.cbegin(); it != RssiMapAverage.cend(); ++it) {
        if (!candidates.contains(it.key()))
            continue;
        for (qint8 value : it.value()) {
            if (value > bestValue) {
                bestValue = value;
                bestAddress = it.key();
            }
        }
    }
    if (mac)
        *mac = bestAddress;
    if (rssi)
        *rssi = bestValue;
}
