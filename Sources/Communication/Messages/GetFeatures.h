#pragma once
// Query: The unit's 64-bit feature word, reported as the unit sends it.

#include "Communication/Messages/Message.h"

class GetFeatures : public Message
{
    Q_OBJECT

public:
    explicit GetFeatures(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotDeviceFeatures(quint64 deviceSerial, quint64 deviceFeatures);

private:
    quint64 deviceFeatures = 0;
};
