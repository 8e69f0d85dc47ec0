// A measurement's annotations and plotter selection: maps and plotter entries round-trip through
// saving and reloading, replacing and deleting at one number, reads over ranges, reads that create
// nothing, changes in an older chunk that the registry released, and the QML surface with the
// ownership of the objects it hands out.
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/VideoMapping.h"
#include "VelkorFactory.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QJSEngine>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// The calls with a number use this value and the calls for QML use the text "a1". Both mean the
// same unit, because the text is read as hex.
constexpr quint64 kUnit = 0xa1;
constexpr quint64 kOtherUnit = 0xb2;
constexpr Track::TrackIDs kTags = Track::USER_TAG_ONE;

// Every file and folder below the data folder, so a test sees anything a call leaves behind.
QStringList storageEntries()
{
    // The entries are sorted because QDirIterator promises no order. Without that, two snapshots
    // of the same folder could differ.
    QStringList entries;
    QDirIterator it(Measurement::dataPath(), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries;
}

QList<uint> sampleNumbers(const QVariantList& annotations)
{
    QList<uint> numbers;
    for (const QVariant& a : annotations)
        numbers << a.toMap().value("sampleNumber").toUInt();
    // A map without the key would give 0 here, which is also a valid sample number.
    return numbers;
}

QStringList texts(const QVariantList& annotations)
{
    QStringList out;
    for (const QVariant& a : annotations)
        out << a.toMap().value("text").toString();
    return out;
}

QVariantMap text(const QString& t)
{
    return { { "text", t } };
}

} // namespace

