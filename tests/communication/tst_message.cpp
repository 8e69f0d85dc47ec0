// The message base: frame bytes, numbering, payload fields and block checksums, answer matching
// and refusals, retries, timing figures, the stream buffer and the firmware-shared codes.
#include "Communication/Messages/GetComTest.h"
#include "Communication/Messages/Message.h"
#include "Communication/Messages/TestMessage.h"
#include "Datalayer/FlashAddress.h"
#include "FirmwareCommon/common.h"
#include "Helper.h"
#include "support/TestEnvironment.h"
#include "VelkorHelper.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest/QtTest>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// Lays an answer out the way the parser expects it: start token, one raw number byte, body (tag
// plus data), end token with CR LF. The number lands at index 5, the position numberOf() reads
// further down.
QByteArray frame(quint8 number, const QByteArray& body)
{
    // The number is appended as a char, so 0 becomes a real zero byte inside the frame. QByteArray
    // joins by length and does not stop there.
    return QByteArrayLiteral("<msg>") + char(number) + body + QByteArrayLiteral("</msg>\r\n");
}

// Exposes the answer time, which only an answer sets.
class TimedMessage : public TestMessage
{
public:
    TimedMessage()
        : TestMessage(1, "<GetX>", "<SndX>", QByteArray(), 16)
    {
    }
    // Writes the inherited field directly, so timingFigures() can force 0 ms without sending
    // anything or depending on a clock.
    void setAnswerTime(quint16 ms) { answerTime = ms; }
};

// A test message with the failure tag and length a later message class sets.
class ShapedMessage : public TestMessage
{
public:
    // The base constructor gets 0 as the data length and no failure tag; the body then overwrites
    // both fields. This has to happen before an answer is parsed, because tryToParse() judges the
    // frame by them.
    ShapedMessage(quint64 serial, const QByteArray& answerTag, const QByteArray& failureTag, int length)
        : TestMessage(serial, "<GetX>", QString::fromLatin1(answerTag), QByteArray(), 0)
    {
        responseTokenNOK = failureTag;
        expectedDataLength = length;
    }
};

