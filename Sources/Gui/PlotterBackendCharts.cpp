// The plotter backend's pie series, bar sets, 3-D scatter series and live plotters.
#include "Gui/PlotterBackend.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/PlotterBackendParameters.h"
#include "Gui/TrackPageGuard.h"
#include "Helper.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>
#include <QtCharts/QBarSet>
#include <QtCharts/QPieSeries>
#include <QtCharts/QPieSlice>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>

#include <limits>
#include <vector>

using namespace QtCharts;
using namespace QtDataVisualization;

namespace {

// Lower-case hexadecimal without prefix or padding: 255 gives "ff". Besides the log lines,
// updatePieSeries passes this text to hasDeviceTrack as the unit's id, so a change of format
// reaches further than the log.
QString hexText(quint64 value)
{
    return QString::number(value, 16);
}

// Upper end of a read over a whole track, and the distance limit handed to getVectorSample, where
// it stands for no limit.
constexpr quint32 kLastSampleNumber = std::numeric_limits<quint32>::max();

// Every scalar value of the track (pages in and out what it reads).
std::vector<double> allScalarValues(Track* track, std::vector<quint32>* numbers = nullptr)
{
    std::vector<double> values;
    // Has to be in place before the visit and outlive it, so it is declared ahead of the read.
    TrackPageGuard paging(track);
    // Samples arrive in blocks, and both vectors grow by the same count from each block, so entry
    // i of numbers belongs to entry i of the values.
    track->visitScalarSamples(0, kLastSampleNumber, [&](const quint32* n, const double* v, size_t count) {
        values.insert(values.end(), v, v + count);
        if (numbers)
            numbers->insert(numbers->end(), n, n + count);
        return true;
    });
    return values;
}

// The track list's modify lock for a scope.
class TrackListLock
{
public:
    // A null list is accepted and makes the guard do nothing, so callers can take the lock first
    // and test the list afterwards.
    explicit TrackListLock(TrackList* list) : m_list(list)
    {
        if (m_list)
            m_list->lock();
    }
    ~TrackListLock()
    {
        if (m_list)
            m_list->unlock();
    }
    // A copy would unlock the list a second time in its destructor.
    TrackListLock(const TrackListLock&) = delete;
    TrackListLock& operator=(const TrackListLock&) = delete;

private:
    // Not owned; the list has to outlive the guard.
    TrackList* m_list;
};

} // namespace

// ---- pie series ----

