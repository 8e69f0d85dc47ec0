// The plotter backend's object, thread, records, checks and line series; pie, bar and 3-D
// series and the live plotters are in PlotterBackendCharts.cpp.
#include "Gui/PlotterBackend.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/PlotLineBuilder.h"
#include "Gui/PlotterBackendParameters.h"
#include "Gui/TrackPageGuard.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QXYSeries>

#include <limits>
#include <vector>

using namespace QtCharts;

namespace {

// Lower-case hexadecimal without a prefix, so 255 gives "ff". It serves the log and is also the
// form in which hasDeviceTrack() is given a device id.
QString hex(quint64 value)
{
    return QString::number(value, 16);
}

// The dynamic properties the backend keeps on series and records (in their own thread).
const char* const kTicketProperty = "_plotterBackendTicket";
const char* const kTakenProperty = "_plotterBackendTaken";

} // namespace

PlotterBackend::PlotterBackend(MeasurementController* controller)
    : QObject(nullptr)
    , measurementcontroller(controller)
{
    // Registered under the names without the QtCharts namespace, so that signatures spelled that
    // way can be resolved at run time.
    qRegisterMetaType<QAbstractSeries*>("QAbstractSeries *");
    qRegisterMetaType<QAbstractAxis*>("QAbstractAxis *");
}

PlotterBackend::~PlotterBackend()
{
    // Jobs use this object until they end; their results are posted, never waited for.
    QMutexLocker lock(&jobsMutex);
    // wait() releases jobsMutex while it sleeps, so a finishing job can count itself down. Line
    // results still queued afterwards do not need this object: they hold their own copies and a
    // share of the series mutex.
    while (runningJobs > 0)
        jobsDone.wait(&jobsMutex);
}

void PlotterBackend::registerQmlTypes()
{
    qRegisterMetaType<PlotterBackendParameters>("PlotterBackendParameters");
    qRegisterMetaType<PlotterBackendParameters*>("PlotterBackendParameters*");
    // Both uncreatable names lead to this class, so QML can read its enumerations but not make a
    // backend.
    qmlRegisterUncreatableType<PlotterBackend>("PlottersEnum", 1, 0, "AvailablePlotters",
                                               QStringLiteral("AvailablePlotters only holds an enumeration"));
    qmlRegisterUncreatableType<PlotterBackend>("PlotterTypes", 1, 0, "PlotterTypes",
                                               QStringLiteral("PlotterTypes only holds an enumeration"));
    qmlRegisterType<PlotterBackendParameters>("PlotterBackendParameters", 1, 0, "BackendParams");
}

// The record has no parent, so without explicit C++ ownership the QML engine could collect it once
// a screen received it. An update that takes the record also sees to its deletion; the caller must
// not use it afterwards.
PlotterBackendParameters* PlotterBackend::getParams()
{
    auto* params = new PlotterBackendParameters(nullptr);
    QQmlEngine::setObjectOwnership(params, QQmlEngine::CppOwnership);
    return params;
}

bool PlotterBackend::checkParams(PlotterBackendParameters* params)
{
    if (!params)
        return false;
    // One non-zero id is enough here, and below one series of any kind. prepareLine() therefore
    // tests the track id and the 2-D list it needs itself.
    if (params->getTrackId() == 0 && params->getTrackXId() == 0 && params->getTrackYId() == 0
        && params->getTrackZId() == 0) {
        qDebug() << "invalid track id, abort";
        return false;
    }
    if (params->getDeviceId() == 0) {
        qDebug() << "invalid device id, abort";
        return false;
    }
    if (params->getSeries2D().isEmpty() && !params->getSeries3D() && !params->getSeriesPie()) {
        qDebug() << "invalid series passed to plotterbackend update, abort";
        return false;
    }
    return true;
}

// Call this before the thread starts, or started() is missed and init() does not create the timer.
// It must run in the thread the backend lives in at that moment, since an object can only be moved
// away from its own thread.
void PlotterBackend::registerWorkerThread(QThread* thread, QString name)
{
    workerThread = thread;
    thread->setObjectName(name);
    connect(thread, &QThread::started, this, &PlotterBackend::init);
    moveToThread(thread);
}

