#pragma once
// Test 4: after a set-up with the frequency-input tracks and the gyroscope's z axis at 1000 Hz,
// the runner switches sampling on, asks every connected unit 1000 times for the current values
// of 2 tracks and switches sampling off; any failed or aborted request fails the test at once.

#include "Test/UnitTestCase.h"

class TestGetCurrentValues : public UnitTestCase
{
    Q_OBJECT

public:
    static constexpr quint16 kBaseFrequency = 1000;
    static constexpr int kPowerManager = 1;
    static constexpr int kPasses = 1000;
    static constexpr quint16 kTracksPerQuery = 2;

    TestGetCurrentValues(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcCurrentValues; }

public slots:
    void Part2();
    void checkResult();

private slots:
    void requestAborted();

private:
    // Queues the request on the runner with its failure and abort connected to PartFailed.
    void scheduleWatched(Message* message);
};
