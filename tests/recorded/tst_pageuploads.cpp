// Flash page uploads against the unit simulator's flash image: ranges of up to 40 pages with one
// numbered frame per page, progress, completion of closed and unclosed recordings, lost and bad
// page frames, refusals, aborts in the middle of a range, the header page, the test pattern and
// the plain range read; the retry timer of an upload that lives in a thread of its own.
#include "Communication/Messages/GetFlashPageTest.h"
#include "Communication/Messages/GetFlashPages.h"
#include "Communication/Messages/UploadDataPage.h"
#include "Communication/Messages/UploadDataPages.h"
#include "Communication/Messages/UploadHeader.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "RecordedFixtures.h"
#include "UnitFlashImage.h"
#include "VelkorFactory.h"
#include "communication/UnitExchange.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest/QtTest>

using namespace RecordedTest;
using namespace UnitFlash;

namespace {

// Appears as "4d" where a test prints the measurement in hexadecimal.
constexpr quint64 kMeasurement = 0x4d;

// The payload of a range request as payloadsOf() returns it: first and last page, both inclusive,
// as four big-endian bytes each. Pages 0x301 to 0x328 give "0000030100000328".
QByteArray range(quint32 first, quint32 last)
{
    return (bigEndian(first, 4) + bigEndian(last, 4)).toHex();
}

// Pages from `first` on, each holding one packet of sample number = its page index, for
// a track at position 0 of two bytes.
void writeSamplePages(UnitSimulator& unit, quint32 first, int count)
{
    // nextPage() carries from page 63 into the next block or logical unit, which adding 1 to the
    // packed address would not do. The flags 0x0001 name the track at position 0. One packet per
    // page makes the number of samples equal the number of written pages read.
    quint32 at = first;
    for (int i = 0; i < count; ++i, at = nextPage(at))
        unit.state().flash.insert(at, samplePacket(0x0001, quint32(i), bigEndian(quint32(i), 2), true));
}

// The message numbers of the requests with this tag, in the order the unit saw them. They are
// single bytes, so a sequence passes from 255 to 0.
QList<quint8> requestNumbers(const UnitSimulator& unit, const QByteArray& tag)
{
    QList<quint8> out;
    for (const UnitSimulator::Request& request : unit.requests()) {
        if (request.tag == tag)
            out.append(request.number);
    }
    return out;
}

} // namespace