void PlotterBackend::init()
{
    if (externalPlotterUpdateTimer)
        return;
    // Created here rather than in the constructor, because a QTimer must be started and stopped in
    // the thread it belongs to, and init() runs in the worker thread.
    externalPlotterUpdateTimer = new QTimer(this);
    connect(externalPlotterUpdateTimer, &QTimer::timeout, this,
            static_cast<void (PlotterBackend::*)()>(&PlotterBackend::updateExternalPlotters));
}

// ---- shared helpers ----

Measurement* PlotterBackend::findMeasurement(quint64 id) const
{
    if (!measurementcontroller || id == 0)
        return nullptr;
    for (Measurement* m : measurementcontroller->getMeasurementsOnHost()) {
        if (m && m->getMeasurementID() == id)
            return m;
    }
    return nullptr;
}

Track* PlotterBackend::findTrack(Measurement* measurement, quint64 deviceId, quint16 trackId)
{
    // A reader never creates a track list or track: a plot of a unit without data leaves no
    // empty files behind.
    TrackList* list = measurement ? measurement->getTrackListConst(deviceId) : nullptr;
    return list ? list->getTrackById(trackId, false) : nullptr;
}

// Runs apply in the thread of context: at once if that is the current one, otherwise through its
// event loop. With consume, context is deleted after apply has run. If context is destroyed before
// a queued call arrives, the call is dropped.
void PlotterBackend::deliver(QObject* context, std::function<void()> apply, bool consume)
{
    auto run = [context, apply = std::move(apply), consume]() {
        apply();
        if (consume)
            context->deleteLater();
    };
    if (context->thread() == QThread::currentThread())
        run();
    else
        QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection);
}

void PlotterBackend::startJob(std::function<void()> job)
{
    {
        // Counted before the job is queued, so the destructor cannot see zero while a job is still
        // waiting for a pool thread.
        QMutexLocker lock(&jobsMutex);
        ++runningJobs;
    }
    QThreadPool::globalInstance()->start([this, job = std::move(job)]() {
        job();
        QMutexLocker lock(&jobsMutex);
        if (--runningJobs == 0)
            jobsDone.wakeAll();
    });
}

// Keeps a slow old request from overwriting a newer one. If a series holds ticket 7, a result with
// ticket 5 is refused and one with 8 is stored. An equal ticket passes, so a series listed twice
// in one request does no harm.
bool PlotterBackend::acceptTicket(QObject* series, quint64 ticket)
{
    const QVariant last = series->property(kTicketProperty);
    if (last.isValid() && last.toULongLong() > ticket)
        return false;
    series->setProperty(kTicketProperty, ticket);
    return true;
}

// Marks the record on first use. A second update must neither read nor delete it, because the
// first one already has its deletion in hand.
bool PlotterBackend::takeRecord(PlotterBackendParameters* params)
{
    if (params->property(kTakenProperty).toBool()) {
        qDebug() << "parameter record handed to a second update, ignored";
        return false;
    }
    params->setProperty(kTakenProperty, true);
    return true;
}

// ---- line series ----

bool PlotterBackend::prepareLine(PlotterBackendParameters* params, LineRequest* request)
{
    const quint64 measurementId = params->getMeasurementId();
    const quint64 deviceId = params->getDeviceId();
    if (params->getTrackId() == 0) {
        qDebug() << "invalid track id, abort";
        return false;
    }
    if (deviceId == 0) {
        qDebug() << "invalid device id, abort";
        return false;
    }
    if (!checkParams(params))
        return false;
    if (params->getSeries2D().isEmpty()) {
        qDebug() << "invalid series passed to plotterbackend update, abort";
        return false;
    }
    Measurement* measurement = findMeasurement(measurementId);
    if (!measurement) {
        qDebug().noquote() << "Measurement " + hex(measurementId) + " not found in plotter backend, abort.";
        return false;
    }
    // Drawn only after all checks have passed, so a refused request does not outdate an earlier
    // one. The values are copied so that the computation need not touch the record again.
    request->ticket = nextTicket.fetch_add(1);
    request->measurement = measurement;
    request->deviceId = deviceId;
    request->trackId = quint16(params->getTrackId());
    request->timeAxis = params->getXAxisTimeFormat();
    request->relative = params->getXAxisRelative();
    request->left = params->getRangeLeft();
    request->right = params->getRangeRight();
    request->gapSecs = params->getCorrectGapsAfterSecs();
    request->gapY = params->getGapCorrectionValue();
    request->step = qMax(1u, params->getDownsamplingFactor());
    request->component = params->getVectorComponent();
    // Guarded pointers, because a series may be destroyed while the points are computed. An entry
    // that holds no object becomes null and is skipped later.
    for (const QVariant& entry : params->getSeries2D())
        request->series.append(QPointer<QObject>(entry.value<QObject*>()));
    return true;
}