// Fetches the newest entry of the device error log for answers(). If the file can't be opened the
// result is a null string, so the endsWith() check there fails and prints an empty line instead of
// crashing.
QString lastErrorLogLine()
{
    // The folder and file name are joined without a separator, so the log path has to end in one.
    QFile file(Helper::getInstance()->getAppLogPath() + QStringLiteral("DeviceErrorLog.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Trimming before the split matters: with the final newline still in place the last list
    // element would be empty. An empty file still gives one empty element, so last() has something
    // to return.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    return QString::fromUtf8(lines.last()).trimmed();
}

} // namespace

// Tests the message base mostly without a unit: a message is composed, hand-made bytes go straight
// into tryToParse(), and state, signals and log are checked. Qt Test pairs each slot with the slot
// of the same name ending in _data and runs it once per row. The numbering table
// Message::messageNumberPerDevice is static and therefore shared by all tests, which is why init()
// empties it.
class TestMessageBase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A storage session, so that refusals reach "DeviceErrorLog.txt" in its log folder.
        const QString session = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("session"));
        // The folder is stored as a file URL string, not as a plain path.
        Helper::getInstance()->setSetting(QStringLiteral("sessions"), QUrl::fromLocalFile(session).toString());
        Helper::getInstance()->setSetting(QStringLiteral("selectedSession"), 0);
        // A failed check in initTestCase() keeps Qt Test from running the test slots, so a missing
        // storage folder shows up here and not later as a puzzling log mismatch in answers().
        QVERIFY(!Helper::getInstance()->getBasePath().isEmpty());
    }
    // Runs before every test slot and every data row. Tests below hard-code the first number of a
    // unit as 0 and the next as 1; a count left by an earlier test would make their answers look
    // foreign.
    void init() { Message::messageNumberPerDevice.clear(); }

    void frameBytes()
    {
        TestMessage message(0, QStringLiteral("<GetSerial>"), QStringLiteral("<SndSerial>"), QByteArray(), 8);
        // The sixth byte, 00, is the message number, which is 0 because the serial is 0. The
        // payload is empty, so the end token follows the tag directly. The 8 given above is the
        // length expected of the answer and leaves no trace in the request.
        QCOMPARE(message.Compose().toHex(' '),
                 QByteArray("3c 6d 73 67 3e 00 3c 47 65 74 53 65 72 69 61 6c 3e 3c 2f 6d 73 67 3e 0d 0a"));
    }

    // Each row holds a block followed by its two checksum bytes. The length counts the block
    // alone, so a valid buffer needs offset + length + 2 bytes.
    void checkCRC_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint64>("offset");
        QTest::addColumn<quint16>("length");
        QTest::addColumn<bool>("valid");
        QTest::newRow("abc 97 38") << QByteArray::fromHex("61626397 38") << quint64(0) << quint16(3) << true;
        QTest::newRow("123456789 bb 3d") << QByteArray("123456789") + QByteArray::fromHex("bb3d") << quint64(0)
                                         << quint16(9) << true;
        // The same two checksum bytes as in the first row, exchanged, must be rejected: their
        // order is part of the format.
        QTest::newRow("swapped bytes") << QByteArray::fromHex("6162633897") << quint64(0) << quint16(3) << false;
        // Three block bytes need five in total and only four are there. The check has to return
        // false instead of reading past the end.
        QTest::newRow("one byte after the block") << QByteArray::fromHex("61626397") << quint64(0) << quint16(3)
                                                  << false;
        // The block starts at index 2 and covers 2 to 4, so the checksum is read from 5 and 6. The
        // two leading ff bytes must not enter the sum.
        QTest::newRow("block behind an offset") << QByteArray::fromHex("ffff61626397 38") << quint64(2)
                                                << quint16(3) << true;
        // Even with a length of 0 the start at 9 lies beyond the 3 bytes, so there is nowhere to
        // read a checksum from and the result is false.
        QTest::newRow("offset past the end") << QByteArray::fromHex("616263") << quint64(9) << quint16(0) << false;
    }
    void checkCRC()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint64, offset);
        QFETCH(quint16, length);
        QFETCH(bool, valid);
        QCOMPARE(Message::checkCRC(data, offset, length), valid);
    }

    void payloadWriters()
    {
        TestMessage message(1, "<X>", "<OK>", QByteArray(), 0);
        // Each writer puts its value at index and moves index on by the width written, so the
        // calls chain: 0, 2, 6, 14, 15.
        int index = 0;
        message.composeUInt16(0x0A0B, index);
        QCOMPARE(index, 2);
        message.composeUInt32(0x400B4, index);
        message.composeUInt64(1, index);
        message.composeUInt8(0xFE, index);
        QCOMPARE(index, 15);
        // All widths are written high byte first: 0x0A0B gives 0a 0b, 0x400B4 gives 00 04 00 b4,
        // and the 64-bit 1 gives seven zero bytes and 01.
        QCOMPARE(message.getPayLoad().toHex(' '), QByteArray("0a 0b 00 04 00 b4 00 00 00 00 00 00 00 01 fe"));

        // The address writers replace the payload instead of adding to it: the 15 bytes from above
        // are gone. The three parts take one, two and one byte, so 1, 4095, 63 becomes 01, 0f ff,
        // 3f.
        message.AddressToPayLoad(FlashAddress(1, 4095, 63));
        QCOMPARE(message.getPayLoad().toHex(' '), QByteArray("01 0f ff 3f"));
        // A range is two such addresses in a row, first one first, which makes 8 bytes.
        message.AddressRangeToPayLoad(FlashAddress(0, 1, 0), FlashAddress(0, 2, 0));
        QCOMPARE(message.getPayLoad().toHex(' '), QByteArray("00 00 01 00 00 00 02 00"));
    }

    void parseFirmware_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint64>("index");
        QTest::newRow("16 characters") << QByteArray("170704000001abcd") << "170704000001abcd" << true << quint64(16);
        // The text ends at the first zero byte, yet the index still moves by the full 16, because
        // the field has a fixed width and whatever follows it starts there.
        QTest::newRow("4 characters and zeros") << QByteArray("1234") + QByteArray(12, '\0') << "1234" << true
                                                << quint64(16);
        // One byte short of the field: the placeholder "-" comes back, the flag is false and the
        // index stays where it was.
        QTest::newRow("15 bytes") << QByteArray(15, 'x') << "-" << false << quint64(0);
    }
    void parseFirmware()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint64, index);
        quint64 at = 0;
        // Starts as the opposite of the expected value, so a parser that forgot to set the flag
        // would be caught in both directions.
        bool read = !ok;
        QCOMPARE(Message::parseFirmware(data, at, &read), text);
        QCOMPARE(read, ok);
        QCOMPARE(at, index);
    }

    void numbering()
    {
        // Composes the message as a side effect, so each call can advance the unit's count. Index
        // 5 is the byte right after the five characters of the start token.
        auto numberOf = [](Message& m) { return quint8(m.Compose().at(5)); };
        std::vector<std::unique_ptr<TestMessage>> toUnitA;
        // A number is one byte, so 256 messages use up 0 to 255 and one more is needed to see the
        // wrap.
        for (int i = 0; i < 257; ++i)
            toUnitA.emplace_back(new TestMessage(0xA, "<GetState>", "<SndState>", QByteArray(), 1));
        QCOMPARE(numberOf(*toUnitA[0]), quint8(0));
        QCOMPARE(numberOf(*toUnitA[1]), quint8(1));
        TestMessage toUnitB(0xB, "<GetState>", "<SndState>", QByteArray(), 1);
        QCOMPARE(numberOf(toUnitB), quint8(0)); // units count independently
        QCOMPARE(numberOf(*toUnitA[2]), quint8(2));
        // The results are dropped on purpose: composing messages 3 to 255 just brings the count to
        // the wrap.
        for (int i = 3; i < 256; ++i)
            numberOf(*toUnitA[size_t(i)]);
        QCOMPARE(numberOf(*toUnitA[256]), quint8(0)); // the 257th

        // A re-send is byte-identical to its first sending.
        const QByteArray first = toUnitA[5]->Compose();
        // The flag is set before composing, in the same order as UnitExchange::send(). The frame
        // must then repeat the number of the Compose() just before, so that a late answer to the
        // first sending still matches.
        toUnitA[5]->setIsARetry(true);
        QCOMPARE(toUnitA[5]->Compose(), first);

        // Serial 0 carries 0 and changes no unit's count.
        const auto before = Message::messageNumberPerDevice;
        // Composed twice to show that the number stays at 0. Comparing the whole table also
        // catches an entry for serial 0 that was merely added.
        TestMessage noUnit(0, "<GetSerial>", "<SndSerial>", QByteArray(), 8);
        QCOMPARE(numberOf(noUnit), quint8(0));
        QCOMPARE(numberOf(noUnit), quint8(0));
        QCOMPARE(Message::messageNumberPerDevice, before);
    }

    // Received bytes and the outcome, for a message numbered 5.
    void answers_data()
    {
        // The outcome column has three values: "done", "failed" and "waiting". Waiting means the
        // bytes were ignored and the message can still be completed, which answers() then proves.
        // logLineEnd is filled just for rows that must leave a line in the error log.
        QTest::addColumn<QByteArray>("answerTag");
        QTest::addColumn<QByteArray>("failureTag");
        QTest::addColumn<int>("expectedLength");
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("logLineEnd");

        const QByteArray ok = "<OK>";
        const QByteArray nok = "<NOK>";
        const QByteArray end = "</msg>\r\n";
        QTest::newRow("own OK") << ok << nok << 0 << frame(5, ok) << "done" << "";
        QTest::newRow("earlier number") << ok << nok << 0 << frame(4, ok) << "waiting" << "";
        QTest::newRow("end token without CR LF") << ok << nok << 0 << QByteArray("<msg>\x05<OK></msg>") << "waiting"
                                                 << "";
        // The number and tag fit, so the frame is taken as this message's answer and the wrong
        // length ends it at once; it does not go on waiting for a better one.
        QTest::newRow("one data byte too many") << ok << nok << 0 << frame(5, ok + 'x') << "failed" << "";
        QTest::newRow("one data byte too few") << QByteArray("<SndX>") << nok << 2 << frame(5, "<SndX>y")
                                               << "failed" << "";
        // An expected length of -1 switches the length check off; here seven data bytes pass.
        QTest::newRow("any length accepted") << QByteArray("<SndX>") << nok << -1 << frame(5, "<SndX>abcdefg")
                                             << "done" << "";
        QTest::newRow("bytes in front of the frame") << ok << nok << 0 << QByteArray("zz\r\n") + frame(5, ok)
                                                     << "done" << "";
        // This row and the next put a foreign frame before and after the own one in a single
        // buffer. The parser has to look at each frame and may neither stop at the first nor
        // insist on the last.
        QTest::newRow("two frames, own last") << ok << nok << 0 << frame(4, ok) + frame(5, ok) << "done" << "";
        QTest::newRow("two frames, own first") << ok << nok << 0 << frame(5, ok) + frame(4, ok) << "done" << "";
        QTest::newRow("neither tag") << ok << nok << 0 << frame(5, "<Huh>") << "waiting" << "";
        QTest::newRow("junk only") << ok << nok << 0 << QByteArray("\x01\x02<ms") << "waiting" << "";
        QTest::newRow("empty buffer") << ok << nok << 0 << QByteArray() << "waiting" << "";
        QTest::newRow("lone end token") << ok << nok << 0 << end << "waiting" << "";
        // The own frame carries an unknown tag and the OK sits in a frame numbered 6. A search for
        // the tag across the whole buffer would wrongly accept it; tag and number must come from
        // the same frame.
        QTest::newRow("OK of a later frame") << ok << nok << 0 << frame(5, "<Huh>") + frame(6, ok) << "waiting"
                                             << "";
        // The code is one signed byte: 0xEB is 235, and 235 - 256 = -21.
        QTest::newRow("NOK -21") << ok << nok << 0 << frame(5, nok + '\xEB') << "failed"
                                 << "NOK with error code -21: ERROR_MESSAGE_NOT_UNDERSTOOD";
        QTest::newRow("NOK 5") << ok << nok << 0 << frame(5, nok + '\x05') << "failed"
                               << "NOK with error code 5: ERROR CODE 5 NOT UNDERSTOOD";
        // A refusal cut short still fails the message; the log then says that the code is missing
        // instead of reading a byte of the end token as one.
        QTest::newRow("NOK without its code") << ok << nok << 0 << frame(5, nok) << "failed"
                                              << "NOK with error code missing";
        // The failure tag here lacks its closing bracket, so the ">" in front of the code has to
        // be skipped. 0xF8 is 248 - 256 = -8. The ten zero bytes behind it are ignored, and the
        // 2048 expected of a page does not apply to a refusal.
        QTest::newRow("page read refused") << QByteArray("<SndFlashPage>") << QByteArray("<NOK") << 2048
                                           << frame(5, "<NOK>\xF8" + QByteArray(10, '\0')) << "failed"
                                           << "NOK with error code -8: ERROR_GET_FLASH_PAGE";
        // The same tag with the code directly behind it: with no ">" to skip, 0xEB itself is the
        // code.
        QTest::newRow("page read refused without >") << QByteArray("<SndFlashPage>") << QByteArray("<NOK") << 2048
                                                     << frame(5, "<NOK\xEB") << "failed"
                                                     << "NOK with error code -21: ERROR_MESSAGE_NOT_UNDERSTOOD";
        QTest::newRow("refusal of another number") << QByteArray("<SndFlashPage>") << QByteArray("<NOK") << 2048
                                                   << frame(4, "<NOK>\xF8") << "waiting" << "";
    }
    void answers()
    {
        QFETCH(QByteArray, answerTag);
        QFETCH(QByteArray, failureTag);
        QFETCH(int, expectedLength);
        QFETCH(QByteArray, received);
        QFETCH(QString, outcome);
        QFETCH(QString, logLineEnd);

        // Seeding the unit's count makes the next composed message number 5, which the rows are
        // built around; the check after Compose() guards that assumption.
        Message::messageNumberPerDevice[0x77] = 5;
        ShapedMessage message(0x77, answerTag, failureTag, expectedLength);
        message.Compose();
        QCOMPARE(message.getMessageNumber(), quint8(5));

        QSignalSpy done(&message, &Message::messageDone);
        QSignalSpy failed(&message, &Message::messageFailed);
        const bool accepted = message.tryToParse(received);
        // done() is asked first, then failed(); a message that is neither counts as waiting.
        const QString got = message.done() ? "done" : message.failed() ? "failed" : "waiting";
        QCOMPARE(got, outcome);
        // tryToParse() returns true just for an accepted answer. A refusal or a wrong length was
        // recognised too, but gives false like ignored bytes, so callers must ask failed() to tell
        // these apart.
        QCOMPARE(accepted, outcome == "done");
        QCOMPARE(done.count(), outcome == "done" ? 1 : 0);
        QCOMPARE(failed.count(), outcome == "failed" ? 1 : 0);
        if (!logLineEnd.isEmpty()) {
            const QString line = lastErrorLogLine();
            // The line is read right after parsing, while the refusal is still the newest entry.
            // The serial appears in hexadecimal, so 0x77 shows as 77 and not as 119.
            QVERIFY2(line.endsWith(logLineEnd), qPrintable(line));
            QVERIFY2(line.contains("\tMessage <GetX> on device 77 with FW DEVICE_OFFLINE NOK with error code "),
                     qPrintable(line));
        }
        // Ignored bytes must leave the message untouched, so a proper answer with number 5 is fed
        // in afterwards. qMax() keeps a length of -1 from being used as a byte count; the page row
        // gets its full 2048 bytes.
        if (outcome == "waiting") {
            // The own answer still completes it.
            QVERIFY(message.tryToParse(frame(5, answerTag + QByteArray(qMax(0, expectedLength), 'd'))));
            QVERIFY(message.done());
        }
    }

    void retriesRunOutAfterNineteenTimeouts()
    {
        // Nobody answers and nobody sends again here. The timer is started once and has to keep
        // firing by itself until the message gives up.
        TestMessage message(1, "<GetX>", "<SndX>", QByteArray(), 1);
        message.setRetryTime(10);
        QSignalSpy timeouts(&message, &Message::messageTimeout);
        QSignalSpy failed(&message, &Message::messageFailed);
        message.Compose();
        message.startRetryTimer();
        // The wait runs the event loop, without which the timer could not fire. The 20 s are just
        // an upper limit; nineteen intervals of 10 ms would take about 190 ms.
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(timeouts.count(), 19);
        QVERIFY(message.failed());
        QVERIFY(!message.wantsToRetry());
        QTest::qWait(50);
        QCOMPARE(failed.count(), 1); // the timer stopped with the failure
    }

    void acceptedAnswerOfASeriesResetsTheCount()
    {
        // GetComTest is used because one accepted answer does not finish it, so the counter can be
        // looked at while the message is still under way.
        GetComTest message(1);
        message.Compose();
        // Time-outs are triggered by hand, without starting the timer, which makes the count
        // exactly 2.
        message.timedOut();
        message.timedOut();
        QCOMPARE(message.getRetryCounter(), quint16(2));
        QVERIFY(message.wantsToRetry());
        // Number 0 fits because init() emptied the table and this is the unit's first message. The
        // 4096 mark bytes make a complete, valid block.
        QVERIFY(message.tryToParse(frame(0, "<SndComTest>" + QByteArray(4096, '\x7B'))));
        QCOMPARE(message.getRetryCounter(), quint16(0));
        QVERIFY(!message.done());
    }

    void disposalOfAFailedMessageReportsAbort()
    {
        // Allocated with new because disposalHook() ends the message's life itself; an object on
        // the stack would be destroyed twice.
        auto* failedMessage = new TestMessage(1, "<GetX>", "<OK>", QByteArray(), 0);
        failedMessage->Compose();
        failedMessage->tryToParse(frame(0, "<NOK>\xEB"));
        QVERIFY(failedMessage->failed());
        QSignalSpy aborted(failedMessage, &Message::messageAborted);
        QSignalSpy destroyed(failedMessage, &QObject::destroyed);
        failedMessage->disposalHook();
        // The abort signal is out by the time disposalHook() returns, so it is compared directly.
        // The deletion may need a turn of the event loop, hence the waiting check. The pointer
        // must not be used after this point.
        QCOMPARE(aborted.count(), 1);
        QTRY_COMPARE(destroyed.count(), 1);

        auto* doneMessage = new TestMessage(1, "<GetX>", "<OK>", QByteArray(), 0);
        doneMessage->Compose();
        // The second message to unit 1 carries number 1, so its answer has to as well; the failed
        // one above had 0.
        QVERIFY(doneMessage->tryToParse(frame(1, "<OK>")));
        QSignalSpy notAborted(doneMessage, &Message::messageAborted);
        doneMessage->disposalHook();
        QCOMPARE(notAborted.count(), 0);
    }

    void timingFigures()
    {
        TimedMessage message;
        // An answer within the same millisecond measures 0. It is reported as 1, and the data rate
        // has to stay finite where a division by 0 ms would not.
        message.setAnswerTime(0);
        QCOMPARE(message.GetAnswerTime(), quint16(1));
        QVERIFY(qIsFinite(message.getDataRate()));
    }

    void streamBufferKeepsTheLast2048Bytes()
    {
        TestMessage message(1, "<X>", "<OK>", QByteArray(), 0);
        QByteArray bytes(3000, '\0');
        // The pattern repeats every 251 bytes, so a window cut at the wrong place shows. The first
        // 3000 - 2048 = 952 bytes must go, and the buffer then starts with 952 % 251 = 199.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        message.appendToMessageBuffer(bytes);
        QCOMPARE(message.streamBuffer(), bytes.right(2048));
    }

    void resetClearsTheSerial()
    {
        TestMessage message(0x42, "<X>", "<OK>", QByteArray(), 0);
        message.Compose();
        // reset() forgets the unit, while the retry time reads 3000 and the answer tag survives.
        message.reset();
        QCOMPARE(message.getDeviceSerial(), quint64(0));
        QCOMPARE(message.retryTime(), quint32(3000));
        QCOMPARE(message.getResponseToken(), QByteArray("<OK>"));
    }

    void firmwareCodes_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
