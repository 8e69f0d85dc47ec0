#pragma once
// Test 11: builds one week of synthetic activity data for the first kit of the activity edition
// and stores it through the normal measurement, track-list and chunked track storage, with the
// kit marked as uploaded so that the measurement is ready for processing. The hip unit gets
// the three acceleration axes and the heart rate, the backpack unit (when the kit has one) the
// three acceleration axes. The test passes when every save reported success.
//
// The whole measurement is built in one call in the GUI thread. Tests shorten the week's sample
// count (setSamplesPerChannel); the measurement still spans seven days.

#include "Test/TestCase.h"

#include <QList>

class Measurement;
class Track;
class TrackList;

class TestBigDataProcessing : public TestCase
{
    Q_OBJECT
public:
    // One week at 64 samples per second.
    static constexpr quint32 kWeekSamples = 7u * 86400u * 64u;
    static constexpr qint64 kWeekSeconds = 7 * 86400;
    // Heart-rate samples fall at every multiple of this sample number.
    static constexpr quint32 kHeartRateEvery = 128;
    static constexpr double kHeartRateOffset = 80.0;

    TestBigDataProcessing(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcBigDataKevro; }

    // The synthetic signal: a sine of amplitude 16 with 5 periods per second at 64 samples per
    // second, v(k) = 16 sin(2 pi 5 k / 64). It repeats every 64 samples.
    static double syntheticValue(quint32 sampleNumber);

    // Samples per channel of the synthetic week (kWeekSamples unless a test shortened it).
    static quint32 samplesPerChannel();
    static void setSamplesPerChannel(quint32 samples);

public slots:
    void checkResult();

private:
    // New tracks of these ids added to the list (saved with it).
    static QList<Track*> addTracks(TrackList* list, const QList<int>& ids);
    void addSyntheticSamples(const QList<Track*>& acceleration, Track* heartRate);
    // Logs the failed save and fails the test.
    void saveFailed(const QString& what);

    Measurement* activeMeasurement = nullptr;
};
