/*
 * Checks that StoredStream reads data in Qt's QDataStream format and refuses damaged input.
 * Well-formed input comes largely from Qt's own writer through qtWritten(), damaged input is put
 * together by hand from be32(), utf16be() and single flag bytes. Each byte array is wrapped in a
 * Reader, whose stream is handed to the function under test. The tests then look at the return
 * value, the stream status, the value read and, in several cases, whether exactly the right number
 * of bytes was consumed.
 */
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include "Datalayer/StoredStream.h"

#include <QBuffer>
#include <QBrush>
#include <QDateTime>
#include <QPen>
#include <QPolygon>
#include <QTimeZone>
#include <QtEndian>

namespace {

// Big-endian, as QDataStream writes by default. Lengths, counts and type ids in the hand-made data
// all go through here: be32(3) gives 00 00 00 03.
QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// UTF-16 big-endian bytes of a text, built by hand.
QByteArray utf16be(const QString& s)
{
    QByteArray b;
    for (QChar c : s) {
        // High byte first: "k" becomes 00 6b, and the dash U+2013 becomes 20 13.
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xff));
    }
    return b;
}

// A reading stream over a buffer that knows its size, as a file does.
using Reader = VelkorTest::BufferReader;

// Uses only Qt's operators, so the bytes are a reference independent of StoredStream. The version
// has to match the one StoredStream::prepare() sets, because the layout of some types depends on
// it.
QByteArray qtWritten(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_9);
    write(s);
    return bytes;
}

} // namespace

class TestStoredStream : public QObject
{
    Q_OBJECT
private slots:
    void prepareSetsStoredFormat();
    void strings_data();
    void strings();
    void damagedLengths_data();
    void damagedLengths();
    void variantMapMatchesQtWriter();
    void unknownUserTypeFails();
    void dateTimes_data();
    void dateTimes();
    void variantsWithCounts_data();
    void variantsWithCounts();
    void sequenceOfDoubles();
};

void TestStoredStream::prepareSetsStoredFormat()
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // All three settings start out different from the expected ones, so the test passes only if
    // prepare() sets each of them.
    s.setVersion(QDataStream::Qt_5_15);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
    StoredStream::prepare(s);
    QCOMPARE(s.version(), int(QDataStream::Qt_5_9));
    StoredStream::writeVersion(s);
    s << 1.0;
    // The first eight bytes come from writeVersion(). The rest is 1.0 as a big-endian double,
    // 3ff0000000000000; single precision would give only four bytes, 3f800000.
    QCOMPARE(bytes.toHex(), QByteArray("000000000134139b3ff0000000000000"));
}

void TestStoredStream::strings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("isNull");
    const QString text = QString::fromUtf8("Bett 3 \xE2\x80\x93 \xC3\xA4");
    // The stored length counts bytes, not characters: these ten characters are announced as 20.
    QTest::newRow("text") << be32(quint32(utf16be(text).size())) + utf16be(text) << text << false;
    QTest::newRow("empty") << be32(0) << QString("") << false;
    // The length 0xFFFFFFFF marks a null string and has no data after it, whereas length 0 is an
    // empty string that is not null.
    QTest::newRow("null") << be32(0xFFFFFFFFu) << QString() << true;
}

void TestStoredStream::strings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(bool, isNull);
    Reader r(bytes);
    QString value;
    QVERIFY(StoredStream::readString(r.stream, value));
    QCOMPARE(value, expected);
    // QString compares null and empty as equal, so the difference needs a check of its own.
    QCOMPARE(value.isNull(), isNull);
    QVERIFY(r.stream.atEnd());
}

