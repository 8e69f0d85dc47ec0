/*
 * Exercises the request and answer exchange with the bed boards at three levels: the static CRC
 * and number readers on literal bytes, the frame reader on prepared byte streams, and whole
 * exchanges against a simulated board. For the exchanges, a test tells the simulator by text
 * command how to misbehave, makes a blocking call, and compares the ok flag, the return value,
 * lastStatus() and the emitted signals. The setting that names the device must point at the
 * simulator's link before the port is opened. The fault tests end with a normal exchange, to show
 * that one bad answer leaves nothing behind for the next.
 */
#include "support/BedBoardSimulator.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Communication/BedSensorComm.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <functional>

using VelkorTest::BedBoardSimulator;
using VelkorTest::TestEnvironment;

// Qt Test keeps table cells as QVariant, so a type used in addColumn and QFETCH must be declared
// as a metatype first.
Q_DECLARE_METATYPE(std::function<void(BedSensorComm&)>)
Q_DECLARE_METATYPE(BedSensorComm::AnswerStatus)

class TestBedSensorComm : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each data row, not just each test function. Every
    // row therefore has its own simulator and port, and no fault or request count carries over.
    void init();
    void cleanup();

    void crc();
    void readers_data();
    void readers();

    void requestBytes_data();
    void requestBytes();
    void versionAndIdentity();
    void dataAnswer();
    void board1SampleCarriesBoard0Id();
    void frameReader_data();
    void frameReader();
    void faultyAnswers_data();
    void faultyAnswers();
    void lateAnswerSpoilsNoLaterExchange();
    void tricklingAnswerIsBounded_data();
    void tricklingAnswerIsBounded();
    void missingDevice();
    void unpluggedPortIsALostLink();

private:
    // Declared before comm, so that member destruction, which goes in reverse order, also drops
    // the port user before the simulator.
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<BedSensorComm> comm;
};

void TestBedSensorComm::init()
{
    TestEnvironment::clearSettings();
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim.reset(new BedBoardSimulator(link, true));
    QVERIFY(sim->isRunning());
    // Written before the object is created and opened, so that the port it opens is the
    // simulator's link.
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    comm.reset(new BedSensorComm);
    comm->setWaitTimes(1000, 200);
    QVERIFY(comm->open());
    QVERIFY(comm->open()); // already open
}

// Undoes init() in reverse: the port's user goes first, while the simulator at the other end still
// exists.
void TestBedSensorComm::cleanup()
{
    comm.reset();
    sim.reset();
}

void TestBedSensorComm::crc()
{
    // 0x29B1 is the published check value of CRC-16/CCITT-FALSE for these nine characters.
    QCOMPARE(BedSensorComm::calculate_CRC16("123456789", 9), quint16(0x29B1));
    // That CRC starts from 0xFFFF, so running it over no bytes would give 0xFFFF. The expected 0
    // pins down that a length of zero is a case of its own.
    QCOMPARE(BedSensorComm::calculate_CRC16("123456789", 0), quint16(0));
}

