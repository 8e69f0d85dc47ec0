#pragma once
// Test 7: how fast the host builds a large set of samples in memory and streams it to and
// from the data folder in three layouts (a map, two parallel lists, fixed 12-byte records).
// Runs in one go inside its start; fails when the test file cannot be written, a stream reads
// back with a non-zero status or fewer records come back than were written.

#include "TestCase.h"

class TestLoadingTimes : public TestCase
{
    Q_OBJECT
public:
    static constexpr quint32 DefaultSampleCount = 10000000;

    TestLoadingTimes(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcLoadingTimes; }

    // Number of samples of a run (DefaultSampleCount unless a test sets a smaller one).
    static quint32 sampleCount();
    static void setSampleCount(quint32 count);
    // "testIOPerformance.dat" in the measurement data folder.
    static QString testFilePath();

public slots:
    void checkResult();

private:
    bool measurementsComplete = false;
};
