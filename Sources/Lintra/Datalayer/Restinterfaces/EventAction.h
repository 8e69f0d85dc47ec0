#pragma once
// Single bedside events posted to the web service below "api/EventActions/": a nurse's beacon
// tag arriving at or leaving the bed, and a logged nurse visit for an alarm or for
// repositioning. With the controller's report queue an event the service did not take is sent
// again (ReportOutbox).

#include "RestInterface.h"

class ReportOutbox;

class EventAction : public RestInterface
{
    Q_OBJECT
public:
    EventAction(QObject* parent, QMutex* tokenRenewalMutex);

    // The events of the named paths go out through `outbox` (in the order made, kept while the
    // service is away); without one they are posted directly.
    void setOutbox(ReportOutbox* outbox) { this->outbox = outbox; }

    // "api/EventActions/bluetooth"; the user is the nurse whose tag arrived or left.
    void postBtAction(QString amount, QString userId);
    // "api/EventActions/alert", "api/EventActions/repositioning" and "api/EventActions/nurseact";
    // the user is the nurse of the last logged visit.
    void postAlertAction(QString amount);
    void postRepositioningAction(QString amount);
    void postNurseAction(QString amount);
    // Posts the event body to the current address.
    void postAction(QString amount);

    // The event body, with the settings read now: "UserId" (the last visited nurse, unless
    // `userId` names one), "PatientId", "Amount" and "UnixTimestamp" in milliseconds.
    QJsonObject buildJSONstructure(QString amount) const;
    QJsonObject buildJSONstructure(QString amount, QString userId) const;

private:
    void postTo(const char* path, const QJsonObject& body);

    ReportOutbox* outbox = nullptr;
};
