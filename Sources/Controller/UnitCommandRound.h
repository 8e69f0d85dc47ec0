#pragma once
// One command sent to a set of units and followed to its end, so that the screen that sent it can
// say what happened: which units answered, which refused (with the unit's error text), which did
// not answer and which went offline before their answer or were offline already. The round
// reports once, when the message of every unit has ended, with one text for the user; each round
// has a number of its own, so that a screen takes the report of the round it started.
//
// A unit is not waited for beyond what a user can bear: one that is shown as not answering (it
// has sent nothing for a whole answer time), or whose message has not ended within the round's
// limit, is given up as not answering, and its message is withdrawn, so that it does not carry
// out the command later, when it goes on.

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class AppController;
class Message;

class UnitCommandRound : public QObject
{
    Q_OBJECT

public:
    // How long the round waits for a unit's message to end (ms).
    static constexpr int kLimitMs = 60000;

    // `command` names what was sent ("Reboot", "Event log read", ...). `answerText` may add the
    // answer's content to the line of a unit that answered (the entries read, for example).
    explicit UnitCommandRound(const QString& command, AppController* engine = nullptr,
                              std::function<QString(Message*)> answerText = {});

    // Follows the message; `scheduled` is the engine's verdict: a message it refused was not sent
    // (its unit was offline) and reports nothing.
    void follow(Message* message, bool scheduled);
    // No further message joins the round: it reports now when every followed message has ended
    // (at once when there was none), and gives up the units still waited for after the limit.
    void close();
    // The unit is gone for this round: shown as not answering. Its message, when it has not
    // ended, is withdrawn and the unit counts as not answering.
    void giveUp(quint64 serial);

    QString command() const { return name; }
    int number() const { return roundNumber; }
    // The report: the command and the number of units, then one line per outcome.
    QString report() const;
    bool allAnswered() const;

signals:
    void ended(const QString& command, const QString& report, bool allAnswered);

private:
    enum Outcome { Answered, Refused, NoAnswer, WentOffline, NotSent };
    void messageEnded(Message* message, Outcome outcome);
    void endIfComplete();
    void limitReached();

    QString name;
    std::function<QString(Message*)> answerText;
    AppController* engine = nullptr;
    int roundNumber = 0;
    QTimer limit;
    // Units in the order they were sent to, with their outcome and its text.
    struct Unit
    {
        quint64 serial = 0;
        Outcome outcome = NoAnswer;
        bool ended = false;
        QString text;
        QPointer<Message> message;
    };
    QList<Unit> units;
    bool closed = false;
    bool reported = false;
};