// The second column picks the function that damagedLengths() calls. Digits in it stand for the
// arguments used there: "count10x8" is a limit of 10 with at least 8 bytes for each element.
void TestStoredStream::damagedLengths_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reader");

    // Lengths and counts beyond the data or the limits; none of them may allocate.
    QTest::newRow("string longer than file") << be32(0x7FFFFFF0u) + QByteArray(8, 'a') << "string";
    // All three bytes are there, but UTF-16 needs two for each character.
    QTest::newRow("string odd length") << be32(3) + QByteArray(3, 'a') << "string";
    // The length is even and its four bytes are present, so only the limit of 1 can refuse it.
    QTest::newRow("string above limit") << be32(4) + QByteArray(4, 'a') << "string1";
    QTest::newRow("string cut short") << be32(8) + QByteArray(4, 'a') << "string";
    QTest::newRow("bytes longer than file") << be32(0xFFFFFFF0u) << "bytes";
    QTest::newRow("url longer than file") << be32(0x10000000u) + QByteArray("http") << "url";
    QTest::newRow("count above limit") << be32(11) << "count10";
    // Five is within the limit of 10, but five elements of 8 bytes need 40 and only 32 follow.
    QTest::newRow("count beyond data") << be32(5) + QByteArray(4 * 8, '\0') << "count10x8";
    QTest::newRow("string list count") << be32(0x40000000u) + be32(0) << "stringlist";
    QTest::newRow("map count") << be32(0xFFFFFFFEu) << "map";
    // A valid map with one entry, key "k", whose value is a list claiming 0x7FFFFFFF elements. The
    // checks must also apply to values inside a container.
    QTest::newRow("nested list count")
        << be32(1) + be32(2) + utf16be("k") + be32(QMetaType::QVariantList) + QByteArray(1, '\0') + be32(0x7FFFFFFFu)
        << "map";
    QByteArray deep;
    // Each round opens a list with a single element, and that element is the list of the next
    // round.
    for (int i = 0; i < 40; ++i)
        deep += be32(QMetaType::QVariantList) + QByteArray(1, '\0') + be32(1);
    deep += be32(QMetaType::UnknownType) + QByteArray(1, '\1'); // well-formed apart from its depth
    QTest::newRow("nesting too deep") << deep << "variant";
    // Not even the count can be read. Leaving it at 0 and reporting success would make a cut-off
    // file look like an empty one.
    QTest::newRow("empty file") << QByteArray() << "count10";
}

void TestStoredStream::damagedLengths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reader);
    Reader r(bytes);
    // Starts as true, so a branch that failed to store its result would fail the test.
    bool result = true;
    if (reader == "string") {
        QString s;
        result = StoredStream::readString(r.stream, s);
    } else if (reader == "string1") {
        QString s;
        result = StoredStream::readString(r.stream, s, 1);
    } else if (reader == "bytes") {
        QByteArray b;
        result = StoredStream::readByteArray(r.stream, b);
    } else if (reader == "url") {
        QUrl u;
        result = StoredStream::readUrl(r.stream, u);
    } else if (reader == "count10") {
        quint32 n = 0;
        result = StoredStream::readCount(r.stream, n, 10);
    } else if (reader == "count10x8") {
        quint32 n = 0;
        result = StoredStream::readCount(r.stream, n, 10, 8);
    } else if (reader == "stringlist") {
        QStringList l;
        result = StoredStream::readStringList(r.stream, l);
    } else if (reader == "map") {
        QVariantMap m;
        result = StoredStream::readVariantMap(r.stream, m);
        // A failed read must not hand out a partly filled map, even if the damage sits in a nested
        // value.
        QVERIFY(m.isEmpty());
    } else if (reader == "variant") {
        QVariant v;
        result = StoredStream::readVariant(r.stream, v);
    } else {
        // Catches a misspelt name in the data rows, which would otherwise test nothing.
        QFAIL("unknown reader");
    }
    QVERIFY(!result);
    // The stream must be marked as failed as well, so code that checks only the status after
    // several reads still notices.
    QVERIFY(r.stream.status() != QDataStream::Ok);
}

// Qt's writer and StoredStream's reader have to agree on every value here, including the largest
// quint64, a null string, nested containers and an invalid variant.
void TestStoredStream::variantMapMatchesQtWriter()
{
    const QVariantMap map {
        { "bool", true },
        { "double", -0.25 },
        { "uint64", QVariant(quint64(0xFFFFFFFFFFFFFFFFull)) },
        { "null text", QString() },
        { "url", QUrl("file:///data/v.mp4") },
        { "when", QDateTime(QDate(2019, 1, 7), QTime(1, 2, 3), Qt::UTC) },
        { "hash", QVariantHash { { "a", 1 } } },
        { "strings", QStringList { "x", "" } },
        { "nested", QVariantList { QVariantMap { { "deep", QVariantList { 1, 2 } } }, QByteArray("\x01", 1) } },
        { "invalid", QVariant() },
    };
    // The extra byte after the map shows where reading stopped. Reading too little would return a
    // byte of the map, reading too much would leave nothing for the trailer.
    const QByteArray bytes = qtWritten([&](QDataStream& s) { s << map << quint8(0xEE); });
    Reader r(bytes);
    QVariantMap read;
    QVERIFY(StoredStream::readVariantMap(r.stream, read));
    QCOMPARE(read, map);
    quint8 trailer = 0;
    r.stream >> trailer;
    QCOMPARE(trailer, quint8(0xEE)); // the reader consumed exactly the map
}