void PlotterBackend::updatePieSeries(PlotterBackendParameters* params)
{
    // A record that another update already holds is left alone here: that update deletes it, and a
    // second delete would hit a dead object.
    if (!params || !takeRecord(params))
        return;
    // Tracked by QPointer because the series may be destroyed in its own thread while the samples
    // are being read.
    QPointer<QPieSeries> pie(params->getSeriesPie());
    Measurement* m = nullptr;
    Track* track = nullptr;
    bool ready = checkParams(params);
    if (ready && !pie) {
        qDebug() << "invalid series passed to plotterbackend update, abort";
        ready = false;
    }
    const quint64 measurementId = params->getMeasurementId();
    const quint64 deviceId = params->getDeviceId();
    const quint16 trackId = quint16(params->getTrackId());
    if (ready) {
        m = findMeasurement(measurementId);
        if (!m) {
            qDebug().noquote() << "Measurement " + hexText(measurementId) + " not found in plotter backend, abort.";
            ready = false;
        }
    }
    // ready is still true only if the lookup above succeeded, so m is not null when the right-hand
    // side runs.
    if (ready && !m->hasDeviceTrack(hexText(deviceId), trackId)) {
        qDebug().noquote() << "Track " + hexText(trackId) + " not found from Device " + hexText(deviceId)
                + " in plotter backend, abort.";
        ready = false;
    }
    // Common exit of the failed checks: the record is consumed, the pie keeps its old slices and
    // pieSeriesUpdateComplete is not emitted. A track that turns out to be missing further down
    // empties the pie instead.
    if (!ready) {
        params->deleteLater();
        return;
    }
    track = findTrack(m, deviceId, trackId);
    if (!track) {
        qDebug().noquote() << " Track " + hexText(trackId) + " not found in tracklist in PlotterBackend update.";
        // The record itself is the context: the function runs in the record's thread, and the
        // final true has the record deleted afterwards. The pie is touched only if it lives in
        // that same thread.
        deliver(params, [mutex = seriesMutex, pie]() {
            QMutexLocker lock(mutex.get());
            if (pie && pie->thread() == QThread::currentThread())
                pie->clear();
        }, true);
        return;
    }

    // The whole track is the default window. Only a record with both ends at 0 keeps it; 0 to 500,
    // for example, is taken as given.
    qint64 left = track->getMinSampleNumber();
    qint64 right = track->getMaxSampleNumber();
    if (params->getRangeLeft() != 0 || params->getRangeRight() != 0) {
        left = params->getRangeLeft();
        right = params->getRangeRight();
    }
    QPair<QList<unsigned int>, QList<QVariantMap>> samples;
    // A window wholly before sample 0 holds nothing: the pie is emptied without a read.
    if (right >= 0 && left <= qint64(kLastSampleNumber)) {
        // Clamping comes before the narrowing to quint32, since a negative end would wrap to a
        // huge number: a window of -50 to 200 reads 0 to 200. The guard's scope ends with the
        // read, before the result is delivered.
        TrackPageGuard paging(track);
        samples = track->getVariantMapSamplePairs(quint32(qMax<qint64>(left, 0)),
                                                  quint32(qMin<qint64>(right, kLastSampleNumber)));
    }
    const QList<QVariantMap> maps = samples.second;
    // The function may run after the backend is gone, so it holds a share of the mutex and only a
    // guarded pointer to the backend.
    deliver(params, [self = QPointer<PlotterBackend>(this), mutex = seriesMutex, pie, maps]() {
        {
            // The inner scope releases the mutex before the completion signal. A directly
            // connected slot may then start another pie update without locking the same mutex
            // twice.
            QMutexLocker lock(mutex.get());
            if (!pie || pie->thread() != QThread::currentThread())
                return;
            pie->clear();
            // Each slice goes to the front: the last key of the last sample ends up first.
            for (const QVariantMap& map : maps) {
                // Keys come in ascending order within a sample. Samples {A, B} and then {C} end up
                // as C, B, A. The pie takes ownership of each slice.
                for (auto it = map.cbegin(); it != map.cend(); ++it)
                    pie->insert(0, new QPieSlice(it.key(), it.value().toDouble()));
            }
        }
        if (self)
            emit self->pieSeriesUpdateComplete();
    }, true);
}

// ---- bar sets ----

QPointer<QObject> PlotterBackend::prepareBarSet(QObject* obj, const QString& measurementIdStr,
                                                const QString& deviceIdStr, uint trackId, BarRequest* request)
{
    qDebug().noquote() << " update bar set " << obj
                       << " Measurement: " + measurementIdStr + " Device: " + deviceIdStr
            + " track: " + QString::number(trackId);
    const quint64 measurementId = Helper::quint64FromHexString(measurementIdStr);
    const quint64 deviceId = Helper::quint64FromHexString(deviceIdStr);
    if (deviceId == 0) {
        qDebug() << "invalid device id, abort";
        return nullptr;
    }
    // The cast gives null both for a null object and for one of another type, so one test covers
    // the two cases.
    auto* barSet = qobject_cast<QBarSet*>(obj);
    if (!barSet) {
        qDebug() << "invalid series passed to plotterbackend updateBarSet, abort";
        return nullptr;
    }
    Measurement* m = findMeasurement(measurementId);
    if (!m) {
        qDebug().noquote() << "Measurement " + hexText(measurementId) + " not found in plotter backend, abort.";
        return nullptr;
    }
    // The ticket is drawn in the calling thread once all checks have passed, so it reflects the
    // order of the requests, not the order in which jobs finish. If request 8 is applied before
    // request 7, acceptTicket turns 7 away and the newer bars stay.
    request->ticket = nextTicket.fetch_add(1);
    request->measurement = m;
    request->deviceId = deviceId;
    request->trackId = quint16(trackId);
    return QPointer<QObject>(barSet);
}

