// The processor framework: progress keys and the per-kit progress report, the units to process,
// live mode and the end-of-run protocol; and the numeric-code bridge's arrays.
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "DSP/CalqonProcessor.h"
#include "DSP/Processor.h"

#include "Datalayer/Kit.h"
#include "Datalayer/Measurement.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "ProcessingFixture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A processor whose run only counts its calls.
class CountingProcessor : public Processor
{
public:
    // Emits no signal and never calls finishedProcessing(), so every signal a spy records comes
    // from the base class or from the test itself.
    void startProcessing() override { ++runs; }
    int runs = 0;
};

using ProgressReport = QMap<QString, QString>;

// Takes the third argument of the newest recorded signal. The spy must hold at least one entry,
// because last() on an empty list is invalid; callers therefore trigger a report first.
ProgressReport lastReport(const QSignalSpy& spy)
{
    return spy.last().at(2).value<ProgressReport>();
}

} // namespace

// QtTest runs the private slots in declaration order and pairs each test with the slot of the same
// name ending in _data, once per row. initTestCase, cleanupTestCase and init are its hooks, not
// tests.
class TestProcessor : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        // QSignalSpy stores signal arguments as QVariants and finds their types by name. The name
        // is spelled without a space to match Qt's normalized signatures; without the registration
        // the report argument could not be read back.
        qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
        trackThread.start();
    }

    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    // Runs before every test function and again before each data row, so no row inherits the
    // session of the one before it.
    void init() { TrackFixtures::freshSessionForCurrentTest(); }

    void progressKeys_data()
    {
        QTest::addColumn<quint64>("serial");
        QTest::addColumn<int>("track");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("key");
        // Column 0 adds nothing to the key, while column 2 appends its digit: "abc80d2" becomes
        // "abc80d22". The serial 0xABC leads in lowercase hex without a prefix.
        QTest::newRow("no column") << quint64(0xABC) << int(Track::DSP_VEC_MAG_ACC) << 0 << "abc80d2";
        QTest::newRow("column 2") << quint64(0xABC) << int(Track::DSP_VEC_MAG_ACC) << 2 << "abc80d22";
        // The column is written in hex too, so 11 ends the key as "b" and not as "11".
        QTest::newRow("column 11") << quint64(0x1) << int(Track::MPU9250_ACC_X_RAW) << 11 << "1110b";
    }

    void progressKeys()
    {
        QFETCH(quint64, serial);
        QFETCH(int, track);
        QFETCH(int, column);
        QFETCH(QString, key);
        QCOMPARE(Processor::devTrackID(serial, Track::TrackIDs(track), column), key);
    }

    // Kit names are their hexadecimal ids here (a measurement of another type than the activity
    // edition): e, a, d, b, f stand for Echo, Alpha, Delta, Bravo and Foxtrot.
    void progressReportKeepsTheFourAlphabeticallyFirstKitsWithIntegerMeans()
    {
        Measurement m(nullptr, 0x71);
        CountingProcessor p;
        p.setInputMeasurement(&m);
        QSignalSpy reports(&p, &Processor::newProcessingState);
        std::vector<std::unique_ptr<Kit>> kits;
        // The ids are deliberately out of order, so the report cannot pass by keeping insertion
        // order. The positions matter below: kits[1] is 0xa and kits[3] is 0xb.
        for (quint64 id : { 0xe, 0xa, 0xd, 0xb, 0xf })
            kits.emplace_back(new Kit(id));
        for (auto& kit : kits)
            p.initProgress(kit.get(), "k1");
        p.updateProgress();
        // Five kits are registered and four reported: f sorts last and is dropped. QMap returns
        // its keys in ascending order, so the list can be compared directly.
        QCOMPARE(lastReport(reports).keys(), (QStringList { "a", "b", "d", "e" }));

        // Kit a: steps at 100, 50 and 0 percent; kit b: 99 and 100.
        Kit* a = kits[1].get();
        Kit* b = kits[3].get();
        p.initProgress(a, "k2");
        p.initProgress(a, "k3");
        p.setProgress(a, "k1", 100);
        p.setProgress(a, "k2", 50);
        p.initProgress(b, "k2");
        p.setProgress(b, "k1", 99);
        p.setProgress(b, "k2", 100);
        // A key without a prior initProgress() must not join the mean: counting it would give b
        // (99 + 100 + 7) / 3 = 68 instead of 99. The null kit on the next call must be ignored as
        // well.
        p.setProgress(b, "never registered", 7);
        p.setProgress(nullptr, "k1", 100);
        p.updateProgress();
        // Kit a averages (100 + 50 + 0) / 3 = 50, so a registered step that has not begun counts
        // as 0. Kit b averages 199 / 2 = 99.5 and is cut to 99, which keeps it from showing 100
        // before all its steps are done.
        QCOMPARE(lastReport(reports).value("a"), QString("50"));
        QCOMPARE(lastReport(reports).value("b"), QString("99"));
        QCOMPARE(lastReport(reports).value("d"), QString("0"));

        // The report timer starts once; a second start emits nothing.
        reports.clear();
        // Emitting the signal by hand drives the connections the processor made to its own
        // signals. The start sends one report at once, and AllProcessingsDone stops the timer and
        // sends a last one, hence 1 and then 2. No event loop runs in between, so timer ticks
        // cannot add to the count.
        emit p.processingStarted();
        QVERIFY(p.isProgressReportActive());
        QCOMPARE(reports.count(), 1);
        p.startGuiUpdate();
        QCOMPARE(reports.count(), 1);
        emit p.AllProcessingsDone(&p);
        QVERIFY(!p.isProgressReportActive());
        QCOMPARE(reports.count(), 2);

        // A reset forgets the registered kits and keys, so the next report is still emitted but is
        // empty.
        p.reset();
        p.updateProgress();
        QVERIFY(lastReport(reports).isEmpty());
    }

    void devicesToProcess_data()
    {
        QTest::addColumn<QVariant>("deviceSerial");
        QTest::addColumn<QList<quint64>>("expected");
        // A nonzero serial is returned as given, without a check against the measurement, which
        // holds only 0x10, 291 and 0x20.
        QTest::newRow("one named unit, even one not in the measurement") << QVariant(quint64(77))
                                                                         << QList<quint64> { 77 };
        QTest::newRow("0: every unit but the placeholder") << QVariant(quint64(0)) << QList<quint64> { 0x10, 0x20 };
        QTest::newRow("absent: every unit") << QVariant() << QList<quint64> { 0x10, 0x20 };
    }

    void devicesToProcess()
    {
        QFETCH(QVariant, deviceSerial);
        QFETCH(QList<quint64>, expected);
        Measurement m(nullptr, 0x72);
        // 291 is the placeholder serial: it is added like the others, yet missing from the
        // expected lists of both the "0" and the "absent" row.
        for (quint64 serial : { quint64(0x10), quint64(291), quint64(0x20) })
            m.addDeviceToMeasurement(serial);
        CountingProcessor p;
        p.setInputMeasurement(&m);
        // An invalid QVariant stands for the absent attribute, so it is not set at all; setting it
        // to 0 is a separate row.
        if (deviceSerial.isValid())
            p.setAttribute("deviceSerial", deviceSerial);
        QList<quint64> devices = p.getDevicesToProcess();
        // Sorted because the test checks which units are returned, not their order.
        std::sort(devices.begin(), devices.end());
        QCOMPARE(devices, expected);
    }

    void freshAndResetProcessors()
    {
        Measurement m(nullptr, 0x73);
        CountingProcessor p;
        QVERIFY(!p.getInputMeasurement());
        QVERIFY(!p.getLiveMode());
        QVERIFY(!p.isAborted());
        QVERIFY(p.checkDoProcess());
        QVERIFY(!p.getAttribute("deviceSerial").isValid());
        QCOMPARE(p.getProcessingChunkSize(), 100000u);
        p.setInputMeasurement(&m);
        p.setAttribute("quatAlgo", 1);
        p.stopProcessing();
        QVERIFY(p.isAborted());
        QVERIFY(!p.checkDoProcess());
        // The reset clears the measurement and the abort flag but keeps the attributes, so a
        // reused processor needs its input set again while quatAlgo stays 1.
        p.reset();
        QVERIFY(!p.getInputMeasurement());
        QVERIFY(!p.isAborted());
        QCOMPARE(p.getAttribute("quatAlgo").toInt(), 1);
    }

    void liveModeRunsOneTimerAndRereadsItsSettings()
    {
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessIntervalMs", 10);
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessEnabled", true);
        CountingProcessor p;
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        p.setLiveMode(false); // not live: nothing to end
        QCOMPARE(done.count(), 0);

        p.setLiveMode(true);
        // The repeated call must not connect the timer a second time, or each tick would start two
        // runs and the comparison below would fail.
        p.setLiveMode(true);
        // The timer fires only from the event loop, which first runs inside QTRY_VERIFY. No tick
        // can slip by before the spy is attached, so runs and ticks can be compared exactly.
        QSignalSpy ticks(p.liveTimer(), &QTimer::timeout);
        QTRY_VERIFY(ticks.count() >= 5);
        QCOMPARE(p.runs, ticks.count()); // one run per tick: a single connection

        // Switched off: the ticks keep coming and run nothing; the interval is read again.
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessEnabled", false);
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessIntervalMs", 15);
        // Until now both counts were equal, so one tick more than runs proves that a tick has seen
        // the switch off. Only then is it sound to freeze the run count.
        QTRY_VERIFY(ticks.count() >= p.runs + 1); // the tick that read the switch
        const int runsWhileOff = p.runs;
        const int ticksWhenOff = ticks.count();
        QTRY_VERIFY(ticks.count() >= ticksWhenOff + 3);
        QCOMPARE(p.runs, runsWhileOff);
        // Ticks that run nothing leave the interval alone: 15 was stored before these ticks, yet
        // the timer still has 10. It is taken over only once processing is enabled again.
        QCOMPARE(p.liveTimer()->interval(), 10);
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessEnabled", true);
        QTRY_VERIFY(p.runs > runsWhileOff);
        QTRY_COMPARE(p.liveTimer()->interval(), 15);

        // Leaving an active live mode stops the timer and signals the end once, unlike the call at
        // the top of the test, which had no live mode to end.
        p.setLiveMode(false);
        QVERIFY(!p.liveTimer()->isActive());
        QCOMPARE(done.count(), 1);
    }

    void finishedProcessingReports_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("aborted");
        QTest::addColumn<int>("doneSignals");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("progress");
        QTest::newRow("run") << false << false << 1 << "All processings done" << 1.0;
        // A live pass still notifies the measurement and the hub but holds back
        // AllProcessingsDone, since live mode goes on after it.
        QTest::newRow("live pass") << true << false << 0 << "All processings done" << 1.0;
        // An abort also ends the run, so the done signal is still sent; the hub tells it apart by
        // the text and a progress of -1.
        QTest::newRow("aborted run") << false << true << 1 << "All processings aborted" << -1.0;
    }

    void finishedProcessingReports()
    {
        QFETCH(bool, live);
        QFETCH(bool, aborted);
        QFETCH(int, doneSignals);
        QFETCH(QString, text);
        QFETCH(double, progress);
        // An interval of 100 seconds keeps the live timer from firing during the row, so
        // finishedProcessing() is the only source of signals.
        Helper::getInstance()->setSetting("SignalProcessing/LiveProcessIntervalMs", 100000);
        Measurement m(nullptr, 0x74);
        CountingProcessor p;
        p.setInputMeasurement(&m);
        p.setLiveMode(live);
        if (aborted)
            p.stopProcessing();
        // The spies are attached after setLiveMode() and stopProcessing(), so only what
        // finishedProcessing() emits is counted.
        QSignalSpy done(&p, &Processor::AllProcessingsDone);
        QSignalSpy complete(&m, &Measurement::signalProcessingComplete);
        QSignalSpy hub(NotificationHub::instance(), &NotificationHub::progressProcess);
        p.finishedProcessing();
        QCOMPARE(done.count(), doneSignals);
        QCOMPARE(complete.count(), 1);
        QCOMPARE(hub.count(), 1);
        QCOMPARE(hub.first().at(0).toString(), text);
        QCOMPARE(hub.first().at(1).toDouble(), progress);
    }

    // ---- the numeric-code bridge ----

    void calqonArraysFromLists()
    {
        // The largest quint32 shows that samples reach double as unsigned values; a detour through
        // a signed 32-bit int would turn 4294967295 into -1. The caller owns the returned array
        // and must destroy it.
        emxArray_real_T* numbers = CalqonProcessor::fillCalqonArrayWithSamplesNew(QList<quint32> { 0, 4294967295u });
        QCOMPARE(numbers->numDimensions, 1);
        QCOMPARE(numbers->size[0], 2);
        QCOMPARE(numbers->allocatedSize, 2);
        QVERIFY(numbers->canFreeData);
        QCOMPARE(numbers->data[0], 0.0);
        QCOMPARE(numbers->data[1], 4294967295.0);
        emxDestroyArray_real_T(numbers);

        // Zero samples still give a real array header with size 0, not a null pointer, so it has
        // to be destroyed like any other.
        emxArray_real_T* empty = CalqonProcessor::InitCalqonDoubleArray(0);
        QCOMPARE(empty->numDimensions, 1);
        QCOMPARE(empty->size[0], 0);
        emxDestroyArray_real_T(empty);

        // The allocation is the product of the sizes, 3 * 2 = 6 elements, and all of them start at
        // zero.
        int sizes[2] = { 3, 2 };
        emxArray_real_T* matrix = CalqonProcessor::createCalqonDoubleArray(2, sizes);
        QCOMPARE(matrix->size[1], 2);
        QCOMPARE(matrix->allocatedSize, 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(matrix->data[i], 0.0);
        // Takes the address of the pointer and sets it to null, whereas emxDestroyArray_real_T
        // gets only a copy and leaves the caller's pointer dangling.
        emxFree_real_T(&matrix);
        QVERIFY(!matrix);

        emxArray_real_T* grown = nullptr;
        emxInit_real_T(&grown, 1);
        QVERIFY(!grown->data);
        QCOMPARE(grown->size[0], 0);
        // The new size is written first, because emxEnsureCapacity_real_T allocates for what size
        // holds. Its second argument is the old element count, 0 here, as there is no data to
        // carry over. Index 39 is the last of the 40 elements.
        grown->size[0] = 40;
        emxEnsureCapacity_real_T(grown, 0);
        QVERIFY(grown->allocatedSize >= 40);
        grown->data[39] = 1.5;
        emxDestroyArray_real_T(grown);
    }

    void calqonArraysFromATrack()
    {
        Measurement m(nullptr, 0x75);
        ProcessingFixture::addScalarTrack(m, 0x30, Track::MPU9250_ACC_X_RAW,
                                          { { 2, 9.0 }, { 5, 1.5 }, { 6, -2.0 }, { 9, 4.0 }, { 12, 3.0 } });
        CalqonProcessor p;
        p.setInputMeasurement(&m);
        bool ok = false;
        const auto inputs = p.checkInputTracks(0x30, { Track::MPU9250_ACC_X_RAW }, "test", &ok);
        QVERIFY(ok);
        // The range includes both ends: of the samples at 2, 5, 6, 9 and 12, those at 5, 6 and 9
        // are taken. The last argument of the fill calls selects timestamps (true) or values
        // (false).
        p.requestSourceData(0x30, { Track::MPU9250_ACC_X_RAW }, 5, 9);
        emxArray_real_T* t = p.fillCalqonArrayFromTrack(inputs, 0x30, Track::MPU9250_ACC_X_RAW, 5, 9, true);
        emxArray_real_T* v = p.fillCalqonArrayFromTrack(inputs, 0x30, Track::MPU9250_ACC_X_RAW, 5, 9, false);
        QCOMPARE(t->size[0], 3);
        QCOMPARE(v->size[0], 3);
        QCOMPARE((QList<double> { t->data[0], t->data[1], t->data[2] }), (QList<double> { 5.0, 6.0, 9.0 }));
        QCOMPARE((QList<double> { v->data[0], v->data[1], v->data[2] }), (QList<double> { 1.5, -2.0, 4.0 }));
        emxDestroyArray_real_T(t);
        emxDestroyArray_real_T(v);
        // After both fills, no track data of the measurement may remain pinned by the request
        // above.
        ProcessingFixture::verifyNothingPinned(m);

        // An id the caller did not look up is its own error: an empty array.
        emxArray_real_T* none = p.fillCalqonArrayFromTrack(inputs, 0x30, Track::MPU9250_ACC_Y_RAW, 5, 9, false);
        QCOMPARE(none->size[0], 0);
        emxDestroyArray_real_T(none);
        m.unloadAllData();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestProcessor)
#include "tst_processor.moc"
