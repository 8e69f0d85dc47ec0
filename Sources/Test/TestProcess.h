#pragma once
// Test 9: loads the processing chain. Every measurement on the host that holds an activity kit
// (the processor's input) is processed with the Kevro processor ten times over, all requests at
// once; without such a measurement the test does not run; the test passes when every requested
// processing has reported its completion and none of them failed (a failed one is logged with
// its reason, which names the kit). The verdict is applied only once every request is made, so
// completions that arrive inside a request cannot end the test early.

#include "TestCase.h"

#include <QHash>
#include <QList>
#include <QPointer>

class Measurement;

class TestProcess : public TestCase
{
    Q_OBJECT
public:
    static constexpr int Passes = 10;

    TestProcess(QObject* parent, TestController* testController);

    bool checkPreconditions() override;
    void run() override;
    TestType Id() const override { return TcManyProcessings; }

public slots:
    void checkSignalProcessingSuccess(Measurement* measurement);
    void checkResult();
    // A processing of that measurement failed; its completion follows.
    void processingFailed(QString measurementId, QString reason);

private:
    // True when the measurement holds an activity kit (its kit objects read when none is loaded).
    static bool hasActivityKit(Measurement* measurement);
    // Ends the test when every requested processing has completed.
    void applyVerdict();

    quint16 measurementsProcessStarted = 0;
    quint16 measurementsProcessedSuccess = 0;
    quint16 measurementsProcessedFail = 0;
    bool allRequestsMade = false;
    // Reasons of failed processings whose completion has not arrived yet, per measurement id.
    QHash<QString, QStringList> pendingFailures;
    // The measurements with an activity kit, found by the preconditions.
    QList<QPointer<Measurement>> toProcess;
};
