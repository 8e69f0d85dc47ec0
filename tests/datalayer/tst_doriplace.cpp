// Places of the football edition and their list: the attribute setters (Qt's fuzzy comparison of
// sizes), anchors added as copies with their role by position and removed without touching the
// unit's own record, anchor coordinates, the "dpl" record (anchors before the map) read back by a
// folder scan, a damaged record, copies sharing their anchors, and the places list: roles,
// creation, order by name, selection, deletion, and the copy into a measurement and its scan.

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "UnitSerials.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The file's bytes, or empty when it is missing.
QByteArray bytesOf(const QString& file)
{
    // A missing file and an empty one both come back as an empty array, so a test that uses a
    // record as its reference checks first that it isn't empty. Otherwise two missing files would
    // compare as equal.
    return QFile::exists(file) ? TrackFixtures::readFile(file) : QByteArray();
}

// The bytes Qt itself writes for a value in the stored format.
template<typename T>
QByteArray qtBytes(const T& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The version has to be set before the value is written, because a stream encodes by the
    // version it has at that moment. Without it the running Qt's newest format would be used and a
    // map's bytes could differ from the stored ones.
    out.setVersion(QDataStream::Qt_5_9);
    out << value;
    return bytes;
}

} // namespace

// Checks football places and their list model through signals, record files on disk and read-back
// models. Each test gets a fresh session and an empty unit list from init(), makes its units with
// unit(), and then builds places directly or through DoriPlacesModel. Since setters save at once,
// several tests let a place go out of scope and then look only at what its file or a new folder
// scan gives.
class TestDoriPlace : public QObject
{
    Q_OBJECT

    std::unique_ptr<DevicesModel> devices;
    // Owns the units; the devices model is handed raw pointers to them, which is why cleanup()
    // drops the model first.
    std::vector<std::unique_ptr<VereravuZuvoro>> units;

    // Makes a unit and puts it in the unit list. The returned pointer stays good until cleanup(),
    // also when the vector grows, since growth moves the owning pointers and not the units.
    VereravuZuvoro* unit(quint64 serial)
    {
        // The last part of the address is the serial modulo 100 in decimal: 0xa1 is 161 and gives
        // "61". Serials that lie 100 apart would share an address.
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "00:11:22:33:44:" + QString::number(serial % 100)));
        devices->prependItem(units.back().get());
        return units.back().get();
    }

