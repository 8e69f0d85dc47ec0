/*
 * Keeps the latest bed values between reports and turns them, together with the stored settings,
 * into one JSON item per post. The setters and alarm slots only store state; post() builds the
 * item and hands it to the outbox, or posts it directly when none is set. Building the item is
 * more than a read: it resets the one-shot flags, so a built item that is thrown away loses them.
 * Two time stamps, of the last post and of the last answer, feed lastPostOlderThanLimit() and
 * checkIsOnline().
 */
#include "Monitoring.h"

#include "Log/LoggingCategories.h"
#include "ReportOutbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace {

// Truncates toward zero; values beyond the int range (or not a number) saturate or give 0.
int truncated(double value)
{
    // Infinity ends here too and gives 0, not an int limit. A NaN would fail both comparisons
    // below and reach the cast, which is undefined for it.
    if (!std::isfinite(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // In range by now, so the cast is defined: 2.9 gives 2 and -2.9 gives -2.
    return int(value);
}

QString textSetting(const char* key, const QVariant& fallback)
{
    return RestInterface::settingOr(QString::fromLatin1(key), fallback).toString();
}

// Alarm switches are written as booleans by the screens ("true"/"false") and as integers by
// the defaults; both read correctly as booleans.
bool enabledSetting(const char* key)
{
    return RestInterface::settingOr(QString::fromLatin1(key), 0).toBool();
}

} // namespace

Monitoring::Monitoring(HospitalController* controller, QMutex* tokenRenewalMutex)
    : RestInterface(nullptr, tokenRenewalMutex)
    , controller(controller)
{
    initMeasure();
}

void Monitoring::setTrafficLightstate(const Monitoring::TrafficLightStates& state) { trafficLightstate = state; }
void Monitoring::setRelevantMovement(bool relevant) { relevantMovement = relevant; }
void Monitoring::setDisplacement(double value) { displacement = truncated(value); }
void Monitoring::setVariance(double value) { variance = truncated(value); }
void Monitoring::setPosition(double value) { position = truncated(value); }
void Monitoring::setLastActivity(const quint16& minutes) { lastActivity = minutes; }
void Monitoring::setMass(double value) { mass = truncated(value); }
void Monitoring::setBedEmptySince(const quint64& value) { bedEmptySince = value; }

// Resets the measured values only; the alarms, the traffic light state, the last activity and the
// bed-empty value stay as they are.
void Monitoring::initMeasure()
{
    relevantMovement = false;
    displacement = 0;
    variance = 0;
    position = 0;
    mass = 0;
}

// Restarts the alarm's clock at every call, so a second call during a running alarm makes the
// reported "Call" time begin at zero again.
void Monitoring::setMobilityAlarm()
{
    mobilityAlarm = true;
    mobilityAlarmStartTime = nowMs();
}

// Ending the alarm also raises the confirmation, which the next built report carries once. The bed
// exit alarm differs: there setBedConfirm() and clearBedExit() are separate steps.
void Monitoring::clearMobilityAlarm()
{
    mobilityAlarm = false;
    mobilityConfirm = true;
    mobilityAlarmStartTime = 0;
}

void Monitoring::setBedExit()
{
    bedExitAlarm = 2;
    bedExitAlarmStartTime = nowMs();
}

// Marks the confirmation for the next report; the alarm itself runs on until clearBedExit().
void Monitoring::setBedConfirm()
{
    bedExitConfirm = true;
}

void Monitoring::clearBedExit()
{
    bedExitAlarm = 0;
    bedExitAlarmStartTime = 0;
}

void Monitoring::clearErrSensorOffline()
{
    errSensorOffline = false;
}

void Monitoring::setErrSensorOffline()
{
    errSensorOffline = true;
}

bool Monitoring::checkIsOnline()
{
    // Unsigned difference: a clock set back behind the stamp gives a huge age, so "offline".
    return quint64(nowMs()) - lastOnlineTimeStamp < OnlineWindowMs;
}

// Also true before the first post, because the stamp is still 0 then, and after the clock was set
// back behind the stamp, because the unsigned difference wraps to a huge value.
bool Monitoring::lastPostOlderThanLimit()
{
    return quint64(nowMs()) - lastPostTimeStamp > PostAgeLimitMs;
}

QJsonObject Monitoring::buildJSONstructure()
{
    // One clock reading for the whole item, so that the time stamp and both "Call" durations fit
    // together.
    const qint64 now = nowMs();
    QJsonObject item;
    item.insert("PatientId", textSetting("Hospital/PatientId", QString()));
    item.insert("MonitoringDeviceId", textSetting("Hospital/DeviceId", QStringLiteral("-")));
    item.insert("UnixTimestamp", now);
    item.insert("NurseId", textSetting("Hospital/LastVisitedNurseId", 0));

    QJsonObject location;
    location.insert("RoomId", textSetting("Hospital/RoomId", 0));
    location.insert("RoomSectionId", textSetting("Hospital/BedId", QStringLiteral("0")));
    item.insert("Location", location);

    // The exit alarm wins over the edge alarm: with both switched on the setting is 2, with the
    // edge alarm alone 1.
    int bedExitSetting = 0;
    if (enabledSetting("Hospital/BedExitAlarmEnabled"))
        bedExitSetting = 2;
    else if (enabledSetting("Hospital/BedEdgeAlarmEnabled"))
        bedExitSetting = 1;
    QJsonObject bedExit;
    bedExit.insert("FunctionSetting", bedExitSetting);
    bedExit.insert("Alert", bedExitAlarm);
    // Milliseconds since the alarm was raised, for example 5000 after five seconds, and 0 without
    // an alarm.
    bedExit.insert("Call", bedExitAlarm != 0 ? now - bedExitAlarmStartTime : qint64(0));
    bedExit.insert("UserInput", QJsonObject { { "Confirmation", bedExitConfirm },
                                    { "Repositioning", mobilityConfirmReposition } });
    item.insert("BedExit", bedExit);
    bedExitConfirm = false;

    // The time-out may be stored as "2.5" or even as a word: read as a number, then truncated.
    const double mobilityTimeout = RestInterface::settingOr("Hospital/MobilityAlarmTimeout", 0).toDouble();
    QJsonObject mobility;
    mobility.insert("FunctionSetting", truncated(mobilityTimeout));
    mobility.insert("Alert", mobilityAlarm);
    mobility.insert("Call", mobilityAlarm ? now - mobilityAlarmStartTime : qint64(0));
    mobility.insert("UserInput", QJsonObject { { "Confirmation", mobilityConfirm },
                                     { "Repositioning", mobilityConfirmReposition } });
    item.insert("Mobility", mobility);
    mobilityConfirm = false;

    QJsonObject measures;
    measures.insert("ControlSignal", int(trafficLightstate));
    // QJsonValue has no quint64 form; a double holds whole numbers exactly up to 2^53.
    measures.insert("BedEmptyTimer", double(bedEmptySince));
    measures.insert("RelevantMovement", relevantMovement);
    relevantMovement = false;
    measures.insert("Displacement", displacement);
    measures.insert("Variance", variance);
    measures.insert("LastActivity", int(lastActivity));
    measures.insert("Position", position);
    measures.insert("Mass", mass);
    item.insert("Measures", measures);
    mobilityConfirmReposition = false;

    QJsonArray errorCodes;
    if (errSensorOffline)
        errorCodes.append(8);
    item.insert("System", QJsonObject { { "ErrorCodes", errorCodes }, { "ErrorTimer", 0 } });
    return item;
}

// Reports sent by the outbox are answered there and not in parseServerResponse() of this object,
// so the outbox's signal refreshes the online stamp instead.
void Monitoring::setOutbox(ReportOutbox* reports)
{
    outbox = reports;
    if (outbox)
        connect(outbox, &ReportOutbox::serviceAnswered, this, [this]() { lastOnlineTimeStamp = quint64(nowMs()); });
}

void Monitoring::post()
{
    RestApiAddress = baseAddress() + "api/MonitoringItem";
    const QJsonObject item = buildJSONstructure();
    if (outbox) {
        logFramed("Monitor", item);
        // The outbox gets the relative path because it puts the base address in front when it
        // sends; the path must be one that ReportOutbox::isReportPath() accepts.
        outbox->enqueue(ReportOutbox::MonitoringReport, QStringLiteral("api/MonitoringItem"), item);
    } else {
        postJsonFramed("Monitor", item);
    }
    // Stamped at the hand-over, not when the service takes the report, so a report still waiting
    // in the outbox counts as posted.
    lastPostTimeStamp = quint64(nowMs());
}

void Monitoring::parseServerResponse(const QByteArray& body, int statusCode)
{
    RestInterface::parseServerResponse(body, statusCode);
    lastOnlineTimeStamp = quint64(nowMs());
}