// Reads the track and builds the points without touching a series. A return that leaves the
// outcome unset keeps LineResult's default; Clear empties the series, and Replace puts the new
// points in.
PlotterBackend::LineResult PlotterBackend::computeLine(const LineRequest& request)
{
    LineResult result;
    Measurement* m = request.measurement;
    if (!m->hasDeviceTrack(hex(request.deviceId), request.trackId))
        return result;
    Track* track = findTrack(m, request.deviceId, request.trackId);
    if (!track) {
        qDebug().noquote() << " Track " + hex(request.trackId) + " not found in tracklist in PlotterBackend update.";
        result.outcome = Outcome::Clear;
        return result;
    }

    // The window in signed 64 bits: both bounds 0 stand for the whole track.
    const qint64 min = track->getMinSampleNumber();
    const qint64 max = track->getMaxSampleNumber();
    qint64 left = request.left;
    qint64 right = request.right;
    if (left == 0 && right == 0) {
        left = min;
        right = max;
    }
    // A window wholly before sample 0 holds nothing of any track.
    if (right < 0) {
        result.outcome = Outcome::Clear;
        return result;
    }
    if (right < left)
        return result;
    constexpr qint64 lastNumber = std::numeric_limits<quint32>::max();
    // Only the reading range is clamped. For a window of -50 to 200, samples 0 to 200 are read,
    // while the builder keeps -50 as the place of a left gap point.
    const qint64 start = qMax<qint64>(left, 0);
    if (start > lastNumber)
        return result;
    const qint64 end = qMin(right, lastNumber);

    PlotLineBuilder::Settings s;
    s.startTimeMs = m->getStartTime().toMSecsSinceEpoch();
    s.rate = m->getSamplingRate();
    s.timeAxis = request.timeAxis;
    s.relative = request.relative;
    // Widened to 64 bits before multiplying. A limit of 2 seconds at 500 samples per second gives
    // 1000 samples; a rate of 0 gives 0, which switches gaps off.
    s.gapSamples = quint64(request.gapSecs) * s.rate;
    s.gapY = request.gapY;
    s.step = request.step;
    s.left = left;
    s.right = right;
    // The exchange lets one of several parallel jobs write the message while the others stay
    // quiet.
    if (s.timeAxis && s.rate == 0 && !zeroRateLogged.exchange(true))
        qDebug().noquote() << "Measurement " + hex(m->getMeasurementID())
                + " has no sampling rate: the time axis shows sample numbers.";

    // No sample of the track lies in the window: nothing to look up.
    if (start > max || end < min)
        return result;

    // Only the chunks of the window (and of its edge samples) are paged in, each while it is
    // read, and paged out again when the guard goes.
    TrackPageGuard paging(track);
    if (request.component >= 0) {
        // One component of a vector track (the three axes of a live stream in one track).
        if (track->getType() != Vector)
            return result;
        const auto pairs = track->getVectorSamplePairs(quint32(start), quint32(end));
        std::vector<quint32> numbers;
        std::vector<double> values;
        numbers.reserve(size_t(pairs.first.size()));
        values.reserve(size_t(pairs.first.size()));
        for (int i = 0; i < pairs.first.size() && i < pairs.second.size(); ++i) {
            // A sample with too few components is left out of both arrays, so numbers and values
            // stay paired.
            if (request.component < pairs.second.at(i).size()) {
                numbers.push_back(pairs.first.at(i));
                values.push_back(pairs.second.at(i).at(request.component));
            }
        }
        PlotLineBuilder builder(s, PlotLineBuilder::Neighbour(), PlotLineBuilder::Neighbour());
        builder.feed(numbers.data(), values.data(), numbers.size());
        if (builder.sampleCount() == 0)
            return result;
        result.outcome = Outcome::Replace;
        result.points = builder.finish();
        return result;
    }
    // The samples next to the window come first: the builder judges the pause before the
    // window's first sample from the left one as it is fed.
    PlotLineBuilder::Neighbour leftNeighbour;
    // A sample before the window exists only in this case, and left - 1 cannot fall below 0. With
    // samples 990 and 1005 and left at 1000, the search starts at 999 and goes left to 990.
    if (min < left) {
        bool exact = false;
        bool nearest = false;
        quint32 found = 0;
        const double value = track->getScalarSample(quint32(left - 1), &exact, &nearest,
                                                    std::numeric_limits<quint32>::max(), Track::Left, &found);
        if (exact || nearest)
            leftNeighbour = { true, found, value };
    }
    PlotLineBuilder::Neighbour rightNeighbour;
    if (right < max) {
        // The first sample after the window, also when it lies in a later chunk.
        track->visitScalarSamples(quint32(right + 1), quint32(max), [&](const quint32* n, const double* v, size_t) {
            // Only the first sample of the first span is wanted, so returning false ends the
            // visit.
            rightNeighbour = { true, n[0], v[0] };
            return false;
        });
    }
    PlotLineBuilder builder(s, leftNeighbour, rightNeighbour);
    track->visitScalarSamples(quint32(start), quint32(end), [&](const quint32* n, const double* v, size_t count) {
        builder.feed(n, v, count);
        return true;
    });
    // With no sample inside the window the neighbours alone draw no line.
    if (builder.sampleCount() == 0)
        return result;
    result.outcome = Outcome::Replace;
    result.points = builder.finish();
    return result;
}