private slots:
    void init()
    {
        // Tests reuse fixed ids and count the places a folder scan finds, so records of an earlier
        // test must not be in the folder.
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", 2);
        devices = std::make_unique<DevicesModel>();
    }

    void cleanup()
    {
        // The model goes before the units, so that it never holds pointers to destroyed ones.
        devices.reset();
        units.clear();
        // Objects released with deleteLater() would otherwise wait for an event loop and could
        // live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each row is a second size set on a place that already has 40 x 20, and whether it counts as
    // a change. Qt takes two doubles as equal when their difference times 1e12 is at most the
    // smaller of them: for 20.000000000001 that is about 1 against 20, so equal; for 20.0000001 it
    // is about 100000, so different.
    void sizeChange_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<bool>("changes");
        QTest::newRow("same") << QSizeF(40, 20) << false;
        QTest::newRow("within Qt's fuzzy bound") << QSizeF(40, 20.000000000001) << false;
        QTest::newRow("20.0000001 is beyond it") << QSizeF(40, 20.0000001) << true;
        QTest::newRow("other width") << QSizeF(41, 20) << true;
    }
    void sizeChange()
    {
        QFETCH(QSizeF, size);
        QFETCH(bool, changes);
        DoriPlace place(0x51);
        // A place made directly starts with QSizeF's invalid default, unlike one made by the list
        // model, which starts at 0 x 0.
        QCOMPARE(place.getDoriPlaceSize(), QSizeF(-1, -1));
        // Sets the baseline and writes the first record, before the spies exist, so that only the
        // second call is counted.
        place.setDoriPlaceSize(QSizeF(40, 20));
        const QString file = place.getAbsoluteFileName();
        QVERIFY(file.startsWith(VelkorHelper::getDoriPlacePath()));
        const QByteArray before = bytesOf(file);
        QVERIFY(!before.isEmpty());
        // With the file gone, it can only be there again if the second call saves, which shows a
        // write even where the bytes would be the same.
        QVERIFY(QFile::remove(file));
        QSignalSpy sized(&place, &DoriPlace::placeSizeChanged);
        QSignalSpy persistent(&place, &Storable::persistentChanged);

        place.setDoriPlaceSize(size);
        QCOMPARE(sized.count(), changes ? 1 : 0);
        QCOMPARE(persistent.count(), changes ? 1 : 0);
        QCOMPARE(QFile::exists(file), changes);
        // QCOMPARE on doubles has the same tolerance as the setter, so for the fuzzy row the
        // signal counts and the absent file decide, not these values.
        const QSizeF stored = place.getDoriPlaceSize();
        QCOMPARE(stored.width(), changes ? size.width() : 40.0);
        QCOMPARE(stored.height(), changes ? size.height() : 20.0);
    }

    void textsAndFlag()
    {
        DoriPlace place(0x52);
        QVERIFY(!place.getRecordUWBStats());
        QSignalSpy persistent(&place, &Storable::persistentChanged);
        QSignalSpy named(&place, &DoriPlace::placeNameChanged);
        QSignalSpy stats(&place, &DoriPlace::placeRecordUWBStatsChanged);
        // Values equal to the defaults count as no change: a null name equals the empty one, and
        // the flag is already false.
        place.setDoriPlaceName(QString());
        place.setRecordUWBStats(false);
        QCOMPARE(persistent.count(), 0);

        place.setDoriPlaceName("Pitch 1");
        place.setDoriPlaceName("Pitch 1");
        // The leading space is part of the text and must come back as it was given; the setter
        // doesn't trim.
        place.setPlaceConfig(" 3: 110_64_2k_CH3");
        place.setPlaceRoundTime("1: 25Hz");
        place.setPlacePalyoadConfig("2: 9 Axis Raw Data");
        place.setRecordUWBStats(true);
        place.setRecordUWBStats(true);
        QCOMPARE(named.count(), 1);
        QCOMPARE(stats.count(), 1);
        // Seven calls but five changes: name, config, round time, payload config and flag count
        // once each, while the repeated name and flag add nothing.
        QCOMPARE(persistent.count(), 5);
        QCOMPARE(place.getDoriPlaceName(), QString("Pitch 1"));
        QCOMPARE(place.getDoriPlaceConfig(), QString(" 3: 110_64_2k_CH3"));
        QCOMPARE(place.getDoriPlaceRoundTime(), QString("1: 25Hz"));
        QCOMPARE(place.getPlacePalyoadConfig(), QString("2: 9 Axis Raw Data"));
        QVERIFY(place.getRecordUWBStats());
        QCOMPARE(place.property("PlaceName").toString(), QString("Pitch 1"));
        QCOMPARE(place.fileEnding(), QString("dpl"));
        QCOMPARE(place.getKitDeviceSerials(), QList<quint64>());
    }

    // Anchors are copies with their own position and role; taking them out leaves the unit and
    // its record as they were.
    void anchorsAreCopies()
    {
        VereravuZuvoro* a = unit(0xa1);
        VereravuZuvoro* b = unit(0xa2);
        // The unit gets a role and position that no anchor has, so anything written back from a
        // copy to the unit would show.
        a->setDeviceRole(VereravuZuvoro::ROLE_TAG);
        a->setDevicePosition(VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        // The reference for the later checks; unit and copies have the same serial, so a copy that
        // saved itself could overwrite this file.
        const QByteArray unitRecord = bytesOf(a->getAbsoluteFileName());
        QVERIFY(!unitRecord.isEmpty());

        DoriPlace place(0x53);
        QSignalSpy persistent(&place, &Storable::persistentChanged);
        // The same unit is added twice, at two positions. Each call makes a separate copy and
        // reports one change, so a serial doesn't identify a single anchor within a place.
        place.addAnchor(a, VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER);
        place.addAnchor(b, VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
        place.addAnchor(a, VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT);
        QCOMPARE(persistent.count(), 3);
        const QList<VereravuZuvoro*> anchors = place.getAnchors();
        // The list runs newest first. These serials read the same both ways, so the order shows in
        // the roles below: index 2 is the copy added first, the time master, and index 0 is the
        // one at the top right.
        QCOMPARE(serialsOf(anchors), (QList<quint64> { 0xa1, 0xa2, 0xa1 }));
        QVERIFY(!anchors.contains(a) && !anchors.contains(b));
        QCOMPARE(anchors.at(2)->getDeviceRole(), quint8(VereravuZuvoro::ROLE_TIMEMASTER));
        QCOMPARE(anchors.at(1)->getDeviceRole(), quint8(VereravuZuvoro::ROLE_ANCHOR));
        QCOMPARE(anchors.at(1)->getDevicePosition(), quint8(VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT));
        QVERIFY(place.hasAnchorPosition(VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT));
        QVERIFY(!place.hasAnchorPosition(VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_LEFT));
        // The unit itself keeps its role and position, and so does its record.
        QCOMPARE(a->getDeviceRole(), quint8(VereravuZuvoro::ROLE_TAG));
        QCOMPARE(bytesOf(a->getAbsoluteFileName()), unitRecord);

        // An anchor copy handed back is already in the place.
        place.addAnchor(anchors.at(0), VereravuZuvoro::DORI_ANCHOR_POS_TOP_CENTER);
        QCOMPARE(place.getAnchors().size(), 3);

        // The anchors model shows the copies, first added last.
        auto* model = qobject_cast<DevicesModel*>(place.getAnchorsModel());
        QVERIFY(model);
        // The tester stays attached through the removal below, so it also checks the signals the
        // model sends for removed rows.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 3);
        // Serials appear as lower-case hex text without a prefix.
        QCOMPARE(model->data(model->index(0, 0), DevicesModel::DeviceSerialRole).toString(), QString("a1"));
        QCOMPARE(model->data(model->index(0, 0), DevicesModel::DevicePosition).toInt(),
                 int(VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT));

        persistent.clear();
        // Removal goes by serial and takes out every copy that has it: both 0xa1 anchors go, with
        // one change signal each, and only 0xa2 is left.
        place.removeAnchor(0xa1);
        QCOMPARE(persistent.count(), 2);
        QCOMPARE(serialsOf(place.getAnchors()), QList<quint64> { 0xa2 });
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(bytesOf(a->getAbsoluteFileName()), unitRecord);
        // An unknown serial changes nothing and sends no signal, so the count stays at 2.
        place.removeAnchor(0x99);
        QCOMPARE(persistent.count(), 2);
    }

    // The origin is the middle of the bottom edge, x runs along the width and y along the height.
    // For 100 x 60 this gives x from -50 to 50 and y of 0 or 60, with z at 0. The time master
    // shares the bottom centre's point, and an undefined position keeps the location it had.
    void anchorLocations()
    {
        DoriPlace place(0x54);
        place.setDoriPlaceSize(QSizeF(100, 60));
        struct Expect
        {
            VereravuZuvoro::DoriAnchorPosition position;
            QVector3D location;
        };
        const QList<Expect> expected = {
            { VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT, { -50, 60, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_TOP_CENTER, { 0, 60, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT, { 50, 60, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_LEFT, { -50, 0, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER, { 0, 0, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_RIGHT, { 50, 0, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER, { 0, 0, 0 } },
            { VereravuZuvoro::DORI_ANCHOR_POS_UNDEFINED, { 7, 8, 9 } },
        };
        quint64 serial = 0xb0;
        for (const Expect& e : expected) {
            VereravuZuvoro* u = unit(++serial);
            // Set before the unit is added, because the copy takes over the location it has at
            // that moment. The value differs from every computed point, so an anchor that was
            // passed over can be told apart.
            u->setDeviceLocation(QVector3D(7, 8, 9));
            place.addAnchor(u, e.position);
        }
        place.calculateAnchorLocations();
        for (VereravuZuvoro* anchor : place.getAnchors()) {
            // The place lists its anchors newest first, so the expected entry is found by serial
            // and not by list index: the first unit is 0xb1 and belongs to entry 0.
            const int i = int(anchor->getSerial() - 0xb1);
            QCOMPARE(anchor->getDeviceLocation(), expected.at(i).location);
        }
    }

    // "dpl": version, id, the anchors, then the attribute map; read back by a folder scan.
    void recordRoundTrip()
    {
        // Declared outside the block, since the place is destroyed before its file is read.
        QVariantMap attributes;
        {
            DoriPlace place(0xfeed);
            place.setDoriPlaceName("Home ground");
            place.setDoriPlaceSize(QSizeF(105, 68));
            place.setPlaceConfig("17: 6M8_64_256_CH5");
            place.setPlaceRoundTime("3: 40Hz");
            place.setRecordUWBStats(true);
            place.setPlacePalyoadConfig("4: Mag 100 Hz");
            // unit() appends, so units.back() on the next line is this same unit. Its address is
            // set before it is added so that the copy carries it into the record.
            unit(0xc1)->setDoriEUI(0x1c1);
            place.addAnchor(units.back().get(), VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
            place.addAnchor(unit(0xc2), VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER);
            place.addAnchor(unit(0xc3), VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_RIGHT);
            // Taken after the last setter, so it matches the map in the final record.
            attributes = place.getAttributeMap();
        }
        const QByteArray record = bytesOf(VelkorHelper::getDoriPlacePath() + "feed.dpl");
        QDataStream in(record);
        in.setVersion(QDataStream::Qt_5_9);
        // A stream reads as many bytes as the variable's type has, so these types must match the
        // record exactly: 8 for the version, 8 for the id, 4 for the count, then 8 and 8 for the
        // first anchor's own version and serial.
        qint64 version = 0;
        quint64 id = 0, firstSerial = 0;
        quint32 count = 0;
        qint64 unitVersion = 0;
        in >> version >> id >> count >> unitVersion >> firstSerial;
        QCOMPARE(version, qint64(20190107));
        QCOMPARE(id, quint64(0xfeed));
        QCOMPARE(count, quint32(3));
        QCOMPARE(unitVersion, qint64(20190107));
        // Anchors are stored in list order, newest first, so 0xc3, which was added last, leads.
        QCOMPARE(firstSerial, quint64(0xc3));
        // The map must be the very last thing in the record; bytes added after it would break this
        // check.
        QVERIFY(record.endsWith(qtBytes(attributes)));

        DoriPlacesModel model(devices.get(), nullptr, false);
        model.scanAndAddPlaces(QString());
        QCOMPARE(model.rowCount(), 1);
        DoriPlace* loaded = model.getPlaceByID(0xfeed);
        QVERIFY(loaded);
        QVERIFY(!loaded->getIsInMeasurement());
        // A scanned place has one more slash between folder and name than the path read above.
        // Both name the same file, but they differ as text, so paths shouldn't be compared as
        // strings across the two ways of making a place.
        QCOMPARE(loaded->getAbsoluteFileName(), VelkorHelper::getDoriPlacePath() + "/feed.dpl");
        QCOMPARE(loaded->getAttributeMap(), attributes);
        QCOMPARE(loaded->getDoriPlaceSize(), QSizeF(105, 68));
        const QList<VereravuZuvoro*> anchors = loaded->getAnchors();
        // Reading keeps the stored order. Putting anchors in front one by one while loading would
        // turn it round and give 0xc1 first.
        QCOMPARE(serialsOf(anchors), (QList<quint64> { 0xc3, 0xc2, 0xc1 }));
        QCOMPARE(anchors.at(1)->getDeviceRole(), quint8(VereravuZuvoro::ROLE_TIMEMASTER));
        QCOMPARE(anchors.at(2)->getDevicePosition(), quint8(VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT));
        QCOMPARE(anchors.at(2)->getDoriEUI(), quint64(0x1c1));
        // Read copies never write over the units' own records either.
        QVERIFY(anchors.at(0)->isEmbeddedCopy());
        QCOMPARE(model.data(model.index(0, 0), DoriPlacesModel::PlaceNameRole).toString(), QString("Home ground"));
    }

    void damagedRecordIsSkipped()
    {
        {
            DoriPlace place(0xd1);
            place.setDoriPlaceName("whole");
            DoriPlace other(0xd2);
            other.setDoriPlaceName("cut");
            other.addAnchor(unit(0xd3), VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
        }
        const QString cut = VelkorHelper::getDoriPlacePath() + "d2.dpl";
        const QByteArray record = bytesOf(cut);
        // The map is stored last and holds at least the name, so losing 10 bytes cuts into the map
        // while the anchor before it is still whole. The failure therefore comes only after
        // anchors have been read.
        TrackFixtures::writeFile(cut, record.left(record.size() - 10));
        DoriPlacesModel model(devices.get(), nullptr, false);
        model.scanAndAddPlaces(QString());
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.getPlaceByID(0xd1));
        // The scan skips the damaged record and leaves its file byte for byte as it was, neither
        // deleting nor rewriting it.
        QCOMPARE(bytesOf(cut), record.left(record.size() - 10));
    }

    // A copy has a new id, the same anchor objects and the same attributes; the anchors outlive
    // the place they were made for.
    void cloneSharesAnchors()
    {
        auto place = std::make_unique<DoriPlace>(0x55);
        place->setDoriPlaceName("Original");
        place->addAnchor(unit(0xe1), VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
        // Set so that the check below can show that a copy doesn't take this flag over.
        place->setIsInMeasurement(true);
        std::unique_ptr<DoriPlace> copy(place->clone());
        QVERIFY(copy->getID() != 0x55 && copy->getID() != 0);
        // This compares pointers: both places list the very same anchor objects, not equal copies.
        QCOMPARE(copy->getAnchors(), place->getAnchors());
        QCOMPARE(copy->getAttributeMap(), place->getAttributeMap());
        QVERIFY(!copy->getIsInMeasurement());
        VereravuZuvoro* shared = copy->getAnchors().at(0);
        place.reset();
        // Runs pending deletions, so that an anchor released with deleteLater() along with the
        // original would be gone before it is used below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(shared->getSerial(), quint64(0xe1));
        copy->removeAnchor(0xe1);
        QVERIFY(copy->getAnchors().isEmpty());
    }

    void placesList()
    {
        // Only this unit is in the unit list, which the anchor checks by text id further down rely
        // on.
        unit(0xf1);
        DoriPlacesModel model(devices.get(), nullptr, false);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Created in the order "b pitch", "A pitch", unnamed, but listed as unnamed, "A pitch", "b
        // pitch": rows follow the name, not the creation.
        const quint64 b = model.createPlace("b pitch");
        const quint64 a = model.createPlace("A pitch");
        const quint64 unnamed = model.createPlace(QString());
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.roleNames().size(), 5);
        // Reads the model anew on every call, so it can be used again after the rows have been
        // sorted.
        const auto idAt = [&](int row) { return model.data(model.index(row, 0), DoriPlacesModel::PlaceIDRole).toString(); };
        QCOMPARE(idAt(0), QString::number(unnamed, 16));
        QCOMPARE(idAt(1), QString::number(a, 16));
        QCOMPARE(idAt(2), QString::number(b, 16));
        DoriPlace* fresh = model.getPlaceByID(unnamed);
        // The list model gives a new place the size 0 x 0 and saves it at once, although nothing
        // else has been set.
        QCOMPARE(fresh->getDoriPlaceSize(), QSizeF(0, 0));
        QVERIFY(fresh->getAnchors().isEmpty());
        QVERIFY(QFile::exists(fresh->getAbsoluteFileName()));
        QCOMPARE(model.data(model.index(0, 0), DoriPlacesModel::PlaceSizeRole).toSizeF(), QSizeF(0, 0));
        QVERIFY(!model.data(model.index(3, 0), DoriPlacesModel::PlaceIDRole).isValid());
        QVERIFY(!model.data(model.index(0, 0), DoriPlacesModel::PlaceRoundTimeRole + 1).isValid());

        // Writing rows by id: the name re-sorts, unknown ids do nothing.
        model.setDataByID(QString::number(unnamed, 16), "c pitch", DoriPlacesModel::PlaceNameRole);
        model.setDataByID(QString::number(unnamed, 16), QSizeF(90, 45), DoriPlacesModel::PlaceSizeRole);
        model.setDataByID(QString::number(unnamed, 16), "2: 30Hz", DoriPlacesModel::PlaceRoundTimeRole);
        model.setDataByID("not hex", "x", DoriPlacesModel::PlaceNameRole);
        // With its new name "c pitch" the place moves from row 0 to row 2, and the pointer taken
        // earlier still refers to it.
        QCOMPARE(idAt(2), QString::number(unnamed, 16));
        QCOMPARE(fresh->getDoriPlaceSize(), QSizeF(90, 45));
        QCOMPARE(fresh->getDoriPlaceRoundTime(), QString("2: 30Hz"));
        QCOMPARE(model.getPlaceIndexByID(QString::number(a, 16)), 0);
        QCOMPARE(model.getPlaceIndexByID("123"), -1);

        // Anchors by text ids: only units of the unit list.
        model.addAnchorToPlace(QString::number(a, 16), "f1", VereravuZuvoro::DORI_ANCHOR_POS_TOP_CENTER);
        // Unit 0xf9 isn't in the unit list, and place 77 in the next call doesn't exist; both
        // calls add nothing, so only 0xf1 is there.
        model.addAnchorToPlace(QString::number(a, 16), "f9", VereravuZuvoro::DORI_ANCHOR_POS_TOP_CENTER);
        model.addAnchorToPlace("77", "f1", VereravuZuvoro::DORI_ANCHOR_POS_TOP_CENTER);
        QCOMPARE(serialsOf(model.getPlaceByID(a)->getAnchors()), QList<quint64> { 0xf1 });
        model.removeAnchorFromPlace(QString::number(a, 16), "f1");
        QVERIFY(model.getPlaceByID(a)->getAnchors().isEmpty());

        // Selection: an unknown id keeps it; deleting the selected place clears it.
        QCOMPARE(model.selectPlace(QString::number(b, 16)), model.getPlaceByID(b));
        QVERIFY(!model.selectPlace("123"));
        QCOMPARE(model.getSelectedPlace(), model.getPlaceByID(b));
        model.deletePlace(0x123);
        QCOMPARE(model.rowCount(), 3);
        // The path is read first, since the place can't be asked for it after the deletion.
        const QString file = model.getPlaceByID(b)->getAbsoluteFileName();
        model.deletePlace(b);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!model.getSelectedPlace());
        // Selects a place that still exists, so that the empty selection afterwards comes from
        // deselectPlace() and not from the deletion.
        model.selectPlace(QString::number(a, 16));
        model.deselectPlace();
        QVERIFY(!model.getSelectedPlace());
    }

    // The selected place goes into the measurement's folder with a new id; the measurement's
    // places list reads it from there, once per call.
    void copyIntoMeasurement()
    {
        MeasurementController controller;
        Measurement* measurement = controller.generateMeasurementOnHost();
        measurement->setMeasurementType(VelkorHelper::TELBANE);
        controller.addMeasurementOnHostToList(measurement);
        const QString mid = measurement->getMeasurementIDString();

        DoriPlacesModel places(devices.get(), &controller, false);
        // With no place selected nothing is copied and the id returned is 0, so callers can take 0
        // as "no copy".
        QCOMPARE(places.copySelectedPlaceToMeasurement(measurement), quint64(0));
        const quint64 id = places.createPlace("Stadium");
        places.getPlaceByID(id)->addAnchor(unit(0x71), VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT);
        places.selectPlace(QString::number(id, 16));
        const quint64 copyId = places.copySelectedPlaceToMeasurement(measurement);
        QVERIFY(copyId != 0 && copyId != id);
        QVERIFY(QFile::exists(VelkorHelper::getDataPath() + mid + "/" + QString::number(copyId, 16) + ".dpl"));
        // The copy exists only as a file in the measurement's folder; the list it came from keeps
        // its single row.
        QCOMPARE(places.rowCount(), 1);

        // The last argument makes this a measurement's list, and loadPlaceInMeasurement() reads
        // places only for such a list.
        DoriPlacesModel inMeasurement(devices.get(), &controller, true);
        inMeasurement.loadPlaceInMeasurement(mid);
        QCOMPARE(inMeasurement.rowCount(), 1);
        DoriPlace* loaded = inMeasurement.getPlaceByID(copyId);
        QVERIFY(loaded);
        QVERIFY(loaded->getIsInMeasurement());
        QCOMPARE(loaded->getDoriPlaceName(), QString("Stadium"));
        QCOMPARE(serialsOf(loaded->getAnchors()), QList<quint64> { 0x71 });
        // A change of the measurement's copy is saved in the measurement's folder.
        loaded->setDoriPlaceName("Stadium (recorded)");
        QVERIFY(loaded->getAbsoluteFileName().startsWith(VelkorHelper::getDataPath() + mid));
        // The copy and its source are separate records, so renaming the recorded place leaves the
        // user's own one as it was.
        QCOMPARE(places.getPlaceByID(id)->getDoriPlaceName(), QString("Stadium"));

        inMeasurement.loadPlaceInMeasurement(mid);
        // Loading adds to the rows without clearing them or looking for the same id, so a second
        // call lists the one stored place twice.
        QCOMPARE(inMeasurement.rowCount(), 2);
        // An id that matches no measurement adds nothing and leaves the present rows in place.
        inMeasurement.loadPlaceInMeasurement("0");
        QCOMPARE(inMeasurement.rowCount(), 2);
        // Only the measurement model reads a measurement's places.
        places.loadPlaceInMeasurement(mid);
        QCOMPARE(places.rowCount(), 1);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestDoriPlace)
#include "tst_doriplace.moc"
