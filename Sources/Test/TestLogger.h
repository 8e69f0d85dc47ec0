#pragma once
// Stream-style writer of a test case: every insertion goes to the test's log file and to the
// debug output (TestCase::logAndDebug), so insertions chain like a debug stream:
//   log() << "Part 1 done at " << TestTime() << endLine();

#include <QString>
#include <type_traits>

class TestCase;

class TestLogger
{
public:
    explicit TestLogger(TestCase* testCase) : tc(testCase) {}

    TestLogger& operator<<(const QString& text);
    TestLogger& operator<<(const char* text) { return *this << QString::fromUtf8(text); }
    // Numbers are written in decimal digits.
    template <typename T, typename = std::enable_if_t<std::is_arithmetic<T>::value>>
    TestLogger& operator<<(T value)
    {
        return *this << QString::number(value);
    }

private:
    TestCase* tc;
};
