#pragma once
// The monitoring item: the bed's state as the bedside unit reports it to the hospital web
// service ("api/MonitoringItem"). The object keeps the values of the next report between posts
// and tells from the time of the last answer whether the service counts as reachable.

#include "RestInterface.h"

class HospitalController;
class ReportOutbox;

class Monitoring : public RestInterface
{
    Q_OBJECT
public:
    // The mobility state of the bed, sent as the report's control signal.
    enum TrafficLightStates {
        NOT_OCCUPIED = 0,
        SENSOR_OFFLINE = 1,
        GOOD_ACTIVITY = 2,
        WARNING_ACTIVITY = 3,
        ALARM_ACTIVITY = 4
    };
    Q_ENUM(TrafficLightStates)

    Monitoring(HospitalController* controller, QMutex* tokenRenewalMutex);

    static constexpr quint64 PostAgeLimitMs = 60000;
    static constexpr quint64 OnlineWindowMs = 120000;

    void setTrafficLightstate(const Monitoring::TrafficLightStates& state);
    void setRelevantMovement(bool relevant);
    void setDisplacement(double value);
    void setVariance(double value);
    void setPosition(double value);
    void setLastActivity(const quint16& minutes);
    void setMass(double value);
    void setBedEmptySince(const quint64& value);

    // The reports go out through `outbox` (in the order made, kept while the service is away);
    // its answers count as signs of life. Without one they are posted directly.
    void setOutbox(ReportOutbox* outbox);

    // True while the last answer with a body is less than two minutes old.
    bool checkIsOnline();
    // True when the last post is more than a minute old.
    bool lastPostOlderThanLimit();
    // The report as of now; clears the one-shot confirmation and movement flags.
    QJsonObject buildJSONstructure();
    void initMeasure();

public slots:
    void post();
    void setMobilityAlarm();
    void clearMobilityAlarm();
    void setBedExit();
    void setBedConfirm();
    void clearBedExit();
    void clearErrSensorOffline();
    void setErrSensorOffline();

protected:
    using RestInterface::parseServerResponse;
    // Any answer with a body, whatever its status, is a sign of life.
    void parseServerResponse(const QByteArray& body, int statusCode) override;

private:
    [[maybe_unused]] HospitalController* controller;  // the owner; the report does not use it
    ReportOutbox* outbox = nullptr;
    int bedExitAlarm = 0;
    bool bedExitConfirm = false;
    qint64 bedExitAlarmStartTime = 0;
    bool mobilityAlarm = false;
    bool mobilityConfirm = false;
    bool mobilityConfirmReposition = false;
    qint64 mobilityAlarmStartTime = 0;
    bool errSensorOffline = false;
    TrafficLightStates trafficLightstate = NOT_OCCUPIED;
    bool relevantMovement = false;
    int displacement = 0;
    int variance = 0;
    int position = 0;
    int mass = 0;
    quint64 bedEmptySince = 0;
    quint16 lastActivity = 0;
    quint64 lastPostTimeStamp = 0;
    quint64 lastOnlineTimeStamp = 0;
};
