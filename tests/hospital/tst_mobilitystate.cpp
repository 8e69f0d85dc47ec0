// The mobility algorithm's second half: movements found in the per-second statistics of real
// position tracks, their judging rules, displacement levels, microactivity, and the traffic-light
// state machine with time taken from sample numbers alone (20 a second).
#include "Datalayer/Tracks/Track.h"
#include "Helper.h"
#include "Lintra/Dsp/AlgoV2Library.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>
#include <functional>
#include <memory>

using namespace TrackFixtures;

namespace {

using TrackPtr = std::unique_ptr<Track>;

TrackPtr bedTrack(Track::TrackIDs id)
{
    return TrackPtr(makeTrack(id, 100000, 0x75BCD15, 0x7b));
}

void setTimeout(double hours, bool testMode)
{
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTimeout", hours);
    Helper::getInstance()->setSetting("Hospital/MobilityAlarmTestmode", testMode ? "true" : "false");
}

// A bed as the controller runs it: 20 position and force samples a second into the tracks,
// then the per-second steps in the controller's order. The weight keeps the bed occupied.
class BedRun
{
public:
    static constexpr double kForce = 3000.0;  // weight 4243: occupied

    AlgoV2Library algo;
    TrackPtr position = bedTrack(Track::K77_POSITION);
    TrackPtr positionMean = bedTrack(Track::K77_POSITION_MEAN);
    TrackPtr positionVariance = bedTrack(Track::K77_POSITION_VARIANCE);
    TrackPtr force = bedTrack(Track::K77_TOTAL_FORCE);
    TrackPtr forceMean = bedTrack(Track::K77_FORCE_MEAN);
    TrackPtr forceVariance = bedTrack(Track::K77_FORCE_VARIANCE);
    quint32 sample = 0;  // the last sample written
    double at = 0.0;     // the last position written

    explicit BedRun(quint32 firstSample = 1000)
    {
        sample = firstSample - 1;
        algo.initialize(firstSample);
        algo.setMobilityState(Monitoring::NOT_OCCUPIED);
    }

    // One second: positionAt(i) for i = 0..19, force kForce +- forceSwing alternating.
    void second(const std::function<double(int)>& positionAt, double forceSwing = 0.0)
    {
        double lastForce = kForce;
        for (int i = 0; i < 20; ++i) {
            ++sample;
            at = positionAt(i);
            lastForce = kForce + (i % 2 ? forceSwing : -forceSwing);
            position->addScalarSample(sample, at);
            force->addScalarSample(sample, lastForce);
        }
        algo.setSampleNumber(sample);
        algo.secondPassed();
        algo.MeanAndVariance(position.get(), positionMean.get(), positionVariance.get(), 20, true);
        algo.MeanAndVariance(force.get(), forceMean.get(), forceVariance.get(), 20, true);
        algo.simpleBedOccupancyDetection(lastForce * algo.getWeightFactor());
        if (algo.GetIsOccupied())
            algo.stepDetectionStateMachine();
    }
    void rest(double p, int seconds = 1)
    {
        for (int s = 0; s < seconds; ++s)
            second([p](int) { return p; });
    }
    // Alternating p - 5, p + 5: position variance 20 * 25 / 21 > 12.2 after a quiet second at p.
    void dynamicAround(double p)
    {
        second([p](int i) { return i % 2 ? p + 5.0 : p - 5.0; });
    }
    // Slow drift without dynamics (4 a second).
    void driftTo(double p)
    {
        while (at != p)
            rest(at < p ? qMin(p, at + 4.0) : qMax(p, at - 4.0));
    }
    // The first occupied second starts a movement; it ends (and is judged) 17 seconds later.
    void settle(double p)
    {
        rest(p, 18);
    }
    // From rest at `from` to rest at `to`: two dynamic seconds, then 17 quiet ones, the last of
    // which ends and judges the movement.
    void move(double from, double to)
    {
        driftTo(from);
        dynamicAround(from);
        dynamicAround(to);
        rest(to, 17);
    }
    // Lets the next second carry sample number n.
    void jumpTo(quint32 n) { sample = n - 20; }
};

} // namespace

