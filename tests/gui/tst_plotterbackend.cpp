// Plotter backend over real measurements in a temporary session: line series windows, edges,
// gaps, downsampling and time axis; paging of the window; records consumed by their update;
// results applied in the series' thread (destroyed series, older jobs); pie, bar and 3-D
// series; the live plotters and their timer in the backend's thread.

#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/PlotLineBuilder.h"
#include "Gui/PlotterBackend.h"
#include "Gui/PlotterBackendParameters.h"
#include "Helper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QtCharts/QBarSet>
#include <QtCharts/QLineSeries>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace QtCharts;
using namespace QtDataVisualization;

namespace {

// The ids are kept as numbers for the controller and measurement calls and passed to the plotter
// records as hex text, so 0x5e1 travels as "5e1".
constexpr quint64 kMeasurement = 0x5e1;
constexpr quint64 kUnit = 0xb0;
constexpr quint64 kOtherUnit = 0xb1;
// Track values here are n * 0.5 and gap points have y = -1, so no update can produce this point.
// Finding it alone in a series proves that the series was neither cleared nor refilled.
const QPointF kSentinel(-7, -7);

// Both ends are included: range(0, 5000) holds 5001 numbers. With from > to the result is empty.
QVector<quint32> range(quint32 from, quint32 to)
{
    QVector<quint32> out;
    // The counter is wider than the numbers. With a quint32 counter and to at the largest quint32,
    // n would wrap to 0 and the loop would not end.
    for (quint64 n = from; n <= to; ++n)
        out.append(quint32(n));
    return out;
}

// Two ranges with a pause between them.
QVector<quint32> range(quint32 from, quint32 to, quint32 resumeFrom, quint32 resumeTo)
{
    return range(from, to) + range(resumeFrom, resumeTo);
}

// Halves are exact in a double, so the tests can compare points for equality. The values are also
// not negative, which keeps them apart from the gap value -1.
double valueOf(quint32 n)
{
    return n * 0.5;
}

QString hex(quint64 v)
{
    return QString::number(v, 16);
}

// Lets pool jobs finish and delivers what they posted, deferred deletions included.
void settle()
{
    // The order matters: the jobs must have ended before their posted results can be delivered.
    // Deferred deletions need the call of their own, because outside an event loop a plain
    // sendPostedEvents() leaves them in the queue.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// QtTest calls init() and cleanup() around each test and each data row, so a row starts with an
// empty session and can reuse the same measurement id. The track thread is shared by all of them.
class TestPlotterBackend : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    std::unique_ptr<MeasurementController> controller;
    // Built on the raw controller pointer, so it has to go before the controller. The declaration
    // order gives the same sequence if the object is destroyed without cleanup().
    std::unique_ptr<PlotterBackend> backend;
    // Not owned: the controller hands it out. It stays null in tests that make no measurement,
    // which cleanup() relies on.
    Measurement* measurement = nullptr;

    // The listed measurement of this test, with its rate and start time.
    void makeMeasurement(quint16 rate, qint64 startMs)
    {
        // The measurement is added first and then fetched by its id. Only kUnit is attached here;
        // a test that needs kOtherUnit adds it itself.
        controller->addMeasurementOnHost(kMeasurement);
        measurement = controller->getMeasurementOnHostById(kMeasurement);
        QVERIFY(measurement);
        measurement->setSamplingRate(rate);
        measurement->setStartTime(QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC));
        measurement->addDeviceToMeasurement(kUnit);
    }

    // A scalar track of the unit holding value n * 0.5 at every number, in chunks of capacity.
    Track* makeScalarTrack(Track::TrackIDs id, const QVector<quint32>& numbers, quint32 capacity = 700,
                           quint64 unit = kUnit)
    {
        // A refused track comes back as null, so callers check the result before they use it.
        Track* track = measurement->AddTrackFromID(unit, id, 0);
        if (!track)
            return nullptr;
        // Set before the samples go in, so that they are split by it: 5001 samples at 500 per
        // chunk need 11 chunks.
        track->setMaxNumberOfSamplesPerChunk(capacity);
        std::vector<double> values;
        for (quint32 n : numbers)
            values.push_back(valueOf(n));
        track->addScalarSamples(numbers.constData(), values.data(), size_t(numbers.size()));
        return track;
    }

    // Saves the track's chunks and drops every chunk's samples from memory.
    static void pageOut(Track* track)
    {
        // Saving comes first, since a chunk released without a stored copy could not be paged in
        // again. Callers read currentSamplesLoaded() afterwards as their baseline instead of
        // assuming 0.
        track->saveAndReleaseData();
        for (TrackChunk* chunk : track->getTrackChunks())
            track->releaseChunk(chunk);
    }

    // Fills a fresh record for one line series. The update that gets it also deletes it, so each
    // update needs its own call. Bounds of 0 and 0 select the whole track, and the downsampling
    // factor stays at 1 unless the caller changes it.
    PlotterBackendParameters* lineParams(QObject* series, Track::TrackIDs id, qint64 left, qint64 right)
    {
        PlotterBackendParameters* p = backend->getParams();
        // The list takes plain QObject pointers, so the type of an entry is not checked here; see
        // the test that passes a bar set.
        p->setSeries2D({ QVariant::fromValue<QObject*>(series) });
        p->setMeasurementIdStr(hex(kMeasurement));
        p->setDeviceIdStr(hex(kUnit));
        p->setTrackId(uint(id));
        p->setRangeLeft(left);
        p->setRangeRight(right);
        return p;
    }

private slots:
    void initTestCase()
    {
        // vectorSample carries a QList<double>. Signal spies and queued connections store the
        // arguments by metatype, so the type is registered before any test runs.
        qRegisterMetaType<QList<double>>();
        trackThread.start();
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", 0);
        controller = std::make_unique<MeasurementController>();
        backend = std::make_unique<PlotterBackend>(controller.get());
        measurement = nullptr;
    }

