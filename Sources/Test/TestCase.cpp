/*
 * Carries a test from its preconditions to one testEnded() signal and logs the steps on the way.
 * start() opens the log and then calls run() or, when the preconditions fail, testEnd() directly;
 * subclasses override the checks and run(). Failed parts, lost or silent units and a cancel all
 * pass through markFailed(), which admits only the first, and then set the result and call
 * testEnd(). failOnDisconnect() and failOnSilence() connect the device manager's signals to this
 * same path.
 */
#include "TestCase.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaObject>
#include <QSysInfo>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

#include "Clock.h"
#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/QmlRegistration.h"
#include "VelkorHelper.h"

namespace {
// Also the mark by which logAndDebug() recognises a finished line, so endLine() and that check
// must use the same text.
const QString TestCaseLineEnd = QStringLiteral("\r\n");
}

TestCase::TestCase(QObject* parent, TestController* testController)
    : QObject(parent), logger(new TestLogger(this)), testController(testController)
{
    // Stands at index 0, so currentTestStep can index testParts directly and the parts of a
    // subclass start at 1.
    testParts.append(QStringLiteral("Part 0: Check preconditions"));
}

TestCase::~TestCase()
{
    closeTextStream();
    delete logger;
}

void TestCase::registerQmlTypes()
{
    QmlRegistration::enumerations<TestCase>("TestCaseEnum", "TestType");
    QmlRegistration::enumerations<TestCase>("ResultCodeEnum", "ResultCode");
}

void TestCase::start()
{
    // Comes first, so that the outcome of the preconditions is in the log too.
    InitLog();
    if (checkPreconditions())
        run();
    else
        testEnd();
}

bool TestCase::checkPreconditions() { return true; }

// Subclasses call this at the start of their own run(): it clears the counts of the previous test
// and starts the timer that TestTime() reads.
void TestCase::run()
{
    if (testController)
        testController->resetStatistics();
    runTimer.start();
    logExecutionStarted();
}

// The class name of the actual subclass. It is part of the log and settings file names, so
// renaming a test class makes it look for another settings file.
QString TestCase::Name() const { return QString::fromLatin1(metaObject()->className()); }

TestCase::TestType TestCase::Id() const { return TcNoTestCase; }

void TestCase::logAndDebug(const QString& text)
{
    if (textLogStream) {
        *textLogStream << text;
        textLogStream->flush();
    }
    // The debug output gets one line per log line.
    pendingDebugLine += text;
    // Fragments are collected until one ends with the line end: "a", then "b" and then the line
    // end give the single debug line "ab".
    if (pendingDebugLine.endsWith(TestCaseLineEnd)) {
        pendingDebugLine.chop(TestCaseLineEnd.size());
        qDebug().noquote() << pendingDebugLine;
        pendingDebugLine.clear();
    }
}

// Flushes what has been written so far and returns the terminator, which the caller still has to
// write.
QString TestCase::endLine()
{
    flushLog();
    return TestCaseLineEnd;
}

QString TestCase::TestTime() const
{
    // Before run() has started the timer, for example during the preconditions, the time is 0 ms.
    const qint64 ms = runTimer.isValid() ? runTimer.elapsed() : 0;
    return QString::number(ms) + QStringLiteral(" ms ");
}

QString TestCase::PartName() const
{
    // A step beyond the listed parts still gets a name, such as " Part 7".
    if (currentTestStep < testParts.size())
        return testParts.at(currentTestStep);
    return QStringLiteral(" Part ") + QString::number(currentTestStep);
}

QString TestCase::overallResultString() const
{
    switch (overallResult) {
    case RESULT_PASS:
        return QStringLiteral("Succeeded ");
    case RESULT_FAIL:
        return QStringLiteral("Failed ");
    case RESULT_RUNNING:
        return QStringLiteral("Running");
    case RESULT_INDETERMINATE:
        break;
    }
    return QStringLiteral("Indeterminate");
}

void TestCase::startLogPreconditions() { log() << endLine() << "=====Check preconditions=======" << endLine(); }

void TestCase::logPreconSuccess() { log() << "Success: All preconditions met." << endLine(); }

void TestCase::logPreconFailed(const QString& reason)
{
    // Kept besides the log line, so the reasons are also at hand without reading the log.
    preconditionFailures.append(reason.trimmed());
    log() << "Fail: Precondition(s) not met: " << reason << endLine();
}

void TestCase::endLogPreconditions() { log() << "=====end preconditions=======" << endLine(); }

void TestCase::logExecutionStarted() { log() << endLine() << "=====Execution starts=======" << endLine(); }

void TestCase::logPartStarted()
{
    log() << endLine() << "=====" << PartName() << " started at " << TestTime() << endLine();
    reportProgress(progressText());
}

QString TestCase::progressText() const { return PartName().trimmed(); }

