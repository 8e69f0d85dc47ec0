// The player kit model: its roles under QAbstractItemModelTester, new players, shin assignment
// from unit serials, the order by team, unit changes reaching the tag and anchor copies with one
// row refresh per player, the selected players and place added to a measurement, replay
// positions from the position track, the places property, and the factory's choice of model.

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

// Drives the player model the way the screens do: players are created, changed and looked up by
// hex id text, and the results are read back through roles or from the kit objects. Units enter a
// shared devices model first; assigning a serial makes the player model find the unit there and
// give the kit its own tag copy. Later unit changes travel the same way, from unit to model to
// copies, and end in row refreshes. Rows can move when the order changes, so ids and not row
// numbers identify a player. The devices model, the units and the settings are renewed for each
// test, while the track thread runs through all of them.
class TestDoriKitModel : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    // Holds plain pointers to the units below, so cleanup must drop this model before the units.
    std::unique_ptr<DevicesModel> devices;
    std::vector<std::unique_ptr<VereravuZuvoro>> units;

    // A unit must be in the devices model before its serial is assigned, because a serial found
    // nowhere there empties the shin. The pointer returned stays valid until cleanup.
    VereravuZuvoro* unit(quint64 serial, quint64 eui = 0)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        units.back()->setDoriEUI(eui);
        devices->prependItem(units.back().get());
        return units.back().get();
    }

    static QString hex(quint64 id) { return QString::number(id, 16); }

    // Gives null for an unknown id or a kit of another class. The tests use the result directly,
    // so the id must be one the model holds.
    static DoriKit* kitOf(const DoriKitModel& model, const QString& id)
    {
        return qobject_cast<DoriKit*>(model.getKitByIdString(id));
    }

    // Lists one role from top to bottom, which lets a test compare the whole order at once.
    static QStringList column(const DoriKitModel& model, int role)
    {
        QStringList values;
        for (int row = 0; row < model.rowCount(); ++row)
            values << model.data(model.index(row, 0), role).toString();
        return values;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    }

    // The thread has to outlast the last test; a failed stop is reported as a failure of the run.
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
        devices = std::make_unique<DevicesModel>();
    }

    void cleanup()
    {
        // The devices model goes before the units it points to, and deferred deletions come last.
        // The player models were local to the test and are gone by now.
        devices.reset();
        units.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void rolesAndNewPlayers()
    {
        DoriKitModel model(devices.get(), nullptr, false);
        // The tester listens for as long as the model lives and reports a breach of the item model
        // rules as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QHash<int, QByteArray> roles = model.roleNames();
        // The roles run from 257, one above Qt::UserRole, to 271, which makes 15.
        QCOMPARE(roles.size(), 15);
        QCOMPARE(roles.value(257), QByteArray("KitID"));
        QCOMPARE(roles.value(265), QByteArray("Location"));
        QCOMPARE(roles.value(268), QByteArray("KitNumber"));
        QCOMPARE(roles.value(270), QByteArray("Heatmap"));
        QCOMPARE(roles.value(271), QByteArray("LocationKnown"));

        const QString id = model.createKitQML();
        QVERIFY(Helper::quint64FromHexString(id) != 0);
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0, 0);
        QCOMPARE(model.data(row, DoriKitModel::KitIDRole).toString(), id);
        // A free shin answers with an empty text.
        QCOMPARE(model.data(row, DoriKitModel::KitShinLeftSerial), QVariant(QString()));
        QCOMPARE(model.data(row, DoriKitModel::KitShinRightSerial), QVariant(QString()));
        QCOMPARE(model.data(row, DoriKitModel::KitShinLeftOnline).toBool(), false);
        QCOMPARE(model.data(row, DoriKitModel::KitLocation).value<QVector3D>(), QVector3D(1, 2, 3));
        // The location already reads (1, 2, 3), so the coordinates cannot tell whether a player
        // was ever located; this role does.
        QCOMPARE(model.data(row, DoriKitModel::KitLocationKnown).toBool(), false);
        QCOMPARE(model.data(row, DoriKitModel::KitBallPossession).toInt(), 0);
        QCOMPARE(model.data(row, DoriKitModel::KitOnline).toBool(), false);
        QCOMPARE(model.data(row, DoriKitModel::KitTags).toString(), QString());
        QVERIFY(model.data(row, DoriKitModel::KitHeatmap).value<QImage>().isNull());
        // A new player is on disk at once, before anything about it has been edited.
        QVERIFY(QFile::exists(kitOf(model, id)->getAbsoluteFileName()));
        // With one player, row 1 does not exist, and the role after the last one is unknown. Both
        // must give an invalid value.
        QVERIFY(!model.data(model.index(1, 0), DoriKitModel::KitIDRole).isValid());
        QVERIFY(!model.data(row, DoriKitModel::KitLocationKnown + 1).isValid());

        // Selection through the row writer; the id column is read-only.
        model.setDataByID(id, true, DoriKitModel::KitSelectedRole);
        QVERIFY(model.data(row, DoriKitModel::KitSelectedRole).toBool());
        // The write is ignored. An id that could change would no longer match the file name and
        // the copies in measurements.
        model.setDataByID(id, "ffff", DoriKitModel::KitIDRole);
        QCOMPARE(model.data(row, DoriKitModel::KitIDRole).toString(), id);
    }

    void teamOrder()
    {
        DoriKitModel model(devices.get(), nullptr, false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The first player made gets the highest team, so creation order and team order differ.
        const QStringList teams = { "2", "1", "1" };
        QStringList ids;
        for (const QString& team : teams) {
            ids << model.createKitQML();
            // The player is addressed by id, as its row may differ from its place in the list of
            // ids.
            model.setKitAttributeQML(ids.last(), DoriKit::ATTR_TEAM, team);
            model.setKitAttributeQML(ids.last(), DoriKit::ATTR_KIT_NAME, "Player " + QString::number(ids.size()));
        }
        model.reorder();
        QCOMPARE(column(model, DoriKitModel::KitTeamRole), (QStringList { "1", "1", "2" }));
        // The player of team 2 was created first and now stands in the last row.
        QCOMPARE(model.data(model.index(2, 0), DoriKitModel::KitIDRole).toString(), ids.at(0));
        // Renaming re-orders, and the order stays by team.
        model.setDataByID(ids.at(0), "Aaron", DoriKitModel::KitNameRole);
        // By name alone Aaron would come before Zoe. Aaron plays in team 2 and stays last, so the
        // team outweighs the name.
        model.setDataByID(ids.at(2), "Zoe", DoriKitModel::KitNameRole);
        QCOMPARE(column(model, DoriKitModel::KitTeamRole), (QStringList { "1", "1", "2" }));
        QCOMPARE(model.data(model.index(2, 0), DoriKitModel::KitNameRole).toString(), QString("Aaron"));
        // A new player (no team yet) comes first.
        const QString fresh = model.createKitQML();
        // A missing team sorts before "1", which puts the new player in row 0.
        QCOMPARE(model.data(model.index(0, 0), DoriKitModel::KitIDRole).toString(), fresh);
    }

    void shinAssignment()
    {
        VereravuZuvoro* left = unit(0xa1, 17);
        // One unit is offline and the other online, so the two shins give different answers below
        // and a mix-up of left and right would show.
        unit(0xa2, 300)->setOnline(true);
        DoriKitModel model(devices.get(), nullptr, false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString id = model.createKitQML();
        DoriKit* kit = kitOf(model, id);
        const QModelIndex row = model.index(0, 0);

        // The serial is hex text: "a1" is looked up as 0xa1 among the units of the devices model.
        model.setDataByID(id, "a1", DoriKitModel::KitShinLeftSerial);
        model.setDataByID(id, "a2", DoriKitModel::KitShinRightSerial);
        QCOMPARE(kit->getTags().size(), 2);
        QCOMPARE(kit->getTags().at(0)->getDevicePosition(), quint8(VereravuZuvoro::HUMAN_POS_LEFT_SHIN));
        QCOMPARE(kit->getTags().at(1)->getDeviceRole(), quint8(VereravuZuvoro::ROLE_TAG));
        QCOMPARE(model.data(row, DoriKitModel::KitShinLeftSerial).toString(), QString("a1"));
        // Each tag adds its EUI in decimal and a comma, left shin first. With 17 and 300 the text
        // therefore ends in a comma.
        QCOMPARE(model.data(row, DoriKitModel::KitTags).toString(), QString("17,300,"));
        QCOMPARE(model.data(row, DoriKitModel::KitShinLeftOnline).toBool(), false);
        QCOMPARE(model.data(row, DoriKitModel::KitShinRightOnline).toBool(), true);
        // One online tag makes the player online, although the left one is not.
        QCOMPARE(model.data(row, DoriKitModel::KitOnline).toBool(), true);
        QCOMPARE(kit->getKitAttributeQML(DoriKit::ATTR_SHIN_LEFT_SERIAL), QString("a1"));
        // The unit itself is no tag of anybody's.
        QCOMPARE(left->getDevicePosition(), quint8(0));

        // Releasing the shin removes its tag; a serial no unit has does the same.
        model.setDataByID(id, QString(), DoriKitModel::KitShinLeftSerial);
        QCOMPARE(kit->getTagSerials(), QList<quint64> { 0xa2 });
        QCOMPARE(model.data(row, DoriKitModel::KitShinLeftOnline).toBool(), false);
        // There is no unit 0xee. The shin does not keep its old tag 0xa2 but ends up empty, which
        // leaves the kit without tags.
        model.setDataByID(id, "ee", DoriKitModel::KitShinRightSerial);
        QVERIFY(kit->getTags().isEmpty());
        QCOMPARE(model.data(row, DoriKitModel::KitShinRightOnline).toBool(), false);
        QCOMPARE(model.data(row, DoriKitModel::KitTags).toString(), QString());
    }

    // A unit is one shin of one player: the kit list knows it as taken (so the unassigned list
    // leaves it out), and giving it to another shin, of the same or another player, is refused.
    void oneUnitIsOneShin()
    {
        unit(0xc1)->setOnline(true);
        unit(0xc2)->setOnline(true);
        DoriKitModel model(devices.get(), nullptr, false);
        // The view is given the player model, which it needs to tell the units already taken from
        // the free ones.
        FilteredDevicesModel unassigned(devices.get(), FilteredDevicesModel::SHOW_UNASSIGNED, nullptr, &model, nullptr);
        Helper::getInstance()->setSetting("ShowAllDeviceTypes", true);
        const QString first = model.createKitQML();
        const QString second = model.createKitQML();
        // The setting was changed after the view was made, so the filter is worked out again
        // before the rows are counted.
        unassigned.updateFilter();
        QCOMPARE(unassigned.rowCount(), 2);

        model.setDataByID(first, "c1", DoriKitModel::KitShinLeftSerial);
        QVERIFY(model.contains("c1"));
        QVERIFY(!model.contains("c2"));
        QCOMPARE(kitOf(model, first)->getKitDeviceSerials(), QList<quint64> { 0xc1 });
        unassigned.updateFilter();
        // Of the two free units only 0xc2 is left; 0xc1 is now a shin.
        QCOMPARE(unassigned.rowCount(), 1);

        // The unit is offered to the same player's other shin and then to another player. Both are
        // refused while the left shin of the first still holds it.
        model.setDataByID(first, "c1", DoriKitModel::KitShinRightSerial);
        model.setDataByID(second, "c1", DoriKitModel::KitShinLeftSerial);
        QCOMPARE(kitOf(model, first)->getTagSerials(), QList<quint64> { 0xc1 });
        // The serial is not written down for a refused shin either, or the player would name a
        // unit for which it has no tag.
        QCOMPARE(kitOf(model, first)->getKitAttributeQML(DoriKit::ATTR_SHIN_RIGHT_SERIAL), QString());
        QVERIFY(kitOf(model, second)->getTags().isEmpty());
        QCOMPARE(kitOf(model, second)->getKitAttributeQML(DoriKit::ATTR_SHIN_LEFT_SERIAL), QString());

        // Released, it may go elsewhere; the same serial again on its own shin is no change.
        model.setDataByID(first, QString(), DoriKitModel::KitShinLeftSerial);
        QVERIFY(!model.contains("c1"));
        model.setDataByID(second, "c1", DoriKitModel::KitShinRightSerial);
        // The check for a taken unit must leave out the shin being set. Otherwise this repeat
        // would be refused or would cost the tag.
        model.setDataByID(second, "c1", DoriKitModel::KitShinRightSerial);
        QCOMPARE(kitOf(model, second)->getTagSerials(), QList<quint64> { 0xc1 });
        QCOMPARE(kitOf(model, second)->getKitAttributeQML(DoriKit::ATTR_SHIN_RIGHT_SERIAL), QString("c1"));
    }

    // A unit change reaches the player's tag copy and the selected place's anchor copy; every
    // player row is announced once.
    void unitChangesReachCopies()
    {
        VereravuZuvoro* tagUnit = unit(0xb1, 5);
        VereravuZuvoro* anchorUnit = unit(0xb2, 6);
        DoriKitModel model(devices.get(), nullptr, false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString first = model.createKitQML();
        model.createKitQML();
        model.createKitQML();
        model.setDataByID(first, "b1", DoriKitModel::KitShinLeftSerial);
        // The pointer is kept through the unit changes below, so they must update this very object
        // and not put a new one in its place.
        VereravuZuvoro* tag = kitOf(model, first)->getTags().at(0);
        const QString placeId = model.createPlaceQML("Ground");
        model.getPlacesModel()->addAnchorToPlace(placeId, "b2", VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
        DoriPlace* place = model.getPlacesModel()->getPlaceByID(Helper::quint64FromHexString(placeId));
        VereravuZuvoro* anchor = place->getAnchors().at(0);
        QCOMPARE(model.getFirstPlaceId(), placeId);

        // The spy starts after the setup, so it sees the unit change alone.
        QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
        tagUnit->setOnline(true);
        // One change gives three refreshes, one for each player, including the two without a tag.
        QCOMPARE(rows.count(), 3);
        QVERIFY(tag->isOnline());
        // The row is looked up again by id, since new players may have moved the first one.
        QCOMPARE(model.data(model.index(model.getKitIndexByIdQML(first), 0), DoriKitModel::KitOnline).toBool(), true);
        tagUnit->setBatVoltage(3300);
        tagUnit->setDoriEUI(55);
        QCOMPARE(tag->getBatVoltage(), quint16(3300));
        QCOMPARE(tag->getDoriEUI(), quint64(55));
        // The refresh takes over the unit's readings but not its position: the unit itself is on
        // no shin, and the copy must stay on the left one.
        QCOMPARE(tag->getDevicePosition(), quint8(VereravuZuvoro::HUMAN_POS_LEFT_SHIN));

        // Anchors follow only while their place is selected.
        anchorUnit->setOnline(true);
        QVERIFY(!anchor->isOnline());
        // Once the place is selected, a further unit change brings the anchor copy up to date,
        // with the new voltage and also the online state it missed before.
        model.getPlacesModel()->selectPlace(placeId);
        anchorUnit->setBatVoltage(3500);
        QVERIFY(anchor->isOnline());
        QCOMPARE(anchor->getBatVoltage(), quint16(3500));
        // As with tags, what the copy is used for survives the refresh.
        QCOMPARE(anchor->getDeviceRole(), quint8(VereravuZuvoro::ROLE_ANCHOR));

        // The place screen refreshes a place's anchors itself.
        DoriPlace* other = model.getPlacesModel()->getPlaceByID(model.createPlace("Other"));
        // This place is not the selected one, so the ping time 12.5 set next does not reach its
        // anchor and 0.0 is still read.
        other->addAnchor(anchorUnit, VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT);
        anchorUnit->newPingTime(12.5);
        QCOMPARE(other->getAnchors().at(0)->getPingTime(), 0.0);
        // The explicit call copies the readings even though the place is not selected.
        model.updatePlaceDevices(other);
        QCOMPARE(other->getAnchors().at(0)->getPingTime(), 12.5);

        // The unit views learn a place's anchors from the model.
        FilteredDevicesModel anchorsView(devices.get(), FilteredDevicesModel::SHOW_DORI_UNASSIGNED_ANCHORS, nullptr,
                                         &model, nullptr);
        // The view has to know the place before it can name the place's anchors. Unit 0xb1 is a
        // player's tag and is not among them.
        anchorsView.setDoriPlaceID(placeId);
        QCOMPARE(anchorsView.getDevsToFilter(), QList<quint64> { 0xb2 });
    }

    void selectedKitsIntoMeasurement()
    {
        MeasurementController controller;
        Measurement* measurement = controller.generateMeasurementOnHost();
        measurement->setMeasurementType(VelkorHelper::TELBANE);
        controller.addMeasurementOnHostToList(measurement);
        const QString mid = measurement->getMeasurementIDString();

        unit(0xc1);
        // The model needs the controller to find a measurement by its id text.
        DoriKitModel model(devices.get(), &controller, false);
        const QString a = model.createKitQML();
        const QString b = model.createKitQML();
        const QString c = model.createKitQML();
        model.setKitAttributeQML(a, DoriKit::ATTR_KIT_STATE, "3");
        model.setDataByID(a, "c1", DoriKitModel::KitShinLeftSerial);
        model.setDataByID(a, true, DoriKitModel::KitSelectedRole);
        // The first and third players are selected and the second is not, so a wrong choice would
        // show in the ids as well as in the count.
        model.setDataByID(c, true, DoriKitModel::KitSelectedRole);
        const QString place = model.createPlaceQML("Arena");
        model.getPlacesModel()->selectPlace(place);

        // With no such measurement nothing is added, and the selection stays so that the user can
        // try again.
        model.addSelectedKitsToMeasurement("not a measurement");
        QVERIFY(kitOf(model, a)->isSelected());
        model.addSelectedKitsToMeasurement(mid);
        // A successful add clears the selection.
        QVERIFY(!kitOf(model, a)->isSelected() && !kitOf(model, c)->isSelected());
        QCOMPARE(kitOf(model, a)->getKitAttribute(DoriKit::ATTR_KIT_STATE).toInt(), int(DoriKit::STATE_CONFIGURED));
        QCOMPARE(measurement->getNumberOfKitsInMeasurement(), 2);
        QVERIFY(!measurement->getKitIDsInMeasurement().contains(Helper::quint64FromHexString(b)));
        auto* copy = qobject_cast<DoriKit*>(measurement->getKit(Helper::quint64FromHexString(a)));
        QVERIFY(copy);
        // The lists hold the same pointers: the copy in the measurement shares its tags with the
        // player in the kits folder.
        QCOMPARE(copy->getTags(), kitOf(model, a)->getTags());

        // Adding again copies nothing twice; one kit by id reports a refused copy as empty text.
        model.setDataByID(a, true, DoriKitModel::KitSelectedRole);
        model.addSelectedKitsToMeasurement(mid);
        // The player is already in the measurement, so the kit count stays at 2. The place is
        // stored a second time all the same, as the place count further down shows.
        QCOMPARE(measurement->getNumberOfKitsInMeasurement(), 2);
        QCOMPARE(model.addKitToMeasurement(a, mid), QString(""));
        // An empty and a null QString compare as equal, so isNull has to tell the results apart:
        // empty means that the kit is already there, null that the kit or the measurement was not
        // found.
        QVERIFY(!model.addKitToMeasurement(a, mid).isNull());
        QVERIFY(model.addKitToMeasurement("123", mid).isNull());
        QVERIFY(model.addKitToMeasurement(b, "0").isNull());
        // A copy that was made returns the kit's id, and the count rises from 2 to 3.
        QCOMPARE(model.addKitToMeasurement(b, mid), b);
        QCOMPARE(measurement->getNumberOfKitsInMeasurement(), 3);

        // The measurement model shows the copies and the place stored with them.
        DoriKitModel inMeasurement(devices.get(), &controller, true);
        // Unlike the kits-folder model, this one starts without places; they are loaded for a
        // given measurement.
        QCOMPARE(inMeasurement.getPlacesModel()->rowCount(), 0);
        QCOMPARE(inMeasurement.getMeasurementPlace(), QString());
        inMeasurement.loadKitsForMeasurement(measurement);
        QCOMPARE(inMeasurement.rowCount(), 3);
        // Kits and places are loaded by separate calls: loading the kits does not stand in for
        // this one.
        inMeasurement.getPlacesModel()->loadPlaceInMeasurement(mid);
        // Two adds, two copies of the place, each with a new id.
        QCOMPARE(inMeasurement.getPlacesModel()->rowCount(), 2);
        const QString recorded = inMeasurement.getMeasurementPlace();
        // The stored place has an id of its own, so it is recognised by its name and not by the id
        // it was copied from.
        QVERIFY(!recorded.isEmpty() && recorded != place);
        QCOMPARE(inMeasurement.getPlacesModel()->getPlaceByID(Helper::quint64FromHexString(recorded))->getDoriPlaceName(),
                 QString("Arena"));
        // The model of the kits folder has a selected place but no measurement place, hence the
        // empty text.
        QCOMPARE(model.getMeasurementPlace(), QString());
        inMeasurement.clearKitsInMeasurementList();
    }

    // Replay: each player at the position recorded at the sample, or the nearest, or the last.
    void replayPositions()
    {
        Measurement m(nullptr, 0x5a);
        auto* recorded = new DoriKit(0xa5);
        auto* silent = new DoriKit(0xa6);
        // The player without a track is added first, so the right one has to be found by its id
        // and not by its position in the measurement.
        m.addKit(silent);
        m.addKit(recorded);
        // The track carries the id of the player it belongs to, which is how the recorded
        // positions find their kit.
        Track* track = m.AddTrackFromID(0xa5, Track::DW1000_3DPOSITION, 0);
        QVERIFY(track);
        // The values are exactly representable as floats, so the vectors can be compared without a
        // tolerance.
        track->AddVectorSample(10, QList<double> { 1.5, 2.5, 0 });
        track->AddVectorSample(20, QList<double> { 10, 20, 1 });
        track->AddVectorSample(30, QList<double> { 30, 40, 2 });

        // The measurement's own kits move, whatever the model shows.
        DoriKitModel model(devices.get(), nullptr, true);
        QSignalSpy moved(VelkorHelper::getInstance(), &VelkorHelper::playerLocationChanged);
        struct Case
        {
            uint sample;
            QVector3D at;
        };
        // Sample 20 is recorded and gives its own position; 11 takes the nearest, 10; 999 lies
        // past the end and takes 30. Sample 0 gives the last position too, although 10 would be
        // nearer.
        const QList<Case> cases = {
            { 0, { 30, 40, 2 } }, { 20, { 10, 20, 1 } }, { 999, { 30, 40, 2 } }, { 11, { 1.5f, 2.5f, 0 } },
        };
        for (const Case& c : cases) {
            model.setPlayerLocation(&m, c.sample);
            QCOMPARE(recorded->getPlayerLocation(), c.at);
        }
        // Each of the four cases differs from the position before it, so there are four moves. The
        // silent player adds none.
        QCOMPARE(moved.count(), 4);
        model.setPlayerLocation(&m, 11);
        // Asking for the same sample again gives an equal position, so no move is announced.
        QCOMPARE(moved.count(), 4);
        QVERIFY(recorded->hasPlayerLocation());
        // A player without a recorded position has no location (its marker is not drawn).
        QCOMPARE(silent->getPlayerLocation(), QVector3D(1, 2, 3));
        QVERIFY(!silent->hasPlayerLocation());
        // A first position equal to the initial value is still a location (though no move).
        silent->setPlayerLocation(QVector3D(1, 2, 3));
        // The flag is set by the call itself, before or regardless of the comparison that keeps an
        // equal position silent.
        QVERIFY(silent->hasPlayerLocation());
        QCOMPARE(moved.count(), 4);
        // Without a measurement the call must simply do nothing.
        model.setPlayerLocation(nullptr, 1);
        m.unloadAllData();
    }

    // The screens read the roles, place roles and player attributes through their imports.
    void qmlEnumerations()
    {
        // The types have to be registered before the component is compiled, or its imports would
        // not resolve.
        DoriKitModel::registerQmlTypes();
        DoriPlacesModel::registerQmlTypes();
        DoriKit::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.2\nimport DoriKitEnum 1.0\nimport DoriPlaceRoleEnum 1.0\n"
                          "import DoriKitAttributeEnum 1.0\nimport DoriKitStateEnum 1.0\n"
                          "QtObject { property int heatmap: DoriKitRole.KitHeatmap;"
                          " property int roundTime: DoriPlaceRole.PlaceRoundTimeRole;"
                          " property int number: DoriKitAttribute.ATTR_PLAYER_NUMBER;"
                          " property int processed: KitState.STATE_PROCESSED }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        // create() returns null when the text does not compile, and the component's own error is
        // then the useful message.
        QVERIFY2(object, qPrintable(component.errorString()));
        // The same number as in the role table, so a screen using the name reaches the heat map
        // column. Renumbering an enumeration shows up here.
        QCOMPARE(object->property("heatmap").toInt(), 270);
        QCOMPARE(object->property("roundTime").toInt(), 261);
        QCOMPARE(object->property("number").toInt(), 8);
        QCOMPARE(object->property("processed").toInt(), 4);
    }

    void placesAndFactory()
    {
        // The place is made before the model because the folder is read while the model is
        // constructed; one stored later would be missing from the first list.
        DoriPlace stored(0x77);
        stored.setDoriPlaceName("Stored");
        // The factory hands over a plain pointer of the base type. The test takes ownership and
        // finds the real class with the cast.
        auto model = std::unique_ptr<KitModel>(VelkorFactory::getKitModel(false, devices.get(), nullptr));
        auto* dori = qobject_cast<DoriKitModel*>(model.get());
        QVERIFY(dori);
        // The kits-folder model reads the places folder when it is made.
        QCOMPARE(dori->property("Places").value<QObject*>(), static_cast<QObject*>(dori->getPlacesModel()));
        // Place ids are hex text as well: 0x77 reads "77".
        QCOMPARE(dori->getFirstPlaceId(), QString("77"));
        dori->deletePlaceQML("77");
        QCOMPARE(dori->getFirstPlaceId(), QString());
        // Deleting removes the file too. The local object merely supplies the file name here.
        QVERIFY(!QFile::exists(stored.getAbsoluteFileName()));

        // The factory looks at the setting when it is called, so the same arguments now lead to a
        // different model class.
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
        std::unique_ptr<KitModel> other(VelkorFactory::getKitModel(false, devices.get(), nullptr));
        QVERIFY(!qobject_cast<DoriKitModel*>(other.get()));
    }
};

VELKOR_TEST_GUI_MAIN(TestDoriKitModel)
#include "tst_dorikitmodel.moc"