// Runs in the record's thread, and touches only series that live there. The ticket is stored for
// Clear as well, so a late older result cannot refill an emptied series; an Unchanged result
// leaves no ticket behind.
void PlotterBackend::applyLine(QMutex* mutex, const LineRequest& request, const LineResult& result)
{
    if (result.outcome == Outcome::Unchanged)
        return;
    QMutexLocker lock(mutex);
    for (const QPointer<QObject>& entry : request.series) {
        QObject* object = entry.data();
        if (!object)
            continue; // destroyed while the points were built
        auto* series = qobject_cast<QXYSeries*>(object);
        if (!series || series->thread() != QThread::currentThread()) {
            qDebug() << " invalid line series to upate..." << object;
            continue;
        }
        if (!acceptTicket(series, request.ticket))
            continue; // a newer request filled it already
        if (result.outcome == Outcome::Clear)
            series->clear();
        else
            series->replace(result.points);
    }
}

// When this returns true, the caller must pass the record to deliver() with consume set, or it is
// never deleted. A record that fails the checks is deleted here; one already taken is left to its
// first user.
bool PlotterBackend::beginLine(PlotterBackendParameters* params, LineRequest* request)
{
    if (!params || !takeRecord(params))
        return false;
    if (prepareLine(params, request))
        return true;
    params->deleteLater();
    return false;
}

void PlotterBackend::updateXY(PlotterBackendParameters* params)
{
    LineRequest request;
    if (!beginLine(params, &request))
        return;
    // Computed in the calling thread, which is busy until the points are ready; only applying them
    // may be queued.
    const LineResult result = computeLine(request);
    deliver(params, [mutex = seriesMutex, request, result]() { applyLine(mutex.get(), request, result); }, true);
}

// The ticket is drawn in beginLine(), before the job starts, so the order of the calls decides
// which result stays, whatever order the pool finishes them in.
void PlotterBackend::updateXYParallel(PlotterBackendParameters* params)
{
    LineRequest request;
    if (!beginLine(params, &request))
        return;
    // The record stays in its thread, untouched by the job, until the result is applied there.
    startJob([this, params, request]() {
        const LineResult result = computeLine(request);
        deliver(params, [mutex = seriesMutex, request, result]() { applyLine(mutex.get(), request, result); }, true);
    });
}
