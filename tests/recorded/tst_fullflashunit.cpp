// The simulated unit with a full flash, which the upload soak benchmark reads: after the record
// switch its table entry spans every data page, and its sample pages, made when read, carry one
// unbroken run of samples with valid check values across page, block and lun boundaries up to
// the flash's last page, the same bytes at every read.
#include "UnitFlashImage.h"
#include "UnitSimulator.h"

#include <QtTest/QtTest>

using namespace UnitFlash;

namespace {

constexpr quint32 kFullFirst = address(0, 3, 0);
constexpr quint32 kFullLast = address(1, 4095, 63);

quint64 fullNumber(const QByteArray& bytes, int from, int width)
{
    quint64 value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | quint8(bytes.at(from + i));
    return value;
}

// The unit in process: one request, the bytes it answers.
QByteArray fullAsk(UnitSimulator& unit, const QByteArray& tag, const QByteArray& payload = QByteArray())
{
    QByteArray answer;
    const auto c = QObject::connect(&unit, &UnitSimulator::bytesToHost, [&](const QByteArray& b) { answer += b; });
    unit.receive(UnitSimulator::frame(7, tag, payload));
    QObject::disconnect(c);
    return answer;
}

// The pages of a range read, cut by their fixed frame length.
QList<QByteArray> fullPages(UnitSimulator& unit, quint32 first, quint32 last)
{
    const QByteArray answer = fullAsk(unit, "<GetFlashPages>", bigEndian(first, 4) + bigEndian(last, 4));
    const QByteArray head = QByteArrayLiteral("<SndFlashPage>");
    const int frameLength = 5 + 1 + head.size() + kPageSize + 8;
    QList<QByteArray> pages;
    for (int at = 0; at + frameLength <= answer.size(); at += frameLength) {
        if (answer.mid(at + 6, head.size()) != head)
            break;
        pages.append(answer.mid(at + 6 + head.size(), kPageSize));
    }
    return pages;
}

void fullRecord(UnitSimulator& unit, quint64 id)
{
    fullAsk(unit, "<SetMeasID>", bigEndian(id, 8));
    fullAsk(unit, "<SetFeature>", QByteArray("\x06\x01", 2));
    fullAsk(unit, "<SetFeature>", QByteArray("\x06\x00", 2));
}

} // namespace

class TestFullFlashUnit : public QObject
{
    Q_OBJECT

private slots:
    void tableSpansTheFlash()
    {
        UnitSimulator unit;
        unit.setFullFlash(true);
        QCOMPARE(fullPages(unit, kFullFirst + 1, kFullFirst + 1), QList<QByteArray> { QByteArray(kPageSize, char(0xFF)) });
        fullRecord(unit, 0x0123456789abcdefull);
        QVERIFY(!unit.isRecording());
        const QByteArray table = fullPages(unit, address(0, 1, 0), address(0, 1, 0)).value(0);
        QCOMPARE(table.left(20), tableEntry(0x0123456789abcdefull, kFullFirst, kFullLast));
        QCOMPARE(table.mid(20), QByteArray(kPageSize - 20, char(0xFF)));
        const QByteArray header = fullPages(unit, kFullFirst, kFullFirst).value(0);
        QCOMPARE(fullNumber(header, 0, 2), quint64(0xDD88));
        QCOMPARE(fullNumber(header, 6, 8), quint64(0x0123456789abcdefull));
        QVERIFY(fullAsk(unit, "<GetLastAddr>").contains(bigEndian(kFullLast, 4)));
        QCOMPARE(UnitSimulator::fullFlashSamplePages(), quint32(2 * 4096 * 64 - 3 * 64 - 1));
        // No memory spent on the pages: the flash image holds the table and the header only.
        QCOMPARE(unit.state().flash.size(), 2);
    }

