#pragma once
// Reads a unit's measurement table page by page from (0, 1, 0) and reports which recordings the
// unit holds: measurement id -> (start, stop), packed flash addresses. A recording that was
// started and not closed is reported with the flash's last page as its stop.
//
// The walk goes on while the page just parsed held a valid entry and never leaves the table's
// block: the first page of the next block is the event log, which would read as invented
// entries. A frame that is no page (wrong length) is asked for again, as a lost one is; the read
// fails after the last try, or at once on a refusal, and reports its abort when it is disposed of
// before it was done.

#include "Communication/Messages/Message.h"
#include "Datalayer/FlashAddress.h"

#include <QMap>
#include <QMutex>
#include <QPair>

class UploadMAT : public Message
{
    Q_OBJECT

public:
    explicit UploadMAT(quint64 serial);

    void reset() override;
    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void successfullyParsedHook() override;
    void failedToParseHook() override;
    void disposalHook() override;

    // Parses one table page of data[start, end); always true.
    bool ParseMAT(const QByteArray& data, int start, int end);

    FlashAddress getCurrentAddress() const { return currentAddress; }
    QMap<quint64, QPair<quint32, quint32>> measurements() const;

    static constexpr int kEntrySize = 20;

signals:
    void deviceMATcomplete(quint64 deviceSerial, QMap<quint64, QPair<quint32, quint32>> measurements);

private:
    void initialise();

    FlashAddress currentAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
    bool lastPageWasValid = false;
    QMap<quint64, QPair<quint32, quint32>> measurementsOnDevice;
    mutable QMutex ParseMutex;
};
