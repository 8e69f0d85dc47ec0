/*
 * Times filling, writing and reading back a set of samples in three layouts and turns the outcome
 * into a pass or a fail. run() hands copies of the path and the count, plus a shared abort flag,
 * to measureLoadingTimes on a pool thread; that function uses no member of the test and gathers
 * its log lines in an Outcome. When the watcher reports the end, measurementDone() writes those
 * lines to the log and checkResult() decides. The abort flag links the two threads: the destructor
 * sets it and the worker polls it.
 */
#include "TestLoadingTimes.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QtConcurrent>

#include "Controller/TestController.h"
#include "VelkorHelper.h"

namespace {
quint32 testLoadingTimesSampleCount = TestLoadingTimes::DefaultSampleCount;

// One log line built from pieces; it joins the lines when the statement ends.
struct LineBuilder
{
    QStringList& lines;
    QString text;
    LineBuilder& operator<<(const char* piece)
    {
        text += QLatin1String(piece);
        return *this;
    }
    LineBuilder& operator<<(const QString& piece)
    {
        text += piece;
        return *this;
    }
    LineBuilder& operator<<(qint64 number)
    {
        text += QString::number(number);
        return *this;
    }
    // The builder is a temporary, so this runs at the semicolon of a line() statement, once its
    // last piece is in. Keeping a copy of a builder would append its text a second time.
    ~LineBuilder() { lines.append(text); }
};

// The measurement of one run, away from the window's thread: builds, writes and reads back the
// three layouts, then removes the test file whatever happened. `abort` ends it early (failed).
TestLoadingTimes::Outcome measureLoadingTimes(const QString& path, quint32 count, const std::atomic_bool& abort)
{
    TestLoadingTimes::Outcome outcome;
    const auto line = [&outcome] { return LineBuilder { outcome.lines, QString() }; };
    const auto aborted = [&abort] { return abort.load(std::memory_order_relaxed); };
    // Loops look at the flag every 64 Ki steps.
    const auto stopAt = [&aborted](quint32 i) { return (i & 0xFFFFu) == 0 && aborted(); };
    QElapsedTimer perfTimer;

    perfTimer.start();
    QMap<quint32, double> testMap;
    for (quint32 i = 0; i < count && !stopAt(i); ++i)
        testMap.insert(i, double(i));
    line() << "creating samples in a map took: " << perfTimer.elapsed();

    QList<double> testValList;
    QList<quint32> testSampleList;
    // Reserving first keeps the lists from reallocating while they grow.
    testValList.reserve(int(count));
    testSampleList.reserve(int(count));
    perfTimer.restart();
    for (quint32 i = 0; i < count && !stopAt(i); ++i) {
        testValList.append(double(i));
        testSampleList.append(i);
    }

    quint32 writeTimeMap = 0, writeTimeList = 0, writeTimeArray = 0;
    quint32 readTimeMap = 0, readTimeList = 0, readTimeArray = 0;
    quint32 lineCount = 0;
    // Only ever goes from true to false: each layout ANDs its own status in, so a later good
    // stream cannot hide an earlier bad one.
    bool allStreamsOk = true;
    QFile file(path);
    if (aborted()) {
        allStreamsOk = false;
    } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Streams into the open file, then flushes and closes it; the elapsed ms of it all.
        const auto streamInto = [&file, &perfTimer, &allStreamsOk](const auto& write) {
            perfTimer.restart();
            {
                QDataStream out(&file);
                // The version fixes the byte format, so the writer and the reader below must set
                // the same one.
                out.setVersion(QDataStream::Qt_5_9);
                write(out);
                allStreamsOk = allStreamsOk && out.status() == QDataStream::Ok;
            }
            file.flush();
            file.close();
            return quint32(perfTimer.elapsed());
        };
        writeTimeMap = streamInto([&testMap](QDataStream& out) { out << testMap; });
        line() << "Streaming samples from a map took: " << writeTimeMap;

        // Emptied before the timer starts, so that freeing the old nodes is not timed and the map
        // afterwards holds only what came from the file.
        testMap.clear();
        perfTimer.restart();
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_5_9);
        file.open(QIODevice::ReadOnly);
        in >> testMap;
        readTimeMap = quint32(perfTimer.elapsed());
        line() << "Streaming samples in a map took: " << readTimeMap;
        line() << "stream status: " << int(in.status());
        allStreamsOk = allStreamsOk && in.status() == QDataStream::Ok;

        file.close();
        // A stream operator cannot be interrupted, so an abort takes effect between the layouts;
        // the file is closed at this point.
        if (!aborted()) {
            // Truncating drops the previous layout; otherwise its tail could remain behind a
            // shorter one.
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            writeTimeList = streamInto([&](QDataStream& out) { out << testSampleList << testValList; });
            line() << "Streaming samples from lists took: " << writeTimeList;

            testSampleList.clear();
            testValList.clear();
            perfTimer.restart();
            // A QDataStream keeps its first error until it is reset. Without this, a failed map
            // read would also be reported for the lists, which must be read in the order they were
            // written.
            in.resetStatus();
            file.open(QIODevice::ReadOnly);
            in >> testSampleList >> testValList;
            readTimeList = quint32(perfTimer.elapsed());
            line() << "Streaming samples in lists took: " << readTimeList;
            line() << "stream status: " << int(in.status());
            allStreamsOk = allStreamsOk && in.status() == QDataStream::Ok;
            file.close();
        }

