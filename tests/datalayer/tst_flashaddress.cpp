/*
 * Checks the address type that packs a logical unit, block and page of the flash into one 32-bit
 * number. Each data function fills a table and the test of the same base name runs once per row,
 * building its addresses from packed values or from the three fields. The tests cover range checks
 * at construction, the fixed addresses, stepping by page, by several pages or by block with carry
 * and wrap, and the page distance between two addresses. Expected debug messages are registered
 * before the call that prints them, because QTest fails a test whose announced message never
 * arrives.
 */
#include "support/TestEnvironment.h"

#include "Datalayer/FlashAddress.h"

class TestFlashAddress : public QObject
{
    Q_OBJECT
private slots:
    void construction_data();
    void construction();
    void invalidPackedValues();
    void namedAddresses();
    void steps_data();
    void steps();
    void manyPages();
    void pagesTo_data();
    void pagesTo();
};

void TestFlashAddress::construction_data()
{
    QTest::addColumn<int>("lun");
    QTest::addColumn<int>("block");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<quint32>("packed");
    QTest::newRow("first page") << 0 << 0 << 0 << true << quint32(0);
    // The unit sits in bits 24 and up, the block from bit 8, the page in the low byte: 1 << 24 |
    // 0xFFF << 8 | 0x3F gives 0x010FFF3F.
    QTest::newRow("last page") << 1 << 4095 << 63 << true << quint32(0x010FFF3F);
    // 0x1234 % 4096 is 0x234, which makes the packed value 0x01023405.
    QTest::newRow("mixed") << 1 << 0x1234 % 4096 << 5 << true << quint32(0x01023405);
    // The next three rows each put one field just past its limit and leave the others at 0, so a
    // failure points to a single range check.
    QTest::newRow("lun 2") << 2 << 0 << 0 << false << quint32(0);
    QTest::newRow("block 4096") << 0 << 4096 << 0 << false << quint32(0);
    QTest::newRow("page 64") << 0 << 0 << 64 << false << quint32(0);
}

void TestFlashAddress::construction()
{
    QFETCH(int, lun);
    QFETCH(int, block);
    QFETCH(int, page);
    QFETCH(bool, valid);
    QFETCH(quint32, packed);
    if (!valid)
        QTest::ignoreMessage(QtDebugMsg,
                             qPrintable(QString("Tried to initalize FlashAddress from invalid address (lun,block,page): %1,%2,%3")
                                            .arg(lun)
                                            .arg(block)
                                            .arg(page)));
    // The bad table values still fit these casts (4096 in 16 bits, 64 in 8), so they reach the
    // constructor unchanged instead of wrapping into range.
    const FlashAddress a { quint8(lun), quint16(block), quint8(page) };
    QCOMPARE(a.isValid(), valid);
    QCOMPARE(a.toQuint32(), packed);
    if (valid) {
        QCOMPARE(int(a.getLun()), lun);
        QCOMPARE(int(a.getBlock()), block);
        QCOMPARE(int(a.getPage()), page);
        // The packed form reads back to the same address.
        const FlashAddress back(packed);
        QVERIFY(back.isValid());
        QCOMPARE(back.toQuint32(), packed);
    } else {
        // An invalid address reads as 0 in its fields; none of the rejected input is kept.
        QCOMPARE(int(a.getLun()) + int(a.getBlock()) + int(a.getPage()), 0);
    }
}

void TestFlashAddress::invalidPackedValues()
{
    // Packed values with a field out of range are invalid.
    QTest::ignoreMessage(QtDebugMsg, "Tried to initalize FlashAddress from invalid address (lun,block,page): 1,15,255");
    // Block 15 and unit 1 are in range; page 255 alone makes this value invalid.
    const FlashAddress badPage(quint32(1u << 24 | 15u << 8 | 255u));
    QVERIFY(!badPage.isValid());
    QCOMPARE(badPage.toQuint32(), quint32(0));
    QTest::ignoreMessage(QtDebugMsg, "Tried to initalize FlashAddress from invalid address (lun,block,page): 0,4096,0");
    // 4096 needs a thirteenth bit, so this shows that an oversized block is rejected and not
    // masked down to block 0.
    QVERIFY(!FlashAddress(quint32(4096u << 8)).isValid());
}

void TestFlashAddress::namedAddresses()
{
    // With the page in the low byte, these are page 0 of blocks 1, 2 and 3 in unit 0, then page 0
    // of the last block, 4095, in unit 1.
    QCOMPARE(FlashAddress::MeasurementTableAddress().toQuint32(), quint32(0x00000100));
    QCOMPARE(FlashAddress::LogMessagesAddress().toQuint32(), quint32(0x00000200));
    QCOMPARE(FlashAddress::DataStartAddress().toQuint32(), quint32(0x00000300));
    QCOMPARE(FlashAddress::FlashEndBlock().toQuint32(), quint32(0x010FFF00));
    // The product is the page count of the whole flash, 524288, so the constants multiply as
    // counts and not as highest indexes.
    QCOMPARE(FlashAddress::kMaxLun * FlashAddress::kMaxBlock * FlashAddress::kMaxPage, 2 * 4096 * 64);
}