void TestCase::logPartSuccess() { log() << "Success! " << PartName() << " succeeded at " << TestTime() << endLine(); }

void TestCase::logPartFailed()
{
    log() << "Fail!" << PartName() << " failed at " << TestTime() << endLine();
    // sender() is null unless a signal led here, so a failure reported by a direct call names no
    // sender.
    const QObject* origin = sender();
    if (origin && origin != this)
        log() << "Sender of failure:  " << QString::fromLatin1(origin->metaObject()->className()) << endLine();
}

void TestCase::logTestEnd()
{
    log() << endLine() << "====Test ended :===========" << endLine();
    log() << "Overall result: " << overallResultString() << " result code: " << int(overallResult) << endLine();
    log() << "Test duration: " << TestTime() << endLine();
}

// The stream's text has to move into the file before the file is flushed. Either may be null, as a
// test also runs without a log file.
void TestCase::flushLog()
{
    if (textLogStream)
        textLogStream->flush();
    if (logFile)
        logFile->flush();
}

void TestCase::PartFailed()
{
    // A test ends once, with the part that failed first: later failures (a stalled unit's
    // messages failing one after the other) neither add failure lines nor end it again.
    if (!markFailed())
        return;
    logPartFailed();
    // Set before testEnd(), which logs the result and then tells the listeners.
    overallResult = RESULT_FAIL;
    testEnd();
}

void TestCase::PartFailed(quint64 deviceSerial)
{
    if (!markFailed())
        return;
    logPartFailed();
    nameFailedUnit(deviceSerial);
    overallResult = RESULT_FAIL;
    testEnd();
}

void TestCase::nameFailedUnit(quint64 deviceSerial)
{
    // The unit whose command failed.
    log() << "Device: << " << hex(deviceSerial) << " failed" << endLine();
    // Replaces the general text from markFailed(). It has to be in place before testEnd() emits
    // its signal.
    failureText = tr("%1 failed on unit %2").arg(PartName().trimmed(), hex(deviceSerial));
}

// Returns whether this call was the one that failed the test. False means it had already failed or
// ended, and then the first failure's text and log lines stay untouched.
bool TestCase::failPart(const QString& reason, const QString& logLine)
{
    if (!markFailed())
        return false;
    log() << "Fail!" << PartName() << " failed at " << TestTime() << endLine();
    if (!logLine.isEmpty())
        log() << logLine << endLine();
    failureText = tr("%1 failed: %2").arg(PartName().trimmed(), reason);
    overallResult = RESULT_FAIL;
    testEnd();
    return true;
}

bool TestCase::removeHostMeasurement(quint64 measurementId)
{
    MeasurementController* measurements = testController ? testController->getMeasurementController() : nullptr;
    Measurement* measurement = measurements ? measurements->getMeasurementOnHostById(measurementId) : nullptr;
    // No such measurement means nothing is left to remove, which counts as success.
    if (!measurement)
        return true;
    for (const auto& list : measurement->getTrackLists())
        measurement->unloadAllDataForDevice(list.first);
    // Both paths are noted before the deletion, since the measurement must not be used after it.
    const QString record = measurement->getAbsoluteFileName();
    const QString data = VelkorHelper::getDataPath() + hex(measurementId);
    measurements->getMeasurementsOnHostModel()->deleteMeasurement(measurement->getMeasurementIDString());
    // Success is judged by what is left on disk: neither the record nor the data folder may
    // remain.
    if (!QFileInfo::exists(record) && !QFileInfo::exists(data))
        return true;
    log() << "The measurement could not be removed completely." << endLine();
    return false;
}

void TestCase::setupFailed()
{
    SetupController* setup = testController ? testController->getSetupController() : nullptr;
    // Serial 0 stands for no recorded unit, so the failure is reported without unit and command.
    if (!setup || setup->failedSetupSerial() == 0) {
        PartFailed();
        return;
    }
    const QString serial = hex(setup->failedSetupSerial());
    failPart(tr("unit %1 did not take %2: %3").arg(serial, setup->failedSetupCommand(), setup->failedSetupReason()),
             QStringLiteral("Device: << ") + serial + QStringLiteral(" failed"));
}

// A cancelled test counts as failed; only the log line and failureText tell the two apart. After
// the end of the test it does nothing.
void TestCase::cancel()
{
    if (!markFailed())
        return;
    log() << endLine() << "Cancelled by the user in " << PartName() << " at " << TestTime() << endLine();
    failureText = tr("%1 cancelled").arg(PartName().trimmed());
    overallResult = RESULT_FAIL;
    testEnd();
}

void TestCase::testEnd()
{
    if (ended)
        return;
    // Set before anything is logged or emitted, so a slot of testEnded() that leads back here
    // returns at once.
    ended = true;
    logTestEnd();
    flushLog();
    emit testEnded();
}

