#pragma once
// Registers the bedside unit at the hospital web service with the pass code typed on the
// settings screen, and stores the device identity and credentials the service returns.

#include "RestInterface.h"

class Pairing : public RestInterface
{
    Q_OBJECT
public:
    Pairing(QObject* parent, QMutex* tokenRenewalMutex);

    // True when the last 2xx answer held the complete identity (and it was stored). An answer
    // without it stores nothing, so the unit keeps the identity it had.
    bool lastAnswerComplete() const { return m_lastAnswerComplete; }

public slots:
    // GET "api/Device/Pairing?passphrase=<code>", the code encoded as one query value.
    void update(QString code);

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonObject object) override;

private:
    using RestInterface::update;
    bool m_lastAnswerComplete = false;
};
