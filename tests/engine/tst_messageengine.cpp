// The message engine and its unit commands against simulated units on pseudo-terminals, through
// the real interface manager and USB links: queue order across engines, many units at once,
// re-sends and failures, refusals, a unit unplugged mid-query, the lists' rules, listening
// messages, the state and firmware queries, and the engine's own mends (refused messages
// released, no self-deadlock when a result slot schedules during a flush, farewell commands).

#include "EngineRig.h"

#include "support/LogCapture.h"
#include "tracks/TrackFixtures.h"

#include "Communication/Messages/GetBatVoltage.h"
#include "Communication/Messages/GetFeatures.h"
#include "Communication/Messages/GetState.h"
#include "Communication/Messages/InvalidMessage.h"
#include "Communication/Messages/PowerOff.h"
#include "Controller/MeasurementController.h"
#include "Controller/MessageEnginesIdle.h"
#include "Controller/MessageLists.h"
#include "Helper.h"

#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>

using VelkorTest::LogCapture;

namespace {

// What requestDeviceState sends, in this order, to a unit that is not asked for its charging
// current. Where that is asked, "<GetChgCurrent>" goes in at index 4, before "<GetFeatures>".
const QStringList kStateQueries { "<GetLastAddr>", "<GetIsCharging>", "<GetState>", "<GetBatVoltage>",
                                  "<GetFeatures>" };

// Answered twice: the first answer asks to be queued again.
class AgainOnce : public GetState
{
public:
    using GetState::GetState;
    // The first answer leaves the message undone and asks for a new place in the queue. The second
    // has to clear doReschedule, which is still set from the first, before the base class handles
    // the answer as usual.
    void successfullyParsedHook() override
    {
        if (++answers == 1) {
            isDone = false;
            doReschedule = true;
            return;
        }
        doReschedule = false;
        GetState::successfullyParsedHook();
    }
    int answers = 0;
};

// A listening message that keeps the raw chunks it is fed and notes its end.
class Listener : public Message
{
public:
    // The flag is atomic because the listener lives in the engine's parsing thread and is
    // destroyed there, while the test reads the flag from its own thread.
    explicit Listener(quint64 serial, std::atomic<bool>* gone)
        : Message(serial)
        , m_gone(gone)
    {
    }
    ~Listener() override { m_gone->store(true); }
    void BeforeComposeHook() override {}
    bool tryToParseStream(const QByteArray& data) override
    {
        fed.append(data);
        return true;
    }
    QByteArray fed;

private:
    std::atomic<bool>* m_gone;
};

quint64 freshSerial()
{
    // Message numbers count per serial for the whole process: every unit gets a serial of its own.
    static quint64 next = 0xE0000;
    return ++next;
}

// Keeps this thread's events running while it polls. A blocking wait would hang, since this thread
// also serves the simulated units. Gives false after 30 s.
bool waitOnline(EngineRig& rig, quint64 serial)
{
    return QTest::qWaitFor([&] { return rig.devices.getDeviceOnline(serial); }, 30000);
}

// Delivers the pending deleteLater requests of this thread at once, so that a QPointer can be
// checked on the next line without going back to the event loop.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestMessageEngine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void twoEnginesServeOneQueueInOrder();
    void fourUnitsEachGetTheirOwnQueries();
    void droppedAnswerIsResentOnceWithItsNumber();
    void silentUnitFailsAfterTwentySendings_data();
    void silentUnitFailsAfterTwentySendings();
    void refusalFailsThenAbortsAndTheNextLeavesAtOnce();
    void unplugMidQueryAbortsOnlyThatUnit();
    void rescheduledMessageGoesBehindTheQueue();
    void flushingScheduleReportsDroppedMessagesAborted();
    void framesThatChangeNothing();
    void idleComesFromTheLastAnsweringEngine();
    void listeningMessageLifecycle();
    void stateQueries_data();
    void stateQueries();
    void firmwareDependentQueries_data();
    void firmwareDependentQueries();
    void doriRoleThenStateQueries();
    void newMeasurementWithoutUnits();
    void refusedMessageIsReleased();
    void resultSlotMaySchedulesDuringFlush();
    void farewellEndingOnTimeoutLetsTheQueueGoOn();
};

void TestMessageEngine::init()
{
    TrackFixtures::freshSessionForCurrentTest();
}

void TestMessageEngine::cleanup()
{
    processDeferredDeletes();
}

