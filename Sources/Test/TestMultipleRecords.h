#pragma once
// Test 1: with exactly one unit connected, a short set-up (100 Hz, raw accelerometer and
// gyroscope), a recording start, the unit's state read back, then a second recording start that
// the unit must refuse and a firmware query that it must still answer.

#include "Test/UnitTestCase.h"

class TestMultipleRecords : public UnitTestCase
{
    Q_OBJECT

public:
    TestMultipleRecords(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcTestMultipleRecords; }

public slots:
    void Part2();
    void Part3();
    void Part4(quint64 deviceSerial);
    void CheckPart4();
    void Part5();
    void Part6();
    void FinalPart();

private:
    // The set-up controller's failed and aborted counts when part 4 began.
    quint64 setupFailedBefore = 0;
    quint64 setupAbortedBefore = 0;
};