// All numbers are little-endian: 34 12 read from index 1 gives 0x1234. The short rows lack one
// byte, as with eight bytes read as 64 bits from index 1, which leaves seven. A failed read must
// give 0 as well as a false flag.
void TestBedSensorComm::readers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("width"); // 16, 24, 32 or 64
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("u16") << QByteArray::fromHex("003412") << 1 << 16 << true << qint64(0x1234);
    QTest::newRow("u16 short") << QByteArray::fromHex("0034") << 1 << 16 << false << qint64(0);
    // The fourth byte, 00, is not part of the number. The sign comes from the top bit of the third
    // byte, so a reader that took in four bytes would get 0x00FFFFFF instead of -1.
    QTest::newRow("i24 minus one") << QByteArray::fromHex("FFFFFF00") << 0 << 24 << true << qint64(-1);
    QTest::newRow("i24 lowest") << QByteArray::fromHex("00008000") << 0 << 24 << true << qint64(-8388608);
    QTest::newRow("i24 highest") << QByteArray::fromHex("FFFF7F00") << 0 << 24 << true << qint64(8388607);
    // Three bytes from index 1 end exactly at the last of the four, which catches a bounds check
    // that asks for one byte too many.
    QTest::newRow("i24 at the end") << QByteArray::fromHex("00010203") << 1 << 24 << true << qint64(0x030201);
    QTest::newRow("i24 short") << QByteArray::fromHex("0102") << 0 << 24 << false << qint64(0);
    QTest::newRow("u32") << QByteArray::fromHex("78563412") << 0 << 32 << true << qint64(0x12345678);
    QTest::newRow("u32 short") << QByteArray::fromHex("785634") << 0 << 32 << false << qint64(0);
    QTest::newRow("u64") << QByteArray::fromHex("0807060504030201") << 0 << 64 << true << qint64(0x0102030405060708);
    QTest::newRow("u64 short") << QByteArray::fromHex("0807060504030201") << 1 << 64 << false << qint64(0);
    QTest::newRow("index past the end") << QByteArray::fromHex("0102") << 5 << 16 << false << qint64(0);
}

void TestBedSensorComm::readers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, index);
    QFETCH(int, width);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    // Starts as the opposite of the expected flag, so a reader that never writes it fails the
    // comparison below.
    bool parsed = !ok;
    qint64 got = 0;
    switch (width) {
    case 16: got = BedSensorComm::parseUInt16(bytes, quint64(index), &parsed); break;
    case 24: got = BedSensorComm::parseInt24(bytes, quint64(index), &parsed); break;
    case 32: got = BedSensorComm::parseUInt32(bytes, quint64(index), &parsed); break;
    default: got = qint64(BedSensorComm::parseUInt64(bytes, quint64(index), &parsed)); break;
    }
    QCOMPARE(parsed, ok);
    QCOMPARE(got, value);
    BedSensorComm::parseUInt16(bytes, quint64(index), nullptr); // the flag is optional
}

// A request is 55, the board's address (board number plus 1), 00, an ASCII command letter, the
// payload length, the payload and a two-byte CRC. Starting board 1 at 50 ms gives 55 02 00 4D 02,
// then 32 00 for 50 in little-endian, then the CRC. fromHex() skips the spaces in the literals.
void TestBedSensorComm::requestBytes_data()
{
    using Op = std::function<void(BedSensorComm&)>;
    QTest::addColumn<Op>("op");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("data to board 0") << Op([](BedSensorComm& c) { c.getData(0, nullptr); })
                                     << QByteArray::fromHex("55010047 0086C5");
    QTest::newRow("start board 1, 50 ms") << Op([](BedSensorComm& c) { c.startMeasure(1, 50, nullptr); })
                                          << QByteArray::fromHex("5502004D02320033B3");
    QTest::newRow("version board 0") << Op([](BedSensorComm& c) { c.getVersion(0, nullptr); })
                                     << QByteArray::fromHex("55010058 00CBD6");
    QTest::newRow("stop board 0") << Op([](BedSensorComm& c) { c.stopMeasure(0, nullptr); })
                                  << QByteArray::fromHex("55010053 00310A");
    QTest::newRow("identity board 0") << Op([](BedSensorComm& c) { c.getID(0, nullptr); })
                                      << QByteArray::fromHex("55010049 0089E6");
}

void TestBedSensorComm::requestBytes()
{
    QFETCH(std::function<void(BedSensorComm&)>, op);
    QFETCH(QByteArray, bytes);
    op(*comm);
    const QList<QByteArray> received = sim->requests();
    // Exactly one request also shows that open(), called twice in init(), sends nothing itself and
    // that an answered request is not repeated.
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().toHex(' '), bytes.toHex(' '));
}

