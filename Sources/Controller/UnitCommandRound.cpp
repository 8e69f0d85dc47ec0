#include "UnitCommandRound.h"

#include "Communication/Messages/Message.h"
#include "Controller/AppController.h"
#include "VelkorHelper.h"

#include <QPointer>

namespace {

// Set by a message that a unit answered with an error code.
const char* const kUnitErrorCode = "unitErrorCode";
// Set by a message that ended as done after its time-out, without an answer.
const char* const kEndedUnanswered = "endedUnanswered";

// The numbers of the rounds, counted over every engine: a screen tells its own round by it.
int lastRoundNumber = 0;

} // namespace

UnitCommandRound::UnitCommandRound(const QString& command, AppController* engine,
                                   std::function<QString(Message*)> answerText)
    : QObject(engine)
    , name(command)
    , answerText(std::move(answerText))
    , engine(engine)
    , roundNumber(++lastRoundNumber)
{
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, this, &UnitCommandRound::limitReached);
}

void UnitCommandRound::follow(Message* message, bool scheduled)
{
    if (!message)
        return;
    Unit unit;
    unit.serial = message->getDeviceSerial();
    if (!scheduled) {
        // Refused by the engine, which has released it already.
        unit.outcome = NotSent;
        unit.ended = true;
        units.append(unit);
        return;
    }
    unit.message = message;
    units.append(unit);
    QPointer<Message> sent(message);
    // Commands after which a unit may leave its link end as done without an answer.
    connect(message, &Message::messageDone, this, [this, sent] {
        messageEnded(sent, sent && sent->property(kEndedUnanswered).toBool() ? NoAnswer : Answered);
    });
    connect(message, &Message::messageFailed, this, [this, sent] {
        const bool refused = sent && sent->property(kUnitErrorCode).isValid();
        messageEnded(sent, refused ? Refused : NoAnswer);
    });
    // A failed message reports its abort too when it is disposed of: the first end counts.
    connect(message, &Message::messageAborted, this, [this, sent] { messageEnded(sent, WentOffline); });
}

void UnitCommandRound::close()
{
    closed = true;
    endIfComplete();
    if (!reported)
        limit.start(kLimitMs);
}

void UnitCommandRound::giveUp(quint64 serial)
{
    QList<Message*> withdrawn;
    for (Unit& unit : units) {
        if (unit.serial != serial || unit.ended)
            continue;
        unit.ended = true;
        unit.outcome = NoAnswer;
        if (unit.message) {
            unit.message->abort();
            withdrawn << unit.message;
        }
    }
    // The engine drops the withdrawn messages from the unit's queue (or from its wait for the
    // answer); their abort reports come after the unit's end here and count no more.
    if (!withdrawn.isEmpty() && engine)
        engine->disposeAbortedMessages();
    endIfComplete();
}

void UnitCommandRound::limitReached()
{
    QList<quint64> waiting;
    for (const Unit& unit : qAsConst(units)) {
        if (!unit.ended)
            waiting << unit.serial;
    }
    for (quint64 serial : qAsConst(waiting))
        giveUp(serial);
}

void UnitCommandRound::messageEnded(Message* message, Outcome outcome)
{
    const quint64 serial = message ? message->getDeviceSerial() : 0;
    for (Unit& unit : units) {
        if (unit.serial != serial || unit.ended)
            continue;
        unit.ended = true;
        unit.outcome = outcome;
        if (outcome == Refused)
            unit.text = VelkorHelper::stringFromFwErrorCode(message->property(kUnitErrorCode).toInt());
        else if (outcome == Answered && answerText)
            unit.text = answerText(message);
        break;
    }
    endIfComplete();
}

void UnitCommandRound::endIfComplete()
{
    if (!closed || reported)
        return;
    for (const Unit& unit : qAsConst(units)) {
        if (!unit.ended)
            return;
    }
    reported = true;
    limit.stop();
    emit ended(name, report(), allAnswered());
}

bool UnitCommandRound::allAnswered() const
{
    for (const Unit& unit : units) {
        if (unit.outcome != Answered)
            return false;
    }
    return !units.isEmpty();
}

QString UnitCommandRound::report() const
{
    if (units.isEmpty())
        return tr("%1: no connected unit, nothing sent.").arg(name);
    QStringList lines;
    lines << (units.size() == 1 ? tr("%1 sent to 1 unit.").arg(name)
                                : tr("%1 sent to %2 units.").arg(name).arg(units.size()));
    const QList<QPair<Outcome, QString>> headings {
        { Answered, tr("Answered") },
        { Refused, tr("Refused") },
        { NoAnswer, tr("No answer") },
        { WentOffline, tr("Went offline before answering") },
        { NotSent, tr("Offline, not sent") },
    };
    for (const auto& heading : headings) {
        QStringList serials;
        QStringList details;
        for (const Unit& unit : units) {
            if (unit.outcome != heading.first || !unit.ended)
                continue;
            const QString serial = QString::number(unit.serial, 16);
            if (unit.text.isEmpty())
                serials << serial;
            else
                details << serial + QStringLiteral(": ") + unit.text;
        }
        if (!serials.isEmpty())
            lines << heading.second + QStringLiteral(": ") + serials.join(QStringLiteral(", "));
        for (const QString& detail : qAsConst(details))
            lines << heading.second + QStringLiteral(" ") + detail;
    }
    return lines.join(QLatin1Char('\n'));
}
