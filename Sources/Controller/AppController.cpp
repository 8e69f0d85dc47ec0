/*
 * Queues messages for units, sends them, hands incoming frames to the engines that own waiting
 * messages and disposes of finished ones. Engines share the scheduled, active and listening lists,
 * each a map from unit serial to a list, and getController() tells whose a message is.
 * scheduleMessage() appends to a unit's queue, the send tick moves the head into the active list,
 * and an answer, failure or abort takes it out again. One engine receives the unit traffic and
 * passes it on through forEachOwner(). Where both list mutexes are held, scheduledMessageMutex is
 * taken before activeMessageMutex.
 */
#include "AppController.h"

#include "Communication/Messages/Message.h"
#include "Controller/DeviceManager.h"
#include "Controller/MessageEnginesIdle.h"
#include "Controller/MessageLists.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Log/LoggingCategories.h"

#include <QDebug>
#include <QMutexLocker>
#include <QThread>

AppController* AppController::devManagerSlotsConnected = nullptr;
// Above zero while some engine is parsing a frame. A message that ends then is taken out by
// checkPendingMessagesPrivate(); at zero messageDone() and messageFailed() have to see to it
// themselves.
int AppController::answerHandlingDepth = 0;

namespace {

// Calls `handle` once for each engine owning a message of the unit's list in `map`, in list
// order (snapshot); a message an earlier owner's handling took out of the list is passed over.
template <typename Handle>
void forEachOwner(QMap<quint64, QList<Message*>*>* map, quint64 serial, Handle handle)
{
    QList<Message*>* list = map->value(serial, nullptr);
    if (!list)
        return;
    // Handling a message can change or delete the list, so the walk uses a copy and looks the list
    // up again before it touches a message pointer.
    const QList<Message*> snapshot = *list;
    QList<AppController*> owners;
    for (Message* message : snapshot) {
        QList<Message*>* now = map->value(serial, nullptr);
        if (!now || !now->contains(message))
            continue;
        AppController* owner = message->getController();
        // With the messages A1, B1, A2 in the list, A is called with A1 and B with B1; A2 is
        // passed over, because A's handler goes through its other messages itself.
        if (!owner || owners.contains(owner))
            continue;
        owners.append(owner);
        handle(owner, message);
    }
}

} // namespace

AppController::AppController(DeviceManager* manager, MeasurementController* measurements, QObject* parent)
    : QObject(parent)
    , devManager(manager)
    , measurementController(measurements)
{
    MessageLists* lists = MessageLists::instance();
    activeMessageList = lists->getActiveMessageList();
    scheduledMessageList = lists->getScheduledMessageList();
    listeningMessageList = lists->getListeningMessageList();

    // Set up but not started: the tick runs while there is something to send, see
    // updateSendTick().
    scheduleTimer.setInterval(sendTickIntervalMs);
    connect(&scheduleTimer, &QTimer::timeout, this, &AppController::sendScheduledMessages);

    // Only the first engine receives the unit traffic; it hands every frame to the owners.
    if (!devManagerSlotsConnected && devManager) {
        // The role lasts until this engine's destructor clears the pointer; an engine built with a
        // manager after that takes it over.
        devManagerSlotsConnected = this;
        connect(devManager, &DeviceManager::deviceDisconnected, this, &AppController::clearMessageLists,
                Qt::UniqueConnection);
        connect(devManager, &DeviceManager::receivedMessageFromDevice, this,
                &AppController::receivedMessageFromDevice, Qt::UniqueConnection);
        connect(devManager, &DeviceManager::receivedDataFromDevice, this, &AppController::receivedDataFromDevice,
                Qt::UniqueConnection);
    }

    // Named while the base part is built, so every engine's thread carries the base name.
    liveParseThread = new QThread();
    liveParseThread->setObjectName(QStringLiteral("liveParseThread_") + QLatin1String(metaObject()->className()));
    liveParseThread->start(QThread::InheritPriority);
}