// The track thread is shared by all tests of the class; the session and the message numbering are
// renewed for each of them in init().
class TestPageUploads : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    // The result is checked, so a track thread that does not stop shows up as a failure.
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    // Clearing the numbers makes a unit's first request carry 0, on which the number expected in
    // lostAndBadPageFrames() rests.
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Message::messageNumberPerDevice.clear();
    }

    // Each row lists the requests a range must be split into: 40 pages at most, the last request
    // cut at the stop page.
    void ranges_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("stop");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::addColumn<int>("pages");
        // 40 pages, 0x301 to 0x328, then the remaining 10. The first payload is written out, which
        // checks the range() helper as well.
        QTest::newRow("50 pages in two requests")
            << address(0, 3, 1) << address(0, 3, 50)
            << QList<QByteArray> { "0000030100000328", range(address(0, 3, 41), address(0, 3, 50)) } << 50;
        // Pages 60 to 63 are 4 and pages 0 to 35 of the next block 36, together 40. The rest is 28
        // pages of block 4 and one of block 5: 69 in all.
        QTest::newRow("across a block")
            << address(0, 3, 60) << address(0, 5, 0)
            << QList<QByteArray> { range(address(0, 3, 60), address(0, 4, 35)),
                                   range(address(0, 4, 36), address(0, 5, 0)) }
            << 69;
        // The second range would run past the flash's last page and wrap to its first.
        QTest::newRow("close to the flash's end")
            << address(1, 4095, 1) << address(1, 4095, 62)
            << QList<QByteArray> { range(address(1, 4095, 1), address(1, 4095, 40)),
                                   range(address(1, 4095, 41), address(1, 4095, 62)) }
            << 62;
        // The stop page is part of the range, so equal addresses mean one page and not an empty
        // range.
        QTest::newRow("start = stop") << address(0, 7, 9) << address(0, 7, 9)
                                      << QList<QByteArray> { range(address(0, 7, 9), address(0, 7, 9)) } << 1;
    }
    void ranges()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, stop);
        QFETCH(QList<QByteArray>, requests);
        QFETCH(int, pages);
        UnitSimulator unit;
        writeSamplePages(unit, start, pages);
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        // No track list is handed over here: a range with a stop before the flash's end is read to
        // that stop whatever its pages yield.
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(start), FlashAddress(stop));
        QCOMPARE(upload->retryTime(), 120000u);
        QSignalSpy pageDone(upload, &UploadDataPages::uploadPageDone);
        QSignalSpy done(upload, &UploadDataPages::uploadDone);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        QVERIFY(upload->done());
        QCOMPARE(payloadsOf(unit, "<GetFlashPages>"), requests);
        QCOMPARE(pageDone.count(), pages);
        // Argument 2 of uploadPageDone is the page's address and argument 3 the progress.
        // Following the addresses with nextPage() shows that pages are reported in flash order,
        // without a gap or a repeat, also across blocks.
        quint32 expected = start;
        for (const QList<QVariant>& page : qAsConst(pageDone)) {
            QCOMPARE(page.at(2).toUInt(), expected);
            expected = nextPage(expected);
        }
        // The last report must be exactly 1, which it reaches when the page count matches the
        // whole range and not that of one request.
        QCOMPARE(pageDone.last().at(3).toFloat(), 1.0f);
        QCOMPARE(upload->getPagesReceivedTotal(), quint32(pages));
        upload->disposalHook();
    }

    // The k-th page frame carries the request's number + k, and the unit's next request of any
    // kind n + 41: once for the request, once per page frame.
    void numbering()
    {
        UnitSimulator unit;
        // Chosen so that the single-byte number wraps within the test: the first request takes 41
        // numbers, itself and 40 pages, and 250 + 41 = 291 becomes 35. The second takes 11, itself
        // and 10 pages, and leaves 46.
        Message::messageNumberPerDevice[kSerial] = 250;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 1), FlashAddress(0, 3, 50));
        QSignalSpy done(upload, &UploadDataPages::uploadDone);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(requestNumbers(unit, "<GetFlashPages>"), (QList<quint8> { 250, quint8(250 + 41) }));
        QCOMPARE(Message::messageNumberPerDevice.value(kSerial), quint8(250 + 41 + 11));
        upload->disposalHook();
    }

    // A recording never closed is read on while the last page of a request yielded samples, up to
    // the flash's last page also when that page is all the last request holds; a closed one is
    // read to its stop even when its last pages are erased.
    void completion_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<int>("written");
        QTest::addColumn<quint32>("stop");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("pages");
        // The flash's last page as stop stands for a recording that was not closed.
        const quint32 flashEnd = FlashAddress::FlashEndAddress().toQuint32();
        // The first 40 pages end with samples, so 40 more are asked for. Of those just 5 are
        // written and the last is empty, which ends the upload after 80 pages.
        QTest::newRow("not closed") << address(0, 3, 0) << 45 << flashEnd << 2 << 80;
        // Pages 23 to 62 fill the first request, leaving page 63 for a second one of its own. It
        // has samples, but there is nothing behind it to ask for.
        QTest::newRow("not closed, the flash's last page alone")
            << address(1, 4095, 23) << 41 << flashEnd << 2 << 41;
        // Two whole blocks and one page are 129 pages, in requests of 40, 40, 40 and 9. The empty
        // pages after the 45th do not end it early.
        QTest::newRow("closed") << address(0, 3, 0) << 45 << address(0, 5, 0) << 4 << 129;
    }
    void completion()
    {
        QFETCH(quint32, start);
        QFETCH(int, written);
        QFETCH(quint32, stop);
        QFETCH(int, requests);
        QFETCH(int, pages);
        UnitSimulator unit;
        writeSamplePages(unit, start, written);
        // The test owns the list and the upload gets a plain pointer, so the list must live until
        // the upload is disposed of.
        std::unique_ptr<TrackList> list(VelkorFactory::constructTrackList(kSerial, kMeasurement));
        list->AddTrack(0x310, 1, 2, 0);
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(start), FlashAddress(stop));
        // Handed over before start(), so that the samples of the first page already find their
        // track. Whether a page yielded samples decides if an unclosed recording is read on.
        upload->DeviceTrackListChanged(kSerial, kMeasurement, list.get());
        QSignalSpy done(upload, &UploadDataPages::uploadDone);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(payloadsOf(unit, "<GetFlashPages>").size(), requests);
        QCOMPARE(upload->getPagesReceivedTotal(), quint32(pages));
        // One sample per written page: the empty pages read after them must add none.
        QCOMPARE(list->getTrackById(0x310, false)->getNumberOfSamples(), quint32(written));
        upload->disposalHook();
        // The order matters: first the upload that uses the list is given up, then the list's data
        // is unloaded and the track thread settles, and the list itself goes at the end of the
        // scope.
        list->unloadData();
        trackThread.settle();
    }

    // A page frame that never comes, or one that is not a page: the range is asked again from the
    // first page not received, keeping the numbering; the upload is never reported complete
    // before every page came.
    void lostAndBadPageFrames_data()
    {
        // A value of -1 switches off the fault of this column or the next. "badFrame" counts from
        // 0, so frame 15 is the 16th and 15 good pages come before it in each row.
        QTest::addColumn<int>("silentAfter");
        QTest::addColumn<int>("badFrame");
        QTest::addColumn<int>("delta");
        QTest::newRow("silent after 15 pages") << 15 << -1 << 0;
        QTest::newRow("2047 data bytes in frame 15") << -1 << 15 << -1;
        QTest::newRow("2049 data bytes in frame 15") << -1 << 15 << 1;
    }
    void lostAndBadPageFrames()
    {
        QFETCH(int, silentAfter);
        QFETCH(int, badFrame);
        QFETCH(int, delta);
        UnitSimulator unit;
        unit.faults().rangeStopsAfter = silentAfter;
        unit.faults().badPageFrame = badFrame;
        unit.faults().pageLengthDelta = delta;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 1), FlashAddress(0, 3, 50));
        // With the default of 120000 the repeat would come long after QTRY_COMPARE has given up.
        upload->setRetryTime(200);
        QSignalSpy done(upload, &UploadDataPages::uploadDone);
        QSignalSpy failed(upload, &Message::messageFailed);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(failed.count(), 0);
        const QList<QByteArray> requests = payloadsOf(unit, "<GetFlashPages>");
        QCOMPARE(requests.size(), 2);
        // Pages 1 to 15 were received, so the repeat begins at page 16. It runs to page 50 and not
        // to the old request's end at 40, because the 35 pages left fit into one request.
        QCOMPARE(requests.at(1), range(address(0, 3, 16), address(0, 3, 50)));
        // The first request had number 0 and its 15 good frames 1 to 15. A repeat numbered 15 gets
        // 16 for its first page, the number that page would have had anyway.
        QCOMPARE(requestNumbers(unit, "<GetFlashPages>").at(1), quint8(15));
        QCOMPARE(upload->getPagesReceivedTotal(), 50u);
        upload->disposalHook();
    }

    // A silent unit: the range is asked again after each retry time; the 20th time-out fails the
    // message once, and its disposal reports the abort.
    void silentUnitFailsOnce()
    {
        UnitSimulator unit;
        // More than the 20 requests to come, so none of them is answered.
        unit.faults().dropAnswers = 1000;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 0), FlashAddress(0, 3, 9));
        upload->setRetryTime(10);
        QSignalSpy failed(upload, &Message::messageFailed);
        QSignalSpy aborted(upload, &UploadDataPages::uploadAborted);
        exchange.start(upload);
        QTRY_COMPARE(failed.count(), 1);
        // Several retry times long: a timer still running after the failure would report it again
        // or send a 21st request.
        QTest::qWait(50);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(unit.requests().size(), 20);
        upload->disposalHook();
        QCOMPARE(aborted.count(), 1);
        QCOMPARE(aborted.at(0).at(0).toULongLong(), kSerial);
        QCOMPARE(aborted.at(0).at(1).toULongLong(), kMeasurement);
    }

    // The retry time stays at its long default, so a failure within the wait can come from the
    // refusal but not from a time-out.
    void refusedAtOnce()
    {
        VelkorTest::LogCapture log;
        UnitSimulator unit;
        unit.faults().refuseWith = -7;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 0), FlashAddress(0, 3, 9));
        QSignalSpy failed(upload, &Message::messageFailed);
        exchange.start(upload);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(unit.requests().size(), 1);
        QVERIFY(log.contains(QStringLiteral("Message <GetFlashPages> on device 1122334455667788")));
        upload->disposalHook();
    }

    // Ended in the middle of a range: the unit's counter moves past the frames still to come.
    void abortInTheMiddle()
    {
        UnitSimulator unit;
        Message::messageNumberPerDevice[kSerial] = 7;
        // Holds the upload in the middle of its first request of 40 pages. The default retry time
        // keeps it from asking again during the test.
        unit.faults().rangeStopsAfter = 10;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 0), FlashAddress(0, 3, 63));
        QSignalSpy pageDone(upload, &UploadDataPages::uploadPageDone);
        QSignalSpy aborted(upload, &UploadDataPages::uploadAborted);
        exchange.start(upload);
        QTRY_COMPARE(pageDone.count(), 10);
        // One number for the request and one for each of the 10 pages received: 18.
        QCOMPARE(Message::messageNumberPerDevice.value(kSerial), quint8(7 + 1 + 10));
        upload->abort();
        QVERIFY(upload->wantsToAbort());
        upload->disposalHook();
        QCOMPARE(aborted.count(), 1);
        // Disposal adds the 30 pages still due, 7 + 41 = 48. Frames of the ended range that arrive
        // late can then not carry the number of a new request.
        QCOMPARE(Message::messageNumberPerDevice.value(kSerial), quint8(7 + 41));
    }

    // The start lies one page after the stop. finishIfRangeEmpty() reports completion by itself,
    // without an exchange or a unit; for a range of one page it returns false and leaves the
    // upload to run.
    void emptyRangeIsComplete()
    {
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 1), FlashAddress(0, 3, 0));
        QSignalSpy done(upload, &UploadDataPages::uploadDone);
        QVERIFY(upload->finishIfRangeEmpty());
        QCOMPARE(done.count(), 1);
        QVERIFY(upload->done());
        UploadDataPages nonEmpty(kSerial, kMeasurement, FlashAddress(0, 3, 0), FlashAddress(0, 3, 0));
        QVERIFY(!nonEmpty.finishIfRangeEmpty());
        upload->disposalHook();
    }

    // The valid page describes one device with one track, so one "track" is expected in the order
    // below.
    void headerPage_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("valid");
        QTest::newRow("header at offset 0")
            << recordingHeader(100, kMeasurement, 0, { { kSerial, { { 0x310, 2, 1, 0 } } } }) << true;
        QTest::newRow("zero page") << QByteArray(2048, '\0') << false;
    }
    void headerPage()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, valid);
        UnitSimulator unit;
        unit.state().flash.insert(address(0, 3, 0), page);
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadHeader(kSerial, FlashAddress(0, 3, 0), kMeasurement);
        // Declared before the context: locals are destroyed in reverse, so the connections that
        // write to this list are gone before it is.
        QStringList order;
        QObject context; // the connections end with this test
        connect(upload, &ParseHeader::BaseFrequencyFound, &context, [&] { order << "base"; });
        connect(upload, &ParseHeader::DeviceTrackFound, &context, [&] { order << "track"; });
        connect(upload, &ParseHeader::deviceTracksComplete, &context, [&] { order << "complete"; });
        connect(upload, &Message::messageDone, &context, [&] { order << "done"; });
        connect(upload, &UploadHeader::uploadAborted, &context, [&](quint64 s, quint64 m) {
            order << QStringLiteral("aborted %1 %2").arg(s, 0, 16).arg(m, 0, 16);
        });
        connect(upload, &Message::messageFailed, &context, [&] { order << "failed"; });
        exchange.start(upload);
        QTRY_COMPARE(order.isEmpty(), false);
        // The first signal may come before the message has ended, so the end is waited for
        // separately.
        QTRY_VERIFY(upload->done() || upload->failed());
        // On failure the abort is reported before messageFailed, and none of the parse signals may
        // appear.
        const QStringList expected = valid ? QStringList { "base", "track", "complete", "done" }
                                           : QStringList { "aborted 1122334455667788 4d", "failed" };
        QCOMPARE(order, expected);
        // One request in both cases: a page of the right length that holds no header is not asked
        // for again.
        QCOMPARE(payloadsOf(unit, "<GetFlashPage>"), QList<QByteArray> { "00000300" });
        upload->disposalHook();
    }

    // Byte 300 of the pattern is 300 % 256 = 44. The first row therefore leaves the pattern intact
    // and the second spoils a single byte, which must be enough to fail the read.
    void testPattern_data()
    {
        QTest::addColumn<int>("byte300");
        QTest::addColumn<bool>("passes");
        QTest::newRow("44") << 44 << true;
        QTest::newRow("45") << 45 << false;
    }
    void testPattern()
    {
        QFETCH(int, byte300);
        QFETCH(bool, passes);
        UnitSimulator unit;
        QByteArray pattern(2048, '\0');
        // Each byte is its offset modulo 256, so the run from 0 to 255 repeats eight times in the
        // page.
        for (int i = 0; i < 2048; ++i)
            pattern[i] = char(i % 256);
        pattern[300] = char(byte300);
        unit.state().flash.insert(address(0, 3, 0), pattern);
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* read = new GetFlashPageTest(kSerial, FlashAddress(0, 3, 0), FlashAddress(0, 3, 0));
        exchange.start(read);
        QTRY_VERIFY(read->done() || read->failed());
        QCOMPARE(read->done(), passes);
        read->disposalHook();
    }

    // In the unit's communication-test mode every page read answers with the pattern.
    void comTestMode()
    {
        UnitSimulator unit;
        // Set directly in the unit's feature bits. No page is written to the flash, so the pattern
        // the read accepts must come from the mode.
        unit.state().features |= quint64(1) << UnitSimulator::kComTestFeature;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* read = new GetFlashPageTest(kSerial, FlashAddress(0, 3, 0), FlashAddress(0, 3, 0));
        exchange.start(read);
        QTRY_VERIFY(read->done());
        read->disposalHook();
    }

    // One page per request: the same reports; a bad page frame asks for that page again.
    void onePagePerRequest()
    {
        UnitSimulator unit;
        // Counted from 0: the second frame, the one for page 0x301, comes one byte short.
        unit.faults().badPageFrame = 1;
        unit.faults().pageLengthDelta = -1;
        writeSamplePages(unit, address(0, 3, 0), 3);
        std::unique_ptr<TrackList> list(VelkorFactory::constructTrackList(kSerial, kMeasurement));
        list->AddTrack(0x310, 1, 2, 0);
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPage(kSerial, kMeasurement, FlashAddress(0, 3, 0), FlashAddress(0, 3, 2));
        upload->DeviceTrackListChanged(kSerial, kMeasurement, list.get());
        QSignalSpy pageDone(upload, &UploadDataPage::uploadPageDone);
        QSignalSpy done(upload, &UploadDataPage::uploadDone);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        // Page 0x301 is asked for twice and the upload then goes on, without starting over at
        // 0x300.
        QCOMPARE(payloadsOf(unit, "<GetFlashPage>"),
                 (QList<QByteArray> { "00000300", "00000301", "00000301", "00000302" }));
        QCOMPARE(pageDone.count(), 3);
        QCOMPARE(pageDone.last().at(3).toFloat(), 1.0f);
        // The bad frame must leave no sample behind, or page 0x301 would count twice.
        QCOMPARE(list->getTrackById(0x310, false)->getNumberOfSamples(), 3u);
        upload->disposalHook();
        list->unloadData();
        trackThread.settle();
    }

    // This message splits its range into requests of 10 pages, not 40: pages 0 to 9, then 10 to
    // 14. It needs no written pages and no track list.
    void plainRangeRead()
    {
        UnitSimulator unit;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* read = new GetFlashPages(kSerial, FlashAddress(0, 3, 0), FlashAddress(0, 3, 14));
        QSignalSpy done(read, &Message::messageDone);
        exchange.start(read);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(payloadsOf(unit, "<GetFlashPages>"),
                 (QList<QByteArray> { range(address(0, 3, 0), address(0, 3, 9)),
                                      range(address(0, 3, 10), address(0, 3, 14)) }));
        QCOMPARE(read->getPagesReceivedTotal(), 15u);
        read->disposalHook();
    }

    // The upload lives in a thread of its own while its frames are handed over in this one: its
    // retry timer is only ever started and stopped in its own thread.
    void retryTimerInTheUploadsThread()
    {
        VelkorTest::LogCapture log;
        QThread uploadThread;
        uploadThread.start();
        UnitSimulator unit;
        // The silence after 5 of the 21 pages forces a repeat, so the retry timer has to fire as
        // well as be started and stopped.
        unit.faults().rangeStopsAfter = 5;
        UnitExchange exchange(&unit, UnitExchange::Pipe);
        auto* upload = new UploadDataPages(kSerial, kMeasurement, FlashAddress(0, 3, 0), FlashAddress(0, 3, 20));
        upload->setRetryTime(100);
        // Done before start(), so that the first start of the timer already concerns an upload in
        // its own thread.
        upload->registerWorkerThread(&uploadThread, QStringLiteral("UploadThread"));
        QSignalSpy done(upload, &UploadDataPages::uploadDone);
        exchange.start(upload);
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(upload->getPagesReceivedTotal(), 21u);
        // All 21 pages fit into one request, so the second one is the repeat for the missing 16.
        QCOMPARE(payloadsOf(unit, "<GetFlashPages>").size(), 2);
        // Disposal has to run in the upload's thread, while that thread still has an event loop:
        // after quit() the blocking call would wait forever. Blocking also makes sure that
        // disposal is over before the thread is stopped.
        QMetaObject::invokeMethod(upload, [upload] { upload->disposalHook(); }, Qt::BlockingQueuedConnection);
        uploadThread.quit();
        QVERIFY(uploadThread.wait(5000));
        // Qt reports a timer handled from the wrong thread with a warning and not with an error,
        // so the captured log is where it would show.
        QVERIFY2(!log.contains(QStringLiteral("Timers cannot")), qPrintable(log.joined()));
    }
};

// As the test class with Q_OBJECT stands in this source file, its moc output is included after
// this line.
VELKOR_TEST_GUILESS_MAIN(TestPageUploads)
#include "tst_pageuploads.moc"
