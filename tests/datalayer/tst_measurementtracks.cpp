// A measurement's per-unit track lists: entering and looking up lists, reads that never create
// lists, track ids, sample bounds and single samples, range extremes, saving, releasing,
// unloading and clearing, loading the lists back (also on the pool, and beside lists already in
// memory), and screen reads running while the pool saves.
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include <atomic>
#include <limits>
#include <thread>

namespace {

constexpr quint64 kUnitA = 0xa1;
constexpr quint64 kUnitB = 0xb2;
constexpr Track::TrackIDs kScalar = Track::MPU9250_ACC_Y_RAW;
constexpr Track::TrackIDs kOther = Track::LIS331DL_ACC_X; // 0x410
constexpr Track::TrackIDs kVector = Track::MPU9250_ACC_XYZ_RAW;

int trackCount(Measurement& m)
{
    return m.getTrackLists().size();
}

// The measurement's units come from a set, so their order is not fixed: compare sorted.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// Unit A: a scalar track with samples 10..19 (value n - 15) and a vector track with samples 10
// and 20; unit B: the 0x410 track with samples 5 and 40.
void fill(Measurement& m)
{
    m.addDeviceToMeasurement(kUnitA);
    m.addDeviceToMeasurement(kUnitB);
    Track* scalar = m.AddTrackFromID(kUnitA, kScalar, 2);
    for (quint32 n = 10; n < 20; ++n)
        scalar->addScalarSample(n, double(n) - 15.0);
    Track* vector = m.AddTrackFromID(kUnitA, kVector, 0);
    vector->AddVectorSample(10, QList<double> { 1, 2, 3 });
    vector->AddVectorSample(20, QList<double> { 4, 5, 6 });
    Track* other = m.AddTrackFromID(kUnitB, kOther, 0);
    other->addScalarSample(5, 7.0);
    other->addScalarSample(40, 8.0);
}

QString listFile(quint64 measurement, quint64 serial)
{
    const QString id = QString::number(measurement, 16);
    return Measurement::dataPath() + id + "/" + id + "_" + QString::number(serial, 16) + ".zdt";
}

} // namespace

class TestMeasurementTracks : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

    void settle() { trackThread.settle(); }

