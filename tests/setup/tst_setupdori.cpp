// The football edition's set-up against simulated units: what each anchor, the time master and
// each player tag is told by setupPlace (roles, short addresses, radio configuration, order),
// the tag addresses kept in the unit records, an offline unit that stops the whole set-up, what
// setupFerlo and stopDoriRecording tell the anchors of a measurement's place, and a match start
// that names the shins and anchors that are offline or do not answer.

#include "SetupRig.h"

#include "Controller/SetupControllerDori.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/KitClasses.h"

#include "Gui/NotificationHub.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace SetupTest;

namespace {

QString feature(int index, bool on)
{
    return QStringLiteral("<SetFeature> ") + hexBytes(index, 1) + (on ? " 01" : " 00");
}

// Sampling and recording off and the common preparation, then the time-of-arrival track.
QStringList networkStart(quint64 serial, bool visible, int configuration)
{
    QStringList told { feature(24, false), feature(6, false), feature(31, false), feature(30, true),
                       feature(11, true),  feature(12, true), feature(13, true),  feature(14, true),
                       feature(1, true),   feature(29, false), feature(25, true), "<ResetTracks>" };
    told << addTrack(serial, 0x512, 0, visible ? 1 : 0, configuration);
    return told;
}

QStringList anchorTold(quint64 serial, int position, int configuration, bool statistics)
{
    QStringList told = networkStart(serial, true, configuration) << "<SetBaseFreq> 00 64";
    if (statistics)
        told << addTrack(serial, 0x511, 1, 1, 1);
    told << "<SetDoriEUI> " + hexBytes(quint64(position) * 0x100, 8) << feature(28, false) << feature(27, true)
         << "<StoreSettings>";
    return told;
}

QStringList timeMasterTold(quint64 serial, int configuration)
{
    return networkStart(serial, false, configuration)
            << "<SetBaseFreq> 00 64" << feature(28, true) << feature(27, true)
            << "<SetDoriEUI> " + hexBytes(0xFF, 8) << "<StoreSettings>";
}

QStringList tagTold(quint64 serial, quint64 address, int configuration)
{
    return networkStart(serial, false, configuration)
            << "<SetBaseFreq> 00 64" << "<SetDoriEUI> " + hexBytes(address, 8) << feature(28, false)
            << feature(27, false) << feature(24, true) << "<StoreSettings>";
}

// What the rig's units were told from the marks on, per unit.
QList<int> marks(SetupRig& rig)
{
    QList<int> at;
    for (ThreadedUnit* unit : qAsConst(rig.units))
        at << unit->requests().size();
    return at;
}

} // namespace

