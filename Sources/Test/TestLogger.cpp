/*
 * Drops the text when no test case is attached; chaining still works.
 */
#include "TestLogger.h"

#include "TestCase.h"

TestLogger& TestLogger::operator<<(const QString& text)
{
    if (tc)
        tc->logAndDebug(text);
    return *this;
}
