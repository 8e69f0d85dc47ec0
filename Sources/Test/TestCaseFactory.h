#pragma once
// The one place that maps a test number to its test case.

#include <QtGlobal>

class TestCase;
class TestController;

// A new test case of that number with the runner as parent and runner; null for a number
// without a test case (0, 8, 12 and above).
TestCase* createTestCase(quint64 id, TestController* runner);
