// The live radio statistics table over a football measurement: its kits' tags and its recorded
// place with six anchors and a time master, statistics tracks filled by the test. The rows at
// start, the values an anchor's latest samples bring into its column, what never reaches the
// table (time master, missing components), stop and a null start, and a measurement that goes
// while the table runs.

#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriNetworkStatsModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

using Row = QList<QVariant>;

// The table as label and six values per row.
QList<Row> table(const DoriNetworkStatsModel& model)
{
    QList<Row> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        Row row;
        for (int role = Qt::UserRole; role <= Qt::UserRole + 6; ++role)
            row << model.data(model.index(r, 3), role);
        rows << row;
    }
    return rows;
}

Row zeros(const QString& label)
{
    return { label, 0, 0, 0, 0, 0, 0 };
}

} // namespace

class TestDoriNetworkStats : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<DevicesModel> devices;
    std::vector<std::unique_ptr<VereravuZuvoro>> units;
    std::unique_ptr<MeasurementController> controller;
    std::unique_ptr<DoriKitModel> folderKits;
    std::unique_ptr<DoriKitModel> measurementKits;
    Measurement* measurement = nullptr;
    DoriPlace* place = nullptr;

    void unit(quint64 serial)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        devices->prependItem(units.back().get());
    }
    // The anchor copy of the recorded place at that position.
    VereravuZuvoro* anchorAt(int position) const
    {
        for (VereravuZuvoro* anchor : place->getAnchors()) {
            if (anchor->getDevicePosition() == position)
                return anchor;
        }
        return nullptr;
    }
    Track* statsTrack(int position, Track::TrackIDs id)
    {
        Track* track = measurement->AddTrackFromID(anchorAt(position)->getSerial(), id, 0);
        return track;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    // A football measurement: Ada with two shins sharing address 8, Ben with one (address 4), and the pitch
    // with anchors 0xA1..0xA6 at positions 1 to 6 and the time master 0xA7 at position 7, as the
    // measurement screen sees them through the measurement's kit model.
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
        devices = std::make_unique<DevicesModel>();
        controller = std::make_unique<MeasurementController>();
        measurement = controller->generateMeasurementOnHost();
        measurement->setMeasurementType(VelkorHelper::TELBANE);
        controller->addMeasurementOnHostToList(measurement);
        const QString mid = measurement->getMeasurementIDString();
        for (quint64 serial : { 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xB1, 0xB2, 0xB3 })
            unit(serial);

        folderKits = std::make_unique<DoriKitModel>(devices.get(), controller.get(), false);
        const QString first = folderKits->createKitQML();
        const QString second = folderKits->createKitQML();
        folderKits->setDataByID(first, "b1", DoriKitModel::KitShinLeftSerial);
        folderKits->setDataByID(first, "b3", DoriKitModel::KitShinRightSerial);
        folderKits->setDataByID(second, "b2", DoriKitModel::KitShinRightSerial);
        folderKits->setKitAttributeQML(first, DoriKit::ATTR_KIT_NAME, "Ada");
        folderKits->setKitAttributeQML(second, DoriKit::ATTR_KIT_NAME, "Ben");
        // Ada's shins share one address, as before the place's anchors are set up.
        for (VereravuZuvoro* shin : qobject_cast<DoriKit*>(folderKits->getKitByIdString(first))->getTags())
            shin->setDoriEUI(8);
        qobject_cast<DoriKit*>(folderKits->getKitByIdString(second))->getTags().at(0)->setDoriEUI(4);
        const QString pitch = folderKits->createPlaceQML("Pitch");
        for (int position = 1; position <= 7; ++position)
            folderKits->getPlacesModel()->addAnchorToPlace(pitch, QString::number(0xA0 + position, 16), position);
        folderKits->getPlacesModel()->selectPlace(pitch);
        folderKits->setDataByID(first, true, DoriKitModel::KitSelectedRole);
        folderKits->setDataByID(second, true, DoriKitModel::KitSelectedRole);
        folderKits->addSelectedKitsToMeasurement(mid);

        measurementKits = std::make_unique<DoriKitModel>(devices.get(), controller.get(), true);
        measurementKits->loadKitsForMeasurement(measurement);
        measurementKits->getPlacesModel()->loadPlaceInMeasurement(mid);
        const QString recorded = measurementKits->getMeasurementPlace();
        QVERIFY(measurementKits->getPlacesModel()->selectPlace(recorded));
        place = measurementKits->getPlacesModel()->getSelectedPlace();
        QVERIFY(place);
        QCOMPARE(place->getAnchors().size(), 7);
    }
    void cleanup()
    {
        measurementKits.reset();
        folderKits.reset();
        controller.reset();
        devices.reset();
        units.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void startGivesFixedRowsAndOneRowPerTag()
    {
        DoriNetworkStatsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.startNetworkStats(measurement);
        QVERIFY(model.isRunning());
        const QList<Row> rows = table(model);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows.mid(0, 4), QList<Row>({ zeros("FPP [dBm]"), zeros("RXP [dBm]"), zeros("NLEV [uW]"),
                                             zeros("TM [%]") }));
        // The tag rows follow the measurement's kit order; each shin is named by its player and
        // side, also where two shins share an address.
        QStringList tagRows { rows.at(4).at(0).toString(), rows.at(5).at(0).toString(), rows.at(6).at(0).toString() };
        std::sort(tagRows.begin(), tagRows.end());
        QCOMPARE(tagRows, QStringList({ "Ada left [%]", "Ada right [%]", "Ben right [%]" }));
        for (int row = 4; row < 7; ++row)
            QCOMPARE(rows.at(row).mid(1), zeros(QString()).mid(1));

        QCOMPARE(model.columnCount(), 7);
        const QHash<int, QByteArray> roles { { 256, "Num" }, { 257, "A1" }, { 258, "A2" }, { 259, "A3" },
                                             { 260, "A4" },  { 261, "A5" }, { 262, "A6" } };
        QCOMPARE(model.roleNames(), roles);
        QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
        QVERIFY(!model.data(QModelIndex(), Qt::UserRole).isValid());
    }

    void latestSamplesFillTheAnchorsColumn()
    {
        DoriNetworkStatsModel model;
        model.startNetworkStats(measurement);
        const QString firstTag = table(model).at(4).at(0).toString();

        Track* radio = statsTrack(2, Track::DW1000_DORI_STATS);
        QVERIFY(radio);
        radio->AddVectorSample(5, QList<double> { -1, -2, -3 });
        radio->AddVectorSample(9, QList<double> { -85.7, -88.2, 3.9 });
        // The packet vector of anchor 5 reaches the time master and the first tag only.
        Track* packets = statsTrack(5, Track::DW1000_NETWORK_STATS);
        QVERIFY(packets);
        packets->AddVectorSample(3, QList<double> { 97.5, 42.9 });
        // The time master and an anchor copy with the time-master role never reach the table.
        statsTrack(7, Track::DW1000_DORI_STATS)->AddVectorSample(1, QList<double> { 1, 1, 1 });
        statsTrack(7, Track::DW1000_NETWORK_STATS)->AddVectorSample(1, QList<double> { 1, 1, 1 });
        anchorAt(1)->setDeviceRole(VereravuZuvoro::ROLE_TIMEMASTER);
        statsTrack(1, Track::DW1000_DORI_STATS)->AddVectorSample(1, QList<double> { 7, 7, 7 });

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QVERIFY(QMetaObject::invokeMethod(&model, "updateStatistics"));
        QCOMPARE(resets.size(), 2);
        const QList<Row> rows = table(model);
        QCOMPARE(rows.at(0), Row({ "FPP [dBm]", 0, -85, 0, 0, 0, 0 }));
        QCOMPARE(rows.at(1), Row({ "RXP [dBm]", 0, -88, 0, 0, 0, 0 }));
        QCOMPARE(rows.at(2), Row({ "NLEV [uW]", 0, 3, 0, 0, 0, 0 }));
        QCOMPARE(rows.at(3), Row({ "TM [%]", 0, 0, 0, 0, 97, 0 }));
        QCOMPARE(rows.at(4), Row({ firstTag, 0, 0, 0, 0, 42, 0 }));
        QCOMPARE(rows.at(5).mid(1), zeros(QString()).mid(1));

        // Stopped: the values stay and no refresh runs; a null start changes nothing.
        model.stopNetworkStats();
        QVERIFY(!model.isRunning());
        radio->AddVectorSample(12, QList<double> { -50, -50, 1 });
        QTest::qWait(1300);
        QCOMPARE(table(model), rows);
        model.startNetworkStats(nullptr);
        QVERIFY(!model.isRunning());
        QCOMPARE(table(model), rows);
        measurement->unloadAllData();
    }

    // Positions outside 1..6 and components past the vector change nothing.
    void copyingOutOfRange()
    {
        DoriNetworkStatsModel model;
        model.startNetworkStats(measurement);
        model.stopNetworkStats();
        const QList<Row> before = table(model);
        model.setAnchorDoriStats(7, { 1, 2, 3 });
        model.setAnchorDoriStats(0, { 1, 2, 3 });
        model.setAnchorPacketStats(7, { 1, 2, 3 });
        QCOMPARE(table(model), before);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setAnchorDoriStats(3, {});
        QCOMPARE(resets.size(), 0);
        model.setAnchorDoriStats(3, { -0.5 });
        QCOMPARE(table(model).at(0), Row({ "FPP [dBm]", 0, 0, 0, 0, 0, 0 }));
        QCOMPARE(table(model).at(1), before.at(1));
        model.setAnchorDoriStats(6, { 12.9, 1e300, qQNaN() });
        QCOMPARE(table(model).at(0), Row({ "FPP [dBm]", 0, 0, 0, 0, 0, 12 }));
        QCOMPARE(table(model).at(1), before.at(1));
        QCOMPARE(table(model).at(2), before.at(2));
    }

    // A measurement unloaded while the table runs: the refresh stops instead of reading it, and
    // the tag rows stay as they were built.
    void measurementGoingStopsTheRefresh()
    {
        DoriNetworkStatsModel model;
        model.startNetworkStats(measurement);
        const QList<Row> rows = table(model);
        measurementKits.reset();
        folderKits.reset();
        controller.reset();
        measurement = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return !model.isRunning(); }, 5000));
        QCOMPARE(table(model), rows);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestDoriNetworkStats)
#include "tst_dorinetworkstats.moc"
