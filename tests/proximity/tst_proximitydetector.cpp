// The proximity detector with an injected clock: window averages and their truncation, the
// proximity sets and their signals, stale and future samples, the closest tag, the unknown
// advertisers and their order, and the bounds of both tables.
#include "support/TestEnvironment.h"

#include "DefaultSettings.h"
#include "Helper.h"
#include "Proximity/BluetoothTag.h"
#include "Proximity/ProximityDetector.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QTimer>

using VelkorTest::TestEnvironment;

namespace {

// Samples and clock are both counted from this fixed moment, so no result depends on the time of
// day or the speed of the machine.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1700000000000LL);
const QString kTag = QStringLiteral("AA:BB:CC:DD:EE:01");

QStringList spied(const QSignalSpy& spy)
{
    QStringList tags;
    for (const QList<QVariant>& call : spy)
        tags << call.at(0).toString();
    return tags;
}

} // namespace

// Each test starts with a new detector from init(). Its time moves only when runUpdate() sets it,
// so the age of a sample at an update is exact: stamped at 1000 ms and updated at 2000 ms, it is
// 1000 ms old.
class TestProximityDetector : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void averagesAndSets_data();
    void averagesAndSets();
    void staleTagFallsToNoSampleAndLeaves();
    void zeroAverageRemovesTag();
    void closestTagTiesGoToLowerAddress();
    void tagListsAndOwnership();
    void unknownTagsKeepNameAndOrder();
    void equalUnknownTagsSortSafely();
    void tablesAreBounded();
    void thresholdsReadOnce();

private:
    // A detector whose clock the test moves and whose timer stays off.
    void makeDetector();
    void runUpdate(qint64 atMs);

    QScopedPointer<ProximityDetector> detector;
    // The clock given to the detector reads this field at each call, so assigning it is enough to
    // move the detector's time.
    QDateTime now;
};

void TestProximityDetector::init()
{
    // Settings come before the detector, because it keeps the thresholds it found when it was
    // built; thresholdsReadOnce() depends on that.
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    makeDetector();
}

void TestProximityDetector::makeDetector()
{
    now = kStart;
    detector.reset(new ProximityDetector());
    // With its own timer running, the detector could update between two steps of a test, and the
    // signal counts would no longer be exact.
    detector->getUpdateTimer()->stop();
    detector->setClock([this] { return now; });
}

void TestProximityDetector::runUpdate(qint64 atMs)
{
    now = kStart.addMSecs(atMs);
    // The slot is called by name, and at once, as the detector lives in this thread. A false
    // result means the name no longer matches. QVERIFY leaves only this helper on failure, so the
    // calling test still runs on.
    QVERIFY(QMetaObject::invokeMethod(detector.data(), "update"));
}

void TestProximityDetector::averagesAndSets_data()
{
    QTest::addColumn<QList<int>>("rssis");
    QTest::addColumn<int>("average");
    QTest::addColumn<bool>("next");
    QTest::addColumn<bool>("room");

    QTest::newRow("-60,-70 -> -65") << QList<int> { -60, -70 } << -65 << true << true;
    // One -70 and nine -71 add up to -709, and a tenth of that is -70.9. Truncation towards zero
    // gives -70, which still counts as next; rounding would give -71 and lose the tag.
    QTest::newRow("-70.9 truncates to -70") << QList<int> { -70, -71, -71, -71, -71, -71, -71, -71, -71, -71 } << -70
                                            << true << true;
    // Together with the row above this pins the limit: -70 is still in the next set, -71 is not.
    QTest::newRow("-71 is not next") << QList<int> { -71 } << -71 << false << true;
    // The room limit includes its own value as well: -80 is in and -81, in the next row, is out.
    QTest::newRow("-80 is room level") << QList<int> { -80 } << -80 << false << true;
    QTest::newRow("-81 is outside") << QList<int> { -81 } << -81 << false << false;
}

