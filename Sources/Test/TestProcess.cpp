/*
 * Requests the processing of each measurement found suitable, several passes over, and reaches a
 * verdict by comparing the number of runs started with the number reported back.
 * checkPreconditions() fills the list that run() walks, so it has to come first. A failure reason
 * is parked under its measurement's id until the completion of the same measurement takes it out
 * and counts the run as failed. Completions keep the counters current, but the verdict waits until
 * run() has made its last request.
 */
#include "TestProcess.h"

#include <QDebug>

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/TestController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/Measurement.h"

TestProcess::TestProcess(QObject* parent, TestController* testController) : TestCase(parent, testController) {}

bool TestProcess::hasActivityKit(Measurement* measurement)
{
    if (!measurement || measurement->getNumberOfKitsInMeasurement() == 0)
        return false;
    // The kit objects are read from the measurement's folder when none is loaded yet: the
    // processor works on those objects.
    if (measurement->isInKitState(KevroKit::STATE_CONFIGURED) == Measurement::STATUS_NONE)
        measurement->loadKitsForMeasurement();
    // The cast yields null for a kit of another class and for an id without an object, so one
    // matching kit among others is enough.
    for (quint64 id : measurement->getKitIDsInMeasurement()) {
        if (qobject_cast<KevroKit*>(measurement->getKit(id)))
            return true;
    }
    return false;
}

bool TestProcess::checkPreconditions()
{
    startLogPreconditions();
    MeasurementController* measurements = testController ? testController->getMeasurementController() : nullptr;
    // The activity kit processor ends at once, having done nothing, on a measurement without an
    // activity kit: only measurements with one are processed, and without any the test cannot run.
    toProcess.clear();
    // The processor controller is tested here because run() uses it without a null check.
    if (measurements && testController->getProcessorController()) {
        for (Measurement* measurement : measurements->getMeasurementsOnHost()) {
            if (hasActivityKit(measurement))
                toProcess.append(measurement);
        }
    }
    const bool ok = !toProcess.isEmpty();
    if (ok)
        logPreconSuccess();
    else
        logPreconFailed(QStringLiteral(" needs at least one measurement on the host with a KEVRO kit"));
    endLogPreconditions();
    return ok;
}

void TestProcess::run()
{
    TestCase::run();
    currentTestStep = 1;
    overallResult = RESULT_RUNNING;
    testStart();

    ProcessorController* processors = testController->getProcessorController();
    // A doubled connection would store each reason twice, and the spare copy would mark a later
    // good run as failed.
    connect(processors, &ProcessorController::processingFailed, this, &TestProcess::processingFailed,
            Qt::UniqueConnection);
    for (int pass = 0; pass < Passes; ++pass) {
        for (const QPointer<Measurement>& measurement : qAsConst(toProcess)) {
            // The pointer turns null when the measurement was deleted since the preconditions ran.
            // Such an entry is not counted as started, so the sums can still match.
            if (!measurement)
                continue;
            // The same measurement comes by once per pass. Without the unique flag one completion
            // would be counted several times, and the finished runs would overshoot the started
            // ones.
            connect(measurement, &Measurement::signalProcessingComplete, this,
                    &TestProcess::checkSignalProcessingSuccess, Qt::UniqueConnection);
            // Counted ahead of the request, since a completion may arrive inside the call and has
            // to find its run in the total.
            ++measurementsProcessStarted;
            processors->processMeasurementQml(measurement, ProcessorController::KKevroProcessor, false, true,
                                              QString());
            if (hasEnded())
                return;
        }
    }
    allRequestsMade = true;
    // Completions that arrived inside the requests have written their blocks already.
    applyVerdict();
}

void TestProcess::checkSignalProcessingSuccess(Measurement* measurement)
{
    if (hasEnded())
        return;
    // A failed run reports its failure before its completion (both reach this thread in order).
    QStringList* failures = measurement ? &pendingFailures[measurement->getMeasurementIDString()] : nullptr;
    // Each completion uses up one reason: with two stored for a measurement, its next two
    // completions count as failed and the third as succeeded, unless another reason came in
    // between.
    if (failures && !failures->isEmpty()) {
        ++measurementsProcessedFail;
        log() << endLine() << "Processing failed: " << failures->takeFirst();
    } else {
        qDebug().noquote() << "Measurement processed: " + (measurement ? measurement->displayName() : QString());
        ++measurementsProcessedSuccess;
    }
    checkResult();
}

void TestProcess::processingFailed(QString measurementId, QString reason)
{
    if (!hasEnded())
        pendingFailures[measurementId].append(reason);
}

void TestProcess::checkResult()
{
    log() << endLine() << "==============================" << "Signal Processings Started: "
          << measurementsProcessStarted << "Signal Processings Succeeded: " << measurementsProcessedSuccess
          << "Signal Processings Failed: " << measurementsProcessedFail;
    if (allRequestsMade)
        applyVerdict();
}

void TestProcess::applyVerdict()
{
    // Two measurements give 20 started runs: 19 succeeded and 0 failed keeps waiting, 19 and 1
    // closes the sum and fails the test.
    if (measurementsProcessStarted != measurementsProcessedSuccess + measurementsProcessedFail)
        return;
    overallResult = measurementsProcessedFail > 0 ? RESULT_FAIL : RESULT_PASS;
    testEnd();
}
