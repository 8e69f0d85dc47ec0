/*
 * A request whose fixed-length answer is stored as a string and then signalled with the unit's
 * serial.
 */
#pragma once
// Query: the unit's 16-byte firmware text.

#include "Communication/Messages/Message.h"

class GetFirmware : public Message
{
    Q_OBJECT

public:
    explicit GetFirmware(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotFirmwareRevision(quint64 deviceSerial, QString firmwareRevision);

private:
    // Empty until an answer has been parsed.
    QString firmwareRevision;
};