AppController::~AppController()
{
    scheduleTimer.stop();
    // Messages this engine owns must not outlive it in the shared lists: another engine would
    // hand them to an owner that is gone.
    QList<Message*> owned;
    for (auto* map : { scheduledMessageList, activeMessageList, listeningMessageList }) {
        for (QList<Message*>* list : qAsConst(*map)) {
            // Backwards, so that takeAt() does not shift entries still to be visited.
            for (int i = list->size() - 1; i >= 0; --i) {
                if (list->at(i)->getController() == this)
                    owned.append(list->takeAt(i));
            }
        }
    }
    for (Message* message : qAsConst(owned))
        releaseSilently(message);
    if (devManagerSlotsConnected == this)
        devManagerSlotsConnected = nullptr;
    // Deferred deletions of listening messages run as the thread finishes.
    liveParseThread->quit();
    // A thread that does not stop in time is left undeleted, because deleting a running QThread
    // ends the program.
    if (liveParseThread->wait(liveParseThreadStopMs))
        delete liveParseThread;
    else
        qWarning().noquote() << " live parse thread of " << metaObject()->className() << " did not stop";
}

// ---- lists ----

QList<Message*>* AppController::listIn(QMap<quint64, QList<Message*>*>* map, quint64 serial, const char* created)
{
    // A list is created on first use and stays in its map when it runs empty. FlushAllMessages()
    // deletes the active and scheduled ones, so a pointer from here must not be kept across calls
    // that may run other slots.
    QList<Message*>* list = map->value(serial, nullptr);
    if (!list) {
        list = new QList<Message*>();
        map->insert(serial, list);
        qDebug().noquote() << QLatin1String(created) + hex(serial);
    }
    return list;
}

QList<Message*>* AppController::scheduledMessages(quint64 serial)
{
    return listIn(scheduledMessageList, serial, " Created new scheduled message list for device: ");
}

QList<Message*>* AppController::activeMessages(quint64 serial)
{
    return listIn(activeMessageList, serial, " Created new active message list for device: ");
}

QList<Message*>* AppController::listeningMessages(quint64 serial)
{
    return listIn(listeningMessageList, serial, " Created new message list for device: ");
}

bool AppController::takeFrom(QMap<quint64, QList<Message*>*>* map, quint64 serial, Message* message)
{
    QList<Message*>* list = map->value(serial, nullptr);
    // True for the one caller that really removed the message, which is then the one to dispose of
    // it; this keeps a message from being disposed of twice.
    return list && list->removeOne(message);
}

void AppController::releaseSilently(Message* message)
{
    // With every connection cut, nothing that disposalHook() emits reaches a receiver.
    QObject::disconnect(message, nullptr, nullptr, nullptr);
    message->disposalHook();
}

void AppController::dispose(const QList<Message*>& messages)
{
    for (int i = messages.size() - 1; i >= 0; --i) {
        qDebug() << " remove message: " << messages.at(i) << " from list ";
        messages.at(i)->disposalHook();
    }
}

void AppController::disposeDropped(const QList<Message*>& messages)
{
    for (int i = messages.size() - 1; i >= 0; --i) {
        Message* message = messages.at(i);
        AppController* owner = message->getController();
        // A message that was never sent has no connections yet, as send() makes them. They are
        // made here so that its owner hears what disposalHook() reports.
        if (owner && !message->slotsConnected()) {
            owner->connectMessageSlots(message);
            message->setSlotsConnected(true);
        }
        qDebug() << " remove message: " << message << " from list ";
        message->disposalHook();
    }
}

int AppController::numberOfScheduledMessages()
{
    QMutexLocker lock(&scheduledMessageMutex);
    int count = 0;
    for (QList<Message*>* list : qAsConst(*scheduledMessageList))
        count += list->size();
    return count;
}

quint64 AppController::numberOfActiveMessages()
{
    QMutexLocker lock(&activeMessageMutex);
    quint64 count = 0;
    for (QList<Message*>* list : qAsConst(*activeMessageList))
        count += quint64(list->size());
    return count;
}

