/*
 * Declares a request whose one-byte answer is kept and emitted together with the unit's serial.
 */
#pragma once
// Query: the unit's state (VereravuZuvoro::DeviceState).

#include "Communication/Messages/Message.h"
#include "Datalayer/VereravuZuvoro.h"

class GetState : public Message
{
    Q_OBJECT

public:
    explicit GetState(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotDeviceState(quint64 deviceSerial, VereravuZuvoro::DeviceState state);

private:
    // Keeps this initial value until an answer has been parsed.
    VereravuZuvoro::DeviceState deviceState = VereravuZuvoro::STATE_INIT;
};
