#include "Token.h"

#include "Clock.h"
#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

Token::Token(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    // A step of the registration that ends without a usable answer must say so.
    setEmptyAnswerFails(true);
    m_delay.setSingleShot(true);
    m_delay.setInterval(DefaultRequestDelayMs);
    connect(&m_delay, &QTimer::timeout, this, &Token::sendRequest);
    // Every finished token request ends in one of the two (see setEmptyAnswerFails).
    connect(this, &RestInterface::updateDone, this, [this]() { m_pending = false; });
    connect(this, &RestInterface::updateFailed, this, [this]() { m_pending = false; });
}

void Token::setRequestDelay(int ms)
{
    m_delay.setInterval(qMax(0, ms));
}

void Token::post()
{
    if (m_pending) {
        qCDebug(vkHospitalRest) << "Token request already pending";
        return;
    }
    m_pending = true;
    m_delay.start();
}

void Token::sendRequest()
{
    RestApiAddress = baseAddress() + "Token";
    Helper* helper = Helper::getInstance();
    const QString name = helper->getSetting(QStringLiteral("Hospital/DeviceName")).toString();
    const QByteArray password = helper->getSetting(QStringLiteral("Hospital/DevicePassword"), true).toByteArray();

    // Form fields in this order; every value is percent-encoded whole, so that "&", "=", "+"
    // or "%" in a name or password stay part of it.
    const QList<QPair<QString, QByteArray>> fields { { QStringLiteral("grant_type"), QByteArrayLiteral("password") },
                                                     { QStringLiteral("username"), name.toUtf8() },
                                                     { QStringLiteral("password"), password } };
    params.clear();
    QByteArray body;
    for (const auto& field : fields) {
        const QByteArray value = QUrl::toPercentEncoding(QString::fromUtf8(field.second));
        params.addQueryItem(field.first, QString::fromLatin1(value));
        if (!body.isEmpty())
            body += '&';
        body += field.first.toLatin1() + '=' + value;
    }
    // The token request carries the credentials themselves, never a bearer token.
    sendPost(buildRequest("application/x-www-form-urlencoded", false), body);
}

void Token::parseServerResponse(QJsonObject object)
{
    // The answer is the token itself: only its member names reach the log.
    qCDebug(vkHospitalRest).noquote() << "Token answer members:" << object.keys().join(QLatin1String(", "));

    const QString accessToken = object.value(QLatin1String("access_token")).toString();
    const QJsonValue expiresValue = object.value(QLatin1String("expires_in"));
    const qint64 expiresIn = expiresValue.isString() ? expiresValue.toString().toLongLong()
                                                     : qint64(expiresValue.toDouble());
    const QDateTime expiry = Clock::instance()->now().addSecs(expiresIn - ExpiryMarginSeconds);
    storeAccessToken(accessToken.toUtf8(), QUrl(RestApiAddress, QUrl::TolerantMode));
    Helper::getInstance()->setSetting(QStringLiteral("Hospital/TokenExpiryDate"), expiry);
}