// The gate for every failure: true goes to the first caller only, and never after the end. A
// caller that gets true must go on to testEnd(), as no later failure will. The text set here is a
// default that callers may replace.
bool TestCase::markFailed()
{
    if (ended || failureLogged)
        return false;
    failureLogged = true;
    failureText = tr("%1 failed").arg(PartName().trimmed());
    return true;
}

void TestCase::testStart() { emit testStarted(); }

void TestCase::failOnDisconnect(const QList<quint64>& serials)
{
    // Each call replaces the watched list, but the signal is connected once; a second connection
    // would call disconnectFail() twice per event. An empty list watches every unit.
    watchedUnits = serials;
    if (watchingDisconnects || !testController || !testController->getDeviceManager())
        return;
    watchingDisconnects = true;
    connect(testController->getDeviceManager(), &DeviceManager::deviceDisconnected, this,
            &TestCase::disconnectFail);
}

void TestCase::failOnSilence(const QList<quint64>& serials)
{
    DeviceManager* devices = testController ? testController->getDeviceManager() : nullptr;
    if (!devices)
        return;
    if (!silenceCheck) {
        // Started before the connections, because unitHeard() and checkSilence() both take their
        // times from this clock.
        silenceClock.start();
        silenceCheck = new QTimer(this);
        // A quarter of the overdue time, kept within 50 to 1000 ms: 2000 ms gives 500, 100 ms
        // gives 50 and 8000 ms gives 1000. Silence is thus noticed about one interval late at
        // most.
        silenceCheck->setInterval(qBound(50, devices->getAnswerOverdueMs() / 4, 1000));
        connect(silenceCheck, &QTimer::timeout, this, &TestCase::checkSilence);
        connect(devices, &DeviceManager::receivedMessageFromDevice, this,
                [this](quint64 serial, const QByteArray&) { unitHeard(serial); });
        connect(devices, &DeviceManager::receivedDataFromDevice, this,
                [this](quint64 serial, const QByteArray&) { unitHeard(serial); });
        silenceCheck->start();
    }
    for (quint64 serial : serials) {
        VereravuZuvoro* unit = devices->getDeviceBySerial(serial);
        // Serials add up over several calls. One that is already watched is skipped, so that its
        // signal is not connected twice.
        if (!unit || silenceWatched.contains(serial))
            continue;
        silenceWatched.insert(serial);
        connect(unit, &VereravuZuvoro::answeringChanged, this, [this, serial](bool answering) {
            if (!answering)
                unitSilent(serial);
        });
        // A unit that is already silent would send no change signal. The call is queued, so the
        // test does not fail and end while the caller is still setting itself up.
        if (unit->isOnline() && !unit->isAnswering())
            QMetaObject::invokeMethod(this, [this, serial] { unitSilent(serial); }, Qt::QueuedConnection);
    }
}

void TestCase::unitHeard(quint64 deviceSerial)
{
    if (silenceWatched.contains(deviceSerial))
        lastHeard.insert(deviceSerial, silenceClock.elapsed());
}

void TestCase::checkSilence()
{
    DeviceManager* devices = testController ? testController->getDeviceManager() : nullptr;
    if (ended || failureLogged || !devices) {
        // Once the test has failed or ended there is nothing to watch, and the timer stops itself
        // at its next tick.
        silenceCheck->stop();
        return;
    }
    const qint64 now = silenceClock.elapsed();
    const qint64 answerTime = devices->getAnswerOverdueMs();
    QList<quint64> watched = silenceWatched.values();
    // The set has no fixed order; sorting makes the lowest serial the reported one when several
    // units are overdue at the same check.
    std::sort(watched.begin(), watched.end());
    for (quint64 serial : qAsConst(watched)) {
        const QList<Message*>* active = devices->getDeviceOnline(serial) ? testController->activeMessages(serial) : nullptr;
        if (!active || active->isEmpty()) {
            // Offline, or with no message in progress, a unit owes no answer. Forgetting the old
            // start lets its next wait count from zero.
            waitingSince.remove(serial);
            continue;
        }
        if (!waitingSince.contains(serial))
            waitingSince.insert(serial, now);
        // The later of the two times counts. Waiting since 1000 ms, last heard at 4000 ms and with
        // 5000 ms allowed, a unit fails at the first check from 9000 ms on. Something heard before
        // the wait began does not shorten it.
        const qint64 since = qMax(waitingSince.value(serial), lastHeard.value(serial, 0));
        if (now - since >= answerTime) {
            unitSilent(serial);
            return;
        }
    }
}

void TestCase::unitSilent(quint64 deviceSerial)
{
    if (ended || failureLogged)
        return;
    failPart(tr("unit %1 does not answer").arg(hex(deviceSerial)),
             QStringLiteral("Device: << ") + hex(deviceSerial) + QStringLiteral(" does not answer"));
}

