// The bike start and cadence correction routines: the torque peak rules, the half rotations and
// their power limit, and the cadence from the magnetometer rotations with both correction passes
// (interval positions kept within the cadence series).
#include "DSP/CalqonCode/Bike/bikeRoutines.h"
#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"

#include "support/TestEnvironment.h"

#include <QtTest>

#include <cmath>
#include <limits>

using Series = QVector<double>;
Q_DECLARE_METATYPE(Series)

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;

// An owned 1 x n array.
struct Array
{
    emxArray_real_T* a = nullptr;
    explicit Array(const Series& values = {})
    {
        emxInit_real_T(&a, 2);
        a->size[0] = 1;
        a->size[1] = values.size();
        emxEnsureCapacity_real_T(a, 0);
        std::copy(values.begin(), values.end(), a->data);
    }
    ~Array() { emxDestroyArray_real_T(a); }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    Series values() const
    {
        const int n = BikeRoutines::numel(a);
        return Series(a->data, a->data + n);
    }
};

// n samples of `base` with the given values at the given positions (0-based).
Series series(int n, double base, const QList<QPair<int, double>>& at)
{
    Series s(n, base);
    for (const auto& p : at)
        s[p.first] = p.second;
    return s;
}

QList<int> peaksOf(const Series& y)
{
    const std::vector<int> peaks = BikeRoutines::torquePeaks(std::vector<double>(y.begin(), y.end()));
    return QList<int>(peaks.begin(), peaks.end());
}

// Times 1..n.
Series countingTimes(int n)
{
    Series t;
    for (int i = 1; i <= n; ++i)
        t.append(i);
    return t;
}

bool sameSeries(const Series& a, const Series& b, double tolerance = 1e-9)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(std::abs(a[i] - b[i]) <= tolerance))
            return false;
    }
    return true;
}

QByteArray text(const Series& s)
{
    QStringList parts;
    for (double v : s)
        parts.append(QString::number(v, 'g', 17));
    return parts.join(", ").toUtf8();
}

} // namespace

class TestBikeRoutines : public QObject
{
    Q_OBJECT

private slots:
    void torquePeakRules_data()
    {
        QTest::addColumn<Series>("torque");
        QTest::addColumn<QList<int>>("peaks");
        QTest::newRow("exactly 50 is no peak") << Series { 0, 50, 0 } << QList<int>();
        QTest::newRow("50.5 is a peak") << Series { 0, 50.5, 0 } << QList<int> { 1 };
        QTest::newRow("flat top of three: its first sample") << Series { 0, 60, 60, 60, 0 } << QList<int> { 1 };
        QTest::newRow("first and last sample are never peaks") << Series { 60, 0, 0, 60 } << QList<int>();
        QTest::newRow("rise into the end is no peak") << Series { 0, 60, 60 } << QList<int>();
        QTest::newRow("10 apart: the higher stays") << series(14, 0, { { 1, 60 }, { 11, 70 } }) << QList<int> { 11 };
        QTest::newRow("10 apart, equal: the earlier stays")
            << series(14, 0, { { 1, 70 }, { 11, 70 } }) << QList<int> { 1 };
        QTest::newRow("11 apart: both stay") << series(14, 0, { { 1, 60 }, { 12, 70 } }) << QList<int> { 1, 12 };
        // Between two higher peaks, on valleys of 80: prominence 20 stays, 19.5 goes.
        QTest::newRow("prominence exactly 20")
            << series(29, 80, { { 0, 0 }, { 1, 120 }, { 14, 100 }, { 27, 120 }, { 28, 0 } })
            << QList<int> { 1, 14, 27 };
        QTest::newRow("prominence 19.5")
            << series(29, 80.5, { { 0, 0 }, { 1, 120 }, { 14, 100 }, { 27, 120 }, { 28, 0 } })
            << QList<int> { 1, 27 };
        // The peak of 90 at 14: its left interval ends at the gap (minimum 80, prominence 10);
        // without the gap it reaches down to 0.
        QTest::newRow("a gap bounds the prominence")
            << series(18, 0, { { 1, 100 }, { 12, kNaN }, { 13, 80 }, { 14, 90 }, { 15, 75 }, { 16, 80 } })
            << QList<int> { 1 };
        QTest::newRow("without the gap")
            << series(18, 0, { { 1, 100 }, { 13, 80 }, { 14, 90 }, { 15, 75 }, { 16, 80 } }) << QList<int> { 1, 14 };
        QTest::newRow("no peak next to a gap") << Series { 0, 60, kNaN, 0 } << QList<int>();
        QTest::newRow("+Inf is a peak and removes lower ones close by")
            << Series { 0, 60, 0, kInf, 0 } << QList<int> { 3 };
    }