        if (!aborted()) {
            const bool recordsOpen = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            perfTimer.restart();
            static const char record[12] = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B };
            bool recordsWritten = recordsOpen;
            // The number of records follows the map that was read back, not count. If the map came
            // back short, too few records are written and the comparison with count at the end
            // fails the run.
            for (int i = 0; i < testMap.size() && recordsWritten && !stopAt(quint32(i)); ++i)
                recordsWritten = file.write(record, sizeof record) == qint64(sizeof record);
            file.flush();
            file.close();
            writeTimeArray = quint32(perfTimer.elapsed());
            line() << "Writing samples from ByteArray took: " << writeTimeArray;
            allStreamsOk = allStreamsOk && recordsWritten;

            perfTimer.restart();
            if (file.open(QIODevice::ReadOnly)) {
                char buffer[12];
                while (!file.atEnd() && !stopAt(lineCount)) {
                    const qint64 got = file.read(buffer, sizeof buffer);
                    // Only whole records count: 30 bytes would give two, the 6 left over being
                    // read but not counted. An error or an empty read ends the loop.
                    if (got == qint64(sizeof buffer))
                        ++lineCount;
                    else if (got <= 0)
                        break;
                }
            }
            readTimeArray = quint32(perfTimer.elapsed());
            line() << "Read back samples to byteArray took: " << readTimeArray << " lines read: " << lineCount;
            line() << "stream status: " << int(in.status());
            file.close();
        }
        // With the default count, 10000000 whole records must come back. A count of 0 passes with
        // an empty map and no records. The abort flag is asked again because an abort may arrive
        // after the last loop has finished.
        outcome.complete = allStreamsOk && lineCount >= count && !aborted();
    } else {
        line() << " could not open io test file " << file.fileName();
    }
    if (aborted())
        line() << " stopped before its end";
    // Up to 12 bytes per sample (120 MB at the full volume): the file goes with its run.
    if (QFile::exists(path) && !QFile::remove(path))
        line() << " could not remove io test file " << path;

    // Milliseconds in the order map, lists, records; a layout that was not reached shows 0.
    line() << " write: " << writeTimeMap << ",\t" << writeTimeList << ",\t" << writeTimeArray;
    line() << " read: " << readTimeMap << ",\t" << readTimeList << ",\t" << readTimeArray;
    line() << "=================";
    return outcome;
}

} // namespace

TestLoadingTimes::TestLoadingTimes(QObject* parent, TestController* testController)
    : TestCase(parent, testController)
{
    testParts.append(QStringLiteral("Part 1: Create measurement, add track, add samples, store, measure time"));
    // Connected once here, before any future is set, so that no finished signal can be missed
    // however short the run is.
    connect(&measurement, &QFutureWatcher<Outcome>::finished, this, &TestLoadingTimes::measurementDone);
}

TestLoadingTimes::~TestLoadingTimes()
{
    // The flag must be set before the wait, or the wait would last for the whole measurement. Even
    // so it lasts until the current stream operation or the next poll, and until the file has been
    // removed.
    abortRun->store(true);
    measurement.waitForFinished();
}

quint32 TestLoadingTimes::sampleCount() { return testLoadingTimesSampleCount; }

void TestLoadingTimes::setSampleCount(quint32 count) { testLoadingTimesSampleCount = count; }

QString TestLoadingTimes::testFilePath()
{
    return VelkorHelper::getDataPath() + QStringLiteral("testIOPerformance.dat");
}

bool TestLoadingTimes::checkPreconditions()
{
    startLogPreconditions();
    endLogPreconditions();
    return true;
}

void TestLoadingTimes::run()
{
    TestCase::run();
    overallResult = RESULT_RUNNING;
    currentTestStep = 1;
    testStart();
    // The run owns its flag, so it never reads the test after the test has gone.
    const std::shared_ptr<std::atomic_bool> abort = abortRun;
    const QString path = testFilePath();
    const quint32 count = sampleCount();
    // Path and count are captured by value, so setSampleCount() during a run affects only the next
    // one.
    measurement.setFuture(QtConcurrent::run([abort, path, count] { return measureLoadingTimes(path, count, *abort); }));
}

void TestLoadingTimes::measurementDone()
{
    // The future has finished, so result() returns without blocking.
    const Outcome outcome = measurement.result();
    for (const QString& text : outcome.lines)
        log() << text << endLine();
    measurementsComplete = outcome.complete;
    checkResult();
}

void TestLoadingTimes::checkResult()
{
    log() << endLine() << "==============================";
    // Timings are reported, not judged; the run fails only when the data did not make the
    // round trip or a message of the runner failed meanwhile.
    const bool noFailedMessage = !testController || testController->getFail() == 0;
    overallResult = (measurementsComplete && noFailedMessage) ? RESULT_PASS : RESULT_FAIL;
    testEnd();
}
