#include "support/TestEnvironment.h"

#include "Datalayer/Tracks/VectorIndex.h"

#include <memory>

namespace {

QByteArray write(const std::function<void(QDataStream&)>& fn)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    fn(out);
    return bytes;
}

std::unique_ptr<QDataStream> reader(const QByteArray& bytes)
{
    auto in = std::make_unique<QDataStream>(bytes);
    in->setVersion(QDataStream::Qt_5_9);
    return in;
}

} // namespace

class TestVectorIndex : public QObject
{
    Q_OBJECT
private slots:
    void recordLayout();
    void roundTrip_data();
    void roundTrip();
    void unitByVersion_data();
    void unitByVersion();
    void shortStreams();
    void listForm();
};

// The record laid out byte by byte: 64-bit version, width, bool, big-endian double, then
// label and unit as 32-bit byte length plus UTF-16 code units.
void TestVectorIndex::recordLayout()
{
    const VectorIndex index("Ab", 3, true, 0.5, "m", 2);
    const QByteArray expected = QByteArray::fromHex("000000000134139b"
                                                    "03"
                                                    "01"
                                                    "3fe0000000000000"
                                                    "00000004" "0041" "0062"
                                                    "00000002" "006d");
    QCOMPARE(write([&](QDataStream& s) { s << index; }).toHex(), expected.toHex());
    VectorIndex* p = const_cast<VectorIndex*>(&index);
    QCOMPARE(write([&](QDataStream& s) { s << p; }).toHex(), expected.toHex());
}

void TestVectorIndex::roundTrip_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("unit");
    QTest::newRow("signed power") << "RX Power" << 2 << true << 0.01 << "dBm";
    QTest::newRow("empty texts, wide") << "" << 8 << false << -1e300 << "";
    QTest::newRow("non-Latin text") << QString::fromUtf8("Δ Winkel µ") << 5 << false << 2400.0 / (1 << 23) << " - ";
}

// Both readers restore width, signedness, scale, label and unit; precision is not stored: the
// pointer reader gives -1, reading into an existing component keeps its precision.
void TestVectorIndex::roundTrip()
{
    QFETCH(QString, label);
    QFETCH(int, width);
    QFETCH(bool, isSigned);
    QFETCH(double, scale);
    QFETCH(QString, unit);
    const VectorIndex original(label, quint8(width), isSigned, scale, unit, 3);
    const QByteArray bytes = write([&](QDataStream& s) { s << original; });

    VectorIndex* created = nullptr;
    auto in = reader(bytes);
    *in >> created;
    std::unique_ptr<VectorIndex> owner(created);
    QCOMPARE(in->status(), QDataStream::Ok);
    QVERIFY(in->atEnd());
    QCOMPARE(created->Label, label);
    QCOMPARE(int(created->ByteWidth), width);
    QCOMPARE(created->Signed, isSigned);
    QVERIFY(created->ScaleFactor == scale);
    QCOMPARE(created->Unit, unit);
    QCOMPARE(int(created->precision), -1);

    VectorIndex existing("old", 1, !isSigned, 9.0, "old", 7);
    auto in2 = reader(bytes);
    *in2 >> existing;
    QCOMPARE(in2->status(), QDataStream::Ok);
    QCOMPARE(existing.Label, label);
    QCOMPARE(int(existing.ByteWidth), width);
    QCOMPARE(existing.Signed, isSigned);
    QVERIFY(existing.ScaleFactor == scale);
    QCOMPARE(existing.Unit, unit);
    QCOMPARE(int(existing.precision), 7);
}

void TestVectorIndex::unitByVersion_data()
{
    QTest::addColumn<quint64>("version");
    QTest::addColumn<bool>("hasUnit");
    QTest::newRow("0") << quint64(0) << false;
    QTest::newRow("20161211") << quint64(20161211) << false;
    QTest::newRow("20161212") << quint64(20161212) << true;
    QTest::newRow("20190107") << quint64(20190107) << true;
    // Compared unsigned: a version with the top bit set is newer, not negative.
    QTest::newRow("top bit set") << quint64(0x8000000000000000ull) << true;
    QTest::newRow("all bits set") << ~quint64(0) << true;
}