private slots:
    void initTestCase()
    {
        trackThread.start();
    }

    void cleanupTestCase()
    {
        QVERIFY(trackThread.stop());
    }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
    }

    void writersEnterListsOnceAndNeverForSerialZero()
    {
        Measurement m(nullptr, 0x61);
        QSignalSpy changed(&m, &Measurement::trackIDsChanged);
        QVERIFY(!m.getTrackList(0));
        QVERIFY(!m.AddTrackFromID(0, kScalar, 0));
        QCOMPARE(trackCount(m), 0);
        QCOMPARE(changed.count(), 0);

        TrackList* list = m.getTrackList(kUnitA);
        QVERIFY(list);
        QCOMPARE(list->getDeviceSerial(), kUnitA);
        QCOMPARE(list->getMeasurementId(), quint64(0x61));
        QCOMPARE(list->thread(), trackThread.get());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m.getTrackList(kUnitA), list);
        QCOMPARE(m.getTrackListConst(kUnitA), list);
        QCOMPARE(changed.count(), 1);

        // A track filed by somebody else in the list is announced by the measurement, once.
        changed.clear();
        list->AddTrack(VelkorFactory::constructTrackFromID(kOther), false);
        QTRY_COMPARE(changed.count(), 1);

        Track* track = m.AddTrackFromID(kUnitA, kScalar, 3);
        QVERIFY(track);
        QCOMPARE(track->getConfigIndex(), quint8(3));
        QCOMPARE(m.getDeviceTrack(kUnitA, kScalar), track);
        QVERIFY(QFile::exists(track->getAbsoluteFileName()));
        m.unloadAllData();
    }

    // Screens ask about units the measurement does not have: nothing is entered, nothing saved.
    void readsNeverCreateLists()
    {
        Measurement m(nullptr, 0x62);
        m.addDeviceToMeasurement(kUnitA);
        QSignalSpy changed(&m, &Measurement::trackIDsChanged);
        VelkorTest::LogCapture log("vk.Data.debug=true");

        QVERIFY(!m.hasDeviceTrack("", kScalar));
        QVERIFY(!m.hasDeviceTrack("a1", kScalar));
        QVERIFY(!m.hasDeviceTrack("not hex", kScalar));
        QVERIFY(!m.hasDeviceTracks("a1", { kScalar }));
        QVERIFY(m.hasDeviceTracks("a1", {}));
        QVERIFY(m.getTrackIDsForDevice("a1").isEmpty());
        QVERIFY(m.getTrackIDsForMeasurement().isEmpty());
        QCOMPARE(m.getNumberOfSamplesQML("a1", kScalar), quint32(0));
        QCOMPARE(m.getScalarSampleQML("a1", kScalar), 0.0);
        QVERIFY(m.getVectorSampleQML("a1", kVector).isEmpty());
        const QVariantMap none { { "value", 0 }, { "found", false } };
        QCOMPARE(m.getMaxSampleValue("a1", kScalar, 0, 100), none);
        QCOMPARE(m.getMinSampleValue("a1", kScalar, 0, 100), none);
        QVERIFY(!m.getDeviceTrack(kUnitA, kScalar));
        QVERIFY(log.contains(" Warning, Track: 111 " + Track::LabelFromId(kScalar) + "  not found, returning NULL."));
        QVERIFY(!m.getTrackListConst(kUnitA));
        QCOMPARE(m.getMinSample(), quint32(0xFFFFFFFF));
        QCOMPARE(m.getMaxSample(), quint32(0));
        QCOMPARE(m.getMaxTime(), m.getStartTime());

        m.saveSingleTrackList(kUnitA);
        m.releaseSingleTrackList(kUnitA);
        m.sanitizeSingleTrackList(kUnitA);
        QVERIFY(log.contains(" Failed to save tracklist for measurement 62 device: a1"));
        QVERIFY(log.contains(" Failed to release tracklist for measurement 62 device: a1"));
        QVERIFY(log.contains(" Failed to sanitizes tracklist for measurement 62 device: a1"));

        QCOMPARE(trackCount(m), 0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!QFile::exists(listFile(0x62, kUnitA)));
    }

    void trackIdsCountsAndBounds()
    {
        Measurement m(nullptr, 0x63);
        fill(m);
        QCOMPARE(m.getTrackIDsForDevice("a1"), QStringList({ QString::number(kScalar), QString::number(kVector) }));
        QCOMPARE(m.getTrackIDsForDevice("b2"), QStringList { "1040" });
        // The union over the measurement's units, each id once; only listed units count.
        m.getTrackList(0xc3)->AddTrack(VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_X_RAW), false);
        QCOMPARE(sorted(m.getTrackIDsForMeasurement()),
                 sorted({ QString::number(kScalar), QString::number(kVector), "1040" }));
        QVERIFY(m.hasDeviceTrack("A1", kScalar));
        QVERIFY(m.hasDeviceTracks("a1", { kScalar, kVector }));
        QVERIFY(!m.hasDeviceTracks("a1", { kScalar, kOther }));

        QCOMPARE(m.getNumberOfSamples(kUnitA, kScalar), quint32(10));
        QCOMPARE(m.getNumberOfSamplesQML("b2", kOther), quint32(2));
        QCOMPARE(m.getNumberOfSamplesQML("b2", kScalar), quint32(0));

        // The open chunks are filed when saved; the bounds count filed chunks.
        m.saveAllTrackLists();
        QCOMPARE(m.getMaxSample(), quint32(40));
        QCOMPARE(m.getMinSample(kScalar), quint32(10));
        QCOMPARE(m.getMaxSample(kScalar), quint32(19));
        QCOMPARE(m.getMinSample(kOther), quint32(5));
        QCOMPARE(m.getMinSample(Track::MS5637_PRESS), quint32(0xFFFFFFFF));
        QCOMPARE(m.getMaxSample(Track::MS5637_PRESS), quint32(0));

        m.setSamplingRate(20);
        m.setStartTime(QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(m.getMaxTime(), QDateTime(QDate(2026, 5, 1), QTime(10, 0, 2), Qt::UTC)); // 40 / 20 Hz

        // An id that two units share is listed once.
        m.AddTrackFromID(kUnitB, kScalar, 0);
        QCOMPARE(sorted(m.getTrackIDsForMeasurement()),
                 sorted({ QString::number(kScalar), QString::number(kVector), "1040" }));
        m.unloadAllData();
    }

    void singleSamplesAndExtremes()
    {
        Measurement m(nullptr, 0x64);
        fill(m);
        m.saveAllTrackLists();
        QCOMPARE(m.getScalarSampleQML("a1", kScalar), 4.0);      // the last sample, 19
        QCOMPARE(m.getScalarSampleQML("a1", kScalar, 12), -3.0);
        QCOMPARE(m.getScalarSampleQML("b2", kOther, 30), 7.0);    // stored sample before 30
        QCOMPARE(m.getScalarSampleQML("b2", kOther, 3), 0.0);     // nothing at or before 3
        QCOMPARE(m.getVectorSampleQML("a1", kVector, 20), QList<double>({ 4, 5, 6 }));
        QCOMPARE(m.getVectorSampleQML("a1", kVector, 15), QList<double>({ 1, 2, 3 }));

        QCOMPARE(m.getMaxSampleValue("a1", kScalar, 10, 14), QVariantMap({ { "value", -1.0 }, { "found", true } }));
        QCOMPARE(m.getMinSampleValue("a1", kScalar, 10, 19), QVariantMap({ { "value", -5.0 }, { "found", true } }));
        QCOMPARE(m.getMaxSampleValue("a1", kScalar, 30, 40), QVariantMap({ { "value", 0 }, { "found", false } }));
        QCOMPARE(m.getMinSampleValue("a1", 0x12345, 0, 40), QVariantMap({ { "value", 0 }, { "found", false } }));

        // Stored values equal to the old "no value" marks are values all the same.
        Track* marks = m.AddTrackFromID(kUnitB, Track::MS5637_PRESS, 0);
        marks->addScalarSample(1, std::numeric_limits<double>::min());
        marks->addScalarSample(2, std::numeric_limits<double>::max());
        QCOMPARE(m.getMaxSampleValue("b2", Track::MS5637_PRESS, 1, 1)["found"], QVariant(true));
        QCOMPARE(m.getMinSampleValue("b2", Track::MS5637_PRESS, 2, 2)["found"], QVariant(true));
        QCOMPARE(m.getMinSampleValue("b2", Track::MS5637_PRESS, 2, 2)["value"].toDouble(),
                 std::numeric_limits<double>::max());
        m.unloadAllData();
    }

    void saveUnloadAndLoadBack()
    {
        const quint64 id = 0x65;
        {
            Measurement m(nullptr, id);
            fill(m);
            m.parallelSaveMeasurementData();
            QThreadPool::globalInstance()->waitForDone();
            QVERIFY(QFile::exists(listFile(id, kUnitA)));
            QVERIFY(QFile::exists(listFile(id, kUnitB)));

            QSignalSpy io(NotificationHub::instance(), &NotificationHub::progressIO);
            m.unloadAllData();
            QCOMPARE(trackCount(m), 0);
            QVERIFY(!m.isDataLoaded());
            QCOMPARE(io.count(), 1);
            QCOMPARE(io.first().at(0).toString(), QString("Finished"));
            QCOMPARE(io.first().at(1).toDouble(), 1.0);
        }
        settle();

        Measurement m(nullptr, id);
        m.addDeviceToMeasurement(kUnitA);
        m.addDeviceToMeasurement(kUnitB);
        QSignalSpy loaded(&m, &Measurement::loadedMeasurementDataFromDisk);
        QSignalSpy io(NotificationHub::instance(), &NotificationHub::progressIO);
        m.loadMeasurementDataFromDisk();
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(io.count(), 1);
        QVERIFY(m.isDataLoaded());
        QCOMPARE(trackCount(m), 2);
        QCOMPARE(sorted(m.getTrackIDsForMeasurement()),
                 sorted({ QString::number(kScalar), QString::number(kVector), "1040" }));
        QCOMPARE(m.getNumberOfSamples(kUnitA, kScalar), quint32(10));
        QCOMPARE(m.getScalarSampleQML("a1", kScalar, 11), -4.0);
        QCOMPARE(m.getVectorSampleQML("a1", kVector, 20), QList<double>({ 4, 5, 6 }));

        // Loaded already: only the signal, no second scan.
        TrackList* before = m.getTrackListConst(kUnitA);
        m.loadMeasurementDataFromDisk();
        QCOMPARE(loaded.count(), 2);
        QCOMPARE(m.getTrackListConst(kUnitA), before);

        // Unloading clears the mark, so the next load reads the lists again.
        m.unloadAllData();
        m.loadMeasurementDataFromDisk();
        QCOMPARE(trackCount(m), 2);
        QCOMPARE(loaded.count(), 3);
        m.unloadAllData();
    }

    // Lists filled in memory (an upload's) stay when the measurement's data is loaded afterwards:
    // the copies read from disk go again, with their tracks.
    void loadingKeepsTheListsInMemory()
    {
        Measurement m(nullptr, 0x69);
        fill(m);
        m.saveAllTrackLists();
        settle();
        TrackList* listA = m.getTrackListConst(kUnitA);
        QPointer<Track> scalar = m.getDeviceTrack(kUnitA, kScalar);
        QVERIFY(listA && scalar);
        VelkorHelper::getInstance()->initObjectCounters();
        m.loadMeasurementDataFromDisk();
        QVERIFY(m.isDataLoaded());
        QCOMPARE(m.getTrackListConst(kUnitA), listA);
        QCOMPARE(m.getDeviceTrack(kUnitA, kScalar), scalar.data());
        QCOMPARE(m.getNumberOfSamples(kUnitA, kScalar), quint32(10));
        settle();
        QVERIFY(scalar);
        // Tracks created/destroyed, track lists created/destroyed.
        const QVector<quint64> counts = VelkorHelper::getInstance()->objectCounters();
        QCOMPARE(counts.at(0), quint64(3));
        QCOMPARE(counts.at(1), counts.at(0));
        QCOMPARE(counts.at(3), counts.at(2));
        m.unloadAllData();
    }

    void parallelLoadEntersListsBeforeItEndsAndAnnouncesThemHere()
    {
        const quint64 id = 0x66;
        {
            Measurement m(nullptr, id);
            fill(m);
            m.saveAllTrackLists();
            m.unloadAllData();
        }
        settle();

        Measurement m(nullptr, id);
        QList<QThread*> entering;
        QObject context; // the connections end with this test
        connect(&m, &Measurement::trackIDsChanged, &context, [&]() { entering << QThread::currentThread(); },
                Qt::DirectConnection);
        // The signal comes from the pool thread; it is counted in this one.
        int loaded = 0;
        connect(&m, &Measurement::loadedMeasurementDataFromDisk, &context, [&]() { ++loaded; }, Qt::QueuedConnection);
        m.parallelLoadMeasurementDataFromDisk();
        // A processor on the pool reads the lists right after the load: they are entered when
        // the pool job ends, before this thread has handled any event.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(m.isDataLoaded());
        QCOMPARE(trackCount(m), 2);
        QCOMPARE(entering.size(), 0);
        QTRY_COMPARE(loaded, 1);
        QCOMPARE(entering.size(), 2);
        for (QThread* thread : qAsConst(entering))
            QCOMPARE(thread, QThread::currentThread());
        QCOMPARE(m.getNumberOfSamples(kUnitB, kOther), quint32(2));
        m.unloadAllData();
    }

    void enteringALoadedList()
    {
        Measurement m(nullptr, 0x67);
        QPointer<TrackList> first = VelkorFactory::constructTrackList(kUnitA, 0x67);
        m.setDeviceTrackList(first);
        m.setDeviceTrackList(first);
        settle();
        QVERIFY(first);
        QCOMPARE(m.getTrackListConst(kUnitA), first.data());

        QSignalSpy complete(&m, &Measurement::trackIDsChanged);
        QPointer<TrackList> second = VelkorFactory::constructTrackList(kUnitA, 0x67);
        m.setDeviceTrackList(second);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(m.getTrackListConst(kUnitA), second.data());
        settle();
        QTRY_VERIFY(!first);
        m.unloadAllData();
        settle();
        QTRY_VERIFY(!second);
    }

    void clearingAUnitsData()
    {
        const quint64 id = 0x68;
        Measurement m(nullptr, id);
        fill(m);
        m.addUploadedDevice(kUnitA);
        m.saveAllTrackLists();
        const QString unitFolder = Measurement::dataPath() + "68/a1/";
        QVERIFY(QDir(unitFolder).exists());

        VelkorTest::LogCapture log("vk.Data.debug=true");
        m.clearDataForDevice(kUnitA);
        QVERIFY(!m.isDeviceUploaded(kUnitA));
        QVERIFY(!m.getTrackListConst(kUnitA));
        QVERIFY(!QDir(unitFolder).exists());
        QVERIFY(log.contains("clearDataForDevice, about to delete: " + unitFolder));
        // The unit's list file and the other unit stay.
        QVERIFY(QFile::exists(listFile(id, kUnitA)));
        QVERIFY(QDir(Measurement::dataPath() + "68/b2/").exists());
        QCOMPARE(m.getNumberOfSamples(kUnitB, kOther), quint32(2));
        m.unloadAllData();
    }

    // A whole-track request pins every chunk until the measurement releases the unit's list.
    void releasingUnpinsWholeTrackRequests()
    {
        Measurement m(nullptr, 0x69);
        fill(m);
        m.saveAllTrackLists();
        Track* scalar = m.getDeviceTrack(kUnitA, kScalar);
        QList<TrackChunk*> chunks = scalar->getTrackChunks();
        QVERIFY(!chunks.isEmpty());
        // The open chunk carries the writer's own pin besides the request's.
        const quint32 unpinned = chunks.first()->getUsageCount();
        scalar->requestData(0, 0xFFFFFFFF);
        QCOMPARE(chunks.first()->getUsageCount(), unpinned + 1);

        VelkorTest::LogCapture log("vk.Data.debug=true");
        m.releaseAllTrackLists();
        QCOMPARE(chunks.first()->getUsageCount(), unpinned);
        QVERIFY(log.contains(" measurement 69 releases tracklist for device: a1"));
        QVERIFY(log.contains(" measurement 69 releases track for device: a1track  :" + QString::number(kScalar, 16)));
        QCOMPARE(trackCount(m), 2);
        QCOMPARE(m.getScalarSampleQML("a1", kScalar, 19), 4.0);
        m.unloadAllData();
    }

    // A measurement deleted right after it handed its saving to the pool is destroyed only once
    // the job is done: the lists are on disk when the destructor returns, and the lists go with it.
    void destroyedOnlyAfterItsPoolJobs()
    {
        auto* m = new Measurement(nullptr, 0x6b);
        fill(*m);
        QList<QPointer<TrackList>> lists;
        for (const auto& entry : m->getTrackLists())
            lists << entry.second;
        QCOMPARE(lists.size(), 2);
        m->parallelSaveMeasurementData();
        delete m;
        QVERIFY(QFile::exists(listFile(0x6b, kUnitA)));
        QVERIFY(QFile::exists(listFile(0x6b, kUnitB)));
        for (const QPointer<TrackList>& list : qAsConst(lists))
            QTRY_VERIFY(list.isNull());
    }

    // The screen thread reads samples, ids and extremes while the pool saves the lists again and
    // again and a writer appends: no crash, no torn map, and (under ThreadSanitizer) no race.
    void screenReadsWhilePoolSaves()
    {
        Measurement m(nullptr, 0x6a);
        fill(m);
        Track* scalar = m.getDeviceTrack(kUnitA, kScalar);
        std::atomic<bool> stop { false };
        std::thread writer([&]() {
            for (quint32 n = 100; n < 2100; ++n)
                scalar->addScalarSample(n, double(n));
            stop = true;
        });
        int saves = 0;
        while (!stop || saves < 5) {
            m.parallelSaveMeasurementData();
            ++saves;
            for (int i = 0; i < 20; ++i) {
                QVERIFY(m.hasDeviceTrack("a1", kScalar));
                QVERIFY(!m.hasDeviceTrack("c3", kScalar));
                QCOMPARE(m.getTrackIDsForMeasurement().size(), 3);
                m.getScalarSampleQML("a1", kScalar);
                m.getVectorSampleQML("a1", kVector, 20);
                QVERIFY(m.getMaxSampleValue("a1", kScalar, 10, 19)["found"].toBool());
                m.getMaxSample();
            }
        }
        writer.join();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(trackCount(m), 2);
        QCOMPARE(m.getNumberOfSamples(kUnitA, kScalar), quint32(2010));
        m.unloadAllData();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMeasurementTracks)
#include "tst_measurementtracks.moc"
