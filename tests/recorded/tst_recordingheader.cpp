// The recording header scan: headers at any offset, the static part and unit sections with
// their CRCs, the three signals in order, and counts that claim more bytes than there are.
#include "Communication/Messages/ParseHeader.h"
#include "UnitFlashImage.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace UnitFlash;

namespace {

// Every byte of these ids differs, so a field read at a shifted offset or in the wrong byte order
// changes the reported text.
constexpr quint64 kUnitA = 0xA1A2A3A4A5A6A7A8ull;
constexpr quint64 kUnitB = 0xB1B2B3B4B5B6B7B8ull;
constexpr quint64 kMeasurement = 0x0102030405060708ull;

// Each entry gives track id, data width, down-sampling and configuration index, the order in which
// the track report lines print them.
const QVector<HeaderTrack> kTwoTracks { { 0x110, 2, 1, 3 }, { 0x610, 4, 10, 0 } };
const QVector<HeaderTrack> kOtherTracks { { 0x111, 1, 5, 1 } };

QByteArray oneUnitHeader()
{
    return recordingHeader(200, kMeasurement, 12345, { { kUnitA, kTwoTracks } });
}

// What one scan reported, in signal order.
struct Reports
{
    // The lambdas capture this and have no context object, so they live as long as the parser. A
    // Reports must therefore stay in place, uncopied, while its parser scans, and be connected
    // before the scan starts.
    explicit Reports(ParseHeader* parser)
    {
        // Ids print in hex without leading zeros, so measurement 0x0102030405060708 becomes
        // "102030405060708"; the frequency prints in decimal.
        QObject::connect(parser, &ParseHeader::BaseFrequencyFound, [this](quint64 s, quint64 m, quint16 f) {
            lines << QStringLiteral("base %1 %2 %3").arg(s, 0, 16).arg(m, 0, 16).arg(f);
        });
        // The measurement id is left out of this line; the base and complete lines carry it.
        QObject::connect(parser, &ParseHeader::DeviceTrackFound,
                         [this](quint64 s, quint64, quint16 id, quint8 w, quint16 d, quint8 c) {
                             lines << QStringLiteral("track %1 %2 %3 %4 %5").arg(s, 0, 16).arg(id, 0, 16).arg(w).arg(d).arg(c);
                         });
        QObject::connect(parser, &ParseHeader::deviceTracksComplete, [this](quint64 s, quint64 m) {
            lines << QStringLiteral("complete %1 %2").arg(s, 0, 16).arg(m, 0, 16);
        });
    }
    QStringList lines;
};

// The comparison covers order as well as content: frequency first, then the tracks as the header
// lists them, then completion.
const QStringList kOneUnitReports { "base a1a2a3a4a5a6a7a8 102030405060708 200",
                                    "track a1a2a3a4a5a6a7a8 110 2 1 3",
                                    "track a1a2a3a4a5a6a7a8 610 4 10 0",
                                    "complete a1a2a3a4a5a6a7a8 102030405060708" };

} // namespace

class TestRecordingHeader : public QObject
{
    Q_OBJECT

private slots:
    void scan_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QStringList>("reports");

        QTest::newRow("at offset 0") << page(oneUnitHeader(), '\0') << true << kOneUnitReports;
        QTest::newRow("at offset 37") << page(QByteArray(37, '\0') + oneUnitHeader(), '\0') << true
                                      << kOneUnitReports;
        // No page() padding here: the header's last byte is the last byte of the data, so a bound
        // that stops one byte early would miss it.
        QTest::newRow("right at the end") << QByteArray(5, '\0') + oneUnitHeader() << true << kOneUnitReports;

        QByteArray changed = oneUnitHeader();
        // Index 32 is 20 bytes of static part (18 plus its CRC), 8 of serial, 2 of track count and
        // 2 of track id. The width goes from 2 to 3 while the section's CRC stays as it was, so
        // the section must be refused.
        changed[20 + 10 + 2] = char(changed.at(32) + 1); // the first track's width
        QTest::newRow("a changed track byte") << page(changed, '\0') << false << QStringList {};

        QByteArray wrongPattern = oneUnitHeader();
        wrongPattern[1] = char(0x89);
        QTest::newRow("start pattern DD 89") << page(wrongPattern, '\0') << false << QStringList {};

