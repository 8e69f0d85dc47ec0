// Thirty days of the bedside monitor in accelerated time (about six hours with
// VELKOR_BENCH_SHORT=1): the hospital controller's measurement set-up, the bed sample handler,
// offsets, the algorithm's per-sample, per-second and per-minute steps, movements and annotations,
// the single-state tracks, the periodic saves and the chunk registry, fed with the poll cycles of
// the scripted patient of the bed-board simulator (empty, lies down, settles, moves, lies still,
// leaves, repeating). No serial port and no sleeping: the clock advances 50 ms a poll cycle, and
// the sample-number refresh, the per-second tick and the periodic save are driven from that clock.
//
// Prints resident memory (VmRSS) at day 1, 7, 14, 21 and 30, the bytes written (write_bytes of
// /proc/self/io) and the CPU seconds per simulated hour or day, then loads the measurement back
// in a fresh chunk registry and counts every stored sample (none missing, none doubled, numbers
// ascending; the per-cycle tracks continuous) in windows, in the main thread, which runs no
// event loop meanwhile, while the registry judges idleness by the simulated clock, which stands
// still: what the read gives back it gives back itself. Then it exports the loaded measurement
// with the bed exporter (every exported value compared with the stored one) and reprocesses it
// on the thread pool as the bedside's "process all data" does. Each of the three phases starts a
// new resident peak (/proc/self/clear_refs) and reports VmHWM after it, with the peak before it.
// Prints
//   GOAL bedside_30d_memory_flat <VmRSS at day 1 / VmRSS at the end> >= 0.9
//   GOAL bedside_write_amplification <stored sample bytes / bytes written> >= 0.33
//   GOAL bedside_month_read_memory <300 MB / resident peak of the read> >= 1
//   GOAL bedside_month_export_memory <300 MB / resident peak of the export> >= 1
//   GOAL bedside_month_reprocess_memory <300 MB / resident peak of the reprocessing> >= 1
// The short mode compares hour 2 (after the warm-up) with hour 6 instead. VELKOR_ENDURANCE_DAYS
// sets another number of days. Not a timed test: it reports, it does not judge (its exit code
// tells whether the stored, exported and reprocessed samples were complete and equal).
#include "BedBench.h"
#include "BenchSupport.h"
#include "Clock.h"
#include "Datalayer/Exporters/Exporter.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/ChunkRegistryLink.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackChunkRegistry.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Helper.h"
#include "Lintra/Controller/BedReprocessor.h"
#include "Lintra/Controller/HospitalController.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr qint64 kStartMs = 1767268800000; // 2026-01-01 12:00 UTC
constexpr quint32 kCyclesPerSecond = 20;
constexpr quint64 kCyclesPerHour = 3600ull * kCyclesPerSecond;
constexpr quint64 kCyclesPerDay = 24ull * kCyclesPerHour;
constexpr qint64 kSaveIntervalMs = HospitalController::kDefaultAutoSaveMs;

// The time of the controller: set by the loop, 50 ms a poll cycle.
class CycleClock : public ::Clock
{
public:
    qint64 nowMs() const override { return ms; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms); }
    qint64 ms = kStartMs;
};
CycleClock g_clock;

// The scripted patient of the bed-board simulator, in simulated time: the same plan, frame
// counts, load, positions and noise.
class ScriptedPatient
{
public:
    // Board 0's four cells, then board 1's, at the given simulated second.
    void values(double t, qint32 out[8])
    {
        double load = 0.0;
        double position = kStartPosition;
        double at = std::fmod(t, kCycle);
        if (at < kEmpty) {
        } else if ((at -= kEmpty) < kLieDown) {
            load = kLoad * at / kLieDown;
        } else if ((at -= kLieDown) < kSettle) {
            load = kLoad;
        } else if ((at -= kSettle) < kMove) {
            load = kLoad;
            position = kStartPosition + (kEndPosition - kStartPosition) * (at / kMove)
                + kSwing * std::sin(2.0 * M_PI * at / kSwingPeriod);
        } else if ((at -= kMove) < kStill) {
            load = kLoad;
            position = kEndPosition;
        } else {
            at -= kStill;
            load = kLoad * std::max(0.0, 1.0 - at / kLeave);
            position = kEndPosition;
        }
        const double f = std::min(1.0, std::max(0.0, (position / 195.0 + 1.0) / 2.0));
        const double inner = 0.1 * load;
        const double cells[8] = { inner, 0.3 * load * f, 0.3 * load * f, inner,
                                  inner, 0.3 * load * (1 - f), 0.3 * load * (1 - f), inner };
        static const int frame[8] = { 8200, 7400, 7900, 7100, 8000, 7600, 7700, 7300 };
        for (int c = 0; c < 8; ++c) {
            noise = noise * 1103515245u + 12345u;
            out[c] = qint32(frame[c] + cells[c]) + int((noise >> 16) % 81) - 40;
        }
    }

private:
    static constexpr double kEmpty = 60, kLieDown = 4, kSettle = 30, kMove = 20, kStill = 100, kLeave = 4;
    static constexpr double kCycle = kEmpty + kLieDown + kSettle + kMove + kStill + kLeave;
    static constexpr double kLoad = 160000, kStartPosition = -30, kEndPosition = 30, kSwing = 25,
                            kSwingPeriod = 1.3;
    quint32 noise = 777;
};

