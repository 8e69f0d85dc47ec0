#pragma once
// Runs the bed's two load-cell boards from the worker thread "BedSensorWorkerThread":
// powers them, brings the serial link up (version, identity, stop, start with a 50 ms
// measuring interval per board), polls both boards every 24 ms and relays every sample.
// A bad answer while polling loses only its poll cycle (counted, logged at most once a
// minute); three failed cycles in a row, or a port error, take the link down: the boards are
// powered off, the port closed, and attempts follow every poll period
// ("Hospital/SensorInitPollTimeOut").

#include "Lintra/Communication/BedSensorComm.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>

class Hal;

class BedSensor : public QObject
{
    Q_OBJECT
public:
    static constexpr quint8 kReadTimerInterval = 24; // poll period, ms
    static constexpr quint8 kSensorInterval = 50;    // measuring interval given to the boards, ms
    static constexpr quint8 kNumberOfSensors = 2;
    // Period of the attempts to bring the link up ("Hospital/SensorInitPollTimeOut"); values
    // below the minimum (0, text) are raised to it.
    static constexpr int kDefaultInitPollMsec = 1000;
    static constexpr int kMinimumInitPollMsec = 1000;
    // Failed poll cycles in a row that take the link down.
    static constexpr int kMaxFailedCycles = 3;

    enum ConnectionState { disconnected = 0, connected = 1 };
    Q_ENUM(ConnectionState)

    // Delays of the worker; the defaults are the production values, tests shorten them.
    struct Timing
    {
        int firstAttemptDelayMsec = 5000;   // after the thread starts
        int powerOnWaitMsec = 1000;         // boards booting after power-on
        int readIntervalMsec = kReadTimerInterval;
        int waitWrittenMsec = BedSensorComm::kWaitWrittenMsec;
        int waitReadMsec = BedSensorComm::kWaitReadMsec;
        int waitQuietMsec = BedSensorComm::kWaitQuietMsec;
        // Lost poll cycles are logged at most once in this period.
        int lostCycleLogMsec = 60000;
        // Period of the link attempts; 0 reads "Hospital/SensorInitPollTimeOut".
        int initPollMsec = 0;
    };

    // Keeps the hardware layer (not owned) and switches the boards' power off.
    explicit BedSensor(Hal* hal);
    ~BedSensor() override;

    // Names the thread, runs init() when it starts and moves this object to it.
    void registerWorkerThread(QThread* workerThread, QString ThreadName);
    // Set before start().
    void setTiming(const Timing& timing);

    quint64 getSerial() const { return 0x7B; }
    ConnectionState getState() const { return ConnectionState(state.load()); }
    // Poll cycles lost to a bad answer since the start (any thread).
    quint64 lostCycles() const { return lostCycleCount.load(); }
    void printVersions();

signals:
    void newData(quint16 dataId, qint32 dataSensor1, qint32 dataSensor2, qint32 dataSensor3, qint32 dataSensor4,
                 quint8 sensorNumber);
    void stateChanged(bool connected);

public slots:
    void init();
    void initSensorComm();
    void stopSensorComm();
    void start();

private slots:
    void readData();
    void cleanup();

private:
    void setPower(bool on);
    // Counts a poll cycle lost to a bad answer; the third in a row takes the link down.
    void cycleFailed(BedSensorComm::AnswerStatus status, quint8 board);

    Hal* hal;
    BedSensorComm* sensorComm = nullptr;
    BedSensorComm::Version sensorVersion[kNumberOfSensors];
    BedSensorComm::SensorID sensorId[kNumberOfSensors];
    std::atomic<int> state { disconnected };
    // Set by the first cleanup() after init(): the one as the worker thread ends, or the
    // destructor's.
    std::atomic<bool> cleanedUp { false };
    QThread* workerThread = nullptr;
    QTimer* readDataTimer = nullptr;
    QTimer* initTimer = nullptr;
    Timing timing;
    int failedCyclesInARow = 0;
    std::atomic<quint64> lostCycleCount { 0 };
    quint64 lostCyclesLogged = 0;
    QElapsedTimer lostCycleLog; // invalid until the first lost cycle is logged
};
