#include "BedSensor.h"

#include "Helper.h"
#include "Lintra/Hal/Hal.h"

#include <QDebug>

BedSensor::BedSensor(Hal* hal)
    : QObject(nullptr)
    , hal(hal)
{
    setPower(false);
}

BedSensor::~BedSensor()
{
    cleanup();
}

void BedSensor::registerWorkerThread(QThread* thread, QString ThreadName)
{
    workerThread = thread;
    workerThread->setObjectName(ThreadName);
    connect(workerThread, &QThread::started, this, &BedSensor::init);
    // Runs in the worker thread as it ends, so the timers and the port go with their thread.
    connect(workerThread, &QThread::finished, this, &BedSensor::cleanup, Qt::DirectConnection);
    moveToThread(workerThread);
}

void BedSensor::setTiming(const Timing& t)
{
    timing = t;
}

void BedSensor::start()
{
    if (workerThread)
        workerThread->start(QThread::InheritPriority);
}

void BedSensor::setPower(bool on)
{
    if (hal)
        hal->setSensorOn(on);
}

void BedSensor::init()
{
    qDebug().noquote() << " Init bedsensor.";
    // A thread started again (the monitoring resumed after a stop) gets new timers and a new
    // port, which its end removes again.
    cleanedUp = false;
    state = disconnected;

    sensorComm = new BedSensorComm(nullptr);
    sensorComm->setWaitTimes(timing.waitWrittenMsec, timing.waitReadMsec, timing.waitQuietMsec);
    connect(sensorComm, &BedSensorComm::newData, this, &BedSensor::newData);
    connect(sensorComm, &BedSensorComm::sensorDisconnected, this, &BedSensor::stopSensorComm);

    const int pollPeriod = timing.initPollMsec > 0
        ? timing.initPollMsec
        : Helper::intervalSetting(QStringLiteral("Hospital/SensorInitPollTimeOut"), kDefaultInitPollMsec,
                                  kMinimumInitPollMsec);
    initTimer = new QTimer(this);
    initTimer->setInterval(pollPeriod);
    connect(initTimer, &QTimer::timeout, this, &BedSensor::initSensorComm);

    readDataTimer = new QTimer(this);
    readDataTimer->setTimerType(Qt::PreciseTimer);
    readDataTimer->setInterval(timing.readIntervalMsec);
    connect(readDataTimer, &QTimer::timeout, this, &BedSensor::readData);

    // Precise: a coarse timer may fire up to 5 % early.
    QTimer::singleShot(timing.firstAttemptDelayMsec, Qt::PreciseTimer, this, &BedSensor::initSensorComm);
}

void BedSensor::initSensorComm()
{
    if (!sensorComm)
        return;
    qDebug().noquote() << " Init sensorComm.";
    setPower(true);
    QThread::msleep(static_cast<unsigned long>(qMax(0, timing.powerOnWaitMsec)));
    qDebug().noquote() << " Sensor is on.";

    if (state == connected)
        return;

    // A port that cannot be opened (adapter missing) is retried like any failed attempt.
    if (!sensorComm->open()) {
        qWarning().noquote() << " Could not open bed sensor port " + sensorComm->portName();
        initTimer->start();
        return;
    }

    // All eight exchanges run even when an earlier one failed, so the log shows every board.
    bool anyError = false;
    bool anyStarted = false;
    for (quint8 board = 0; board < kNumberOfSensors; ++board) {
        bool ok = false;
        sensorVersion[board] = sensorComm->getVersion(board, &ok);
        anyError |= !ok;
        sensorId[board] = sensorComm->getID(board, &ok);
        anyError |= !ok;
        printVersions();
        sensorComm->stopMeasure(board, &ok);
        anyError |= !ok;
        if (sensorComm->startMeasure(board, kSensorInterval, &ok))
            anyStarted = true;
        anyError |= !ok;
    }

    if (!anyError && anyStarted) {
        if (state != connected) {
            state = connected;
            emit stateChanged(true);
            readDataTimer->start();
            initTimer->stop();
        }
        return;
    }
    // Reopen the port at the next attempt: a replugged adapter is a new device. The boards go
    // off until then, so the next attempt starts them from power-on.
    sensorComm->close();
    setPower(false);
    initTimer->start();
}

void BedSensor::readData()
{
    if (!sensorComm)
        return;
    // Board 1's sample completes the cycle; after a bad answer of board 0 it is not read, so
    // a cycle is either whole or lost.
    for (quint8 board = 0; board < kNumberOfSensors; ++board) {
        bool ok = false;
        sensorComm->getData(board, &ok);
        if (state != connected)
            return; // the port failed: the link is down already
        if (!ok) {
            cycleFailed(sensorComm->lastStatus(), board);
            return;
        }
    }
    failedCyclesInARow = 0;
}

void BedSensor::cycleFailed(BedSensorComm::AnswerStatus status, quint8 board)
{
    ++failedCyclesInARow;
    const quint64 lost = ++lostCycleCount;
    if (!lostCycleLog.isValid() || lostCycleLog.elapsed() >= timing.lostCycleLogMsec) {
        lostCycleLog.start();
        qWarning().noquote() << " Bed sensor poll cycle lost: " + BedSensorComm::describe(status) + " from board "
                + QString::number(board) + " (" + QString::number(lost - lostCyclesLogged) + " lost since the last report, "
                + QString::number(lost) + " in all).";
        lostCyclesLogged = lost;
    }
    if (failedCyclesInARow >= kMaxFailedCycles) {
        qWarning().noquote() << " Bed sensor: " + QString::number(failedCyclesInARow)
                + " poll cycles in a row failed, restarting the link.";
        stopSensorComm();
    }
}

void BedSensor::stopSensorComm()
{
    if (state == connected) {
        qDebug().noquote() << " stopping sensor comm";
        state = disconnected;
        failedCyclesInARow = 0;
        emit stateChanged(false);
        if (initTimer)
            initTimer->start();
        if (readDataTimer)
            readDataTimer->stop();
        // Closed so the next attempt reopens the device and a port-level fault recovers.
        if (sensorComm)
            sensorComm->close();
        qDebug().noquote() << " stopped sensor comm";
    }
    setPower(false);
}

void BedSensor::printVersions()
{
    for (quint8 board = 0; board < kNumberOfSensors; ++board) {
        qDebug().noquote() << "SW version: " + QString::number(sensorVersion[board].SW_Revision);
        qDebug().noquote() << "SW_mod version: " + QString::number(sensorVersion[board].SW_Revision_Mod);
        qDebug().noquote() << "HW version: " + QString::number(sensorVersion[board].HwRevision);
    }
}

void BedSensor::cleanup()
{
    if (cleanedUp.exchange(true))
        return;
    if (initTimer)
        initTimer->stop();
    if (readDataTimer)
        readDataTimer->stop();
    delete initTimer;
    initTimer = nullptr;
    delete readDataTimer;
    readDataTimer = nullptr;
    if (sensorComm) {
        sensorComm->close();
        delete sensorComm;
        sensorComm = nullptr;
    }
}
