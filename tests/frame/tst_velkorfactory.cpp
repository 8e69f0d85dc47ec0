// The factory: one instance under concurrent first use, and tracks and track lists made in any
// thread (also the thread pool and the stored-record readers) handed back in "TrackThread", and
// the kit models of the editions.
#include "Datalayer/KitModel.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "support/LogCapture.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "VelkorFactory.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QThread>
#include <QtConcurrent/QtConcurrent>
#include <QtTest/QtTest>

#include <memory>
#include <thread>
#include <vector>

// The tests share trackThread and the factory's single instance, and they depend on running in the
// order they are declared: first use, then the state before registration, then registration, then
// objects made in other threads. Moving registerNamesTheThread() up would break the test before
// it.
class TestVelkorFactory : public QObject
{
    Q_OBJECT

    QThread trackThread;

private slots:
    void oneInstanceUnderConcurrentFirstUse()
    {
        // Plain threads: their joins are visible to ThreadSanitizer, Qt's futures are not.
        std::vector<VelkorFactory*> got(8, nullptr);
        std::vector<std::thread> users;
        // The vector has its full size beforehand and each thread writes only its own element, so
        // no lock is needed. The index is captured by value, as the loop goes on changing it.
        for (size_t i = 0; i < got.size(); ++i)
            users.emplace_back([&got, i] { got[i] = VelkorFactory::instance(); });
        for (std::thread& t : users)
            t.join();
        for (VelkorFactory* f : got)
            QCOMPARE(f, VelkorFactory::instance());
    }

    void kitModels_data()
    {
        // "critical" marks the editions that have no kit model of their own and get the default
        // one with a logged message.
        QTest::addColumn<int>("edition");
        QTest::addColumn<bool>("critical");
        QTest::newRow("activity") << 1 << false;
        QTest::newRow("cardio") << 6 << false;
        QTest::newRow("unit tests") << 4 << true;
        QTest::newRow("hospital") << 5 << true;
    }
    void kitModels()
    {
        QFETCH(int, edition);
        QFETCH(bool, critical);
        Helper::getInstance()->setSetting("selectedApp", edition);
        // The capture takes a Qt logging rule for the critical messages of vk.Data and has to
        // exist before the models are made.
        VelkorTest::LogCapture log("vk.Data.critical=true");
        for (bool inMeasurement : { false, true }) {
            std::unique_ptr<KitModel> model(VelkorFactory::getKitModel(inMeasurement, nullptr, nullptr));
            QVERIFY(model);
            // Without a parent the unique_ptr is the sole owner.
            QVERIFY(!model->parent());
            QCOMPARE(model->getIsKitsInMeasurement(), inMeasurement);
        }
        // One message for each of the two passes of the loop.
        QCOMPARE(log.all().filter("KitModel for selected app not defined, returning default Kit model").size(),
                 critical ? 2 : 0);
    }

    void beforeRegistrationObjectsHaveNoThread()
    {
        QCOMPARE(VelkorFactory::instance()->getWorkerThread(), static_cast<QThread*>(nullptr));
        std::unique_ptr<Track> track(VelkorFactory::constructTrackFromID(Track::MPU9250_ACC_X_RAW));
        // An object without a thread has no event loop to carry out deleteLater(), so the
        // unique_ptr deletes this track directly.
        QCOMPARE(track->thread(), static_cast<QThread*>(nullptr));
    }

    void registerNamesTheThread()
    {
        VelkorFactory::instance()->registerWorkerThread(&trackThread, "TrackThread");
        QCOMPARE(VelkorFactory::instance()->getWorkerThread(), &trackThread);
        QCOMPARE(trackThread.objectName(), QString("TrackThread"));
        // Started after the registration, because Qt takes the system's thread name from the
        // object name at the start.
        trackThread.start();
    }

    void madeInAnyThreadLiveInTrackThread()
    {
        QFuture<Track*> job = QtConcurrent::run([] { return VelkorFactory::constructTrackFromID(Track::DSP_SQUAT_JUMP_TIME); });
        // result() blocks until the pool thread has finished.
        Track* track = job.result();
        QCOMPARE(track->thread(), &trackThread);
        QCOMPARE(track->getTrackId(), quint16(Track::DSP_SQUAT_JUMP_TIME));
        QVERIFY(qobject_cast<SquatJumpTrack*>(track));
        // The track belongs to a running thread, so its deletion is left to that thread's event
        // loop.
        track->deleteLater();

        // Two different numbers, so that swapped serial and measurement ids would show.
        QFuture<TrackList*> listJob = QtConcurrent::run([] { return VelkorFactory::constructTrackList(0x2b, 0x1a); });
        TrackList* list = listJob.result();
        QCOMPARE(list->thread(), &trackThread);
        QCOMPARE(list->getDeviceSerial(), quint64(0x2b));
        QCOMPARE(list->getMeasurementId(), quint64(0x1a));
        list->deleteLater();

        // The record readers create their tracks through the factory as well.
        QByteArray bytes;
        {
            // Made by Track itself and not by the factory, and deleted here at the end of the
            // block.
            std::unique_ptr<Track> source(Track::constructFromID(Track::MPU9250_ACC_Y_RAW));
            QBuffer out(&bytes);
            out.open(QIODevice::WriteOnly);
            QDataStream s(&out);
            StoredStream::prepare(s);
            s << *source;
        }
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        QDataStream s(&in);
        // Reader and writer need the same stream settings, or the bytes would be read differently
        // from how they were written.
        StoredStream::prepare(s);
        Track* read = nullptr;
        s >> read;
        QVERIFY(read);
        QCOMPARE(read->getTrackId(), quint16(Track::MPU9250_ACC_Y_RAW));
        QCOMPARE(read->thread(), &trackThread);
        read->deleteLater();
    }

    void cleanupTestCase()
    {
        trackThread.quit();
        // Destroying a QThread that still runs aborts the program, so the test waits for its end;
        // the limit turns a hang into a failure.
        QVERIFY(trackThread.wait(60000));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestVelkorFactory)
#include "tst_velkorfactory.moc"