void TestBedSensorComm::versionAndIdentity()
{
    bool ok = false;
    const BedSensorComm::Version v = comm->getVersion(1, &ok);
    QVERIFY(ok);
    QCOMPARE(v.SW_Revision, quint16(4)); // the simulator's board 1: 4, 7, 2
    QCOMPARE(v.SW_Revision_Mod, quint16(7));
    QCOMPARE(v.HwRevision, quint16(2));
    const BedSensorComm::SensorID id = comm->getID(1, &ok);
    QVERIFY(ok);
    QCOMPARE(id.LowPart, quint32(0x1001));
    QCOMPARE(id.HighPart, quint64(0x7B)); // whatever the board sends

    // ok is still true from the exchange above, so the failing calls have to clear it themselves.
    QVERIFY(sim->command("absent 1"));
    // An ignored message is also an expected one: Qt Test fails the test if this warning never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, " short or no answer from sensor. msg size: 0");
    const BedSensorComm::Version none = comm->getVersion(1, &ok);
    QVERIFY(!ok);
    // The three fields are unsigned 16-bit values added as int, so they cannot cancel out or wrap.
    // The sum is 0 only if each of them is 0.
    QCOMPARE(none.SW_Revision + none.SW_Revision_Mod + none.HwRevision, 0);
    const BedSensorComm::SensorID noId = comm->getID(1, &ok);
    QVERIFY(!ok);
    QCOMPARE(noId.HighPart, quint64(0));
    QCOMPARE(noId.LowPart, quint32(0));
}

void TestBedSensorComm::dataAnswer()
{
    // The first number is the board, the other four its channels. They include both ends of the
    // signed 24-bit range, so a lost sign or a cut byte would show.
    QVERIFY(sim->command("values 0 -1 -8388608 8388607 5"));
    QSignalSpy data(comm.get(), &BedSensorComm::newData);
    QSignalSpy lost(comm.get(), &BedSensorComm::sensorDisconnected);
    bool ok = false;
    QVERIFY(comm->getData(0, &ok));
    QVERIFY(ok);
    QCOMPARE(data.size(), 1);
    // The signal's arguments are the sample id, the four channel values and the board number, at
    // indexes 0 to 5.
    const QList<QVariant> s = data.first();
    QCOMPARE(s.at(1).value<qint32>(), -1);
    QCOMPARE(s.at(2).value<qint32>(), -8388608);
    QCOMPARE(s.at(3).value<qint32>(), 8388607);
    QCOMPARE(s.at(4).value<qint32>(), 5);
    QCOMPARE(s.at(5).value<quint8>(), quint8(0));
    QCOMPARE(lost.size(), 0);
}

void TestBedSensorComm::board1SampleCarriesBoard0Id()
{
    // Board 1 measures for a while and stops, board 0 never starts: their ids differ.
    QVERIFY(comm->startMeasure(1, 50, nullptr));
    QTest::qWait(300);
    QVERIFY(comm->stopMeasure(1, nullptr));
    QSignalSpy data(comm.get(), &BedSensorComm::newData);
    // Board 0 has to be read first, because the sample of board 1 is sent out under the id that
    // board 0's answer brought. Board 1's own id stays available through getDataId1().
    QVERIFY(comm->getData(0, nullptr));
    QVERIFY(comm->getData(1, nullptr));
    QCOMPARE(data.size(), 2);
    QCOMPARE(comm->getDataId0(), quint16(0));
    QVERIFY(comm->getDataId1() >= 3);
    QCOMPARE(data.at(1).at(0).value<quint16>(), quint16(0)); // board 0's id
    QCOMPARE(data.at(1).at(5).value<quint8>(), quint8(1));

    // A started board moves its id on every 50 ms.
    QElapsedTimer running;
    // The clock starts before the start request and is read after the data answer, so it covers
    // the whole measuring time. With 270 ms elapsed, for example, ids is 5 and a data id from 4 to
    // 7 passes.
    running.start();
    QVERIFY(comm->startMeasure(0, 50, nullptr));
    QTest::qWait(260);
    QVERIFY(comm->getData(0, nullptr));
    const qint64 ids = running.elapsed() / 50; // a late event loop here only raises the bound
    QVERIFY2(comm->getDataId0() >= 4 && comm->getDataId0() <= ids + 2, qPrintable(QString::number(comm->getDataId0())));
}

