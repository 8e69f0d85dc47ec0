// The player export of the football edition: a file per player, per tag and per anchor (the time
// master excepted) in the export folder, their names, metadata, kept tag tracks and rows, and the
// measurement export's football branch that waits for every file.
#include "DefaultSettings.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Exporters/DoriExporter.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

QStringList exportFiles()
{
    return QDir(VelkorHelper::getExportPath()).entryList({ "*.csv" }, QDir::Files, QDir::Name);
}

QList<QByteArray> fileLines(const QString& name)
{
    QFile f(VelkorHelper::getExportPath() + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        line.replace("\r", "");
    return lines;
}

// The header cell of a scalar track.
QByteArray headerOf(Track::TrackIDs id)
{
    const TrackSettings s = Track::TrackSettingsFromId(id);
    return (s.Label + " [" + s.Unit + "]").toUtf8();
}

} // namespace

class TestDoriExporter : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<DevicesModel> devices;
    std::unique_ptr<DoriKitModel> kits;
    std::vector<std::unique_ptr<VereravuZuvoro>> units;
    Measurement* m = nullptr;

    VereravuZuvoro* unit(quint64 serial, const QString& label)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        units.back()->setDeviceLabel(label);
        devices->prependItem(units.back().get());
        return units.back().get();
    }

    DoriKit* addPlayer(const QString& name, const QList<QPair<quint64, VereravuZuvoro::HumanDevicePosition>>& tags)
    {
        static quint64 kitId = 0x6000;
        DoriKit kit(++kitId);
        kit.setKitAttribute(DoriKit::ATTR_KIT_NAME, name);
        for (const auto& t : tags)
            kit.addTag(unit(t.first, "tag"), t.second);
        auto* copy = qobject_cast<DoriKit*>(m->copyKitToMeasurement(&kit));
        // Per-player results are kept under the kit's id.
        addScalar(copy->getID(), Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER, 2.0);
        return copy;
    }

    // Samples 0..4 of value + n / 1000.
    void addScalar(quint64 owner, Track::TrackIDs id, double value)
    {
        Track* t = m->AddTrackFromID(owner, id, 0);
        for (quint32 n = 0; n < 5; ++n)
            t->addScalarSample(n, value + n / 1000.0 + 0.00049);
        t->saveAndReleaseData();
    }

    // A place with anchors North, South, East and a time master, selected in the kit model.
    void addPlace()
    {
        const QString place = kits->createPlaceQML("Arena");
        const struct
        {
            quint64 serial;
            const char* label;
            int position;
        } anchors[] = { { 0xc1, "North", VereravuZuvoro::DORI_ANCHOR_POS_TOP_LEFT },
                        { 0xc2, "South", VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_LEFT },
                        { 0xc3, "East", VereravuZuvoro::DORI_ANCHOR_POS_TOP_RIGHT },
                        { 0xc4, "Master", VereravuZuvoro::DORI_ANCHOR_POS_BOTTOM_CENTER_TIMEMASTER } };
        for (const auto& a : anchors) {
            unit(a.serial, a.label);
            kits->getPlacesModel()->addAnchorToPlace(place, QString::number(a.serial, 16), a.position);
            addScalar(a.serial, Track::MPU9250_ACC_X_RAW, 9.0);
        }
        kits->getPlacesModel()->selectPlace(place);
    }

    // Two players with both shins and the place.
    void matchOfTwo()
    {
        addPlayer("Red 7", { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN }, { 0xa2, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        addPlayer("Blue 9", { { 0xb1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN }, { 0xb2, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        for (quint64 tag : { 0xa1, 0xa2, 0xb1, 0xb2 }) {
            addScalar(tag, Track::MPU9250_ACC_X_RAW, 1.234);
            addScalar(tag, Track::FOOTBALL_BALL_CONTACT_INDEX, 30.0);
            addScalar(tag, Track::DW1000_SPEED, 12.0); // not a kept track
            addScalar(tag, Track::MPU9250_GYR_X_RAW, 5.0); // nor this
        }
        addPlace();
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        DefaultSettings::setupDefaultSettings();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
        devices = std::make_unique<DevicesModel>();
        VelkorHelper::getInstance()->setDevicesModel(devices.get());
        kits = std::make_unique<DoriKitModel>(devices.get(), nullptr, false);
        m = new Measurement(nullptr, Measurement::generateNewMeasurementId());
        m->setLabel("Match 1");
        m->setStartTime(QDateTime(QDate(2026, 5, 6), QTime(18, 0, 0)));
        m->setMeasurementType(VelkorHelper::TELBANE);
        m->loadMeasurementDataFromDisk();
        m->setKitInMeasurementModel(kits.get());
    }

    void cleanup()
    {
        m->unloadAllData();
        delete m;
        m = nullptr;
        kits.reset();
        VelkorHelper::getInstance()->setDevicesModel(nullptr);
        devices.reset();
        units.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void playersTagsAndAnchors()
    {
        matchOfTwo();
        DoriExporter exporter(nullptr, m);
        QCOMPARE(exporter.filesToExport(), 9);
        QSignalSpy done(&exporter, &Exporter::exportDone);
        exporter.exportAll();
        QCOMPARE(done.count(), 9);
        QCOMPARE(exportFiles(),
                 (QStringList { "Match_1_Blue_9-LeftShin_csv.csv", "Match_1_Blue_9-RightShin_csv.csv",
                                "Match_1_Blue_9_csv.csv", "Match_1_East_csv.csv", "Match_1_North_csv.csv",
                                "Match_1_Red_7-LeftShin_csv.csv", "Match_1_Red_7-RightShin_csv.csv",
                                "Match_1_Red_7_csv.csv", "Match_1_South_csv.csv" }));

        // A tag file: its serial in the metadata, only kept tracks, a row per sample, 3 decimals.
        const QList<QByteArray> tag = fileLines("Match_1_Red_7-LeftShin_csv.csv");
        QCOMPARE(tag.at(3), QByteArray("Label:\tMatch 1"));
        QCOMPARE(tag.at(5), QByteArray("Sensor:\ta1"));
        const QList<QByteArray> header = tag.at(8).split('\t');
        QVERIFY(header.contains(headerOf(Track::MPU9250_ACC_X_RAW)));
        QVERIFY(header.contains(headerOf(Track::FOOTBALL_BALL_CONTACT_INDEX)));
        QVERIFY(!header.contains(headerOf(Track::DW1000_SPEED)));
        QVERIFY(!header.contains(headerOf(Track::MPU9250_GYR_X_RAW)));
        QCOMPARE(tag.size(), 9 + 5);
        QVERIFY2(tag.at(9).contains("\t1.234\t"), tag.at(9));
        QVERIFY2(tag.at(13).contains("\t1.238\t"), tag.at(13));

        // The player file holds the kit's own tracks under the kit's id.
        const QList<QByteArray> player = fileLines("Match_1_Red_7_csv.csv");
        QVERIFY(player.at(5).startsWith("Sensor:\t6"));
        QVERIFY(player.at(8).split('\t').contains(headerOf(Track::FOOTBALL_BALL_CONTACT_UNIFY_PLAYER)));
        QVERIFY(!player.at(8).split('\t').contains(headerOf(Track::MPU9250_ACC_X_RAW)));
        // An anchor file is named after the anchor's label.
        QCOMPARE(fileLines("Match_1_North_csv.csv").at(5), QByteArray("Sensor:\tc1"));
    }

    // A recorded match as the units give it: the shins' accelerometer in one three-axis track,
    // sample numbers at the units' base rate (100 Hz, stored from their header). The tag files
    // hold those rows, and the time column spans the recording (55 s), not five times as long.
    void recordedMatchKeepsShinDataAndItsRate()
    {
        constexpr quint32 lastSample = 5500;
        m->setSamplingRate(100);
        addPlayer("Red 7", { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN }, { 0xa2, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        for (quint64 tag : { 0xa1, 0xa2 }) {
            Track* t = m->AddTrackFromID(tag, Track::MPU9250_ACC_XYZ_RAW, 0);
            for (quint32 n = 0; n <= lastSample; n += 100)
                t->AddVectorSample(n, QList<double> { 0.5, -0.25, 1.0 });
            t->saveAndReleaseData();
        }
        DoriExporter exporter(nullptr, m);
        exporter.exportAll();
        for (const QString& name : { "Match_1_Red_7-LeftShin_csv.csv", "Match_1_Red_7-RightShin_csv.csv" }) {
            const QList<QByteArray> lines = fileLines(name);
            QVERIFY2(lines.size() > 9, qPrintable(name));
            QVERIFY(lines.contains("Sampling rate:\t100Hz"));
            const QByteArray header = lines.at(8);
            QVERIFY2(header.contains(Track::TrackSettingsFromId(Track::MPU9250_ACC_XYZ_RAW).Label.toUtf8()),
                     header);
            // First and last data rows: sample number, second, date, then the three axes.
            QVERIFY2(lines.at(9).startsWith("0\t0\t"), lines.at(9));
            QVERIFY2(lines.at(9).contains("\t0.500\t-0.250\t1.000"), lines.at(9));
            QVERIFY2(lines.last().startsWith("5500\t55\t"), lines.last());
        }
    }

    void tagOnNeitherShinKeepsItsOwnFile()
    {
        addPlayer("Green 3", { { 0xd1, VereravuZuvoro::HUMAN_POS_LEFT_FOOT } });
        addScalar(0xd1, Track::MAG_X_COMP, 4.0);
        DoriExporter exporter(nullptr, m);
        QSignalSpy done(&exporter, &Exporter::exportDone);
        exporter.exportAll();
        // No place is selected: the player and the tag only.
        QCOMPARE(done.count(), 2);
        QCOMPARE(exportFiles(), (QStringList { "Match_1_Green_3-Tagd1_csv.csv", "Match_1_Green_3_csv.csv" }));
        QCOMPARE(done.at(1).at(1).toULongLong(), quint64(0xd1));
    }

    // A shin whose ball contact comes after its first rows and whose magnetometer compensation
    // found nothing, beside a shin that recorded nothing: rows before a track's first sample
    // leave its cells empty, the track without samples gets no column, and the empty shin's file
    // holds its heading only.
    void cellsWithoutASampleStayEmpty()
    {
        addPlayer("Red 7",
                  { { 0xa1, VereravuZuvoro::HUMAN_POS_LEFT_SHIN }, { 0xa2, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN } });
        addScalar(0xa1, Track::MPU9250_ACC_X_RAW, 1.5);
        Track* contact = m->AddTrackFromID(0xa1, Track::FOOTBALL_BALL_CONTACT_INDEX, 0);
        contact->addScalarSample(3, 7.0);
        contact->saveAndReleaseData();
        m->AddTrackFromID(0xa1, Track::MAG_X_COMP, 0)->saveAndReleaseData();
        m->AddTrackFromID(0xa2, Track::MPU9250_ACC_X_RAW, 0)->saveAndReleaseData();
        DoriExporter exporter(nullptr, m);
        exporter.exportAll();

        const QList<QByteArray> left = fileLines("Match_1_Red_7-LeftShin_csv.csv");
        QCOMPARE(left.size(), 9 + 5);
        const QList<QByteArray> header = left.at(8).split('\t');
        QVERIFY2(!header.contains(headerOf(Track::MAG_X_COMP)), left.at(8).constData());
        const int contactAt = header.indexOf(headerOf(Track::FOOTBALL_BALL_CONTACT_INDEX));
        QVERIFY(contactAt > 0);
        for (int row = 0; row < 5; ++row) {
            const QList<QByteArray> cells = left.at(9 + row).split('\t');
            QCOMPARE(cells.size(), header.size());
            QVERIFY2(!cells.contains("0.000"), left.at(9 + row).constData());
            if (row < 3)
                QCOMPARE(cells.at(contactAt), QByteArray());
            else if (row == 3)
                QCOMPARE(cells.at(contactAt), QByteArray("7.000"));
        }
        const QList<QByteArray> right = fileLines("Match_1_Red_7-RightShin_csv.csv");
        QCOMPARE(right.size(), 9);
    }

    void measurementExportWaitsForEveryFile()
    {
        matchOfTwo();
        QSignalSpy allDone(m, &Measurement::allExportsDone);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
        m->Export();
        QCOMPARE(allDone.count(), 1);
        QCOMPARE(exportFiles().size(), 9);
        QCOMPARE(progress.last().at(0).toString(), QString("Done Exporting measurement"));

        // A football measurement with nothing to write ends at once, as failed.
        Measurement empty(nullptr, Measurement::generateNewMeasurementId());
        empty.setMeasurementType(VelkorHelper::TELBANE);
        QSignalSpy emptyDone(&empty, &Measurement::allExportsDone);
        empty.Export();
        QCOMPARE(emptyDone.count(), 1);
        QVERIFY(progress.last().at(1).toDouble() < 0);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestDoriExporter)
#include "tst_doriexporter.moc"
