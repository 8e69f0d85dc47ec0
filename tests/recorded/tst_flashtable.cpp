// The measurement table walk, block erases and the event log walk against the unit simulator's
// flash image: entry classification, page stepping and its bounds, refusals and bad page frames.
#include "Communication/Messages/DeleteFlashBlock.h"
#include "Communication/Messages/UploadEventLog.h"
#include "Communication/Messages/UploadMAT.h"
#include "RecordedFixtures.h"
#include "UnitFlashImage.h"
#include "communication/UnitExchange.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest/QtTest>
#include <optional>

using namespace RecordedTest;
using namespace UnitFlash;
using MatMap = QMap<quint64, QPair<quint32, quint32>>;
// The alias is needed because the macro takes one argument and the commas inside the bare template
// type would split it. The declaration lets a MatMap travel in a QVariant, as a data column and as
// a signal argument.
Q_DECLARE_METATYPE(MatMap)
using PageMap = QMap<quint32, QByteArray>;
// Declared for the "flash" columns: packed page address to the bytes stored there.
Q_DECLARE_METATYPE(PageMap)

namespace {

// Logical unit 1, block 4095 (0xFFF), page 63 (0x3F). The table walk reports this as the stop of a
// recording whose entry has no stop address yet.
constexpr quint32 kFlashEnd = 0x010FFF3F;

// Joins table entries back to back without padding, so that one page can hold several and their
// order in the list is their order in the flash.
QByteArray entries(std::initializer_list<QByteArray> list)
{
    QByteArray out;
    for (const QByteArray& entry : list)
        out += entry;
    return out;
}

// A page full of started recordings with distinct ids (a table block written to its end).
QByteArray fullTablePage(quint32 pageIndex)
{
    // An entry takes 20 bytes, so 102 of them fill 2040 of the page's 2048 bytes and a further one
    // does not fit. Ids run from pageIndex * 1000 + 1, for example 1001 to 1102 on page 1: pages
    // cannot share an id, and id 0, which counts as no entry, does not occur.
    QByteArray out;
    for (quint64 i = 0; i < 102; ++i)
        out += tableEntry(pageIndex * 1000 + i + 1, address(0, 3, 0), std::nullopt);
    return out;
}

} // namespace

// Each test builds its own simulator and flash image, so rows do not see each other's pages. What
// they do share is the static message numbering, which init() resets.
class TestFlashTable : public QObject
{
    Q_OBJECT

private slots:
    // The signal spy stores the map of deviceMATcomplete as a QVariant, for which the type must be
    // registered at run time and not just declared.
    void initTestCase() { qRegisterMetaType<MatMap>(); }
    // Runs before each test function and each data row. The map is static, so without this the
    // numbers would carry on from the row before.
    void init() { Message::messageNumberPerDevice.clear(); }