void TestMessageEngine::twoEnginesServeOneQueueInOrder()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    // The delay leaves time for a request that is sent too early to reach the unit before the
    // current answer, where the checks below would see it.
    unit->sim.faults().answerDelayMs = 60;
    QVERIFY(waitOnline(rig, serial));
    // Shares the device manager, and with it the unit's queue, with the rig's engine. Declared
    // after the rig, so it is destroyed before the manager it points to.
    AppController second(&rig.devices, nullptr);

    // How many requests the unit had received when each answer was parsed.
    QList<int> seenAtAnswer;
    // Counts requests at the moment an answer is parsed. With one identification request the
    // values must be 2, 3 and 4. If the second query left before the first answer, the first value
    // would already be 3.
    const auto note = [&] { seenAtAnswer << unit->sim.requests().size(); };
    QObject context; // the connections end with this test
    auto* a1 = new GetBatVoltage(serial);
    auto* b1 = new GetState(serial);
    auto* a2 = new GetFeatures(serial);
    connect(a1, &GetBatVoltage::gotBatVoltage, &context, note);
    connect(b1, &GetState::gotDeviceState, &context, note);
    connect(a2, &GetFeatures::gotDeviceFeatures, &context, note);
    QVERIFY(rig.engine->scheduleMessage(a1, false));
    // Queued by the other engine between two messages of the first, so the order of the tags shows
    // whether the queue belongs to the unit or to the engine.
    QVERIFY(second.scheduleMessage(b1, false));
    QVERIFY(rig.engine->scheduleMessage(a2, false));
    QTRY_COMPARE_WITH_TIMEOUT(seenAtAnswer.size(), 3, 20000);

    QCOMPARE(tagsAfterIdentification(unit->sim), (QStringList { "<GetBatVoltage>", "<GetState>", "<GetFeatures>" }));
    const int identification = unit->getSerialRequests();
    QCOMPARE(seenAtAnswer, (QList<int> { identification + 1, identification + 2, identification + 3 }));
    QCOMPARE(unit->sim.overlappingRequests(), 0);
    // A finished message counts for the engine that queued it: two for the first and one for the
    // second, whichever engine sent them.
    QCOMPARE(rig.engine->getMessagesDone(), quint64(2));
    QCOMPARE(second.getMessagesDone(), quint64(1));
}

void TestMessageEngine::fourUnitsEachGetTheirOwnQueries()
{
    EngineRig rig(true);
    struct Unit
    {
        quint64 serial;
        QByteArray firmware;
        quint16 millivolts;
        quint8 state;
        int delayMs;
        // Whether this firmware text makes the engine ask for the Bluetooth address as well.
        bool asksBtAddress;
        PtyUnit* pty;
    };
    // The third firmware number lies below 170608104230, the first that leads to the address
    // query. The fourth lies above it but has the other edition's type. Neither unit is asked for
    // its address.
    QList<Unit> units {
        { freshSerial(), "170608104230B4MT", 3701, 1, 0, true, nullptr },
        { freshSerial(), "180301120000B4MT", 3802, 2, 300, true, nullptr },
        { freshSerial(), "170101000000B4MT", 3903, 3, 0, false, nullptr },
        { freshSerial(), "190101000000F4MV", 4004, 4, 0, false, nullptr },
    };
    for (int i = 0; i < units.size(); ++i) {
        // A reference, because the pointer to the simulated unit is stored back into the list for
        // the checks below.
        Unit& u = units[i];
        u.pty = rig.addUnit(u.serial);
        UnitSimulator::State& state = u.pty->sim.state();
        state.firmware = u.firmware;
        state.batteryMillivolts = u.millivolts;
        state.state = u.state;
        state.btAddress = 0xa0a0a0a0a000ull + quint64(i);
        // One bit of its own for each unit, 0x100, 0x200, 0x400 and 0x800, so an answer stored in
        // the wrong record cannot pass for the right one.
        state.features = 0x100ull << i;
        u.pty->sim.faults().answerDelayMs = u.delayMs;
    }
    for (const Unit& u : units) {
        QStringList expected = kStateQueries;
        expected << "<GetFirmware>";
        if (u.asksBtAddress)
            expected << "<GetBtAddr>";
        QTRY_COMPARE_WITH_TIMEOUT(tagsAfterIdentification(u.pty->sim), expected, 30000);
        // The numbers start at 0 for a new serial, and the identification does not use one up. A
        // unit asked for its address gets seven queries, numbered 0 to 6, and the others six,
        // numbered 0 to 5.
        QList<int> numbers;
        for (int n = 0; n < expected.size(); ++n)
            numbers << n;
        QCOMPARE(numbersAfterIdentification(u.pty->sim), numbers);
        QCOMPARE(u.pty->sim.overlappingRequests(), 0);
    }
    // The unit having received a query does not mean that its answer has been parsed. The records
    // are read once no message is active any more.
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->numberOfActiveMessages(), quint64(0), 20000);
    for (const Unit& u : units) {
        VereravuZuvoro* record = rig.record(u.serial);
        QVERIFY(record);
        QCOMPARE(record->getFirmware(), QString::fromLatin1(u.firmware));
        QCOMPARE(record->getBatVoltage(), u.millivolts);
        QCOMPARE(int(record->getState()), int(u.state));
        QCOMPARE(record->getFeatures(), u.pty->sim.state().features);
        if (u.asksBtAddress)
            QCOMPARE(record->getBtAddressString(), QString::number(u.pty->sim.state().btAddress, 16));
    }
    QCOMPARE(rig.engine->getMessagesFailed() + rig.engine->getMessagesTimedOut() + rig.engine->getMessagesAborted(),
             quint64(0));
}