    // A recording of some pages only (the upload soak's, sized to what its measurement covers)
    // ends at its last one: the pages after it are erased.
    void recordingOfSomePagesEndsThere()
    {
        UnitSimulator unit;
        unit.setFullFlash(true);
        unit.setFullFlashPages(70);
        fullRecord(unit, 7);
        const quint32 end = address(0, 4, 6); // the header at block 3's page 0, then 70 pages
        const QByteArray table = fullPages(unit, address(0, 1, 0), address(0, 1, 0)).value(0);
        QCOMPARE(table.left(20), tableEntry(7, kFullFirst, end));
        QVERIFY(fullAsk(unit, "<GetLastAddr>").contains(bigEndian(end, 4)));
        const QList<QByteArray> pages = fullPages(unit, end, nextPage(end));
        QCOMPARE(pages.size(), 2);
        QCOMPARE(quint32(fullNumber(pages.at(0), 4, 4)), quint32(69 * unit.fullFlashSamplesPerPage()));
        QCOMPARE(pages.at(1), QByteArray(kPageSize, char(0xFF)));
    }

    void samplesRunOn_data()
    {
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("pageIndex");
        QTest::newRow("after the header") << address(0, 3, 1) << 0u;
        QTest::newRow("block boundary") << address(0, 3, 63) << 62u;
        QTest::newRow("lun boundary") << address(0, 4095, 63) << quint32(4095 * 64 + 63 - 3 * 64 - 1);
        QTest::newRow("end of the flash") << address(1, 4095, 61) << UnitSimulator::fullFlashSamplePages() - 3;
    }

    void samplesRunOn()
    {
        QFETCH(quint32, first);
        QFETCH(quint32, pageIndex);
        UnitSimulator unit;
        unit.setFullFlash(true);
        fullRecord(unit, 42);
        quint32 last = first;
        for (int i = 0; i < 2 && last != kFullLast; ++i)
            last = nextPage(last);
        const QList<QByteArray> pages = fullPages(unit, first, last);
        QCOMPARE(pages.size(), 3);
        QCOMPARE(fullPages(unit, first, last), pages);

        // The stored tracks' fields, in flag-bit order.
        QVector<QVector<int>> widths;
        QVector<int> positions;
        QVector<quint16> downSampling;
        QVector<bool> isSigned;
        const QVector<UnitSimulator::RecordTrack>& tracks = unit.state().recorder.tracks;
        for (int t = 0; t < tracks.size(); ++t) {
            if (tracks.at(t).header.dataWidth == 0)
                continue;
            widths.append(tracks.at(t).componentWidths);
            positions.append(t);
            downSampling.append(qMax<quint16>(1, tracks.at(t).header.downSampling));
            isSigned.append(tracks.at(t).isSigned);
        }

        const quint32 perPage = quint32(unit.fullFlashSamplesPerPage());
        quint32 expected = pageIndex * perPage;
        for (const QByteArray& page : pages) {
            int at = 0;
            quint32 onPage = 0;
            while (at + 2 <= kPageSize && quint8(page.at(at)) != 0xFF) {
                const quint16 flags = quint16(fullNumber(page, at, 2));
                QCOMPARE(fullNumber(page, at + 2, 2), quint64(crc16(page.mid(at, 2))));
                QCOMPARE(quint32(fullNumber(page, at + 4, 4)), expected);
                int v = at + 8;
                for (int s = 0; s < widths.size(); ++s) {
                    const bool present = expected % downSampling.at(s) == 0;
                    QCOMPARE(bool(flags & (1u << s)), present);
                    if (!present)
                        continue;
                    for (int c = 0; c < widths.at(s).size(); ++c) {
                        const int w = widths.at(s).at(c);
                        QCOMPARE(page.mid(v, w),
                                 bigEndian(quint64(UnitSimulator::rawValue(positions.at(s), c, expected, w, isSigned.at(s))), w));
                        v += w;
                    }
                }
                QCOMPARE(fullNumber(page, v, 2), quint64(crc16(page.mid(at + 4, v - at - 4))));
                at = v + 2;
                ++expected;
                ++onPage;
            }
            QCOMPARE(onPage, perPage);
            QCOMPARE(page.mid(at), QByteArray(kPageSize - at, char(0xFF)));
        }
    }
};

QTEST_GUILESS_MAIN(TestFullFlashUnit)
#include "tst_fullflashunit.moc"