// #name labels the row with the enumerator as written, so a mismatch is reported by name. The
// casts to int let constants of different enumerations share one column.
#define ROW(name, v) QTest::newRow(#name) << int(name) << int(v)
        // These numbers are shared with the firmware and must not shift when an enumerator is
        // inserted. Each index n belongs to the flag 1 << n further down:
        // INDEX_FEATURE_REC_ON_TIME is 16 and FEATURE_REC_ON_TIME is 0x10000.
        ROW(INDEX_FEATURE_TIMED_IDENTIFY, 0);
        ROW(INDEX_FEATURE_IDLE_SHUTDOWN, 1);
        ROW(INDEX_FEATURE_SENSOR_TEST, 2);
        ROW(INDEX_FEATURE_DEBUG_MESSAGES, 3);
        ROW(INDEX_FEATURE_LIVE_USB, 4);
        ROW(INDEX_FEATURE_LIVE_BT, 5);
        ROW(INDEX_FEATURE_RECORD, 6);
        ROW(INDEX_FEATURE_ENTER_BT_OTA_MODE, 7);
        ROW(INDEX_FEATURE_FREQ_MEAS, 8);
        ROW(INDEX_FEATURE_EVENT_LOGGER, 9);
        ROW(INDEX_FEATURE_LED_ALIVE_DEVCOLOR, 10);
        ROW(INDEX_FEATURE_LED_RECORDING, 11);
        ROW(INDEX_FEATURE_LED_SAMPLING, 12);
        ROW(INDEX_FEATURE_LED_ALIVE_BLINK, 13);
        ROW(INDEX_FEATURE_LED_BT_ACTIVITY, 14);
        ROW(INDEX_FEATURE_LED_IDENTIFY, 15);
        ROW(INDEX_FEATURE_REC_ON_TIME, 16);
        ROW(INDEX_FEATURE_DISABLE_CHARGING, 17);
        ROW(INDEX_FEATURE_BTLE_ADVERTISING, 18);
        ROW(INDEX_FEATURE_BT_ENABLED, 19);
        ROW(INDEX_FEATURE_RECORDING_PAUSABLE, 20);
        ROW(INDEX_FEATURE_BTLE_HR_SLEEPABLE, 21);
        ROW(INDEX_FEATURE_COM_TEST, 22);
        ROW(INDEX_FEATURE_POWER_MANAGER, 23);
        ROW(INDEX_FEATURE_SAMPLE, 24);
        ROW(INDEX_FEATURE_STREAM_TIMEOUT, 25);
        ROW(INDEX_FEATURE_DORI_ALWAYS_ACTIVE, 26);
        ROW(INDEX_FEATURE_DORI_ROLE, 27);
        ROW(INDEX_FEATURE_DORI_TIMEMASTER, 28);
        ROW(INDEX_FEATURE_SYNC_ON_START, 29);
        ROW(INDEX_FEATURE_CHARGE_ANIMATION, 30);
        ROW(INDEX_FEATURE_LOW_POWER_MODE, 31);
        ROW(FEATURE_TIMED_IDENTIFY, 0x1);
        ROW(FEATURE_IDLE_SHUTDOWN, 0x2);
        ROW(FEATURE_SENSOR_TEST, 0x4);
        ROW(FEATURE_DEBUG_MESSAGES, 0x8);
        ROW(FEATURE_LIVE_USB, 0x10);
        ROW(FEATURE_LIVE_BT, 0x20);
        ROW(FEATURE_RECORD, 0x40);
        ROW(FEATURE_ENTER_BT_OTA_MODE, 0x80);
        ROW(FEATURE_FREQ_MEAS, 0x100);
        ROW(FEATURE_EVENT_LOGGER, 0x200);
        ROW(FEATURE_LED_ALIVE_DEVCOLOR, 0x400);
        ROW(FEATURE_LED_RECORDING, 0x800);
        ROW(FEATURE_LED_SAMPLING, 0x1000);
        ROW(FEATURE_LED_ALIVE_BLINK, 0x2000);
        ROW(FEATURE_LED_BT_ACTIVITY, 0x4000);
        ROW(FEATURE_LED_IDENTIFY, 0x8000);
        ROW(FEATURE_REC_ON_TIME, 0x10000);
        ROW(FEATURE_DISABLE_CHARGING, 0x20000);
        ROW(FEATURE_BTLE_ADVERTISING, 0x40000);
        ROW(FEATURE_BT_ENABLED, 0x80000);
        ROW(FEATURE_RECORDING_PAUSABLE, 0x100000);
        ROW(FEATURE_BTLE_HR_SLEEPABLE, 0x200000);
        ROW(FEATURE_COM_TEST, 0x400000);
        ROW(FEATURE_POWER_MANAGER, 0x800000);
        ROW(FEATURE_SAMPLE, 0x1000000);
        ROW(FEATURE_STREAM_TIMEOUT, 0x2000000);
        ROW(FEATURE_DORI_ALWAYS_ACTIVE, 0x4000000);
        ROW(FEATURE_DORI_ROLE, 0x8000000);
        ROW(FEATURE_DORI_TIMEMASTER, 0x10000000);
        ROW(FEATURE_SYNC_ON_START, 0x20000000);
        ROW(FEATURE_CHARGE_ANIMATION, 0x40000000);
        // Bit 31 of an int is its lowest value. It is written as a subtraction because 2147483648
        // does not fit an int, so putting a minus in front of it would make a wider type.
        ROW(FEATURE_LOW_POWER_MODE, -2147483647 - 1);
        ROW(REBOOT_FIRMWARE, 0);
        ROW(REBOOT_BOOTLOADER, 1);
        // Events are single bits, each double the one before, so several fit into one word.
        ROW(EVENT_DEVICE_BOOTED, 1);
        ROW(EVENT_HW_TEST_FINISHED, 2);
        ROW(EVENT_RECORDING, 4);
        ROW(EVENT_POWERMAN_STATE, 8);
        ROW(EVENT_BTLE_STATE, 16);
        ROW(EVENT_BATTERY, 32);
        ROW(EVENT_MPU_MODE, 64);
        ROW(EVENT_INTERRUPT_PIN, 128);
        ROW(EVENT_SPI, 256);
        ROW(COMMAND_RESULT_SUCCESS, 0);
        // Error codes are negative and travel as one signed byte, which is how -21 becomes the
        // 0xEB used in the answer tests.
        ROW(ERROR_ALREADY_RECORDING, -1);
        ROW(ERROR_PARTLY_FAILED, -2);
        ROW(ERROR_BASE_FREQ_INVALID, -3);
        ROW(ERROR_NOT_SAMPLING, -4);
        ROW(ERROR_TRACK_NOT_ADDED, -5);
        ROW(ERROR_LOW_BATTERY, -6);
        ROW(ERROR_DELETE_FLASH_PAGE, -7);
        ROW(ERROR_GET_FLASH_PAGE, -8);
        ROW(ERROR_COMMAND_NOT_IMPLEMENTED, -9);
        ROW(ERROR_READ_SETTINGS_FAILED, -10);
        ROW(ERROR_TRACK_DATA_NOT_AVAILABLE, -11);
        ROW(ERROR_FLASH_ADDRESS, -12);
        ROW(ERROR_ALREADY_UPLOADING, -13);
        ROW(ERROR_INCORRECT_ARGUMENT_LENGTH, -14);
        ROW(ERROR_NO_MESSAGE_FOUND, -15);
        ROW(ERROR_ALREADY_SAMPLING, -16);
        ROW(ERROR_INVALID_POWERMAN_ID, -17);
        ROW(ERROR_BTLE_NOT_IDLE, -18);
        ROW(ERROR_START_TIME_INVALID, -19);
        ROW(ERROR_DEVICE_NOT_IDLE, -20);
        ROW(ERROR_MESSAGE_NOT_UNDERSTOOD, -21);
        ROW(DRIVER_MPU9250, 0x100);
        ROW(DRIVER_MS5637, 0x200);
        ROW(DRIVER_GPIO, 0x300);
        ROW(DRIVER_LIS331DL, 0x400);
        ROW(DRIVER_DW1000, 0x500);
        ROW(DRIVER_BLE, 0x600);
        ROW(DRIVER_K77, 0x700);
        ROW(DRIVER_USER_INPUT, 0x800);
        ROW(DRIVER_KQOMP, 0x900);
        ROW(DRIVER_MOBILE, 0xA00);
        ROW(DRIVER_DSP, 0x8000);
        ROW(Sleeping, 0);
        ROW(Active, 1);
        ROW(AboutToSleep, 2);
        ROW(DeepSleep, 3);
        ROW(MPU_MODE_MOTION_IRQ, 0);
        ROW(MPU_MODE_SAMPLING, 1);
