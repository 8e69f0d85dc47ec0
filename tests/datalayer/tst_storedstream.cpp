#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include "Datalayer/StoredStream.h"

#include <QBuffer>
#include <QDateTime>
#include <QtEndian>

namespace {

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
        b.append(char(c.unicode() >> 8));
        b.append(char(c.unicode() & 0xff));
    }
    return b;
}

// A reading stream over a buffer that knows its size, as a file does.
using Reader = VelkorTest::BufferReader;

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
    void sequenceOfDoubles();
};

void TestStoredStream::prepareSetsStoredFormat()
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_15);
    s.setByteOrder(QDataStream::LittleEndian);
    s.setFloatingPointPrecision(QDataStream::SinglePrecision);
    StoredStream::prepare(s);
    QCOMPARE(s.version(), int(QDataStream::Qt_5_9));
    StoredStream::writeVersion(s);
    s << 1.0;
    QCOMPARE(bytes.toHex(), QByteArray("000000000134139b3ff0000000000000"));
}

void TestStoredStream::strings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("isNull");
    const QString text = QString::fromUtf8("Bett 3 \xE2\x80\x93 \xC3\xA4");
    QTest::newRow("text") << be32(quint32(utf16be(text).size())) + utf16be(text) << text << false;
    QTest::newRow("empty") << be32(0) << QString("") << false;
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
    QCOMPARE(value.isNull(), isNull);
    QVERIFY(r.stream.atEnd());
}

void TestStoredStream::damagedLengths_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reader");

    // Lengths and counts beyond the data or the limits; none of them may allocate.
    QTest::newRow("string longer than file") << be32(0x7FFFFFF0u) + QByteArray(8, 'a') << "string";
    QTest::newRow("string odd length") << be32(3) + QByteArray(3, 'a') << "string";
    QTest::newRow("string above limit") << be32(4) + QByteArray(4, 'a') << "string1";
    QTest::newRow("string cut short") << be32(8) + QByteArray(4, 'a') << "string";
    QTest::newRow("bytes longer than file") << be32(0xFFFFFFF0u) << "bytes";
    QTest::newRow("url longer than file") << be32(0x10000000u) + QByteArray("http") << "url";
    QTest::newRow("count above limit") << be32(11) << "count10";
    QTest::newRow("count beyond data") << be32(5) + QByteArray(4 * 8, '\0') << "count10x8";
    QTest::newRow("string list count") << be32(0x40000000u) + be32(0) << "stringlist";
    QTest::newRow("map count") << be32(0xFFFFFFFEu) << "map";
    QTest::newRow("nested list count")
        << be32(1) + be32(2) + utf16be("k") + be32(QMetaType::QVariantList) + QByteArray(1, '\0') + be32(0x7FFFFFFFu)
        << "map";
    QByteArray deep;
    for (int i = 0; i < 40; ++i)
        deep += be32(QMetaType::QVariantList) + QByteArray(1, '\0') + be32(1);
    deep += be32(QMetaType::UnknownType) + QByteArray(1, '\1'); // well-formed apart from its depth
    QTest::newRow("nesting too deep") << deep << "variant";
    QTest::newRow("empty file") << QByteArray() << "count10";
}

void TestStoredStream::damagedLengths()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reader);
    Reader r(bytes);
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
        QVERIFY(m.isEmpty());
    } else if (reader == "variant") {
        QVariant v;
        result = StoredStream::readVariant(r.stream, v);
    } else {
        QFAIL("unknown reader");
    }
    QVERIFY(!result);
    QVERIFY(r.stream.status() != QDataStream::Ok);
}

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
    QByteArray bytes = be32(QMetaType::User) + QByteArray(1, '\0') + be32(quint32(name.size() + 1)) + name + QByteArray(1, '\0');
    Reader r(bytes);
    QVariant v;
    QVERIFY(!StoredStream::readVariant(r.stream, v));
    QCOMPARE(r.stream.status(), QDataStream::ReadCorruptData);
}

void TestStoredStream::sequenceOfDoubles()
{
    const QVector<double> values { 1.0, -2.5, 1e300 };
    Reader good(qtWritten([&](QDataStream& s) { s << values; }));
    QVector<double> read;
    QVERIFY(StoredStream::readSequence(good.stream, read, 100, 8));
    QCOMPARE(read, values);

    // A count that claims more doubles than the bytes that follow.
    Reader bad(be32(1000) + QByteArray(16, '\0'));
    QVERIFY(!StoredStream::readSequence(bad.stream, read, 100000, 8));
    QVERIFY(read.isEmpty());
}

VELKOR_TEST_GUILESS_MAIN(TestStoredStream)
#include "tst_storedstream.moc"