void TestFlashAddress::steps_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QString>("step");
    QTest::addColumn<quint32>("expected");
    QTest::addColumn<bool>("overflow");

    // Packs without any range check; the rows have to pass fields that are in range.
    auto p = [](quint32 lun, quint32 block, quint32 page) { return lun << 24 | block << 8 | page; };
    QTest::newRow("page inside block") << p(0, 3, 0) << "page" << p(0, 3, 1) << false;
    QTest::newRow("page wraps to block") << p(0, 3, 63) << "page" << p(0, 4, 0) << false;
    QTest::newRow("page wraps to lun") << p(0, 4095, 63) << "page" << p(1, 0, 0) << false;
    // Past the last page the address starts again at 0 and stays valid; the overflow is only
    // reported by a message.
    QTest::newRow("page wraps flash") << p(1, 4095, 63) << "page" << p(0, 0, 0) << true;
    QTest::newRow("block keeps page") << p(0, 7, 10) << "block" << p(0, 8, 10) << false;
    QTest::newRow("block wraps to lun") << p(0, 4095, 10) << "block" << p(1, 0, 10) << false;
    // A block step leaves the page alone even when the flash wraps, hence page 10 in the result.
    QTest::newRow("block wraps flash") << p(1, 4095, 10) << "block" << p(0, 0, 10) << true;
    QTest::newRow("no steps") << p(0, 5, 5) << "0 pages" << p(0, 5, 5) << false;
    QTest::newRow("negative steps") << p(0, 5, 5) << "-3 pages" << p(0, 5, 5) << false;
    // 5 * 64 + 5 + 65 = 390 = 6 * 64 + 6, so the step ends on block 6, page 6.
    QTest::newRow("65 pages") << p(0, 5, 5) << "65 pages" << p(0, 6, 6) << false;
    // The three steps go to page 63, then to 0/0/0, then to 0/0/1, crossing the end once.
    QTest::newRow("pages across flash end") << p(1, 4095, 62) << "3 pages" << p(0, 0, 1) << true;
}

void TestFlashAddress::steps()
{
    QFETCH(quint32, start);
    QFETCH(QString, step);
    QFETCH(quint32, expected);
    QFETCH(bool, overflow);

    FlashAddress a(start);
    if (overflow)
        QTest::ignoreMessage(QtDebugMsg, "Flash address overflow.");
    // For the other rows the number before the first space is the count, so "-3 pages" passes -3.
    if (step == "page")
        a.incrementAddressByOnePage();
    else if (step == "block")
        a.incrementAddressByOneBlock();
    else
        a.incrementAddressByPage(step.section(' ', 0, 0).toInt());
    QCOMPARE(a.toQuint32(), expected);
    QVERIFY(a.isValid());
}

void TestFlashAddress::manyPages()
{
    // Stepping a whole logical unit page by page lands on the same page of the next one.
    FlashAddress a(0, 0, 7);
    a.incrementAddressByPage(int(FlashAddress::kPagesPerLun));
    QCOMPARE(a.toQuint32(), FlashAddress(1, 0, 7).toQuint32());
    // 4096 * 64 steps were taken, and the distance back to the start must give the same number.
    QCOMPARE(FlashAddress(0, 0, 7).pagesTo(a), FlashAddress::kPagesPerLun);
}

void TestFlashAddress::pagesTo_data()
{
    QTest::addColumn<quint32>("from");
    QTest::addColumn<quint32>("to");
    QTest::addColumn<quint32>("pages");
    auto p = [](quint32 lun, quint32 block, quint32 page) { return lun << 24 | block << 8 | page; };
    QTest::newRow("down two blocks") << p(0, 3, 0) << p(0, 1, 0) << quint32(128);
    QTest::newRow("up two blocks") << p(0, 1, 0) << p(0, 3, 0) << quint32(128);
    QTest::newRow("one lun") << p(0, 0, 0) << p(1, 0, 0) << quint32(262144);
    QTest::newRow("same") << p(1, 9, 9) << p(1, 9, 9) << quint32(0);
    // Counted in pages this is (3 * 64 + 1) - (2 * 64 + 63) = 193 - 191 = 2; the lower page number
    // must not upset the result.
    QTest::newRow("lower page in higher block") << p(0, 2, 63) << p(0, 3, 1) << quint32(2);
    // The distance counts steps and not pages touched, so it is one less than the 524288 pages.
    QTest::newRow("whole flash") << p(0, 0, 0) << p(1, 4095, 63) << quint32(2 * 262144 - 1);
}

void TestFlashAddress::pagesTo()
{
    QFETCH(quint32, from);
    QFETCH(quint32, to);
    QFETCH(quint32, pages);
    // Asked in both directions, since the distance carries no sign.
    QCOMPARE(FlashAddress(from).pagesTo(FlashAddress(to)), pages);
    QCOMPARE(FlashAddress(to).pagesTo(FlashAddress(from)), pages);
}

VELKOR_TEST_GUILESS_MAIN(TestFlashAddress)
#include "tst_flashaddress.moc"
