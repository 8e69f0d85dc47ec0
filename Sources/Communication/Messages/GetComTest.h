#pragma once
// The communication test: the unit answers with 100 frames of 4096 bytes 0x7B ("{"), numbered
// on from the request's number. Done after the 100th good frame; a frame with any other byte
// fails it.

#include "Communication/Messages/Message.h"

class GetComTest : public Message
{
    Q_OBJECT

public:
    static constexpr quint32 kBlocks = 100;
    static constexpr int kBlockSize = 4096;

    explicit GetComTest(quint64 deviceSerial);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    bool expectsMoreResponses() override;

private:
    quint32 blocksReceived = 0;
};