    void torquePeakRules()
    {
        QFETCH(Series, torque);
        QFETCH(QList<int>, peaks);
        QCOMPARE(peaksOf(torque), peaks);
    }

    // Half rotations from peak to peak: time of the opening peak, number from 1, mean power of
    // the samples from peak to peak (both included); weak ones go with their number.
    void halfRotations()
    {
        // cad 120 rpm: power = 4 pi torque. Peaks at 2 and 14 with 20 Nm between them.
        Series torque = series(40, 0, { { 2, 200 }, { 14, 200 } });
        for (int i = 3; i < 14; ++i)
            torque[i] = 20;
        const Series cad(40, 120.0);
        Array t(countingTimes(40)), c(cad), q(torque), times, numbers, power;
        ExtractBMXstart(t.a, c.a, q.a, times.a, numbers.a, power.a);
        QCOMPARE(times.values(), (Series { 3 }));
        QCOMPARE(numbers.values(), (Series { 1 }));
        QVERIFY(sameSeries(power.values(), { 4 * kPi * (400 + 11 * 20) / 13.0 }));
        QCOMPARE(power.a->numDimensions, 2);
        QCOMPARE(power.a->size[0], 1);
        QCOMPARE(c.values(), cad); // inputs unchanged
        QCOMPARE(q.values(), torque);

        // A third peak at 30 opens nothing but closes half rotation 2.
        torque[30] = 60;
        Array q2(torque), times2, numbers2, power2;
        ExtractBMXstart(t.a, c.a, q2.a, times2.a, numbers2.a, power2.a);
        QCOMPARE(times2.values(), (Series { 3, 15 }));
        QCOMPARE(numbers2.values(), (Series { 1, 2 }));
        QVERIFY(sameSeries(power2.values(), { 4 * kPi * 620 / 13.0, 4 * kPi * 260 / 17.0 }));

        // No cadence up to the second peak: half rotation 1 is weak and goes, 2 stays.
        torque[30] = 1000;
        Series slowStart = cad;
        for (int i = 0; i <= 14; ++i)
            slowStart[i] = 0;
        Array c3(slowStart), q3(torque), times3, numbers3, power3;
        ExtractBMXstart(t.a, c3.a, q3.a, times3.a, numbers3.a, power3.a);
        QCOMPARE(numbers3.values(), (Series { 2 }));
        QCOMPARE(times3.values(), (Series { 15 }));
        QVERIFY(sameSeries(power3.values(), { 4 * kPi * 1000 / 17.0 }));
    }

    void powerLimitAndTooFewPeaks_data()
    {
        QTest::addColumn<Series>("torque");
        QTest::addColumn<double>("peakPower"); // power of each peak sample; zero torque elsewhere
        QTest::addColumn<int>("kept");
        // Peaks 11 apart: 12 samples, two of them peaks, so the mean is a sixth of the peak power.
        const Series twoPeaks = series(20, 0, { { 2, 200 }, { 13, 200 } });
        QTest::newRow("mean exactly 100 W stays") << twoPeaks << 600.0 << 1;
        QTest::newRow("mean 99.9 W goes") << twoPeaks << 599.4 << 0;
        QTest::newRow("single peak: empty outputs") << series(20, 0, { { 2, 200 } }) << 6000.0 << 0;
        QTest::newRow("no peak: empty outputs") << Series(20, 10.0) << 6000.0 << 0;
    }