    // Running jobs and their posted results are finished first, while the backend and the
    // measurement still exist. The measurement is unloaded before the controller goes, and the
    // track thread is settled last. The pointer is left as it is; init() clears it for the next
    // test.
    void cleanup()
    {
        settle();
        // A measurement's track lists go only with an unload (in the track thread).
        if (measurement)
            measurement->unloadAllData();
        backend.reset();
        controller.reset();
        trackThread.settle();
    }

    void lineSeries_data()
    {
        // In these rows gapSecs 0 turns gap marking off and step 1 keeps every sample. A count of
        // 0 means the series was emptied, which differs from -1, where the sentinel must still be
        // there.
        QTest::addColumn<quint16>("rate");
        QTest::addColumn<qint64>("startMs");
        QTest::addColumn<QVector<quint32>>("numbers");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("right");
        QTest::addColumn<uint>("gapSecs");
        QTest::addColumn<uint>("step");
        QTest::addColumn<bool>("timeAxis");
        QTest::addColumn<bool>("relative");
        // Number of points, -1 for "left unchanged"; the first and last points.
        QTest::addColumn<int>("count");
        QTest::addColumn<QVector<QPointF>>("head");
        QTest::addColumn<QVector<QPointF>>("tail");

        const QVector<quint32> full = range(0, 5000);
        const qint64 t0 = 1000000;
        // Bounds 0 and 0 stand for the whole track. Samples 0, 1000, 2000, 3000, 4000 and 5000 are
        // picked, which makes 6 points.
        QTest::newRow("whole track, every 1000th") << quint16(100) << t0 << full << qint64(0) << qint64(0) << 0u
                                                   << 1000u << false << false << 6
                                                   << QVector<QPointF> { { 0, 0 }, { 1000, 500 } }
                                                   << QVector<QPointF> { { 4000, 2000 }, { 5000, 2500 } };
        // The window holds 1001 samples. One neighbour on each side, 999 and 2001, is added so
        // that the line runs to the borders of the plot: 1003 points.
        QTest::newRow("window with both edge samples")
            << quint16(100) << t0 << full << qint64(1000) << qint64(2000) << 0u << 1u << false << false << 1003
            << QVector<QPointF> { { 999, 499.5 }, { 1000, 500 } } << QVector<QPointF> { { 2000, 1000 }, { 2001, 1000.5 } };
        // The left bound is cut to 0, where no earlier sample exists. That leaves 0 to 500, 501
        // samples, and the right neighbour 501: 502 points.
        QTest::newRow("negative left reads from 0 without left edge")
            << quint16(100) << t0 << full << qint64(-500) << qint64(500) << 0u << 1u << false << false << 502
            << QVector<QPointF> { { 0, 0 }, { 1, 0.5 } } << QVector<QPointF> { { 500, 250 }, { 501, 250.5 } };
        // The limit is 2 s * 100 = 200 samples and 350 - 100 = 250 exceeds it. The gap is drawn by
        // two points at the gap value, right after the last sample (101) and right before the next
        // (349).
        QTest::newRow("pause of 250 at 100 Hz is a gap")
            << quint16(100) << t0 << QVector<quint32> { 100, 350 } << qint64(0) << qint64(0) << 2u << 1u << false
            << false << 4 << QVector<QPointF> { { 100, 50 }, { 101, -1 } } << QVector<QPointF> { { 349, -1 }, { 350, 175 } };
        // 300 - 100 = 200 equals the limit and does not exceed it, so the two samples are joined
        // directly.
        QTest::newRow("pause of 200 is none")
            << quint16(100) << t0 << QVector<quint32> { 100, 300 } << qint64(0) << qint64(0) << 2u << 1u << false
            << false << 2 << QVector<QPointF> { { 100, 50 } } << QVector<QPointF> { { 300, 150 } };
        // The same pause of 250 as above, but with a limit of 0 seconds no gap points are added.
        QTest::newRow("gap marking off") << quint16(100) << t0 << QVector<quint32> { 100, 350 } << qint64(0)
                                         << qint64(0) << 0u << 1u << false << false << 2
                                         << QVector<QPointF> { { 100, 50 } } << QVector<QPointF> { { 350, 175 } };
        // With no earlier sample the pause counts from 0, and 1000 exceeds the limit of 200. The
        // gap pair lies at the left bound and one before the first sample, here 1000 and 999,
        // followed by the 11 samples: 13 points.
        QTest::newRow("gap before a track starting at 1000")
            << quint16(100) << t0 << range(1000, 1010) << qint64(0) << qint64(0) << 2u << 1u << false << false << 13
            << QVector<QPointF> { { 1000, -1 }, { 999, -1 }, { 1000, 500 } } << QVector<QPointF> { { 1009, 504.5 }, { 1010, 505 } };
        // Counting starts at the first sample of the window: 0, 3, 6 and 9.
        QTest::newRow("every 3rd of 10") << quint16(100) << t0 << range(0, 9) << qint64(0) << qint64(0) << 0u << 3u
                                         << false << false << 4 << QVector<QPointF> { { 0, 0 }, { 3, 1.5 } }
                                         << QVector<QPointF> { { 6, 3 }, { 9, 4.5 } };
        // At 50 Hz a sample lasts 20 ms, so x = 1000000 + n * 20. Sample 70 lies at 1001400 and
        // its left neighbour 69 at 1001380. Samples 70 to 80 and two neighbours make 13 points.
        QTest::newRow("time axis at 50 Hz from 1000000 ms")
            << quint16(50) << t0 << range(0, 100) << qint64(70) << qint64(80) << 0u << 1u << true << false << 13
            << QVector<QPointF> { { 1001380, 34.5 }, { 1001400, 35 }, { 1001420, 35.5 }, { 1001440, 36 }, { 1001460, 36.5 }, { 1001480, 37 }, { 1001500, 37.5 } }
            << QVector<QPointF> { { 1001600, 40 }, { 1001620, 40.5 } };
        // x counts from the left bound: sample 1000 is at 0, so the left neighbour 999 falls at -1
        // and the right neighbour 1003 at 3.
        QTest::newRow("relative axis") << quint16(100) << t0 << full << qint64(1000) << qint64(1002) << 0u << 1u
                                       << false << true << 5 << QVector<QPointF> { { -1, 499.5 }, { 0, 500 } }
                                       << QVector<QPointF> { { 2, 501 }, { 3, 501.5 } };
        // Ten past 2^31, so a sample number held in a signed 32-bit integer on the way to the
        // series would turn negative.
        const quint32 big = 2147483648u + 10;
        QTest::newRow("sample numbers past 2^31")
            << quint16(20) << t0 << range(big, big + 10) << qint64(big) + 2 << qint64(big) + 4 << 0u << 1u << false
            << false << 5 << QVector<QPointF> { { double(big + 1), valueOf(big + 1) } }
            << QVector<QPointF> { { double(big + 5), valueOf(big + 5) } };
        // Both bounds lie below sample 0. This window empties the series, unlike the two rows
        // below, which keep the old points.
        QTest::newRow("window below 0 clears") << quint16(100) << t0 << full << qint64(-100) << qint64(-1) << 0u
                                               << 1u << false << false << 0 << QVector<QPointF>() << QVector<QPointF>();
        // The left bound is greater than the right one, so there is nothing to read and the old
        // points stay.
        QTest::newRow("empty window leaves the series")
            << quint16(100) << t0 << full << qint64(3000) << qint64(2000) << 0u << 1u << false << false << -1
            << QVector<QPointF>() << QVector<QPointF>();
        // The track ends at 5000. A window that starts behind it finds no sample, and its left
        // neighbour alone does not replace the old points.
        QTest::newRow("window past the end leaves the series")
            << quint16(100) << t0 << full << qint64(6000) << qint64(7000) << 0u << 1u << false << false << -1
            << QVector<QPointF>() << QVector<QPointF>();
    }