void AppController::updateNumberOfTasks()
{
    quint64 sum = 0;
    {
        QMutexLocker scheduled(&scheduledMessageMutex);
        QMutexLocker active(&activeMessageMutex);
        for (QList<Message*>* list : qAsConst(*activeMessageList)) {
            for (Message* message : qAsConst(*list))
                sum += message->iterationsLeft();
        }
        for (QList<Message*>* list : qAsConst(*scheduledMessageList)) {
            for (Message* message : qAsConst(*list))
                sum += message->iterationsLeft();
        }
    }
    // Emitted after the locks are released, since a slot may call back into methods that take
    // them. Sums above INT_MAX are reported as INT_MAX.
    emit numberOfMessagesChanged(int(qMin<quint64>(sum, quint64(INT_MAX))));
}

// ---- scheduling and sending ----

bool AppController::scheduleMessage(Message* message, bool flushOldCommands)
{
    if (!message)
        return false;
    message->setController(this);
    qDebug().noquote() << " schedule message " << message->metaObject()->className() << " for controller "
                       << metaObject()->className();
    const quint64 serial = message->getDeviceSerial();
    // Serial 0 names no unit. When the unit is unknown or offline the message has been released by
    // the time false is returned, so the caller must not touch it again.
    VereravuZuvoro* unit = devManager && serial != 0 ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!unit || !unit->isOnline()) {
        qDebug().noquote() << "Device with serial " + hex(serial) + " unknown or offline for message: "
                + QLatin1String(message->metaObject()->className());
        // Its callers ignore the refusal: the engine releases it.
        releaseSilently(message);
        return false;
    }

    if (flushOldCommands) {
        QList<Message*> dropped;
        {
            QMutexLocker scheduled(&scheduledMessageMutex);
            QMutexLocker active(&activeMessageMutex);
            QList<Message*>* sent = activeMessages(serial);
            QList<Message*>* queue = scheduledMessages(serial);
            // Takes the messages of all engines, not just this one, but for this unit alone.
            dropped = *sent + *queue;
            sent->clear();
            queue->clear();
        }
        // Reported before the new message is queued: an owner that ends its work on the report
        // (a set-up that fails and disposes of its own messages) must not take the new one along.
        disposeDropped(dropped);
        devManager->clearDeviceDataBuffers(serial);
    }
    {
        QMutexLocker scheduled(&scheduledMessageMutex);
        // Looked up again, because a slot run by disposeDropped() may have deleted the lists.
        scheduledMessages(serial)->append(message);
    }
    updateNumberOfTasks();
    // Nothing is written within this call: the next pass of sendScheduledMessages() takes the
    // message up.
    startSendTick();
    return true;
}

void AppController::sendMessageAndListenForAnswer(Message* message, bool isARetry)
{
    send(message, isARetry);
}

bool AppController::send(Message* message, bool isARetry)
{
    message->setController(this);
    message->setIsARetry(isARetry);
    const quint64 serial = message->getDeviceSerial();
    // A false result leaves the message where it is, undisposed and with no connection made; the
    // caller decides what becomes of it.
    if (serial == 0)
        return false;
    VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!unit || !unit->isOnline()) {
        qDebug().noquote() << "Device with serial " + hex(serial) + " unknown or offline for message: "
                + message->getCommandToken();
        return false;
    }
    if (!message->slotsConnected()) {
        connectMessageSlots(message);
        message->setSlotsConnected(true);
    }
    const QByteArray frame = message->Compose();
    devManager->writeToDevice(serial, frame, message->awaitsAnswer());
    qDebug().noquote() << "Message " << message << " " << message->getCommandToken() << " was written to device "
                       << hex(serial);
    message->startRetryTimer();
    message->written(isARetry);
    // Locked after the write and the message's own calls, so that slots they trigger can take the
    // mutex.
    QMutexLocker active(&activeMessageMutex);
    QList<Message*>* sent = activeMessages(serial);
    // A re-sent message is still in the list and must not be entered twice.
    if (!sent->contains(message))
        sent->append(message);
    return true;
}