        QTest::newRow("two unit sections report the last")
            << page(recordingHeader(100, kMeasurement, 1, { { kUnitA, kTwoTracks }, { kUnitB, kOtherTracks } }))
            << true
            << QStringList { "base b1b2b3b4b5b6b7b8 102030405060708 100", "track b1b2b3b4b5b6b7b8 111 1 5 1",
                             "complete b1b2b3b4b5b6b7b8 102030405060708" };

        // The 11 filler bytes put the second header at an odd distance, so the scan has to search
        // on byte by byte after a hit.
        const QByteArray second = recordingHeader(50, 0x99, 2, { { kUnitB, kOtherTracks } });
        QTest::newRow("two headers in offset order")
            << page(oneUnitHeader() + QByteArray(11, '\0') + second) << true
            << kOneUnitReports
                + QStringList { "base b1b2b3b4b5b6b7b8 99 50", "track b1b2b3b4b5b6b7b8 111 1 5 1",
                                "complete b1b2b3b4b5b6b7b8 99" };

        // A header without units names no tracks: it is no header, even after a valid one.
        QTest::newRow("zero unit sections") << page(oneUnitHeader() + recordingHeader(200, 0x77, 0, {}), '\0')
                                            << true << kOneUnitReports;
        // Shorter than the 20-byte static part, so not even that can be read.
        QTest::newRow("16 bytes") << oneUnitHeader().left(16) << false << QStringList {};
        QTest::newRow("empty") << QByteArray() << false << QStringList {};
        // The static part is whole and the section announces two tracks, but the data stops before
        // the section's CRC.
        QTest::newRow("cut in its tracks") << oneUnitHeader().left(36) << false << QStringList {};
    }
    void scan()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, found);
        QFETCH(QStringList, reports);
        // 0x55 matches neither unit: the serials in the reports come from the header bytes, not
        // from this argument.
        ParseHeader parser(0x55);
        Reports seen(&parser);
        QCOMPARE(parser.FindAndParseStaticHeaders(data), found);
        QCOMPARE(seen.lines, reports);
    }

    void brokenSectionsAreLogged()
    {
        VelkorTest::LogCapture log;
        QByteArray changed = oneUnitHeader();
        // Byte 35 lies behind the static part, whose CRC still holds, so the failure arises in the
        // unit section and gets logged there.
        changed[35] = char(changed.at(35) ^ 1);
        ParseHeader parser(0x55);
        QVERIFY(!parser.FindAndParseStaticHeaders(page(changed, '\0')));
        QVERIFY(log.contains(QStringLiteral("Headers ok?:  false")));
        // Without this, lines logged by the first scan would count in the last check.
        log.clear();
        QByteArray wrongPattern = oneUnitHeader();
        wrongPattern[1] = char(0x89);
        QVERIFY(!parser.FindAndParseStaticHeaders(page(wrongPattern, '\0')));
        QVERIFY(!log.contains(QStringLiteral("Parsed static header")));
    }

    // Counts are bounded by the bytes present: a static header claiming 65535 sections, or a
    // section claiming 65535 tracks, ends its trial without walking past the data.
    void countsBeyondTheData_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The CRC is computed over the inflated count, so the static part passes its check and the
        // count itself is put to the test, with just 40 bytes following.
        QTest::newRow("65535 sections") << withCrc(bigEndian(0xDD88, 2) + bigEndian(0xFFFF, 2) + bigEndian(200, 2)
                                                   + bigEndian(kMeasurement, 8) + bigEndian(0, 4))
                + QByteArray(40, '\0');
        // Here the static part is valid and the section claims 65535 tracks, again with 40 bytes
        // behind it.
        QTest::newRow("65535 tracks") << withCrc(bigEndian(0xDD88, 2) + bigEndian(1, 2) + bigEndian(200, 2)
                                                 + bigEndian(kMeasurement, 8) + bigEndian(0, 4))
                + bigEndian(kUnitA, 8) + bigEndian(0xFFFF, 2) + QByteArray(40, '\0');
    }
    void countsBeyondTheData()
    {
        QFETCH(QByteArray, data);
        ParseHeader parser(0x55);
        Reports seen(&parser);
        QVERIFY(!parser.FindAndParseStaticHeaders(data));
        // A valid static part alone must emit nothing, not even the base frequency, until its
        // sections have checked out.
        QVERIFY(seen.lines.isEmpty());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestRecordingHeader)
#include "tst_recordingheader.moc"
