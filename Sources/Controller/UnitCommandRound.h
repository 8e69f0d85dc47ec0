#pragma once
// One command sent to a set of units and followed to its end, so that the screen that sent it can
// say what happened: which units answered, which refused (with the unit's error text), which did
// not answer and which went offline before their answer or were offline already. The round
// reports once, when the message of every unit has ended, with one text for the user.

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>

class Message;

class UnitCommandRound : public QObject
{
    Q_OBJECT

public:
    // `command` names what was sent ("Reboot", "Event log read", ...). `answerText` may add the
    // answer's content to the line of a unit that answered (the entries read, for example).
    explicit UnitCommandRound(const QString& command, QObject* parent = nullptr,
                              std::function<QString(Message*)> answerText = {});

    // Follows the message; `scheduled` is the engine's verdict: a message it refused was not sent
    // (its unit was offline) and reports nothing.
    void follow(Message* message, bool scheduled);
    // No further message joins the round: it reports now when every followed message has ended
    // (at once when there was none).
    void close();

    QString command() const { return name; }
    // The report: the command and the number of units, then one line per outcome.
    QString report() const;
    bool allAnswered() const;

signals:
    void ended(const QString& command, const QString& report, bool allAnswered);

private:
    enum Outcome { Answered, Refused, NoAnswer, WentOffline, NotSent };
    void messageEnded(Message* message, Outcome outcome);
    void endIfComplete();

    QString name;
    std::function<QString(Message*)> answerText;
    // Units in the order they were sent to, with their outcome and its text.
    struct Unit
    {
        quint64 serial = 0;
        Outcome outcome = NoAnswer;
        bool ended = false;
        QString text;
    };
    QList<Unit> units;
    bool closed = false;
    bool reported = false;
};