void TestProximityDetector::averagesAndSets()
{
    QFETCH(QList<int>, rssis);
    QFETCH(int, average);
    QFETCH(bool, next);
    QFETCH(bool, room);

    // The spies are connected before the first update, as that is where the tag appears and enters
    // its sets.
    QSignalSpy entered(detector.data(), &ProximityDetector::newNextProximity);
    QSignalSpy enteredRoom(detector.data(), &ProximityDetector::newRoomLevelProximity);
    QSignalSpy listChanged(detector.data(), &ProximityDetector::updateTagList);
    // Samples within the window of the next two updates; the receiver's and the scanner's form.
    for (int i = 0; i < rssis.size(); ++i) {
        // The samples lie 10 ms apart from 1000 ms on, so ten of them end at 1090 ms and are at
        // most a second old at the first update.
        const quint64 at = quint64(kStart.toMSecsSinceEpoch() + 1000 + i * 10);
        // Odd samples take the form that also names a receiver. Both forms have to feed the same
        // tag: with -60 by one and -70 by the other, only their common average is -65.
        if (i % 2)
            detector->newRSSI(QStringLiteral("B8:27:EB:00:00:01"), kTag, at, qint8(rssis.at(i)));
        else
            detector->newRSSI(kTag, at, qint8(rssis.at(i)));
    }
    runUpdate(2000);

    const QList<BluetoothTag*> tags = detector->getCurrentBtTags();
    QCOMPARE(tags.size(), 1);
    QCOMPARE(tags.first()->getBtAdressString(), kTag);
    QCOMPARE(tags.first()->getRSSI(), average);
    // A tag made from an average carries no time of its own, unlike the unknown advertisers, which
    // keep the time of their last report.
    QCOMPARE(tags.first()->getTimeStamp(), qulonglong(0));
    QCOMPARE(listChanged.count(), 1);
    QCOMPARE(detector->getNextProximity().contains(kTag), next);
    QCOMPARE(detector->getRoomLevelProximity().contains(kTag), room);
    QCOMPARE(entered.count(), next ? 1 : 0);
    QCOMPARE(enteredRoom.count(), room ? 1 : 0);

    // The next update expires the previous averages: a tag that stays leaves and re-enters.
    QSignalSpy gone(detector.data(), &ProximityDetector::nextProximityGone);
    // The samples are still within the window, so the average is the same and only the leaving and
    // entering is repeated. The spy for "gone" was made after the first update and counts this one
    // alone.
    runUpdate(2000 + ProximityDetector::kUpdateIntervalMs);
    QCOMPARE(detector->getNextProximity().contains(kTag), next);
    QCOMPARE(entered.count(), next ? 2 : 0);
    // Once either way: a tag below the threshold hears "gone" at every update.
    QCOMPARE(gone.count(), 1);
}

void TestProximityDetector::staleTagFallsToNoSampleAndLeaves()
{
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch()), -50);
    // Stamped in the future: removed at the update and never counted.
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch() + 60000), 0);
    runUpdate(500);
    // Had the future sample been counted, the average would be (-50 + 0) / 2 = -25.
    QCOMPARE(detector->getCurrentBtTags().first()->getRSSI(), -50);
    QVERIFY(detector->getNextProximity().contains(kTag));

    QSignalSpy nextGone(detector.data(), &ProximityDetector::nextProximityGone);
    QSignalSpy roomGone(detector.data(), &ProximityDetector::roomLevelProximityGone);
    QSignalSpy listChanged(detector.data(), &ProximityDetector::updateTagList);
    runUpdate(2001); // the only sample is now 2001 ms old
    // A tag without fresh samples stays in the list at -127. The list signal stays silent because
    // it follows tags being added or removed, not a change in their values.
    QCOMPARE(detector->getCurrentBtTags().size(), 1);
    QCOMPARE(detector->getCurrentBtTags().first()->getRSSI(), -127);
    QVERIFY(detector->getNextProximity().isEmpty());
    QVERIFY(detector->getRoomLevelProximity().isEmpty());
    // One departure may be reported more than once, so only its presence is checked.
    QVERIFY(nextGone.count() >= 1);
    QVERIFY(roomGone.count() >= 1);
    QCOMPARE(listChanged.count(), 0);

    // It keeps being averaged to -127; the future sample never came back.
    runUpdate(62000);
    QCOMPARE(detector->getCurrentBtTags().first()->getRSSI(), -127);
}

void TestProximityDetector::zeroAverageRemovesTag()
{
    // Never created for an average of 0.
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch()), 0);
    QSignalSpy listChanged(detector.data(), &ProximityDetector::updateTagList);
    runUpdate(10);
    QVERIFY(detector->getCurrentBtTags().isEmpty());
    QCOMPARE(listChanged.count(), 0);

    // An existing tag is removed, and the list handed out before stays readable.
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch() + 3000), -60);
    // The 0 from the start is 3010 ms old by now and no longer counts; otherwise the average would
    // be -30 instead of -60.
    runUpdate(3010);
    QCOMPARE(listChanged.count(), 1);
    const QList<QObject*> shown = detector->getTagListSortedByProximity();
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch() + 3020), 60);
    runUpdate(3030); // (-60 + 60) / 2 = 0
    QCOMPARE(listChanged.count(), 2);
    QVERIFY(detector->getCurrentBtTags().isEmpty());
    // The list holds bare pointers, so this read is valid only as long as the detector does not
    // delete a removed tag within the update itself.
    QCOMPARE(shown.first()->property("Address").toString(), kTag);
}