// The track thread is started once and serves all tests, while each test gets fresh storage. A
// measurement is changed, unloaded and destroyed, then the track thread is settled, and a second
// object reads the files. Reading before settling could meet files that are not written yet.
class TestMeasurementAnnotations : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

    // Call this after a measurement is unloaded and before its files are read or listed, because
    // track data is saved on the track thread and not in the calling one.
    void settle() { trackThread.settle(); }

    // The measurement of `id` as a restart finds it: the record read from its file, then its lists.
    std::unique_ptr<Measurement> reload(quint64 id)
    {
        auto m = std::make_unique<Measurement>(nullptr, id);
        // The record and the track lists are loaded in two steps. Without the second one the
        // measurement would have its attributes, including the plotters, but none of the stored
        // annotations.
        if (!m->loadManualFromDisk(m->getAbsoluteFileName()))
            return nullptr;
        m->loadMeasurementDataFromDisk();
        return m;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
    }

    void cleanupTestCase()
    {
        // The thread is stopped once, after the last test. The check fails the run if it doesn't
        // end properly.
        QVERIFY(trackThread.stop());
    }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
    }

    void mapsAndPlottersRoundTripThroughReload()
    {
        const quint64 id = 0x71;
        {
            Measurement m(nullptr, id);
            m.addDeviceToMeasurement(kUnit);
            m.insertUserAnnotation(kUnit, kTags, 100, { { "text", "Start" }, { "time", "00:00.00" } });
            // Inserted after 100 although its number is lower. The read below must return it
            // first, so the order comes from the sample number and not from the order of the
            // calls.
            m.insertUserAnnotation(kUnit, kTags, 5, { { "type", 2 }, { "color", "#ff0000" } });
            // A second insert at 100 replaces the first map entirely.
            m.insertUserAnnotationQml("a1", kTags, 100, { { "text", "1" }, { "time", "00:12.50" } });
            // A kit id used as key keeps its own track.
            m.insertUserAnnotationQml("7e57", kTags, 100, text("kit split"));
            m.setActivePlottersQml("a1", { { "acc", true } });
            m.setActivePlottersQml("b2", { { "gyr", 3 } });
            // Replaces the whole selection of this unit: "acc" is gone afterwards and only "mag"
            // is left. The selection of b2 is not touched.
            m.setActivePlottersQml("a1", { { "mag", "x" } });
            // Unloading comes before the object is destroyed, and settling follows after it. The
            // reload below therefore depends on the files alone.
            m.unloadAllData();
        }
        settle();

        std::unique_ptr<Measurement> m = reload(id);
        QVERIFY(m);
        const QVariantList unit = m->getAnnotationsQml("a1", kTags);
        QCOMPARE(unit.size(), 2);
        // The sample number is not in the map that was inserted; the read adds it.
        QCOMPARE(unit.at(0).toMap(),
                 QVariantMap({ { "type", 2 }, { "color", "#ff0000" }, { "sampleNumber", 5u } }));
        QCOMPARE(unit.at(1).toMap(),
                 QVariantMap({ { "text", "1" }, { "time", "00:12.50" }, { "sampleNumber", 100u } }));
        // Comparing variants can succeed between different number types, so the type is checked
        // separately.
        QCOMPARE(unit.at(1).toMap().value("sampleNumber").userType(), int(QMetaType::UInt));
        QCOMPARE(texts(m->getAnnotationsQml("7e57", kTags)), QStringList { "kit split" });

        QCOMPARE(m->getActivePlottersQml("a1"), QVariantMap({ { "mag", "x" } }));
        QCOMPARE(m->getActivePlottersQml("b2"), QVariantMap({ { "gyr", 3 } }));
        // A unit for which nothing was ever set gives an empty map.
        QCOMPARE(m->getActivePlottersQml("c3"), QVariantMap());
        m->unloadAllData();
    }

    void readsOfARange_data()
    {
        QTest::addColumn<quint32>("from");
        QTest::addColumn<quint32>("to");
        QTest::addColumn<QList<uint>>("expected");
        // From 0 to 0 stands for the whole track and not for sample 0 alone. The last number,
        // 0xFFFFFFFF, is a normal sample number and has to be found as well.
        QTest::newRow("0 and 0: all") << 0u << 0u << QList<uint> { 0, 50, 51, 100, 0xFFFFFFFF };
        QTest::newRow("both ends included") << 0u << 50u << QList<uint> { 0, 50 };
        QTest::newRow("one number") << 51u << 51u << QList<uint> { 51 };
        QTest::newRow("nothing between") << 52u << 99u << QList<uint> {};
        QTest::newRow("up to the last number") << 100u << 0xFFFFFFFFu << QList<uint> { 100, 0xFFFFFFFF };
    }

    void readsOfARange()
    {
        QFETCH(quint32, from);
        QFETCH(quint32, to);
        QFETCH(QList<uint>, expected);
        Measurement m(nullptr, 0x72);
        // The numbers go in unsorted, with both ends of the 32-bit range among them. Each text
        // repeats its number, so a map returned with the wrong number is noticed.
        for (quint32 n : { 100u, 0u, 0xFFFFFFFFu, 51u, 50u })
            m.insertUserAnnotation(kUnit, kTags, n, text(QString::number(n)));
        const QVariantList read = m.getAnnotationsQml("a1", kTags, from, to);
        QCOMPARE(sampleNumbers(read), expected);
        for (const QVariant& a : read)
            QCOMPARE(a.toMap().value("text").toString(), QString::number(a.toMap().value("sampleNumber").toUInt()));
        // Leaving out the range must give the same result as passing 0 and 0.
        if (from == 0 && to == 0)
            QCOMPARE(m.getAnnotationsQml("a1", kTags), read);
        m.unloadAllData();
    }

    void deletingRemovesOneMapOrAll()
    {
        const quint64 id = 0x73;
        {
            Measurement m(nullptr, id);
            for (quint32 n : { 1u, 2u, 3u })
                m.insertUserAnnotation(kUnit, kTags, n, text(QString::number(n)));
            // The second unit has a map at the same number 2, which shows that deleting stays
            // within one unit.
            m.insertUserAnnotation(kOtherUnit, kTags, 2, text("other"));

            m.deleteUserAnnotation(kUnit, kTags, 2);
            m.deleteUserAnnotationQml("a1", kTags, 7); // none there: nothing changes
            QCOMPARE(texts(m.getAnnotationsQml("a1", kTags)), QStringList({ "1", "3" }));
            QCOMPARE(texts(m.getAnnotationsQml("b2", kTags)), QStringList { "other" });
            m.saveToDisk();
            m.unloadAllData();
        }
        settle();
        {
            std::unique_ptr<Measurement> m = reload(id);
            QVERIFY(m);
            QCOMPARE(texts(m->getAnnotationsQml("a1", kTags)), QStringList({ "1", "3" }));

            m->deleteAllUserAnnotations("a1", kTags);
            QVERIFY(m->getAnnotationsQml("a1", kTags).isEmpty());
            // Clearing removes the maps but keeps the track, so an empty result doesn't mean that
            // the track is missing.
            QVERIFY(m->hasDeviceTrack("a1", kTags));
            QCOMPARE(texts(m->getAnnotationsQml("b2", kTags)), QStringList { "other" });
            // No saveToDisk is called in this block. The next reload has to find the track empty
            // all the same, so the clearing must reach the file without it.
            m->unloadAllData();
        }
        settle();
        std::unique_ptr<Measurement> m = reload(id);
        QVERIFY(m);
        QVERIFY(m->getAnnotationsQml("a1", kTags).isEmpty());
        // A cleared track takes new maps again.
        m->insertUserAnnotation(kUnit, kTags, 9, text("again"));
        QCOMPARE(texts(m->getAnnotationsQml("a1", kTags)), QStringList { "again" });
        m->unloadAllData();
    }

    void readsCreateNothing_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("unitHasList");
        QTest::newRow("unit without list") << "a1" << false;
        QTest::newRow("unit whose list lacks the track") << "a1" << true;
        QTest::newRow("serial 0") << "0" << false;
        QTest::newRow("serial text that is no number") << "zz" << false;
    }

    void readsCreateNothing()
    {
        QFETCH(QString, serial);
        QFETCH(bool, unitHasList);
        Measurement m(nullptr, 0x74);
        if (unitHasList) {
            // Gives the unit a list that holds a different track, so the read finds a list but no
            // track for the annotations.
            m.AddTrackFromID(kUnit, Track::MS5637_PRESS, 0);
            // The new list saves itself on the track thread: let that happen before the snapshot.
            QThreadPool::globalInstance()->waitForDone();
            settle();
        }
        // Taken before the reads, so that any list, file or folder that a read adds shows up as a
        // difference.
        const int lists = m.getTrackLists().size();
        const QStringList files = storageEntries();

        QVERIFY(m.getAnnotationsQml(serial, kTags).isEmpty());
        QVERIFY(m.getAnnotationsQml(serial, kTags, 10, 20).isEmpty());
        QCOMPARE(m.getActivePlottersQml(serial), QVariantMap());

        QCOMPARE(m.getTrackLists().size(), lists);
        QVERIFY(!m.hasDeviceTrack("a1", kTags));
        QCOMPARE(storageEntries(), files);
        // Reading the plotters must not leave an empty entry behind, because the attributes are
        // stored with the record.
        QVERIFY(!m.getAttributeMap().contains("DevicePlotters"));
        m.unloadAllData();
    }

    void writesToSerialZeroOrToTracksWithoutMapsStoreNothing_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("trackId");
        QTest::newRow("serial 0") << "0" << int(kTags);
        QTest::newRow("serial text that is no number") << "zz" << int(kTags);
        // This track exists in the catalogue but holds numbers and not maps, so it has to refuse
        // an annotation just like an unknown id.
        QTest::newRow("scalar channel kind") << "a1" << int(Track::MS5637_PRESS);
        QTest::newRow("id without catalogue entry") << "a1" << 0x7777;
    }

    void writesToSerialZeroOrToTracksWithoutMapsStoreNothing()
    {
        QFETCH(QString, serial);
        QFETCH(int, trackId);
        Measurement m(nullptr, 0x75);
        // Insert, delete and delete-all run one after the other. None of them may create a track
        // list on the way to finding out that there is nothing to do.
        m.insertUserAnnotationQml(serial, quint16(trackId), 4, text("lost"));
        m.deleteUserAnnotationQml(serial, quint16(trackId), 4);
        m.deleteAllUserAnnotations(serial, quint16(trackId));
        QVERIFY(m.getTrackLists().isEmpty());
        // The storage starts out empty, so not even a record file may appear.
        QVERIFY(storageEntries().isEmpty());
    }

    // Chunks of two maps: 1 and 2 fill chunk 0, which is saved and closed; 3 opens chunk 1. The
    // registry then releases chunk 0 from memory before the change.
    void changeInAReleasedOlderChunkSurvivesReload_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("deleting") << false << QStringList({ "2", "3" });
        QTest::newRow("inserting at the same number") << true << QStringList({ "new 1", "2", "3" });
    }

    void changeInAReleasedOlderChunkSurvivesReload()
    {
        QFETCH(bool, replace);
        QFETCH(QStringList, expected);
        const quint64 id = 0x76;
        {
            Measurement m(nullptr, id);
            // The track doesn't exist yet and is needed before the first insert, because the limit
            // below has to be in place when the chunks fill.
            Track* tags = m.getTrackList(kUnit)->getTrackById(kTags, true);
            tags->setMaxNumberOfSamplesPerChunk(2);
            for (quint32 n : { 1u, 2u, 3u })
                m.insertUserAnnotation(kUnit, kTags, n, text(QString::number(n)));
            // With two maps to a chunk, 1 and 2 lie in the first and 3 lies in the second, which
            // is the current one.
            QCOMPARE(tags->getTrackChunks().size(), 2);
            TrackChunk* older = tags->getTrackChunks().first();
            QVERIFY(older != tags->getCurrentChunk());
            QVERIFY(older->releaseData());
            // Makes sure that the change really meets a chunk without data in memory. Otherwise
            // the test could pass without reaching that case.
            QVERIFY(!older->hasSamplesInMemory());

            if (replace)
                m.insertUserAnnotation(kUnit, kTags, 1, text("new 1"));
            else
                m.deleteUserAnnotation(kUnit, kTags, 1);
            // The change needs the old data back first. If it worked on the empty chunk, the
            // untouched map 2 would be missing here.
            QCOMPARE(texts(m.getAnnotationsQml("a1", kTags)), expected);
            m.saveToDisk();
            m.unloadAllData();
        }
        settle();
        std::unique_ptr<Measurement> m = reload(id);
        QVERIFY(m);
        QCOMPARE(texts(m->getAnnotationsQml("a1", kTags)), expected);
        // After the deletion mid(1) drops the 1 and leaves 2 and 3. After the replacement all
        // three numbers stay, so number 1 is not stored twice.
        QCOMPARE(sampleNumbers(m->getAnnotationsQml("a1", kTags)), QList<uint>({ 1, 2, 3 }).mid(replace ? 0 : 1));
        m->unloadAllData();
    }

    void qmlReachesTheMeasurementAndLeavesItsObjectsToIt()
    {
        Measurement m(nullptr, 0x77);
        m.addVideoMapping(QUrl::fromLocalFile("/v/a.mp4"));
        auto* mapping = m.findChild<VideoMapping*>();
        QVERIFY(mapping);
        QJSEngine engine;
        // The measurement is on the stack. Without this the engine could take ownership and its
        // collector would delete an object that it must not delete.
        QQmlEngine::setObjectOwnership(&m, QQmlEngine::CppOwnership);
        engine.globalObject().setProperty("measurement", engine.newQObject(&m));

        // An object a script receives is the collector's unless the program keeps it.
        QJSValue result = engine.evaluate("measurement.getVideoMapping(0).videoFileName");
        QCOMPARE(result.toString(), QString("a.mp4"));
        // Handing the mapping to a script must not change its owner. If the collector owned it,
        // the measurement would be left with a pointer to a deleted object.
        QCOMPARE(QQmlEngine::objectOwnership(mapping), QQmlEngine::CppOwnership);

        // Of the two inserted maps the one at 40 is deleted again, so one is left, at 100, and the
        // range 0 to 99 is empty. The file name 77 is the id in hex, and a scalar sample from a
        // track that has none reads as 0.
        result = engine.evaluate(R"(
            var missing = measurement.getVideoMapping(1);
            measurement.insertUserAnnotationQml("a1", 0x801, 100, { "text": "Start" });
            measurement.insertUserAnnotationQml("a1", 0x801, 40, { "text": "Early" });
            measurement.deleteUserAnnotationQml("a1", 0x801, 40);
            var tags = measurement.getAnnotationsQml("a1", 0x801);
            measurement.setActivePlottersQml("a1", { "acc": true });
            [missing === null, measurement.getVideoMappings().length,
             tags.length, tags[0].sampleNumber, tags[0].text,
             measurement.getAnnotationsQml("a1", 0x801, 0, 99).length,
             measurement.getActivePlottersQml("a1").acc, measurement.generateFileName(),
             measurement.getMaxSample(), measurement.getScalarSampleQML("a1", 0x210)].join(",")
        )");
        // A script error is also returned as a value, so it is checked first and its text is shown
        // as the message.
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(result.toString(), QString("true,1,1,100,Start,0,true,77,100,0"));

        result = engine.evaluate(R"(
            measurement.deleteAllUserAnnotations("a1", 0x801);
            measurement.getAnnotationsQml("a1", 0x801).length
        )");
        QCOMPARE(result.toInt(), 0);
        m.unloadAllData();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMeasurementAnnotations)
#include "tst_measurementannotations.moc"
