#include "Pairing.h"

#include "Helper.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

Pairing::Pairing(QObject* parent, QMutex* tokenRenewalMutex)
    : RestInterface(parent, tokenRenewalMutex)
{
    // A step of the registration that ends without a usable answer must say so.
    setEmptyAnswerFails(true);
}

void Pairing::update(QString code)
{
    m_lastAnswerComplete = false;
    RestApiAddress = baseAddress() + "api/Device/Pairing" + "?passphrase=" + encodeValue(code);
    RestInterface::update();
}

void Pairing::parseServerResponse(QJsonObject object)
{
    // The answer carries the device password: only its member names reach the log.
    qCDebug(vkHospitalRest).noquote() << "Pairing answer members:" << object.keys().join(QLatin1String(", "));

    const QJsonValue id = object.value(QLatin1String("DeviceId"));
    const QJsonValue name = object.value(QLatin1String("DeviceName"));
    const QJsonValue password = object.value(QLatin1String("DevicePassword"));
    // Store all three or nothing: a partial identity would disconnect a working bed.
    m_lastAnswerComplete = id.isString() && !id.toString().isEmpty() && name.isString()
        && !name.toString().isEmpty() && password.isString() && !password.toString().isEmpty();
    if (!m_lastAnswerComplete) {
        qWarning().noquote() << "Pairing answer without a complete device identity; the stored one stays.";
        return;
    }
    Helper* helper = Helper::getInstance();
    helper->setSetting(QStringLiteral("Hospital/DeviceId"), id.toString());
    helper->setSetting(QStringLiteral("Hospital/DeviceName"), name.toString());
    helper->setSetting(QStringLiteral("Hospital/DevicePassword"), password.toString(), true);
}
