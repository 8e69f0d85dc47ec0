#pragma once
// Test 3: 10000 firmware queries per connected unit, sent by the runner with the set-up
// controller's state refresh off; passes when none fails, and logs the runner's statistics.

#include "Test/UnitTestCase.h"

class TestManySmallMessages : public UnitTestCase
{
    Q_OBJECT

public:
    static constexpr int kQueriesPerUnit = 10000;

    TestManySmallMessages(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcManySmallMessages; }
    void Part1();

public slots:
    void checkResultPart1();
    // Switches the state refresh back on however the test ends, then the common end.
    void testEnd() override;

private:
    ResultCode resultPart1 = RESULT_FAIL;
};
