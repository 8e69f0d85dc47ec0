#include "TestProcess.h"

#include <QDebug>

#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Controller/TestController.h"
#include "Datalayer/Measurement.h"

TestProcess::TestProcess(QObject* parent, TestController* testController) : TestCase(parent, testController) {}

bool TestProcess::checkPreconditions()
{
    startLogPreconditions();
    MeasurementController* measurements = testController ? testController->getMeasurementController() : nullptr;
    // Without a measurement no completion would ever arrive.
    const bool ok = measurements && !measurements->getMeasurementsOnHost().isEmpty()
                    && testController->getProcessorController();
    if (ok)
        logPreconSuccess();
    else
        logPreconFailed(QStringLiteral(" needs at least one measurement on the host"));
    endLogPreconditions();
    return ok;
}

void TestProcess::run()
{
    TestCase::run();
    currentTestStep = 1;
    overallResult = RESULT_RUNNING;
    testStart();

    MeasurementController* measurements = testController->getMeasurementController();
    ProcessorController* processors = testController->getProcessorController();
    for (int pass = 0; pass < Passes; ++pass) {
        for (Measurement* measurement : measurements->getMeasurementsOnHost()) {
            connect(measurement, &Measurement::signalProcessingComplete, this,
                    &TestProcess::checkSignalProcessingSuccess, Qt::UniqueConnection);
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
    qDebug().noquote() << "Measurement processed: " + (measurement ? measurement->displayName() : QString());
    ++measurementsProcessedSuccess;
    checkResult();
}

void TestProcess::checkResult()
{
    log() << endLine() << "==============================" << "Signal Processings Started: "
          << measurementsProcessStarted << "Signal Processings Suceeded: " << measurementsProcessedSuccess
          << "Signal Processings Failed: " << measurementsProcessedFail;
    if (allRequestsMade)
        applyVerdict();
}

void TestProcess::applyVerdict()
{
    if (measurementsProcessStarted != measurementsProcessedSuccess + measurementsProcessedFail)
        return;
    overallResult = measurementsProcessedFail > 0 ? RESULT_FAIL : RESULT_PASS;
    testEnd();
}
