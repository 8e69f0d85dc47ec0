#include "TestLoadingTimes.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>

#include "Controller/TestController.h"
#include "VelkorHelper.h"

namespace {
quint32 testLoadingTimesSampleCount = TestLoadingTimes::DefaultSampleCount;
}

TestLoadingTimes::TestLoadingTimes(QObject* parent, TestController* testController)
    : TestCase(parent, testController)
{
    testParts.append(QStringLiteral("Part 1: Create measurement, add track, add samples, store, measure time"));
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

    const quint32 count = sampleCount();
    QElapsedTimer perfTimer;

    perfTimer.start();
    QMap<quint32, double> testMap;
    for (quint32 i = 0; i < count; ++i)
        testMap.insert(i, double(i));
    log() << "creating samples in a map took: " << perfTimer.elapsed() << endLine();

    QList<double> testValList;
    QList<quint32> testSampleList;
    testValList.reserve(int(count));
    testSampleList.reserve(int(count));
    perfTimer.restart();
    for (quint32 i = 0; i < count; ++i) {
        testValList.append(double(i));
        testSampleList.append(i);
    }

    quint32 writeTimeMap = 0, writeTimeList = 0, writeTimeArray = 0;
    quint32 readTimeMap = 0, readTimeList = 0, readTimeArray = 0;
    quint32 lineCount = 0;
    bool allStreamsOk = true;
    QFile file(testFilePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Streams into the open file, then flushes and closes it; the elapsed ms of it all.
        const auto streamInto = [&file, &perfTimer, &allStreamsOk](const auto& write) {
            perfTimer.restart();
            {
                QDataStream out(&file);
                out.setVersion(QDataStream::Qt_5_9);
                write(out);
                allStreamsOk = allStreamsOk && out.status() == QDataStream::Ok;
            }
            file.flush();
            file.close();
            return quint32(perfTimer.elapsed());
        };
        writeTimeMap = streamInto([&testMap](QDataStream& out) { out << testMap; });
        log() << "Streaming samples from a map took: " << writeTimeMap << endLine();

        testMap.clear();
        perfTimer.restart();
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_5_9);
        file.open(QIODevice::ReadOnly);
        in >> testMap;
        readTimeMap = quint32(perfTimer.elapsed());
        log() << "Streaming samples in a map took: " << readTimeMap << endLine();
        log() << "stream status: " << int(in.status()) << endLine();
        allStreamsOk = allStreamsOk && in.status() == QDataStream::Ok;

        file.close();
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        writeTimeList = streamInto([&](QDataStream& out) { out << testSampleList << testValList; });
        log() << "Streaming samples from lists took: " << writeTimeList << endLine();

        testSampleList.clear();
        testValList.clear();
        perfTimer.restart();
        in.resetStatus();
        file.open(QIODevice::ReadOnly);
        in >> testSampleList >> testValList;
        readTimeList = quint32(perfTimer.elapsed());
        log() << "Streaming samples in lists took: " << readTimeList << endLine();
        log() << "stream status: " << int(in.status()) << endLine();
        allStreamsOk = allStreamsOk && in.status() == QDataStream::Ok;

        file.close();
        const bool recordsOpen = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        perfTimer.restart();
        static const char record[12] = { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B };
        bool recordsWritten = recordsOpen;
        for (int i = 0; i < testMap.size() && recordsWritten; ++i)
            recordsWritten = file.write(record, sizeof record) == qint64(sizeof record);
        file.flush();
        file.close();
        writeTimeArray = quint32(perfTimer.elapsed());
        log() << "Writing samples from ByteArray took: " << writeTimeArray << endLine();
        allStreamsOk = allStreamsOk && recordsWritten;

        perfTimer.restart();
        if (file.open(QIODevice::ReadOnly)) {
            char buffer[12];
            while (!file.atEnd()) {
                const qint64 got = file.read(buffer, sizeof buffer);
                if (got == qint64(sizeof buffer))
                    ++lineCount;
                else if (got <= 0)
                    break;
            }
        }
        readTimeArray = quint32(perfTimer.elapsed());
        log() << "Read back samples to byteArray took: " << readTimeArray << " lines read: " << lineCount << endLine();
        log() << "stream status: " << int(in.status()) << endLine();
        file.close();
        measurementsComplete = allStreamsOk && lineCount >= count;
    } else {
        log() << " could not open io test file " << file.fileName() << endLine();
        measurementsComplete = false;
    }

    log() << " write: " << writeTimeMap << ",\t" << writeTimeList << ",\t" << writeTimeArray << endLine();
    log() << " read: " << readTimeMap << ",\t" << readTimeList << ",\t" << readTimeArray << endLine();
    log() << "=================" << endLine();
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