// Records stored up to 20161211 end after the label: the reader reads nothing more, so the
// bytes of the enclosing record that follow are not taken for a unit.
void TestVectorIndex::unitByVersion()
{
    QFETCH(quint64, version);
    QFETCH(bool, hasUnit);
    const quint32 marker = 0xCAFEBABE;
    const QByteArray bytes = write([&](QDataStream& s) {
        s << version << quint8(2) << true << 1.5 << QString("L");
        if (hasUnit)
            s << QString("u");
        s << marker;
    });

    VectorIndex* created = nullptr;
    quint32 next = 0;
    auto in = reader(bytes);
    *in >> created >> next;
    std::unique_ptr<VectorIndex> owner(created);
    QCOMPARE(in->status(), QDataStream::Ok);
    QCOMPARE(next, marker);
    QCOMPARE(created->Label, QString("L"));
    QCOMPARE(created->Unit, hasUnit ? QString("u") : QString("-"));

    VectorIndex existing("x", 1, false, 1.0, "kept", -1);
    auto in2 = reader(bytes);
    *in2 >> existing >> next;
    QCOMPARE(next, marker);
    QCOMPARE(existing.Unit, hasUnit ? QString("u") : QString("kept"));
}

// A record cut anywhere shows in the stream status; the pointer reader still hands over its
// component (the caller frees it).
void TestVectorIndex::shortStreams()
{
    const QByteArray bytes = write([](QDataStream& s) { s << VectorIndex("Label", 2, true, 0.15, "uT", -1); });
    for (int cut = 0; cut < bytes.size(); ++cut) {
        VectorIndex* created = nullptr;
        auto in = reader(bytes.left(cut));
        *in >> created;
        std::unique_ptr<VectorIndex> owner(created);
        QVERIFY(created);
        QVERIFY2(in->status() != QDataStream::Ok, qPrintable(QString::number(cut)));
    }
}

// The list form is Qt's container form over the pointer records; the reader frees what it read
// when the data ends early or the count is damaged.
void TestVectorIndex::listForm()
{
    VectorIndex a("a", 4, true, 1.0, "-", -1);
    VectorIndex b("b", 1, false, 0.01, "m", 1);
    VectorIndex c("c", 8, true, -2.0, "s", 0);
    const QVector<VectorIndex*> list { &a, &b, &c };
    const QByteArray bytes = write([&](QDataStream& s) { VectorIndex::writeList(s, list); });
    QCOMPARE(bytes, write([&](QDataStream& s) { s << list; }));

    QVector<VectorIndex*> read;
    auto in = reader(bytes);
    QVERIFY(VectorIndex::readList(*in, &read));
    QCOMPARE(read.size(), 3);
    QCOMPARE(read[1]->Label, QString("b"));
    QCOMPARE(read[2]->ScaleFactor, -2.0);
    qDeleteAll(read);

    for (int cut = 0; cut < bytes.size(); ++cut) {
        QVector<VectorIndex*> partial;
        auto in = reader(bytes.left(cut));
        QVERIFY(!VectorIndex::readList(*in, &partial));
        QVERIFY(partial.isEmpty());
    }

    QByteArray hugeCount = bytes;
    hugeCount.replace(0, 4, QByteArray::fromHex("ffffffff"));
    QVector<VectorIndex*> damaged;
    auto in3 = reader(hugeCount);
    QVERIFY(!VectorIndex::readList(*in3, &damaged));
    QVERIFY(damaged.isEmpty());
    QCOMPARE(in3->status(), QDataStream::ReadPastEnd);
}

VELKOR_TEST_GUILESS_MAIN(TestVectorIndex)
#include "tst_vectorindex.moc"