void AppController::removeScheduledMessage(Message* message)
{
    {
        // The lock ends with this block, because updateNumberOfTasks() takes the same mutex.
        QMutexLocker lock(&scheduledMessageMutex);
        takeFrom(scheduledMessageList, message->getDeviceSerial(), message);
    }
    updateNumberOfTasks();
}

void AppController::sendScheduledMessages()
{
    // One pass over the units that have a queue list: due re-sends first, then at most one new
    // message per unit.
    const QList<quint64> serials = scheduledMessageList->keys();
    for (quint64 serial : serials) {
        // Re-sends first, whichever engine sent the message before.
        if (QList<Message*>* sent = activeMessageList->value(serial, nullptr)) {
            const QList<Message*> snapshot = *sent;
            for (Message* message : snapshot) {
                if (message->getController() && message->wantsToRetry())
                    send(message, true);
            }
        }
        QList<Message*>* queue = scheduledMessageList->value(serial, nullptr);
        if (!queue || queue->isEmpty())
            continue;
        QList<Message*>* sent = activeMessageList->value(serial, nullptr);
        if (sent && sent->size() >= maxActiveMessages)
            continue;
        // Only the head, and only by its owner: nothing overtakes it. An aborted head is
        // disposed of instead of being sent.
        Message* head = queue->first();
        while (head->getController() == this && head->wantsToAbort()) {
            removeScheduledMessage(head);
            head->disposalHook();
            // disposalHook() may have led to a flush that deleted the list, hence the new lookup.
            queue = scheduledMessageList->value(serial, nullptr);
            if (!queue || queue->isEmpty())
                break;
            head = queue->first();
        }
        if (!queue || queue->isEmpty())
            continue;
        // A head of another engine waits for that engine's pass and holds back this engine's
        // messages behind it, which keeps the unit's messages in order.
        if (head->getController() != this || head->wantsToAbort())
            continue;
        // Sent before it leaves the queue: for a moment the message is in both lists, so the
        // counts do not fall to zero and checkIdle() cannot report idle in between.
        const bool written = send(head, false);
        removeScheduledMessage(head);
        // Reached when the unit has gone offline since the message was queued.
        if (!written)
            disposeDropped({ head });
    }
    updateSendTick();
}

void AppController::setSendTickEnabled(bool enabled)
{
    // Switching off stops the timer and keeps the queues; a direct call of sendScheduledMessages()
    // still sends.
    sendTickEnabled = enabled;
    if (enabled)
        startSendTick();
    else
        scheduleTimer.stop();
}

void AppController::startSendTick()
{
    if (sendTickEnabled && !scheduleTimer.isActive())
        scheduleTimer.start();
}

void AppController::updateSendTick()
{
    // The tick goes on for queued messages of this engine and for a due re-send of any engine, as
    // sendScheduledMessages() makes both. Queued messages of other engines are left to their own
    // timers.
    bool needed = false;
    for (QList<Message*>* queue : qAsConst(*scheduledMessageList)) {
        for (Message* message : qAsConst(*queue)) {
            if (message->getController() == this) {
                needed = true;
                break;
            }
        }
        if (needed)
            break;
    }
    if (!needed) {
        for (QList<Message*>* sent : qAsConst(*activeMessageList)) {
            for (Message* message : qAsConst(*sent)) {
                if (message->wantsToRetry()) {
                    needed = true;
                    break;
                }
            }
            if (needed)
                break;
        }
    }
    if (needed)
        startSendTick();
    else
        scheduleTimer.stop();
}

void AppController::connectMessageSlots(Message* message)
{
    connect(message, &Message::messageDone, this, &AppController::messageDone, Qt::UniqueConnection);
    connect(message, &Message::messageFailed, this, &AppController::messageFailed, Qt::UniqueConnection);
    connect(message, &Message::messageAborted, this, &AppController::messageAborted, Qt::UniqueConnection);
    connect(message, &Message::messageTimeout, this, &AppController::messageTimeout, Qt::UniqueConnection);
}

// ---- answers ----

