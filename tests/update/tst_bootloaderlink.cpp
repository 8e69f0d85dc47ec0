// The bootloader link: frames and CRC, and the whole dialogue against the unit simulator's
// bootloader on a pseudo-terminal.

#include "Update/Firmware/USBcommunication.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "UnitSimulator.h"

#include <QFile>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest/QtTest>

using namespace VelkorTest;

// Checks the firmware link at two levels. The frame tests call CRC_calc and composeXModemPacket
// directly and compare the result with fixed bytes. The dialogue tests let a USBcommunication
// object send an image file to a simulated bootloader, then compare what the bootloader recorded
// with the signals the link gave. Faults are set on the simulator before it is plugged in, and the
// link is constructed last because it starts by itself. The outcome arrives through the event
// loop, so spies attached after construction still see it.
class TestBootloaderLink : public QObject
{
    Q_OBJECT

private slots:
    void crc_data();
    void crc();
    void frameLayout();
    void frameNumbers_data();
    void frameNumbers();
    void oversizedDataGiveEmptyFrame();
    void dialogue_data();
    void dialogue();
    void refusedFrameEndsWithAbort();
    void portClosedMidTransferFails();
    void linkWithoutImageOrPort();

private:
    QString writeImage(const QByteArray& content);
};

// Byte i holds i % 256, so neighbouring 128-byte blocks differ: one starts at 0x00, the next at
// 0x80. Bytes 256..299 hold 0x00..0x2B, which frameLayout() relies on.
static QByteArray pattern(int size)
{
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = char(i % 256);
    return image;
}

// The image as the bootloader should hold it, filled up to whole blocks: 300 bytes leave 44 in the
// last block, so 84 are added to make 384.
static QByteArray padded(QByteArray image)
{
    // Without this condition a 256-byte image would gain a whole block of fill, since 128 - 0 is
    // 128.
    if (image.size() % 128)
        image.append(QByteArray(128 - image.size() % 128, char(0x1A)));
    return image;
}

// The random id gives each image its own folder, so two links never share a file. Returns an empty
// path when opening or writing fails.
QString TestBootloaderLink::writeImage(const QByteArray& content)
{
    const QString path = TestEnvironment::instance()->makeTempDir(QString("img-") + QUuid::createUuid().toString(QUuid::Id128))
        + "/image.bin";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return QString();
    return path;
}

void TestBootloaderLink::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0x31C3;
    // With a start value of 0 and no final inversion, zero bytes leave the CRC at 0.
    QTest::newRow("128 zero bytes") << QByteArray(128, '\0') << 0x0000;
    QTest::newRow("128 fill bytes") << QByteArray(128, char(0x1A)) << 0xF8B0;
    QTest::newRow("0x00..0x7F") << pattern(128) << 0xE80A;
}

void TestBootloaderLink::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    const auto* p = reinterpret_cast<const quint8*>(data.constData());
    QCOMPARE(int(USBcommunication::CRC_calc(p, p + data.size())), crc);
}

void TestBootloaderLink::frameLayout()
{
    // Frame 3 of a 300-byte image: bytes 256..299, then 84 fill bytes.
    const QByteArray frame = USBcommunication::composeXModemPacket(3, pattern(300).mid(256) + QByteArray(84, 0x1A),
                                                                   false, false);
    // The header ends with the frame number and its complement: 3 and 255 - 3 = 0xFC.
    QByteArray expected = QByteArray::fromHex("000103FC");
    for (int i = 0; i < 44; ++i)
        expected.append(char(i));
    expected.append(QByteArray(84, char(0x1A)));
    expected.append(QByteArray::fromHex("3E4A"));
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
    // The closing frame carries its own header.
    QCOMPARE(USBcommunication::composeXModemPacket(3, QByteArray(), true, false).left(4).toHex(), QByteArray("000403fc"));
    QCOMPARE(USBcommunication::composeXModemPacket(3, QByteArray(), true, true).at(1), char(0x18));
}

void TestBootloaderLink::frameNumbers_data()
{
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QByteArray>("numberBytes");
    QTest::newRow("1") << 1u << QByteArray::fromHex("01FE");
    // 256 does not fit the one-byte number and becomes 0x00 with complement 0xFF; 257 continues at
    // 0x01.
    QTest::newRow("256") << 256u << QByteArray::fromHex("00FF");
    QTest::newRow("257") << 257u << QByteArray::fromHex("01FE");
}

void TestBootloaderLink::frameNumbers()
{
    QFETCH(quint32, number);
    QFETCH(QByteArray, numberBytes);
    QCOMPARE(USBcommunication::composeXModemPacket(quint8(number), QByteArray(128, 'x'), false, false).mid(2, 2),
             numberBytes);
}

void TestBootloaderLink::oversizedDataGiveEmptyFrame()
{
    LogCapture log;
    // 4 header bytes, 128 data bytes and 2 CRC bytes make 134. One data byte more must give no
    // frame at all.
    QCOMPARE(USBcommunication::composeXModemPacket(1, QByteArray(128, 'x'), false, false).size(), 134);
    QVERIFY(USBcommunication::composeXModemPacket(1, QByteArray(129, 'x'), false, false).isEmpty());
    QVERIFY(log.contains("Data Packet for composeXModemPacket too big."));
}