    void lineSeries()
    {
        QFETCH(quint16, rate);
        QFETCH(qint64, startMs);
        QFETCH(QVector<quint32>, numbers);
        QFETCH(qint64, left);
        QFETCH(qint64, right);
        QFETCH(uint, gapSecs);
        QFETCH(uint, step);
        QFETCH(bool, timeAxis);
        QFETCH(bool, relative);
        QFETCH(int, count);
        QFETCH(QVector<QPointF>, head);
        QFETCH(QVector<QPointF>, tail);

        makeMeasurement(rate, startMs);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, numbers));
        QLineSeries series;
        // Put in before the update, so that an untouched series can be told from one that was
        // emptied.
        series.append(kSentinel);
        PlotterBackendParameters* p = lineParams(&series, Track::MPU9250_ACC_X_RAW, left, right);
        p->setCorrectGapsAfterSecs(gapSecs);
        p->setGapCorrectionValue(-1);
        p->setDownsamplingFactor(step);
        p->setXAxisTimeFormat(timeAxis);
        p->setXAxisRelative(relative);
        // This call works in the calling thread and applies the points before it returns, so the
        // series can be read without running events.
        backend->updateXY(p);

        const QVector<QPointF> points = series.pointsVector();
        if (count < 0) {
            QCOMPARE(points, QVector<QPointF> { kSentinel });
            return;
        }
        // The size is checked first: the slices below show only the ends of the series, and a
        // point too many or too few in the middle would escape them.
        QCOMPARE(points.size(), count);
        QCOMPARE(points.mid(0, head.size()), head);
        QCOMPARE(points.mid(points.size() - tail.size()), tail);
    }

    // The pause before a window's first sample counts from the track's sample left of the window
    // (paged out, in another chunk), wherever the window lies; from sample 0 only when there is
    // none. The pause after its last sample counts to the sample right of it. At 100 per second
    // with a gap limit of 2 s a pause of 200 samples is none, 201 is a gap.
    void edgeNeighbours_data()
    {
        // The column gapPoints counts all points at the gap value. A gap adds two of them, so a
        // row with a gap on both sides expects 4.
        QTest::addColumn<QVector<quint32>>("numbers");
        QTest::addColumn<qint64>("left");
        QTest::addColumn<qint64>("right");
        QTest::addColumn<QVector<QPointF>>("head");
        QTest::addColumn<QVector<QPointF>>("tail");
        QTest::addColumn<int>("gapPoints");

        const auto p = [](quint32 n) { return QPointF(double(n), valueOf(n)); };
        const auto gap = [](qint64 x) { return QPointF(double(x), -1); };
        // Past 2^31 as well, but with a track of several thousand samples, so that the neighbour
        // is looked up far from sample 0 and far from the track's start.
        const quint32 big = 2147483648u + 1000;
        // Sample 1000 is directly left of the window. Counting from 0 instead would give a pause
        // of 1001 and a false gap at the left border.
        QTest::newRow("near the start, both neighbours close")
            << range(1000, 3000) << qint64(1001) << qint64(1100) << QVector<QPointF> { p(1000), p(1001) }
            << QVector<QPointF> { p(1100), p(1101) } << 0;
        QTest::newRow("middle, both neighbours close")
            << range(0, 5000) << qint64(2000) << qint64(3000) << QVector<QPointF> { p(1999), p(2000) }
            << QVector<QPointF> { p(3000), p(3001) } << 0;
        QTest::newRow("beyond 2^31, both neighbours close")
            << range(big, big + 3000) << qint64(big) + 1500 << qint64(big) + 1600
            << QVector<QPointF> { p(big + 1499), p(big + 1500) } << QVector<QPointF> { p(big + 1600), p(big + 1601) }
            << 0;
        // The samples next to the window are 1000 and 2200, and the nearest ones inside are 1200
        // and 2000. Both pauses are exactly 200, so the neighbours are drawn and no gap is.
        QTest::newRow("neighbours at the gap limit")
            << range(0, 1000, 1200, 2000) + range(2200, 3000) << qint64(1100) << qint64(2100)
            << QVector<QPointF> { p(1000), p(1200) } << QVector<QPointF> { p(2000), p(2200) } << 0;
        // Each pause is one longer: 1201 - 1000 and 2201 - 2000 are both 201. The neighbours are
        // left out, and the gap points stay inside the window: 1100 to 1200 on the left and 2001
        // to 2100 on the right.
        QTest::newRow("neighbours beyond the gap limit")
            << range(0, 1000, 1201, 2000) + range(2201, 3000) << qint64(1100) << qint64(2100)
            << QVector<QPointF> { gap(1100), gap(1200), p(1201) } << QVector<QPointF> { p(2000), gap(2001), gap(2100) }
            << 4;
        // Pauses of 500 on both sides. The gaps again begin and end at the window's bounds, big +
        // 1200 and big + 2300, not at the neighbours outside.
        QTest::newRow("beyond 2^31, neighbours beyond the gap limit")
            << range(big, big + 1000, big + 1500, big + 2000) + range(big + 2500, big + 3000) << qint64(big) + 1200
            << qint64(big) + 2300 << QVector<QPointF> { gap(big + 1200), gap(big + 1499), p(big + 1500) }
            << QVector<QPointF> { p(big + 2000), gap(big + 2001), gap(big + 2300) } << 4;
        // The two sides are judged separately: 999 is drawn as the left neighbour, while 2500 -
        // 2000 = 500 turns the right side into a gap that ends at the bound 2200.
        QTest::newRow("close on the left, beyond the limit on the right")
            << range(0, 2000, 2500, 3000) << qint64(1000) << qint64(2200) << QVector<QPointF> { p(999), p(1000) }
            << QVector<QPointF> { p(2000), gap(2001), gap(2200) } << 2;
        // Nothing lies left of 1000, so the pause counts from 0 and a gap is drawn. Nothing lies
        // right of 2000 either, and there the line ends at the last sample.
        QTest::newRow("no neighbours: window from the first to the last sample")
            << range(1000, 2000) << qint64(1000) << qint64(2000) << QVector<QPointF> { gap(1000), gap(999), p(1000) }
            << QVector<QPointF> { p(1999), p(2000) } << 2;
        // The window reaches 500 past the last sample, more than the limit, but without a sample
        // on the right no closing gap is drawn.
        QTest::newRow("no neighbours: a track from sample 0, a window past its end")
            << range(0, 2000) << qint64(0) << qint64(2500) << QVector<QPointF> { p(0), p(1) }
            << QVector<QPointF> { p(1999), p(2000) } << 0;
    }

    void edgeNeighbours()
    {
        QFETCH(QVector<quint32>, numbers);
        QFETCH(qint64, left);
        QFETCH(qint64, right);
        QFETCH(QVector<QPointF>, head);
        QFETCH(QVector<QPointF>, tail);
        QFETCH(int, gapPoints);

        makeMeasurement(100, 0);
        // Chunks of 500 put many samples of these tracks into chunks that pageOut() then drops, so
        // the neighbours have to be found by paging.
        Track* track = makeScalarTrack(Track::MPU9250_ACC_X_RAW, numbers, 500);
        QVERIFY(track);
        pageOut(track);
        const quint32 loaded = track->currentSamplesLoaded();
        QLineSeries series;
        PlotterBackendParameters* params = lineParams(&series, Track::MPU9250_ACC_X_RAW, left, right);
        params->setCorrectGapsAfterSecs(2);
        params->setGapCorrectionValue(-1);
        backend->updateXY(params);

        const QVector<QPointF> points = series.pointsVector();
        // Keeps head and tail from overlapping and keeps the start index of the tail slice from
        // going negative.
        QVERIFY(points.size() >= head.size() + tail.size());
        QCOMPARE(points.mid(0, head.size()), head);
        QCOMPARE(points.mid(points.size() - tail.size()), tail);
        // An exact comparison is enough, since the samples are 0 or more. It also finds gap points
        // in the middle, which head and tail do not cover.
        QCOMPARE(int(std::count_if(points.cbegin(), points.cend(), [](const QPointF& q) { return q.y() == -1; })),
                 gapPoints);
        // The same number of samples is loaded as before the update, so the chunks read for the
        // window and its neighbours were released again.
        QCOMPARE(track->currentSamplesLoaded(), loaded);
    }

    // The x of a zero rate on a time axis, which no measurement gives: sample numbers.
    void zeroRateDrawsSampleNumbers()
    {
        // The builder is used directly, because a rate of 0 would have no length for a sample in
        // milliseconds. Although the time axis is on and a start time is set, x stays at 5 and 6.
        PlotLineBuilder::Settings s;
        s.startTimeMs = 1000000;
        s.rate = 0;
        s.timeAxis = true;
        PlotLineBuilder builder(s, {}, {});
        const quint32 numbers[] = { 5, 6 };
        const double values[] = { 1, 2 };
        builder.feed(numbers, values, 2);
        QCOMPARE(builder.finish(), (QVector<QPointF> { { 5, 1 }, { 6, 2 } }));
    }

    // A window over chunks that are not in memory pages them in for the read and out again;
    // downsampled spans across chunk borders pick the same samples as one array would.
    void windowIsPagedInAndOut()
    {
        makeMeasurement(100, 0);
        Track* track = makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 5000), 500);
        QVERIFY(track);
        pageOut(track);
        const quint32 before = track->currentSamplesLoaded();
        // Makes sure that paging out did drop samples. Otherwise the closing comparison would hold
        // even if nothing had been paged.
        QVERIFY(before < 5001);

        QLineSeries series;
        PlotterBackendParameters* p = lineParams(&series, Track::MPU9250_ACC_X_RAW, 1200, 2600);
        p->setDownsamplingFactor(7);
        backend->updateXYParallel(p);
        // 1200 to 2600 in steps of 7 gives 1400 / 7 + 1 = 201 points, and the two neighbours come
        // on top whatever the step is. The macro runs the event loop while it waits, which is what
        // delivers the result from the pool.
        QTRY_COMPARE_WITH_TIMEOUT(series.count(), 2 + 201, 10000);
        QCOMPARE(series.at(0), QPointF(1199, valueOf(1199)));
        QCOMPARE(series.at(1), QPointF(1200, valueOf(1200)));
        // Index k holds sample 1200 + 7 * (k - 1), so index 101 is 1900. The chunk size 500 is no
        // multiple of 7, so a count that restarted in each chunk would pick other samples.
        QCOMPARE(series.at(101), QPointF(1900, valueOf(1900)));
        QCOMPARE(series.at(201), QPointF(2600, valueOf(2600)));
        QCOMPARE(series.at(202), QPointF(2601, valueOf(2601)));
        QCOMPARE(track->currentSamplesLoaded(), before);
    }

    void seriesEntriesThatAreNoLineSeriesAreSkipped()
    {
        makeMeasurement(100, 0);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 9)));
        QLineSeries series;
        QBarSet bars("bars");
        PlotterBackendParameters* p = lineParams(&series, Track::MPU9250_ACC_X_RAW, 0, 0);
        // The bar set comes first, so the test also shows that an unsuitable entry does not end
        // the loop over the list.
        p->setSeries2D({ QVariant::fromValue<QObject*>(&bars), QVariant::fromValue<QObject*>(&series) });
        // Has to exist before the update, so that it catches what the update logs.
        VelkorTest::LogCapture log;
        backend->updateXY(p);
        QCOMPARE(series.count(), 10);
        QCOMPARE(bars.count(), 0);
        // The text is matched character by character, so a change to the logged message has to be
        // repeated here.
        QVERIFY(log.contains(" invalid line series to upate..."));
    }

    // An empty text in the last column means that the log is not checked for that row.
    void failedLookupsLeaveTheSeries_data()
    {
        QTest::addColumn<QString>("measurementId");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<uint>("trackId");
        QTest::addColumn<QString>("logged");
        QTest::newRow("unknown measurement") << "99" << hex(kUnit) << uint(Track::MPU9250_ACC_X_RAW)
                                             << "Measurement 99 not found in plotter backend, abort.";
        // Only the X track is created by the test, so the Y track is valid as an id but not found
        // in the unit.
        QTest::newRow("track the unit lacks") << hex(kMeasurement) << hex(kUnit) << uint(Track::MPU9250_ACC_Y_RAW)
                                              << QString();
        // "zz" is no hex number and therefore reads as id 0, which the checks reject.
        QTest::newRow("unit id 0") << hex(kMeasurement) << "zz" << uint(Track::MPU9250_ACC_X_RAW)
                                   << "invalid device id, abort";
        QTest::newRow("track id 0") << hex(kMeasurement) << hex(kUnit) << 0u << "invalid track id, abort";
    }

    void failedLookupsLeaveTheSeries()
    {
        QFETCH(QString, measurementId);
        QFETCH(QString, deviceId);
        QFETCH(uint, trackId);
        QFETCH(QString, logged);
        makeMeasurement(100, 0);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 9)));
        QLineSeries series;
        series.append(kSentinel);
        PlotterBackendParameters* p = lineParams(&series, Track::MPU9250_ACC_X_RAW, 0, 0);
        // These replace the valid ids set by lineParams(), so the row's id is the one thing that
        // can make the update fail.
        p->setMeasurementIdStr(measurementId);
        p->setDeviceIdStr(deviceId);
        p->setTrackId(trackId);
        VelkorTest::LogCapture log;
        backend->updateXYParallel(p);
        // The parallel call returns at once. Without waiting for the pool and delivering its
        // events, the sentinel would still be there for the wrong reason.
        settle();
        QCOMPARE(series.pointsVector(), QVector<QPointF> { kSentinel });
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.joined()));
    }

    // Every update deletes its record, also one that fails its checks.
    void updatesConsumeTheirRecords()
    {
        makeMeasurement(100, 0);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 20)));
        Track* tags = measurement->AddTrackFromID(kUnit, Track::USER_TAG_ONE, 0);
        QVERIFY(tags);
        tags->AddVariantMapSample(1, QVariantMap { { "a", 1 } });
        QLineSeries series;
        QPieSeries pie;
        QScatter3DSeries scatter;
        // A QPointer turns null when its object is destroyed, so the records can be counted later
        // without touching freed memory.
        QList<QPointer<PlotterBackendParameters>> records;
        // Mutes debug output for the 10000 updates. The rules are reset below, before the checks,
        // so that later tests log normally.
        QLoggingCategory::setFilterRules("*.debug=false");
        for (int i = 0; i < 10000; ++i) {
            PlotterBackendParameters* p = lineParams(&series, Track::MPU9250_ACC_X_RAW, i % 20, 20);
            records.append(p);
            // The five kinds of update take turns: line at once, line from the pool, pie, scatter,
            // and a line request without a device id. That makes 2000 records of each kind.
            switch (i % 5) {
            case 0:
                backend->updateXY(p);
                break;
            case 1:
                backend->updateXYParallel(p);
                break;
            case 2:
                // lineParams() has already entered the line series. The list is emptied so that
                // the record names the pie alone; the scatter case does the same.
                p->setSeries2D({});
                p->setSeriesPie(&pie);
                p->setTrackId(uint(Track::USER_TAG_ONE));
                backend->updatePieSeries(p);
                break;
            case 3:
                p->setSeries2D({});
                p->setSeries3D(&scatter);
                p->setTrackXId(uint(Track::MPU9250_ACC_X_RAW));
                p->setTrackYId(uint(Track::MPU9250_ACC_X_RAW));
                p->setTrackZId(uint(Track::MPU9250_ACC_X_RAW));
                backend->updateXYZ(p);
                break;
            default:
                p->setDeviceIdStr(QString()); // fails its checks
                backend->updateXYParallel(p);
                break;
            }
            // Delivers results and deletions in batches of 500 rounds, so that they do not pile up
            // until the end.
            if (i % 500 == 0)
                settle();
        }
        settle();
        QLoggingCategory::setFilterRules(QString());
        int alive = 0;
        for (const auto& record : records)
            alive += record ? 1 : 0;
        QCOMPARE(alive, 0);
        // The newest line request applied: window [16, 20] with its left edge sample.
        QCOMPARE(series.count(), 6);
        // The last valid line request is i = 9996: 9996 % 5 = 1 and its left bound is 9996 % 20 =
        // 16. Samples 16 to 20 and the neighbour 15 make 6 points; the track ends at 20, so there
        // is none on the right.
        QCOMPARE(series.at(0), QPointF(15, valueOf(15)));
    }

    void destroyedSeriesIsNeverTouched()
    {
        makeMeasurement(100, 0);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 5000)));
        auto* doomed = new QLineSeries();
        QLineSeries kept;
        PlotterBackendParameters* p = lineParams(doomed, Track::MPU9250_ACC_X_RAW, 0, 0);
        // Replaces the list from lineParams() so that a single job serves both series, the one
        // that is about to vanish and the one that stays.
        p->setSeries2D({ QVariant::fromValue<QObject*>(doomed), QVariant::fromValue<QObject*>(&kept) });
        backend->updateXYParallel(p);
        // No events have run since the job was started, so its result cannot have been applied
        // yet. It arrives in settle(), when this series no longer exists.
        delete doomed;
        settle();
        QCOMPARE(kept.count(), 5001);
    }

    // A job that ends after a newer update of the same series does not overwrite its points.
    void olderJobNeverOverwritesANewerOne()
    {
        makeMeasurement(100, 0);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 5000)));
        QLineSeries series;
        backend->updateXYParallel(lineParams(&series, Track::MPU9250_ACC_X_RAW, 0, 0));
        // Applied at once, while the job's result can only arrive with the next events.
        backend->updateXY(lineParams(&series, Track::MPU9250_ACC_X_RAW, 10, 11));
        // Samples 10 and 11 with the neighbours 9 and 12. The older job covers the whole track, so
        // if its result were applied in settle() the count would jump to 5001.
        QCOMPARE(series.count(), 4);
        settle();
        QCOMPARE(series.count(), 4);
        QCOMPARE(series.at(1), QPointF(10, 5));
    }

    void pieSlicesFromTheMapSample()
    {
        makeMeasurement(100, 0);
        Track* tags = measurement->AddTrackFromID(kUnit, Track::USER_TAG_ONE, 0);
        QVERIFY(tags);
        // A QVariantMap is sorted by key, so it runs rest, run, walk. The slices are expected in
        // the reverse order: walk, run, rest.
        tags->AddVariantMapSample(7, QVariantMap { { "walk", 3 }, { "run", 5 }, { "rest", 1 } });
        QPieSeries pie;
        // A slice from an earlier update, which must be gone afterwards: the lists compared below
        // hold just the three new ones.
        pie.append("old", 9);
        PlotterBackendParameters* p = backend->getParams();
        p->setSeriesPie(&pie);
        p->setMeasurementIdStr(hex(kMeasurement));
        p->setDeviceIdStr(hex(kUnit));
        p->setTrackId(uint(Track::USER_TAG_ONE));
        // Checking does not use up the record; the same one is passed to the update below.
        QVERIFY(backend->checkParams(p));
        QSignalSpy complete(backend.get(), &PlotterBackend::pieSeriesUpdateComplete);
        QPointer<PlotterBackendParameters> record(p);
        backend->updatePieSeries(p);
        // The signal has already arrived here without any events being run, so the pie is complete
        // when the call returns.
        QCOMPARE(complete.count(), 1);
        QStringList labels;
        QList<double> values;
        for (QPieSlice* slice : pie.slices()) {
            labels << slice->label();
            values << slice->value();
        }
        QCOMPARE(labels, (QStringList { "walk", "run", "rest" }));
        QCOMPARE(values, (QList<double> { 3, 5, 1 }));
        // The record may still wait for its deferred deletion after the update, so events are
        // delivered before the pointer is checked.
        settle();
        QVERIFY(!record);
    }

    void barSetAndItsAxis()
    {
        makeMeasurement(100, 0);
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, { 10, 20, 30, 40, 50 }));
        QBarSet bars("gct");
        // An old value that has to be replaced, not kept in front of the new ones.
        bars.append(99);
        QSignalSpy added(&bars, &QBarSet::valuesAdded);
        backend->updateBarSet(&bars, hex(kMeasurement), hex(kUnit), uint(Track::MPU9250_ACC_X_RAW));
        QCOMPARE(bars.count(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(bars.at(i), valueOf(quint32(10 * (i + 1))));
        // One signal with index 0 and count 5 shows that the values were added as one list. Adding
        // them one by one would give five signals, each a reason to redraw.
        QCOMPARE(added.count(), 1);
        QCOMPARE(added.at(0).at(0).toInt(), 0);
        QCOMPARE(added.at(0).at(1).toInt(), 5);
        // The axis holds the sample numbers while the bars hold their values: number 10 belongs to
        // the bar of height 5.
        QCOMPARE(backend->getBarSeriesXAxis(hex(kMeasurement), hex(kUnit), uint(Track::MPU9250_ACC_X_RAW)),
                 (QVariantList { 10u, 20u, 30u, 40u, 50u }));

        // From the pool: applied in the bar set's thread; a missing track empties the set.
        backend->updateBarSetParallel(&bars, hex(kMeasurement), hex(kUnit), uint(Track::MPU9250_ACC_Y_RAW));
        QTRY_COMPARE_WITH_TIMEOUT(bars.count(), 0, 10000);
        QVERIFY(backend->getBarSeriesXAxis(hex(kMeasurement), hex(kUnit), uint(Track::MPU9250_ACC_Y_RAW)).isEmpty());
    }

    void scatterPairsSamplesByPosition()
    {
        makeMeasurement(100, 0);
        // The three tracks start at 0, 1000 and 5 and hold 100, 100 and 90 samples. The shortest
        // one sets the number of points, 90.
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 99)));
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_Y_RAW, range(1000, 1099)));
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_Z_RAW, range(5, 94)));
        QScatter3DSeries scatter;
        PlotterBackendParameters* p = backend->getParams();
        p->setSeries3D(&scatter);
        p->setMeasurementIdStr(hex(kMeasurement));
        p->setDeviceIdStr(hex(kUnit));
        p->setTrackXId(uint(Track::MPU9250_ACC_X_RAW));
        p->setTrackYId(uint(Track::MPU9250_ACC_Y_RAW));
        p->setTrackZId(uint(Track::MPU9250_ACC_Z_RAW));
        backend->updateXYZ(p);
        QCOMPARE(scatter.dataProxy()->itemCount(), 90);
        // Position 1 takes the second sample of each track: numbers 1, 1001 and 6, with the values
        // 0.5, 500.5 and 3. Matching by sample number would find no common samples in X and Y.
        QCOMPARE(scatter.dataProxy()->itemAt(1)->position(), QVector3D(0.5f, 500.5f, 3.0f));

        // A unit without all three tracks is left with an empty proxy.
        p = backend->getParams();
        p->setSeries3D(&scatter);
        p->setMeasurementIdStr(hex(kMeasurement));
        p->setDeviceIdStr(hex(kOtherUnit));
        p->setTrackXId(uint(Track::MPU9250_ACC_X_RAW));
        VelkorTest::LogCapture log;
        backend->updateXYZ(p);
        QCOMPARE(scatter.dataProxy()->itemCount(), 0);
        QVERIFY(log.contains("has not all required tracks for updateXYZ."));
    }

    // Sample 0 stands for the end of the first vector track met: every vector track of every
    // unit is reported at that number, each with its nearest sample.
    void externalPlottersReportEveryVectorTrackAtTheCommonEnd()
    {
        makeMeasurement(100, 0);
        measurement->addDeviceToMeasurement(kOtherUnit);
        // Writes the vectors { n, 1, 2 } from 400 up to last. The first component repeats the
        // sample number, so a reported vector tells which sample it came from.
        const auto addVectors = [this](quint64 unit, quint32 last) {
            Track* t = measurement->AddTrackFromID(unit, Track::MPU9250_ACC_XYZ_RAW, 0);
            QVERIFY(t);
            for (quint32 n = 400; n <= last; ++n)
                t->AddVectorSample(n, QList<double> { double(n), 1, 2 });
        };
        addVectors(kUnit, 500);
        addVectors(kOtherUnit, 498);
        // A scalar track that runs longer than the vector tracks. It must neither be reported nor
        // move the common end to 600.
        QVERIFY(makeScalarTrack(Track::MPU9250_ACC_X_RAW, range(0, 600)));
        QSignalSpy samples(backend.get(), &PlotterBackend::vectorSample);
        backend->updateExternalPlottersQml(hex(kMeasurement), 0);
        QCOMPARE(samples.count(), 2);
        // The units come in the measurement's order; the first one's end is the common number.
        const QMap<quint64, double> lastOf { { kUnit, 500 }, { kOtherUnit, 498 } };
        // The expected number is taken from the first report, because the test does not fix the
        // order of the units. It is 500 or 498, depending on which unit comes first.
        const qint64 common = qint64(lastOf.value(samples.at(0).at(0).toULongLong()));
        QSet<quint64> units;
        for (const QList<QVariant>& sample : qAsConst(samples)) {
            const quint64 unit = sample.at(0).toULongLong();
            units.insert(unit);
            QCOMPARE(sample.at(1).toUInt(), uint(Track::MPU9250_ACC_XYZ_RAW));
            QCOMPARE(sample.at(2).toLongLong(), common);
            // Each track's nearest sample: the other unit's end when it ends before.
            const double nearest = qMin(double(common), lastOf.value(unit));
            QCOMPARE(sample.at(3).value<QList<double>>(), (QList<double> { nearest, 1, 2 }));
        }
        QCOMPARE(units, (QSet<quint64> { kUnit, kOtherUnit }));

        // An explicit number is reported as it is.
        samples.clear();
        // Both units have a sample at 450, so number and vector agree for each of them.
        backend->updateExternalPlottersQml(hex(kMeasurement), 450);
        QCOMPARE(samples.count(), 2);
        for (const QList<QVariant>& sample : qAsConst(samples)) {
            QCOMPARE(sample.at(2).toLongLong(), qint64(450));
            QCOMPARE(sample.at(3).value<QList<double>>(), (QList<double> { 450, 1, 2 }));
        }

        // An unknown measurement reports nothing.
        backend->updateExternalPlottersQml("99", 0);
        QCOMPARE(samples.count(), 2);
    }

    void externalPlotterTimerRunsInTheBackendThread()
    {
        makeMeasurement(100, 0);
        Track* t = measurement->AddTrackFromID(kUnit, Track::MPU9250_ACC_XYZ_RAW, 0);
        QVERIFY(t);
        t->AddVectorSample(3, QList<double> { 1, 2, 3 });
        QThread thread;
        // Moves the backend to the new thread and names the thread. From here on, code that must
        // run in the backend's thread is passed to it through invokeMethod.
        backend->registerWorkerThread(&thread, "plotterBackendThread");
        QCOMPARE(thread.objectName(), QString("plotterBackendThread"));
        int ticks = 0;
        QObject receiver;
        // The receiver lives in the test's thread and the connection is queued, so the counter is
        // changed in this thread alone and needs no lock. It needs running events to advance,
        // which the waiting macro provides.
        connect(backend.get(), &PlotterBackend::vectorSample, &receiver, [&ticks]() { ++ticks; }, Qt::QueuedConnection);
        thread.start();
        backend->startUpdateExternalPlottersQml(hex(kMeasurement), 20);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 10000);
        backend->stopUpdateExternalPlotters();
        // Once the stop has run in the backend's thread, no tick follows.
        QMetaObject::invokeMethod(backend.get(), []() {}, Qt::BlockingQueuedConnection);
        // Ticks sent before the stop may still be queued for this thread. They are delivered now,
        // so that they count before the number is noted.
        QCoreApplication::processEvents();
        const int stopped = ticks;
        QTest::qWait(200);
        QCOMPARE(ticks, stopped);
        // Back to this thread before the thread ends, so the backend can be deleted here.
        QMetaObject::invokeMethod(
            backend.get(), [this]() { backend->moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        thread.quit();
        QVERIFY(thread.wait(10000));
    }

    // What the screens import, and records that stay with the program after the engine's
    // garbage collection until an update takes them.
    void qmlSeesRecordsAndEnumerations()
    {
        PlotterBackend::registerQmlTypes();
        QQmlEngine engine;
        engine.rootContext()->setContextProperty("plotterBackend", backend.get());
        QQmlComponent component(&engine);
        // rangeRight is 2^32 + 5, which would shrink to 5 in 32 bits. The factor 0 is written to
        // show that it is raised to 1 from QML as well.
        component.setData("import QtQml 2.0\n"
                          "import PlotterBackendParameters 1.0\n"
                          "import PlottersEnum 1.0\n"
                          "import PlotterTypes 1.0\n"
                          "QtObject {\n"
                          "  property QtObject declared: BackendParams { rangeRight: 4294967301; downsamplingFactor: 0 }\n"
                          "  property QtObject made: plotterBackend.getParams()\n"
                          "  property int pie: AvailablePlotters.KTagPieChart\n"
                          "  property int middle: AvailablePlotters.KmaxAvailablePlotters\n"
                          "  property int last: AvailablePlotters.KOrientationDSPMahony\n"
                          "  property int bars: PlotterTypes.KBarSet\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        // Pins the numbers behind the names, so an entry inserted ahead of them in the enumeration
        // shows up here.
        QCOMPARE(root->property("pie").toInt(), 20);
        QCOMPARE(root->property("middle").toInt(), 9);
        QCOMPARE(root->property("last").toInt(), 29);
        QCOMPARE(root->property("bars").toInt(), 6);
        auto* declared = qobject_cast<PlotterBackendParameters*>(root->property("declared").value<QObject*>());
        QVERIFY(declared);
        QCOMPARE(declared->getRangeRight(), qint64(4294967301));
        QCOMPARE(declared->getDownsamplingFactor(), 1u);
        QPointer<QObject> made(root->property("made").value<QObject*>());
        QVERIFY(qobject_cast<PlotterBackendParameters*>(made.data()));
        // Drops the last reference on the QML side. An engine may delete a parentless object
        // returned from an invokable method, so the record would be collected here if it belonged
        // to the engine.
        root->setProperty("made", QVariant::fromValue<QObject*>(nullptr));
        engine.collectGarbage();
        // The engine deletes collected objects with deleteLater(), so the check below would prove
        // nothing before these events have run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(made);
        // No update takes this record, so the test deletes it itself.
        delete made.data();
    }

    // The QML side: window bounds are plain numbers, whole and 64-bit.
    void recordDefaultsAndCopies()
    {
        PlotterBackendParameters p;
        QCOMPARE(p.getDownsamplingFactor(), 1u);
        // A step of 0 would not advance through the samples; the setter keeps the factor at 1 or
        // more.
        p.setDownsamplingFactor(0);
        QCOMPARE(p.getDownsamplingFactor(), 1u);
        // QML numbers are doubles, so the bound is set through the property as one. 2^32 + 5 is
        // exact in a double and must arrive whole.
        QVERIFY(p.setProperty("rangeRight", 4294967296.0 + 5));
        QCOMPARE(p.getRangeRight(), qint64(4294967301));
        // Fractions are rounded to the nearest whole number: -12.6 becomes -13, where cutting off
        // would give -12.
        QVERIFY(p.setProperty("rangeLeft", -12.6));
        QCOMPARE(p.getRangeLeft(), qint64(-13));
        // Hex text is read regardless of case. Text that is no hex number gives id 0, the value
        // that the backend's checks reject.
        p.setMeasurementIdStr("5E1");
        p.setDeviceIdStr("not hex");
        QCOMPARE(p.getMeasurementId(), quint64(0x5e1));
        QCOMPARE(p.getDeviceId(), quint64(0));
        p.setTrackId(3);
        p.setCorrectGapsAfterSecs(9);
        p.setXAxisTimeFormat(true);
        const PlotterBackendParameters copy(p);
        QCOMPARE(copy.getTrackId(), 3u);
        QCOMPARE(copy.getRangeRight(), qint64(4294967301));
        QVERIFY(copy.getXAxisTimeFormat());
        // The copy takes over the track id, the bounds and the axis format, but not the gap limit:
        // the original has 9, the copy 0, so a copy marks no gaps until a limit is set on it.
        QCOMPARE(copy.getCorrectGapsAfterSecs(), 0u);
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated meta-object code has to be
// included after it in the same file.
VELKOR_TEST_WIDGETS_MAIN(TestPlotterBackend)
#include "tst_plotterbackend.moc"