void AppController::receivedMessageFromDevice(quint64 DeviceSerial, QByteArray dataReceived)
{
    if (DeviceSerial == 0)
        return;
    checkPendingMessages(DeviceSerial, dataReceived);
}

void AppController::checkPendingMessages(quint64 serial, const QByteArray& frame)
{
    forEachOwner(activeMessageList, serial, [&](AppController* owner, Message* message) {
        qDebug().noquote() << " controller " << metaObject()->className() << " check message: "
                           << message->metaObject()->className();
        owner->checkPendingMessagesPrivate(serial, frame);
    });
}

void AppController::checkPendingMessagesPrivate(quint64 serial, const QByteArray& frame)
{
    QList<Message*> removal;
    QList<Message*> reschedule;
    if (QList<Message*>* sent = activeMessageList->value(serial, nullptr)) {
        const QList<Message*> snapshot = *sent;
        // Results emitted by tryToParse() now find the depth above zero and leave the removal to
        // this method, so the message is not disposed of while it is still being parsed.
        ++answerHandlingDepth;
        for (Message* message : snapshot) {
            if (message->getController() != this || message->getDeviceSerial() != serial)
                continue;
            bool remove = false;
            if (message->wantsToAbort()) {
                remove = true;
            } else if (message->tryToParse(frame)) {
                if (message->done())
                    remove = true;
                else if (message->reschedule())
                    reschedule.append(message);
            }
            if (message->failed())
                remove = true;
            if (remove) {
                removal.append(message);
                // Failure wins over a repeat that was noted just before.
                reschedule.removeOne(message);
            }
        }
        --answerHandlingDepth;
    }
    // Taken out under the lock, disposed of after it: a result slot may call back in.
    QList<Message*> toDispose;
    {
        QMutexLocker lock(&activeMessageMutex);
        for (Message* message : qAsConst(removal)) {
            // A message that a slot has meanwhile taken out belongs to whoever took it.
            if (takeFrom(activeMessageList, serial, message))
                toDispose.append(message);
        }
    }
    for (Message* message : qAsConst(toDispose))
        message->disposalHook();
    // Takes the message out of the active list before queueing it at the end of the unit's queue,
    // behind what was already waiting there. If the unit is offline, scheduleMessage() releases
    // it.
    for (Message* message : qAsConst(reschedule)) {
        bool taken = false;
        {
            QMutexLocker lock(&activeMessageMutex);
            taken = takeFrom(activeMessageList, serial, message);
        }
        if (taken)
            scheduleMessage(message, false);
    }
    // In this order messages queued by idleHook() or an isIdle slot can go out at once with the
    // last call, without waiting for a tick.
    updateNumberOfTasks();
    checkIdle();
    sendScheduledMessages();
}

void AppController::checkIdle()
{
    // Counts the messages of all engines and units, so one busy unit keeps every engine from being
    // idle. Listening messages do not count.
    if (numberOfScheduledMessages() != 0 || numberOfActiveMessages() != 0)
        return;
    idleHook();
    qDebug().noquote() << " Appcontroller " << metaObject()->className() << " is idle ";
    emit isIdle();
    // The idle hook or an isIdle slot may have queued new messages.
    if (numberOfScheduledMessages() == 0 && numberOfActiveMessages() == 0)
        MessageEnginesIdle::instance()->report();
}

// Empty here; checkIdle() calls it before emitting isIdle and counts the messages again
// afterwards, so it may queue new ones.
void AppController::idleHook() {}

// ---- listening messages ----

void AppController::addListeningMessage(Message* message)
{
    if (!message)
        return;
    QList<Message*>* list = listeningMessages(message->getDeviceSerial());
    // Registered once: a second registration would have to move it from a thread it left.
    if (list->contains(message))
        return;
    message->setController(this);
    message->registerWorkerThread(liveParseThread, QStringLiteral("liveParsingThread"));
    qCDebug(vkThreading) << "liveParsingThread: " << liveParseThread;
    list->append(message);
}

void AppController::receivedDataFromDevice(quint64 DeviceSerial, QByteArray dataReceived)
{
    if (DeviceSerial == 0)
        return;
    checkListeningMessages(DeviceSerial, dataReceived);
}