    void powerLimitAndTooFewPeaks()
    {
        QFETCH(Series, torque);
        QFETCH(double, peakPower);
        QFETCH(int, kept);
        // The cadence at which a 200 Nm sample has exactly that power.
        double cad = peakPower / (2 * kPi * 200) * 60;
        for (int i = 0; i < 200 && cad / 60.0 * 2.0 * kPi * 200 != peakPower; ++i)
            cad = std::nextafter(cad, cad / 60.0 * 2.0 * kPi * 200 < peakPower ? kInf : -kInf);
        QCOMPARE(cad / 60.0 * 2.0 * kPi * 200, peakPower);
        Array t(countingTimes(torque.size())), c(Series(torque.size(), cad)), q(torque), times, numbers, power;
        ExtractBMXstart(t.a, c.a, q.a, times.a, numbers.a, power.a);
        QCOMPARE(times.values().size(), kept);
        QCOMPARE(numbers.values().size(), kept);
        QCOMPARE(power.values().size(), kept);
        if (kept)
            QCOMPARE(power.values().first(), 100.0);
    }

    // magInterpol: the cadence interpolated from both period sets over the cadence times where it
    // is above 80 rpm, else the cadence; above 300 rpm it becomes 0. Cadence times 1..10, cadence 50.
    void interpolatedCadence_data()
    {
        QTest::addColumn<Series>("t1");
        QTest::addColumn<Series>("p1");
        QTest::addColumn<Series>("t2");
        QTest::addColumn<Series>("p2");
        QTest::addColumn<Series>("magInterpol");
        auto with = [](double inside) { return Series { 50, inside, inside, inside, inside, inside, inside, inside, 50, 50 }; };
        QTest::newRow("exactly 80 keeps the cadence") << Series { 2, 8 } << Series { 750, 750 } << Series { 5 }
                                                      << Series { 750 } << with(50);
        QTest::newRow("exactly 300 stays") << Series { 2, 8 } << Series { 200, 200 } << Series { 5 } << Series { 200 }
                                           << with(300);
        QTest::newRow("300.5 becomes 0") << Series { 2, 8 } << Series { 60000 / 300.5, 60000 / 300.5 } << Series { 5 }
                                         << Series { 60000 / 300.5 } << with(0);
        QTest::newRow("zero periods are dropped first")
            << Series { 2, 5, 8 } << Series { 200, 0, 200 } << Series { 6 } << Series { 200 } << with(300);
        QTest::newRow("linear between the sets")
            << Series { 2 } << Series { 600 } << Series { 6 } << Series { 200 }
            << Series { 50, 100, 150, 200, 250, 300, 50, 50, 50, 50 };
        QTest::newRow("interval of zero length: its lower cadence")
            << Series { 4 } << Series { 600 } << Series { 4 } << Series { 300 }
            << Series { 50, 50, 50, 100, 50, 50, 50, 50, 50, 50 };
        QTest::newRow("one set only: the cadence") << Series { 2, 8 } << Series { 200, 200 } << Series {} << Series {}
                                                   << Series(10, 50.0);
    }

    void interpolatedCadence()
    {
        QFETCH(Series, t1);
        QFETCH(Series, p1);
        QFETCH(Series, t2);
        QFETCH(Series, p2);
        QFETCH(Series, magInterpol);
        Array tCad(countingTimes(10)), cad(Series(10, 50.0)), tm1(t1), m1(p1), tm2(t2), m2(p2), tOut, cadOut, mag;
        SRM_CorrectCadence(tCad.a, cad.a, tm1.a, m1.a, tm2.a, m2.a, tOut.a, cadOut.a, mag.a);
        QVERIFY2(sameSeries(mag.values(), magInterpol), text(mag.values()).constData());
        QCOMPARE(tOut.values(), countingTimes(10));
        QCOMPARE(tCad.values(), countingTimes(10));
        // Below 80 rpm nothing is corrected.
        QCOMPARE(cadOut.values(), Series(10, 50.0));
        // The period sets lose their zero entries.
        QVERIFY(!m1.values().contains(0.0));
        QCOMPARE(tm1.values().size(), m1.values().size());
    }

