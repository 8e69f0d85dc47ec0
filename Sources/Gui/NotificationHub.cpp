/*
 * Carries progress and messages from the code that does the work to the receivers of its signals.
 * The send functions clamp or pass a value and emit in the calling thread; processing states alone
 * are moved to the hub's thread first, because they become its children. Failed saves enter
 * through a hook that the constructor installs and the destructor removes. The instance lives in
 * an atomic pointer, with one mutex for creation and another for deletion.
 */
#include "NotificationHub.h"

#include "Datalayer/ProcessingState.h"
#include "Datalayer/Storable.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

std::atomic<NotificationHub*> NotificationHub::m_Instance { nullptr };

NotificationHub* NotificationHub::instance()
{
    NotificationHub* hub = m_Instance.load();
    if (hub)
        return hub;
    static QMutex creationMutex;
    QMutexLocker l(&creationMutex);
    // Another thread may have created the hub between the first load and the lock, so the pointer
    // is read again; otherwise two hubs could be made.
    hub = m_Instance.load();
    if (!hub) {
        hub = new NotificationHub();
        m_Instance.store(hub);
    }
    return hub;
}

QMutex& NotificationHub::dropMutex()
{
    static QMutex mutex;
    return mutex;
}

void NotificationHub::drop()
{
    QMutexLocker l(&dropMutex());
    // The pointer is emptied before the delete, so a failed-save report that gets the lock next
    // finds null and drops its text.
    NotificationHub* hub = m_Instance.exchange(nullptr);
    delete hub;
}

NotificationHub::NotificationHub()
    : QObject(nullptr)
{
    // Failed saves of stored objects reach the screens from now on. The hook runs in the saving
    // thread under the object's lock: it only copies texts and emits (queued to the screens).
    Storable::setSaveFailureHook([](Storable* object, const QString& fileName, Storable::SaveFailure cause) {
        reportFailedSave(object ? object->entityName() : QString(), fileName, int(cause));
    });
}

NotificationHub::~NotificationHub()
{
    Storable::setSaveFailureHook(nullptr);
}

// The hub is looked up here rather than captured by the hook, so a report that finds no instance
// is dropped. Slots connected directly to error() run with the drop lock held and must not call
// drop(), because the mutex is not recursive.
void NotificationHub::reportFailedSave(const QString& entity, const QString& fileName, int cause)
{
    QString text;
    switch (Storable::SaveFailure(cause)) {
    case Storable::SaveFailure::OpenFailed:
        text = tr("Could not open %1 file for saving: %2").arg(entity, fileName);
        break;
    case Storable::SaveFailure::WriteFailed:
        text = tr("Could not write %1 file: %2").arg(entity, fileName);
        break;
    case Storable::SaveFailure::RefusedAfterFailedLoad:
        text = tr("%1 file was not overwritten because it could not be read: %2").arg(entity, fileName);
        break;
    }
    // Under the drop lock, so the hub cannot be deleted while it emits.
    QMutexLocker l(&dropMutex());
    if (NotificationHub* hub = m_Instance.load())
        emit hub->error(text);
}

// The markers are compared exactly, and before the range tests, which would otherwise turn 2 into
// 1 and -1 into 0. For example, 1.5 becomes 1 and -0.5 becomes 0.
double NotificationHub::clampProgress(double progress)
{
    if (progress == 2.0 || progress == -1.0)
        return progress;
    if (progress < 0.0)
        return 0.0;
    if (progress > 1.0)
        return 1.0;
    return progress;
}

void NotificationHub::sendProgressRecord(QString InfoString, double Progress)
{
    emit progressRecord(InfoString, clampProgress(Progress));
}

void NotificationHub::sendProgressConfig(QString InfoString, double Progress)
{
    emit progressConfig(InfoString, clampProgress(Progress));
}

void NotificationHub::sendProgressConnection(QString InfoString, double Progress)
{
    emit progressConnection(InfoString, clampProgress(Progress));
}

void NotificationHub::sendProgressIO(QString InfoString, double Progress)
{
    emit progressIO(InfoString, clampProgress(Progress));
}

// Not clamped, since the negative end markers must reach the receiver unchanged.
void NotificationHub::sendProgressUpload(QString InfoString, double Progress, double speed)
{
    qDebug().noquote() << "notif: progress upload: " + QString::number(Progress, 'g', 6);
    emit progressUpload(InfoString, Progress, speed);
}

void NotificationHub::sendProgressProcess(QString InfoString, double Progress)
{
    qDebug().noquote() << "notif: progress process: " + QString::number(Progress, 'g', 6);
    emit progressProcess(InfoString, Progress);
}

void NotificationHub::sendProgressFwUpdate(QString InfoString, float Progress, float devices)
{
    emit progressFwUpdate(InfoString, double(Progress), double(devices));
}

void NotificationHub::sendUpdatableDevices(int numberOfDevices, QString newFirmware)
{
    emit updatableDevices(numberOfDevices, newFirmware);
}

void NotificationHub::sendProgressUploadAborted(quint64 deviceId, quint64 measurementId)
{
    Q_UNUSED(deviceId)
    Q_UNUSED(measurementId)
    sendProgressUpload(tr("Upload done"), 1.0, 0.0);
}

void NotificationHub::sendProgressKEVROUploadIncomplete(QString errorMessage)
{
    sendProgressUpload(errorMessage, -1.0, 0.0);
}

void NotificationHub::sendProgressMeasurementNotFound()
{
    sendProgressUpload(tr("No data to upload. Measurement not found or all devices offline."), -2.0, 0.0);
}

void NotificationHub::sendNewProcessingState(int kitsProcessed, int kitsTotal, QMap<QString, QString> currentlyProcessedKits)
{
    // The state objects are children of the hub, so they are made in the hub's thread.
    if (QThread::currentThread() != thread()) {
        // The lambda holds copies of the arguments, and the repeated call then passes the thread
        // test. Being posted to the hub, it is discarded if the hub is deleted first.
        QMetaObject::invokeMethod(this, [this, kitsProcessed, kitsTotal, currentlyProcessedKits]() {
            sendNewProcessingState(kitsProcessed, kitsTotal, currentlyProcessedKits);
        }, Qt::QueuedConnection);
        return;
    }

    QList<QObject*> states;
    for (auto it = currentlyProcessedKits.cbegin(); it != currentlyProcessedKits.cend(); ++it)
        states.append(new ProcessingState(this, it.key(), it.value()));
    // The map yields the kits in key order, so they are sorted before they are sent.
    std::sort(states.begin(), states.end(), &ProcessingState::lowerProgressThan);
    emit newProcessingState(kitsProcessed, kitsTotal, states);
    // Processors report every 250 ms; the list is read only while the signal is handled, so it
    // must not pile up under the hub for the length of a processing run.
    for (QObject* state : states)
        state->deleteLater();
}