#undef ROW
    }
    void firmwareCodes()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        QCOMPARE(value, expected);
        // Checked when compiling. With int underneath, the flag for bit 31 is negative and would
        // be sign-extended on its way into a 64-bit word, which SetFeatures::featureWord() has to
        // prevent.
        static_assert(std::is_same<std::underlying_type<DeviceFeatures>::type, int>::value, "int enumerations");
        static_assert(std::is_same<std::underlying_type<FeatureFlagIndex>::type, int>::value, "int enumerations");
    }

    void firmwareCodeTexts()
    {
        // The two casts take the byte as received, 235, and reinterpret it as signed, giving -21.
        QCOMPARE(VelkorHelper::stringFromFwErrorCode(qint8(quint8(0xEB))), QString("ERROR_MESSAGE_NOT_UNDERSTOOD"));
        QCOMPARE(VelkorHelper::stringFromFwErrorCode(5), QString("ERROR CODE 5 NOT UNDERSTOOD"));
        QCOMPARE(VelkorHelper::StringFromEvent(EVENT_BTLE_STATE), QString("Unknown Event"));
        QCOMPARE(VelkorHelper::deviceFeatureIndexToString(INDEX_FEATURE_LIVE_USB), QString("FEATURE_LIVE_USB"));
        // 31 is the highest index in the table above, so 32 is the first one without a name.
        QCOMPARE(VelkorHelper::deviceFeatureIndexToString(32), QString("UNKNOWN_FEATURE"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
VELKOR_TEST_GUILESS_MAIN(TestMessageBase)
#include "tst_message.moc"
