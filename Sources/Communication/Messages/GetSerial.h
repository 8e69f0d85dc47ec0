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
};
