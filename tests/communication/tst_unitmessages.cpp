// Every command and query class: its frame byte for byte, and its exchange with the unit
// simulator, in process and over a pseudo-terminal, with the simulator's fault switches.
#include "Communication/Messages/AddTrack.h"
#include "Communication/Messages/DeleteMeasurements.h"
#include "Communication/Messages/GetBatVoltage.h"
#include "Communication/Messages/GetBtAddress.h"
#include "Communication/Messages/GetBtleAddress.h"
#include "Communication/Messages/GetChgCurrent.h"
#include "Communication/Messages/GetComTest.h"
#include "Communication/Messages/GetConnectedInterfaces.h"
#include "Communication/Messages/GetCurrentValues.h"
#include "Communication/Messages/GetDoriEUI.h"
#include "Communication/Messages/GetDoriNID.h"
#include "Communication/Messages/GetFeatures.h"
#include "Communication/Messages/GetFirmware.h"
#include "Communication/Messages/GetIsCharging.h"
#include "Communication/Messages/GetSerial.h"
#include "Communication/Messages/GetState.h"
#include "Communication/Messages/InvalidMessage.h"
#include "Communication/Messages/PowerOff.h"
#include "Communication/Messages/Reboot.h"
#include "Communication/Messages/ResetTracks.h"
#include "Communication/Messages/SetBaseFreq.h"
#include "Communication/Messages/SetBtleAddress.h"
#include "Communication/Messages/SetDeviceColor.h"
#include "Communication/Messages/SetDoriEUI.h"
#include "Communication/Messages/SetDoriNID.h"
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/SetFeatures.h"
#include "Communication/Messages/SetHrTimes.h"
#include "Communication/Messages/SetIdleOffTime.h"
#include "Communication/Messages/SetInactVal.h"
#include "Communication/Messages/SetMeasurementId.h"
#include "Communication/Messages/SetMotionIRQ.h"
#include "Communication/Messages/SetPowerMan.h"
#include "Communication/Messages/SetRecStart.h"
#include "Communication/Messages/SetRecStop.h"
#include "Communication/Messages/SetTime.h"
#include "Communication/Messages/StartBtleScan.h"
#include "Communication/Messages/StoreSettings.h"
#include "Communication/Messages/StreamPing.h"
#include "Communication/Messages/TestMessage.h"
#include "support/TestEnvironment.h"
#include "UnitExchange.h"
#include "UnitSimulator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest/QtTest>
#include <functional>
#include <memory>

using MessageFactory = std::function<Message*(quint64 serial)>;
using FaultSwitch = std::function<void(UnitSimulator::Faults&)>;
// Test data columns are stored through Qt's meta-type system, which has to know these types before
// addColumn() and QFETCH can carry them. The macro has to stand at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(MessageFactory)
Q_DECLARE_METATYPE(FaultSwitch)
Q_DECLARE_METATYPE(UnitExchange::Link)