class TestMobilityState : public QObject
{
    Q_OBJECT

private slots:
    void init() { freshSessionForCurrentTest(); }

    // Moving -> WaitFinishMovement at the first quiet second; the movement ends on the 17th
    // quiet second. A dynamic second while waiting starts the movement anew.
    void movementEndsOnSeventeenthQuietSecond()
    {
        BedRun bed;
        bed.settle(0);
        QCOMPARE(bed.algo.getMovementState(), AlgoV2Library::Resting);
        QSignalSpy status(&bed.algo, &AlgoV2Library::movementStatusChanged);
        QSignalSpy judged(&bed.algo, &AlgoV2Library::newRelevantMovement);

        bed.dynamicAround(0);
        QCOMPARE(bed.algo.getMovementState(), AlgoV2Library::Moving);
        bed.rest(0, 3);
        QCOMPARE(bed.algo.getMovementState(), AlgoV2Library::WaitFinishMovement);
        bed.driftTo(20);   // 5 quiet seconds
        bed.dynamicAround(20);  // the start is taken anew here
        bed.dynamicAround(40);
        bed.rest(40, 16);
        QCOMPARE(judged.count(), 0);
        QCOMPARE(bed.algo.getMovementState(), AlgoV2Library::WaitFinishMovement);
        bed.rest(40);
        QCOMPARE(judged.count(), 1);
        QCOMPARE(bed.algo.getMovementState(), AlgoV2Library::Resting);
        QCOMPARE(bed.algo.getLastMovement()->getMovementStart(), 20.0);
        QCOMPARE(bed.algo.getLastMovement()->getDisplacement(), 20.0);
        QCOMPARE(bed.algo.getLastMovement()->getMovementSampleNumber(), bed.sample);

        QStringList texts;
        for (const QList<QVariant>& args : status)
            texts << args.first().toString();
        QCOMPARE(texts, (QStringList { "Moving", "WaitFinishMovement", "Moving", "WaitFinishMovement", "Resting" }));
    }

    // Moves from rest, each a pair of positions; per move the judgement: '1', '2', '3' relevant
    // by that rule, 'n' judged not relevant, '.' not judged. The settle movement at the first
    // position (displacement 0) is judged not relevant and stored beforehand.
    void judgingRules_data()
    {
        QTest::addColumn<QVector<QPointF>>("moves");
        QTest::addColumn<QString>("judgements");
        QTest::addColumn<int>("stored");
        QTest::newRow("40 is not large; rule 2 misses") << QVector<QPointF> { { 0, 40 } } << "." << 1;
        QTest::newRow("40.5 is large") << QVector<QPointF> { { 0, 40.5 } } << "1" << 0;
        QTest::newRow("-45 is large") << QVector<QPointF> { { 10, -35 } } << "1" << 0;
        QTest::newRow("25 near the last judged one") << QVector<QPointF> { { 0, 50 }, { 50, 25 } } << "1." << 0;
        QTest::newRow("25 far from the last judged one") << QVector<QPointF> { { 0, 50 }, { 100, 125 } } << "12" << 0;
        // Ends -50 (settle), -60, -45, -19: the last spans 41.
        QTest::newRow("series of negative ends")
            << QVector<QPointF> { { -50, -60 }, { -35, -45 }, { -10, -19 } } << "nn3" << 0;
        // Ends -50, -60, -30, -40: span 30.
        QTest::newRow("series within 40")
            << QVector<QPointF> { { -50, -60 }, { -25, -30 }, { -35, -40 } } << "nnn" << 4;
        QTest::newRow("small after large") << QVector<QPointF> { { 0, 50 }, { 50, 60 } } << "1n" << 1;
    }
    void judgingRules()
    {
        QFETCH(QVector<QPointF>, moves);
        QFETCH(QString, judgements);
        QFETCH(int, stored);
        BedRun bed;
        bed.settle(moves.first().x());
        QSignalSpy judged(&bed.algo, &AlgoV2Library::newRelevantMovement);
        QString seen;
        for (const QPointF& m : moves) {
            const quint32 before = bed.algo.getLastMovement()->getMovementSampleNumber();
            judged.clear();
            bed.move(m.x(), m.y());
            Movement* last = bed.algo.getLastMovement();
            if (judged.isEmpty()) {
                seen += '.';
                // The time without movement keeps running.
                QCOMPARE(last->getMovementSampleNumber(), before);
                continue;
            }
            QCOMPARE(judged.count(), 1);
            QCOMPARE(last->getMovementSampleNumber(), bed.sample);
            QCOMPARE(last->getDisplacement(), m.y() - m.x());
            seen += last->getIsRelevant() ? QString::number(bed.algo.getLastReasonRelevant()) : QString("n");
        }
        QCOMPARE(seen, judgements);
        QCOMPARE(bed.algo.storedMovementCount(), stored);
    }

