#pragma once
// The bed's mobility algorithm. The hospital controller feeds it every calibrated sample of the
// eight load cells (20 a second) and, once a second and once a minute, asks it for statistics
// over the bed measurement's tracks. From these it decides whether the bed is occupied, where
// the centre of mass lies, which movements were relevant, and keeps the traffic-light mobility
// state that raises the immobility warning and alarm.
//
// Time is counted in sample numbers only (20 a second, growing for years); every elapsed-time
// computation runs in 64 bits, so nothing wraps after 2^31 samples or after 60 hours of ms.
//
// AlgoV2Library.cpp: force, centre of mass, windowed statistics and occupancy.
// AlgoV2Movements.cpp: movements, their judging, microactivity and the mobility state machine.
// AlgoV2Occupancy.cpp: the hidden-Markov occupancy detector and its numerical pieces.

#include "Lintra/Datalayer/Movement.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"

#include <QObject>
#include <QString>
#include <QVector>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

class Track;

class AlgoV2Library : public QObject
{
    Q_OBJECT

public:
    enum movementDetectionStates { Init = 0, Moving = 1, Resting = 2, WaitFinishMovement = 3 };
    Q_ENUM(movementDetectionStates)

    // EVENT_NO_ACTIVITY is never raised.
    enum stateMachineEvents {
        EVENT_BED_IDLE = 0,
        EVENT_BED_OCCUPIED = 1,
        EVENT_RELEVANT_ACTIVITY = 2,
        EVENT_NO_ACTIVITY = 3,
        EVENT_SECOND_PASSED = 4,
        EVENT_TIMEOUT_WARNING = 5,
        EVENT_TIMEOUT_ALARM = 6
    };
    Q_ENUM(stateMachineEvents)

    static constexpr quint32 kSamplesPerSecond = 20;
    static constexpr int kChannels = 8;
    // Multiplies the total force into the weight compared with the occupancy threshold.
    static constexpr double kWeightFactor = 1.4144;
    // Stored small movements older than this many samples (10 minutes) no longer count.
    static constexpr qint64 kMovementBufferAgeSamples = 12000;
    // Samples of one occupancy decision of the hidden-Markov detector (one second).
    static constexpr int kHmmSamples = 20;
    static constexpr int kHmmStates = 2;

    explicit AlgoV2Library(QObject* parent = nullptr);
    ~AlgoV2Library() override;

    // ---- per sample, in this order ----
    void setSampleNumber(const quint32& number) { sampleNumber = number; }
    // Every value shifted right arithmetically by the noise bits (5): divided by 32, floored.
    QVector<int> quantizeSensorData(QVector<int> sensorData) const;
    // The same into `quantized`, which takes the input's size: no allocation per sample once it
    // has that size and is not shared.
    void quantizeSensorData(const QVector<int>& sensorData, QVector<int>& quantized) const;
    // Centre of mass along the bed of exactly 8 quantised values (0 for any other count, without
    // a signal; 0 when the values add up to 0). Emits centerOfMassChanged.
    double centerMassPerSample(const QVector<int>& sensorData);
    // Sum of the values; kept as the total force and emitted with totalForceChanged.
    double calcTotalForce(const QVector<int>& sensorData);

    // ---- per second and per minute ----
    // Keeps an own copy of numSamples samples of 8 values (in the block of the previous copy when
    // the count is the same). Returns 0 and keeps the previous copy unless numSensors is 8 and
    // numSamples at least 1; 0 without a copy when the block cannot be allocated.
    quint32 ProvideData(const qint32* data, quint32 numSensors, quint32 numSamples);
    // Mean and population variance of the source samples from (last - windowSize) to last,
    // appended to the two tracks at last (0 and 0 when not occupied); nothing for an empty
    // window. The per-second position and force tracks also set the values kept below.
    void MeanAndVariance(Track* sourceTrack, Track* meanTrack, Track* varianceTrack, quint16 windowSize,
                         bool isOccupied);
    // Occupied when the weight is strictly above "Hospital/BedOccupiedForceThreshold"; a change
    // emits occupiedChanged and goes to handleOccupiedChanged.
    void simpleBedOccupancyDetection(double currentForceLevel);
    // The time without movement counts from sampleNumber, and the bed counts as empty (no signal).
    void initialize(quint32 sampleNumber);
    // The sensor is back after a gap while a patient lay in bed: the bed counts as occupied again
    // (occupiedChanged(true) when it did not before) in `state`, the mobility state it had before
    // the gap (GOOD_, WARNING_ or ALARM_ACTIVITY). The time without movement still counts from the
    // last movement before the gap: a gap neither restarts nor pauses it. The next occupancy
    // decision that finds the bed empty starts the idle time of a bed left.
    void resumeOccupied(Monitoring::TrafficLightStates state);

