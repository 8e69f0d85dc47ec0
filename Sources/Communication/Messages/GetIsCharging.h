#pragma once
// Query: Whether the unit is charging (any byte but 0).

#include "Communication/Messages/Message.h"

class GetIsCharging : public Message
{
    Q_OBJECT

public:
    explicit GetIsCharging(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotIsCharging(quint64 deviceSerial, bool IsCharging);

private:
    quint8 IsCharging = 0;
};