namespace {

// Eight different bytes, so a swapped or lost byte changes the value. It has to equal the serial
// the simulator reports by default, because the GetSerial row of queries() expects exactly this
// number back.
constexpr quint64 kSerial = 0x1122334455667788ull;

QByteArray hex(const char* spaced)
{
    // Spaces are there for the reader and dropped here. An empty string gives an empty array,
    // which is how rows without a payload are written.
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// The frames of a unit answer, one at a time.
QByteArray answerFrame(quint8 number, const QByteArray& body)
{
    // A number of 0 is appended as a real zero byte, so the frame keeps its layout with the number
    // at index 5.
    return QByteArrayLiteral("<msg>") + char(number) + body + QByteArrayLiteral("</msg>\r\n");
}

// One table entry per request: how to build it and what its frame and its getters must then show.
// The same entries feed frames() and, filtered, commandsComplete().
struct Row
{
    const char* name;
    // Builds a fresh message for the given serial. Not each row uses the argument: AddTrack brings
    // its own serial 1 and GetSerial has none, so tests must ask the message for its serial.
    MessageFactory make;
    const char* tag;
    // Hexadecimal text for hex(); empty where the request has no payload.
    const char* payload;
    const char* answerTag;
    // Data bytes expected behind the answer tag, without the tag itself; 0 for commands that are
    // answered by a bare OK.
    int expectedLength;
    // The interval retryTime() must report straight after construction, before a test shortens it.
    quint32 retryMs;
};

// Every class of the family with the Part's vectors among them.
QList<Row> everyClass()
{
    // Rows worth knowing: a retry argument of 0 leaves the usual 3000 ms, while 500 or 1500 is
    // taken over. SetBaseFreq sends the low 16 bits, so 0x12345 goes out as 23 45. Smaller values
    // are widened with leading zeros: the colour 0xFFA600 becomes 00 FF A6 00 and 0xBEEF fills
    // eight bytes. SetFeatures with bit 31 must keep its upper four bytes at 00.
    return {
        { "SetMeasurementId", [](quint64 s) { return new SetMeasurementId(s, 0x0102030405060708ull); },
          "<SetMeasID>", "01 02 03 04 05 06 07 08", "<OK>", 0, 3000 },
        { "SetDeviceColor 255/166/0", [](quint64 s) { return new SetDeviceColor(s, 0xFFA600); }, "<SetDeviceColor>",
          "00 FF A6 00", "<OK>", 0, 3000 },
        { "SetFeature(16, true)", [](quint64 s) { return new SetFeature(s, INDEX_FEATURE_REC_ON_TIME, true); },
          "<SetFeature>", "10 01", "<OK>", 0, 3000 },
        { "SetFeature retry 0", [](quint64 s) { return new SetFeature(s, INDEX_FEATURE_LIVE_BT, false, 0); },
          "<SetFeature>", "05 00", "<OK>", 0, 3000 },
        { "SetFeature retry 500", [](quint64 s) { return new SetFeature(s, INDEX_FEATURE_LIVE_BT, true, 500); },
          "<SetFeature>", "05 01", "<OK>", 0, 500 },
        { "SetBaseFreq", [](quint64 s) { return new SetBaseFreq(s, 0x12345); }, "<SetBaseFreq>", "23 45", "<OK>", 0,
          3000 },
        { "DeleteMeasurements", [](quint64 s) { return new DeleteMeasurements(s); }, "<DelMeas>", "", "<OK>", 0,
          10000 },
        { "ResetTracks", [](quint64 s) { return new ResetTracks(s); }, "<ResetTracks>", "", "<OK>", 0, 3000 },
        { "PowerOff", [](quint64 s) { return new PowerOff(s); }, "<PowerOff>", "", "<OK>", 0, 3000 },
        { "AddTrack", [](quint64) { return new AddTrack(1, Track::TrackIDs(0x110), 1, 1, 2); }, "<AddTrack>",
          "00 00 00 00 00 00 00 01 01 10 00 01 01 02", "<OK>", 0, 3000 },
        { "Reboot(REBOOT_BOOTLOADER)", [](quint64 s) { return new Reboot(s, REBOOT_BOOTLOADER); }, "<Reboot>",
          "00 01", "<OK>", 0, 3000 },
        { "StoreSettings", [](quint64 s) { return new StoreSettings(s); }, "<StoreSettings>", "", "<OK>", 0, 3000 },
        { "SetPowerMan", [](quint64 s) { return new SetPowerMan(s, SetPowerMan::BIKE_POWER_MANAGER); },
          "<SetPowerMan>", "00 01", "<OK>", 0, 3000 },
        { "StreamPing", [](quint64 s) { return new StreamPing(s); }, "<StreamPing>", "", "<OK>", 0, 3000 },
        { "SetBtleAddress", [](quint64 s) { return new SetBtleAddress(s, 0xA1A2A3A4A5A6ull); }, "<SetBtleAddr>",
          "00 00 A1 A2 A3 A4 A5 A6", "<OK>", 0, 3000 },
        { "SetTime", [](quint64 s) { return new SetTime(s, 1700000000u); }, "<SetTime>", "65 53 F1 00", "<OK>", 0,
          3000 },
        { "StartBtleScan", [](quint64 s) { return new StartBtleScan(s); }, "<StartBtleScan>", "", "<OK>", 0, 3000 },
        { "SetRecStart", [](quint64 s) { return new SetRecStart(s, 0x01020304); }, "<SetRecStart>", "01 02 03 04",
          "<OK>", 0, 3000 },
        { "SetRecStop", [](quint64 s) { return new SetRecStop(s, 0x0A0B0C0D); }, "<SetRecEnd>", "0A 0B 0C 0D",
          "<OK>", 0, 3000 },
        { "SetFeatures bit 31", [](quint64 s) { return new SetFeatures(s, 0x80000000ull, 0); }, "<SetFeatures>",
          "00 00 00 00 80 00 00 00", "<OK>", 0, 3000 },
        { "SetDoriEUI", [](quint64 s) { return new SetDoriEUI(s, 0x1112131415161718ull, 1500); }, "<SetDoriEUI>",
          "11 12 13 14 15 16 17 18", "<OK>", 0, 1500 },
        { "SetDoriNID", [](quint64 s) { return new SetDoriNID(s, 0xBEEF, 0); }, "<SetDoriNID>",
          "00 00 00 00 00 00 BE EF", "<OK>", 0, 3000 },
        { "SetIdleOffTime", [](quint64 s) { return new SetIdleOffTime(s, 30); }, "<SetIdleOffTime>", "1E", "<OK>", 0,
          3000 },
        { "SetHrTimes", [](quint64 s) { return new SetHrTimes(s, 1, 2, 3, 4); }, "<SetHrTimes>", "01 02 03 04", "<OK>",
          0, 3000 },
        { "InvalidMessage", [](quint64 s) { return new InvalidMessage(s); }, "<FooBarz>", "", "<OK>", 0, 100 },
        { "SetInactVal 0x400B4", [](quint64 s) { return new SetInactVal(s, 0x400B4); }, "<SetInactVal>",
          "00 04 00 B4", "<OK>", 0, 3000 },
        { "SetMotionIRQ", [](quint64 s) { return new SetMotionIRQ(s, 0xDEADBEEF); }, "<SetMotionIRQ>",
          "DE AD BE EF", "<OK>", 0, 3000 },
        { "TestMessage",
          [](quint64 s) { return new TestMessage(s, "<GetFlashPage>", "<SndFlashPage>", hex("00 00 01 00"), 2048); },
          "<GetFlashPage>", "00 00 01 00", "<SndFlashPage>", 2048, 3000 },
        { "GetSerial", [](quint64) { return new GetSerial(QStringLiteral("ttyUSB0")); }, "<GetSerial>", "",
          "<SndSerial>", 8, 3000 },
        { "GetComTest", [](quint64 s) { return new GetComTest(s); }, "<GetComTest>", "", "<SndComTest>", 4096, 3000 },
        { "GetCurrentValues(2)", [](quint64 s) { return new GetCurrentValues(s, 2); }, "<GetCurVal>", "00 02",
          "<SndCurVal>", 16, 3000 },
        { "GetFirmware", [](quint64 s) { return new GetFirmware(s); }, "<GetFirmware>", "", "<SndFirmware>", 16,
          3000 },
        { "GetBatVoltage", [](quint64 s) { return new GetBatVoltage(s); }, "<GetBatVoltage>", "", "<SndBatVoltage>",
          2, 3000 },
        { "GetIsCharging", [](quint64 s) { return new GetIsCharging(s); }, "<GetIsCharging>", "", "<SndIsCharging>",
          1, 3000 },
        { "GetChgCurrent", [](quint64 s) { return new GetChgCurrent(s); }, "<GetChgCurrent>", "", "<SndChgCurrent>",
          1, 3000 },
        { "GetState", [](quint64 s) { return new GetState(s); }, "<GetState>", "", "<SndState>", 1, 3000 },
        { "GetBtleAddress", [](quint64 s) { return new GetBtleAddress(s); }, "<GetBtleAddr>", "", "<SndBtleAddr>", 8,
          3000 },
        { "GetDoriEUI", [](quint64 s) { return new GetDoriEUI(s); }, "<GetDoriEUI>", "", "<SndDoriEUI>", 8, 3000 },
        { "GetDoriNID", [](quint64 s) { return new GetDoriNID(s); }, "<GetDoriNID>", "", "<SndDoriNID>", 8, 3000 },
        { "GetFeatures", [](quint64 s) { return new GetFeatures(s); }, "<GetFeatures>", "", "<SndFeatures>", 8, 3000 },
        { "GetBtAddress", [](quint64 s) { return new GetBtAddress(s); }, "<GetBtAddr>", "", "<SndBtAddr>", 8, 3000 },
        { "GetConnectedInterfaces", [](quint64 s) { return new GetConnectedInterfaces(s); }, "<GetConnected>", "",
          "<SndConnected>", 1, 3000 },
    };
}

} // namespace

// Runs the concrete message classes, first by comparing their bytes and then in exchanges with a
// simulated unit. In the exchanges UnitExchange::start() composes and sends, the simulator
// answers, and the test waits in the event loop until the message is done or failed. Unit,
// exchange and message are created in that order in each test, so they are destroyed in reverse
// and the exchange does not outlive its unit.
class TestUnitMessages : public QObject
{
    Q_OBJECT

private slots:
    // The signal spies in queries() record a DeviceState argument, and they can do so just for a
    // type registered at run time before they are created.
    void initTestCase() { qRegisterMetaType<VereravuZuvoro::DeviceState>(); }
    // Called before each row as well, so the first message to a unit has number 0. frames() and
    // the hand-made answers rely on that.
    void init() { Message::messageNumberPerDevice.clear(); }