void TestProximityDetector::closestTagTiesGoToLowerAddress()
{
    const QString low = QStringLiteral("AA:00:00:00:00:01");
    const QString high = QStringLiteral("AA:00:00:00:00:02");
    const QString strong = QStringLiteral("FF:00:00:00:00:01");
    const quint64 at = quint64(kStart.toMSecsSinceEpoch());
    // The higher address reports first, so a tie settled by arrival would give the wrong tag.
    detector->newRSSI(high, at, -65);
    detector->newRSSI(low, at, -65);
    detector->newRSSI(strong, at, -40);
    runUpdate(100);

    QString mac;
    qint8 rssi = 0;
    // The tag at -40 is the strongest but is not among the candidates, so it must not win.
    detector->getClosestTag(&mac, &rssi, { high, low });
    QCOMPARE(mac, low);
    QCOMPARE(int(rssi), -65);
    // In lower case the strong tag's address matches nothing, which leaves the tag at -65 as the
    // only candidate found.
    detector->getClosestTag(&mac, &rssi, { high, strong.toLower() }); // exact, case-sensitive
    QCOMPARE(mac, high);
    detector->getClosestTag(&mac, &rssi, { QStringLiteral("00:00:00:00:00:00") });
    // Without a match both outputs are overwritten, here the address and -65 from the calls
    // before, so a caller never sees an old result.
    QCOMPARE(mac, QString());
    QCOMPARE(int(rssi), -127);

    runUpdate(5000); // all stale: -127 is not above -127
    detector->getClosestTag(&mac, &rssi, { high, low, strong });
    QCOMPARE(mac, QString());
    QCOMPARE(int(rssi), -127);
}

void TestProximityDetector::tagListsAndOwnership()
{
    const quint64 at = quint64(kStart.toMSecsSinceEpoch());
    // The reports arrive in neither of the expected orders. The strongest tag also has the lowest
    // address, so both lists come out as 01, 02, 03.
    detector->newRSSI(QStringLiteral("03"), at, -80);
    detector->newRSSI(QStringLiteral("01"), at, -60);
    detector->newRSSI(QStringLiteral("02"), at, -70);
    runUpdate(100);
    QStringList sorted;
    for (QObject* tag : detector->getTagListSortedByProximity())
        sorted << tag->property("Address").toString();
    QCOMPARE(sorted, QStringList({ "01", "02", "03" }));
    QStringList byAddress;
    for (BluetoothTag* tag : detector->getCurrentBtTags()) {
        byAddress << tag->getBtAdressString();
        // QML may take over and collect an object that has no parent and no explicit ownership.
        // These tags have no parent, so the ownership has to be set on each of them.
        QCOMPARE(QQmlEngine::objectOwnership(tag), QQmlEngine::CppOwnership);
        QVERIFY(!tag->parent());
    }
    QCOMPARE(byAddress, QStringList({ "01", "02", "03" }));
}

void TestProximityDetector::unknownTagsKeepNameAndOrder()
{
    const quint64 nowMs = quint64(kStart.toMSecsSinceEpoch());
    detector->unknownRSSI(QStringLiteral("11"), QStringLiteral("Phone"), nowMs - 100, -90);
    // A report without a name replaces signal and time but keeps the name: the entry ends as
    // "Phone" with -91 at 50 ms ago.
    detector->unknownRSSI(QStringLiteral("11"), QString(), nowMs - 50, -91);
    // Two reports are ten seconds old. This one comes first in the list all the same because of
    // its name, while the other old one comes last although its -95 is the weakest signal.
    detector->unknownRSSI(QStringLiteral("22"), QStringLiteral("BlueUp-x"), nowMs - 10000, -40);
    detector->unknownRSSI(QStringLiteral("33"), QStringLiteral("Watch"), nowMs - 10000, -95);
    detector->unknownRSSI(QStringLiteral("44"), QStringLiteral("Band"), nowMs - 20, -60);

    QList<QObject*> list = detector->getUnknownTags();
    QStringList order;
    for (QObject* tag : list)
        order << tag->property("Address").toString();
    // Branded first, then the recent ones weaker first, then the rest.
    QCOMPARE(order, QStringList({ "22", "11", "44", "33" }));
    QCOMPARE(list.at(1)->property("Name").toString(), QStringLiteral("Phone"));
    QCOMPARE(list.at(1)->property("RSSIString").toString(), QStringLiteral("-91"));
    QCOMPARE(list.at(1)->property("timeStamp").toULongLong(), nowMs - 50);
    QCOMPARE(list.at(1)->property("LastScan").toDateTime().toMSecsSinceEpoch(), qint64(nowMs - 50));

    // Removed, the object stays readable; a later report files the advertiser anew.
    detector->removeUnknown(QStringLiteral("11"));
    QCOMPARE(detector->getUnknownTags().size(), 3);
    // The pointer taken before the removal is read again, so removeUnknown() must not delete the
    // object on the spot.
    QCOMPARE(list.at(1)->property("Name").toString(), QStringLiteral("Phone"));
    detector->unknownRSSI(QStringLiteral("11"), QString(), nowMs, -70);
    QCOMPARE(detector->getUnknownTags().size(), 4);
    // Unknown tags are never averaged.
    runUpdate(10);
    QVERIFY(detector->getCurrentBtTags().isEmpty());
}

