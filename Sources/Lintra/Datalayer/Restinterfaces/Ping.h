#pragma once
// Keep-alive post of the paired bedside unit and the query of the service's current time
// (plain decimal seconds since the epoch), from which the unit sets its clock.

#include "RestInterface.h"

#include <QDateTime>

class Ping : public RestInterface
{
    Q_OBJECT
public:
    Ping(QObject* parent, QMutex* tokenRenewalMutex);

    // Period of the keep-alive in milliseconds: "Hospital/RestPingInterval" (default 30000),
    // never below 1000 so that a settings typo cannot flood the service.
    static int pingInterval();
    static constexpr int DefaultPingIntervalMs = 30000;
    static constexpr int MinimumPingIntervalMs = 1000;

signals:
    void gotTime(QDateTime time);

public slots:
    // Keep-alive: POST "api/Device/Ping?GuidId=<device id>" with an empty body.
    void post();
    // GET "api/Device/GetCurrentTimeUTC".
    void updateTime();
    // Reads a time answer; replaces the base status hook, so no token renewal starts from here.
    // The answer is read as the text it is (no JSON).
    void parseServerResponse(const QByteArray& answer, int statusCode) override;

protected:
    using RestInterface::parseServerResponse;
};
