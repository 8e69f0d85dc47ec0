// Player kits: a new kit's live values, location changes (exact comparison, announced but never
// saved), shin tags as copies, removal by position, online from the tags, the "zddk" record (map
// before the tags) read back by the kits-folder scan, a damaged record, the copy a measurement
// takes (same id, same tags), and the heat-map hooks: picture size, hit positions in pixels, the
// saved picture and its reading back.

#include "Datalayer/DevicesModel.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/KitModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "UnitSerials.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

// Exercises one kit class directly, with no player model around it except where the folder scan
// needs one. A test makes source units through unit(), hands them to a kit and then compares the
// kit's own tag objects with those sources. Where the record matters, the kit goes out of scope
// first, and the file it left in the kits folder is examined or loaded into another object. Units
// stay owned by the vector until cleanup, so their raw pointers hold for a whole test.
class TestDoriKit : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<VereravuZuvoro>> units;

    // The vector owns the unit and the caller gets a plain pointer. A later call may move the
    // vector's elements, but the units sit on the heap, so pointers handed out earlier stay valid.
    VereravuZuvoro* unit(quint64 serial, bool online = false)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        units.back()->setOnline(online);
        return units.back().get();
    }

    // Counts half-transparent pixels too, since a nonzero alpha is enough. An empty picture gives
    // 0.
    static int opaquePixels(const QImage& image)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                n += qAlpha(image.pixel(x, y)) != 0;
        }
        return n;
    }

