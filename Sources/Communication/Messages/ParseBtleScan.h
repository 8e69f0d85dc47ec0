#pragma once
// Listens for one unit's heart-rate belt scan result, the frame "<PushBtleScan>" that the unit
// pushes after "<StartBtleScan>": a big-endian text length and one line per belt
// ("<12 hex digits>,t2|t3 RSSI:-nn TYPE:CONN NAME:<name>"). Every belt line becomes one
// HeartBeltFound; then the listener is done. Without a result within the answer time (40 s) it
// reports answerTimePassed and is removed by its engine. Never sent.

#include "Communication/Messages/Message.h"

#include <QTimer>

class ParseBtleScan : public Message
{
    Q_OBJECT

public:
    static constexpr int answerTimeMs = 40000;

    explicit ParseBtleScan(quint64 deviceSerial);
    ~ParseBtleScan() override;

    void BeforeComposeHook() override;
    bool tryToParseBody(const QByteArray& data, int start, int end) override;
    bool tryToParseResponseData(const QByteArray& data, int start, int end) override;
    void disposalHook() override;
    // Tests shorten the answer time; it restarts the timer.
    void setAnswerTime(int ms);

public slots:
    bool tryToParseStream(const QByteArray& data) override;
    void AnswerTimerSlot();

signals:
    void HeartBeltFound(QString BtAddress, QString ConnType, QString Rssi, QString Name);
    void answerTimePassed(Message* message);

private:
    QTimer* AnswerTimer = nullptr;
};
