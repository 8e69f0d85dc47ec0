#pragma once
// The application's root object. main() creates exactly one after settings and logging are
// ready and deletes it when the event loop has ended. The constructor builds every long-lived
// object and worker thread in a fixed order; the destructor stops them again in order.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

class HospitalBedParameters;
class HospitalController;
class MeasurementController;
class Store;

class Velkor : public QObject
{
    Q_OBJECT
public:
    // Names of the worker threads, in creation order.
    static const char* const TrackThreadName;
    static const char* const UpdaterThreadName;
    static const char* const PlotterBackendThreadName;
    static const char* const BeaconReceiverThreadName;
    static const char* const CloudSyncThreadName;
    static const char* const TrackChunkRegistryThreadName;

    // How long shut-down waits for one worker thread to finish its queued work and stop
    // (30000 ms unless set otherwise). A thread is never cut off: one that does not stop in
    // time is reported and left running.
    static unsigned long threadStopTimeoutMs();
    static void setThreadStopTimeoutMs(unsigned long ms);

    // Delay between scheduling command-line test cases and starting them.
    static constexpr int TestStartDelayMs = 3000;

    Velkor();
    ~Velkor() override;

    // Hands the test cases named on the command line ("3,7") to the test runner. An empty
    // list does nothing; a part that is not a decimal number counts as test number 0.
    void scheduleTests(const QString& testList, bool exitAfterTest);

    // Registers the types that travel through queued connections.
    static void RegisterCustomTypes();

    // Sizes the global thread pool: one less than the ideal thread count, but at least what a
    // single-core machine reports. Returns the limit set.
    static int setMaxThreadCount(int idealThreadCount = QThread::idealThreadCount());

    // Every worker thread this object created, in creation order.
    const QList<QThread*>& threads() const { return applicationThreads; }
    // The test numbers handed to the test runner by scheduleTests(), in order.
    const QList<quint64>& scheduledTestNumbers() const { return scheduledTests; }
    bool exitsAfterTests() const { return exitAfterTests; }

    // The registry of host and unit measurements, the first controller built.
    MeasurementController* getMeasurementController() const { return measurementController; }
    // The bedside monitor; both null outside the hospital edition.
    HospitalBedParameters* getHospitalBedParameters() const { return hospitalBedParameters; }
    HospitalController* getHospitalController() const { return hospitalController; }

public slots:
    // The test runner reports the end of the scheduled tests here with the process's exit
    // code (0 when every test passed). With "exit-after-test" the event loop ends with it.
    void testingFinished(int exitCode);

private slots:
    void startTesting();

private:
    // A new worker thread with its name, appended to applicationThreads; not started.
    QThread* createThread(const QString& name, QObject* parent = nullptr);
    void startThread(QThread* thread);
    // Lets the thread finish the work already queued to it, then ends its event loop and
    // joins it within threadStopTimeoutMs(). False when it did not stop in time.
    static bool stopThread(QThread* thread);

    QList<QThread*> applicationThreads;
    Store* store = nullptr;
    MeasurementController* measurementController = nullptr;
    HospitalBedParameters* hospitalBedParameters = nullptr;
    HospitalController* hospitalController = nullptr;
    // Later parts of the object graph add their members here, in the order they are built.

    QStringList testList;
    QList<quint64> scheduledTests;
    bool exitAfterTests = false;

    QThread* trackThread = nullptr;
    QElapsedTimer startupTimer;
};
