// Web registration: pairing with a pass code, then a token, then the authentication test; and
// the token renewal that every 401 answer of the service starts.
//
// The stored identity (device id, name, password) changes only when a pairing answer brings a
// complete new one, so a mistyped code never disconnects a working bed. A renewal is one token
// request and one authentication test; while it runs no other starts, and a 401 to a request
// that still carried an older token than the stored one starts none: many requests refused at
// once lead to a single renewal.

#include "HospitalController.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/Monitoring.h"
#include "Lintra/Datalayer/Restinterfaces/Pairing.h"
#include "Lintra/Datalayer/Restinterfaces/TestAuth.h"
#include "Lintra/Datalayer/Restinterfaces/Token.h"
#include "Log/LoggingCategories.h"

#include <QDebug>

void HospitalController::connectRegistrationChain()
{
    connect(pairing, &RestInterface::updateDone, this, &HospitalController::pairingSuccessful);
    connect(pairing, &RestInterface::updateFailed, this, [this]() { emit registeringFailed(pairing->lastFailure()); });
    connect(token, &RestInterface::updateDone, this, &HospitalController::tokenChanged);
    connect(token, &RestInterface::updateFailed, this, &HospitalController::tokenRenewalFailed);
    connect(testAuth, &RestInterface::updateDone, this, &HospitalController::connectionSuccessful);
    connect(testAuth, &RestInterface::updateFailed, this, &HospitalController::tokenRenewalFailed);
    // The token request and the authentication test report 401 as a failure only.
    connectTokenRenewal(pairing);
    connectTokenRenewal(monitoring);
}

void HospitalController::connectTokenRenewal(RestInterface* request)
{
    connect(request, &RestInterface::needToAuthorize, this, &HospitalController::renewToken, Qt::UniqueConnection);
}

void HospitalController::clearAuthenticationSettings()
{
    Helper* helper = Helper::getInstance();
    helper->setSetting(QStringLiteral("Hospital/DeviceName"), QString());
    helper->setSetting(QStringLiteral("Hospital/DevicePassword"), QString(), true);
    RestInterface::clearAccessToken();
}

void HospitalController::registerWebTobra(QString text)
{
    qCDebug(vkHospitalRest) << "Registering with the web service";
    pairing->update(text);
}

void HospitalController::pairingSuccessful()
{
    if (!pairing->lastAnswerComplete()) {
        emit registeringFailed(tr("The answer holds no complete device identity"));
        return;
    }
    // The old token belongs to the old identity; the new credentials get their own.
    RestInterface::clearAccessToken();
    if (tokenRenewalRunning) {
        tokenRenewalAgain = true;
        return;
    }
    startTokenRenewal();
}

void HospitalController::renewToken()
{
    auto* request = qobject_cast<RestInterface*>(sender());
    if (request && !request->answeredWithCurrentToken()) {
        qCDebug(vkHospitalRest) << request->metaObject()->className()
                                << "was refused with an older token; the token was renewed meanwhile";
        return;
    }
    startTokenRenewal();
}

void HospitalController::reAuthenticate()
{
    startTokenRenewal();
}

void HospitalController::startTokenRenewal()
{
    if (tokenRenewalRunning) {
        qCDebug(vkHospitalRest) << "Token renewal already running";
        return;
    }
    tokenRenewalRunning = true;
    token->post();
}

void HospitalController::tokenChanged()
{
    testAuthentication();
}

void HospitalController::testAuthentication()
{
    testAuth->update();
}

void HospitalController::connectionSuccessful()
{
    finishTokenRenewal(true);
}

void HospitalController::tokenRenewalFailed()
{
    const auto* request = qobject_cast<const RestInterface*>(sender());
    finishTokenRenewal(false, request ? request->lastFailure() : QString());
}

void HospitalController::finishTokenRenewal(bool succeeded, const QString& failure)
{
    tokenRenewalRunning = false;
    // A pairing succeeded while this renewal ran with the old credentials: its outcome is moot.
    if (tokenRenewalAgain) {
        tokenRenewalAgain = false;
        startTokenRenewal();
        return;
    }
    if (succeeded)
        emit registeringSuccessful();
    else
        emit registeringFailed(failure);
}