void TestCase::disconnectFail(quint64 deviceSerial)
{
    // markFailed() stands last, so the loss of an unwatched unit does not use up the one failure
    // the test can report.
    if ((!watchedUnits.isEmpty() && !watchedUnits.contains(deviceSerial)) || !markFailed())
        return;
    // The part the unit left in.
    log() << "Fail!" << PartName() << " failed at " << TestTime() << endLine();
    log() << "==============================" << endLine();
    log() << "Device: << " << QString::number(deviceSerial, 16) << " Disconnected, Test Failed!" << endLine();
    // Led by the part, as every other failure of a part is.
    failureText = tr("%1 failed: unit %2 went offline").arg(PartName().trimmed(), QString::number(deviceSerial, 16));
    log() << "==============================" << endLine();
    overallResult = RESULT_FAIL;
    testEnd();
}

// *ok tells whether the file could be opened, not whether it was valid: content that is no JSON
// object gives an empty object. ok may be null.
QJsonObject TestCase::readTestSettings(bool* ok) const
{
    const QString path = getSettingsFilePath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "No settings File for test found: " + path;
        if (ok)
            *ok = false;
        return {};
    }
    if (ok)
        *ok = true;
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString TestCase::getSettingsFilePath() const
{
    return VelkorHelper::getTestSettingsPath() + QLatin1Char('/') + Name() + QStringLiteral(".json");
}

QString TestCase::getLogDirectory() const { return VelkorHelper::getTestLogPath(); }

// Before a log is opened this proposes a name from the current time, so two calls can differ;
// afterwards it is the name chosen for the log.
QString TestCase::getLogFileName() const { return logFileName.isEmpty() ? freeLogFileName() : logFileName; }

QString TestCase::getLogFilePath() const { return logFile ? logFile->fileName() : QString(); }

QString TestCase::freeLogFileName() const
{
    const QString stem = Name() + QLatin1Char('_')
                         + Clock::instance()->now().toString(QStringLiteral("yyyy_MM_dd_hh.mm.ss"));
    const QDir folder(getLogDirectory());
    QString name = stem + QStringLiteral(".log");
    // Two logs in the same second stay apart: the second gets "_2" before ".log", the third "_3".
    for (int n = 2; folder.exists(name); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + QStringLiteral(".log");
    return name;
}

void TestCase::InitLog()
{
    if (!logger)
        logger = new TestLogger(this);
    // If the log cannot be opened the test still goes on; its text then reaches the debug output
    // only.
    openTextStream();
    writeHeader();
}

bool TestCase::openTextStream()
{
    // Closes the log of an earlier start, so each start writes a file of its own.
    closeTextStream();
    const QString folder = getLogDirectory();
    if (!VelkorHelper::assureDirectoryExists(folder)) {
        qDebug().noquote() << " Could not create log directory: " + folder;
        return false;
    }
    logFileName = freeLogFileName();
    auto* file = new QFile(QDir(folder).filePath(logFileName));
    if (!file->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered)) {
        qDebug() << "Testcase " << Name() << " " << this << " failed to open File for logging: " << file;
        delete file;
        return false;
    }
    // The members are set only once the file is open. A null logFile therefore means no log, which
    // closeTextStream() and getLogFilePath() rely on.
    logFile = file;
    textLogStream = new QTextStream(logFile);
    textLogStream->setCodec("UTF-8");
    return true;
}

void TestCase::closeTextStream()
{
    if (!logFile)
        return;
    // The order matters: the text is flushed while the file is still open, and the stream goes
    // before the file it points to.
    flushLog();
    logFile->close();
    delete textLogStream;
    textLogStream = nullptr;
    delete logFile;
    logFile = nullptr;
    qDebug() << " Testcase " << this << " closed logTextStream ";
}

void TestCase::writeHeader()
{
    log() << "====================" << endLine();
    log() << "Test case:\t\t" << Name() << " " << int(Id()) << " initialized." << endLine();
    log() << endLine();
    log() << "====Environment===========" << endLine();
    log() << "Date / Time:\t\t" << Clock::instance()->now().toString(Qt::TextDate) << endLine();
    log() << "Host name:\t\t" << QSysInfo::machineHostName() << endLine();
    log() << "Host type:\t\t" << QSysInfo::productType() << endLine();
    log() << "Host version:\t\t" << QSysInfo::productVersion() << endLine();
    log() << endLine();
    log() << "====Software version:===========" << endLine();
    log() << "Git revision: \t\t" << VelkorHelper::revisionHostSoftware() << endLine();
    log() << "Build date: \t\t" << VelkorHelper::buildDateHostSoftware() << endLine();
    log() << "====================" << endLine();
}