qint64 procValue(const char* file, const char* key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray want = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(want))
            return line.mid(want.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

qint64 rssKb() { return procValue("/proc/self/status", "VmRSS"); }
qint64 hwmKb() { return procValue("/proc/self/status", "VmHWM"); }
qint64 writtenBytes() { return procValue("/proc/self/io", "write_bytes"); }

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Sizes of the chunk files (the stored samples) below the folder.
qint64 chunkBytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, { QStringLiteral("*.zdtc") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// The memory a month read back, exported or reprocessed may take on the bedside's board.
constexpr double kPhaseBudgetMb = 300.0;

// The resident peak of one phase: the peak so far is noted and a new one started from the
// resident size now (writing 5 to /proc/self/clear_refs); VmHWM after the phase is its peak.
class PhasePeak
{
public:
    explicit PhasePeak(const char* name)
        : name(name)
    {
        before = hwmKb();
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        reset = f.open(QIODevice::WriteOnly) && f.write("5") == 1;
        f.close();
        from = hwmKb();
    }
    // Prints the phase's peak; returns the ratio of its goal line (the budget over the peak).
    double finish()
    {
        const double peak = hwmKb() / 1024.0;
        std::printf("INFO %s: resident peak %.1f MB (VmHWM after it; %.1f MB when it began, peak before it %.1f MB%s)\n",
                    name, peak, from / 1024.0, before / 1024.0,
                    reset ? "" : "; the peak could not be reset, so it includes everything before");
        std::fflush(stdout);
        return peak > 0 ? kPhaseBudgetMb / peak : 0.0;
    }

private:
    const char* name;
    qint64 before = 0;
    qint64 from = 0;
    bool reset = false;
};

struct TrackCount
{
    quint64 samples = 0;
    quint64 doubled = 0;   // numbers not above the one before
    quint64 gaps = 0;      // steps of more than one
    quint32 first = 0;
    quint32 last = 0;
};

// Walks every sample number of the track in windows, so that the registry can unload what was read.
TrackCount countSamples(Track* track)
{
    TrackCount c;
    if (track->getNumberOfSamples() == 0)
        return c;
    const quint32 from = track->getMinSampleNumber();
    const quint32 to = track->getMaxSampleNumber();
    c.first = from;
    bool any = false;
    quint32 previous = 0;
    constexpr quint32 kWindow = 200000;
    for (quint64 start = from; start <= to; start += kWindow) {
        const quint32 end = quint32(std::min<quint64>(to, start + kWindow - 1));
        for (unsigned int n : track->getSampleNumbers(quint32(start), end)) {
            if (any && n <= previous)
                ++c.doubled;
            else if (any && n > previous + 1)
                ++c.gaps;
            previous = n;
            any = true;
            ++c.samples;
        }
    }
    c.last = previous;
    return c;
}

// The stored samples of a scalar track, ascending, read in windows.
std::vector<std::pair<quint32, double>> storedSamples(Track* track)
{
    std::vector<std::pair<quint32, double>> out;
    if (!track || track->getNumberOfSamples() == 0)
        return out;
    const quint32 from = track->getMinSampleNumber();
    const quint32 to = track->getMaxSampleNumber();
    constexpr quint32 kWindow = 200000;
    for (quint64 start = from; start <= to; start += kWindow) {
        const auto pairs = track->getScalarSamplePairs(quint32(start), quint32(std::min<quint64>(to, start + kWindow - 1)));
        for (int i = 0; i < pairs.first.size(); ++i)
            out.emplace_back(pairs.first.at(i), pairs.second.at(i));
    }
    return out;
}

// A cell of the export against a stored value: the export writes four decimals.
bool sameValue(double exported, double stored)
{
    return std::fabs(exported - stored) <= 0.51e-4 + 1e-12 * std::fabs(stored);
}

struct ExportCheck
{
    quint64 rows = 0;
    quint64 stored = 0;   // stored samples of the exported tracks
    quint64 exact = 0;    // cells at a stored sample number holding its value
    quint64 wrong = 0;
    QString firstWrong;
    bool ok() const { return rows > 0 && wrong == 0 && exact == stored; }
};

// Reads the bed export file line by line and compares it with the stored samples of its tracks:
// a cell at a stored sample number holds the stored value, every stored sample has its row
// (rows ascending), and any other cell is empty or holds the value of a stored neighbour.
ExportCheck checkExport(const QString& path, const QList<Track*>& tracks)
{
    ExportCheck check;
    std::vector<std::vector<std::pair<quint32, double>>> samples;
    for (Track* t : tracks) {
        samples.push_back(storedSamples(t));
        check.stored += samples.back().size();
    }
    auto wrong = [&check](const QString& what) {
        if (check.wrong++ == 0)
            check.firstWrong = what;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        wrong(QStringLiteral("no export file ") + path);
        return check;
    }
    std::vector<int> column(size_t(tracks.size()), -1);
    std::vector<size_t> at(size_t(tracks.size()), 0);
    bool header = false;
    qint64 previous = -1;
    while (!file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split('\t');
        if (!header) {
            if (cells.value(0) != "SampleNr")
                continue;
            header = true;
            for (int k = 0; k < tracks.size(); ++k) {
                const QByteArray label = (tracks.at(k)->getLabel() + " [" + tracks.at(k)->getUnit() + "]").toUtf8();
                column[size_t(k)] = cells.indexOf(label);
                if (column[size_t(k)] < 0)
                    wrong(QStringLiteral("no column ") + QString::fromUtf8(label));
            }
            continue;
        }
        bool numberOk = false;
        const quint32 n = cells.value(0).toUInt(&numberOk);
        if (!numberOk || qint64(n) <= previous) {
            wrong(QStringLiteral("row out of order: ") + QString::fromLatin1(cells.value(0)));
            continue;
        }
        previous = n;
        ++check.rows;
        for (size_t k = 0; k < samples.size(); ++k) {
            if (column[k] < 0)
                continue;
            const auto& s = samples[k];
            size_t& p = at[k];
            while (p < s.size() && s[p].first < n)
                ++p;
            bool valueOk = false;
            const double v = cells.value(column[k]).toDouble(&valueOk);
            const bool exact = p < s.size() && s[p].first == n;
            if (exact && valueOk && sameValue(v, s[p].second)) {
                ++check.exact;
                continue;
            }
            // A row without a sample of this track leaves its cell empty (or repeats a stored
            // neighbour's value); it never holds a value that was not stored.
            const bool neighbour = !exact
                && (cells.value(column[k]).isEmpty()
                    || (valueOk && ((p > 0 && sameValue(v, s[p - 1].second)) || (p < s.size() && sameValue(v, s[p].second)))));
            if (!neighbour)
                wrong(QStringLiteral("sample %1 of track %2: exported %3").arg(n).arg(tracks.at(int(k))->getTrackId(), 0, 16)
                          .arg(QString::fromLatin1(cells.value(column[k]))));
        }
    }
    if (!header)
        wrong(QStringLiteral("no header row in ") + path);
    return check;
}

// The bed exporter's tracks that hold samples, in the export's column order.
QList<Track*> bedExportTracks(TrackList* list)
{
    QList<Track*> out;
    for (Track* t : list->getAllTracks()) {
        const quint16 id = t->getTrackId();
        if ((id == Track::K77_FORCE_MEAN || id == Track::K77_RELEVANT_MOVEMENTS || id == Track::K77_IRRELEVANT_MOVEMENTS)
            && t->getNumberOfSamples() > 0)
            out.append(t);
    }
    return out;
}

struct Reprocessed
{
    bool completed = false;
    quint64 processed = 0;
    quint64 calibrated = 0;
    quint64 positions = 0;
    quint64 annotations = 0;
    bool ok() const { return completed && processed == calibrated && positions == calibrated; }
};

// The bedside's "process all data" on the loaded measurement: the derived tracks rebuilt from
// the calibrated samples by a reprocessor on the global thread pool (whose threads run no event
// loop), with the chunk capacities the controller gives its tracks.
Reprocessed reprocess(Measurement& measurement, quint64 serial)
{
    Reprocessed r;
    TrackList* list = measurement.getTrackListConst(serial);
    if (!list)
        return r;
    auto track = [list](Track::TrackIDs id) { return list->getTrackById(quint16(id), true); };
    BedReprocessor::Tracks t;
    t.calibrated = track(Track::K77_BED_SENSOR_TRACK);
    t.occupied = track(Track::K77_BED_OCCUPIED);
    t.summary1s = track(Track::K77_SUMMARY_1s);
    t.summary60s = track(Track::K77_SUMMARY_60s);
    BedSampleEvaluator::Tracks& e = t.results;
    e.position = track(Track::K77_POSITION);
    e.positionMean = track(Track::K77_POSITION_MEAN);
    e.positionVariance = track(Track::K77_POSITION_VARIANCE);
    e.force = track(Track::K77_TOTAL_FORCE);
    e.forceMean = track(Track::K77_FORCE_MEAN);
    e.forceVariance = track(Track::K77_FORCE_VARIANCE);
    e.positionMean60s = track(Track::K77_POSITION_MEAN_60s);
    e.positionVariance60s = track(Track::K77_POSITION_VARIANCE_60s);
    e.forceMean60s = track(Track::K77_FORCE_MEAN_60s);
    e.forceVariance60s = track(Track::K77_FORCE_VARIANCE_60s);
    e.microactivity60s = track(Track::K77_MICROACTIVITY_60s);
    e.microactivity15min = track(Track::K77_MICROACTIVITY_15min);
    e.relevantMovements = track(Track::K77_RELEVANT_MOVEMENTS);
    e.irrelevantMovements = track(Track::K77_IRRELEVANT_MOVEMENTS);
    const quint32 halfHourOfCycles = 1800u * HospitalController::kSamplingRate;
    for (Track* x : { t.calibrated, e.position, e.force })
        x->setMaxNumberOfSamplesPerChunk(halfHourOfCycles);
    for (Track* x : { e.positionMean, e.positionVariance, e.forceMean, e.forceVariance, t.summary1s })
        x->setMaxNumberOfSamplesPerChunk(1800u);
    for (Track* x : { e.positionMean60s, e.positionVariance60s, e.forceMean60s, e.forceVariance60s, e.microactivity60s,
                      e.microactivity15min, e.relevantMovements, e.irrelevantMovements, t.occupied, t.summary60s })
        x->setMaxNumberOfSamplesPerChunk(1200u);
    r.calibrated = t.calibrated->getNumberOfSamples();
    std::atomic<quint64> annotations { 0 };
    BedReprocessor job(&measurement, serial, t, [&annotations](quint32, const QVariantMap&) { ++annotations; });
    r.completed = QtConcurrent::run(QThreadPool::globalInstance(), [&job] { return job.run(); }).result();
    QThreadPool::globalInstance()->waitForDone();
    r.processed = job.processedSamples();
    r.positions = e.position->getNumberOfSamples();
    r.annotations = annotations.load();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool shortMode = qEnvironmentVariableIntValue("VELKOR_BENCH_SHORT") == 1;
    const int days = qEnvironmentVariableIsSet("VELKOR_ENDURANCE_DAYS")
        ? std::max(1, qEnvironmentVariableIntValue("VELKOR_ENDURANCE_DAYS")) : 30;
    const quint64 cycles = shortMode ? 6 * kCyclesPerHour : quint64(days) * kCyclesPerDay;
    // The report's steps: hours in the short mode, days otherwise.
    const quint64 step = shortMode ? kCyclesPerHour : kCyclesPerDay;
    const char* stepName = shortMode ? "hour" : "day";

    QTemporaryDir root;
    if (!BenchSupport::useTemporaryStorage(root))
        return 1;
    QLoggingCategory::setFilterRules("*.debug=false\n*.info=false\n*.warning=false");
    // No device, no pins of the machine and no service: a tree of the alarm pins and the
    // backlight, a port that is not there, and a service address that refuses at once.
    const QString gpio = root.path() + "/gpio";
    const QString backlight = root.path() + "/backlight";
    QDir().mkpath(backlight);
    writeText(gpio + "/export", "");
    writeText(gpio + "/unexport", "");
    for (int pin : { 4, 9, 18, 25 }) {
        QDir().mkpath(gpio + "/gpio" + QString::number(pin));
        writeText(gpio + "/gpio" + QString::number(pin) + "/direction", "in\n");
        writeText(gpio + "/gpio" + QString::number(pin) + "/value", "0\n");
    }
    writeText(backlight + "/bl_power", "0\n");
    writeText(backlight + "/brightness", "255\n");
    qputenv("VELKOR_GPIO_ROOT", gpio.toLocal8Bit());
    qputenv("VELKOR_BACKLIGHT_ROOT", backlight.toLocal8Bit());
    Helper* helper = Helper::getInstance();
    helper->setSetting("Hospital/BedSensorDevice", root.path() + "/no-such-tty");
    helper->setSetting("Hospital/RestBaseAdress", "https://127.0.0.1:9/wsDev/");
    helper->setSetting("selectedApp", 5);
    // As the soak run: the mobility alarm after an hour in test mode and the bed-exit alarm on,
    // so that alarms and their annotations run through every patient cycle.
    helper->setSetting("Hospital/MobilityAlarmTimeout", 1);
    helper->setSetting("Hospital/MobilityAlarmTestmode", true);
    helper->setSetting("Hospital/BedExitAlarmEnabled", true);
    // The periodic save is driven by the simulated clock below, not by the timer.
    helper->setSetting("Hospital/AutoSaveTimeoutMs", 1000000000);
    ::Clock::setInstance(&g_clock);

    // The track thread and the chunk registry's thread, as the application starts them. The
    // registry judges idleness by the simulated clock; its pass runs every quarter second of real
    // time, which is some simulated minutes.
    QThread trackThread;
    VelkorFactory::instance()->registerWorkerThread(&trackThread, "TrackThread");
    trackThread.start();
    QThread registryThread;
    TrackChunkRegistry::getInstance()->setReleaseInterval(250);
    TrackChunkRegistry::getInstance()->registerWorkerThread(&registryThread, "TrackChunkRegistry");
    registryThread.start();

    auto controller = BenchSupport::startedBedController(g_clock.now(), 1000000000);
    if (!controller->getMeasurement()) {
        std::fprintf(stderr, "the bed measurement did not start\n");
        return 1;
    }
    const quint64 measurementId = controller->getMeasurement()->getMeasurementID();
    const QString dataFolder = Track::dataPath();

    std::printf("INFO endurance_bedside: %llu poll cycles (%s), storage in %s\n",
                static_cast<unsigned long long>(cycles), shortMode ? "6 simulated hours" : "simulated days",
                qPrintable(dataFolder));
    std::fflush(stdout);

    ScriptedPatient patient;
    qint32 v[8];
    quint16 dataId = 0;
    qint64 nextSaveMs = kStartMs + kSaveIntervalMs;
    const qint64 write0 = writtenBytes();
    const double cpu0 = cpuSeconds();
    qint64 writeAtStep = write0;
    double cpuAtStep = cpu0;
    qint64 firstRss = 0;
    qint64 lastRss = 0;
    QElapsedTimer wall;
    wall.start();
    for (quint64 n = 1; n <= cycles; ++n) {
        g_clock.ms += 50;
        QMetaObject::invokeMethod(controller.get(), "updateSampleNumber", Qt::DirectConnection);
        patient.values(double(n) / kCyclesPerSecond, v);
        ++dataId;
        controller->newData(dataId, v[0], v[1], v[2], v[3], 0);
        controller->newData(dataId, v[4], v[5], v[6], v[7], 1);
        if (n % kCyclesPerSecond == 0) {
            controller->secondPassed();
            // The posts to the refusing service and other queued work of the GUI thread.
            QCoreApplication::processEvents();
        }
        if (g_clock.ms >= nextSaveMs) {
            controller->saveToDiskParallel();
            nextSaveMs += kSaveIntervalMs;
        }
        if (n % step == 0) {
            const quint64 at = n / step;
            const qint64 rss = rssKb();
            const qint64 written = writtenBytes();
            const double cpu = cpuSeconds();
            const double hours = double(step) / kCyclesPerHour;
            std::printf("INFO %s %llu: VmRSS %.1f MB, written %.2f MB per simulated hour, CPU %.1f s per simulated "
                        "%s, wall %.0f s, chunk objects %d\n",
                        stepName, static_cast<unsigned long long>(at), rss / 1024.0,
                        (written - writeAtStep) / hours / 1e6, cpu - cpuAtStep, stepName, wall.elapsed() / 1000.0,
                        TrackChunkRegistry::getInstance()->registeredChunkNames().size());
            std::fflush(stdout);
            writeAtStep = written;
            cpuAtStep = cpu;
            // The reference: day 1, or in the short mode hour 2, after the warm-up (the
            // registry keeps up to three loaded chunks of half an hour per track).
            if (at == (shortMode ? 2u : 1u))
                firstRss = rss;
            lastRss = rss;
            if (!shortMode && (at == 1 || at == 7 || at == 14 || at == 21 || at == 30 || n == cycles))
                std::printf("INFO VmRSS at day %llu: %.1f MB\n", static_cast<unsigned long long>(at), rss / 1024.0);
        }
    }
    const double cpuRun = cpuSeconds() - cpu0;
    const double runSeconds = wall.elapsed() / 1000.0;
    const quint64 refused = controller->getRefusedCycles();

    // The end of the program: the final save, then the controller goes.
    controller->saveAndStop();
    controller.reset();
    const qint64 writeTotal = writtenBytes() - write0;
    const QString measurementFolder = dataFolder + QString::number(measurementId, 16);
    const qint64 stored = chunkBytes(measurementFolder);

    // Loaded back in a fresh registry, every stored sample counted. The registry's pass runs
    // every quarter second but judges idleness by the simulated clock, which stands still now:
    // the read has to give back what it read itself.
    QThread freshThread;
    auto* fresh = new TrackChunkRegistry;
    fresh->setReleaseInterval(250);
    fresh->registerWorkerThread(&freshThread, "FreshRegistry");
    freshThread.start();
    ChunkRegistryLink::setReceiver(fresh);
    bool countsRight = true;
    bool exportRight = false;
    bool reprocessRight = false;
    double readRatio = 0.0;
    double exportRatio = 0.0;
    double reprocessRatio = 0.0;
    {
        Measurement loaded(nullptr, measurementId);
        if (!loaded.loadSelfFromDisk()) {
            std::printf("INFO the measurement could not be loaded back\n");
            countsRight = false;
        } else {
            PhasePeak readPeak("final read");
            QElapsedTimer phase;
            phase.start();
            loaded.loadMeasurementDataFromDisk();
            const quint64 accepted = cycles - refused;
            for (const auto& entry : loaded.getTrackLists()) {
                for (Track* track : entry.second->getAllTracks()) {
                    const TrackCount c = countSamples(track);
                    const Track::TrackIDs id = Track::TrackIDs(track->getTrackId());
                    const bool perCycle = id == Track::K77_BED_SENSOR_TRACK_RAW || id == Track::K77_BED_SENSOR_TRACK
                        || id == Track::K77_POSITION || id == Track::K77_TOTAL_FORCE;
                    const bool right = c.doubled == 0 && (!perCycle || (c.samples == accepted && c.gaps == 0));
                    countsRight = countsRight && right;
                    std::printf("INFO track %04x: %llu samples, %u..%u, %llu doubled, %llu gaps, %d chunks in memory%s\n",
                                id, static_cast<unsigned long long>(c.samples), c.first, c.last,
                                static_cast<unsigned long long>(c.doubled), static_cast<unsigned long long>(c.gaps),
                                track->residentChunkCount(),
                                perCycle ? (right ? " (one per cycle: complete)" : " (one per cycle: WRONG)")
                                         : (right ? "" : " (WRONG)"));
                }
            }
            std::printf("INFO cycles sent %llu, refused %llu, stored samples %s; read in %.0f s\n",
                        static_cast<unsigned long long>(cycles), static_cast<unsigned long long>(refused),
                        countsRight ? "counted equal to the cycles sent" : "NOT equal to the cycles sent",
                        phase.elapsed() / 1000.0);
            readRatio = readPeak.finish();

            // The bed export, on the thread pool as the measurement runs it, with the exporter's
            // settings as the program's defaults have them.
            for (const char* on : { "Exporter/exportSingleCSVFile", "Exporter/exportSampleNr", "Exporter/exportSecond",
                                    "Exporter/exportDate", "Exporter/exportEmptyLines", "Exporter/exportStringValues" })
                helper->setSetting(QString::fromLatin1(on), true);
            helper->setSetting("Exporter/exportSeparationChar", "\t");
            const QList<quint64> serials = loaded.getDeviceSerialsInMeasurement();
            const quint64 serial = serials.isEmpty() ? 0 : serials.first();
            TrackList* list = loaded.getTrackListConst(serial);
            if (list) {
                std::unique_ptr<Exporter> exporter(loaded.createExporter());
                const QString file = exporter->getExportDirectory() + "/" + exporter->getExportFileName(serial, 0) + ".csv";
                PhasePeak exportPeak("bed export");
                phase.restart();
                Exporter* e = exporter.get();
                const bool written = QtConcurrent::run(QThreadPool::globalInstance(), [e, serial] {
                                         return e->ExportAllTracks(serial);
                                     }).result();
                const double exportSeconds = phase.elapsed() / 1000.0;
                exportRatio = exportPeak.finish();
                const ExportCheck check = checkExport(file, bedExportTracks(list));
                exportRight = written && check.ok();
                std::printf("INFO bed export: %s in %.0f s, %.1f MB, %llu rows; %llu of %llu stored samples exported "
                            "with their stored values, %llu cells wrong%s%s\n",
                            written ? "written" : "NOT written", exportSeconds, QFileInfo(file).size() / 1e6,
                            static_cast<unsigned long long>(check.rows), static_cast<unsigned long long>(check.exact),
                            static_cast<unsigned long long>(check.stored), static_cast<unsigned long long>(check.wrong),
                            check.firstWrong.isEmpty() ? "" : ", first: ", qPrintable(check.firstWrong));

                PhasePeak reprocessPeak("reprocessing");
                phase.restart();
                const Reprocessed r = reprocess(loaded, serial);
                const double reprocessSeconds = phase.elapsed() / 1000.0;
                reprocessRatio = reprocessPeak.finish();
                reprocessRight = r.ok();
                std::printf("INFO reprocessing: %s in %.0f s, %llu of %llu calibrated samples evaluated, %llu positions "
                            "stored, %llu movement annotations\n",
                            r.completed ? "completed" : "NOT completed", reprocessSeconds,
                            static_cast<unsigned long long>(r.processed), static_cast<unsigned long long>(r.calibrated),
                            static_cast<unsigned long long>(r.positions), static_cast<unsigned long long>(r.annotations));
            } else {
                std::printf("INFO the bed unit's track list is missing\n");
            }
        }
    }
    // The registries stay until the program ends: chunks of the loaded tracks still name them.
    freshThread.quit();
    freshThread.wait();
    registryThread.quit();
    registryThread.wait();

    const double simulatedDays = double(cycles) / kCyclesPerDay;
    std::printf("INFO run: %.2f simulated days in %.0f s, CPU %.1f s per simulated day, %.1f MB written, "
                "%.1f MB of chunk files kept, %.2f MB written per simulated hour\n",
                simulatedDays, runSeconds, cpuRun / simulatedDays, writeTotal / 1e6, stored / 1e6,
                writeTotal / (simulatedDays * 24) / 1e6);
    BenchSupport::goal("bedside_30d_memory_flat", lastRss > 0 ? double(firstRss) / double(lastRss) : 0.0, 0.9);
    BenchSupport::goal("bedside_write_amplification", writeTotal > 0 ? double(stored) / double(writeTotal) : 0.0, 0.33);
    BenchSupport::goal("bedside_month_read_memory", readRatio, 1.0);
    BenchSupport::goal("bedside_month_export_memory", exportRatio, 1.0);
    BenchSupport::goal("bedside_month_reprocess_memory", reprocessRatio, 1.0);

    ::Clock::setInstance(nullptr);
    trackThread.quit();
    trackThread.wait();
    return countsRight && exportRight && reprocessRight ? 0 : 2;
}