    quint32 GetIsOccupied() const { return bIsOccupied ? 1 : 0; }
    double getWeightFactor() const { return kWeightFactor; }
    double getTotalWeight() const { return totalForce * kWeightFactor; }
    double getCurrentMeanPosition() const { return currentMeanPosition; }
    double getCurrentPositionVariance() const { return currentPositionVariance; }
    quint8 getCurrentForceVarianceLevel() const { return currentForceVarianceLevel; }
    // Highest level 1..9 whose limit (25, 100, ..., 2025: steps of 5 in standard deviation) the
    // variance exceeds strictly; 0 for none or not a number.
    static quint8 quantizeForceVariance(double variance);

    // ---- movements and mobility state ----
    // One second of movement detection; called once a second while the bed is occupied.
    void stepDetectionStateMachine();
    // One second of the mobility state machine, and the idle check of an empty bed.
    void secondPassed();
    void stateMachineEvent(stateMachineEvents event);
    void setMobilityState(const Monitoring::TrafficLightStates& state);
    Monitoring::TrafficLightStates getMobilityState() const { return mobilityState; }
    QString getStateString() const;
    static QString stateString(Monitoring::TrafficLightStates state);
    // Once a minute: the 60-second microactivity score, and the 15-minute mean once there are
    // 15 minutes of it. The scores of the mean's window are kept in memory; the track is read
    // only when it was not this instance that wrote it last (first use, a restart, reprocessing
    // or a reset in between).
    void calcMicroactivity(Track* positionVariance60s, Track* microactivity60s, Track* microactivity15min,
                           bool occupied);

    // The last judged movement, owned by the library.
    Movement* getLastMovement() { return &lastRelevantMovement; }
    movementDetectionStates getMovementState() const { return movemementState; }
    // Milliseconds since the last judged movement and since the bed became empty; 0 for a
    // reference in the future, saturated at the largest quint32.
    quint32 getTimeLastRelevantMovement() const;
    quint32 getTimeBedEmpty() const;
    // Milliseconds the bed has been empty, in 64 bits: 0 while no empty mark is set (occupied,
    // or no change to empty since the sensor came online), not the time since sample 0.
    quint64 getBedEmptyDurationMs() const;
    // True once for every judged movement since the last call (the monitoring report's flag).
    bool takeNewRelevantMovement();
    double getLastRelevantDisplacement() const { return lastRelevantMovement.getDisplacement(); }
    quint8 getLastReasonRelevant() const { return lastReasonRelevant; }
    quint8 getCurrentDisplacementLevel() const { return currentDisplacementLevel; }
    bool hasDynamic() const { return currentPositionVariance > EvarX; }
    int storedMovementCount() const { return int(movementBuffer.size()); }

    // Steps of movement detection.
    void transitionToMoving();
    void transitionToResting(quint32 atSample);
    void detectRelevantMovement();
    void setRelevantMovement(bool isRelevant);
    void whipeStoredMovements();
    // Highest level 1..9 whose limit (2, 10, 15, 20, 25, 30, 40, 50, 70) the absolute
    // displacement exceeds strictly; 0 for none or not a number.
    static quint8 quantizeDisplacement(double displacement);