    // The correction passes over a constant cadence at times 1..20 (dt 1); rotations of set 1 at
    // the given times with the given rotation cadence.
    void correctionPasses_data()
    {
        QTest::addColumn<double>("cadence");
        QTest::addColumn<Series>("t1");
        QTest::addColumn<double>("rpm1");
        QTest::addColumn<Series>("t2");
        QTest::addColumn<double>("rpm2");
        QTest::addColumn<QList<int>>("corrected"); // positions 1..20 that change
        QTest::addColumn<double>("result");        // their value
        QTest::addColumn<double>("afterFirst");    // their value after the first pass (cad)
        QList<int> fiveToTen { 5, 6, 7, 8, 9, 10 };
        QTest::newRow("mean exactly 80: uncorrected")
            << 80.0 << Series { 5, 10 } << 100.0 << Series {} << 0.0 << QList<int>() << 80.0 << 80.0;
        QTest::newRow("ratio 1.1: corrected") << 110.0 << Series { 5, 10 } << 100.0 << Series {} << 0.0 << fiveToTen
                                              << 100.0 << 100.0;
        QTest::newRow("ratio 1.25: uncorrected")
            << 125.0 << Series { 5, 10 } << 100.0 << Series {} << 0.0 << QList<int>() << 125.0 << 125.0;
        QTest::newRow("second pass works on the first's result")
            << 110.0 << Series { 5, 10 } << 100.0 << Series { 5, 10 } << 90.0 << fiveToTen << 90.0 << 100.0;
        QTest::newRow("only the second set") << 110.0 << Series {} << 0.0 << Series { 5, 10 } << 100.0 << fiveToTen
                                             << 100.0 << 110.0;
        QTest::newRow("time below dt starts at the first position")
            << 110.0 << Series { 0.5, 3 } << 100.0 << Series {} << 0.0 << QList<int> { 1, 2, 3 } << 100.0 << 100.0;
        QTest::newRow("time beyond the series ends at the last position")
            << 110.0 << Series { 18, 25 } << 100.0 << Series {} << 0.0 << QList<int> { 18, 19, 20 } << 100.0 << 100.0;
        QTest::newRow("interval wholly beyond the series: nothing")
            << 110.0 << Series { 25, 30 } << 100.0 << Series {} << 0.0 << QList<int>() << 110.0 << 110.0;
    }

    void correctionPasses()
    {
        QFETCH(double, cadence);
        QFETCH(Series, t1);
        QFETCH(double, rpm1);
        QFETCH(Series, t2);
        QFETCH(double, rpm2);
        QFETCH(QList<int>, corrected);
        QFETCH(double, result);
        QFETCH(double, afterFirst);
        const Series p1(t1.size(), 60000.0 / rpm1);
        const Series p2(t2.size(), 60000.0 / rpm2);
        Array tCad(countingTimes(20)), cad(Series(20, cadence)), tm1(t1), m1(p1), tm2(t2), m2(p2), tOut, cadOut, mag;
        SRM_CorrectCadence(tCad.a, cad.a, tm1.a, m1.a, tm2.a, m2.a, tOut.a, cadOut.a, mag.a);
        Series expected(20, cadence);
        Series expectedFirst(20, cadence);
        for (int position : corrected) {
            expected[position - 1] = result;
            expectedFirst[position - 1] = afterFirst;
        }
        QVERIFY2(sameSeries(cadOut.values(), expected), text(cadOut.values()).constData());
        QVERIFY2(sameSeries(cad.values(), expectedFirst), text(cad.values()).constData());
        // With one set empty the interpolated cadence is the input cadence.
        if (t1.isEmpty() || t2.isEmpty())
            QCOMPARE(mag.values(), Series(20, cadence));
    }

    void singleCadenceSampleIsLeftAlone()
    {
        Array tCad(Series { 1 }), cad(Series { 100 }), tm1(Series { 0, 1 }), m1(Series { 600, 600 }), tm2, m2, tOut,
            cadOut, mag;
        SRM_CorrectCadence(tCad.a, cad.a, tm1.a, m1.a, tm2.a, m2.a, tOut.a, cadOut.a, mag.a);
        QCOMPARE(cadOut.values(), Series { 100 });
        QCOMPARE(mag.values(), Series { 100 });
    }
};

VELKOR_TEST_GUILESS_MAIN(TestBikeRoutines)
#include "tst_bikeroutines.moc"