void AppController::checkListeningMessages(quint64 serial, const QByteArray& bytes)
{
    forEachOwner(listeningMessageList, serial,
                 [&](AppController* owner, Message*) { owner->checkListeningMessagesPrivate(serial, bytes); });
}

void AppController::checkListeningMessagesPrivate(quint64 serial, const QByteArray& bytes)
{
    QList<Message*>* list = listeningMessageList->value(serial, nullptr);
    if (!list)
        return;
    const QList<Message*> snapshot = *list;
    for (Message* message : snapshot) {
        // Parsing or removing an earlier message may have changed the lists, so membership is
        // checked before the pointer is used.
        QList<Message*>* now = listeningMessageList->value(serial, nullptr);
        if (!now || !now->contains(message))
            continue;
        if (message->getController() == this && message->getDeviceSerial() == serial)
            message->tryToParseStream(bytes);
        if (message->done())
            removeListeningMessage(message);
    }
}

void AppController::removeListeningMessage(Message* message)
{
    // A message that is not in the list is left alone, neither disposed of nor counted anew.
    if (!message || !takeFrom(listeningMessageList, message->getDeviceSerial(), message))
        return;
    message->disposalHook();
    updateNumberOfTasks();
}

// ---- clearing ----

void AppController::clearMessageList(QList<Message*>* listToDelete)
{
    if (!listToDelete)
        return;
    qDebug().noquote() << " deleting all elements of list: ";
    const QList<Message*> messages = *listToDelete;
    // Emptied before the disposal, so a slot that looks at the list no longer finds messages that
    // are going away.
    listToDelete->clear();
    dispose(messages);
}

void AppController::clearMessageLists(quint64 deviceSerial)
{
    qDebug().noquote() << " Clearing message lists: " + hex(deviceSerial);
    // All three lists are emptied before any message is disposed of.
    QList<Message*> active;
    QList<Message*> listening;
    QList<Message*> scheduled;
    {
        // Swapping leaves the emptied lists in their maps, so pointers to them stay valid, unlike
        // in FlushAllMessages().
        QMutexLocker scheduledLock(&scheduledMessageMutex);
        QMutexLocker activeLock(&activeMessageMutex);
        if (QList<Message*>* list = activeMessageList->value(deviceSerial, nullptr))
            active.swap(*list);
        if (QList<Message*>* list = listeningMessageList->value(deviceSerial, nullptr))
            listening.swap(*list);
        if (QList<Message*>* list = scheduledMessageList->value(deviceSerial, nullptr))
            scheduled.swap(*list);
    }
    disposeDropped(active);
    // Listening messages go without the connecting step of disposeDropped(), as
    // addListeningMessage() does not connect the result slots either.
    dispose(listening);
    disposeDropped(scheduled);
    updateNumberOfTasks();
}

void AppController::FlushAllMessages()
{
    QList<Message*> scheduled;
    QList<Message*> active;
    {
        QMutexLocker scheduledLock(&scheduledMessageMutex);
        QMutexLocker activeLock(&activeMessageMutex);
        // Covers every unit and every engine, and deletes the list objects too; code that ran
        // slots in between has to look its list up again. Listening messages stay.
        for (QList<Message*>* list : qAsConst(*scheduledMessageList)) {
            scheduled += *list;
            delete list;
        }
        scheduledMessageList->clear();
        for (QList<Message*>* list : qAsConst(*activeMessageList)) {
            active += *list;
            delete list;
        }
        activeMessageList->clear();
    }
    // After the locks: an aborted message's result slot may schedule again.
    disposeDropped(scheduled);
    disposeDropped(active);
    updateNumberOfTasks();
}

