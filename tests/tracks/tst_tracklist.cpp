// Track lists: the "zdt" record byte for byte, the older layouts it still reads (inline tracks,
// folder scan, rewrite), filing and replacing tracks, lookups, creation on demand from several
// threads, a unit's track header, and unloading.
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "TrackFixtures.h"
#include "VelkorFactory.h"
#include "support/TestEnvironment.h"

#include <QDataStream>
#include <QFileInfo>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QtTest/QtTest>

#include <memory>
#include <thread>
#include <vector>

using namespace TrackFixtures;

namespace {

// Big-endian writers of the fixtures, independent of the product's stream code.
QByteArray be64(quint64 v)
{
    // Filled from the last byte backwards while v is shifted down, so 0x0102 gives six zero bytes,
    // then 01 02. The narrower writers keep only the tail of this result.
    QByteArray out(8, '\0');
    for (int i = 7; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

QByteArray be32(quint32 v)
{
    return be64(v).right(4);
}

QByteArray be16(quint16 v)
{
    return be64(v).right(2);
}

// A QString in the data stream's form: byte length, then UTF-16 big-endian.
QByteArray utf16String(const QString& s)
{
    // The length counts bytes, not characters: "Old" is written as length 6 and then 00 4f 00 6c
    // 00 64, ten bytes in all.
    QByteArray out = be32(quint32(s.size() * 2));
    for (QChar c : s)
        out += be16(c.unicode());
    return out;
}

// The oldest track record: version, type, id, downsampling, sign, width, config, scale and the
// three texts.
QByteArray oldTrackRecord(quint16 id)
{
    // The record is 52 bytes long: 18 up to and including config, 8 for the scale and 26 for the
    // texts. The damaged-record test cuts it by this layout, and the stored-layout test looks for
    // the downsampling of 7.
    QByteArray out = be64(20160612);
    out += char(0);                       // Scalar
    out += be32(id);
    out += be16(7);                       // downsampling
    out += char(1);                       // signed
    out += char(2);                       // width
    out += char(0);                       // config
    out += be64(0x3ff0000000000000ull);   // 1.0
    out += utf16String("g") + utf16String("Old") + utf16String("old");
    return out;
}

QList<quint16> idsOf(const QList<Track*>& tracks)
{
    // Keeps the order of the input, so comparisons with the result check the track order as well
    // as the ids.
    QList<quint16> ids;
    for (Track* t : tracks)
        ids.append(t->getTrackId());
    return ids;
}

QString listFile()
{
    // Measurement and serial appear in hex. The list file lies in the measurement folder, while
    // the track files lie one level deeper, in 1a/2b/.
    return Track::dataPath() + "1a/1a_2b.zdt";
}

// Track 0x113 of unit 0x2b in measurement 0x1a on storage, with one chunk.
void storeFolderTrack()
{
    std::unique_ptr<Track> t(makeTrack(Track::MPU9250_ACC_XYZ_RAW, 10));
    t->AddVectorSample(0, QList<double> { 1, 2, 3 });
    QVERIFY(t->saveToDisk());
}

// Lists live in the track thread: they go there too, after their queued saves.
struct ListDeleter
{
    void operator()(TrackList* list) const
    {
        // Runs in the test's thread, and often for the second time, since many tests unload the
        // list themselves. deleteLater then posts the deletion to the list's own thread, behind
        // the calls already queued there. The wait keeps a list from living on into the next
        // test's session; after five seconds it only warns.
        list->unloadData();
        QPointer<TrackList> watch(list);
        list->deleteLater();
        if (!QTest::qWaitFor([&watch] { return watch.isNull(); }, 5000))
            qWarning("track list not deleted in time");
    }
};
using ListPtr = std::unique_ptr<TrackList, ListDeleter>;

} // namespace

// Each test builds a list for unit 0x2b in measurement 0x1a, or loads one from bytes written by
// the helpers above, and compares both the objects and the stored files. Lists live in the shared
// track thread, which has to run before the first list is made and stop after the last one is
// gone. Saves that a list requests itself are queued there, so tests poll for their files, while
// direct saves and loads are checked at once.
class TestTrackList : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        // QtTest calls init before each data row too, so no row sees files left by another.
        freshSessionForCurrentTest();
    }