void TestProximityDetector::equalUnknownTagsSortSafely()
{
    // Many equal entries: the ordering must be strict for the sort to stay within the list.
    const quint64 nowMs = quint64(kStart.toMSecsSinceEpoch());
    // The entries differ in address alone, so the address has to decide the order. The number is
    // padded to three digits so that text order and number order agree, T009 before T010.
    for (int i = 0; i < 100; ++i)
        detector->unknownRSSI(QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("n"), nowMs, -70);
    const QList<QObject*> list = detector->getUnknownTags();
    QCOMPARE(list.size(), 100);
    QCOMPARE(list.first()->property("Address").toString(), QStringLiteral("T000"));
    QCOMPARE(list.last()->property("Address").toString(), QStringLiteral("T099"));
    auto* a = list.at(0);
    // An entry must not come before itself. A comparison that says yes for equal elements breaks
    // the contract of std::sort, which may then read outside the range.
    QVERIFY(!BluetoothTag::higherInListThan(a, a, nowMs));
    QVERIFY(!BluetoothTag::closerThan(a, a));
}

void TestProximityDetector::tablesAreBounded()
{
    const quint64 nowMs = quint64(kStart.toMSecsSinceEpoch());
    const int flood = ProximityDetector::kMaxTags + 50;
    for (int i = 0; i < flood; ++i) {
        const QString address = QStringLiteral("F%1").arg(i, 5, 10, QLatin1Char('0'));
        detector->newRSSI(address, nowMs, -60);
        detector->unknownRSSI(address, QString(), nowMs, -60);
        // One tag keeps reporting and so is never the oldest.
        detector->newRSSI(kTag, nowMs + quint64(i), -65);
        detector->unknownRSSI(kTag, QStringLiteral("kept"), nowMs + quint64(i), -65);
    }
    runUpdate(1000);
    const QList<BluetoothTag*> known = detector->getCurrentBtTags();
    QCOMPARE(known.size(), ProximityDetector::kMaxTags);
    QCOMPARE(known.first()->getBtAdressString(), kTag);
    // The reporting tag takes one place, which leaves kMaxTags - 1 for the others. They run up to
    // number kMaxTags + 49, so numbers 0 to 50 have been dropped and F00051 is the first one left.
    QCOMPARE(known.at(1)->getBtAdressString(), QStringLiteral("F%1").arg(flood - ProximityDetector::kMaxTags + 1, 5, 10,
                                                                        QLatin1Char('0')));
    const QList<QObject*> unknown = detector->getUnknownTags();
    QCOMPARE(unknown.size(), ProximityDetector::kMaxTags);
    // The tag's place among the unknown ones is not the point here, so the whole list is searched
    // for it.
    bool keptFound = false;
    for (QObject* tag : unknown)
        keptFound |= tag->property("Address").toString() == kTag;
    QVERIFY(keptFound);
}

void TestProximityDetector::thresholdsReadOnce()
{
    // init() has already built the detector, so this change comes too late for it: -60 is still
    // above the -70 it read.
    Helper::getInstance()->setSetting("Proximity/thresholdNextProximity", -50);
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch()), -60);
    runUpdate(10);
    QVERIFY(detector->getNextProximity().contains(kTag)); // still -70

    // A new detector reads the new limit, and -60 is now below -50 but still within the room limit
    // of -80. makeDetector() also puts the clock back to the start, so the sample is fresh again.
    makeDetector();
    detector->newRSSI(kTag, quint64(kStart.toMSecsSinceEpoch()), -60);
    runUpdate(10);
    QVERIFY(!detector->getNextProximity().contains(kTag));
    QVERIFY(detector->getRoomLevelProximity().contains(kTag));
}

// The moc file has to be included below, since the class with Q_OBJECT is declared in this source
// file and not in a header.
VELKOR_TEST_GUILESS_MAIN(TestProximityDetector)
#include "tst_proximitydetector.moc"
