#pragma once
// Reads a unit's event log page by page from (0, 2, 0) and keeps every valid entry as one line of
// text (entries()), also written to the application log (a diagnostic of the unit test screens). The walk goes on while the page
// just parsed held a valid entry and never leaves the log's block: the next block holds the
// first recording's header. A frame that is no page (wrong length) is asked for again, as a lost
// one is.

#include "Communication/Messages/Message.h"
#include "Datalayer/FlashAddress.h"

#include <QStringList>

class UploadEventLog : public Message
{
    Q_OBJECT

public:
    explicit UploadEventLog(quint64 serial);

    void reset() override;
    void BeforeComposeHook() override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void successfullyParsedHook() override;
    void failedToParseHook() override;

    // Parses one log page of data[start, end); always true.
    bool ParseEventLog(const QByteArray& data, int start, int end);
    // The text line of one entry, kept and logged.
    void OutputLog(quint64 rtcTime, quint16 EventId, quint16 EventArgument);
    // The entries read so far, one text line each, in the order of the log.
    QStringList entries() const { return entryLines; }

    FlashAddress getCurrentAddress() const { return currentAddress; }

    static constexpr int kEntrySize = 10;

private:
    FlashAddress currentAddress;
    FlashAddress startAddress;
    FlashAddress stopAddress;
    bool lastPageWasValid = false;
    QStringList entryLines;
};