bool PlotterBackend::readBarValues(const BarRequest& request, QList<qreal>* values)
{
    // Runs in the caller's thread or in a pool job, so the result goes into the caller's list and
    // no bar set is touched here.
    TrackList* list = request.measurement->getTrackListConst(request.deviceId);
    // The list's modify lock keeps the track from being replaced while its values are copied.
    TrackListLock lock(list);
    Track* track = list ? list->getTrackById(request.trackId, false) : nullptr;
    if (!track) {
        qDebug().noquote() << " Track " + hexText(request.trackId) + " not found in tracklist in PlotterBackend update.";
        return false;
    }
    // The copy is complete before the lock is released at the end of the function; nothing
    // returned points into the track.
    const std::vector<double> all = allScalarValues(track);
    values->reserve(int(all.size()));
    for (double v : all)
        values->append(v);
    return true;
}

void PlotterBackend::applyBarSet(QMutex* mutex, QObject* object, quint64 ticket, bool found,
                                 const QList<qreal>& values)
{
    // Static, with the mutex passed in, so a posted result can still be applied after the backend
    // has been destroyed.
    QMutexLocker lock(mutex);
    auto* barSet = qobject_cast<QBarSet*>(object);
    // acceptTicket stands last because it records the ticket: a result refused for its type or
    // thread must not count as applied.
    if (!barSet || barSet->thread() != QThread::currentThread() || !acceptTicket(barSet, ticket))
        return;
    // A missing track empties the bar set, so the bars of an earlier track don't remain on screen.
    if (!found) {
        barSet->remove(0, barSet->count());
        return;
    }
    // One announcement for the whole refill: the chart redraws once.
    const bool blocked = barSet->blockSignals(true);
    barSet->remove(0, barSet->count());
    barSet->append(values);
    // Puts back the earlier state instead of plain false, so a block set by someone else stays in
    // force.
    barSet->blockSignals(blocked);
    // Sent by hand because append's own signal was blocked; without it, listeners would not learn
    // of the new values.
    emit barSet->valuesAdded(0, values.size());
}

void PlotterBackend::updateBarSet(QObject* obj, QString MeasurementIdStr, QString DeviceIdStr, uint trackId)
{
    // Checks, read and apply all happen in the calling thread, so the bars change only when that
    // is the bar set's own thread; otherwise applyBarSet returns without effect.
    BarRequest request;
    const QPointer<QObject> barSet = prepareBarSet(obj, MeasurementIdStr, DeviceIdStr, trackId, &request);
    if (!barSet)
        return;
    QList<qreal> values;
    const bool found = readBarValues(request, &values);
    applyBarSet(seriesMutex.get(), barSet.data(), request.ticket, found, values);
}

void PlotterBackend::updateBarSetParallel(QObject* obj, QString MeasurementIdStr, QString DeviceIdStr, uint trackId)
{
    BarRequest request;
    const QPointer<QObject> barSet = prepareBarSet(obj, MeasurementIdStr, DeviceIdStr, trackId, &request);
    if (!barSet)
        return;
    // Lives in the bar set's thread and carries the result there; gone once it did.
    auto* carrier = new QObject();
    // Has to happen here, in the thread that created the carrier: Qt lets an object be pushed only
    // from its current thread, and only if it has no parent.
    carrier->moveToThread(barSet->thread());
    // The job may use this because the destructor waits for running jobs. The function it posts
    // below may run later than that and therefore captures no backend pointer.
    startJob([this, request, barSet, carrier]() {
        QList<qreal> values;
        const bool found = readBarValues(request, &values);
        deliver(carrier, [mutex = seriesMutex, barSet, ticket = request.ticket, found, values]() {
            // Null by now if the bar set was destroyed while the job was reading; the result is
            // then dropped.
            if (barSet)
                applyBarSet(mutex.get(), barSet.data(), ticket, found, values);
        }, true);
    });
}