    void frames_data()
    {
        QTest::addColumn<MessageFactory>("make");
        QTest::addColumn<QByteArray>("expectedFrame");
        QTest::addColumn<QByteArray>("answerTag");
        QTest::addColumn<int>("expectedLength");
        QTest::addColumn<quint32>("retryMs");
        for (const Row& row : everyClass()) {
            // The expected bytes are put together from the table and not through the message code,
            // so a fault in Compose() can't cancel itself out. StreamPing, for instance, must give
            // its tag between "<msg>", a zero byte and the end token.
            const QByteArray expected = QByteArrayLiteral("<msg>") + char(0) + QByteArray(row.tag) + hex(row.payload)
                + QByteArrayLiteral("</msg>\r\n");
            QTest::newRow(row.name) << row.make << expected << QByteArray(row.answerTag) << row.expectedLength
                                    << row.retryMs;
        }
    }
    void frames()
    {
        QFETCH(MessageFactory, make);
        QFETCH(QByteArray, expectedFrame);
        QFETCH(QByteArray, answerTag);
        QFETCH(int, expectedLength);
        QFETCH(quint32, retryMs);
        // Serial 1 and not 0, because messages without a unit are not counted and the check of the
        // second number below would prove nothing.
        std::unique_ptr<Message> message(make(1));
        // Compared as spaced hexadecimal text, so a mismatch prints readable bytes, including the
        // zero ones.
        QCOMPARE(message->Compose().toHex(' '), expectedFrame.toHex(' '));
        QCOMPARE(message->getResponseToken(), answerTag);
        QCOMPARE(message->getExpectedDataLength(), expectedLength);
        QCOMPARE(message->retryTime(), retryMs);
        // The second request to the same unit carries the next number (the identification
        // query has no unit and stays at 0).
        std::unique_ptr<Message> next(make(1));
        QCOMPARE(quint8(next->Compose().at(5)), quint8(next->getDeviceSerial() ? 1 : 0));
    }