void TestMessageEngine::droppedAnswerIsResentOnceWithItsNumber()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    // Set after the unit is online, or the answer to the identification would be the one that gets
    // lost.
    unit->sim.faults().dropAnswers = 1;
    auto* first = new GetBatVoltage(serial);
    first->setRetryTime(400);
    QVERIFY(rig.engine->scheduleMessage(first, false));
    QVERIFY(rig.engine->scheduleMessage(new GetState(serial), false));
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->getMessagesDone(), quint64(2), 20000);
    QCOMPARE(tagsAfterIdentification(unit->sim), (QStringList { "<GetBatVoltage>", "<GetBatVoltage>", "<GetState>" }));
    const QList<int> numbers = numbersAfterIdentification(unit->sim);
    // The second sending keeps its number, so an answer fits whichever sending it belongs to. The
    // next command takes the number after it.
    QCOMPARE(numbers.at(1), numbers.at(0));
    QCOMPARE(numbers.at(2), numbers.at(0) + 1);
    // A sending without an answer counts as timed out. It does not count as failed while the
    // message may still be sent again.
    QCOMPARE(rig.engine->getMessagesTimedOut(), quint64(1));
    QCOMPARE(rig.engine->getMessagesFailed(), quint64(0));
}

void TestMessageEngine::silentUnitFailsAfterTwentySendings_data()
{
    QTest::addColumn<bool>("commandBehind");
    QTest::newRow("a command queued behind") << true;
    QTest::newRow("last of the queue") << false;
}

void TestMessageEngine::silentUnitFailsAfterTwentySendings()
{
    QFETCH(bool, commandBehind);
    EngineRig rig;
    const quint64 silentSerial = freshSerial();
    const quint64 otherSerial = freshSerial();
    PtyUnit* silent = rig.addUnit(silentSerial);
    PtyUnit* other = rig.addUnit(otherSerial);
    QVERIFY(waitOnline(rig, silentSerial));
    QVERIFY(waitOnline(rig, otherSerial));
    // More than the test can use up, so the unit stays silent until the count is set back to 0.
    // Set after both units are online, because their identification needs answers.
    silent->sim.faults().dropAnswers = 1000000;
    QSignalSpy idle(MessageEnginesIdle::instance(), &MessageEnginesIdle::allIdle);

    // Another engine than the connected one sends the lost message; either tick may re-send it.
    AppController sender(&rig.devices, nullptr);
    auto* lost = new GetBatVoltage(silentSerial);
    // Twenty sendings at 100 ms each bring the failure after about two seconds.
    const int retryMs = 100;
    lost->setRetryTime(retryMs);
    QSignalSpy timeouts(lost, &Message::messageTimeout);
    QSignalSpy failures(lost, &Message::messageFailed);
    QVERIFY(sender.scheduleMessage(lost, false));
    bool waitingDone = false;
    // Stays at -1 if the failure is not seen, which keeps it apart from a failure that came with
    // no idle report before it.
    int idleAtFailure = -1;
    bool queueLeftAtOneRetryTime = false;
    bool checked = false;
    // The connections and the timer below end with this test, also when a check fails: they
    // write to its locals.
    QObject context;
    if (commandBehind) {
        auto* waiting = new GetState(silentSerial);
        connect(waiting, &Message::messageDone, &context, [&] { waitingDone = true; });
        QVERIFY(sender.scheduleMessage(waiting, false));
    }
    rig.engine->requestDeviceState(otherSerial);

    // From the failure on the unit answers again, but sends nothing by itself. One retry time
    // after the failure (a timer of the engine's thread, so a slow machine delays both alike)
    // the unit's queue must have gone on.
    connect(lost, &Message::messageFailed, &context, [&] {
        silent->sim.faults().dropAnswers = 0;
        idleAtFailure = idle.size();
        QTimer::singleShot(retryMs, &context, [&] {
            queueLeftAtOneRetryTime = sender.scheduledMessages(silentSerial)->isEmpty();
            checked = true;
        });
    });

    QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 60000);
    // The first 19 sendings each end in messageTimeout and the twentieth in messageFailed instead,
    // so there is one timeout fewer than there are sendings.
    QCOMPARE(timeouts.size(), 19);
    QCOMPARE(sender.getMessagesTimedOut(), quint64(19));
    QCOMPARE(sender.getMessagesFailed(), quint64(1));
    QCOMPARE(rig.engine->getMessagesTimedOut() + rig.engine->getMessagesFailed(), quint64(0));
    // The other unit's queue ran empty long before the failure, but idle stands for all units, so
    // nothing may be reported while the lost message is still open.
    QCOMPARE(idleAtFailure, 0);
    // The failure comes one retry time after the twentieth sending left the engine; the link's
    // thread may not have written it yet, nor the unit (served by this thread) read it.
    QTRY_COMPARE_WITH_TIMEOUT(silent->requestsOf("<GetBatVoltage>"), 20, 20000);
    // The other unit was served meanwhile, not after: its queries came in before the lost
    // message's last sending (the simulated units number their requests in order of arrival).
    QTRY_COMPARE_WITH_TIMEOUT(tagsAfterIdentification(other->sim), kStateQueries, 20000);
    quint64 lastSending = 0;
    for (const UnitSimulator::Request& request : silent->sim.requests()) {
        if (request.tag == "<GetBatVoltage>")
            lastSending = request.sequence;
    }
    QVERIFY(other->sim.requests().last().sequence < lastSending);
    // All twenty sendings carry the number of the first. The command behind them gets the next
    // one, so re-sending uses up no numbers.
    const QList<int> numbers = numbersAfterIdentification(silent->sim);
    QCOMPARE(numbers.mid(0, 20), QList<int>(QVector<int>(20, numbers.first()).toList()));

    // The failed message leaves at once, reported as aborted like a refused one, without any
    // frame of the unit.
    QTRY_VERIFY_WITH_TIMEOUT(checked, 20000);
    // The same message counts once as failed and once as aborted, so the two counters cannot be
    // added up to a number of messages.
    QCOMPARE(sender.getMessagesAborted(), quint64(1));
    if (commandBehind) {
        QVERIFY(queueLeftAtOneRetryTime);
        QTRY_VERIFY_WITH_TIMEOUT(waitingDone, 20000);
        // The state query appears once and after all twenty sendings, so nothing overtook the
        // message that was waiting for its answer.
        QStringList sent(QVector<QString>(20, "<GetBatVoltage>").toList());
        sent << "<GetState>";
        QCOMPARE(tagsAfterIdentification(silent->sim), sent);
        QCOMPARE(numbersAfterIdentification(silent->sim).last(), numbers.first() + 1);
    } else {
        QCOMPARE(tagsAfterIdentification(silent->sim).size(), 20);
    }
    // Nothing is left for any unit, and the engines say so.
    QTRY_VERIFY_WITH_TIMEOUT(idle.size() > idleAtFailure, 20000);
    QCOMPARE(sender.numberOfScheduledMessages(), 0);
    QCOMPARE(sender.numberOfActiveMessages(), quint64(0));
    // The tick stops when there is nothing left to send or to wait for.
    QVERIFY(!sender.sendTickRunning());
}

