#pragma once
// The built-in runner as the application wires it for the unit tests: the set-up road of the
// set-up tests (units on pseudo-terminals listed in "Interfaces/ExtraSerialPorts", device
// manager, recording, upload and set-up controllers) and a TestController over them whose end of
// the application is replaced. A test is run through the runner by its number; the tests judge
// its verdict, its log file and what each simulated unit was asked.

#include "Communication/Messages/Message.h"
#include "support/EventWait.h"
#include "Controller/TestController.h"
#include "VelkorHelper.h"
#include "setup/SetupRig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

namespace CaseTest {

using UploadTest::ThreadedUnit;

// A fresh session of the unit edition with a slow state refresh (tests that watch the refresh
// pass their own interval).
inline void freshSession(int refreshIntervalMs = 600000)
{
    SetupTest::freshSession(VelkorHelper::PELTO, refreshIntervalMs);
}

struct CaseRig
{
    SetupTest::SetupRig setupRig;
    std::unique_ptr<TestController> runner;
    QList<int> exitCodes;

    CaseRig()
    {
        runner.reset(new TestController(&setupRig.devices, &setupRig.measurements, setupRig.setup.get(),
                                        setupRig.road.record.get(), setupRig.road.upload.get(), nullptr, nullptr));
        runner->setExitHandler([this](int code) { exitCodes << code; });
    }
    ~CaseRig() { runner.reset(); }

    ThreadedUnit* addUnit(quint64 serial) { return setupRig.addUnit(serial); }
    bool connectUnits() { return setupRig.connectUnits(); }

    // Runs the tests of these numbers in one batch and waits until the last has ended; their
    // final results in order (empty when they did not end within `ms`).
    QList<int> run(const QList<int>& numbers, int ms = 60000)
    {
        QSignalSpy reports(runner.get(), &TestController::testCaseSignal);
        for (int number : numbers)
            runner->scheduleNewTestCase(quint64(number));
        runner->startTesting();
        QList<int> finals;
        const auto collect = [&] {
            finals.clear();
            for (const QList<QVariant>& call : qAsConst(reports)) {
                if (call.at(1).toInt() != TestCase::RESULT_RUNNING)
                    finals << call.at(1).toInt();
            }
            return finals.size() >= numbers.size() && !runner->getCurrentTest();
        };
        if (!VelkorTest::waitWithoutPause(collect, ms))
            return {};
        return finals;
    }
    int run(int number, int ms = 60000)
    {
        const QList<int> finals = run(QList<int> { number }, ms);
        return finals.isEmpty() ? 0 : finals.first();
    }
};

// The text of the newest log file of the test class (empty when there is none).
inline QString logOf(const QString& testName)
{
    QDir dir(VelkorHelper::getTestLogPath());
    const QStringList files = dir.entryList({ testName + QStringLiteral("_*.log") }, QDir::Files, QDir::Time);
    if (files.isEmpty())
        return QString();
    QFile file(dir.filePath(files.first()));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The log's lines, without their "\r\n".
inline QStringList logLines(const QString& testName)
{
    return logOf(testName).split(QStringLiteral("\r\n"));
}

inline int linesStartingWith(const QStringList& lines, const QString& start)
{
    int n = 0;
    for (const QString& line : lines)
        n += line.startsWith(start) ? 1 : 0;
    return n;
}

inline void writeSettings(const QString& testName, const QJsonObject& settings)
{
    QDir().mkpath(VelkorHelper::getTestSettingsPath());
    QFile file(VelkorHelper::getTestSettingsPath() + QLatin1Char('/') + testName + QStringLiteral(".json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(settings).toJson());
}

// The requests of one tag the unit received from index `from` of its request log on.
inline QList<UnitSimulator::Request> requestsOfSince(ThreadedUnit* unit, const QByteArray& tag, int from = 0)
{
    QList<UnitSimulator::Request> out;
    const QList<UnitSimulator::Request> all = unit->requests();
    for (int i = from; i < all.size(); ++i) {
        if (all.at(i).tag == tag)
            out << all.at(i);
    }
    return out;
}

} // namespace CaseTest

namespace CaseTest {

// The unit refuses, with `code`, the request of `tag` that comes after `after` more of its kind;
// nothing when `after` is negative.
inline void refuseOneOf(ThreadedUnit* unit, const QByteArray& tag, int after, qint8 code)
{
    if (after < 0)
        return;
    unit->call([unit, tag, after, code] {
        unit->unit->sim.faults().refuseOne = UnitSimulator::Faults::OneRefusal { tag, after, code };
    });
}

// True when the set-up controller's periodic state refresh reaches the unit: a new state query
// arrives within a few refresh intervals.
inline bool stateRefreshReaches(ThreadedUnit* unit, int intervalMs)
{
    const int before = unit->requestsOf("<GetState>");
    return QTest::qWaitFor([&] { return unit->requestsOf("<GetState>") > before; }, 5 * intervalMs);
}

} // namespace CaseTest