    void goldenRecord()
    {
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        QCOMPARE(list->getAbsoluteFileName(), listFile());
        QCOMPARE(list->displayName(), QString("1a_2b"));
        list->AddTrack(VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_Y_RAW), true);
        list->AddTrack(VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_XYZ_RAW), true);
        // Header of version, serial and measurement, then the count and one id and file name per
        // track. The entries run from the last track to the first: 0x111 was filed first and is
        // written last.
        const QByteArray expected = be64(20190107) + be64(0x2b) + be64(0x1a) + be32(2) + be64(0x113)
            + utf16String("1a_2b_113.zdst") + be64(0x111) + utf16String("1a_2b_111.zdst");
        // Polled because the save is queued, and the file may hold only the first track for a
        // moment.
        QTRY_COMPARE(readFile(listFile()).toHex(), expected.toHex());
        QVERIFY(QFileInfo::exists(Track::dataPath() + "1a/2b/1a_2b_113.zdst"));
        list->unloadData();
    }

    void filingReplacesAndOrders()
    {
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        QSignalSpy changed(list.get(), &TrackList::trackListChanged);
        QPointer<Track> first = VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_XYZ_RAW);
        Track* other = VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_Y_RAW);
        Track* second = VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_XYZ_RAW);
        QCOMPARE(list->AddTrack(first, false), first.data());
        list->AddTrack(other, false);
        list->AddTrack(second, false);
        // Filing second under the same id drops first, which is deleted later and not inside
        // AddTrack, hence the polling. The order goes from 0x113, 0x111 to 0x111, 0x113, because
        // the replacement is put at the end.
        QTRY_VERIFY(first.isNull());
        QCOMPARE(list->numberOfTracks(), quint16(2));
        QCOMPARE(list->getTrackOrder(), (QList<quint16> { 0x111, 0x113 }));
        QCOMPARE(idsOf(list->getAllTracks()), (QList<quint16> { 0x111, 0x113 }));
        QCOMPARE(list->getTrackById(0x113, false), second);
        // The tracks were constructed from an id alone; the list gives them its measurement and
        // serial when they are filed.
        QCOMPARE(second->getMeasurementId(), quint64(0x1a));
        QCOMPARE(second->getDeviceSerial(), quint64(0x2b));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.first().first().toULongLong(), quint64(0x2b));

        // The same object again only moves to the end of the order.
        QTest::ignoreMessage(QtDebugMsg, " adding a track that already exists in Tracklist");
        list->AddTrack(other, false);
        QCOMPARE(list->getTrackOrder(), (QList<quint16> { 0x113, 0x111 }));
        QCOMPARE(list->getTrackByIndex(1), other);
        QCOMPARE(list->getTrackIdByIndex(0), quint16(0x113));
        QVERIFY(list->containsTrack(0x111));
        QVERIFY(!list->containsTrack(0x110));
        // Nothing was saved without autosave.
        QVERIFY(!QFileInfo::exists(listFile()));

        // An index out of range yields id 0 or a null track and a debug message. Each expected
        // message must be announced before the call that prints it.
        QTest::ignoreMessage(QtDebugMsg, "TrackList was asked for non existing index: 5");
        QCOMPARE(list->getTrackIdByIndex(5), quint16(0));
        QTest::ignoreMessage(QtDebugMsg, "TrackList was asked for non existing index: 5");
        QCOMPARE(list->getTrackByIndex(5), static_cast<Track*>(nullptr));

        // The list owns its filed tracks: unloading empties it at once and deletes the track
        // objects afterwards.
        QPointer<Track> kept(other);
        list->unloadData();
        QCOMPARE(list->numberOfTracks(), quint16(0));
        QVERIFY(list->getTrackOrder().isEmpty());
        QTRY_VERIFY(kept.isNull());
    }

    void getTrackByIdCreatesOnceUnderRace()
    {
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ Warning, Track: 113 .*  not found, returning NULL\\.$"));
        // Without the create flag a miss returns null and leaves no file behind.
        QCOMPARE(list->getTrackById(0x113, false), static_cast<Track*>(nullptr));
        QVERIFY(!QFileInfo::exists(listFile()));

        // Plain threads: their joins are visible to ThreadSanitizer, Qt's futures are not.
        std::vector<Track*> got(8, nullptr);
        std::vector<std::thread> callers;
        for (size_t i = 0; i < got.size(); ++i)
            callers.emplace_back([&list, &got, i] { got[i] = list->getTrackById(0x113, true); });
        for (std::thread& t : callers)
            t.join();
        Track* created = got.front();
        QVERIFY(created);
        for (Track* t : got)
            QCOMPARE(t, created);
        QCOMPARE(list->numberOfTracks(), quint16(1));
        // The callers were plain threads, yet the new track must belong to the track thread.
        QCOMPARE(created->thread()->objectName(), QString("TrackThread"));
        // The track's own file has to exist once the callers are joined; the list file follows
        // through the queue and is polled for.
        QVERIFY(QFileInfo::exists(Track::dataPath() + "1a/2b/1a_2b_113.zdst"));
        QTRY_VERIFY(QFileInfo::exists(listFile()));
        list->unloadData();
    }

    void trackFromUnitHeader()
    {
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        Track* track = list->AddTrack(quint16(0x113), quint16(1), quint8(2), quint8(3));
        QVERIFY(track);
        QCOMPARE(track->getTrackWidth(), quint8(6)); // three 2-byte components
        QCOMPARE(track->getConfigIndex(), quint8(3));
        QCOMPARE(track->getDownSamplingFactor(), quint16(1));
        QVERIFY(QFileInfo::exists(Track::dataPath() + "1a/2b/1a_2b_113.zdst"));
        // A second header for the same track finds it.
        QCOMPARE(list->AddTrack(quint16(0x113), quint16(4), quint8(2), quint8(0)), track);
        // The existing object takes over the factor from the later header, 4 in place of 1, and no
        // second track is filed.
        QCOMPARE(track->getDownSamplingFactor(), quint16(4));
        QCOMPARE(list->numberOfTracks(), quint16(1));
        list->unloadData();
    }

    void storedLayouts_data()
    {
        QTest::addColumn<quint64>("version");
        QTest::addColumn<int>("loadMode");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QList<quint16>>("tracks");
        QTest::addColumn<int>("chunksOf113");
        QTest::addColumn<bool>("rewritten");

        // One counted inline track, id first and then its record, followed by a count of one and
        // the same id again.
        const QByteArray inlineTracks = be32(1) + be16(0x111) + oldTrackRecord(0x111) + be32(1) + be16(0x111);
        QTest::newRow("before 20170320, all data: inline tracks, then the folder")
            << quint64(20170319) << int(Storable::AllData) << inlineTracks << QList<quint16> { 0x111, 0x113 } << 1
            << true;
        // In this mode the inline track is not taken over, so the rewritten file names only 0x113,
        // the track found in the folder.
        QTest::newRow("before 20170320, metadata only: the folder")
            << quint64(20170319) << int(Storable::MetaDataOnly) << inlineTracks << QList<quint16> { 0x113 } << 1
            << true;
        QTest::newRow("20180530: folder scan, rewritten")
            << quint64(20180530) << int(Storable::AllData) << QByteArray() << QList<quint16> { 0x113 } << 1 << true;
        const QByteArray map = be32(1) + be64(0x113) + utf16String("1a_2b_113.zdst");
        QTest::newRow("20180531: track-file map, kept")
            << quint64(20180531) << int(Storable::MetaDataOnly) << map << QList<quint16> { 0x113 } << 1 << false;
        // Seen from the track folder 1a/2b this path leads back to the stored file itself. Zero
        // chunks therefore shows that the name was refused, not that the file was absent. The
        // track is still listed, and the record stays as it was.
        const QByteArray outside = be32(1) + be64(0x113) + utf16String("../2b/1a_2b_113.zdst");
        QTest::newRow("map name outside the folder is not followed")
            << quint64(20190107) << int(Storable::MetaDataOnly) << outside << QList<quint16> { 0x113 } << 0 << false;
    }
    void storedLayouts()
    {
        QFETCH(quint64, version);
        QFETCH(int, loadMode);
        QFETCH(QByteArray, tail);
        QFETCH(QList<quint16>, tracks);
        QFETCH(int, chunksOf113);
        QFETCH(bool, rewritten);
        storeFolderTrack();
        const QByteArray stored = be64(version) + be64(0x2b) + be64(0x1a) + tail;
        QVERIFY(writeFile(listFile(), stored));

        // Built with zero ids so that the serial and measurement checked below can only come from
        // the file.
        ListPtr list(VelkorFactory::constructTrackList(0, 0));
        list->setLoadMode(Storable::LoadModes(loadMode));
        QVERIFY(list->loadManualFromDisk(listFile()));
        QCOMPARE(list->getDeviceSerial(), quint64(0x2b));
        QCOMPARE(list->getMeasurementId(), quint64(0x1a));
        QCOMPARE(idsOf(list->getAllTracks()), tracks);
        for (Track* t : list->getAllTracks()) {
            QCOMPARE(t->getMeasurementId(), quint64(0x1a));
            QCOMPARE(t->getDeviceSerial(), quint64(0x2b));
        }
        QCOMPARE(list->getTrackById(0x113, false)->getTrackChunks().size(), chunksOf113);
        if (tracks.contains(0x111))
            QCOMPARE(list->getTrackById(0x111, false)->getDownSamplingFactor(), quint16(7));

        // Read without polling: a rewrite has to be finished when the load returns.
        const QByteArray now = readFile(listFile());
        if (rewritten) {
            QByteArray expected = be64(20190107) + be64(0x2b) + be64(0x1a) + be32(quint32(tracks.size()));
            // Same backward order as in goldenRecord: for tracks 0x111 and 0x113 the entry of
            // 0x113 comes first.
            for (int i = tracks.size() - 1; i >= 0; --i)
                expected += be64(tracks.at(i)) + utf16String(QString("1a_2b_%1.zdst").arg(tracks.at(i), 0, 16));
            QCOMPARE(now.toHex(), expected.toHex());
        } else {
            QCOMPARE(now.toHex(), stored.toHex());
        }
        list->unloadData();
    }

    void zeroIdsStopTheRead()
    {
        const QByteArray stored = be64(20190107) + be64(0) + be64(0x1a) + be32(1) + be64(0x113)
            + utf16String("1a_2b_113.zdst");
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        Track* mine = list->getTrackById(0x111, true);
        // Let the queued save of the new track finish first; otherwise it could overwrite the
        // record written next.
        QTRY_VERIFY(QFileInfo::exists(listFile()));
        QVERIFY(writeFile(listFile(), stored));
        QVERIFY(list->loadManualFromDisk(listFile()));
        // The load succeeds and takes the zero serial, but goes no further: 0x113 is not added,
        // the list keeps its own track object, and the file is not rewritten.
        QCOMPARE(list->getDeviceSerial(), quint64(0));
        QCOMPARE(idsOf(list->getAllTracks()), QList<quint16> { 0x111 });
        QCOMPARE(list->getTrackById(0x111, false), mine);
        QCOMPARE(readFile(listFile()).toHex(), stored.toHex());
        list->unloadData();
    }

    void damagedRecordsFail_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("short header") << (be64(20190107) + be64(0x2b));
        // Claims 50000 entries with no bytes after the count, so reading has to fail instead of
        // trusting the number.
        QTest::newRow("map count beyond the file") << (be64(20190107) + be64(0x2b) + be64(0x1a) + be32(50000));
        // The cut at 20 bytes falls two bytes into the scale, after a complete and plausible start
        // of the record.
        QTest::newRow("inline track cut short")
            << (be64(20170101) + be64(0x2b) + be64(0x1a) + be32(1) + be16(0x111) + oldTrackRecord(0x111).left(20));
    }
    void damagedRecordsFail()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(listFile(), bytes));
        ListPtr prototype(VelkorFactory::constructTrackList(0x2b, 0x1a));
        QSignalSpy loaded(prototype.get(), &TrackList::loadedTrackListFromDisk);
        prototype->scanForFilesAndLoad();
        // A damaged file must neither announce a loaded list nor leave part of its tracks behind.
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(prototype->numberOfTracks(), quint16(0));
    }

    void saveAllTracksSavesOpenChunks()
    {
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        Track* track = list->getTrackById(0x110, true);
        // One sample leaves the chunk open. Saving all tracks must write it to its file and close
        // it, so that no current chunk remains.
        track->addScalarSample(0, 5.0);
        list->saveAllTracksToDisk();
        QVERIFY(QFileInfo::exists(Track::dataPath() + "1a/2b/110/1a_2b_110_0.zdtc"));
        QCOMPARE(track->getCurrentChunk(), static_cast<TrackChunk*>(nullptr));
        list->unloadData();
    }

    // A save queued into the track thread before the list was unloaded runs after it: the stored
    // list must keep its tracks. Filing a track again makes the list savable again.
    void unloadedListIsNotSavedOverItsFile()
    {
        ListPtr list(VelkorFactory::constructTrackList(0x2b, 0x1a));
        list->AddTrack(VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_Y_RAW), false);
        QVERIFY(list->saveToDisk());
        const QByteArray stored = readFile(listFile());

        QSemaphore held, go;
        auto* probe = new QObject();
        probe->moveToThread(trackThread.get());
        // The probe lives in the track thread, so this call is queued and returns at once. The
        // call then blocks that thread until go is released; held tells when it has begun.
        QMetaObject::invokeMethod(probe, [&]() { held.release(); go.acquire(); });
        held.acquire();                        // the track thread is busy from here
        emit list->persistentChanged(list.get()); // queued behind the busy call
        list->unloadData();
        go.release();
        // Comes back only after the calls queued earlier have run, the save among them. Without it
        // the file could be compared too early, and the semaphores could go out of scope while
        // still in use.
        QMetaObject::invokeMethod(probe, []() {}, Qt::BlockingQueuedConnection);
        probe->deleteLater();

        QCOMPARE(readFile(listFile()), stored);
        // An unloaded list refuses a direct save as well, until a track is filed again. The file
        // then differs because it names the new track in place of the old one.
        QVERIFY(!list->saveToDisk());
        list->AddTrack(VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_X_RAW), false);
        QVERIFY(list->saveToDisk());
        QVERIFY(readFile(listFile()) != stored);
        list->unloadData();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestTrackList)
#include "tst_tracklist.moc"