void TestStoredStream::unknownUserTypeFails()
{
    QByteArray name("NoSuchType");
    // A user type is stored as its id, the null flag and the type name, whose length includes the
    // closing zero byte: 10 characters give 11.
    QByteArray bytes = be32(QMetaType::User) + QByteArray(1, '\0') + be32(quint32(name.size() + 1)) + name + QByteArray(1, '\0');
    Reader r(bytes);
    QVariant v;
    QVERIFY(!StoredStream::readVariant(r.stream, v));
    // The header is complete, so the unknown name has to be reported as corrupt data and not as a
    // premature end.
    QCOMPARE(r.stream.status(), QDataStream::ReadCorruptData);
}

void TestStoredStream::dateTimes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QDateTime>("expected");
    const QDate date(2026, 3, 2);
    const QTime time(10, 15, 30, 250);
    // Writes the common part, which is date, time and zone kind, and lets the row add what its
    // kind needs: nothing, an offset in seconds or a zone name.
    auto stored = [&](qint8 zoneKind, const std::function<void(QDataStream&)>& rest) {
        return qtWritten([&](QDataStream& s) {
            s << date << time << zoneKind;
            rest(s);
        });
    };
    QTest::newRow("utc") << stored(Qt::UTC, [](QDataStream&) {}) << QDateTime(date, time, Qt::UTC);
    // The stored time is the clock time at that offset, so 10:15:30.250 with 3600 seconds means
    // 09:15:30.250 in UTC.
    QTest::newRow("offset") << stored(Qt::OffsetFromUTC, [](QDataStream& s) { s << qint32(3600); })
                            << QDateTime(date, time, Qt::OffsetFromUTC, 3600);
    QTest::newRow("known zone") << stored(Qt::TimeZone, [](QDataStream& s) { s << QString("UTC"); })
                                << QDateTime(date, time, QTimeZone("UTC"));
    // Unknown zones and zone kinds Qt does not have: the same date and time in local time.
    QTest::newRow("unknown zone") << stored(Qt::TimeZone, [](QDataStream& s) { s << QString("Nowhere/Atlantis"); })
                                  << QDateTime(date, time, Qt::LocalTime);
    // Qt::TimeSpec in Qt 5 ends at 3, so 7 is no valid kind, and nothing follows it in the data.
    QTest::newRow("zone kind out of range") << stored(7, [](QDataStream&) {}) << QDateTime(date, time, Qt::LocalTime);
}

// Every date-time read can be written again (Qt crashes writing one of an unknown zone), and as
// a variant value too.
void TestStoredStream::dateTimes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QDateTime, expected);
    Reader r(bytes + QByteArray(1, char(0xEE)));
    QDateTime read;
    QVERIFY(StoredStream::readDateTime(r.stream, read));
    QCOMPARE(read, expected);
    // QDateTime equality compares the moment only, so a value with the wrong kind of zone could
    // still pass the line above.
    QCOMPARE(read.timeSpec(), expected.timeSpec());
    quint8 trailer = 0;
    r.stream >> trailer;
    QCOMPARE(trailer, quint8(0xEE));
    QVERIFY(!qtWritten([&](QDataStream& s) { s << read; }).isEmpty());

    // The same bytes once more behind a variant header, to cover the path through readVariant().
    Reader v(be32(QMetaType::QDateTime) + QByteArray(1, '\0') + bytes);
    QVariant value;
    QVERIFY(StoredStream::readVariant(v.stream, value));
    QCOMPARE(value.toDateTime(), expected);
    QVERIFY(!qtWritten([&](QDataStream& s) { s << value; }).isEmpty());
}

