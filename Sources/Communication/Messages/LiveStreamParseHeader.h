#pragma once
// Listens to a unit's raw stream for the recording header that starts a live stream and reports
// it once: base frequency, the tracks in header order and their completion. The reports carry
// the live measurement's id given by the live controller (the id in the header is the unit's
// last set-up and is only logged). Done once a header was parsed; never sent.

#include "Communication/Messages/ParseHeader.h"

class LiveStreamParseHeader : public ParseHeader
{
    Q_OBJECT

public:
    explicit LiveStreamParseHeader(quint64 deviceSerial, quint64 liveMeasurementId = 0);

    void BeforeComposeHook() override;
    quint64 getLiveMeasurementId() const { return liveMeasurementId; }

    // The least common multiple of the down-sampling factors of the stored tracks of a header
    // (1 when there are none).
    static quint32 downSamplingMultiple(const QList<parsedTrack>& tracks);

signals:
    // A valid header, before its tracks are reported: the serial of its unit section and the
    // least common multiple of its tracks' down-sampling factors.
    void streamHeaderFound(quint64 deviceSerial, quint64 measurementID, quint32 downSamplingMultiple);

public slots:
    // Appends the chunk, searches the buffer for a header, then keeps the newest 2048 bytes;
    // true (and done) once a header was found.
    bool tryToParseStream(const QByteArray& data) override;

protected:
    quint64 reportedMeasurementId(quint64 headerId) const override;
    void validHeaderHook() override;

private:
    quint64 liveMeasurementId = 0;
};