void TestBootloaderLink::dialogue_data()
{
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("blocksSent");  // block frames the bootloader took, copies included

    // 33000 / 128 is 257.8, so 258 frames; the last carries 104 image bytes and 24 of fill.
    QTest::newRow("clean, numbers wrap past 255") << 33000 << "" << 258;
    QTest::newRow("256 bytes: two frames") << 256 << "" << 2;
    QTest::newRow("ready split over two reads") << 300 << "splitReady" << 3;
    QTest::newRow("ready with line end") << 300 << "readyLineEnd" << 3;
    // 600 bytes need 5 frames; block 2 is taken twice, which makes 6 here and in the two rows
    // below.
    QTest::newRow("NAK: same frame again") << 600 << "nak" << 6;
    QTest::newRow("no answer: resent after a second") << 600 << "silent" << 6;
    QTest::newRow("late ACK does not skip a frame") << 600 << "late" << 6;
}

void TestBootloaderLink::dialogue()
{
    QFETCH(int, imageSize);
    QFETCH(QString, fault);
    QFETCH(int, blocksSent);

    UnitSimulator sim;
    UnitBootloader& b = sim.bootloader();
    b.splitReady = fault == "splitReady";
    if (fault == "readyLineEnd")
        b.readyText = "ready\r\n";
    if (fault == "nak")
        b.nakBlock = 2;
    if (fault == "silent")
        b.silentBlock = 2;
    if (fault == "late")
        b.lateAckBlock = 2;
    QVERIFY2(sim.plugBootloader(), qPrintable(sim.errorString()));

    const QByteArray image = pattern(imageSize);
    const QString file = writeImage(image);
    USBcommunication link(sim.slavePath(), "file://" + file);
    QVERIFY(link.isActive());
    QSignalSpy progress(&link, &USBcommunication::progress);
    QSignalSpy done(&link, &USBcommunication::UpgradeDoneSuccessful);
    QSignalSpy failed(&link, &USBcommunication::UpgradeDoneFailed);
    // Waiting for either signal lets a failed run end at once instead of using up the 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty() || !failed.isEmpty(), 20000);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.first().first().toString(), sim.slavePath());

    QCOMPARE(b.image.size(), padded(image).size());
    QVERIFY(b.image == padded(image));
    QCOMPARE(b.blocksReceived, blocksSent);
    QCOMPARE(b.uploadRequests, 1);
    // The closing frame takes the number after the last block, cut to one byte: 258 blocks give
    // 259, sent as 3.
    QCOMPARE(b.closingNumber, int(quint8(padded(image).size() / 128 + 1)));
    QCOMPARE(b.resets, 1);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(1).toDouble(), 1.0);
    for (const auto& p : progress)
        QVERIFY(p.at(1).toDouble() > 0 && p.at(1).toDouble() <= 1.0);
}

void TestBootloaderLink::refusedFrameEndsWithAbort()
{
    UnitSimulator sim;
    sim.bootloader().nakBlock = 2;
    // More refusals than the link has sends for one frame, so it is the link that gives up, not
    // the simulator.
    sim.bootloader().nakCopies = 100;
    QVERIFY(sim.plugBootloader());
    USBcommunication link(sim.slavePath(), writeImage(pattern(600)));
    QSignalSpy done(&link, &USBcommunication::UpgradeDoneSuccessful);
    QSignalSpy failed(&link, &USBcommunication::UpgradeDoneFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 10000);
    // The abort has to cross the pseudo-terminal and may be seen there only after the failure
    // signal.
    QTRY_VERIFY(sim.bootloader().aborted);
    QCOMPARE(sim.bootloader().naks, USBcommunication::kMaxSendsPerFrame);
    QVERIFY(done.isEmpty());
}

void TestBootloaderLink::portClosedMidTransferFails()
{
    UnitSimulator sim;
    // 2000 bytes make 16 frames, so block 3 falls well inside the transfer.
    sim.bootloader().unplugAtBlock = 3;
    QVERIFY(sim.plugBootloader());
    USBcommunication link(sim.slavePath(), writeImage(pattern(2000)));
    QSignalSpy done(&link, &USBcommunication::UpgradeDoneSuccessful);
    QSignalSpy failed(&link, &USBcommunication::UpgradeDoneFailed);
    QTRY_VERIFY_WITH_TIMEOUT(!failed.isEmpty(), 5000);
    // Leaves time for a second failure signal, as exactly one is allowed.
    QTest::qWait(100);
    QCOMPARE(failed.count(), 1);
    QVERIFY(done.isEmpty());
}

void TestBootloaderLink::linkWithoutImageOrPort()
{
    {
        LogCapture log;
        USBcommunication missing("/dev/null", "/nonexistent/image.bin");
        QVERIFY(!missing.isActive());
        QVERIFY(log.contains("Firmware file not found."));
        USBcommunication empty("/dev/null", writeImage(QByteArray()));
        QVERIFY(!empty.isActive());
        QVERIFY(log.contains("Firmware file invalid."));
    }
    USBcommunication noPort("/nonexistent/ttyBOOT0", writeImage(pattern(300)));
    // A missing port must be reported after the constructor returns: a signal sent during
    // construction would come before this spy and the count would stay 0.
    QSignalSpy failed(&noPort, &USBcommunication::UpgradeDoneFailed);
    QTRY_COMPARE(failed.count(), 1);
}

VELKOR_TEST_GUILESS_MAIN(TestBootloaderLink)
#include "tst_bootloaderlink.moc"