void TestStoredStream::variantsWithCounts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    // Layout of a stored variant: type id, a null flag of 0, then the data of the type.
    auto variant = [](int type, const QByteArray& data) { return be32(quint32(type)) + QByteArray(1, '\0') + data; };
    const QPolygon polygon(QVector<QPoint> { QPoint(1, 2), QPoint(-3, 4) });
    const QPolygonF polygonF(QVector<QPointF> { QPointF(0.5, 1), QPointF(2, -3), QPointF(4, 5) });
    QTest::newRow("polygon") << qtWritten([&](QDataStream& s) { s << QVariant(polygon); }) << true;
    QTest::newRow("polygonF") << qtWritten([&](QDataStream& s) { s << QVariant(polygonF); }) << true;
    // Counts that the bytes after them cannot hold: Qt's reader would allocate for them first.
    QTest::newRow("polygon, count too large") << variant(QMetaType::QPolygon, be32(0x7f7f7f7f) + QByteArray(64, '\1'))
                                              << false;
    // Read as a signed number this count is negative, so a check against an upper limit alone
    // would let it through.
    QTest::newRow("polygonF, count of -1") << variant(QMetaType::QPolygonF, be32(0xFFFFFFFF) + QByteArray(64, '\1'))
                                           << false;
    const QVariant inner(QVariantList { 1, QString("x") });
    // The constructor with a type id and a pointer is needed here. QVariant(inner) would just copy
    // the list and not wrap it.
    QTest::newRow("variant in a variant") << qtWritten([&](QDataStream& s) { s << QVariant(QMetaType::QVariant, &inner); })
                                          << true;
    // A list inside a variant held by a variant, claiming 0x7fffffff entries.
    QTest::newRow("variant in a variant, list count too large")
        << variant(QMetaType::QVariant, variant(QMetaType::QVariantList, be32(0x7fffffff) + QByteArray(64, '\0')))
        << false;
    // A QPointF takes two doubles, 16 bytes. Three points need 48 bytes and only 47 follow, so the
    // check must be exact to the byte.
    QTest::newRow("polygonF, one point short") << variant(QMetaType::QPolygonF, be32(3) + QByteArray(47, '\0'))
                                               << false;
    // Qt's readers trust the counts inside these; they are never stored.
    QTest::newRow("pen") << qtWritten([&](QDataStream& s) { s << QVariant(QPen(Qt::red)); }) << false;
    QTest::newRow("brush") << qtWritten([&](QDataStream& s) { s << QVariant(QBrush(Qt::blue)); }) << false;
    QTest::newRow("palette") << variant(QMetaType::QPalette, QByteArray(64, '\x7f')) << false;
    // A text format's properties are variants that Qt reads without these checks.
    QTest::newRow("text format") << variant(QMetaType::QTextFormat,
                                            be32(1) + be32(1) + be32(0x2000)
                                                + variant(QMetaType::QPolygon, be32(0x7f7f7f7f) + QByteArray(64, '\1')))
                                 << false;
}

void TestStoredStream::variantsWithCounts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    Reader r(bytes);
    QVariant value;
    QCOMPARE(StoredStream::readVariant(r.stream, value), loads);
    // Return value and stream status must agree in both directions: a refused variant may not
    // leave the stream looking fine, nor an accepted one leave it failed.
    QCOMPARE(r.stream.status() == QDataStream::Ok, loads);
    if (loads) {
        QVERIFY(value.isValid());
        // Writing the value again must give the same bytes, which shows that type and content
        // survived the reading.
        QCOMPARE(qtWritten([&](QDataStream& s) { s << value; }), bytes);
    }
}

void TestStoredStream::sequenceOfDoubles()
{
    const QVector<double> values { 1.0, -2.5, 1e300 };
    Reader good(qtWritten([&](QDataStream& s) { s << values; }));
    QVector<double> read;
    // The last two arguments are the highest count allowed and the least number of bytes for each
    // element.
    QVERIFY(StoredStream::readSequence(good.stream, read, 100, 8));
    QCOMPARE(read, values);

    // A count that claims more doubles than the bytes that follow.
    Reader bad(be32(1000) + QByteArray(16, '\0'));
    // 1000 is well below the limit of 100000, but would need 8000 bytes where 16 follow, so only
    // the size check can refuse it.
    QVERIFY(!StoredStream::readSequence(bad.stream, read, 100000, 8));
    // The vector still held the three values of the first read, so this also proves that a failed
    // read clears its target.
    QVERIFY(read.isEmpty());
}

VELKOR_TEST_GUI_MAIN(TestStoredStream)
#include "tst_storedstream.moc"