    // Every command completes on the simulator's OK, and the unit got exactly the payload.
    void commandsComplete_data()
    {
        QTest::addColumn<MessageFactory>("make");
        QTest::addColumn<QByteArray>("tag");
        for (const Row& row : everyClass()) {
            // Queries are left out because they have an answer tag of their own and are covered by
            // queries(). The unknown tag <FooBarz> is built to be refused, so it can't complete;
            // faults() takes care of it.
            if (QByteArray(row.answerTag) == "<OK>" && QByteArray(row.tag) != "<FooBarz>")
                QTest::newRow(row.name) << row.make << QByteArray(row.tag);
        }
    }
    void commandsComplete()
    {
        QFETCH(MessageFactory, make);
        QFETCH(QByteArray, tag);
        UnitSimulator unit;
        // In process the answers arrive through a queued connection, so nothing comes back inside
        // start(). The test has to run the event loop, which QTRY_VERIFY does.
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        std::unique_ptr<Message> message(make(kSerial));
        // Connected before start(), otherwise the signal count could miss an early end.
        QSignalSpy done(message.get(), &Message::messageDone);
        exchange.start(message.get());
        QTRY_VERIFY(message->done());
        QCOMPARE(done.count(), 1);
        // Compared with the message's own serial and not with kSerial, because the AddTrack row
        // carries serial 1 whatever the factory is given.
        QCOMPARE(done.at(0).at(0).toULongLong(), message->getDeviceSerial());
        // Exactly one request also proves that the answer was recognised the first time, without a
        // re-send.
        QCOMPARE(unit.requests().size(), 1);
        QCOMPARE(unit.requests().at(0).tag, tag);
        // The simulator files the payload it received under the request tag. For commands without
        // a payload both sides are empty.
        QCOMPARE(unit.state().stored.value(tag), message->getPayLoad());
    }