// The frame reader on byte streams as the line may deliver them; every split of the stream
// into two reads gives the same frame.
void TestBedSensorComm::frameReader_data()
{
    // An answer of board 0 (source 1) to the host, built here byte by byte: 55 00 01 44 0e,
    // data id 0x002a, four channels, CRC (CRC-16/CCITT-FALSE of the 19 bytes before it).
    const QByteArray good = QByteArray::fromHex("550001440e2a00010000ffffff000080feff7f");
    // The first 19 bytes are a 5-byte header, whose last byte 0e announces 14 bytes of payload,
    // then a 2-byte id and four 3-byte channels: 1, -1, -8388608 and 8388606. The CRC follows with
    // its low byte first, which makes 21 bytes.
    const quint16 crc = BedSensorComm::calculate_CRC16(good.constData(), quint16(good.size()));
    const QByteArray frame = good + char(crc & 0xFF) + char(crc >> 8);
    // Only one bit of the CRC changes. Header and length stay valid, so the reader takes it for a
    // complete frame and counts it as damaged.
    QByteArray damaged = frame;
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x01);
    const QByteArray request = QByteArray::fromHex("550100470086C5");

    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("source");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("damagedFrames");
    QTest::newRow("answer") << frame << 1 << frame << 0;
    // Holds two 55 bytes that start no valid header. Such false starts are skipped without
    // counting as damaged frames.
    QTest::newRow("garbage before") << QByteArray::fromHex("00ff5555aa01") + frame << 1 << frame << 0;
    QTest::newRow("damaged answer, then a good one") << damaged + frame << 1 << frame << 1;
    // The cut answer's start claims 21 bytes, which the good answer completes: its CRC fails.
    QTest::newRow("cut answer, then a good one") << frame.left(10) + frame << 1 << frame << 1;
    // The header fits up to the length byte ff. The reader must drop this start at once, because
    // waiting for 255 bytes would hold back the good answer behind it.
    QTest::newRow("a start announcing 255 bytes, then the answer")
        << QByteArray::fromHex("55000144ff01") + frame << 1 << frame << 0;
    // The echo has address 1 and source 0, the reverse of an answer, so it is passed over and not
    // counted as damage.
    QTest::newRow("the request echoed, then the answer") << request + frame << 1 << frame << 0;
    QTest::newRow("bytes after the answer") << frame + QByteArray::fromHex("0055") << 1 << frame << 0;
    // The frame's source byte is 1 while the reader is set to 2. An intact frame from another
    // source is neither delivered nor counted as damaged.
    QTest::newRow("from the other board") << frame << 2 << QByteArray() << 0;
    QTest::newRow("damaged only") << damaged << 1 << QByteArray() << 1;
    // One byte short of 21: the reader is still waiting, so there is no frame and no damage yet.
    QTest::newRow("cut only") << frame.left(20) << 1 << QByteArray() << 0;
    // Every 55 could be the start of a frame, and there are more of them than the buffer holds.
    // The reader has to discard old bytes and still find the answer at the end.
    QTest::newRow("more garbage than the reader keeps")
        << QByteArray(BedFrameReader::kMaxBuffered + 100, '\x55') + frame << 1 << frame << 0;
}