void TestMessageEngine::refusalFailsThenAbortsAndTheNextLeavesAtOnce()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    // Without the tick, the second message can leave only if handling the refusal sends it. With
    // the tick running, the test would pass even if that step were missing.
    rig.engine->setSendTickEnabled(false);

    auto* refused = new InvalidMessage(serial);
    // Long enough that a re-send does not step in before the unit's refusal is handled.
    refused->setRetryTime(20000);
    QStringList results;
    QObject context; // the connections end with this test
    connect(refused, &Message::messageFailed, &context, [&] { results << "failed"; });
    connect(refused, &Message::messageAborted, &context, [&] { results << "aborted"; });
    auto* next = new GetState(serial);
    QSignalSpy nextDone(next, &Message::messageDone);
    QVERIFY(rig.engine->scheduleMessage(refused, false));
    QVERIFY(rig.engine->scheduleMessage(next, false));
    rig.engine->sendScheduledMessages(); // the only send not made by answer handling
    QTRY_COMPARE_WITH_TIMEOUT(nextDone.size(), 1, 20000);
    QVERIFY(!rig.engine->sendTickRunning());
    // The order matters to whoever listens: the failure is reported first, and the abort follows
    // when the message leaves the queue.
    QCOMPARE(results, (QStringList { "failed", "aborted" }));
    QCOMPARE(tagsAfterIdentification(unit->sim), (QStringList { "<FooBarz>", "<GetState>" }));
    QCOMPARE(rig.engine->getMessagesFailed(), quint64(1));
    QCOMPARE(rig.engine->getMessagesAborted(), quint64(1));
}

