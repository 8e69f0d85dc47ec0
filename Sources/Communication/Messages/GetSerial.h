#pragma once
// The identification query on a new link: serial 0, so always number 0; the answer's serial
// becomes the message's own serial (getDeviceSerial() once done).

#include "Communication/Messages/Message.h"

class GetSerial : public Message
{
    Q_OBJECT

public:
    explicit GetSerial(const QString& identifier);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

    // After a refusal or an answer of the wrong length: the request counts as unanswered again,
    // so that its retry timer's next expiry reaches its owner as a time-out.
    void clearFailure();
};