// After a CRC failure the search must resume inside the rejected span, not behind it. In the row
// with the cut answer, the false frame covers bytes 0 to 20, but the good answer already starts at
// byte 10.
void TestBedSensorComm::frameReader()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, source);
    QFETCH(QByteArray, expected);
    QFETCH(int, damagedFrames);
    BedFrameReader reader { quint8(source) };
    reader.append(stream);
    QCOMPARE(reader.frame().toHex(), expected.toHex());
    QCOMPARE(reader.hasFrame(), !expected.isEmpty());
    QCOMPARE(reader.damagedFrames(), damagedFrames);
    // Counts every byte handed in, including garbage and bytes already dropped, whereas pending()
    // is what is still held.
    QCOMPARE(reader.received(), qint64(stream.size()));
    QVERIFY(reader.pending() <= BedFrameReader::kMaxBuffered);
    // Both ends are included, so one of the two reads is empty at 0 and at the full length.
    // reset() must clear the frame found in the previous round, or a row that expects none could
    // not be told from one that does.
    for (int at = 0; at <= stream.size(); ++at) {
        reader.reset(quint8(source));
        reader.append(stream.left(at));
        reader.append(stream.mid(at));
        QVERIFY2(reader.frame() == expected, qPrintable(QString("split at %1").arg(at)));
    }
}

// A bad answer fails its exchange, and nothing after it: the link is not reported lost. Data
// polls do not log each bad answer (the poll loop counts them); other requests do.
void TestBedSensorComm::faultyAnswers_data()
{
    using S = BedSensorComm::AnswerStatus;
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("request"); // G data, M start
    QTest::addColumn<S>("status");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("log");
    QTest::newRow("no answer") << "silence" << "G" << S::NoAnswer << false << 0 << "";
    QTest::newRow("20 bytes") << "short" << "G" << S::Short << false << 0 << "";
    QTest::newRow("a byte after a good answer") << "long" << "G" << S::Good << true << 1 << "";
    QTest::newRow("bad CRC") << "badcrc" << "G" << S::BadCrc << false << 0 << "";
    QTest::newRow("data answer with code A") << "wrongfunc" << "G" << S::Good << false << 1 << "";
    // The frame itself is intact, so the status is Good and ok is true. The call still returns
    // false, because the answer does not carry the code that acknowledges a start.
    QTest::newRow("acknowledge with code D") << "wrongfunc" << "M" << S::Good << false << 0 << "";
    QTest::newRow("start acknowledged") << "" << "M" << S::Good << true << 0 << "";
    QTest::newRow("start not answered")
        << "silence" << "M" << S::NoAnswer << false << 0 << " short or no answer from sensor. msg size: 0";
    QTest::newRow("start answered with a bad CRC")
        << "badcrc" << "M" << S::BadCrc << false << 0 << " CRC error in answer from sensor.";
}

void TestBedSensorComm::faultyAnswers()
{
    QFETCH(QString, fault);
    QFETCH(QString, request);
    QFETCH(BedSensorComm::AnswerStatus, status);
    QFETCH(bool, result);
    QFETCH(int, samples);
    QFETCH(QString, log);
    if (!fault.isEmpty())
        QVERIFY(sim->command(QString("fault 0 %1 %2 1").arg(fault, request)));
    if (!log.isEmpty()) {
        QTest::ignoreMessage(QtWarningMsg, log.toUtf8().constData());
        QTest::ignoreMessage(QtWarningMsg, "communication error with sensor");
    }
    QSignalSpy data(comm.get(), &BedSensorComm::newData);
    QSignalSpy lost(comm.get(), &BedSensorComm::sensorDisconnected);
    // ok follows the state of the received frame, not the return value: a frame with an unexpected
    // code gives ok true and result false. ok starts inverted, so the call has to write it.
    const bool success = status == BedSensorComm::AnswerStatus::Good;
    bool ok = !success;
    const bool r = request == "G" ? comm->getData(0, &ok) : comm->startMeasure(0, 50, &ok);
    QCOMPARE(ok, success);
    QCOMPARE(comm->lastStatus(), status);
    QCOMPARE(r, result);
    QCOMPARE(data.size(), samples);
    QCOMPARE(lost.size(), 0);

    // The fault hit one answer only: the next exchange works.
    QVERIFY(comm->getData(0, &ok));
    QVERIFY(ok);
}

