/*
 * Walks the log one page per request: BeforeComposeHook() asks for currentAddress, ParseEventLog()
 * turns the answer into text lines through OutputLog(), and successfullyParsedHook() either steps
 * to the next page or ends the message. lastPageWasValid carries the result from the parser to
 * that hook, so a page has to be parsed before the hook decides.
 */
#include "UploadEventLog.h"

#include "FirmwareCommon/common.h"
#include "VelkorHelper.h"

#include <QDebug>

UploadEventLog::UploadEventLog(quint64 serial)
    : Message(serial)
    , currentAddress(FlashAddress::LogMessagesAddress())
    , startAddress(FlashAddress::LogMessagesAddress())
    , stopAddress(FlashAddress::LogMessagesEndAddress())
{
}

void UploadEventLog::reset()
{
    currentAddress = startAddress;
    lastPageWasValid = false;
    // Dropped here because OutputLog() only appends: a second read would otherwise list the same
    // entries twice.
    entryLines.clear();
    Init();
}

void UploadEventLog::BeforeComposeHook()
{
    commandToken = QByteArrayLiteral("<GetFlashPage>");
    responseToken = QByteArrayLiteral("<SndFlashPage>");
    responseTokenNOK = QByteArrayLiteral("<NOK");
    expectedDataLength = 2048;
    AddressToPayLoad(currentAddress);
}

bool UploadEventLog::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    return ParseEventLog(data, start, end);
}

bool UploadEventLog::ParseEventLog(const QByteArray& data, int start, int end)
{
    qDebug() << "start parsing Event Log";
    bool anyValid = false;
    quint64 index = quint64(start);
    // An entry is time (4 bytes), id (2), argument (2) and CRC (2). A 2048 byte page gives 204
    // entries, 2040 bytes; the last 8 bytes are too short for another and are left out.
    while (index + kEntrySize <= quint64(end)) {
        const quint64 entryStart = index;
        const quint32 time = parseUInt32(data, index);
        const quint16 id = parseUInt16(data, index);
        const quint16 argument = parseUInt16(data, index);
        // Steps over the CRC before the checks, so that a skipped entry still leaves index at the
        // start of the next one.
        index += 2;
        // Eight zero bytes carry the CRC 00 00: a zero-filled page is no log.
        if (time == 0 && id == 0 && argument == 0)
            continue;
        if (!checkCRC(data, entryStart, 8))
            continue;
        OutputLog(time, id, argument);
        anyValid = true;
    }
    lastPageWasValid = anyValid;
    return true;
}

void UploadEventLog::OutputLog(quint64 rtcTime, quint16 EventId, quint16 EventArgument)
{
    QString argument;
    if (EventId == EVENT_POWERMAN_STATE)
        argument = VelkorHelper::stringFromActivityState(EventArgument);
    else if (EventId == EVENT_MPU_MODE)
        argument = VelkorHelper::stringFromMpuMode(EventArgument);
    else
        argument = QString::number(EventArgument);
    entryLines.append(QStringLiteral("Time: ") + QString::number(rtcTime) + QStringLiteral(" Event: ")
                      + VelkorHelper::StringFromEvent(EventId) + QStringLiteral(" Argument: ") + argument);
    QDebug line = qDebug();
    line << " EventLog Entry found. Time: " << rtcTime << " EventId: " << EventId
         << "Event Name: " << VelkorHelper::StringFromEvent(EventId) << " EventArgument: ";
    if (EventId == EVENT_POWERMAN_STATE || EventId == EVENT_MPU_MODE)
        line << argument;
    else
        line << EventArgument;
}

void UploadEventLog::successfullyParsedHook()
{
    // Compared after the page was parsed, so the stop page itself is still read; there the strict
    // comparison ends the walk even if the page held entries.
    if (currentAddress.toQuint32() < stopAddress.toQuint32() && lastPageWasValid) {
        currentAddress.incrementAddressByOnePage();
        doReschedule = true;
        isDone = false;
    } else {
        doReschedule = false;
        isDone = true;
    }
    qDebug() << " Upload a next Event Log Page? " << (doReschedule ? "true" : "false");
    if (isDone)
        emit messageDone(deviceSerial);
}

void UploadEventLog::failedToParseHook()
{
    if (askAgainAfterBadAnswer())
        qDebug() << " Event Log page is no page, asking for it again";
}
