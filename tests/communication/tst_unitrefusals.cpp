// Refusals that end a request at once: page reads the unit refuses for an address outside its
// flash, a refused upload window and a refused second recording start each fail their message on
// the unit's first answer, with the default retry times left in place (a message that waited for
// its retries would take minutes); a unit that serves such requests, or starts a second
// recording, gets them counted as done. Against the unit simulator in process.
#include "Communication/Messages/SetFeature.h"
#include "Communication/Messages/TestMessage.h"
#include "Communication/Messages/UploadDataPages.h"
#include "Helper.h"
#include "UnitExchange.h"
#include "UnitSimulator.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QUrl>
#include <QtTest/QtTest>
#include <functional>

using RefusalRequest = std::function<Message*(quint64 serial)>;
using RefusalUnit = std::function<void(UnitSimulator&)>;
Q_DECLARE_METATYPE(RefusalRequest)
Q_DECLARE_METATYPE(RefusalUnit)

namespace {

constexpr quint64 kSerial = 0x1122334455667788ull;
// Well below the shortest retry time of the requests here (3000 ms).
constexpr int kAtOnceMs = 2000;

Message* pageRequest(quint64 serial, const char* tag, const char* payloadHex)
{
    return new TestMessage(serial, QString::fromLatin1(tag), QStringLiteral("<SndFlashPage>"),
                           QByteArray::fromHex(payloadHex), 2048);
}

} // namespace

