#pragma once
// Test rows of two 64-bit ids, columns "low" and "high", that a QSet<quint64> lists in opposite
// orders while the global hash seed is 0 (qSetGlobalQHashSeed(0)). A run's hash seed decides the
// order of a set; with these rows a result that depends on that order differs between the rows
// as it would between runs with other seeds.

#include <QtTest>

namespace VelkorTest {

inline void addSetOrderRows()
{
    QTest::addColumn<quint64>("low");
    QTest::addColumn<quint64>("high");
    QTest::newRow("set lists the lower first") << quint64(0x4a2f0000c0de0001ull) << quint64(0x4a2f0000c0de0002ull);
    QTest::newRow("set lists the higher first") << quint64(0x4a2f0000c0de0001ull) << quint64(0x4a2f0000c0de0011ull);
}

} // namespace VelkorTest