// A data answer carries nothing that ties it to its request, so an old one left in the port would
// pass for the answer to the next request. Old input therefore has to be dropped before sending.
void TestBedSensorComm::lateAnswerSpoilsNoLaterExchange()
{
    QVERIFY(sim->command("fault 0 late G 1 800"));
    QSignalSpy lost(comm.get(), &BedSensorComm::sensorDisconnected);
    bool ok = true;
    comm->getData(0, &ok); // nothing within the 200 ms wait
    QVERIFY(!ok);
    QCOMPARE(comm->lastStatus(), BedSensorComm::AnswerStatus::NoAnswer);
    QTest::qWait(900);     // the late answer is now waiting in the port
    QVERIFY(comm->getData(0, &ok)); // dropped before the request: only the new answer is read
    QVERIFY(ok);
    QVERIFY(comm->getData(0, &ok));
    QCOMPARE(lost.size(), 0);
}

void TestBedSensorComm::tricklingAnswerIsBounded_data()
{
    QTest::addColumn<int>("gapMs");
    // Slower than the quiet wait (50 ms): the first pause ends the exchange.
    QTest::newRow("a byte every 300 ms") << 300;
    // Faster: every wait sees a byte, and only the overall bound (twice the read wait) ends it
    // before the 21 bytes are in.
    QTest::newRow("a byte every 30 ms") << 30;
}

void TestBedSensorComm::tricklingAnswerIsBounded()
{
    QFETCH(int, gapMs);
    QVERIFY(sim->command(QString("fault 0 trickle G 1 %1").arg(gapMs)));
    QElapsedTimer t;
    t.start();
    bool ok = true;
    QVERIFY(!comm->getData(0, &ok));
    QVERIFY(!ok);
    QCOMPARE(comm->lastStatus(), BedSensorComm::AnswerStatus::Short);
    // At 300 ms a byte the full 21 bytes would take about 6 s, so a call that waited for all of
    // them could not stay under this limit.
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    // The answer has 21 bytes, so 22 gaps outlast it by one: 6600 ms for the 300 ms row, 660 ms
    // for the 30 ms row.
    QTest::qWait(gapMs * 22); // the rest of the answer, dropped before the next request
    QVERIFY(comm->getData(0, &ok));
}

void TestBedSensorComm::missingDevice()
{
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", "/nonexistent/ttyBED");
    // A second object is needed, since comm already holds an open port to the simulator.
    BedSensorComm other;
    QVERIFY(!other.open());
    // Attached after the failed open(), so the one signal counted below comes from getData()
    // alone.
    QSignalSpy lost(&other, &BedSensorComm::sensorDisconnected);
    bool ok = true;
    QVERIFY(!other.getData(0, &ok));
    QVERIFY(!ok);
    QCOMPARE(other.lastStatus(), BedSensorComm::AnswerStatus::LinkLost);
    QCOMPARE(lost.size(), 1);
}

void TestBedSensorComm::unpluggedPortIsALostLink()
{
    QVERIFY(comm->getData(0, nullptr));
    QSignalSpy lost(comm.get(), &BedSensorComm::sensorDisconnected);
    QVERIFY(sim->command("unplug"));
    bool ok = true;
    // The comma expression makes a new request on every try, and its value is only whether the
    // signal has come. The macro evaluates it once more after success, so the loss may be reported
    // more than once and the test asks for at least one signal.
    QTRY_VERIFY_WITH_TIMEOUT((comm->getData(0, &ok), lost.size() > 0), 5000);
    QVERIFY(!ok);
    QCOMPARE(comm->lastStatus(), BedSensorComm::AnswerStatus::LinkLost);
}

VELKOR_TEST_GUILESS_MAIN(TestBedSensorComm)
#include "tst_bedsensorcomm.moc"