    // ---- the hidden-Markov occupancy detector (nothing in the program calls it) ----
    // Decodes the kept block of exactly 20 samples; occupied when more than 9 of the 20 states
    // are 1, handled like a threshold decision. 1 when it decided, 0 for another block size.
    quint32 DetectBedOccupancy();
    // One observation per sample of 8 values (sum + 3 sample standard deviations), median
    // filtered. Writes min(dimRawData / 8, dimProcessedData) values.
    static void preprocessData(const qint32* rawData, int dimRawData, float* processedData, int dimProcessedData);
    // Running median over a centred window of 9 with 4 zeros added at each end, one output per
    // input (min(dimData, dimProcessedData) values); an input of -2 counts as -1.
    static void medianFilter(const float* data, int dimData, float* processedData, int dimProcessedData);
    // B[state * columnB + t]: normal density of observation t under each state's mean and
    // variance. Returns false (B untouched) when the shapes do not fit.
    static bool mixgaussProb(const float* data, int dimData, const float* mu, int dimMu, const float* Sigma,
                             int dimSigma, double* B, int rowB, int columnB);
    // Most likely state sequence for the prior, the transition matrix (row = from state) and
    // the likelihoods (one row per state); ties go to the higher state. Returns false (path
    // untouched) when the shapes do not fit.
    static bool viterbiPath(const double* prior, int dimPrior, const double* transmat, int rowTransmat,
                            int columnTransmat, const double* obslik, int rowObslik, int columnObslike, int* path,
                            int dimPath);
    // Two-dimensional centre of mass of 8 channel values into point[0] (x) and point[1] (y);
    // (0, 0) when the values add up to 0. point must hold exactly 2 coordinates.
    static void centerMass(const qint32* rawData, int dimRawData, float* point, int dimPoint);
    // Per-channel mean over the last windowSize + 1 vectors of 8 values (missing values 0).
    QVector<double> runningAverage(QVector<double> sensorData, quint8 windowSize);

signals:
    void mobilityStateChanged();
    void occupiedChanged(bool isOccupied);
    void centerOfMassChanged(double position);
    void totalForceChanged(double force);
    void newRelevantMovement();
    void movementStatusChanged(QString status);

public slots:
    void handleOccupiedChanged(bool isOccupied);

private:
    // The settings the algorithm reads at each use, kept while the settings store is unchanged.
    struct Settings
    {
        quint64 revision = 0;
        bool loaded = false;
        double occupiedForceThreshold = 3500.0;
        double alarmTimeoutHours = 0.0;
        bool alarmTestMode = false;
        qint64 idleTimeoutMs = 5000;
    };
    const Settings& settings();
    // (sampleNumber - reference) in ms, signed, in 64 bits.
    qint64 msSince(quint32 referenceSample) const;
    static quint32 clampedMs(qint64 ms);
    // Occupancy decision of either detector.
    void setOccupied(bool occupied);
    // The minute scores of the quarter-hour window as this instance wrote them to the 60-second
    // microactivity track, ascending. They hold for the track while its last minute score came
    // from this instance and its count and newest sample number are as that write left them.
    struct MinuteScores
    {
        const Track* track = nullptr;
        quint64 write = 0;
        quint32 count = 0;
        quint32 newest = 0;
        std::deque<std::pair<quint32, double>> scores;
    };
    bool minuteScoresHold(Track* microactivity60s, quint32 next);

    quint8 lastReasonRelevant = 0;
    bool hasNewRelevantMovement = false;
    quint32 sampleNumber = 0;
    quint32 bedEmptySinceSampleNumber = 0;
    Monitoring::TrafficLightStates mobilityState = Monitoring::SENSOR_OFFLINE;
    movementDetectionStates movemementState = Init;
    movementDetectionStates nextMovemementState = Init;
    bool bIsOccupied = false;
    std::unique_ptr<qint32[]> pCurrentData;
    quint32 iCurrentNumberOfSamples = 0;
    size_t currentDataCapacity = 0;
    // Running average: the recent vectors, newest first, and the per-channel sums.
    std::deque<QVector<double>> sensorDataBuffer;
    QVector<double> runningAverageCurrentSum = QVector<double>(kChannels, 0.0);
    static constexpr quint8 noiseBits = 5;
    double currentPositionVariance = 0.0;
    double currentMeanPosition = 0.0;
    double totalForce = 0.0;
    // A second is dynamic above this position variance.
    const double EvarX = 12.2;
    // Large and minimum displacement of a relevant movement.
    const double EdLarge = 40.0;
    const double EdMin = 20.0;
    // Quiet seconds that end a movement.
    const quint16 Ndyn = 16;
    quint16 noDynamicsSince = 0;
    // Children of the library, so that a movement handed to the screens stays the program's.
    Movement lastRelevantMovement { this };
    Movement currentMovement { this };
    std::vector<std::unique_ptr<Movement>> movementBuffer;
    quint8 currentDisplacementLevel = 0;
    quint8 currentForceVarianceLevel = 0;
    Settings m_settings;
    MinuteScores minuteScores;
};