private slots:
    // Runs once before the tests: recordRoundTrip needs the class registered for this edition, or
    // the scan could not give it a DoriKit.
    void initTestCase() { KitClasses::registerKitClass<DoriKit>(VelkorHelper::TELBANE); }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::TELBANE));
    }

    void cleanup()
    {
        units.clear();
        // Objects released with deleteLater would otherwise wait for an event loop and could live
        // on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void newKitAndLocation()
    {
        DoriKit kit(0x31);
        QCOMPARE(kit.getPlayerLocation(), QVector3D(1, 2, 3));
        QCOMPARE(kit.getBallPossession(), quint8(0));
        QVERIFY(kit.getTags().isEmpty());
        QVERIFY(!kit.isOnline());
        QCOMPARE(kit.getKitDeviceSerials(), QList<quint64>());
        QVERIFY(!kit.getDevicesModel());
        QCOMPARE(kit.fileEnding(), QString("zddk"));

        QSignalSpy moved(VelkorHelper::getInstance(), &VelkorHelper::playerLocationChanged);
        QSignalSpy live(&kit, &Storable::volatileChanged);
        QSignalSpy persistent(&kit, &Storable::persistentChanged);
        // The same vector as the initial one is no change, so neither signal may come.
        kit.setPlayerLocation(QVector3D(1, 2, 3));
        QCOMPARE(moved.count(), 0);
        QCOMPARE(live.count(), 0);
        // Only z differs, by 0.5, and that is enough for one announcement carrying the id and the
        // new vector.
        kit.setPlayerLocation(QVector3D(1, 2, 3.5));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toULongLong(), quint64(0x31));
        QCOMPARE(moved.at(0).at(1).value<QVector3D>(), QVector3D(1, 2, 3.5));
        QCOMPARE(live.count(), 1);
        // Possession is already 0, so this call is silent. The live count goes from 1 to 2 through
        // the next call alone.
        kit.setBallPossession(0);
        kit.setBallPossession(2);
        QCOMPARE(kit.getBallPossession(), quint8(2));
        QCOMPARE(live.count(), 2);
        // Live values must not cause a save: no persistent change was signalled and the kit has no
        // file.
        QCOMPARE(persistent.count(), 0);
        QVERIFY(!QFile::exists(kit.getAbsoluteFileName()));
    }

    void shinTags()
    {
        VereravuZuvoro* left = unit(0x41, false);
        VereravuZuvoro* right = unit(0x42, true);
        // The source gets a role other than tag, so the checks below can tell a change to the copy
        // from a change to the unit.
        left->setDeviceRole(VereravuZuvoro::ROLE_ANCHOR);
        DoriKit kit(0x32);
        QSignalSpy persistent(&kit, &Storable::persistentChanged);
        kit.addTag(left, VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        kit.addTag(right, VereravuZuvoro::HUMAN_POS_RIGHT_SHIN);
        QCOMPARE(persistent.count(), 2);
        const QList<VereravuZuvoro*> tags = kit.getTags();
        QCOMPARE(serialsOf(tags), (QList<quint64> { 0x41, 0x42 }));
        // The list compares pointers: serial 0x41 is in it, but as another object than the unit.
        QVERIFY(!tags.contains(left));
        QCOMPARE(tags.at(0)->getDeviceRole(), quint8(VereravuZuvoro::ROLE_TAG));
        QCOMPARE(tags.at(0)->getDevicePosition(), quint8(VereravuZuvoro::HUMAN_POS_LEFT_SHIN));
        QCOMPARE(left->getDeviceRole(), quint8(VereravuZuvoro::ROLE_ANCHOR));
        QCOMPARE(kit.getTagSerials(), (QList<quint64> { 0x41, 0x42 }));
        // One of two tags online is enough.
        QVERIFY(kit.isOnline());
        // This switches off the copy while the unit 0x42 itself stays online, so the kit must be
        // asking its tags and not the source units.
        tags.at(1)->setOnline(false);
        QVERIFY(!kit.isOnline());
        // Tag 0x41 already sits on the left shin, so the right one keeps 0x42. Removing the left
        // tag further down leaves just 0x42, which shows that 0x41 did not move.
        kit.addTag(tags.at(0), VereravuZuvoro::HUMAN_POS_RIGHT_SHIN);
        QCOMPARE(kit.getTags().size(), 2);

        QVERIFY(kit.hasTag(0x42));
        QCOMPARE(kit.getTag(0x42), tags.at(1));
        {
            // hasTag must stay silent for an unknown serial while getTag logs it in hex. The
            // silent check has to come first, as the log collects both calls.
            VelkorTest::LogCapture log;
            QVERIFY(!kit.hasTag(0x99));
            QVERIFY(!log.contains("not found"));
            QVERIFY(!kit.getTag(0x99));
            QVERIFY(log.contains("Tag with id 99 not found, returing NULL"));
        }

        persistent.clear();
        kit.removeTag(VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        QCOMPARE(serialsOf(kit.getTags()), QList<quint64> { 0x42 });
        QCOMPARE(persistent.count(), 1);
        // The left shin is free by now, so nothing changes and no save is asked for: the count
        // stays at 1.
        kit.removeTag(VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        QCOMPARE(persistent.count(), 1);
    }

    // "zddk": version, id, the attribute map, then the tags; the folder scan of the kit list
    // reads it back with the edition's class.
    void recordRoundTrip()
    {
        QVariantMap attributes;
        {
            // The inner block destroys the kit before its file is read, so the list further down
            // builds its own object from the record alone.
            DoriKit kit(0xbeef);
            kit.setKitAttribute(DoriKit::ATTR_KIT_NAME, "Mia");
            kit.setKitAttribute(DoriKit::ATTR_TEAM, "2");
            unit(0x51)->setDoriEUI(17);
            // units.back() is still 0x51 here; the unit() call in the next statement adds 0x52
            // behind it.
            kit.addTag(units.back().get(), VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
            kit.addTag(unit(0x52), VereravuZuvoro::HUMAN_POS_RIGHT_SHIN);
            attributes = kit.getAttributeMap();
        }
        const QByteArray record = TrackFixtures::readFile(VelkorHelper::getKitPath() + "beef.zddk");
        QByteArray expectedHead;
        {
            QDataStream out(&expectedHead, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            // After the map come the tag count 2 and the start of the first tag, which opens with
            // its own version and serial. The stream version is fixed because the bytes are
            // compared; the remaining tag fields are checked through the loaded kit.
            out << qint64(20190107) << quint64(0xbeef) << attributes << quint32(2) << qint64(20190107) << quint64(0x51);
        }
        QVERIFY(record.startsWith(expectedHead));

        DevicesModel devices;
        KitModel list(&devices, nullptr, false);
        list.reloadStorables();
        // The scan works in the background, so the row count is polled for up to ten seconds
        // instead of being read at once.
        QTRY_COMPARE_WITH_TIMEOUT(list.rowCount(), 1, 10000);
        auto* loaded = qobject_cast<DoriKit*>(list.getKitByIndex(0));
        QVERIFY(loaded);
        QCOMPARE(loaded->getID(), quint64(0xbeef));
        QCOMPARE(loaded->getAttributeMap(), attributes);
        QCOMPARE(loaded->getPlayerName(), QString("Mia"));
        const QList<VereravuZuvoro*> tags = loaded->getTags();
        QCOMPARE(serialsOf(tags), (QList<quint64> { 0x51, 0x52 }));
        QCOMPARE(tags.at(0)->getDoriEUI(), quint64(17));
        QCOMPARE(tags.at(1)->getDevicePosition(), quint8(VereravuZuvoro::HUMAN_POS_RIGHT_SHIN));
        // Read on the pool, the kit and its tags live in this thread.
        QCOMPARE(loaded->thread(), QThread::currentThread());
        QCOMPARE(tags.at(0)->thread(), QThread::currentThread());
        QVERIFY(tags.at(0)->isEmbeddedCopy());
    }

    void damagedRecordFailsToLoad()
    {
        {
            DoriKit kit(0xd5);
            kit.addTag(unit(0x61), VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        }
        const QString file = VelkorHelper::getKitPath() + "d5.zddk";
        const QByteArray record = TrackFixtures::readFile(file);
        // The tags come last in the record, and the version and serial of a tag alone take 16
        // bytes, so losing 12 cuts into the only tag. Loading must fail and leave no half-read tag
        // behind.
        TrackFixtures::writeFile(file, record.left(record.size() - 12));
        DoriKit target(0xd5);
        QVERIFY(!target.loadManualFromDisk(file));
        QVERIFY(target.getTags().isEmpty());
    }

    // The measurement's copy keeps id and file name, and shares the tag objects.
    void measurementCopySharesTags()
    {
        auto kit = std::make_unique<DoriKit>(0x33);
        kit->setKitAttribute(DoriKit::ATTR_KIT_NAME, "Noa");
        kit->addTag(unit(0x71), VereravuZuvoro::HUMAN_POS_LEFT_SHIN);
        kit->setPlayerLocation(QVector3D(5, 5, 0));
        // The clone belongs to the caller.
        std::unique_ptr<DoriKit> clone(kit->clone());
        QCOMPARE(clone->getID(), quint64(0x33));
        // Equal lists mean equal pointers here: the clone refers to the same tag objects, unlike
        // addTag, which copies a unit.
        QCOMPARE(clone->getTags(), kit->getTags());
        QCOMPARE(clone->getAttributeMap(), kit->getAttributeMap());
        // The live location (5, 5, 0) is not taken over; the clone starts at the initial value.
        QCOMPARE(clone->getPlayerLocation(), QVector3D(1, 2, 3));

        Measurement m(nullptr, 0x4f);
        auto* copy = qobject_cast<DoriKit*>(m.copyKitToMeasurement(kit.get()));
        QVERIFY(copy);
        QCOMPARE(copy->getID(), quint64(0x33));
        QCOMPARE(copy->getTags(), kit->getTags());
        QVERIFY(QFile::exists(Measurement::dataPath() + "4f/33.zddk"));
        // The tags outlive the kit of the kits folder.
        VereravuZuvoro* tag = copy->getTags().at(0);
        // Both other holders go and pending deletions are carried out, so a tag that died with
        // them would be gone before the copy's tag is used.
        kit.reset();
        clone.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tag->setOnline(true);
        QVERIFY(copy->isOnline());
    }

    void heatmap()
    {
        DoriKit kit(0x34);
        QVERIFY(kit.getHeatmap().isNull());
        // Without initHeatmap there is no picture to draw on: the point is dropped and saving
        // writes no file.
        kit.addPlayerHeatmapPoint(QPointF(1, 1));
        kit.saveHeatmap();
        QVERIFY(!QFile::exists(kit.heatmapFileName()));

        kit.initHeatmap(QSizeF(3, 2));
        QImage picture = kit.getHeatmap();
        // The scale is 200 pixels per metre: 3 m gives 600 and 2 m gives 400.
        QCOMPARE(picture.size(), QSize(600, 400));
        QCOMPARE(picture.format(), QImage::Format_ARGB32);
        QCOMPARE(opaquePixels(picture), 0);

        // (0.004, 0) m is pixel (0, 0), outside the 1-based positions: no hit.
        kit.addPlayerHeatmapPoint(QPointF(0.004, 0));
        kit.saveHeatmap();
        QCOMPARE(opaquePixels(kit.getHeatmap()), 0);

        // (1.25, 0.5) m is pixel (250, 100): a blob of radius 30 around it.
        kit.addPlayerHeatmapPoint(QPointF(1.25, 0.5));
        kit.saveHeatmap();
        picture = kit.getHeatmap();
        QCOMPARE(qAlpha(picture.pixel(250, 100)), 128);
        QCOMPARE(qAlpha(picture.pixel(249, 99)), 128);
        // At 31 pixels from the centre nothing is painted, while 25 pixels away the blob is still
        // visible.
        QCOMPARE(qAlpha(picture.pixel(250 + 31, 100)), 0);
        QCOMPARE(qAlpha(picture.pixel(250, 100 - 31)), 0);
        QVERIFY(qAlpha(picture.pixel(250 + 25, 100)) > 0);
        // The names are compared as text, so the slash before the file name counts as well.
        const QString file = VelkorHelper::getKitPath() + "/heatmap_34.png";
        QCOMPARE(kit.heatmapFileName(), file);
        QVERIFY(QFile::exists(file));

        // A kit without a renderer shows the saved picture.
        DoriKit again(0x34);
        const QImage saved = again.getHeatmap();
        QCOMPARE(saved.size(), QSize(600, 400));
        // The second kit has the same id and so finds the same file; its transparency must survive
        // the saving.
        QCOMPARE(qAlpha(saved.pixel(250, 100)), 128);
        QCOMPARE(qAlpha(saved.pixel(0, 0)), 0);
    }
};

VELKOR_TEST_GUI_MAIN(TestDoriKit)
#include "tst_dorikit.moc"
