#pragma once
// Obtains the bearer token with the OAuth 2.0 password grant, from the stored device name and
// password, and stores it (encrypted) with its expiry for every later request.

#include "RestInterface.h"

#include <QTimer>

class Token : public RestInterface
{
    Q_OBJECT
public:
    Token(QObject* parent, QMutex* tokenRenewalMutex);

    // The wait between post() and the token request; the service wants a pause after pairing.
    static constexpr int DefaultRequestDelayMs = 1000;
    void setRequestDelay(int ms);
    // The stored expiry lies this long before the service's own.
    static constexpr qint64 ExpiryMarginSeconds = 14400;

    // True from post() until the answer of the token request was handled.
    bool isPending() const { return m_pending; }

public slots:
    // Sends the token request after the request delay (a single-shot timer: the GUI thread
    // goes on meanwhile). While one is pending, a further call changes nothing.
    void post();

protected:
    using RestInterface::parseServerResponse;
    void parseServerResponse(QJsonObject object) override;

private slots:
    void sendRequest();

private:
    QTimer m_delay;
    bool m_pending = false;
};
