#pragma once
// Reads the header page of one recording and reports its header (base frequency, tracks, track
// list complete). A page without a valid header aborts the recording's upload; a frame that is no
// page (wrong length) is asked for again, as a lost one is.

#include "Communication/Messages/ParseHeader.h"
#include "Datalayer/FlashAddress.h"

class UploadHeader : public ParseHeader
{
    Q_OBJECT

public:
    UploadHeader(quint64 serial, FlashAddress headerAddress, quint64 measurementId);

    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void failedToParseHook() override;
    void disposalHook() override;

signals:
    void uploadAborted(quint64 deviceSerial, quint64 MeasurementId);

private:
    FlashAddress headerAddress;
    quint64 MeasurementId = 0;
    // The page came and held no valid header.
    bool headerInvalid = false;
};
