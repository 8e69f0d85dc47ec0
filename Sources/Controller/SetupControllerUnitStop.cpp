// The stop of one unit's recording, also for a unit that does not take it: offline at the stop,
// silent (its answers overdue), or its stop request failing or dropped unanswered. The user is
// told which unit did not stop; the unit is sent its stop again as soon as it answers again or
// is back online, unless a recording of it has been set up since (a set-up gives it a new
// measurement id first). Once it takes the stop, a unit that was named is named again as stopped.

#include "SetupController.h"

#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Gui/NotificationHub.h"
#include "Log/LoggingCategories.h"

namespace {

// "Label (serial)" as the unit lists show it.
QString unitName(VereravuZuvoro* unit, quint64 serial)
{
    const QString number = QString::number(serial, 16);
    return unit ? QStringLiteral("%1 (%2)").arg(unit->getDeviceLabel(), number) : number;
}

} // namespace

void SetupController::stopUnitRecording(quint64 serial, const QList<int>& featuresOff)
{
    VereravuZuvoro* unit = (serial != 0 && devManager) ? devManager->getDeviceBySerial(serial) : nullptr;
    if (!unit || featuresOff.isEmpty())
        return;
    // This stop replaces one still waiting for the unit.
    forgetUnitStop(serial);
    PendingUnitStop& pending = pendingUnitStops[serial];
    pending.featuresOff = featuresOff;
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
            VereravuZuvoro* unit = devManager ? devManager->getDeviceBySerial(serial) : nullptr;
            const QString text = tr("Unit %1 has stopped recording.").arg(unitName(unit, serial));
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
                      .arg(unitName(unit, serial))
            : tr("Unit %1 did not stop recording: it is not connected. It is stopped once it is back.")
                      .arg(unitName(unit, serial));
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
}

void SetupController::noteNewRecording(const Message* message)
{
    if (!qobject_cast<const SetMeasurementId*>(message))
        return;
    const quint64 serial = message->getDeviceSerial();
    // A set-up of a unit that is offline does not reach it and starts nothing.
    if (pendingUnitStops.contains(serial) && devManager && devManager->getDeviceOnline(serial)) {
        qCInfo(vkSetup).noquote() << "Unit" << hex(serial) << "is set up for a new recording: its earlier stop is void";
        forgetUnitStop(serial);
    }
}