void TestMessageEngine::unplugMidQueryAbortsOnlyThatUnit()
{
    EngineRig rig;
    const quint64 goneSerial = freshSerial();
    const quint64 stayingSerial = freshSerial();
    PtyUnit* gone = rig.addUnit(goneSerial);
    PtyUnit* staying = rig.addUnit(stayingSerial);
    // Also delays the identification, which the wait below easily allows for. Its purpose is to
    // keep the first query unanswered while the cable is pulled.
    gone->sim.faults().answerDelayMs = 300;
    QVERIFY(waitOnline(rig, goneSerial));
    QVERIFY(waitOnline(rig, stayingSerial));
    QSignalSpy disconnected(&rig.devices, &DeviceManager::deviceDisconnected);

    int aborted = 0;
    int otherResults = 0;
    QObject context; // the connections end with this test
    for (Message* message : QList<Message*> { new GetBatVoltage(goneSerial), new GetState(goneSerial),
                                              new GetFeatures(goneSerial) }) {
        connect(message, &Message::messageAborted, &context, [&aborted] { ++aborted; });
        // One counter for every other ending, so a message that reports both an abort and
        // something else is noticed.
        for (auto signal : { &Message::messageDone, &Message::messageFailed, &Message::messageTimeout })
            connect(message, signal, &context, [&otherResults] { ++otherResults; });
        QVERIFY(rig.engine->scheduleMessage(message, false));
    }
    rig.engine->requestDeviceState(stayingSerial);

    // The first query is in flight (its answer 300 ms away) when the cable goes.
    QTRY_VERIFY_WITH_TIMEOUT(gone->requestsOf("<GetBatVoltage>") == 1, 20000);
    gone->sim.unplug();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.size(), 1, 20000);
    // Checked without another wait: all three messages, the one in flight and the two still
    // queued, have been aborted by the time the disconnection has been seen.
    QCOMPARE(aborted, 3);
    QCOMPARE(otherResults, 0);
    const QList<int> numbersBefore = numbersAfterIdentification(gone->sim);
    // Just the first query reached the unit. The other two were aborted without being sent.
    QCOMPARE(numbersBefore.size(), 1);
    // Marks the place in the unit's request log from which the queries after the second plug-in
    // are read.
    const int requestsBefore = gone->sim.requests().size();
    // The five state queries of the unit that stayed. The aborted messages of the other one do not
    // count as done.
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->getMessagesDone(), quint64(5), 20000);
    QCOMPARE(tagsAfterIdentification(staying->sim), kStateQueries);
    QCOMPARE(rig.engine->getMessagesFailed() + rig.engine->getMessagesTimedOut(), quint64(0));

    // Plugged in again: identified, then the application's initial queries.
    AppController* engine = rig.engine.get();
    // Connected only now, so that the first time online brought no queries of its own and the
    // counts above hold. From here on a unit that comes online is asked for its state and
    // firmware.
    connect(&rig.devices, &DeviceManager::deviceConnected, engine, [engine](quint64 serial) {
        engine->requestDeviceState(serial);
        engine->requestDeviceFirmware(serial);
    });
    QVERIFY(gone->plug());
    rig.manager.scanUSB();
    QTRY_VERIFY_WITH_TIMEOUT(rig.devices.getDeviceOnline(goneSerial), 30000);
    // Five state queries, the firmware and (for the simulator's firmware) the Bluetooth address.
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->getMessagesDone(), quint64(12), 30000);
    QList<int> numbersAfter;
    QStringList tagsAfter;
    for (int i = requestsBefore; i < gone->sim.requests().size(); ++i) {
        const UnitSimulator::Request& request = gone->sim.requests().at(i);
        if (request.tag != "<GetSerial>") {
            numbersAfter << request.number;
            tagsAfter << QString::fromLatin1(request.tag);
        }
    }
    QCOMPARE(tagsAfter, (kStateQueries + QStringList { "<GetFirmware>", "<GetBtAddr>" }));
    // The numbers go on; the old query's number never comes again.
    for (int i = 0; i < numbersAfter.size(); ++i)
        QCOMPARE(numbersAfter.at(i), numbersBefore.last() + 1 + i);
    // Still three, so the second connection did not bring back or abort again anything from the
    // first.
    QCOMPARE(aborted, 3);
}

void TestMessageEngine::rescheduledMessageGoesBehindTheQueue()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    // Queued first, with a battery query behind it. Its first answer sends it to the back, so the
    // unit sees state, battery, state.
    auto* again = new AgainOnce(serial);
    QSignalSpy againDone(again, &Message::messageDone);
    QVERIFY(rig.engine->scheduleMessage(again, false));
    QVERIFY(rig.engine->scheduleMessage(new GetBatVoltage(serial), false));
    QTRY_COMPARE_WITH_TIMEOUT(againDone.size(), 1, 20000);
    QCOMPARE(tagsAfterIdentification(unit->sim), (QStringList { "<GetState>", "<GetBatVoltage>", "<GetState>" }));
    // Three requests were answered but two messages are done: an answer that asks for another
    // round does not count.
    QCOMPARE(rig.engine->getMessagesDone(), quint64(2));
}

// A schedule that flushes its unit drops the queued and the sent message: each reports its abort
// once, to the engine that queued it (the queued one was never sent, so no engine had heard of
// it yet), and the unit's receive buffers are emptied.
void TestMessageEngine::flushingScheduleReportsDroppedMessagesAborted()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    // Keeps the first query in flight until the flush below, so that its answer cannot end it
    // first.
    unit->sim.faults().answerDelayMs = 1000;
    QVERIFY(waitOnline(rig, serial));
    // The tick is off, so the one send is the explicit call below, and what is in flight and what
    // is queued is certain.
    rig.engine->setSendTickEnabled(false);
    AppController other(&rig.devices, nullptr);

    QPointer<Message> inFlight = new GetBatVoltage(serial);
    QPointer<Message> queued = new GetFeatures(serial);
    QStringList results;
    QObject context; // the connections end with this test
    for (Message* message : { inFlight.data(), queued.data() }) {
        // Captured by value in the lambdas, because the name is gone at the end of each round of
        // the loop.
        const QString name = message == inFlight ? "in flight" : "queued";
        connect(message, &Message::messageDone, &context, [&results, name] { results << name + " done"; });
        connect(message, &Message::messageFailed, &context, [&results, name] { results << name + " failed"; });
        connect(message, &Message::messageAborted, &context, [&results, name] { results << name + " aborted"; });
        connect(message, &Message::messageTimeout, &context, [&results, name] { results << name + " timeout"; });
    }
    QVERIFY(rig.engine->scheduleMessage(inFlight, false));
    QVERIFY(other.scheduleMessage(queued, false));
    // Sends the head of the unit's queue and no more: the second message has to wait for the first
    // one's answer, although another engine queued it.
    rig.engine->sendScheduledMessages();
    QCOMPARE(rig.engine->numberOfActiveMessages(), quint64(1));
    // Half an answer waits in the link's buffer.
    rig.manager.transferDataFromInterface(unit->port(), QByteArray("<msg>\x05<SndSt", 12));
    QVERIFY(!rig.manager.interfaceDataBuffer(unit->port())->isEmpty());

    // The second argument asks for the flush. The new message is queued after it, so it is the one
    // that remains scheduled.
    QVERIFY(rig.engine->scheduleMessage(new GetState(serial), true));
    QCOMPARE(rig.engine->numberOfActiveMessages(), quint64(0));
    QCOMPARE(rig.engine->numberOfScheduledMessages(), 1);
    QVERIFY(rig.manager.interfaceDataBuffer(unit->port())->isEmpty());
    // The dropped messages are released with deleteLater, so the pointers turn null once those
    // requests have been delivered.
    processDeferredDeletes();
    QVERIFY(inFlight.isNull());
    QVERIFY(queued.isNull());
    // Sorted, because the test does not fix which of the two is reported first.
    results.sort();
    QCOMPARE(results, QStringList({ "in flight aborted", "queued aborted" }));
    QCOMPARE(rig.engine->getMessagesAborted(), quint64(1));
    QCOMPARE(other.getMessagesAborted(), quint64(1));
    // Drops the state query that was queued with the flush and has not been sent, so that it does
    // not stay behind at the end of the test.
    rig.engine->FlushAllMessages();
}

