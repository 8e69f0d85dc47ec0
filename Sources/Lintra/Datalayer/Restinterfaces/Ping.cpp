/*
 * Sends the keep-alive post and the time query, and passes a usable time answer on as a local time
 * through gotTime(). Both requests set the shared RestApiAddress immediately before they are
 * built.
 */
#include "Ping.h"

#include "Helper.h"
#include "Log/Redaction.h"

#include <QDebug>

Ping::Ping(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
}

int Ping::pingInterval()
{
    return Helper::intervalSetting(QStringLiteral("Hospital/RestPingInterval"), DefaultPingIntervalMs,
                                   MinimumPingIntervalMs);
}

void Ping::post()
{
    // The device id is read at every call, so a new pairing takes effect at the next keep-alive.
    const QString deviceId = settingOr(QStringLiteral("Hospital/DeviceId"), QStringLiteral("-")).toString();
    RestApiAddress = baseAddress() + "api/Device/Ping" + "?GuidId=" + encodeValue(deviceId);
    sendPost(buildRequest("application/json"), QByteArray());
}

void Ping::updateTime()
{
    RestApiAddress = baseAddress() + "api/Device/GetCurrentTimeUTC";
    expectTextAnswer(sendGet(buildRequest("application/json")));
}

void Ping::parseServerResponse(const QByteArray& answer, int statusCode)
{
    const QString response_string = QString::fromUtf8(answer);
    if (statusCode == 200) {
        bool ok = false;
        const qint64 seconds = response_string.toLongLong(&ok);
        // Text that is no number and a plain 0 are both ignored, so neither is passed on as the
        // start of 1970. "86400" would give 2 January 1970, 00:00 UTC, converted to local time.
        if (ok && seconds != 0) {
            const QDateTime time = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime();
            if (time.isValid())
                emit gotTime(time);
        }
    }
    qDebug() << "Current time from server: " << Redaction::text(response_string);
}
