#include "SetupControllerDori.h"

#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetDoriEUI.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/StoreSettings.h"
#include "Controller/DeviceManager.h"
#include "Datalayer/DoriKit.h"
#include "Datalayer/DoriKitModel.h"
#include "Datalayer/DoriPlace.h"
#include "Datalayer/DoriPlacesModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Gui/NotificationHub.h"
#include "Log/LoggingCategories.h"
#include "VelkorHelper.h"

#include <QDebug>

namespace {

// The number in front of the first ":" of a place attribute text; 0 when there is none.
int setupDoriLeadingIndex(const QString& text)
{
    bool ok = false;
    const int value = text.section(QLatin1Char(':'), 0, 0).trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

SetupControllerDori::SetupControllerDori(DeviceManager* manager, MeasurementController* measurements)
    : SetupController(manager, measurements)
{
}

quint8 SetupControllerDori::radioConfiguration(const QString& modeText, const QString& roundTimeText)
{
    const int mode = setupDoriLeadingIndex(modeText);
    const int roundTime = setupDoriLeadingIndex(roundTimeText);
    return quint8(((roundTime << 6) | (mode & 0x3F)) & 0xFF);
}

bool SetupControllerDori::setupPlace(DoriPlace* place, DoriKitModel* kitModel)
{
    bool allOnline = true;
    placeFailure.clear();
    if (place && place->getAnchors().isEmpty()) {
        // A place without anchors has no network to set up: the tags alone locate nothing.
        qCDebug(vkSetup) << "fail, the place has no anchors";
        placeFailure = tr("The location has no anchors");
        allOnline = false;
    } else if (place) {
        const quint8 configuration = radioConfiguration(place->getDoriPlaceConfig(), place->getDoriPlaceRoundTime());
        const bool withStatistics = place->getRecordUWBStats();

        // Anchors and time master first, then the tags of the chosen players.
        QList<VereravuZuvoro*> units = place->getAnchors();
        if (kitModel) {
            for (int row = 0; row < kitModel->rowCount(); ++row) {
                auto* kit = qobject_cast<DoriKit*>(kitModel->getKitByIndex(row));
                if (kit && kit->isSelected())
                    units << kit->getTags();
            }
        }
        // The unit registry knows whether a unit is reachable now; the copies may lag behind.
        for (VereravuZuvoro* unit : qAsConst(units)) {
            if (!devManager || !devManager->getDeviceOnline(unit->getSerial())) {
                allOnline = false;
                placeFailure = tr("Unit %1 is not connected").arg(hex(unit->getSerial()));
                break;
            }
        }

        if (!allOnline) {
            qCDebug(vkSetup) << "fail, all devices need to be online for setup";
        } else {
            setAbortOnMessageFailed(true);
            beginSetup();
            quint64 tagAddress = 1;
            for (VereravuZuvoro* unit : qAsConst(units)) {
                const quint64 serial = unit->getSerial();
                const quint8 role = unit->getDeviceRole();
                scheduleSetupFeature(serial, INDEX_FEATURE_SAMPLE, false);
                scheduleSetupFeature(serial, INDEX_FEATURE_RECORD, false);
                commonDeviceInitialization(serial);
                // Configured on the unit only: the host keeps no time-of-arrival track.
                scheduleSetupMessage(new AddTrack(serial, Track::DW1000_TOA, 0,
                                                  role == VereravuZuvoro::ROLE_ANCHOR ? 1 : 0, configuration));
                switch (role) {
                case VereravuZuvoro::ROLE_ANCHOR:
                    scheduleSetupMessage(new SetBaseFreq(serial, kBaseFrequency));
                    if (withStatistics)
                        scheduleSetupMessage(new AddTrack(serial, Track::DW1000_DORI_STATS, 1, 1, 1));
                    scheduleSetupMessage(new SetDoriEUI(serial, doriAnchorPositionToEUI(unit->getDevicePosition())));
                    scheduleSetupFeature(serial, INDEX_FEATURE_DORI_TIMEMASTER, false);
                    scheduleSetupFeature(serial, INDEX_FEATURE_DORI_ROLE, true);
                    break;
                case VereravuZuvoro::ROLE_TAG:
                    unit->setDoriEUI(tagAddress);
                    if (VereravuZuvoro* record = devManager->getDeviceBySerial(serial); record && record != unit)
                        record->setDoriEUI(tagAddress);
                    scheduleSetupMessage(new SetBaseFreq(serial, kBaseFrequency));
                    scheduleSetupMessage(new SetDoriEUI(serial, tagAddress));
                    scheduleSetupFeature(serial, INDEX_FEATURE_DORI_TIMEMASTER, false);
                    scheduleSetupFeature(serial, INDEX_FEATURE_DORI_ROLE, false);
                    scheduleSetupFeature(serial, INDEX_FEATURE_SAMPLE, true);
                    ++tagAddress;
                    break;
                case VereravuZuvoro::ROLE_TIMEMASTER:
                    scheduleSetupMessage(new SetBaseFreq(serial, kBaseFrequency));
                    scheduleSetupFeature(serial, INDEX_FEATURE_DORI_TIMEMASTER, true);
                    scheduleSetupFeature(serial, INDEX_FEATURE_DORI_ROLE, true);
                    scheduleSetupMessage(new SetDoriEUI(serial, doriAnchorPositionToEUI(unit->getDevicePosition())));
                    break;
                default:
                    break;
                }
                scheduleSetupMessage(new StoreSettings(serial));
            }
        }
    }
    // The tag addresses live in the kits' tag copies: every kit is saved, also after a refusal.
    if (kitModel) {
        for (int row = 0; row < kitModel->rowCount(); ++row) {
            if (Kit* kit = kitModel->getKitByIndex(row))
                kit->saveToDisk();
        }
    }
    return allOnline;
}

DoriPlace* SetupControllerDori::selectedPlace(Measurement* measurement)
{
    auto* kitModel = measurement ? qobject_cast<DoriKitModel*>(measurement->getKitInMeasurementModel()) : nullptr;
    DoriPlacesModel* places = kitModel ? kitModel->getPlacesModel() : nullptr;
    return places ? places->getSelectedPlace() : nullptr;
}

void SetupControllerDori::setupFerlo(Measurement* measurement)
{
    qCDebug(vkSetup) << " Run setup for Ferlo Measurement ";
    if (!measurement)
        return;
    setAbortOnMessageFailed(true);
    beginSetup();
    measurement->setMeasurementType(VelkorHelper::TELBANE);
    // The match starts when its first anchor starts sampling (its stream follows at once), not at
    // the click.
    beginRecordStart(measurement, false);

    // Units that take no part in the match now, each with the reason: said in one warning.
    QStringList notTakingPart;
    for (quint64 kitId : measurement->getKitIDsInMeasurement()) {
        auto* kit = qobject_cast<DoriKit*>(measurement->getKit(kitId));
        if (!kit)
            continue;
        for (VereravuZuvoro* tag : kit->getTags()) {
            // The shins get no command: one that is offline or does not answer is only named.
            const QString reason = unitUnreachable(tag->getSerial());
            if (!reason.isEmpty())
                notTakingPart << refusalText(tag->getSerial(), QString(), reason,
                                             VelkorHelper::describePlayerTag(kit, tag))
                                + QLatin1Char('.');
            tag->setDeviceLabel(VelkorHelper::FileNameFromPlayerAndTag(kit, tag));
            measurement->addDeviceToMeasurement(tag->getSerial());
        }
    }

    DoriPlace* place = selectedPlace(measurement);
    if (place) {
        // An anchor that is offline or does not answer cannot take the start: it is named and
        // left out, the others record the match. With none left nothing would record it.
        QList<VereravuZuvoro*> starting;
        quint64 firstLeftOut = 0;
        QString firstReason;
        for (VereravuZuvoro* anchor : place->getAnchors()) {
            const quint64 serial = anchor->getSerial();
            anchor->setDeviceLabel(anchor->getDeviceRole() == VereravuZuvoro::ROLE_ANCHOR
                                           ? QStringLiteral("Anchor_") + QString::number(anchor->getDevicePosition())
                                           : QStringLiteral("TimeMaster"));
            const QString reason = unitUnreachable(serial);
            if (reason.isEmpty()) {
                starting << anchor;
                continue;
            }
            if (firstLeftOut == 0) {
                firstLeftOut = serial;
                firstReason = reason;
            }
            const QString name = QStringLiteral("%1 (%2)").arg(anchor->getDeviceLabel(),
                                                               VelkorHelper::getInstance()->getDeviceLabel(serial));
            notTakingPart << tr("%1: it does not record this match.").arg(refusalText(serial, QString(), reason, name));
        }
        if (starting.isEmpty() && firstLeftOut != 0)
            failSetup(firstLeftOut, QString(), firstReason);
        for (VereravuZuvoro* anchor : qAsConst(starting)) {
            const quint64 serial = anchor->getSerial();
            // A stream the unit runs from before (one its role change started, say) carries the
            // header of an earlier measurement, and a live switch that is on already starts no
            // new one: the stream ends first, so that the match's live start begins a stream
            // whose header names the match.
            scheduleSetupFeature(serial, INDEX_FEATURE_LIVE_USB, false);
            scheduleSetupFeature(serial, INDEX_FEATURE_LIVE_BT, false);
            scheduleSetupMessage(new SetMeasurementId(serial, measurement->getMeasurementID()));
            auto* sample = new SetFeature(serial, INDEX_FEATURE_SAMPLE, true);
            watchRecordStart(serial, sample);
            scheduleSetupMessage(sample);
            measurement->addDeviceToMeasurement(serial);
        }
    }
    // After a failure its warning says it (and nothing records the match).
    if (!notTakingPart.isEmpty() && !setupHasFailed()) {
        const QString text = notTakingPart.join(QLatin1Char(' '));
        qCWarning(vkSetup).noquote() << text;
        emit NotificationHub::instance()->warning(text);
    }
    requestAllDeviceState(kStateRefreshAfterStartMs);
    if (place) {
        qCDebug(vkSetup).noquote() << " Saving place to disk: " + place->getAbsoluteFileName();
        place->saveToDisk();
    }
}

void SetupControllerDori::stopDoriRecording(Measurement* measurement)
{
    DoriPlace* place = selectedPlace(measurement);
    if (!place)
        return;
    for (VereravuZuvoro* anchor : place->getAnchors()) {
        stopUnitRecording(anchor->getSerial(), { INDEX_FEATURE_SAMPLE, INDEX_FEATURE_RECORD });
    }
}