void TestMessageEngine::framesThatChangeNothing()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    // The unit takes the query but stays silent, so that the frames made up below are the only
    // answers the engine gets.
    unit->sim.faults().dropAnswers = 1000;
    rig.engine->setSendTickEnabled(false);
    auto* waiting = new GetState(serial);
    // Far longer than the test takes, so the query is not sent again and its number stays the last
    // one in the unit's log.
    waiting->setRetryTime(60000);
    QVERIFY(rig.engine->scheduleMessage(waiting, false));
    rig.engine->sendScheduledMessages();
    QTRY_COMPARE_WITH_TIMEOUT(unit->requestsOf("<GetState>"), 1, 20000);
    const quint8 number = unit->sim.requests().last().number;
    // Carries the number and tag the waiting query expects, so in the first two deliveries nothing
    // but the serial is wrong.
    const QByteArray answer = UnitSimulator::frame(number, "<SndState>", QByteArray(1, '\x03'));

    // Serial 0 (a link not mapped to a unit) and a unit without active messages.
    emit rig.devices.receivedMessageFromDevice(0, answer);
    emit rig.devices.receivedMessageFromDevice(serial + 1000, answer);
    QCOMPARE(rig.engine->numberOfActiveMessages(), quint64(1));
    QCOMPARE(rig.engine->getMessagesDone(), quint64(0));
    // The same bytes under the right serial end the query. The counters are read straight after
    // the emit, so the frame is handled within it.
    emit rig.devices.receivedMessageFromDevice(serial, answer);
    QCOMPARE(rig.engine->numberOfActiveMessages(), quint64(0));
    QCOMPARE(rig.engine->getMessagesDone(), quint64(1));
}

void TestMessageEngine::idleComesFromTheLastAnsweringEngine()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    AppController second(&rig.devices, nullptr);
    QSignalSpy firstIdle(rig.engine.get(), &AppController::isIdle);
    QSignalSpy secondIdle(&second, &AppController::isIdle);
    QVERIFY(rig.engine->scheduleMessage(new GetState(serial), false));
    QVERIFY(second.scheduleMessage(new GetBatVoltage(serial), false));
    // The first engine's answer comes while the second one's message is still waiting, so it
    // reports nothing. The second answer leaves no work, and the engine that handled it reports
    // idle.
    QTRY_COMPARE_WITH_TIMEOUT(secondIdle.size(), 1, 20000);
    QCOMPARE(firstIdle.size(), 0);

    // A flush leaves everything empty and says nothing.
    rig.engine->setSendTickEnabled(false);
    QVERIFY(rig.engine->scheduleMessage(new GetState(serial), false));
    rig.engine->FlushAllMessages();
    QCOMPARE(rig.engine->numberOfScheduledMessages(), 0);
    // The sum is still the one report from before, so neither engine spoke up because of the
    // flush.
    QCOMPARE(firstIdle.size() + secondIdle.size(), 1);
}

void TestMessageEngine::listeningMessageLifecycle()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    std::atomic<bool> gone { false };
    auto* listener = new Listener(serial, &gone);
    rig.engine->addListeningMessage(listener);
    // Adding the same message again must not enter it twice, or it would be fed each chunk twice.
    rig.engine->addListeningMessage(listener);
    QCOMPARE(rig.engine->listeningMessages(serial)->size(), 1);
    // The engine moves a listener to its parsing thread when it is added, so the test's thread
    // must not delete it directly.
    QCOMPARE(listener->thread()->objectName(), QString("liveParsingThread"));
    QVERIFY(listener->thread() != QThread::currentThread());

    emit rig.devices.receivedDataFromDevice(serial, "abc");
    emit rig.devices.receivedDataFromDevice(0, "zzz");
    emit rig.devices.receivedDataFromDevice(serial, "de");
    // Compared without waiting: both chunks are in when the emits return, in their order. The data
    // for serial 0, which stands for a link without a unit, went nowhere.
    QCOMPARE(listener->fed, QByteArray("abcde"));
    // Listening messages are neither tasks nor held against idleness, and a flush keeps them.
    rig.engine->FlushAllMessages();
    QCOMPARE(rig.engine->listeningMessages(serial)->size(), 1);
    QVERIFY(!gone.load());

    rig.devices.disconnectDevice(serial);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.devices.getDeviceOnline(serial), 20000);
    QCOMPARE(rig.engine->listeningMessages(serial)->size(), 0);
    // The list is emptied when the unit goes offline, but the listener is destroyed later in its
    // own thread, so this needs a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(gone.load(), 20000);
    QCOMPARE(rig.engine->getMessagesAborted(), quint64(0)); // its signals were never connected
}

