// The heart-rate belt scan of the message engine: startBtleScanning puts a belt listener on
// every connected unit and asks it "<StartBtleScan>"; the unit simulator pushes its
// "<PushBtleScan>" result; the engine's relay reaches the belt model (as the application wires
// the set-up controller's relay). Units on pseudo-terminals through the real interface manager.

#include "EngineRig.h"

#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Communication/Messages/ParseBtleScan.h"
#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/HrBeltModel.h"

#include <QPointer>

namespace {

using Belt = QStringList; // address, kind, RSSI, name

// The counter is raised before it is returned, so the first serial is 0xB0001. It is static, so a
// row of a data test does not meet a serial that an earlier row or test in this program has used.
quint64 freshSerial()
{
    static quint64 next = 0xB0000;
    return ++next;
}

// Polls the device manager while this thread's events keep running, which the link scan and the
// simulated unit need to make progress. Gives false after 30 s, so callers wrap it in QVERIFY.
bool waitOnline(EngineRig& rig, quint64 serial)
{
    return QTest::qWaitFor([&] { return rig.devices.getDeviceOnline(serial); }, 30000);
}

// The belts the engine relays, in order.
struct BeltLog
{
    // The connection ends with the engine, not with this log, and the lambda holds the log's
    // address. A log therefore has to stay where it was built for as long as the engine can still
    // emit.
    explicit BeltLog(AppController* engine)
    {
        QObject::connect(engine, &AppController::HeartBeltFound, engine,
                         [this](QString a, QString k, QString r, QString n) { belts << Belt { a, k, r, n }; });
    }
    QList<Belt> belts;
};

} // namespace

class TestBeltScan : public QObject
{
    Q_OBJECT

private slots:
    void init() { TrackFixtures::freshSessionForCurrentTest(); }
    // Runs after each test function and each data row. Objects released with deleteLater are
    // destroyed here, so they do not live on into the next test.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void twoBeltLinesReachTheBeltModel();
    void scanResults_data();
    void scanResults();
    void eachUnitHasItsOwnListener();
};

void TestBeltScan::twoBeltLinesReachTheBeltModel()
{
    EngineRig rig;
    const quint64 serial = freshSerial();
    // The scan text is left at the simulator's default, which holds the two belt lines compared
    // below.
    PtyUnit* unit = rig.addUnit(serial);
    QVERIFY(waitOnline(rig, serial));
    HrBeltModel belts;
    connect(rig.engine.get(), &AppController::HeartBeltFound, &belts, &HrBeltModel::HeartBeltFound);
    BeltLog log(rig.engine.get());

    rig.engine->startBtleScanning();
    QCOMPARE(rig.engine->listeningMessages(serial)->size(), 1);
    // Taken before the wait, because the engine's list is empty again once the result is in. The
    // QPointer turns null when the listener is destroyed, so the test can watch its release
    // without owning it.
    QPointer<Message> listener = rig.engine->listeningMessages(serial)->first();
    QTRY_COMPARE(log.belts.size(), 2);
    QCOMPARE(log.belts.at(0), (Belt { "A1B2C3D4E5F6", "t2", "-61", "Polar H10 1" }));
    QCOMPARE(log.belts.at(1), (Belt { "0A0B0C0D0E0F", "t3", "-7", "Belt-2_X" }));
    QVERIFY(unit->requestsOf("<StartBtleScan>") == 1);
    // The listener retired after its result and is gone.
    QTRY_VERIFY(rig.engine->listeningMessages(serial)->isEmpty());
    QTRY_VERIFY(listener.isNull());
    QCOMPARE(belts.rowCount(), 2);
    QStringList names;
    for (int row = 0; row < belts.rowCount(); ++row)
        names << belts.getDeviceByIndex(row)->getName();
    // Sorted, so that the check does not depend on the order in which the model keeps its rows.
    names.sort();
    QCOMPARE(names, (QStringList { "Belt-2_X", "Polar H10 1" }));
}

