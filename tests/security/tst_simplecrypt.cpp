/*
 * Exercises SimpleCrypt's encrypt and decrypt calls against a fixed key, from exact output bytes
 * to round trips, altered input, a wrong or absent key and random garbage. The layout these checks
 * pin down is a version byte and a flags byte in the clear, then a chained body holding a random
 * byte, an optional checksum or hash, and the payload. The test functions share just the key
 * constant and create their own SimpleCrypt objects, so they do not depend on running order.
 * Expected warnings are announced before the call that prints them, because QtTest fails a test
 * whose announced message does not arrive.
 */
#include "support/TestEnvironment.h"

#include "Security/SimpleCrypt.h"

#include <QRandomGenerator>

class TestSimpleCrypt : public QObject
{
    Q_OBJECT
private slots:
    void knownVector();
    void layout_data();
    void layout();
    void roundTripAndRandomness();
    void tamper();
    void shortInputKeepsLastError();
    void wrongKeyFails();
    void noKey();
    void textForms();
    void garbageNeverCrashes();
    void hugeDeclaredSizeRefused();
};

// The fixed vector in knownVector and the byte form in hugeDeclaredSizeRefused are derived from
// this value, so all three must change together.
static const quint64 kKey = 0x0123456789ABCDEFull;

void TestSimpleCrypt::knownVector()
{
    SimpleCrypt c(kKey);
    c.setRandomByteSource([] { return quint8(0x5A); });
    const QByteArray cypher = c.encryptToByteArray(QByteArray("abc"));
    // Each body byte is plain ^ key byte (lowest first) ^ previous cypher byte. The random byte
    // gives 5a ^ ef = b5, e6 68 carry the checksum, and 'a' gives 61 ^ 89 ^ 68 = 80.
    QCOMPARE(cypher.toHex(' '), QByteArray("03 02 b5 e6 68 80 85 a3"));
    QCOMPARE(QString::fromLatin1(cypher.toBase64()), QString("AwK15miAhaM="));
    QCOMPARE(c.encryptToString(QString("abc")), QString("AwK15miAhaM="));
    QCOMPARE(c.decryptToString(QString("AwK15miAhaM=")), QString("abc"));
}

void TestSimpleCrypt::layout_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<int>("protection");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("extra"); // bytes beyond the stored payload

    QTest::newRow("empty, checksum") << QByteArray("") << int(SimpleCrypt::ProtectionChecksum) << 0x02 << 5;
    QTest::newRow("abc, checksum") << QByteArray("abc") << int(SimpleCrypt::ProtectionChecksum) << 0x02 << 5;
    QTest::newRow("abc, none") << QByteArray("abc") << int(SimpleCrypt::ProtectionNone) << 0x00 << 3;
    // 23 is version, flags and random byte plus a 20-byte hash; the checksum rows have 2 bytes in
    // its place, giving 5.
    QTest::newRow("abc, hash") << QByteArray("abc") << int(SimpleCrypt::ProtectionHash) << 0x04 << 23;
    QTest::newRow("1000 x, checksum") << QByteArray(1000, 'x') << int(SimpleCrypt::ProtectionChecksum) << 0x03 << 5;
}

void TestSimpleCrypt::layout()
{
    QFETCH(QByteArray, plain);
    QFETCH(int, protection);
    QFETCH(int, flags);
    QFETCH(int, extra);

    SimpleCrypt c(kKey);
    c.setIntegrityProtectionMode(SimpleCrypt::IntegrityProtectionMode(protection));
    const QByteArray cypher = c.encryptToByteArray(plain);
    QCOMPARE(c.lastError(), SimpleCrypt::ErrorNoError);
    QCOMPARE(int(quint8(cypher.at(0))), 3);
    QCOMPARE(int(quint8(cypher.at(1))), flags);
    // qCompress puts a 4-byte length before its data, and that prefix counts as payload here.
    const int payload = (flags & SimpleCrypt::CryptoFlagCompression) ? qCompress(plain, 9).size() : plain.size();
    QCOMPARE(cypher.size(), payload + extra);

    // The second object is not told the protection mode, so decoding has to take it from the flags
    // byte.
    SimpleCrypt d(kKey);
    const QByteArray back = d.decryptToByteArray(cypher);
    QCOMPARE(d.lastError(), SimpleCrypt::ErrorNoError);
    QCOMPARE(back, plain);
}

void TestSimpleCrypt::roundTripAndRandomness()
{
    SimpleCrypt c(kKey);
    const QByteArray a = c.encryptToByteArray(QByteArray("secret"));
    QByteArray b;
    // 255 of 256 random first bytes differ; a few tries make a false failure practically impossible.
    for (int i = 0; i < 8 && (b.isEmpty() || b == a); ++i)
        b = c.encryptToByteArray(QByteArray("secret"));
    QVERIFY(a != b);
    QCOMPARE(c.decryptToByteArray(a), QByteArray("secret"));
    QCOMPARE(c.decryptToByteArray(b), QByteArray("secret"));
}

