#pragma once
// Query: the last flash address the unit has written, as a packed flash address (lun << 24 |
// block << 8 | page); device control turns it into the unit's memory level.

#include "Communication/Messages/Message.h"

class GetLastAddress : public Message
{
    Q_OBJECT

public:
    explicit GetLastAddress(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    void gotLastAdress(quint64 deviceSerial, quint32 lastAdress);

private:
    quint32 lastAdress = 0;
};