void TestBeltScan::scanResults_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("lengthDelta");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<QList<Belt>>("expected");
    QTest::addColumn<bool>("aborted");
    const QByteArray two = UnitSimulator::State().beltScan.text;
    const QList<Belt> both { { "A1B2C3D4E5F6", "t2", "-61", "Polar H10 1" }, { "0A0B0C0D0E0F", "t3", "-7", "Belt-2_X" } };
    QTest::newRow("frame split over two chunks") << two << 0 << 30 << both << false;
    // The frame announces five bytes more than the text has, so it stays incomplete. No belt is
    // reported, and the listener ends by its abort.
    QTest::newRow("length above the text is not taken") << two << 5 << 0 << QList<Belt> {} << true;
    QTest::newRow("length 0 retires without report") << QByteArray() << 0 << 0 << QList<Belt> {} << false;
    QTest::newRow("empty name") << QByteArray("A1B2C3D4E5F6,t2 RSSI:-61 TYPE:CONN NAME:\r\n") << 0 << 0
                                << QList<Belt> { { "A1B2C3D4E5F6", "t2", "-61", "" } } << false;
    // The first line fails for its lower-case address and the second for TYPE:ADV. The third
    // matches although its RSSI is a bare "-", which shows that the value is passed on as text and
    // not as a number.
    QTest::newRow("lines that do not match are skipped")
        << QByteArray("a1b2c3d4e5f6,t2 RSSI:-1 TYPE:CONN NAME:x\r\nA1B2C3D4E5F6,t2 RSSI:-9 TYPE:ADV NAME:y\r\n"
                      "A1B2C3D4E5F7,t3 RSSI:- TYPE:CONN NAME:z\r\n")
        << 0 << 0 << QList<Belt> { { "A1B2C3D4E5F7", "t3", "-", "z" } } << false;
}

void TestBeltScan::scanResults()
{
    QFETCH(QByteArray, text);
    QFETCH(int, lengthDelta);
    QFETCH(int, splitAt);
    QFETCH(QList<Belt>, expected);
    QFETCH(bool, aborted);
    EngineRig rig;
    const quint64 serial = freshSerial();
    PtyUnit* unit = rig.addUnit(serial);
    unit->sim.state().beltScan.text = text;
    unit->sim.state().beltScan.lengthDelta = lengthDelta;
    unit->sim.state().beltScan.splitAt = splitAt;
    QVERIFY(waitOnline(rig, serial));
    // The aborted row has to wait for the answer time to run out, so it gets 100 ms. The other
    // rows get 20 s, so that a slow machine does not turn a good result into an abort.
    rig.engine->setBtleScanAnswerTime(aborted ? 100 : 20000);
    BeltLog log(rig.engine.get());
    rig.engine->startBtleScanning();
    QPointer<Message> listener = rig.engine->listeningMessages(serial)->first();
    QSignalSpy abort(listener.data(), &Message::messageAborted);
    // The list empties both after a result and after an abort, so one wait serves all rows. The
    // two checks that follow tell the endings apart.
    QTRY_VERIFY(rig.engine->listeningMessages(serial)->isEmpty());
    QCOMPARE(log.belts, expected);
    QCOMPARE(abort.size(), aborted ? 1 : 0);
    QTRY_VERIFY(listener.isNull());
}

void TestBeltScan::eachUnitHasItsOwnListener()
{
    EngineRig rig;
    const quint64 first = freshSerial();
    const quint64 second = freshSerial();
    PtyUnit* a = rig.addUnit(first);
    PtyUnit* b = rig.addUnit(second);
    // Different texts for the two units make a result that reaches the wrong listener visible in
    // the name.
    a->sim.state().beltScan.text = "111111111111,t2 RSSI:-1 TYPE:CONN NAME:one\r\n";
    b->sim.state().beltScan.text = "222222222222,t3 RSSI:-2 TYPE:CONN NAME:two\r\n";
    QVERIFY(waitOnline(rig, first));
    QVERIFY(waitOnline(rig, second));
    rig.engine->startBtleScanning();
    QCOMPARE(rig.engine->listeningMessages(first)->size(), 1);
    QCOMPARE(rig.engine->listeningMessages(second)->size(), 1);
    auto* listenerA = qobject_cast<ParseBtleScan*>(rig.engine->listeningMessages(first)->first());
    auto* listenerB = qobject_cast<ParseBtleScan*>(rig.engine->listeningMessages(second)->first());
    QVERIFY(listenerA && listenerB && listenerA != listenerB);
    // The spies sit on the listeners and not on the engine, because the relayed signal carries
    // address, kind, RSSI and name but no serial to tell the units apart.
    QSignalSpy beltsA(listenerA, &ParseBtleScan::HeartBeltFound);
    QSignalSpy beltsB(listenerB, &ParseBtleScan::HeartBeltFound);
    QTRY_VERIFY(rig.engine->listeningMessages(first)->isEmpty());
    QTRY_VERIFY(rig.engine->listeningMessages(second)->isEmpty());
    QCOMPARE(beltsA.size(), 1);
    QCOMPARE(beltsA.first().at(3).toString(), QStringLiteral("one"));
    QCOMPARE(beltsB.size(), 1);
    QCOMPARE(beltsB.first().at(3).toString(), QStringLiteral("two"));
}

VELKOR_TEST_GUILESS_MAIN(TestBeltScan)
#include "tst_beltscan.moc"