void TestSimpleCrypt::tamper()
{
    SimpleCrypt c(kKey);
    const QByteArray cypher = c.encryptToByteArray(QByteArray("some secret text"));
    // Every single-bit flip after the chained random byte and checksum must be caught.
    for (int pos = 5; pos < cypher.size(); ++pos) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray bad = cypher;
            // Decoding XORs each byte with the cypher byte before it, so a flip at position 5
            // damages decoded bytes 5 and 6 but leaves the checksum at 3 and 4 intact.
            bad[pos] = char(bad.at(pos) ^ (1 << bit));
            // A new object per flip keeps an error code from an earlier round from satisfying the
            // check.
            SimpleCrypt d(kKey);
            QVERIFY(d.decryptToByteArray(bad).isEmpty());
            QCOMPARE(d.lastError(), SimpleCrypt::ErrorIntegrityFailed);
        }
    }
    QByteArray badVersion = cypher;
    badVersion[0] = 2;
    SimpleCrypt d(kKey);
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    QVERIFY(d.decryptToByteArray(badVersion).isEmpty());
    QCOMPARE(d.lastError(), SimpleCrypt::ErrorUnknownVersion);
}

void TestSimpleCrypt::shortInputKeepsLastError()
{
    SimpleCrypt c(kKey);
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    c.decryptToByteArray(QByteArray("\x07\x02\x03", 3));
    QCOMPARE(c.lastError(), SimpleCrypt::ErrorUnknownVersion);
    // Two bytes hold a valid version and flags but no body. The result is empty and the code from
    // the previous call stays, which is why the same object is reused.
    QVERIFY(c.decryptToByteArray(QByteArray("\x03\x02", 2)).isEmpty());
    QCOMPARE(c.lastError(), SimpleCrypt::ErrorUnknownVersion);
}

void TestSimpleCrypt::wrongKeyFails()
{
    SimpleCrypt c(kKey);
    const QByteArray cypher = c.encryptToByteArray(QByteArray("password"));
    SimpleCrypt other(0x1122334455667788ull);
    QVERIFY(other.decryptToByteArray(cypher).isEmpty());
    // The chaining cancels out under a wrong key, leaving each body byte off by the XOR of the two
    // key bytes, such as ef ^ 88 = 67 for the first. The checksum comparison exposes this.
    QCOMPARE(other.lastError(), SimpleCrypt::ErrorIntegrityFailed);
}

void TestSimpleCrypt::noKey()
{
    SimpleCrypt c;
    QVERIFY(!c.hasKey());
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(c.encryptToByteArray(QByteArray("x")).isNull());
    QCOMPARE(c.lastError(), SimpleCrypt::ErrorNoKeySet);
    // One ignoreMessage covers one warning, so the second call needs its own.
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QVERIFY(c.encryptToString(QByteArray("x")).isNull());
}

void TestSimpleCrypt::textForms()
{
    SimpleCrypt c(kKey);
    const QString text = QString::fromUtf8("grüße ✓");
    const QString cypher = c.encryptToString(text);
    QCOMPARE(QByteArray::fromBase64(cypher.toLatin1()).toBase64(), cypher.toLatin1());
    QCOMPARE(c.decryptToString(cypher), text);
    QCOMPARE(QString::fromUtf8(c.decryptToByteArray(cypher)), text);
}

void TestSimpleCrypt::garbageNeverCrashes()
{
    // Silences the warnings that rejected inputs print; the previous handler is put back after the
    // loop.
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The constant seed makes the inputs the same on every run, so a failure can be reproduced.
    QRandomGenerator rng(42);
    for (int i = 0; i < 20000; ++i) {
        QByteArray garbage(int(rng.bounded(64)), Qt::Uninitialized);
        for (char& ch : garbage)
            ch = char(rng.bounded(256));
        // About half the inputs get the valid version byte, and below about half get flags from 0
        // to 7, so that many pass the header check and reach the body decoding.
        if (!garbage.isEmpty() && rng.bounded(2))
            garbage[0] = 3;
        if (garbage.size() > 1 && rng.bounded(2))
            garbage[1] = char(rng.bounded(8));
        SimpleCrypt c(kKey);
        c.decryptToByteArray(garbage);
    }
    qInstallMessageHandler(previous);
}

void TestSimpleCrypt::hugeDeclaredSizeRefused()
{
    // A compressed value without integrity field whose length prefix claims 2 GiB.
    SimpleCrypt c(kKey);
    c.setIntegrityProtectionMode(SimpleCrypt::ProtectionNone);
    c.setCompressionMode(SimpleCrypt::CompressionAlways);
    QByteArray cypher = c.encryptToByteArray(QByteArray(100, 'a'));
    // Rebuild the body with a forged size: unchain, patch, chain again.
    const QByteArray keyParts = QByteArray::fromHex("efcdab8967452301");
    QByteArray body = cypher.mid(2);
    char last = 0;
    // The original cypher byte is saved before being overwritten, since the next position is
    // chained to it.
    for (int p = 0; p < body.size(); ++p) {
        const char ch = body.at(p);
        body[p] = char(ch ^ last ^ keyParts.at(p % 8));
        last = ch;
    }
    // The prefix is big-endian, so 00 00 00 64 (100) becomes 7f 00 00 64, or 2130706532 bytes.
    body[1] = char(0x7F); // size prefix follows the random byte
    last = 0;
    for (int p = 0; p < body.size(); ++p) {
        body[p] = char(body.at(p) ^ keyParts.at(p % 8) ^ last);
        // When chaining, the byte carried forward is the newly written one.
        last = body.at(p);
    }
    cypher = cypher.left(2) + body;
    QVERIFY(c.decryptToByteArray(cypher).isEmpty());
    QCOMPARE(c.lastError(), SimpleCrypt::ErrorIntegrityFailed);
}

VELKOR_TEST_GUILESS_MAIN(TestSimpleCrypt)
#include "tst_simplecrypt.moc"