    void queries_data()
    {
        // signal holds the full signature of the result signal, and an empty one marks a query
        // that reports through the message itself. value is text, so results of different types
        // fit one column.
        QTest::addColumn<MessageFactory>("make");
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<QString>("value");
        QTest::addColumn<UnitExchange::Link>("link");
        struct Query
        {
            const char* name;
            MessageFactory make;
            QByteArray signal;
            QString value;
        };
        // The expected values are what the simulator's default state answers, so changing a
        // default there means changing it here. The features 0x80000011 set bits 31, 4 and 0,
        // which again shows whether bit 31 stays a plain bit in 64 bits. For charging, a data byte
        // of 0x02 must already count as true.
        const QList<Query> queries = {
            { "GetBatVoltage", [](quint64 s) { return new GetBatVoltage(s); },
              SIGNAL(gotBatVoltage(quint64, quint16)), "3987" },
            { "GetIsCharging 0x02", [](quint64 s) { return new GetIsCharging(s); },
              SIGNAL(gotIsCharging(quint64, bool)), "true" },
            { "GetChgCurrent", [](quint64 s) { return new GetChgCurrent(s); },
              SIGNAL(gotChargingCurrent(quint64, quint8)), "120" },
            { "GetState 4", [](quint64 s) { return new GetState(s); },
              SIGNAL(gotDeviceState(quint64, VereravuZuvoro::DeviceState)), "4" },
            { "GetFeatures", [](quint64 s) { return new GetFeatures(s); },
              SIGNAL(gotDeviceFeatures(quint64, quint64)), QString::number(0x0000000080000011ull) },
            { "GetBtAddress", [](quint64 s) { return new GetBtAddress(s); }, SIGNAL(gotBtAddress(quint64, quint64)),
              QString::number(0x00a0b0c0d0e0ull) },
            { "GetBtleAddress", [](quint64 s) { return new GetBtleAddress(s); },
              SIGNAL(gotBtleAddress(quint64, quint64)), QString::number(0x00c1c2c3c4c5ull) },
            { "GetDoriEUI", [](quint64 s) { return new GetDoriEUI(s); }, SIGNAL(gotDoriEUI(quint64, quint64)),
              QString::number(0x0102030405060708ull) },
            { "GetDoriNID", [](quint64 s) { return new GetDoriNID(s); }, SIGNAL(gotDoriNID(quint64, quint64)),
              QString::number(0xCAFE) },
            { "GetConnectedInterfaces", [](quint64 s) { return new GetConnectedInterfaces(s); },
              SIGNAL(gotConnectedInterfaces(quint64, quint8)), "3" },
            { "GetFirmware", [](quint64 s) { return new GetFirmware(s); },
              SIGNAL(gotFirmwareRevision(quint64, QString)), "170704000001-sim" },
            { "GetSerial", [](quint64) { return new GetSerial(QStringLiteral("link")); }, QByteArray(),
              QString::number(kSerial) },
        };
        // Each query runs over both links with the same expectation, so a row that fails on one
        // link alone points to the transport and not to the message class.
        for (const Query& q : queries) {
            QTest::addRow("%s in process", q.name) << q.make << q.signal << q.value << UnitExchange::Pipe;
            QTest::addRow("%s on a pseudo-terminal", q.name) << q.make << q.signal << q.value << UnitExchange::Pty;
        }
    }
    void queries()
    {
        QFETCH(MessageFactory, make);
        QFETCH(QByteArray, signal);
        QFETCH(QString, value);
        QFETCH(UnitExchange::Link, link);
        UnitSimulator unit;
        // For the pseudo-terminal the constructor opens the unit's master side, if that has not
        // happened yet, and then the slave like a serial port.
        UnitExchange exchange(&unit, link);
        QVERIFY2(exchange.isOpen(), qPrintable(unit.errorString()));
        std::unique_ptr<Message> message(make(kSerial));

        QList<QVariantList> results;
        // -1 stands for "messageDone has not come", which can't be confused with a result count of
        // 0 or 1.
        int resultsWhenDone = -1;
        // Created on demand, because GetSerial has no result signal to watch.
        std::unique_ptr<QSignalSpy> spy;
        if (!signal.isEmpty()) {
            spy.reset(new QSignalSpy(message.get(), signal.constData()));
            // A signature that does not exist in the class gives an invalid spy. Without this
            // check a typing error in the table would look like a missing answer.
            QVERIFY(spy->isValid());
        }
        QObject context; // the connections end with this test
        // The lambda runs inside the emission of messageDone and notes how many results had
        // arrived by then; a count taken after the wait could not show the order. It uses local
        // variables by reference, and context, declared after them, is destroyed before them.
        connect(message.get(), &Message::messageDone, &context,
                [&] { resultsWhenDone = spy ? spy->count() : 0; });
        exchange.start(message.get());
        QTRY_VERIFY(message->done());
        // GetSerial takes the answer as its own serial, so that is compared. Its message number
        // stays 0 although the message now has a unit.
        if (!spy) {
            QCOMPARE(QString::number(message->getDeviceSerial()), value);
            QCOMPARE(message->getMessageNumber(), quint8(0));
            return;
        }
        QCOMPARE(resultsWhenDone, 1); // the result signal came first, once
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toULongLong(), kSerial);
        // Result signals carry the serial first and the value second.
        const QVariant got = spy->at(0).at(1);
        QString text;
        // The value is turned into text by type. The enumeration goes through int, a bool becomes
        // "true" or "false", a string stays as it is, and the integers are widened first, so a
        // quint8 of 120 reads "120".
        if (got.userType() == qMetaTypeId<VereravuZuvoro::DeviceState>())
            text = QString::number(int(got.value<VereravuZuvoro::DeviceState>()));
        else if (got.userType() == QMetaType::QString || got.userType() == QMetaType::Bool)
            text = got.toString();
        else
            text = QString::number(got.toULongLong());
        QCOMPARE(text, value);
    }