class TestSetupDori : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

    // The rig's units online, the pitch "Pitch" with an anchor at each of the positions (the
    // unit 0xA0 + position; position 7 is the time master), as the place screen builds it.
    struct Pitch
    {
        SetupRig rig;
        SetupControllerDori* setup = nullptr;
        std::unique_ptr<DoriKitModel> kits;
        DoriPlace* place = nullptr;
        QString placeId;
        // The measurement's own kit model, as the measurement screen loads it (startMatch).
        std::unique_ptr<DoriKitModel> inMatch;
    };

    bool buildPitch(Pitch& pitch, const QList<int>& positions, const QList<quint64>& tags)
    {
        pitch.setup = qobject_cast<SetupControllerDori*>(pitch.rig.setup.get());
        if (!pitch.setup)
            return false;
        for (int position : positions)
            pitch.rig.addUnit(0xA0 + position);
        for (quint64 tag : tags)
            pitch.rig.addUnit(tag);
        if (!pitch.rig.connectUnits())
            return false;
        pitch.kits = std::make_unique<DoriKitModel>(&pitch.rig.road.model, &pitch.rig.measurements);
        pitch.placeId = pitch.kits->createPlaceQML(QStringLiteral("Pitch"));
        for (int position : positions)
            pitch.kits->getPlacesModel()->addAnchorToPlace(pitch.placeId, QString::number(0xA0 + position, 16),
                                                           position);
        pitch.place = pitch.kits->getPlacesModel()->getPlaceByID(Helper::quint64FromHexString(pitch.placeId));
        return pitch.place && pitch.place->getAnchors().size() == positions.size();
    }

    // A player kit of that team with its left and right shin tags.
    static QString player(DoriKitModel& kits, const QString& team, quint64 left, quint64 right)
    {
        const QString id = kits.createKitQML();
        kits.setKitAttributeQML(id, DoriKit::ATTR_TEAM, team);
        kits.setDataByID(id, QString::number(left, 16), DoriKitModel::KitShinLeftSerial);
        kits.setDataByID(id, QString::number(right, 16), DoriKitModel::KitShinRightSerial);
        kits.reorder();
        return id;
    }

    // A football measurement with that player on the pitch, put together as the measurement
    // screen does before it starts the units.
    static Measurement* startMatch(Pitch& pitch, const QString& kitId)
    {
        Measurement* match = pitch.rig.measurements.generateMeasurementOnHost();
        match->setMeasurementType(VelkorHelper::TELBANE);
        pitch.rig.measurements.addMeasurementOnHostToList(match);
        const QString mid = match->getMeasurementIDString();
        pitch.kits->getPlacesModel()->selectPlace(pitch.placeId);
        pitch.kits->setDataByID(kitId, true, DoriKitModel::KitSelectedRole);
        pitch.kits->addSelectedKitsToMeasurement(mid);
        pitch.inMatch = std::make_unique<DoriKitModel>(&pitch.rig.road.model, &pitch.rig.measurements, true);
        pitch.inMatch->loadKitsForMeasurement(match);
        pitch.inMatch->getPlacesModel()->loadPlaceInMeasurement(mid);
        if (!pitch.inMatch->getPlacesModel()->selectPlace(pitch.inMatch->getMeasurementPlace()))
            return nullptr;
        return match;
    }

    // The rig's unit `gone` unplugged and seen offline, `silent` frozen and seen not answering.
    static bool cutOff(Pitch& pitch, int gone, ThreadedUnit* silent)
    {
        const quint64 serial = pitch.rig.units.at(gone)->serial();
        pitch.rig.units.at(gone)->unplug();
        if (!QTest::qWaitFor([&] { return !pitch.rig.devices.getDeviceOnline(serial); }, 10000))
            return false;
        pitch.rig.devices.setAnswerOverdueMs(400);
        return pitch.rig.silence(silent);
    }

    // The silent anchor back and answering once the set-up's messages are done: it was told
    // nothing of the match.
    static bool thawedUntold(Pitch& pitch, ThreadedUnit* silent)
    {
        silent->thaw();
        VereravuZuvoro* record = pitch.rig.devices.getDeviceBySerial(silent->serial());
        return record && QTest::qWaitFor([&] { return record->isAnswering(); }, 10000) && pitch.rig.waitIdle()
                && silent->requestsOf("<SetMeasID>") == 0;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void configurationByte_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("roundTime");
        QTest::addColumn<int>("byte");
        QTest::newRow("fastest mode, 40 Hz") << "17: 6M8_64_256_CH5" << "3: 40Hz" << 0xD1;
        QTest::newRow("first mode as offered, 20 Hz") << " 0: 110_64_2k_CH1" << "0: 20Hz" << 0x00;
        QTest::newRow("mode 5, 25 Hz") << "5: 850_64_1k_CH2" << "1: 25Hz" << 0x45;
        QTest::newRow("no leading numbers") << "fast" << "" << 0x00;
        QTest::newRow("mode past six bits") << "65: x" << "2: 30Hz" << 0x81;
    }
    void configurationByte()
    {
        QFETCH(QString, mode);
        QFETCH(QString, roundTime);
        QFETCH(int, byte);
        QCOMPARE(int(SetupControllerDori::radioConfiguration(mode, roundTime)), byte);
    }

    void anchorsAndTimeMasterGetRolesAndAddresses()
    {
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, { 1, 2, 3, 4, 5, 6, 7 }, {}));
        pitch.place->setPlaceConfig(QStringLiteral("17: 6M8_64_256_CH5"));
        pitch.place->setPlaceRoundTime(QStringLiteral("3: 40Hz"));
        pitch.place->setRecordUWBStats(true);
        const QList<int> from = marks(pitch.rig);

        QVERIFY(pitch.setup->setupPlace(pitch.place, pitch.kits.get()));
        QVERIFY(QTest::qWaitFor([&] { return pitch.rig.units.at(6)->requestsOf("<StoreSettings>") == 1; }, 20000));
        QVERIFY(pitch.rig.waitIdle(20000));
        for (int i = 0; i < 7; ++i) {
            ThreadedUnit* unit = pitch.rig.units.at(i);
            const int position = int(unit->serial() - 0xA0);
            const QStringList expected = position == 7 ? timeMasterTold(unit->serial(), 0xD1)
                                                       : anchorTold(unit->serial(), position, 0xD1, true);
            QCOMPARE(SetupRig::toldSince(unit, from.at(i)), expected);
        }
        // A null place tells nobody anything and succeeds.
        const QList<int> after = marks(pitch.rig);
        QVERIFY(pitch.setup->setupPlace(nullptr, pitch.kits.get()));
        QTest::qWait(50);
        QCOMPARE(marks(pitch.rig), after);
    }

    void tagsGetAddressesInKitRowOrder()
    {
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, { 1, 7 }, { 0xB1, 0xB2, 0xC1, 0xC2, 0xD1, 0xD2 }));
        pitch.place->setPlaceConfig(QStringLiteral("5: 850_64_1k_CH2"));
        pitch.place->setPlaceRoundTime(QStringLiteral("1: 25Hz"));
        // Team 2 made first, team 1 second: the rows (and the addresses) go by team. The third
        // player is not chosen.
        const QString teamTwo = player(*pitch.kits, "2", 0xB1, 0xB2);
        const QString teamOne = player(*pitch.kits, "1", 0xC1, 0xC2);
        player(*pitch.kits, "3", 0xD1, 0xD2);
        pitch.kits->setDataByID(teamTwo, true, DoriKitModel::KitSelectedRole);
        pitch.kits->setDataByID(teamOne, true, DoriKitModel::KitSelectedRole);
        const QList<int> from = marks(pitch.rig);

        QVERIFY(pitch.setup->setupPlace(pitch.place, pitch.kits.get()));
        QVERIFY(pitch.rig.waitIdle(20000));
        QVERIFY(QTest::qWaitFor([&] { return pitch.rig.units.at(5)->requestsOf("<StoreSettings>") == 1; }, 20000));
        QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(0), from.at(0)), anchorTold(0xA1, 1, 0x45, false));
        QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(1), from.at(1)), timeMasterTold(0xA7, 0x45));
        const QList<QPair<quint64, quint64>> tags { { 0xC1, 1 }, { 0xC2, 2 }, { 0xB1, 3 }, { 0xB2, 4 } };
        for (const auto& tag : tags) {
            const int at = int(pitch.rig.units.indexOf(*std::find_if(
                    pitch.rig.units.begin(), pitch.rig.units.end(), [&](ThreadedUnit* u) { return u->serial() == tag.first; })));
            QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(at), from.at(at)), tagTold(tag.first, tag.second, 0x45));
        }
        // The unchosen player's tags hear nothing.
        QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(6), from.at(6)), QStringList());
        QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(7), from.at(7)), QStringList());

        // The addresses are kept in the tag records, also as the kit files hold them.
        auto* kit = qobject_cast<DoriKit*>(pitch.kits->getKitByIdString(teamOne));
        QCOMPARE(kit->getTag(0xC2)->getDoriEUI(), quint64(2));
        QCOMPARE(pitch.rig.devices.getDeviceBySerial(0xB1)->getDoriEUI(), quint64(3));
        DoriKitModel reread(&pitch.rig.road.model, &pitch.rig.measurements);
        reread.reloadStorables();
        DoriKit* stored = nullptr;
        QVERIFY(QTest::qWaitFor([&] {
            stored = qobject_cast<DoriKit*>(reread.getKitByIdString(teamTwo));
            return stored != nullptr;
        }, 5000));
        QCOMPARE(stored->getTag(0xB2)->getDoriEUI(), quint64(4));
    }

    // A set-up that cannot build the network sends nothing, says why, and saves the kits.
    void refusedSetupSendsNothing_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<bool>("tagOffline");
        QTest::addColumn<QString>("why");
        QTest::newRow("a tag offline") << QList<int> { 1, 7 } << true << "Unit b2 is not connected";
        // Tags alone locate nothing.
        QTest::newRow("no anchors") << QList<int>() << false << "The location has no anchors";
    }
    void refusedSetupSendsNothing()
    {
        QFETCH(QList<int>, positions);
        QFETCH(bool, tagOffline);
        QFETCH(QString, why);
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, positions, { 0xB1, 0xB2 }));
        const QString kitId = player(*pitch.kits, "1", 0xB1, 0xB2);
        pitch.kits->setDataByID(kitId, true, DoriKitModel::KitSelectedRole);
        Kit* kit = pitch.kits->getKitByIdString(kitId);
        const QDateTime savedBefore = QFileInfo(kit->getAbsoluteFileName()).lastModified();
        if (tagOffline) {
            pitch.rig.units.last()->unplug();
            QVERIFY(QTest::qWaitFor([&] { return !pitch.rig.devices.getDeviceOnline(0xB2); }, 10000));
        }
        QTest::qWait(20);
        const QList<int> from = marks(pitch.rig);

        QVERIFY(!pitch.setup->setupPlace(pitch.place, pitch.kits.get()));
        QCOMPARE(pitch.setup->placeSetupFailure(), why);
        QTest::qWait(200);
        for (int i = 0; i + (tagOffline ? 1 : 0) < pitch.rig.units.size(); ++i)
            QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(i), from.at(i)), QStringList());
        // The kits are saved all the same.
        QVERIFY(QFileInfo(kit->getAbsoluteFileName()).lastModified() > savedBefore);
    }

    void ferloStartAndStopReachTheAnchors()
    {
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, { 2, 7 }, { 0xB1, 0xB2 }));
        const QString kitId = player(*pitch.kits, "1", 0xB1, 0xB2);
        pitch.kits->setKitAttributeQML(kitId, DoriKit::ATTR_KIT_NAME, QStringLiteral("Mia"));
        Measurement* measurement = pitch.rig.measurements.generateMeasurementOnHost();
        measurement->setMeasurementType(VelkorHelper::TELBANE);
        pitch.rig.measurements.addMeasurementOnHostToList(measurement);
        const QString mid = measurement->getMeasurementIDString();
        // The player and the pitch go into the measurement as the measurement screen puts them.
        pitch.kits->getPlacesModel()->selectPlace(pitch.placeId);
        pitch.kits->setDataByID(kitId, true, DoriKitModel::KitSelectedRole);
        pitch.kits->addSelectedKitsToMeasurement(mid);
        DoriKitModel inMeasurement(&pitch.rig.road.model, &pitch.rig.measurements, true);
        inMeasurement.loadKitsForMeasurement(measurement);
        const QList<int> from = marks(pitch.rig);

        // Without a selected place: the tags are labelled and listed, and only the early state
        // refresh reaches the units.
        pitch.setup->setupFerlo(measurement);
        QCOMPARE(measurement->getMeasurementType(), int(VelkorHelper::TELBANE));
        auto* copy = qobject_cast<DoriKit*>(measurement->getKit(Helper::quint64FromHexString(kitId)));
        QVERIFY(copy);
        QCOMPARE(copy->getTag(0xB1)->getDeviceLabel(), QString("Mia-LeftShin"));
        QCOMPARE(copy->getTag(0xB2)->getDeviceLabel(), QString("Mia-RightShin"));
        QList<quint64> listed = measurement->getDeviceSerialsInMeasurement();
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, QList<quint64>({ 0xB1, 0xB2 }));
        QTest::qWait(300);
        QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(2), from.at(2)), QStringList());
        QVERIFY(QTest::qWaitFor([&] { return pitch.rig.units.at(2)->requestsOf("<GetState>") > 1; }, 5000));
        QVERIFY(pitch.rig.waitIdle());
        for (int i = 0; i < pitch.rig.units.size(); ++i) {
            for (const QString& told : SetupRig::toldSince(pitch.rig.units.at(i), from.at(i)))
                QVERIFY2(told.startsWith("<Get"), qPrintable(told));
        }

        // With the measurement's place selected: the anchors get labels, the measurement id and
        // sampling on, and join the measurement; the place is saved.
        inMeasurement.getPlacesModel()->loadPlaceInMeasurement(mid);
        const QString recordedId = inMeasurement.getMeasurementPlace();
        QVERIFY(inMeasurement.getPlacesModel()->selectPlace(recordedId));
        DoriPlace* recorded = inMeasurement.getPlacesModel()->getSelectedPlace();
        QVERIFY(recorded);
        const QList<int> second = marks(pitch.rig);
        pitch.setup->setupFerlo(measurement);
        QVERIFY(pitch.rig.waitIdle());
        QVERIFY(QTest::qWaitFor([&] { return pitch.rig.units.at(1)->requestsOf("<SetMeasID>") == 1; }, 10000));
        for (int i = 0; i < 2; ++i) {
            QStringList told = SetupRig::toldSince(pitch.rig.units.at(i), second.at(i));
            told.erase(std::remove_if(told.begin(), told.end(), [](const QString& t) { return t.startsWith("<Get"); }),
                       told.end());
            // A stream it runs from before ends first: the match's stream starts with the match's id.
            QCOMPARE(told, QStringList({ feature(4, false), feature(5, false),
                                         "<SetMeasID> " + hexBytes(measurement->getMeasurementID(), 8),
                                         feature(24, true) }));
        }
        QStringList labels;
        for (VereravuZuvoro* anchor : recorded->getAnchors())
            labels << anchor->getDeviceLabel();
        std::sort(labels.begin(), labels.end());
        QCOMPARE(labels, QStringList({ "Anchor_2", "TimeMaster" }));
        listed = measurement->getDeviceSerialsInMeasurement();
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, QList<quint64>({ 0xA2, 0xA7, 0xB1, 0xB2 }));
        QVERIFY(QFileInfo::exists(recorded->getAbsoluteFileName()));

        // The end of the measurement stops the anchors only, and asks for their state.
        const QList<int> third = marks(pitch.rig);
        pitch.setup->stopDoriRecording(measurement);
        const QStringList stop = QStringList({ feature(24, false), feature(6, false) }) + stateQueries();
        QVERIFY(QTest::qWaitFor([&] { return SetupRig::toldSince(pitch.rig.units.at(0), third.at(0)).size() >= stop.size()
                                             && SetupRig::toldSince(pitch.rig.units.at(1), third.at(1)).size() >= stop.size(); },
                                10000));
        QVERIFY(pitch.rig.waitIdle());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(i), third.at(i)), stop);
        QCOMPARE(SetupRig::toldSince(pitch.rig.units.at(2), third.at(2)), QStringList());
        inMeasurement.clearKitsInMeasurementList();
    }

    // The anchor hangs for three seconds as the match starts: the match starts when the anchor
    // started sampling (its stream follows), not at the click.
    void matchStartsWhenItsAnchorSamples()
    {
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, { 2 }, { 0xB1, 0xB2 }));
        Measurement* match = startMatch(pitch, player(*pitch.kits, "1", 0xB1, 0xB2));
        QVERIFY(match);
        const QDateTime asked = QDateTime::currentDateTime();
        match->setStartTime(asked);
        match->setStopTime(asked);
        ThreadedUnit* anchor = pitch.rig.units.at(0);

        anchor->freeze();
        pitch.setup->setupFerlo(match);
        QTest::qWait(3000);
        const QDateTime thawed = QDateTime::currentDateTime();
        anchor->thaw();
        QTRY_VERIFY_WITH_TIMEOUT(SetupRig::toldSince(anchor, 0).contains(feature(24, true)), 20000);
        const QDateTime seen = QDateTime::currentDateTime();
        QVERIFY(pitch.rig.waitIdle());
        const QDateTime start = match->getStartTime();
        QVERIFY2(start >= thawed && start <= seen,
                 qPrintable(QString("stored start %1, anchor went on at %2, seen sampling at %3")
                                .arg(start.toString(Qt::ISODateWithMs), thawed.toString(Qt::ISODateWithMs),
                                     seen.toString(Qt::ISODateWithMs))));
        QCOMPARE(match->getStopTime(), start);
        pitch.inMatch->clearKitsInMeasurementList();
    }

    // A match starts with one anchor hanging (shown as not answering) and a shin offline: the
    // other anchor records the match, and one warning names the shin, by its player, and the
    // anchor left out; the match is not failed.
    void matchStartNamesTheUnitsThatCannotTakePart()
    {
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, { 1, 2 }, { 0xB1, 0xB2 }));
        const QString kitId = player(*pitch.kits, "1", 0xB1, 0xB2);
        pitch.kits->setKitAttributeQML(kitId, DoriKit::ATTR_KIT_NAME, QStringLiteral("Mia"));
        Measurement* match = startMatch(pitch, kitId);
        QVERIFY(match);
        ThreadedUnit* steady = pitch.rig.units.at(0);
        ThreadedUnit* silent = pitch.rig.units.at(1);
        const QList<int> from = marks(pitch.rig);
        QVERIFY(cutOff(pitch, 3, silent));
        QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
        QSignalSpy failed(pitch.setup, &SetupController::setupFailed);

        pitch.setup->setupFerlo(match);
        QTRY_VERIFY_WITH_TIMEOUT(SetupRig::toldSince(steady, from.at(0)).contains(feature(24, true)), 10000);
        QCOMPARE(warnings.size(), 1);
        const QString said = warnings.at(0).at(0).toString();
        // The shin as the kit names it (its label there holds its serial).
        const QRegularExpression shin(R"(Right shin of Mia \([^)]*b2\) is not connected\.)");
        const QString anchor = "Anchor_2 (" + VelkorHelper::getInstance()->getDeviceLabel(0xA2)
                + ") does not answer: it does not record this match.";
        QVERIFY2(said.contains(shin), qPrintable(said));
        QVERIFY2(said.contains(anchor), qPrintable(said));
        QVERIFY(!said.contains("Left shin"));
        QVERIFY(failed.isEmpty());
        QList<quint64> listed = match->getDeviceSerialsInMeasurement();
        std::sort(listed.begin(), listed.end());
        QCOMPARE(listed, QList<quint64>({ 0xA1, 0xB1, 0xB2 }));
        // Going on, the anchor left out was told nothing of the match.
        QVERIFY(thawedUntold(pitch, silent));
        QVERIFY(failed.isEmpty());
        pitch.inMatch->clearKitsInMeasurementList();
    }

    // Neither anchor can take the start (one offline, one not answering): nothing would record
    // the match, so its set-up fails once, naming the first anchor, and no anchor is told of it.
    void matchWithoutAnAnchorLeftFails()
    {
        freshSession(VelkorHelper::TELBANE, 600000);
        Pitch pitch;
        QVERIFY(buildPitch(pitch, { 1, 2 }, { 0xB1, 0xB2 }));
        Measurement* match = startMatch(pitch, player(*pitch.kits, "1", 0xB1, 0xB2));
        QVERIFY(match);
        ThreadedUnit* silent = pitch.rig.units.at(1);
        const QList<int> from = marks(pitch.rig);
        QVERIFY(cutOff(pitch, 0, silent));
        QSignalSpy warnings(NotificationHub::instance(), &NotificationHub::warning);
        QSignalSpy failed(pitch.setup, &SetupController::setupFailed);

        pitch.setup->setupFerlo(match);
        QCOMPARE(failed.size(), 1);
        // The first in the place's order.
        const quint64 first = pitch.inMatch->getPlacesModel()->getSelectedPlace()->getAnchors().at(0)->getSerial();
        QCOMPARE(SetupRig::texts(warnings),
                 QStringList(first == 0xA1 ? "Setup of sensor a1 failed: offline"
                                           : "Setup of sensor a2 failed: does not answer"));
        QVERIFY(thawedUntold(pitch, silent));
        QVERIFY(!SetupRig::toldSince(silent, from.at(1)).contains(feature(24, true)));
        QCOMPARE(failed.size(), 1);
        pitch.inMatch->clearKitsInMeasurementList();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestSetupDori)
#include "tst_setupdori.moc"