QVariantList PlotterBackend::getBarSeriesXAxis(QString MeasurementIdStr, QString DeviceIdStr, uint trackId)
{
    qDebug().noquote() << " update bar series x-axis for measurement: " + MeasurementIdStr + " Device: " + DeviceIdStr
            + " track: " + QString::number(trackId);
    QVariantList axis;
    const quint64 measurementId = Helper::quint64FromHexString(MeasurementIdStr);
    const quint64 deviceId = Helper::quint64FromHexString(DeviceIdStr);
    if (deviceId == 0) {
        qDebug() << "invalid device id, abort";
        return axis;
    }
    Measurement* m = findMeasurement(measurementId);
    if (!m) {
        qDebug().noquote() << "Measurement " + hexText(measurementId) + " not found in plotter backend, abort.";
        return axis;
    }
    TrackList* list = m->getTrackListConst(deviceId);
    // Taken before the lookup and held to the end, so the track can't be replaced between finding
    // it and copying its numbers.
    TrackListLock lock(list);
    Track* track = list ? list->getTrackById(quint16(trackId), false) : nullptr;
    if (!track) {
        qDebug().noquote() << " Track " + hexText(trackId) + " not found in tracklist in PlotterBackend update.";
        return axis;
    }
    std::vector<quint32> numbers;
    // The same read that fills the bars, so label i belongs to bar i as long as the track hasn't
    // changed between the two calls. The values themselves are not needed.
    allScalarValues(track, &numbers);
    axis.reserve(int(numbers.size()));
    for (quint32 n : numbers)
        axis.append(QVariant(uint(n)));
    return axis;
}

// ---- 3-D scatter series ----

void PlotterBackend::updateXYZ(PlotterBackendParameters* params)
{
    if (!params || !takeRecord(params))
        return;
    const QPointer<QAbstract3DSeries> series(params->getSeries3D());
    const quint64 measurementId = params->getMeasurementId();
    Measurement* m = nullptr;
    bool ready = checkParams(params);
    if (ready && !series) {
        qDebug() << "invalid series passed to plotterbackend update, abort";
        ready = false;
    }
    // The record hands out the base class of the 3-D series, so the concrete type has to be
    // checked before any reading starts.
    if (ready && !qobject_cast<QScatter3DSeries*>(series.data())) {
        qDebug() << "invalid series passed to plotterbackend update, abort" << series.data();
        ready = false;
    }
    if (ready) {
        m = findMeasurement(measurementId);
        if (!m) {
            qDebug().noquote() << "Measurement " + hexText(measurementId) + " not found in plotter backend, abort.";
            ready = false;
        }
    }
    if (!ready) {
        params->deleteLater();
        return;
    }

    const quint64 deviceId = params->getDeviceId();
    const quint16 ids[3] = { quint16(params->getTrackXId()), quint16(params->getTrackYId()),
                             quint16(params->getTrackZId()) };
    Track* tracks[3] = { nullptr, nullptr, nullptr };
    for (int axis = 0; axis < 3; ++axis)
        tracks[axis] = findTrack(m, deviceId, ids[axis]);
    // With a track missing, nothing is read, the point count below becomes 0 and the series is
    // emptied instead of keeping old points.
    const bool complete = tracks[0] && tracks[1] && tracks[2];
    if (!complete)
        qDebug().noquote() << "Measurement " + hexText(measurementId) + " has not all required tracks for updateXYZ.";
    // Samples pair up by their position in each track, not by sample number.
    std::vector<double> values[3];
    if (complete) {
        for (int axis = 0; axis < 3; ++axis)
            values[axis] = allScalarValues(tracks[axis]);
    }
    // The shortest track sets the number of points: sizes 100, 98 and 100 give 98, and the surplus
    // samples are left out.
    const size_t n = std::min({ values[0].size(), values[1].size(), values[2].size() });
    auto* items = new QScatterDataArray(int(n));
    for (size_t i = 0; i < n; ++i)
        (*items)[int(i)].setPosition(QVector3D(float(values[0][i]), float(values[1][i]), float(values[2][i])));
    deliver(params, [series, items]() {
        auto* scatter = qobject_cast<QScatter3DSeries*>(series.data());
        // This function owns the array until a proxy takes it, so it must free it when the series
        // is gone or lives in another thread.
        if (!scatter || scatter->thread() != QThread::currentThread()) {
            delete items;
            return;
        }
        // The series owns its new proxy and discards the old one; the items go over in one.
        auto* proxy = new QScatterDataProxy();
        scatter->setDataProxy(proxy);
        // From here on the proxy owns the array.
        proxy->resetArray(items);
    }, true);
}