    void currentValues()
    {
        UnitSimulator unit;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        // Two values make 16 data bytes, 8 for each, and each value is announced by a signal of
        // its own.
        GetCurrentValues message(kSerial, 2);
        QSignalSpy values(&message, &GetCurrentValues::gotCurrentValue);
        exchange.start(&message);
        QTRY_VERIFY(message.done());
        QCOMPARE(values.count(), 2);
        QCOMPARE(values.at(0).at(1).toUInt(), 0x111u);
        QCOMPARE(values.at(0).at(2).toUInt(), 4711u);
        // The two figures are one 32-bit pattern read in two ways: 0xFFFFFFF6 is -10 as a signed
        // number and 4294967296 - 10 = 4294967286 as an unsigned one. The channel decides which
        // reading applies.
        QCOMPARE(values.at(0).at(3).toDouble(), -10.0);      // a signed channel
        QCOMPARE(values.at(1).at(1).toUInt(), 0x610u);
        QCOMPARE(values.at(1).at(2).toUInt(), 4711u);
        QCOMPARE(values.at(1).at(3).toDouble(), 4294967286.0); // an unsigned channel
    }

    void currentValuesOfTheWrongLengthFail_data()
    {
        // One byte less and one more than the 16 that two values need.
        QTest::addColumn<int>("dataBytes");
        QTest::newRow("15 bytes") << 15;
        QTest::newRow("17 bytes") << 17;
    }
    void currentValuesOfTheWrongLengthFail()
    {
        QFETCH(int, dataBytes);
        GetCurrentValues message(kSerial, 2);
        message.Compose();
        QSignalSpy values(&message, &GetCurrentValues::gotCurrentValue);
        QSignalSpy failed(&message, &Message::messageFailed);
        // Fed in by hand with number 0, the first of this unit, so the length is the one thing
        // wrong with the frame.
        QVERIFY(!message.tryToParse(answerFrame(0, "<SndCurVal>" + QByteArray(dataBytes, '\x01'))));
        QVERIFY(message.failed());
        QCOMPARE(failed.count(), 1);
        // The length has to be checked before any value is announced. With 15 bytes the first
        // value would be complete, and a receiver must still not see it.
        QCOMPARE(values.count(), 0);
    }

    void comTestTakesOneHundredFrames()
    {
        UnitSimulator unit;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        // Beginning at 200, a hundred consecutive numbers run through 200 to 255 (56 frames) and
        // on from 0 to 43 (44 frames). An expected number that grew to 256 would no longer match
        // the one byte in the frame.
        Message::messageNumberPerDevice[kSerial] = 200; // the series wraps past 255
        GetComTest message(kSerial);
        QSignalSpy done(&message, &Message::messageDone);
        exchange.start(&message);
        QTRY_VERIFY(message.done());
        QCOMPARE(done.count(), 1);
        // The exchange counts frames just while the message is open, so 100 means the hundredth
        // block, and no earlier one, completed it.
        QCOMPARE(exchange.framesHandedOver(), 100);
        // The whole series uses up a single number of the unit's count: 200 was taken and 201 is
        // next.
        QCOMPARE(Message::messageNumberPerDevice.value(kSerial), quint8(201));
    }