void AppController::disposeAbortedMessages()
{
    QList<Message*> aborted;
    {
        QMutexLocker scheduledLock(&scheduledMessageMutex);
        QMutexLocker activeLock(&activeMessageMutex);
        for (auto* map : { activeMessageList, scheduledMessageList }) {
            for (QList<Message*>* list : qAsConst(*map)) {
                // The index moves on only when nothing was taken: from X, Y, Z with X and Y
                // aborted, takeAt(0) runs twice and then Z is at 0.
                for (int i = 0; i < list->size();) {
                    Message* message = list->at(i);
                    if (message->getController() == this && message->wantsToAbort())
                        aborted.append(list->takeAt(i));
                    else
                        ++i;
                }
            }
        }
    }
    // After the locks: an aborted message's result slot may schedule again.
    for (Message* message : qAsConst(aborted))
        message->disposalHook();
    // Room in an active list may have opened, so the queues are served at once; with nothing
    // disposed of, idle is not reported anew.
    if (!aborted.isEmpty()) {
        updateNumberOfTasks();
        checkIdle();
        sendScheduledMessages();
    }
}

void AppController::disposeOwnMessages()
{
    {
        // First marks this engine's messages, then lets disposeAbortedMessages() take them out.
        // The locks end with the block, since that method takes them itself.
        QMutexLocker scheduledLock(&scheduledMessageMutex);
        QMutexLocker activeLock(&activeMessageMutex);
        for (auto* map : { activeMessageList, scheduledMessageList }) {
            for (QList<Message*>* list : qAsConst(*map)) {
                for (Message* message : qAsConst(*list)) {
                    if (message->getController() == this)
                        message->abort();
                }
            }
        }
    }
    disposeAbortedMessages();
}

// ---- results ----

void AppController::messageDone(quint64 DeviceSerial)
{
    ++messagesDone;
    qDebug().noquote() << " Appcontroller, message " << sender() << " done." << hex(DeviceSerial);
    // Outside frame handling no loop is there to remove the message, so it is taken out right
    // here.
    if (answerHandlingDepth == 0)
        finishEndedMessage(sender());
}

void AppController::messageFailed(quint64 DeviceSerial)
{
    ++messagesFailed;
    // Kept for the queued call below, where sender() would no longer name the message.
    QObject* failed = sender();
    qDebug().noquote() << " Appcontroller, message " << failed << " failed." << hex(DeviceSerial);
    // A failure outside answer handling (the last time-out) has no frame of its unit to end it:
    // the message leaves its unit's active list once every receiver has heard of the failure, so
    // that the unit's next queued message goes out although the unit stays silent.
    if (answerHandlingDepth == 0)
        QMetaObject::invokeMethod(this, [this, failed] { finishEndedMessage(failed); }, Qt::QueuedConnection);
}

void AppController::messageAborted(quint64 DeviceSerial)
{
    // Only counted: the message is taken out by whoever finds wantsToAbort() set, or has been
    // taken out already.
    ++messagesAborted;
    qDebug().noquote() << " Appcontroller, message " << sender() << " aborted." << hex(DeviceSerial);
}

void AppController::messageTimeout(quint64 DeviceSerial)
{
    ++messagesTimedOut;
    qDebug().noquote() << " Appcontroller, message " << sender() << " timeout." << hex(DeviceSerial);
    // A re-send is due: the next tick of this engine makes it.
    startSendTick();
}

void AppController::finishEndedMessage(const QObject* ended)
{
    if (!ended)
        return;
    // Looked up by address only: a message reported from another thread may be gone by now,
    // and only one still waiting in an active list is alive for certain.
    Message* message = nullptr;
    {
        QMutexLocker lock(&activeMessageMutex);
        for (QList<Message*>* list : qAsConst(*activeMessageList)) {
            for (int i = 0; i < list->size() && !message; ++i) {
                // The address may by now belong to a newer message; the test for done or failed
                // keeps one that is still waiting for its answer in the list.
                if (list->at(i) == ended && (list->at(i)->done() || list->at(i)->failed()))
                    message = list->takeAt(i);
            }
            if (message)
                break;
        }
    }
    if (!message)
        return;
    // Disposed of outside the lock and before the idle check, whose slots may queue new messages.
    message->disposalHook();
    updateNumberOfTasks();
    checkIdle();
    sendScheduledMessages();
}
