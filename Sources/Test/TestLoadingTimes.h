#pragma once
// Test 7: how fast the host builds a large set of samples in memory and streams it to and
// from the data folder in three layouts (a map, two parallel lists, fixed 12-byte records).
// The measurement runs on the global thread pool, so the window keeps answering meanwhile; its
// lines reach the log when it is done. The test file is removed at the end of every run, also a
// failed or aborted one. Fails when the test file cannot be written, a stream reads back with a
// non-zero status or fewer records come back than were written.

#include "TestCase.h"

#include <QFutureWatcher>
#include <QStringList>

#include <atomic>
#include <memory>

class TestLoadingTimes : public TestCase
{
    Q_OBJECT
public:
    static constexpr quint32 DefaultSampleCount = 10000000;

    TestLoadingTimes(QObject* parent, TestController* testController);
    // A run still under way is told to stop and waited for (it removes its file).
    ~TestLoadingTimes() override;

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcLoadingTimes; }

    // Number of samples of a run (DefaultSampleCount unless a test sets a smaller one).
    static quint32 sampleCount();
    static void setSampleCount(quint32 count);
    // "testIOPerformance.dat" in the measurement data folder.
    static QString testFilePath();

    // What a run found: its log lines in order, and whether every layout made the round trip.
    struct Outcome
    {
        QStringList lines;
        bool complete = false;
    };

public slots:
    void checkResult();

private:
    void measurementDone();

    bool measurementsComplete = false;
    std::shared_ptr<std::atomic_bool> abortRun = std::make_shared<std::atomic_bool>(false);
    QFutureWatcher<Outcome> measurement;
};