void TestMessageEngine::stateQueries_data()
{
    QTest::addColumn<bool>("charging");
    QTest::addColumn<QString>("firmware");
    QTest::addColumn<bool>("asksCurrent");
    // The charging current is asked for if the record says charging and the firmware number is at
    // least 180227103501. The next row is one lower and is not asked. The other two fail on the
    // charging state and on the missing firmware text.
    QTest::newRow("charging, first revision with current") << true << "180227103501B4MT" << true;
    QTest::newRow("charging, revision before") << true << "180227103500B4MT" << false;
    QTest::newRow("not charging") << false << "180227103501B4MT" << false;
    QTest::newRow("charging, no firmware answer yet") << true << "0" << false;
}

void TestMessageEngine::stateQueries()
{
    QFETCH(bool, charging);
    QFETCH(QString, firmware);
    QFETCH(bool, asksCurrent);
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    unit->sim.state().batteryMillivolts = 3555;
    unit->sim.state().chargingCurrent = 77;
    // Packs 1, 16 and 5 into one word, 0x01001005. The test requires only that a memory level
    // above zero comes out of it.
    unit->sim.state().lastAddress = (1u << 24) | (16u << 8) | 5u;
    QVERIFY(waitOnline(rig, serial));
    VereravuZuvoro* record = rig.record(serial);
    // Written straight into the record before the request, because the choice of queries rests on
    // what the record says and not on the answers that follow.
    record->setIsCharging(charging);
    record->setFirmware(firmware);

    rig.engine->requestDeviceState(serial);
    // With the current asked for, the list reads battery voltage, charging current, features at
    // its end.
    QStringList expected = kStateQueries;
    if (asksCurrent)
        expected.insert(4, "<GetChgCurrent>");
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->getMessagesDone(), quint64(expected.size()), 20000);
    QCOMPARE(tagsAfterIdentification(unit->sim), expected);
    QCOMPARE(record->getBatVoltage(), quint16(3555));
    QCOMPARE(record->getFeatures(), unit->sim.state().features);
    QCOMPARE(int(record->getState()), int(unit->sim.state().state));
    QVERIFY(record->getMemoryLevel() > 0);
    if (asksCurrent)
        QCOMPARE(record->getChargingCurrent(), quint8(77));

    // Nothing for a unit that is not online.
    rig.engine->requestDeviceState(serial + 1000);
    QCOMPARE(rig.engine->numberOfScheduledMessages(), 0);
}

void TestMessageEngine::firmwareDependentQueries_data()
{
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<bool>("asksAddress");
    QTest::addColumn<bool>("critical");
    // One below the first revision that knows the query, 170608104229 against 170608104230, and
    // otherwise the same text as the next row.
    QTest::newRow("revision before") << QByteArray("170608104229B4MT") << false << false;
    QTest::newRow("first revision, unit edition's type") << QByteArray("170608104230B4MT") << true << false;
    QTest::newRow("first revision, activity edition's type") << QByteArray("170608104230F4MV") << false << false;
    // The third character is the letter O and not a zero, so the part before the type is no
    // number. This is the row that expects the critical log line.
    QTest::newRow("no number") << QByteArray("17O608104230B4MT") << false << true;
    // A plain "0" is a number, so nothing is logged, but it has no type letter and leads to no
    // address query.
    QTest::newRow("too short for a type") << QByteArray("0") << false << false;
}

void TestMessageEngine::firmwareDependentQueries()
{
    QFETCH(QByteArray, firmware);
    QFETCH(bool, asksAddress);
    QFETCH(bool, critical);
    LogCapture log;
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    unit->sim.state().firmware = firmware;
    QVERIFY(waitOnline(rig, serial));
    rig.engine->requestDeviceFirmware(serial);
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->getMessagesDone(), quint64(asksAddress ? 2 : 1), 20000);
    // Time for a query that should not be sent to reach the unit, where the comparison of the tags
    // would show it.
    QTest::qWait(200);
    QStringList expected { "<GetFirmware>" };
    if (asksAddress)
        expected << "<GetBtAddr>";
    QCOMPARE(tagsAfterIdentification(unit->sim), expected);
    QCOMPARE(rig.record(serial)->getFirmware(), QString::fromLatin1(firmware));
    if (asksAddress)
        QCOMPARE(rig.record(serial)->getBtAddressString(), QString::number(unit->sim.state().btAddress, 16));
    // Checks both ways: the line has to appear for the unreadable number and has to be absent in
    // the other rows.
    QCOMPARE(log.contains("Fatal: Invalid FW revision parsed"), critical);
}

