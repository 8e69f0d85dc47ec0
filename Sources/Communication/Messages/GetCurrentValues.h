#pragma once
// The current-values query of the built-in tests: the unit answers with one sample number and,
// per channel, its 16-bit identifier and a 4-byte raw value, scaled as the channel's catalogue
// entry says.

#include "Communication/Messages/Message.h"

class GetCurrentValues : public Message
{
    Q_OBJECT

public:
    GetCurrentValues(quint64 deviceSerial, quint16 numberOfTracks);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;

signals:
    // Once per channel, in the order of the answer, all with the same sample number.
    void gotCurrentValue(quint64 deviceSerial, quint16 trackId, quint32 currentSampleNumber, double value);

private:
    quint16 numberOfTracks;
};
