/*
 * Turns the text of a pushed belt scan frame into one HeartBeltFound per match. tryToParseStream
 * collects the incoming bytes in the message buffer and passes each complete frame to
 * tryToParseBody, which finds the token and lets tryToParseResponseData check the length and match
 * the text. The first accepted frame sets isDone and ends the walk. The answer timer runs from
 * construction on, and disposalHook hands it back to its own thread for deletion.
 */
#include "ParseBtleScan.h"

#include <QDebug>
#include <QMutexLocker>
#include <QRegularExpression>

ParseBtleScan::ParseBtleScan(quint64 deviceSerial)
    : Message(deviceSerial)
{
    commandToken = QByteArrayLiteral("<PushBtleScan>");
    responseToken = commandToken;
    responseTokenNOK = commandToken;
    expectedDataLength = -1;
    // The timer stays in the creating thread; its timeout reaches the listener queued once the
    // listener has moved to the engine's parse thread.
    AnswerTimer = new QTimer();
    AnswerTimer->setSingleShot(true);
    AnswerTimer->setInterval(answerTimeMs);
    connect(AnswerTimer, &QTimer::timeout, this, &ParseBtleScan::AnswerTimerSlot);
    AnswerTimer->start();
}

ParseBtleScan::~ParseBtleScan()
{
    // Null once disposalHook has run, so the timer is not deleted twice.
    if (AnswerTimer)
        AnswerTimer->deleteLater();
}

void ParseBtleScan::BeforeComposeHook() {}

void ParseBtleScan::setAnswerTime(int ms)
{
    AnswerTimer->start(ms);
}

bool ParseBtleScan::tryToParseStream(const QByteArray& data)
{
    appendToMessageBuffer(data);
    // Every frame in the buffer, from the first; a pushed frame carries the unit's own number,
    // so there is no refusal of this listener to look for.
    QMutexLocker lock(&parseMutex);
    const QByteArray& buffer = MessageDataBuffer;
    int from = 0;
    while (!isDone) {
        const int start = buffer.indexOf(kStartStreamToken, from);
        if (start < 0)
            break;
        // The search starts one byte further on to skip the message number, whose value could
        // otherwise begin a match of the end token.
        const int end = buffer.indexOf(kEndStreamToken, start + kStartStreamToken.size() + 1);
        if (end < 0)
            break;
        tryToParseBody(buffer, start + kStartStreamToken.size(), end);
        from = end;
    }
    return true;
}

bool ParseBtleScan::tryToParseBody(const QByteArray& data, int start, int end)
{
    quint64 index = quint64(start);
    const quint8 number = parseUInt8(data, index);
    qDebug().noquote() << "Message : " << this << getCommandToken() << " Tries to parseBody. Msg Number: " << number
                       << " look for Response: " << responseToken;
    // The search is not bounded by end: a token that belongs to a later frame makes the present
    // length negative in tryToParseResponseData, which refuses it.
    const int tag = data.indexOf(responseToken, start + 1);
    const bool tokenOk = tag >= 0;
    qDebug().noquote() << "BTLE Data: " << data;
    qDebug().noquote() << responseToken << " tokenOk: " << (tokenOk ? "true" : "false");
    if (!tokenOk)
        return false;
    // A refusal leaves isDone false, so the walk goes on with the next frame.
    if (!tryToParseResponseData(data, tag + responseToken.size(), end))
        return false;
    answerReceived();
    isDone = true;
    successfullyParsedHook();
    return true;
}

bool ParseBtleScan::tryToParseResponseData(const QByteArray& data, int start, int end)
{
    quint64 index = quint64(start);
    bool ok = false;
    const quint16 expected = parseUInt16(data, index, &ok);
    qDebug().noquote() << " expected length from BTLE Scan: " << expected;
    if (!ok)
        return false;
    const int textStart = int(index);
    const int present = end - textStart;
    qDebug().noquote() << " current length : " << present << " start: " << textStart << " end: " << end;
    // Only a shortfall is refused: with 60 bytes expected, 58 fail, while 64 pass and are all
    // searched up to the first zero byte.
    if (present < int(expected))
        return false;
    QByteArray text = data.mid(textStart, present);
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    static const QRegularExpression belt(
        QStringLiteral("([A-F0-9]{12}),(t2|t3)\\s*RSSI:(-\\d*)\\s*TYPE:CONN\\s*NAME:([A-Za-z0-9 -_]*)"),
        QRegularExpression::MultilineOption);
    // "A1B2C3D4E5F6,t2 RSSI:-67 TYPE:CONN NAME:Belt 1" yields "A1B2C3D4E5F6", "t2", "-67" and
    // "Belt 1". Text without a match still returns true, so an empty scan also finishes the
    // listener.
    QRegularExpressionMatchIterator it = belt.globalMatch(QString::fromLatin1(text));
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.lastCapturedIndex() < 4)
            continue;
        emit HeartBeltFound(match.captured(1), match.captured(2), match.captured(3), match.captured(4));
    }
    return true;
}

void ParseBtleScan::AnswerTimerSlot()
{
    emit answerTimePassed(this);
}

void ParseBtleScan::disposalHook()
{
    if (AnswerTimer) {
        disconnect(AnswerTimer, &QTimer::timeout, this, &ParseBtleScan::AnswerTimerSlot);
        QTimer* timer = AnswerTimer;
        // Cleared here because the deletion below may run later in the timer's thread; the
        // destructor then finds nothing to delete.
        AnswerTimer = nullptr;
        // Stopped and deleted in its own thread.
        QMetaObject::invokeMethod(timer, [timer] {
            timer->stop();
            delete timer;
        });
    }
    Message::disposalHook();
}