    // A stored movement judged more than 12000 samples before the next judgement no longer
    // counts; one exactly 12000 before does.
    void storedMovementsAge_data()
    {
        QTest::addColumn<quint32>("gap");
        QTest::addColumn<bool>("relevant");
        QTest::newRow("12000") << 12000u << true;
        QTest::newRow("12020") << 12020u << false;
    }
    void storedMovementsAge()
    {
        QFETCH(quint32, gap);
        QFETCH(bool, relevant);
        BedRun bed;
        bed.settle(0);  // end 0 stored
        const quint32 settled = bed.algo.getLastMovement()->getMovementSampleNumber();
        bed.driftTo(45);
        // The move's last second (2 dynamic + 17 quiet) carries settled + gap.
        bed.jumpTo(settled + gap - 18 * 20);
        bed.move(45, 50);  // ends 50: spans 50 with the settle's end
        QCOMPARE(bed.algo.getLastMovement()->getMovementSampleNumber(), settled + gap);
        QCOMPARE(bed.algo.getLastMovement()->getIsRelevant(), relevant);
        QCOMPARE(bed.algo.storedMovementCount(), relevant ? 0 : 1);
    }

    void displacementLevels_data()
    {
        QTest::addColumn<double>("displacement");
        QTest::addColumn<int>("level");
        QTest::newRow("2") << 2.0 << 0;
        QTest::newRow("2.5") << 2.5 << 1;
        QTest::newRow("-12") << -12.0 << 2;
        QTest::newRow("15") << 15.0 << 2;
        QTest::newRow("15.5") << 15.5 << 3;
        QTest::newRow("40.5") << 40.5 << 7;
        QTest::newRow("70") << 70.0 << 8;
        QTest::newRow("70.1") << 70.1 << 9;
        QTest::newRow("-500") << -500.0 << 9;
        QTest::newRow("not a number") << std::nan("") << 0;
    }
    void displacementLevels()
    {
        QFETCH(double, displacement);
        QFETCH(int, level);
        QCOMPARE(int(AlgoV2Library::quantizeDisplacement(displacement)), level);
    }

