#include "support/BedBoardSimulator.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Communication/BedSensorComm.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <functional>

using VelkorTest::BedBoardSimulator;
using VelkorTest::TestEnvironment;

Q_DECLARE_METATYPE(std::function<void(BedSensorComm&)>)

class TestBedSensorComm : public QObject
{
    Q_OBJECT
private slots:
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
    void faultyAnswers_data();
    void faultyAnswers();
    void lateAnswerSpoilsOnlyTheNextExchange();
    void tricklingAnswerIsBounded();
    void missingDevice();

private:
    std::unique_ptr<BedBoardSimulator> sim;
    std::unique_ptr<BedSensorComm> comm;
};

void TestBedSensorComm::init()
{
    TestEnvironment::clearSettings();
    const QString link = TestEnvironment::instance()->makeTempDir("sim") + "/ttyBED";
    sim.reset(new BedBoardSimulator(link, true));
    QVERIFY(sim->isRunning());
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", link);
    comm.reset(new BedSensorComm);
    comm->setWaitTimes(1000, 200);
    QVERIFY(comm->open());
    QVERIFY(comm->open()); // already open
}

void TestBedSensorComm::cleanup()
{
    comm.reset();
    sim.reset();
}

void TestBedSensorComm::crc()
{
    QCOMPARE(BedSensorComm::calculate_CRC16("123456789", 9), quint16(0x29B1));
    QCOMPARE(BedSensorComm::calculate_CRC16("123456789", 0), quint16(0));
}

void TestBedSensorComm::readers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("width"); // 16, 24, 32 or 64
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("u16") << QByteArray::fromHex("003412") << 1 << 16 << true << qint64(0x1234);
    QTest::newRow("u16 short") << QByteArray::fromHex("0034") << 1 << 16 << false << qint64(0);
    QTest::newRow("i24 minus one") << QByteArray::fromHex("FFFFFF00") << 0 << 24 << true << qint64(-1);
    QTest::newRow("i24 lowest") << QByteArray::fromHex("00008000") << 0 << 24 << true << qint64(-8388608);
    QTest::newRow("i24 highest") << QByteArray::fromHex("FFFF7F00") << 0 << 24 << true << qint64(8388607);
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

    QVERIFY(sim->command("absent 1"));
    QTest::ignoreMessage(QtWarningMsg, " short or no answer from sensor. msg size: 0");
    const BedSensorComm::Version none = comm->getVersion(1, &ok);
    QVERIFY(!ok);
    QCOMPARE(none.SW_Revision + none.SW_Revision_Mod + none.HwRevision, 0);
    const BedSensorComm::SensorID noId = comm->getID(1, &ok);
    QVERIFY(!ok);
    QCOMPARE(noId.HighPart, quint64(0));
    QCOMPARE(noId.LowPart, quint32(0));
}

void TestBedSensorComm::dataAnswer()
{
    QVERIFY(sim->command("values 0 -1 -8388608 8388607 5"));
    QSignalSpy data(comm.get(), &BedSensorComm::newData);
    QSignalSpy lost(comm.get(), &BedSensorComm::sensorDisconnected);
    bool ok = false;
    QVERIFY(comm->getData(0, &ok));
    QVERIFY(ok);
    QCOMPARE(data.size(), 1);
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
    QVERIFY(comm->getData(0, nullptr));
    QVERIFY(comm->getData(1, nullptr));
    QCOMPARE(data.size(), 2);
    QCOMPARE(comm->getDataId0(), quint16(0));
    QVERIFY(comm->getDataId1() >= 3);
    QCOMPARE(data.at(1).at(0).value<quint16>(), quint16(0)); // board 0's id
    QCOMPARE(data.at(1).at(5).value<quint8>(), quint8(1));

    // A started board moves its id on every 50 ms.
    QElapsedTimer running;
    running.start();
    QVERIFY(comm->startMeasure(0, 50, nullptr));
    QTest::qWait(260);
    QVERIFY(comm->getData(0, nullptr));
    const qint64 ids = running.elapsed() / 50; // a late event loop here only raises the bound
    QVERIFY2(comm->getDataId0() >= 4 && comm->getDataId0() <= ids + 2, qPrintable(QString::number(comm->getDataId0())));
}

void TestBedSensorComm::faultyAnswers_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("request"); // G data, M start
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("log");
    QTest::newRow("no answer") << "silence" << "G" << false << false << 0 << " short or no answer from sensor. msg size: 0";
    QTest::newRow("20 bytes") << "short" << "G" << false << false << 0 << " short or no answer from sensor. msg size: 20";
    QTest::newRow("22 bytes") << "long" << "G" << false << false << 0 << " CRC error in answer from sensor.";
    QTest::newRow("bad CRC") << "badcrc" << "G" << false << false << 0 << " CRC error in answer from sensor.";
    QTest::newRow("data answer with code A") << "wrongfunc" << "G" << true << false << 1 << "";
    QTest::newRow("acknowledge with code D") << "wrongfunc" << "M" << true << false << 0 << "";
    QTest::newRow("start acknowledged") << "" << "M" << true << true << 0 << "";
}

void TestBedSensorComm::faultyAnswers()
{
    QFETCH(QString, fault);
    QFETCH(QString, request);
    QFETCH(bool, success);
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
    bool ok = !success;
    const bool r = request == "G" ? comm->getData(0, &ok) : comm->startMeasure(0, 50, &ok);
    QCOMPARE(ok, success);
    QCOMPARE(r, result);
    QCOMPARE(data.size(), samples);
    QCOMPARE(lost.size(), success ? 0 : 1);

    // The fault hit one answer only: the next exchange works.
    QVERIFY(comm->getData(0, &ok));
    QVERIFY(ok);
}

void TestBedSensorComm::lateAnswerSpoilsOnlyTheNextExchange()
{
    QVERIFY(sim->command("fault 0 late G 1 800"));
    QSignalSpy lost(comm.get(), &BedSensorComm::sensorDisconnected);
    bool ok = true;
    comm->getData(0, &ok); // nothing within the 200 ms wait
    QVERIFY(!ok);
    QTest::qWait(900);     // the late answer is now waiting in the port
    comm->getData(0, &ok); // read together with the new answer: too long, CRC fails
    QVERIFY(!ok);
    QVERIFY(comm->getData(0, &ok));
    QVERIFY(ok);
    QCOMPARE(lost.size(), 2);
}

void TestBedSensorComm::tricklingAnswerIsBounded()
{
    // One byte every 300 ms: each wait sees bytes arrive, so only the overall bound ends the
    // exchange (the whole answer would take over six seconds).
    QVERIFY(sim->command("fault 0 trickle G 1 300"));
    QElapsedTimer t;
    t.start();
    bool ok = true;
    QVERIFY(!comm->getData(0, &ok));
    QVERIFY(!ok);
    QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
}

void TestBedSensorComm::missingDevice()
{
    Helper::getInstance()->setSetting("Hospital/BedSensorDevice", "/nonexistent/ttyBED");
    BedSensorComm other;
    QVERIFY(!other.open());
    QSignalSpy lost(&other, &BedSensorComm::sensorDisconnected);
    bool ok = true;
    QVERIFY(!other.getData(0, &ok));
    QVERIFY(!ok);
    QCOMPARE(lost.size(), 1);
}

VELKOR_TEST_GUILESS_MAIN(TestBedSensorComm)
#include "tst_bedsensorcomm.moc"