    // Each row gives the flash content, the map of id to start and stop address the walk must
    // report, the page requests it must send, and a text its log must contain.
    void table_data()
    {
        QTest::addColumn<PageMap>("flash");
        QTest::addColumn<MatMap>("expected");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QString>("line");

        // A page with at least one accepted entry makes the walk ask for the next one. The second
        // page is unwritten here, holds no entry and so ends the walk.
        const QList<QByteArray> twoPages { "00000100", "00000101" };
        QTest::newRow("started recording")
            << PageMap { { address(0, 1, 0), tableEntry(5, address(0, 3, 0), std::nullopt) } }
            << MatMap { { 5, { 0x300, kFlashEnd } } } << twoPages << "Found started Measurement";
        QTest::newRow("closed recording")
            << PageMap { { address(0, 1, 0), tableEntry(5, address(0, 3, 0), address(0, 4, 0)) } }
            << MatMap { { 5, { 0x300, 0x400 } } } << twoPages << "Found complete Measurement";
        // Both entries have id 5 and sit in one page. The walk keeps one pair per id, so 0x500 to
        // 0x600 replaces 0x300 to 0x400.
        QTest::newRow("later entry of the same id wins")
            << PageMap { { address(0, 1, 0),
                           entries({ tableEntry(5, address(0, 3, 0), address(0, 4, 0)),
                                     tableEntry(5, address(0, 5, 0), address(0, 6, 0)) }) } }
            << MatMap { { 5, { 0x500, 0x600 } } } << twoPages << "Found complete Measurement";
        QTest::newRow("zero page") << PageMap { { address(0, 1, 0), QByteArray(2048, '\0') } } << MatMap {}
                                   << QList<QByteArray> { "00000100" } << " empty mat?";
        QTest::newRow("erased table") << PageMap {} << MatMap {} << QList<QByteArray> { "00000100" } << " empty mat?";
        // Start 0x207 lies in block 2, which belongs to the event log; recordings start at block
        // 3. The rejected entry does not count as a valid one, so page 0x101 is not requested.
        QTest::newRow("start inside the event log")
            << PageMap { { address(0, 1, 0), tableEntry(5, address(0, 2, 7), address(0, 4, 0)) } } << MatMap {}
            << QList<QByteArray> { "00000100" } << "is no data page";
        // The flash has the logical units 0 and 1, so a start in unit 2 is outside it even though
        // its block number would be fine.
        QTest::newRow("start outside the flash")
            << PageMap { { address(0, 1, 0), tableEntry(5, address(2, 3, 0), std::nullopt) } } << MatMap {}
            << QList<QByteArray> { "00000100" } << "is no data page";
        // Start 0x900 is greater than stop 0x400, so the entry is dropped instead of being
        // reported with a reversed range.
        QTest::newRow("closed stop before start")
            << PageMap { { address(0, 1, 0), tableEntry(5, address(0, 9, 0), address(0, 4, 0)) } } << MatMap {}
            << QList<QByteArray> { "00000100" } << "lies before its start";
        // Each entry spoils one field. A stop of 0 differs from std::nullopt: the latter is a
        // recording not closed yet and is accepted, the former drops the entry.
        QTest::newRow("id 0, start 0 and a zero stop are no entries")
            << PageMap { { address(0, 1, 0),
                           entries({ tableEntry(0, address(0, 3, 0), address(0, 4, 0)),
                                     tableEntry(7, 0, address(0, 4, 0)), tableEntry(8, address(0, 3, 0), 0) }) } }
            << MatMap {} << QList<QByteArray> { "00000100" } << " empty mat?";

        // Every page of the table block valid: the walk ends at (0, 1, 63), the event log's
        // first page is never read as table.
        PageMap full;
        // Will hold the 64 requests from "00000100" to "0000013f".
        QList<QByteArray> all;
        MatMap fullMap;
        for (quint32 page = 0; page < 64; ++page) {
            full.insert(address(0, 1, page), fullTablePage(page));
            // Padded to eight digits because payloadsOf() gives the four payload bytes in
            // hexadecimal with their leading zeros.
            all.append(QByteArray::number(address(0, 1, page), 16).rightJustified(8, '0'));
            for (quint64 i = 0; i < 102; ++i)
                fullMap.insert(page * 1000 + i + 1, { 0x300, kFlashEnd });
        }
        // A valid entry just behind the table block. Should the walk run over, id 99999 would
        // appear in the map; it cannot be mistaken for a table id, the highest of which is 63 *
        // 1000 + 102 = 63102.
        full.insert(address(0, 2, 0), tableEntry(99999, address(0, 3, 0), std::nullopt));
        QTest::newRow("full table block") << full << fullMap << all << "Found started Measurement";
    }
    // Runs the walk over the simulated unit and checks its result, its requests and its log line
    // together, so that a right map reached by reading too many pages still fails.
    void table()
    {
        QFETCH(PageMap, flash);
        QFETCH(MatMap, expected);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QString, line);
        // The argument is a Qt logging rule that turns on the debug output of vk.Upload. The
        // capture must exist before the walk starts, or lines about the first page would be
        // missed.
        VelkorTest::LogCapture log(QStringLiteral("vk.Upload.debug=true"));
        UnitSimulator unit;
        unit.state().flash = flash;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* mat = new UploadMAT(kSerial);
        // Connected before start(), so that a completion cannot slip by unseen.
        QSignalSpy complete(mat, &UploadMAT::deviceMATcomplete);
        exchange.start(mat);
        QTRY_COMPARE(complete.count(), 1);
        QVERIFY(mat->done());
        QCOMPARE(complete.at(0).at(0).toULongLong(), kSerial);
        QCOMPARE(complete.at(0).at(1).value<MatMap>(), expected);
        QCOMPARE(payloadsOf(unit, "<GetFlashPage>"), requests);
        QVERIFY2(log.contains(line), qPrintable(line));
        QCOMPARE(mat->retryTime(), 10000u);
        mat->disposalHook();
    }

    // A frame whose data is not exactly one page is asked for again (at once, counting against
    // the retry limit), of the table as of the event log; one that keeps coming fails the walk
    // after the last try. A refusal fails it at once, without waiting for 20 retry times.
    void pageFailures_data()
    {
        // The column "delta" is the number of bytes a bad page frame is longer or shorter than a
        // page, "always" keeps the fault for repeated requests, and "requests" is the total the
        // unit must have seen.
        QTest::addColumn<bool>("eventLog");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("always");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("completes");
        // Three requests: page 0x100 with the bad frame, 0x100 again, then 0x101, which is empty
        // and ends the walk.
        QTest::newRow("table, 2047 data bytes once") << false << -1 << false << false << 3 << true;
        QTest::newRow("table, 2049 data bytes once") << false << 1 << false << false << 3 << true;
        // The first request counts as a try too, so the limit gives 20 requests in all and not 21.
        QTest::newRow("table, 2049 data bytes always") << false << 1 << true << false << 20 << false;
        QTest::newRow("table refused") << false << 0 << false << true << 1 << false;
        QTest::newRow("event log, 2047 data bytes once") << true << -1 << false << false << 3 << true;
        QTest::newRow("event log, 2047 data bytes always") << true << -1 << true << false << 20 << false;
    }
    void pageFailures()
    {
        QFETCH(bool, eventLog);
        QFETCH(int, delta);
        QFETCH(bool, always);
        QFETCH(bool, refuse);
        QFETCH(int, requests);
        QFETCH(bool, completes);
        VelkorTest::LogCapture log;
        UnitSimulator unit;
        const quint32 first = eventLog ? address(0, 2, 0) : address(0, 1, 0);
        // The first page needs valid content: after the good repeat it is what makes the walk go
        // on to the page behind it.
        unit.state().flash.insert(first, eventLog ? eventEntry(1000, 8, 1)
                                                   : tableEntry(5, address(0, 3, 0), std::nullopt));
        // A refusal replaces the page frame, so the length fault is set only in the other case.
        if (refuse) {
            unit.faults().refuseWith = -3;
        } else {
            unit.faults().badPageAt = first;
            unit.faults().badPageAtKept = always;
            unit.faults().pageLengthDelta = delta;
        }
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        // The conditional operator needs a common type for its two branches; with one side cast to
        // Message*, the other converts by itself.
        Message* walk = eventLog ? static_cast<Message*>(new UploadEventLog(kSerial)) : new UploadMAT(kSerial);
        QSignalSpy failed(walk, &Message::messageFailed);
        QSignalSpy done(walk, &Message::messageDone);
        exchange.start(walk);
        // Waits for either ending, so that a walk ending the wrong way is reported by the next two
        // checks and not by a time-out.
        QTRY_COMPARE(failed.count() + done.count(), 1);
        QCOMPARE(walk->done(), completes);
        QCOMPARE(walk->failed(), !completes);
        // The bad page is asked again; a walk that completes goes on to the next page.
        QCOMPARE(unit.requests().size(), requests);
        // The last request shows where the walk stood. Adding 1 is enough to reach the next page,
        // as the first page is page 0 of its block and nothing carries over.
        QCOMPARE(unit.requests().at(requests - 1).payload.toHex(),
                 QByteArray::number(completes ? first + 1 : first, 16).rightJustified(8, '0'));
        // The cast is valid because without eventLog the walk was created as an UploadMAT. The map
        // must hold the entry of the good frame and nothing read from the bad one.
        if (!eventLog && completes) {
            auto* mat = static_cast<UploadMAT*>(walk);
            QCOMPARE(mat->measurements(), (MatMap { { 5, { 0x300, kFlashEnd } } }));
        }
        if (refuse)
            QVERIFY(log.contains(QStringLiteral("Message <GetFlashPage> on device 1122334455667788")));
        walk->disposalHook();
    }

    // The column "iterations" counts the steps between blocks, so it is one less than the number
    // of blocks erased: 0 for one block, 2 for three.
    void erase_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("stop");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<quint32>("iterations");
        QTest::newRow("one block") << address(0, 2, 0) << address(0, 2, 0) << QList<QByteArray> { "00000200" } << 0u;
        // Block 4095 of unit 0 is followed by block 0 of unit 1. The packed address jumps from
        // 0x000fff00 to 0x01000000, yet this is one step.
        QTest::newRow("across the logical units") << address(0, 4095, 0) << address(1, 0, 0)
                                                  << QList<QByteArray> { "000fff00", "01000000" } << 1u;
        QTest::newRow("three blocks") << address(0, 3, 0) << address(0, 5, 0)
                                      << QList<QByteArray> { "00000300", "00000400", "00000500" } << 2u;
    }
    void erase()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, stop);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(quint32, iterations);
        UnitSimulator unit;
        unit.state().flash.insert(start, QByteArray(16, 'x'));
        // Page 5 of the start block; the OR works because the start address has page 0. One
        // request naming page 0 must clear this page too.
        unit.state().flash.insert(start | 5, QByteArray(16, 'y'));
        // Block 9 is outside the range of each row and must survive the erase.
        unit.state().flash.insert(address(0, 9, 0), QByteArray(16, 'z'));
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* erase = new DeleteFlashBlock(kSerial, FlashAddress(start), FlashAddress(stop));
        // Both counters are known before the message is started: nothing has been erased yet, so
        // what is left equals what is needed.
        QCOMPARE(erase->iterationsNeeded(), iterations);
        QCOMPARE(erase->iterationsLeft(), iterations);
        QSignalSpy done(erase, &Message::messageDone);
        exchange.start(erase);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(payloadsOf(unit, "<DeleteBlock>"), requests);
        QCOMPARE(erase->iterationsLeft(), 0u);
        QVERIFY(!unit.state().flash.contains(start));
        QVERIFY(!unit.state().flash.contains(start | 5));
        QVERIFY(unit.state().flash.contains(address(0, 9, 0)));
        erase->disposalHook();
    }

    // Erasing a whole unit counts 8190 block steps, not millions of packed-address differences.
    void eraseProgressCountsBlocks()
    {
        DeleteFlashBlock erase(kSerial, FlashAddress(0, 1, 0), FlashAddress(1, 4095, 0));
        // From block 1 to 4095 of unit 0 are 4094 steps, one more leads into unit 1 and 4095 to
        // its last block: 8190.
        QCOMPARE(erase.iterationsNeeded(), 4096u + 4094u);
        // A stop before the start gives 0; the plain unsigned difference of the blocks, 2 - 5,
        // would wrap to a huge count.
        DeleteFlashBlock backwards(kSerial, FlashAddress(0, 5, 0), FlashAddress(0, 2, 0));
        QCOMPARE(backwards.iterationsNeeded(), 0u);
    }

    // The range covers four blocks, but the refusal of the first ends the message: the other three
    // are not requested, nor is the first one repeated.
    void eraseRefused()
    {
        UnitSimulator unit;
        unit.faults().refuseWith = -5;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* erase = new DeleteFlashBlock(kSerial, FlashAddress(0, 3, 0), FlashAddress(0, 6, 0));
        QSignalSpy failed(erase, &Message::messageFailed);
        exchange.start(erase);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(unit.requests().size(), 1);
        erase->disposalHook();
    }

    void eventLog_data()
    {
        QTest::addColumn<PageMap>("flash");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("entryLines");

        QByteArray swapped = eventEntry(2000, 1, 0);
        const char high = swapped.at(8);
        swapped[8] = swapped.at(9);
        swapped[9] = high;
        // Guards the row itself: with two equal bytes the swap would change nothing and the entry
        // would still be valid.
        QVERIFY(swapped.at(8) != swapped.at(9));
        // One event with known name and argument, one known event with an unknown argument, and
        // one unknown event, whose argument is logged as a bare number.
        const QByteArray three = eventEntry(1000, 8, 1) + eventEntry(1001, 64, 5) + eventEntry(1002, 16, 7);
        // The quotation marks and double spaces belong to the expected text: qDebug() quotes a
        // QString and puts a space between its items, in addition to those in the literals.
        QTest::newRow("three entries, then an empty page")
            << PageMap { { address(0, 2, 0), three } } << QList<QByteArray> { "00000200", "00000201" }
            << QStringList { " EventLog Entry found. Time:  1000  EventId:  8 Event Name:  \"PowerState changed\"  "
                             "EventArgument:  \"Active\"",
                             "Event Name:  \"MPU mode changed\"  EventArgument:  \"Unknown MPU mode: 5\"",
                             "Event Name:  \"Unknown Event\"  EventArgument:  7",
                             " Upload a next Event Log Page?  true" }
            << 3;
        // An entry whose check value does not match is not counted, and a page without a valid
        // entry ends the walk after one request.
        QTest::newRow("swapped CRC bytes") << PageMap { { address(0, 2, 0), swapped } }
                                           << QList<QByteArray> { "00000200" }
                                           << QStringList { " Upload a next Event Log Page?  false" } << 0;
        QTest::newRow("zero-filled page") << PageMap { { address(0, 2, 0), QByteArray(2048, '\0') } }
                                          << QList<QByteArray> { "00000200" } << QStringList {} << 0;

        // A log written to the end of its block: the walk ends at (0, 2, 63); the recording
        // header at (0, 3, 0) is never read as log.
        PageMap full;
        // Will hold the requests "00000200" to "0000023f", one per page of the log block.
        QList<QByteArray> all;
        for (quint32 page = 0; page < 64; ++page) {
            full.insert(address(0, 2, page), eventEntry(page + 1, 1, 0));
            all.append(QByteArray::number(address(0, 2, page), 16).rightJustified(8, '0'));
        }
        full.insert(address(0, 3, 0), eventEntry(77, 1, 0));
        // One entry per page gives 64. Reading on into block 3 would add a 65th entry and a 65th
        // request, as the page there holds a valid event entry.
        QTest::newRow("full log block") << full << all << QStringList {} << 64;
    }
    void eventLog()
    {
        QFETCH(PageMap, flash);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(QStringList, lines);
        QFETCH(int, entryLines);
        VelkorTest::LogCapture log;
        UnitSimulator unit;
        unit.state().flash = flash;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadEventLog(kSerial);
        QSignalSpy done(upload, &Message::messageDone);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(payloadsOf(unit, "<GetFlashPage>"), requests);
        for (const QString& line : lines)
            QVERIFY2(log.contains(line), qPrintable(line + "\n" + log.joined()));
        // Counts the lines as well as their text, so that an entry logged twice or wrongly
        // accepted is noticed.
        QCOMPARE(log.all().filter(QStringLiteral("EventLog Entry found")).size(), entryLines);
        // The entries the reader keeps for the screens, one line each.
        QCOMPARE(upload->entries().size(), entryLines);
        upload->disposalHook();
    }

    // The refusal case of pageFailures() covers the table; this one shows that the event log walk
    // also gives up after a single request.
    void eventLogRefused()
    {
        UnitSimulator unit;
        unit.faults().refuseWith = -2;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadEventLog(kSerial);
        QSignalSpy failed(upload, &Message::messageFailed);
        exchange.start(upload);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(unit.requests().size(), 1);
        upload->disposalHook();
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output is included right
// after this line.
VELKOR_TEST_GUILESS_MAIN(TestFlashTable)
#include "tst_flashtable.moc"