    // A patient lying still from the moment the bed is occupied: warning after timeout - 0.5 h,
    // alarm after the timeout, counted in seconds of samples; test mode 60 times sooner.
    void timeoutsFromSampleNumbers_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<quint32>("start");
        QTest::addColumn<int>("warningSecond");  // first second in warning, -1 never
        QTest::addColumn<int>("alarmSecond");
        QTest::newRow("2 h") << 2.0 << false << 20u << 5401 << 7201;
        QTest::newRow("2 h, test mode") << 2.0 << true << 20u << 91 << 121;
        QTest::newRow("1 h") << 1.0 << false << 20u << 1801 << 3601;
        QTest::newRow("1 h, test mode") << 1.0 << true << 20u << 31 << 61;
        // The warning limit is negative: warning at the first second.
        QTest::newRow("0.25 h") << 0.25 << false << 20u << 1 << 901;
        QTest::newRow("2 h across 2^31") << 2.0 << false << quint32(2147483648u - 100000u) << 5401 << 7201;
        QTest::newRow("2 h above 3e9") << 2.0 << false << 3000000000u << 5401 << 7201;
        QTest::newRow("off") << 0.0 << false << 20u << -1 << -1;
        QTest::newRow("negative") << -1.0 << true << 20u << -1 << -1;
        QTest::newRow("1e300 h") << 1e300 << false << 20u << -1 << -1;
    }
    void timeoutsFromSampleNumbers()
    {
        QFETCH(double, hours);
        QFETCH(bool, testMode);
        QFETCH(quint32, start);
        QFETCH(int, warningSecond);
        QFETCH(int, alarmSecond);
        setTimeout(hours, testMode);
        AlgoV2Library algo;
        algo.setMobilityState(Monitoring::NOT_OCCUPIED);
        algo.setSampleNumber(start);
        algo.simpleBedOccupancyDetection(10000);
        QCOMPARE(algo.getMobilityState(), Monitoring::GOOD_ACTIVITY);
        QSignalSpy changes(&algo, &AlgoV2Library::mobilityStateChanged);

        int warning = -1;
        int alarm = -1;
        const int seconds = alarmSecond > 0 ? alarmSecond + 2 : 4 * 3600;
        for (int k = 1; k <= seconds; ++k) {
            algo.setSampleNumber(start + quint32(k) * 20);
            algo.secondPassed();
            if (warning < 0 && algo.getMobilityState() == Monitoring::WARNING_ACTIVITY)
                warning = k;
            if (alarm < 0 && algo.getMobilityState() == Monitoring::ALARM_ACTIVITY)
                alarm = k;
        }
        QCOMPARE(warning, warningSecond);
        QCOMPARE(alarm, alarmSecond);
        QCOMPARE(changes.count(), alarmSecond > 0 ? 2 : 0);
        QCOMPARE(algo.getTimeLastRelevantMovement(), quint32(seconds) * 1000u);
    }

    // Long stretches in one jump: nothing wraps in the elapsed time.
    void noWrapInLongStretches_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("samples");
        QTest::addColumn<double>("hours");
        QTest::addColumn<int>("state");
        QTest::addColumn<quint32>("ms");
        const int good = Monitoring::GOOD_ACTIVITY;
        const int warning = Monitoring::WARNING_ACTIVITY;
        const int alarm = Monitoring::ALARM_ACTIVITY;
        QTest::newRow("60 h, timeout 2 h") << 20u << 4320000u << 2.0 << alarm << 216000000u;
        // The first stretch whose milliseconds pass 2^32 (32-bit arithmetic would give 704 ms).
        QTest::newRow("59.65 h, timeout 2 h") << 20u << 4294968u << 2.0 << alarm << 214748400u;
        QTest::newRow("60 h, timeout 60.4 h") << 20u << 4320000u << 60.4 << warning << 216000000u;
        QTest::newRow("60 h, timeout 100 h") << 20u << 4320000u << 100.0 << good << 216000000u;
        QTest::newRow("2^31 samples, timeout 2 h") << 20u << 2147483648u << 2.0 << alarm << 4294967295u;
        QTest::newRow("2^31 samples, timeout 30000 h") << 20u << 2147483648u << 30000.0 << good << 4294967295u;
        QTest::newRow("2 h 1 s across 2^31") << 2147411648u << 144020u << 2.0 << alarm << 7201000u;
    }
    void noWrapInLongStretches()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, samples);
        QFETCH(double, hours);
        QFETCH(int, state);
        QFETCH(quint32, ms);
        setTimeout(hours, false);
        AlgoV2Library algo;
        algo.setMobilityState(Monitoring::NOT_OCCUPIED);
        algo.setSampleNumber(start);
        algo.simpleBedOccupancyDetection(10000);
        algo.setSampleNumber(start + samples);
        algo.secondPassed();  // good -> warning
        algo.secondPassed();  // warning -> alarm
        QCOMPARE(int(algo.getMobilityState()), state);
        QCOMPARE(algo.getTimeLastRelevantMovement(), ms);
    }

    // From the alarm, any judged movement (relevant or not) returns to good and restarts the
    // time without movement; a movement that is not judged leaves the alarm.
    void judgedMovementReturnsToGood_data()
    {
        QTest::addColumn<double>("to");
        QTest::addColumn<int>("state");
        QTest::newRow("relevant") << 50.0 << int(Monitoring::GOOD_ACTIVITY);
        QTest::newRow("not relevant") << 5.0 << int(Monitoring::GOOD_ACTIVITY);
        QTest::newRow("not judged") << 30.0 << int(Monitoring::ALARM_ACTIVITY);
    }
    void judgedMovementReturnsToGood()
    {
        QFETCH(double, to);
        QFETCH(int, state);
        setTimeout(1.0, true);  // warning after 30 s, alarm after 60 s
        BedRun bed;
        bed.settle(0);
        QCOMPARE(bed.algo.getMobilityState(), Monitoring::GOOD_ACTIVITY);
        bed.rest(0, 61);
        QCOMPARE(bed.algo.getMobilityState(), Monitoring::ALARM_ACTIVITY);
        bed.move(0, to);
        QCOMPARE(int(bed.algo.getMobilityState()), state);
        if (state == Monitoring::GOOD_ACTIVITY) {
            QCOMPARE(bed.algo.getTimeLastRelevantMovement(), 0u);
            bed.rest(to, 31);
            QCOMPARE(bed.algo.getMobilityState(), Monitoring::WARNING_ACTIVITY);
        }
    }

    // An empty bed turns the light to not occupied on the first second after the idle time;
    // until then the alarm stays. A new occupant starts in good, timed from that moment.
    void bedIdle_data()
    {
        QTest::addColumn<QVariant>("idleMs");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default 5000") << QVariant() << 6;
        QTest::newRow("2000") << QVariant(2000) << 3;
        QTest::newRow("0") << QVariant(0) << 1;
    }
    void bedIdle()
    {
        QFETCH(QVariant, idleMs);
        QFETCH(int, seconds);
        if (idleMs.isValid())
            Helper::getInstance()->setSetting("Hospital/BedIdleDetectionTimeout", idleMs);
        setTimeout(1.0, true);
        AlgoV2Library algo;
        algo.setMobilityState(Monitoring::NOT_OCCUPIED);
        quint32 n = 100;
        algo.setSampleNumber(n);
        algo.simpleBedOccupancyDetection(10000);
        for (int k = 0; k < 70; ++k) {
            algo.setSampleNumber(n += 20);
            algo.secondPassed();
        }
        QCOMPARE(algo.getMobilityState(), Monitoring::ALARM_ACTIVITY);

        algo.simpleBedOccupancyDetection(0);
        const quint32 empty = n;
        int k = 0;
        while (algo.getMobilityState() == Monitoring::ALARM_ACTIVITY && k < 100) {
            algo.setSampleNumber(n += 20);
            algo.secondPassed();
            ++k;
        }
        QCOMPARE(k, seconds);
        QCOMPARE(algo.getMobilityState(), Monitoring::NOT_OCCUPIED);
        QCOMPARE(algo.getTimeBedEmpty(), (n - empty) * 50u);

        algo.setSampleNumber(n += 20);
        algo.simpleBedOccupancyDetection(10000);
        QCOMPARE(algo.getMobilityState(), Monitoring::GOOD_ACTIVITY);
        QCOMPARE(algo.getLastMovement()->getMovementSampleNumber(), n);
        algo.secondPassed();
        QCOMPARE(algo.getMobilityState(), Monitoring::GOOD_ACTIVITY);
    }

    void stateTexts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "NOT_OCCUPIED";
        QTest::newRow("1") << 1 << "OCCUPIED_NO_SENSOR";
        QTest::newRow("2") << 2 << "GOOD_ACTIVITY";
        QTest::newRow("3") << 3 << "WARNING_ACTIVITY";
        QTest::newRow("4") << 4 << "ALARM_ACTIVITY";
        QTest::newRow("5") << 5 << "";
    }
    void stateTexts()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        QCOMPARE(AlgoV2Library::stateString(Monitoring::TrafficLightStates(state)), text);
    }

    // The minute's score: (9 for a displacement level of 1 to 3, plus 4 x the force-variance
    // level) / 5, 0 when empty; written at the 60-second position variance's last sample.
    void microactivityScore_data()
    {
        QTest::addColumn<double>("to");           // the move before (0: none)
        QTest::addColumn<double>("forceSwing");   // force variance of the last second
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<int>("score");
        // Swing 18: variance 18^2 * 20 / 21 = 309, level 3; swing 50: level 9.
        QTest::newRow("level 2 and force level 3") << 12.0 << 18.0 << true << 4;
        QTest::newRow("level 0 and force level 9") << 0.0 << 50.0 << true << 7;
        QTest::newRow("level 1 only") << 5.0 << 0.0 << true << 1;
        // 22 is not judged (rule 2 misses), but its level counts.
        QTest::newRow("level 4 and force level 3") << 22.0 << 18.0 << true << 2;
        QTest::newRow("empty bed") << 12.0 << 18.0 << false << 0;
    }
    void microactivityScore()
    {
        QFETCH(double, to);
        QFETCH(double, forceSwing);
        QFETCH(bool, occupied);
        QFETCH(int, score);
        BedRun bed;
        bed.settle(0);
        if (to != 0.0)
            bed.move(0, to);
        bed.second([to](int) { return to; }, forceSwing);
        TrackPtr mean60 = bedTrack(Track::K77_POSITION_MEAN_60s);
        TrackPtr variance60 = bedTrack(Track::K77_POSITION_VARIANCE_60s);
        TrackPtr micro60 = bedTrack(Track::K77_MICROACTIVITY_60s);
        TrackPtr micro15 = bedTrack(Track::K77_MICROACTIVITY_15min);
        bed.algo.MeanAndVariance(bed.position.get(), mean60.get(), variance60.get(), 1200, occupied);
        bed.algo.calcMicroactivity(variance60.get(), micro60.get(), micro15.get(), occupied);

        bool found = false;
        QCOMPARE(micro60->getScalarSample(bed.sample, &found, nullptr, 0, Track::Left, nullptr), double(score));
        QVERIFY(found);
        QCOMPARE(micro60->getNumberOfSamples(), 1u);
        QCOMPARE(micro15->getNumberOfSamples(), 0u);  // too few samples yet
    }

    // The 15-minute value: the mean of the minute scores from last - 18000 to last, written at
    // last - 9000 once last exceeds 9000, also when another algorithm instance wrote the minute
    // track before (a restart, the reprocessing taking turns with the live one) or the tracks
    // were cleared meanwhile. The minute track is saved with the regular save.
    void microactivityQuarterHour_data()
    {
        QTest::addColumn<bool>("occupied");
        QTest::addColumn<quint32>("secondFrom");  // minute from which the second instance writes
        QTest::addColumn<bool>("turns");          // the two instances write alternate minutes
        QTest::addColumn<quint32>("clearedAt");   // minute before which both tracks are cleared
        QTest::newRow("occupied") << true << 0u << false << 0u;
        QTest::newRow("empty") << false << 0u << false << 0u;
        QTest::newRow("new instance from minute 11") << true << 11u << false << 0u;
        QTest::newRow("two instances taking turns") << true << 0u << true << 0u;
        QTest::newRow("cleared before minute 12") << true << 0u << false << 12u;
    }
    void microactivityQuarterHour()
    {
        QFETCH(bool, occupied);
        QFETCH(quint32, secondFrom);
        QFETCH(bool, turns);
        QFETCH(quint32, clearedAt);
        AlgoV2Library firstAlgo;
        AlgoV2Library secondAlgo;
        TrackPtr force = bedTrack(Track::K77_TOTAL_FORCE);
        TrackPtr forceMean = bedTrack(Track::K77_FORCE_MEAN);
        TrackPtr forceVariance = bedTrack(Track::K77_FORCE_VARIANCE);
        TrackPtr variance60 = bedTrack(Track::K77_POSITION_VARIANCE_60s);
        TrackPtr micro60 = bedTrack(Track::K77_MICROACTIVITY_60s);
        TrackPtr micro15 = bedTrack(Track::K77_MICROACTIVITY_15min);

        // An empty minute track gives nothing.
        firstAlgo.calcMicroactivity(variance60.get(), micro60.get(), micro15.get(), occupied);
        QCOMPARE(micro60->getNumberOfSamples(), 0u);

        QMap<quint32, double> scores;
        for (quint32 minute = 1; minute <= 20; ++minute) {
            const bool second = turns ? minute % 2 == 0 : secondFrom != 0 && minute >= secondFrom;
            AlgoV2Library& algo = second ? secondAlgo : firstAlgo;
            if (minute == clearedAt) {
                micro60->clearSamples();
                micro15->clearSamples();
                scores.clear();
            }
            const quint32 last = minute * 1200;
            // Force level L = minute mod 10: swing 5L + 2.5 gives a variance above (5L)^2.
            const int level = int(minute % 10);
            const double swing = 5.0 * level + 2.5 * (level > 0);
            force->addScalarSample(last - 20, 3000.0);
            for (quint32 n = last - 19; n <= last; ++n)
                force->addScalarSample(n, 3000.0 + (n % 2 ? swing : -swing));
            algo.MeanAndVariance(force.get(), forceMean.get(), forceVariance.get(), 20, true);
            QCOMPARE(int(algo.getCurrentForceVarianceLevel()), level);
            variance60->addScalarSample(last, 1.0);
            algo.calcMicroactivity(variance60.get(), micro60.get(), micro15.get(), occupied);
            scores[last] = occupied ? double(4 * level / 5) : 0.0;
        }

        const QPair<QList<unsigned int>, QList<double>> minutes = micro60->getScalarSamplePairs(0, 30000);
        QCOMPARE(minutes.first, scores.keys());
        QCOMPARE(minutes.second, scores.values());
        // Saved as the regular save does it: the stored chunks read back the same.
        micro60->saveAndReleaseData();
        std::unique_ptr<Track> reread(makeTrack(Track::K77_MICROACTIVITY_60s, 100000, 0x75BCD15, 0x7b));
        QVERIFY(reread->loadSelfFromDisk());
        QCOMPARE(reread->getScalarSamplePairs(0, 30000).second, scores.values());

        const QPair<QList<unsigned int>, QList<double>> quarters = micro15->getScalarSamplePairs(0, 30000);
        QList<unsigned int> expectedAt;
        QList<double> expectedMean;
        for (auto it = scores.cbegin(); it != scores.cend(); ++it) {
            const quint32 last = it.key();
            if (last <= 9000)
                continue;
            const quint32 first = last > 18000 ? last - 18000 : 0;
            double sum = 0.0;
            int count = 0;
            for (auto s = scores.cbegin(); s != scores.cend(); ++s) {
                if (s.key() >= first && s.key() <= last) {
                    sum += s.value();
                    ++count;
                }
            }
            expectedAt << last - 9000;
            expectedMean << sum / count;
        }
        if (clearedAt == 0)
            QCOMPARE(expectedAt.first(), 600u);  // first at minute 8 (last 9600)
        QCOMPARE(quarters.first, expectedAt);
        QCOMPARE(quarters.second, expectedMean);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMobilityState)
#include "tst_mobilitystate.moc"
