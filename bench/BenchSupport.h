#pragma once
// What the benchmarks share: settings and a storage session inside a temporary folder, the best
// time of every measured operation by name, speed ratios and the "GOAL" lines.

#include "Helper.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace BenchSupport {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of the best iteration of each measurement, by name: the one least disturbed by the
// machine.
inline std::map<std::string, double>& bestSeconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

inline void record(const std::string& name, double seconds)
{
    auto& best = bestSeconds();
    auto it = best.find(name);
    if (it == best.end() || seconds < it->second)
        best[name] = seconds;
}

// Reference time over our time (0 when either is missing).
inline double speedRatio(const std::string& reference, const std::string& ours)
{
    const auto& best = bestSeconds();
    const auto r = best.find(reference);
    const auto o = best.find(ours);
    if (r == best.end() || o == best.end() || o->second <= 0)
        return 0.0;
    return r->second / o->second;
}

inline void goal(const char* name, double ratio, double target)
{
    std::printf("GOAL %s %.3f >= %.2f\n", name, ratio, target);
}

// Settings and the storage session of the run inside `root`, so that a benchmark leaves nothing
// in the machine's own settings or folders. False when the folder could not be made.
inline bool useTemporaryStorage(const QTemporaryDir& root)
{
    if (!root.isValid())
        return false;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root.path() + "/config");
    Helper::getInstance()->setCompanyAndProduct("Velkor", "VelkorBench");
    Helper::getInstance()->setSetting("sessions",
                                      QStringList { QUrl::fromLocalFile(root.path() + "/storage").toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    return true;
}

// Runs the registered benchmarks with logging off: log lines would dominate the measurements.
inline void runQuietly(int* argc, char** argv)
{
    QLoggingCategory::setFilterRules("*.debug=false\n*.info=false\n*.warning=false");
    benchmark::Initialize(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace BenchSupport