    void comTestFailsOnAByteThatIsNotTheMark()
    {
        GetComTest message(kSerial);
        message.Compose();
        // The first block is accepted without finishing the message, so the damaged one that
        // follows hits a series already under way.
        QVERIFY(message.tryToParse(answerFrame(0, "<SndComTest>" + QByteArray(4096, '\x7B'))));
        QByteArray block(4096, '\x7B');
        // A single wrong byte in the middle of 4096 has to be enough; checking the ends or the
        // length would miss it.
        block[2000] = '\x7C';
        QSignalSpy failed(&message, &Message::messageFailed);
        // The second block carries number 1, since the series expects the next number with each
        // accepted block. With 0 it would be foreign and not a failure.
        QVERIFY(!message.tryToParse(answerFrame(1, "<SndComTest>" + block)));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!message.done());
    }

    // Refusals and damaged answers from the simulator's fault switches.
    void faults_data()
    {
        // A fault is a function that sets switches on the simulator. An empty one leaves the unit
        // healthy, so that the request itself is what goes wrong.
        QTest::addColumn<FaultSwitch>("fault");
        QTest::addColumn<MessageFactory>("make");
        QTest::addColumn<QString>("outcome");
        using F = FaultSwitch;
        // GetState serves most rows because its answer has a single data byte, which leaves the
        // fault as the only thing of interest.
        const MessageFactory state = [](quint64 s) { return new GetState(s); };
        QTest::newRow("invalid message refused -21") << F([](UnitSimulator::Faults&) {})
                                                     << MessageFactory([](quint64 s) { return new InvalidMessage(s); })
                                                     << "failed";
        // Three bytes where the time takes four; the simulator refuses this by itself.
        QTest::newRow("payload of the wrong length -14")
            << F([](UnitSimulator::Faults&) {})
            << MessageFactory([](quint64 s) { return new TestMessage(s, "<SetTime>", "<OK>", "abc", 0); })
            << "failed";
        QTest::newRow("refused with a code") << F([](UnitSimulator::Faults& f) { f.refuseWith = -20; }) << state
                                             << "failed";
        // GetState expects one data byte and gets two. A wrong length ends the message at once, so
        // the retries do not help.
        QTest::newRow("one data byte too many") << F([](UnitSimulator::Faults& f) { f.extraDataByte = true; })
                                                << state << "failed";
        // Just the first answer is lost. The time-out brings the same frame again, and its answer
        // completes the message.
        QTest::newRow("first answer dropped") << F([](UnitSimulator::Faults& f) { f.dropAnswers = 1; }) << state
                                              << "done";
        // The answer takes 30 ms and the retry time is 20 ms, so the request can go out a second
        // time before anything returns. The re-send keeps its number, so the answer to the first
        // sending still fits.
        QTest::newRow("late answer") << F([](UnitSimulator::Faults& f) { f.answerDelayMs = 30; }) << state << "done";
        // Three bytes are less than any token of the frame, so start token, tag and end token all
        // arrive in pieces and have to be collected first.
        QTest::newRow("split into 3-byte chunks") << F([](UnitSimulator::Faults& f) { f.chunkSize = 3; }) << state
                                                  << "done";
        // The length 5 has to be given, because the junk starts with a zero byte that would
        // otherwise end the string. It closes with the beginning of a start token, which must not
        // confuse the search for the real one.
        QTest::newRow("junk between frames")
            << F([](UnitSimulator::Faults& f) { f.junkBetweenFrames = QByteArray("\x00\xFF<ms", 5); }) << state
            << "done";
        // An answer with a foreign number is ignored, not refused, so this row ends by running out
        // of retries. The next one ends the same way, without any answer.
        QTest::newRow("wrong number") << F([](UnitSimulator::Faults& f) { f.wrongNumber = true; }) << state
                                      << "failed";
        QTest::newRow("GetSerial ignored") << F([](UnitSimulator::Faults& f) { f.ignoreGetSerial = true; })
                                           << MessageFactory([](quint64) { return new GetSerial("link"); })
                                           << "failed";
    }
    void faults()
    {
        QFETCH(FaultSwitch, fault);
        QFETCH(MessageFactory, make);
        QFETCH(QString, outcome);
        UnitSimulator unit;
        // Switched on before anything is sent, so the first answer is already affected.
        fault(unit.faults());
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        std::unique_ptr<Message> message(make(kSerial));
        // Has to follow construction, which sets each class's own interval, and precede start(),
        // which starts the timer. At the usual 3000 ms the rows that use up all retries would
        // outlast the limit below.
        message->setRetryTime(20);
        exchange.start(message.get());
        // Waits for either end, so a wrong outcome is reported by the comparison and not as a
        // time-out. The limit is above the default of QTRY_VERIFY because some rows go through the
        // complete series of retries.
        QTRY_VERIFY_WITH_TIMEOUT(message->done() || message->failed(), 20000);
        QCOMPARE(message->done() ? QString("done") : QString("failed"), outcome);
    }

    void serialZeroAnswerIsTakenAsIs()
    {
        UnitSimulator unit;
        unit.faults().serialZero = true;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        GetSerial message(QStringLiteral("link"));
        exchange.start(&message);
        // The serial is 0 before the answer too, so done() is what shows that the answer was
        // accepted.
        QTRY_VERIFY(message.done());
        QCOMPARE(message.getDeviceSerial(), quint64(0));
    }

    // Reboot and power-off are never sent twice: without an answer by the first time-out they end
    // as done; an OK or a refusal ends them as usual.
    void farewellCommandsAreNotResent_data()
    {
        // answerDropped makes the unit swallow its answer, so the time-out has to end the message.
        // leaves makes it answer and then drop the link, so the OK has to count although the unit
        // is gone afterwards.
        QTest::addColumn<MessageFactory>("make");
        QTest::addColumn<bool>("answerDropped");
        QTest::addColumn<bool>("leaves");
        const MessageFactory reboot = [](quint64 s) { return new Reboot(s, REBOOT_FIRMWARE); };
        const MessageFactory powerOff = [](quint64 s) { return new PowerOff(s); };
        QTest::newRow("Reboot, unanswered") << reboot << true << false;
        QTest::newRow("Reboot, OK then link drops") << reboot << false << true;
        QTest::newRow("PowerOff, unanswered") << powerOff << true << false;
        QTest::newRow("PowerOff, OK then link drops") << powerOff << false << true;
    }
    void farewellCommandsAreNotResent()
    {
        QFETCH(MessageFactory, make);
        QFETCH(bool, answerDropped);
        QFETCH(bool, leaves);
        UnitSimulator unit;
        unit.faults().dropAnswers = answerDropped ? 1 : 0;
        unit.faults().leaveAfterFarewell = leaves;
        // Watches the unit and not the message, to make sure the link really went away in the rows
        // that say so.
        QSignalSpy dropped(&unit, &UnitSimulator::linkDropped);
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        std::unique_ptr<Message> message(make(kSerial));
        // Short enough that the 50 ms wait further down covers several intervals.
        message->setRetryTime(10);
        QSignalSpy done(message.get(), &Message::messageDone);
        QSignalSpy timeouts(message.get(), &Message::messageTimeout);
        exchange.start(message.get());
        QTRY_VERIFY(message->done());
        QTest::qWait(50); // further time-outs would fire now
        QCOMPARE(done.count(), 1);
        // The exchange sends again on messageTimeout, so the signal has to be missing altogether;
        // ending as done is not enough.
        QCOMPARE(timeouts.count(), 0);
        QVERIFY(!message->wantsToRetry());
        // Counted at the unit, where a second frame would really restart or switch off something
        // twice.
        QCOMPARE(unit.requests().size(), 1);
        QCOMPARE(dropped.count(), leaves ? 1 : 0);
    }

    void farewellRefusedFails()
    {
        UnitSimulator unit;
        // The retry time stays at its 3000 ms here. The refusal then comes well before the first
        // time-out, which would end the message as done.
        unit.faults().refuseWith = -20;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        Reboot message(kSerial, REBOOT_BOOTLOADER);
        exchange.start(&message);
        QTRY_VERIFY(message.failed());
        QVERIFY(!message.done());
    }

    void unplugEndsThePseudoTerminal()
    {
        UnitSimulator unit;
        QVERIFY2(unit.openPty(), qPrintable(unit.errorString()));
        // Opened directly, without UnitExchange, to see what the system reports on the slave.
        // O_NOCTTY keeps it from becoming the test's controlling terminal, and O_NONBLOCK keeps
        // the read below from hanging if the line were still up.
        const int fd = ::open(unit.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QSignalSpy dropped(&unit, &UnitSimulator::linkDropped);
        unit.unplug();
        // Compared without waiting: unplug() has to report the loss before it returns.
        QCOMPARE(dropped.count(), 1);
        char byte;
        // On a line that is still open but silent this read would fail with EAGAIN, which the
        // check below does not accept.
        const ssize_t n = ::read(fd, &byte, 1);
        QVERIFY(n == 0 || (n < 0 && errno == EIO)); // hung up
        ::close(fd);
    }

    void featureWordsFromFeatures()
    {
        // The flag is a negative int. Widened directly it would become 0xFFFFFFFF80000000 and set
        // 32 features that nobody asked for.
        QCOMPARE(SetFeatures::featureWord({ FEATURE_LOW_POWER_MODE }), quint64(0x0000000080000000ull));
        // 0x10 | 0x40 = 0x50: the flags are combined into one word.
        QCOMPARE(SetFeatures::featureWord({ FEATURE_LIVE_USB, FEATURE_RECORD }), quint64(0x50));
    }

    void powerManagersForTheScreens()
    {
        // Must come before the component is compiled, because the import in its text is resolved
        // against the registered types.
        SetPowerMan::registerQmlTypes();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import PowerManagersEnum 1.0\n"
                          "PowerManagers { property int bike: PowerManagers.BIKE_POWER_MANAGER }",
                          QUrl());
        // create() hands the object to the caller and gives null on an error, in which case the
        // component's error text is printed. Being declared after the engine, the object is
        // destroyed before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("bike").toInt(), int(SetPowerMan::BIKE_POWER_MANAGER));
        // The type registered for the screens is the message class itself, so the created object
        // can be used as a message. Made without arguments, it has no unit.
        auto* message = qobject_cast<SetPowerMan*>(object.get());
        QVERIFY(message);
        QCOMPARE(message->getDeviceSerial(), quint64(0));
        // Skips the 5 bytes of the start token and the number byte, then takes the 13 characters
        // of the tag and 2 payload bytes, which are 0 because no power manager was chosen.
        QCOMPARE(message->Compose().mid(6, 15), QByteArray("<SetPowerMan>") + QByteArray(2, '\0'));
    }
};

// As in the other test program, the moc include has to follow because the test class is declared
// in this .cpp file.
VELKOR_TEST_GUILESS_MAIN(TestUnitMessages)
#include "tst_unitmessages.moc"
