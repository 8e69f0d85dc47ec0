// Sample numbers of the bed measurement: wall-clock numbers at 20 a second, two poll cycles in
// one 50 ms tick, a board clock faster than the host over a simulated day, and a clock set back.
#include "support/TestEnvironment.h"

#include "Lintra/Controller/BedSampleNumbering.h"

class TestBedSampleNumbering : public QObject
{
    Q_OBJECT
private slots:
    void wallClockNumber_data();
    void wallClockNumber();
    void cyclesWithinOneTick();
    void fastBoardOverADay();
    void slowBoardLeavesGaps();
    void clockSetBack();
};

constexpr qint64 kStart = 1767268800000; // 2026-01-01 12:00 UTC

void TestBedSampleNumbering::wallClockNumber_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("start") << qint64(0) << 0u;
    QTest::newRow("before the start") << qint64(-5000) << 0u;
    QTest::newRow("49 ms") << qint64(49) << 0u;
    QTest::newRow("50 ms") << qint64(50) << 1u;
    QTest::newRow("one second") << qint64(1000) << 20u;
    QTest::newRow("one day") << qint64(86400000) << 1728000u;
    // 2^32 samples are 6.8 years at 20 a second; ten years stay at the largest number.
    QTest::newRow("ten years") << qint64(10) * 365 * 86400000 << 0xFFFFFFFFu;
}

void TestBedSampleNumbering::wallClockNumber()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(quint32, expected);
    BedSampleNumbering numbering;
    numbering.setStart(kStart, 20);
    QCOMPARE(numbering.update(kStart + elapsedMs), expected);
    QCOMPARE(numbering.current(), expected);
}

// Two cycles in one tick do not share a number; the third and fourth would run ahead of the wall
// clock by more than two and are refused.
void TestBedSampleNumbering::cyclesWithinOneTick()
{
    BedSampleNumbering numbering;
    numbering.setStart(kStart, 20);
    numbering.update(kStart + 1000);
    QList<quint32> taken;
    quint32 n = 0;
    for (int i = 0; i < 4; ++i) {
        if (numbering.next(&n))
            taken << n;
    }
    QCOMPARE(taken, (QList<quint32> { 20, 21, 22 }));
    QCOMPARE(numbering.refusedCycles(), quint64(1));
    // The current number never lies at or below the last written one.
    QCOMPARE(numbering.update(kStart + 1000), 23u);
    QCOMPARE(numbering.wallClock(), 20u);
    // The next tick: the wall clock has moved by one.
    numbering.update(kStart + 1050);
    QVERIFY(numbering.next(&n));
    QCOMPARE(n, 23u);
}

// A board 0.1 % fast delivers a cycle every 49.95 ms for a simulated day of 50 ms ticks: the
// numbers stay within two of the wall clock, strictly increase, and the surplus cycles (one in a
// thousand) are refused.
void TestBedSampleNumbering::fastBoardOverADay()
{
    BedSampleNumbering numbering;
    numbering.setStart(kStart, 20);
    const qint64 dayMs = 86400000;
    const double cycleMs = 50.0 / 1.001;
    double nextCycle = 0.0;
    quint32 last = 0;
    bool any = false;
    quint64 taken = 0;
    quint32 maxAhead = 0;
    for (qint64 t = 0; t <= dayMs; t += 50) {
        numbering.update(kStart + t);
        while (nextCycle <= double(t)) {
            nextCycle += cycleMs;
            quint32 n = 0;
            if (!numbering.next(&n))
                continue;
            ++taken;
            if (any && n <= last)
                QFAIL(qPrintable(QString("number %1 after %2 at %3 ms").arg(n).arg(last).arg(t)));
            const quint32 wall = quint32(t / 50);
            QVERIFY(n + 2 >= wall);
            maxAhead = qMax(maxAhead, n > wall ? n - wall : 0);
            last = n;
            any = true;
        }
    }
    QVERIFY2(maxAhead <= 2, qPrintable(QString::number(maxAhead)));
    QVERIFY(last >= quint32(dayMs / 50) && last <= quint32(dayMs / 50) + 2);
    // 1728000 ticks, 1729728 cycles: about 1728 refused.
    QVERIFY2(numbering.refusedCycles() >= 1700 && numbering.refusedCycles() <= 1760,
             qPrintable(QString::number(numbering.refusedCycles())));
    QCOMPARE(taken + numbering.refusedCycles(), quint64(dayMs / cycleMs) + 1);
}

// A board slower than the host: numbers follow the wall clock and skip where no cycle came.
void TestBedSampleNumbering::slowBoardLeavesGaps()
{
    BedSampleNumbering numbering;
    numbering.setStart(kStart, 20);
    quint32 n = 0;
    numbering.update(kStart + 0);
    QVERIFY(numbering.next(&n));
    QCOMPARE(n, 0u);
    numbering.update(kStart + 160);
    QVERIFY(numbering.next(&n));
    QCOMPARE(n, 3u);
    QCOMPARE(numbering.refusedCycles(), quint64(0));
}

// The clock set back by a minute: numbers go on from the last one written, one per cycle, and
// follow the wall clock again once it has caught up. A restart finds the last stored number.
void TestBedSampleNumbering::clockSetBack()
{
    BedSampleNumbering numbering;
    numbering.setStart(kStart, 20);
    numbering.setLastWritten(5000); // stored by an earlier run
    QCOMPARE(numbering.update(kStart + 60000), 5001u);  // wall clock 1200
    quint32 n = 0;
    for (quint32 expected = 5001; expected < 5101; ++expected) {
        numbering.update(kStart + 60000 + (expected - 5001) * 50);
        QVERIFY(numbering.next(&n));
        QCOMPARE(n, expected);
    }
    QCOMPARE(numbering.refusedCycles(), quint64(0));
    // The wall clock passes the written numbers: back to the wall clock.
    numbering.update(kStart + 300000); // 6000
    QVERIFY(numbering.next(&n));
    QCOMPARE(n, 6000u);
}

VELKOR_TEST_GUILESS_MAIN(TestBedSampleNumbering)
#include "tst_bedsamplenumbering.moc"