class TestUnitRefusals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A storage session, so that refusals reach their error log in its log folder.
        const QString session = VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("session"));
        Helper::getInstance()->setSetting(QStringLiteral("sessions"), QUrl::fromLocalFile(session).toString());
        Helper::getInstance()->setSetting(QStringLiteral("selectedSession"), 0);
    }
    void init() { Message::messageNumberPerDevice.clear(); }

    void firstAnswerDecides_data()
    {
        QTest::addColumn<RefusalUnit>("unit");
        QTest::addColumn<RefusalRequest>("request");
        QTest::addColumn<bool>("done");
        QTest::addColumn<int>("requests");

        const RefusalUnit correct = [](UnitSimulator&) {};
        const RefusalUnit faulty = [](UnitSimulator& unit) { unit.faults().serveInvalidAddresses = true; };
        const RefusalRequest pageTooBig = [](quint64 s) { return pageRequest(s, "<GetFlashPage>", "000087A0"); };
        const RefusalRequest rangeTooBig
            = [](quint64 s) { return pageRequest(s, "<GetFlashPages>", "000087A0000087A0"); };
        const RefusalRequest rangeBackwards
            = [](quint64 s) { return pageRequest(s, "<GetFlashPages>", "0000020200000101"); };
        const RefusalRequest pageShort = [](quint64 s) { return pageRequest(s, "<GetFlashPage>", "000001"); };
        QTest::newRow("page outside the flash, refused") << correct << pageTooBig << false << 1;
        QTest::newRow("range outside the flash, refused") << correct << rangeTooBig << false << 1;
        QTest::newRow("range stop before start, refused") << correct << rangeBackwards << false << 1;
        QTest::newRow("address too short, refused") << correct << pageShort << false << 1;
        QTest::newRow("page outside the flash, served") << faulty << pageTooBig << true << 1;
        // The first page frame of an answered range shows that it was served.
        QTest::newRow("range outside the flash, served") << faulty << rangeTooBig << true << 1;
        QTest::newRow("range stop before start, refused by a faulty unit") << faulty << rangeBackwards << false << 1;
        QTest::newRow("page inside the flash, served") << correct
                                                      << RefusalRequest([](quint64 s) {
                                                             return pageRequest(s, "<GetFlashPage>", "00000300");
                                                         })
                                                      << true << 1;

        QTest::newRow("upload window refused") << RefusalUnit([](UnitSimulator& unit) {
            unit.faults().refuseOne = UnitSimulator::Faults::OneRefusal { "<GetFlashPages>", 0, -8 };
        }) << RefusalRequest([](quint64 s) {
            return new UploadDataPages(s, 0x7B, FlashAddress(0, 3, 0), FlashAddress(0, 3, 10));
        }) << false << 1;

        const RefusalRequest recordOn = [](quint64 s) { return new SetFeature(s, INDEX_FEATURE_RECORD, true); };
        const auto recording = [](bool accept) {
            return RefusalUnit([accept](UnitSimulator& unit) {
                unit.faults().acceptSecondRecordStart = accept;
                unit.receive(UnitSimulator::frame(200, "<SetFeature>", QByteArray("\x06\x01", 2)));
                QVERIFY(unit.isRecording());
            });
        };
        QTest::newRow("second recording start, refused") << recording(false) << recordOn << false << 2;
        QTest::newRow("second recording start, accepted") << recording(true) << recordOn << true << 2;
    }
    void firstAnswerDecides()
    {
        QFETCH(RefusalUnit, unit);
        QFETCH(RefusalRequest, request);
        QFETCH(bool, done);
        QFETCH(int, requests);

        UnitSimulator sim;
        sim.state().serial = kSerial;
        unit(sim);
        UnitExchange exchange(&sim, UnitExchange::Pipe);
        Message* message = request(kSerial);
        QSignalSpy doneSpy(message, &Message::messageDone);
        QSignalSpy failedSpy(message, &Message::messageFailed);
        exchange.start(message);
        QTRY_COMPARE_WITH_TIMEOUT(doneSpy.count() + failedSpy.count(), 1, kAtOnceMs);
        QCOMPARE(doneSpy.count(), done ? 1 : 0);
        QCOMPARE(sim.requests().size(), requests);
        message->disposalHook();
    }

    // One request of a kind is refused, the one after the given number of its kind; the others
    // and requests of other kinds are answered.
    void oneRequestOfAKindRefused()
    {
        UnitSimulator sim;
        sim.faults().refuseOne = UnitSimulator::Faults::OneRefusal { "<GetFirmware>", 2, -9 };
        QList<QByteArray> answers;
        QObject context; // the connections end with this test
        connect(&sim, &UnitSimulator::bytesToHost, &context, [&](const QByteArray& bytes) { answers << bytes; });
        for (int i = 0; i < 5; ++i) {
            sim.receive(UnitSimulator::frame(quint8(i), "<GetFirmware>"));
            sim.receive(UnitSimulator::frame(quint8(100 + i), "<GetState>"));
        }
        QStringList kinds;
        for (const QByteArray& answer : qAsConst(answers))
            kinds << QString::fromLatin1(answer.mid(6, answer.indexOf('>', 6) - 5));
        QCOMPARE(kinds,
                 QStringList({ "<SndFirmware>", "<SndState>", "<SndFirmware>", "<SndState>", "<NOK>", "<SndState>",
                               "<SndFirmware>", "<SndState>", "<SndFirmware>", "<SndState>" }));
        QCOMPARE(answers.at(4), UnitSimulator::frame(2, "<NOK>", QByteArray(1, char(-9))));
    }

    // The link drops, unanswered, on the first request of the chosen kind.
    void linkDropsOnChosenRequest()
    {
        UnitSimulator sim;
        QVERIFY(sim.openPty());
        sim.faults().dropLinkOn = "<GetState>";
        QSignalSpy dropped(&sim, &UnitSimulator::linkDropped);
        sim.receive(UnitSimulator::frame(1, "<GetFirmware>"));
        sim.receive(UnitSimulator::frame(2, "<GetState>"));
        QVERIFY(sim.isPlugged());
        QTRY_COMPARE(dropped.count(), 1);
        QVERIFY(!sim.isPlugged());
        QCOMPARE(sim.faults().dropLinkOn, QByteArray());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUnitRefusals)
#include "tst_unitrefusals.moc"
