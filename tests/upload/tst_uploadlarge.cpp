// A recording of more than 2,000 pages uploaded over the pseudo-terminal: it arrives whole, and
// the test logs the pages per second and the longest stall of the GUI thread (where every page
// is parsed) while it runs.
#include "UploadRig.h"
#include "Datalayer/FlashAddress.h"
#include "VelkorHelper.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

using namespace UploadTest;

namespace {
constexpr quint64 kSerial = 0x5500000000000001ull;
// At the rate noted in tst_uploadroad.cpp, about 335 pages for 36000 samples, this gives some
// 2,090 pages, just over the 2000 checked below.
constexpr quint32 kSamples = 225000;
} // namespace

class TestUploadLarge : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { freshSession(0); }

    void twoThousandPages()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial, kSamples);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(100);
        QVERIFY2(id, qPrintable(rig.failure));
        // Taken before the upload, as the reference for what the store must hold afterwards.
        const auto recorded = unit->recorded().value(id);
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QElapsedTimer clock;
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject context; // the connections end with this test
        // The timer shares the thread that parses the pages, so a blocked event loop delays its
        // tick. The longest gap between ticks is the stall, and it includes the normal 5 ms
        // interval.
        connect(&tick, &QTimer::timeout, &context, [&] {
            longestStall = qMax(longestStall, sinceTick.restart());
        });
        clock.start();
        // Must run before the first tick, because restart() needs a started timer.
        sinceTick.start();
        tick.start();
        rig.upload->uploadMeasurement(m);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 240000);
        // At least 1, as the rate below divides by it: 2100 pages in 7000 ms print as 300 pages/s.
        const qint64 ms = qMax<qint64>(1, clock.elapsed());
        tick.stop();
        QVERIFY(m->isDeviceUploaded(kSerial));

        const quint32 pages = VelkorHelper::getAbsolutePagesNumberFromAddress(FlashAddress(m->getStopAddress(kSerial)))
            - VelkorHelper::getAbsolutePagesNumberFromAddress(FlashAddress(m->getStartAddress(kSerial)));
        // Without this check a shorter recording would pass and its figures would mislead.
        QVERIFY2(pages >= 2000, qPrintable(QString::number(pages)));
        std::printf("upload of %u pages: %lld ms, %lld pages/s; longest GUI-thread stall %lld ms\n", pages,
                    static_cast<long long>(ms), static_cast<long long>(qint64(pages) * 1000 / ms),
                    static_cast<long long>(longestStall));
        std::fflush(stdout);

        trackThread.settle();
        const Stored stored = storedTracks(id, kSerial);
        QCOMPARE(stored.size(), recorded.size());
        for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
            // A track missing from the store yields an empty list, so the size check fails before
            // first() is reached. Sample numbers are compared by count and both ends, not by
            // value.
            const auto& numbers = stored.value(track.key()).first;
            QCOMPARE(numbers.size(), track.value().size());
            QCOMPARE(numbers.first(), track.value().firstKey());
            QCOMPARE(numbers.last(), track.value().lastKey());
        }
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadLarge)
#include "tst_uploadlarge.moc"