void TestMessageEngine::doriRoleThenStateQueries()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    // The unit is named by its serial as hexadecimal text, so the call has to turn the text back
    // into a number before it can find the unit.
    rig.engine->setDoriRole(QString::number(serial, 16), true);
    // Two feature commands and the five state queries that follow them.
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine->getMessagesDone(), quint64(7), 20000);
    QCOMPARE(tagsAfterIdentification(unit->sim), (QStringList { "<SetFeature>", "<SetFeature>" } + kStateQueries));
    const QList<UnitSimulator::Request> requests = unit->sim.requests();
    const int first = requests.size() - 7;
    QCOMPARE(requests.at(first).payload, QByteArray("\x1b\x01", 2));
    // The length is given because the second byte is zero, which would otherwise end the text
    // after one character.
    QCOMPARE(requests.at(first + 1).payload, QByteArray("\x1c\x00", 2));
    // A text that is no serial names no unit.
    rig.engine->setDoriRole(QStringLiteral("no unit"), true);
    QCOMPARE(rig.engine->numberOfScheduledMessages(), 0);
}

void TestMessageEngine::newMeasurementWithoutUnits()
{
    // Built first, so that it outlives the device manager and the engine, which both hold a
    // pointer to it.
    MeasurementController measurements;
    DevicesModel model;
    DeviceManager devices(&measurements, &model, nullptr, nullptr);
    AppController engine(&devices, &measurements);
    // The measurement is created on the host and gets an id although no unit is online. With no
    // unit to tell, no message is queued.
    const quint64 id = engine.generateNewMeasurement();
    QVERIFY(id != 0);
    QVERIFY(measurements.getMeasurementOnHostById(id));
    QCOMPARE(engine.numberOfScheduledMessages(), 0);
}

void TestMessageEngine::refusedMessageIsReleased()
{
    EngineRig rig;
    const quint64 offline = freshSerial();
    rig.devices.addDeviceBySerial(offline, QString());
    int results = 0;
    QObject context; // the connections end with this test
    // The three grounds for a refusal: serial 0, a known unit that is not online, and a serial
    // without a record.
    for (quint64 serial : { quint64(0), offline, offline + 1000 }) {
        QPointer<Message> message = new GetState(serial);
        connect(message, &Message::messageAborted, &context, [&results] { ++results; });
        // scheduleMessage takes over the message even when it returns false and releases it with
        // deleteLater, so a caller must not delete it or go on using it.
        QVERIFY(!rig.engine->scheduleMessage(message, false));
        processDeferredDeletes();
        QVERIFY(message.isNull());
    }
    // A refused message was never in the queue, so it goes without reporting an abort. The caller
    // learns of the refusal from the return value alone.
    QCOMPARE(results, 0);
    QCOMPARE(rig.engine->numberOfScheduledMessages(), 0);
}

void TestMessageEngine::resultSlotMaySchedulesDuringFlush()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    rig.engine->setSendTickEnabled(false);
    auto* aborted = new GetState(serial);
    AppController* engine = rig.engine.get();
    QVERIFY(engine->scheduleMessage(aborted, false));
    engine->sendScheduledMessages();
    // Stays queued behind the sent query, so the flush has one message of each kind to dispose of.
    QVERIFY(engine->scheduleMessage(new GetBatVoltage(serial), false));
    // The slot of the first sender schedules anew while the flush disposes of the message.
    connect(aborted, &Message::messageAborted, engine,
            [engine, serial] { engine->scheduleMessage(new GetFeatures(serial), false); });
    engine->FlushAllMessages();
    // The message scheduled from inside the slot outlives the flush that was running, while the
    // two older ones are gone.
    QCOMPARE(engine->numberOfScheduledMessages(), 1);
    // The sent and the queued message report their abort to the engine.
    QCOMPARE(engine->getMessagesAborted(), quint64(2));
    engine->FlushAllMessages();
}

void TestMessageEngine::farewellEndingOnTimeoutLetsTheQueueGoOn()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    // Loses the answer to the power-off command. Set after the unit is online, so the
    // identification is not affected.
    unit->sim.faults().dropAnswers = 1;
    auto* powerOff = new PowerOff(serial);
    powerOff->setRetryTime(200);
    QSignalSpy powerOffDone(powerOff, &Message::messageDone);
    QVERIFY(rig.engine->scheduleMessage(powerOff, false));
    auto* next = new GetState(serial);
    QSignalSpy nextDone(next, &Message::messageDone);
    QVERIFY(rig.engine->scheduleMessage(next, false));
    // After 200 ms without an answer the power-off command ends as done instead of being sent
    // again, as the single "<PowerOff>" below shows. The state query behind it then leaves and is
    // answered.
    QTRY_COMPARE_WITH_TIMEOUT(nextDone.size(), 1, 20000);
    QCOMPARE(powerOffDone.size(), 1);
    QCOMPARE(tagsAfterIdentification(unit->sim), (QStringList { "<PowerOff>", "<GetState>" }));
    QCOMPARE(rig.engine->numberOfActiveMessages(), quint64(0));
    // A farewell command that ends on its timeout is a normal ending, so it must not count as
    // aborted.
    QCOMPARE(rig.engine->getMessagesAborted(), quint64(0));
}

VELKOR_TEST_GUILESS_MAIN(TestMessageEngine)
#include "tst_messageengine.moc"
