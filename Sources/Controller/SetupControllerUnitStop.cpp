// The stop of one unit's recording, also for a unit that does not take it: offline at the stop,
// silent (its answers overdue), or its stop request failing or dropped unanswered. The user is
// told which unit did not stop; the unit is sent its stop again as soon as it answers again or
// is back online, unless a recording of it has been set up since (a set-up gives it a new
// measurement id first). Once it takes the stop, a unit that was named is named again as stopped.
// The stops still waiting are kept in the settings: after a restart, a unit that missed its stop
// is stopped when it connects.

#include "SetupController.h"

#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

void SetupController::stopUnitRecording(quint64 serial, const QList<int>& featuresOff)
{
    VereravuZuvoro* unit = (serial != 0 && devManager) ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!unit || featuresOff.isEmpty())
        return;
    // This stop replaces one still waiting for the unit.
    forgetUnitStop(serial);
    restoredUnitStops.remove(serial);
    PendingUnitStop& pending = pendingUnitStops[serial];
    pending.featuresOff = featuresOff;
    savePendingStops();
    pending.answering = connect(unit, &VereravuZuvoro::answeringChanged, this, [this, serial](bool answering) {
        const auto it = pendingUnitStops.constFind(serial);
        if (it == pendingUnitStops.constEnd())
            return;
        if (!answering)
            unitStopMissed(serial);
        else if (!it->request)
            sendUnitStop(serial);
    });
    pending.backOnline = connect(unit, &VereravuZuvoro::connected, this, [this, serial] {
        const auto it = pendingUnitStops.constFind(serial);
        if (it != pendingUnitStops.constEnd() && !it->request) {
            qCInfo(vkSetup).noquote() << "Unit" << hex(serial) << "is back: its recording is stopped now";
            sendUnitStop(serial);
        }
    });
    if (!unit->isOnline()) {
        qCInfo(vkSetup).noquote() << "Unit" << hex(serial) << "is not online: it is stopped once it is back";
        unitStopMissed(serial);
        return;
    }
    sendUnitStop(serial);
    // Queued all the same: a silent unit that answers again takes it in its turn.
    if (!unit->isAnswering())
        unitStopMissed(serial);
}

void SetupController::sendUnitStop(quint64 serial)
{
    const auto it = pendingUnitStops.find(serial);
    if (it == pendingUnitStops.end())
        return;
    Message* last = nullptr;
    for (int feature : qAsConst(it->featuresOff)) {
        auto* message = new SetFeature(serial, FeatureFlagIndex(feature), false);
        // Connected before it is queued: a refused message is released with its connections.
        if (!scheduleMessage(message, false)) {
            unitStopMissed(serial);
            return;
        }
        last = message;
    }
    it->request = last;
    // The unit answered its last switch: it took them in order.
    connect(last, &Message::messageDone, this, [this, serial, last] {
        const auto found = pendingUnitStops.constFind(serial);
        if (found == pendingUnitStops.constEnd() || found->request != last)
            return;
        const bool reported = found->reported;
        forgetUnitStop(serial);
        if (reported) {
            const QString text = tr("Unit %1 has stopped recording.").arg(unitName(serial));
            qCInfo(vkSetup).noquote() << text;
            emit NotificationHub::instance()->info(text);
        }
    });
    // A refusal, or no answer to the last retry: the unit did not take it.
    connect(last, &Message::messageFailed, this, [this, serial, last] {
        const auto found = pendingUnitStops.find(serial);
        if (found == pendingUnitStops.end() || found->request != last)
            return;
        found->request = nullptr;
        unitStopMissed(serial);
    });
    // Dropped unanswered: the unit left, or its queue was flushed while it still answers.
    connect(last, &Message::messageAborted, this, [this, serial, last] {
        const auto found = pendingUnitStops.find(serial);
        if (found == pendingUnitStops.end() || found->request != last)
            return;
        found->request = nullptr;
        VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
        if (unit && unit->isOnline() && unit->isAnswering())
            sendUnitStop(serial);
        else
            unitStopMissed(serial);
    });
    requestDeviceState(serial);
}

void SetupController::unitStopMissed(quint64 serial)
{
    const auto it = pendingUnitStops.find(serial);
    if (it == pendingUnitStops.end() || it->reported)
        return;
    it->reported = true;
    VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
    const bool online = unit && unit->isOnline();
    const QString text = online
            ? tr("Unit %1 did not stop recording: it does not answer. It is stopped once it answers again.")
                      .arg(unitName(serial))
            : tr("Unit %1 did not stop recording: it is not connected. It is stopped once it is back.")
                      .arg(unitName(serial));
    qCWarning(vkSetup).noquote() << text;
    emit NotificationHub::instance()->warning(text);
    emit unitNotStopped(serial);
}

void SetupController::forgetUnitStop(quint64 serial)
{
    const auto it = pendingUnitStops.find(serial);
    if (it == pendingUnitStops.end())
        return;
    disconnect(it->answering);
    disconnect(it->backOnline);
    pendingUnitStops.erase(it);
    savePendingStops();
}

void SetupController::savePendingStops() const
{
    QStringList entries;
    const auto entry = [](quint64 serial, const QList<int>& features) {
        QStringList indices;
        for (int feature : features)
            indices << QString::number(feature);
        return QString::number(serial, 16) + QLatin1Char(':') + indices.join(QLatin1Char(','));
    };
    for (auto it = pendingUnitStops.cbegin(); it != pendingUnitStops.cend(); ++it)
        entries << entry(it.key(), it->featuresOff);
    for (auto it = restoredUnitStops.cbegin(); it != restoredUnitStops.cend(); ++it) {
        if (!pendingUnitStops.contains(it.key()))
            entries << entry(it.key(), it.value());
    }
    entries.sort();
    Helper* helper = Helper::getInstance();
    if (helper->getSetting(QLatin1String(kPendingStopsKey)).toStringList() != entries)
        helper->setSetting(QLatin1String(kPendingStopsKey), entries);
}

void SetupController::sendRestoredStop(quint64 serial)
{
    const auto it = restoredUnitStops.constFind(serial);
    if (it == restoredUnitStops.constEnd() || pendingUnitStops.contains(serial))
        return;
    const QList<int> features = it.value();
    qCInfo(vkSetup).noquote() << "Unit" << hex(serial) << "missed its stop before the program's restart: it is stopped now";
    stopUnitRecording(serial, features);
    // The user hears once it has taken the stop.
    const auto pending = pendingUnitStops.find(serial);
    if (pending != pendingUnitStops.end())
        pending->reported = true;
}

void SetupController::noteNewRecording(const Message* message)
{
    if (!qobject_cast<const SetMeasurementId*>(message))
        return;
    const quint64 serial = message->getDeviceSerial();
    // A set-up of a unit that is offline does not reach it and starts nothing.
    if ((pendingUnitStops.contains(serial) || restoredUnitStops.contains(serial)) && devManager
        && devManager->getDeviceOnline(serial)) {
        qCInfo(vkSetup).noquote() << "Unit" << hex(serial) << "is set up for a new recording: its earlier stop is void";
        restoredUnitStops.remove(serial);
        forgetUnitStop(serial);
        savePendingStops();
    }
}