// ---- live plotters ----

void PlotterBackend::startUpdateExternalPlottersQml(QString measurementIdString, uint interval)
{
    {
        // The id is written in the caller's thread and read by the timer slot in the backend's
        // thread.
        QMutexLocker lock(&externalMutex);
        this->measurementIdString = measurementIdString;
    }
    // A QTimer may be started and stopped only in its own thread, so the call is passed to the
    // backend's thread; it runs at once if the caller is already there.
    QMetaObject::invokeMethod(this, [this, interval]() {
        if (!externalPlotterUpdateTimer)
            return;
        // The limit is applied before the conversion, since a uint above the int range would turn
        // negative: 3000000000 becomes 2147483647.
        externalPlotterUpdateTimer->setInterval(int(qMin<uint>(interval, uint(std::numeric_limits<int>::max()))));
        // Starting a timer that is already running restarts it with the new interval.
        externalPlotterUpdateTimer->start();
    });
}

void PlotterBackend::stopUpdateExternalPlotters()
{
    // Passed to the timer's thread as in the start call. The stored measurement id is kept.
    QMetaObject::invokeMethod(this, [this]() {
        if (externalPlotterUpdateTimer)
            externalPlotterUpdateTimer->stop();
    });
}

void PlotterBackend::updateExternalPlotters()
{
    QString id;
    {
        // Only the copy is made under the lock; the reads and signals that follow run without it.
        QMutexLocker lock(&externalMutex);
        id = measurementIdString;
    }
    updateExternalPlottersQml(id, 0);
}

void PlotterBackend::updateExternalPlottersQml(QString MeasurementIdString, double sampleNumber)
{
    updateExternalPlotters(Helper::quint64FromHexString(MeasurementIdString),
                           PlotterBackendParameters::sampleFromQml(sampleNumber));
}

void PlotterBackend::updateExternalPlotters(quint64 measurementId, qint64 sampleNumber)
{
    Measurement* m = findMeasurement(measurementId);
    if (!m)
        return;
    qint64 number = sampleNumber;
    // Cleared at the first vector track, whose last sample then serves the whole call. If that
    // track ends at 5000 and the next at 4990, the second is read at 4990.
    bool fromEnd = sampleNumber == 0;
    for (quint64 serial : m->getDeviceSerialsInMeasurement()) {
        TrackList* list = m->getTrackListConst(serial);
        if (!list)
            continue;
        for (Track* track : list->getAllTracks()) {
            if (!track || track->getType() != Vector)
                continue;
            const qint64 first = track->getMinSampleNumber();
            const qint64 last = track->getMaxSampleNumber();
            if (fromEnd) {
                number = last;
                fromEnd = false;
            }
            // The nearest sample at any distance: a number outside the track takes its end.
            const quint32 at = quint32(qBound(first, number, last));
            const QList<double> values = track->getVectorSample(at, nullptr, nullptr, kLastSampleNumber, QList<double>());
            // Reports the common number, not the sample actually read, so all signals of one call
            // carry the same sample number.
            emit vectorSample(serial, track->getTrackId(), number, values);
        }
    }
}
