/*
 * Checks how an ellipsoid calibration fit is kept on disk: the exact bytes, a lossless way back,
 * one file for each pair of measurement id and unit serial, and a file cut short. Before each
 * test, init points the session settings at a new folder and leaves its path in m_base, from which
 * the tests build the paths they open directly. Records are read back in two ways: through a
 * prototype, which hands out a new object by signal, or by an object that loads its own file.
 */
#include "support/TestEnvironment.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Helper.h"

#include <QFile>
#include <QUrl>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

using VelkorTest::TestEnvironment;

namespace {

// Most significant byte first, as QDataStream writes integers by default: 0x5F becomes seven zero
// bytes and then 5f.
QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// The raw bits tell apart what a comparison of doubles calls equal, such as -0.0 and 0.0. Copying
// with memcpy avoids reading a double through an integer pointer, which C++ does not allow.
quint64 bitsOf(double d)
{
    quint64 bits = 0;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// A fit whose 24 values are all different, including values that only survive a bit-exact
// round trip (negative zero, a denormal, the largest double, a long fraction).
CalibrationDataMatrix::calibrationMatrixElipsoid sampleFit()
{
    CalibrationDataMatrix::calibrationMatrixElipsoid m;
    double* all[4] = { m.e_center, m.e_radii, m.e_eigenvecs, m.e_algebraic };
    const int sizes[4] = { 3, 3, 9, 9 };
    // n runs on across the four parts, so the values climb from -1.2 to 1.1 in steps of 0.1 and a
    // swapped element or part shows up.
    int n = 0;
    for (int part = 0; part < 4; ++part)
        for (int i = 0; i < sizes[part]; ++i)
            all[part][i] = (n++ + 1) * 0.1 - 1.3;
    // The special values go in after the loop, which writes all 24 elements and would overwrite
    // them.
    m.e_center[0] = -0.0;
    m.e_radii[1] = std::numeric_limits<double>::denorm_min();
    m.e_eigenvecs[4] = std::numeric_limits<double>::max();
    m.e_algebraic[8] = 1.0 / 3.0;
    return m;
}

} // namespace

class TestCalibrationDataMatrix : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileLayoutIsExact();
    void roundTripBitForBit();
    void sameUnitAndMeasurementShareOneFile();
    void shortFileLeavesNoObject();
    void debugPrint();

private:
    QString m_base;
};

void TestCalibrationDataMatrix::init()
{
    TestEnvironment::clearSettings();
    const QString folder = TestEnvironment::instance()->makeTempDir("storage");
    // The session list holds URLs as text and selectedSession is an index into it, so index 0
    // makes the new folder the base path, with a slash added.
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(folder).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    m_base = Helper::getInstance()->getBasePath();
    QCOMPARE(m_base, folder + "/");
}

void TestCalibrationDataMatrix::fileLayoutIsExact()
{
    const auto fit = sampleFit();
    CalibrationDataMatrix matrix(0x5F, 0xA1, fit);
    QCOMPARE(matrix.generateFileName(), QString("5f_a1"));
    QVERIFY(matrix.saveToDisk());

    QFile file(m_base + "Calibration/5f_a1.zdcdm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Three header words and 24 doubles of eight bytes each: 24 + 192 = 216.
    QCOMPARE(bytes.size(), 216);

    // The header is the format version, the measurement id and the unit serial, in that order.
    // Centre, radii, eigenvectors and algebraic form follow without padding or lengths between
    // them.
    QByteArray expected = be64(20190107) + be64(0x5F) + be64(0xA1);
    for (const double* part : { fit.e_center, fit.e_radii })
        for (int i = 0; i < 3; ++i)
            expected += be64(bitsOf(part[i]));
    for (const double* part : { fit.e_eigenvecs, fit.e_algebraic })
        for (int i = 0; i < 9; ++i)
            expected += be64(bitsOf(part[i]));
    QCOMPARE(bytes.toHex(), expected.toHex());
}

void TestCalibrationDataMatrix::roundTripBitForBit()
{
    const auto fit = sampleFit();
    QVERIFY(CalibrationDataMatrix(0x5F, 0xA1, fit).saveToDisk());

    // Loaded through a prototype, as the lookup of a unit's calibration does.
    CalibrationDataMatrix prototype;
    CalibrationDataMatrix* loaded = nullptr;
    QObject context; // the connections end with this test
    connect(&prototype, &CalibrationDataMatrix::loadedCalibrationDataMatrixFromDisk, &context,
            [&](CalibrationDataMatrix* m) { loaded = m; });
    QVERIFY(prototype.loadFileFromDisk(m_base + "Calibration/5f_a1.zdcdm", false));
    QVERIFY(loaded && loaded != &prototype);
    // The test takes over the object it was handed, so it is freed even when a later check returns
    // early.
    QScopedPointer<CalibrationDataMatrix> owner(loaded);
    QCOMPARE(loaded->getMeasurementId(), quint64(0x5F));
    QCOMPARE(loaded->getDeviceSerial(), quint64(0xA1));
    QVERIFY(loaded->isLoaded());

    double center[3], radii[3], eigen[9];
    loaded->getCenter(center);
    loaded->getRadii(radii);
    loaded->getEigenVecs(eigen);
    for (int i = 0; i < 3; ++i) {
        // Compared as bits because QCOMPARE on doubles is tolerant and would let a small loss of
        // precision pass.
        QCOMPARE(bitsOf(center[i]), bitsOf(fit.e_center[i]));
        QCOMPARE(bitsOf(radii[i]), bitsOf(fit.e_radii[i]));
    }
    for (int i = 0; i < 9; ++i)
        QCOMPARE(bitsOf(eigen[i]), bitsOf(fit.e_eigenvecs[i]));

    // The algebraic form has no accessor: saving the loaded record again gives the same bytes.
    QFile file(m_base + "Calibration/5f_a1.zdcdm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray first = file.readAll();
    file.close();
    QVERIFY(loaded->saveToDisk());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), first);
}

void TestCalibrationDataMatrix::sameUnitAndMeasurementShareOneFile()
{
    auto fit = sampleFit();
    QVERIFY(CalibrationDataMatrix(0x5F, 0xA1, fit).saveToDisk());
    fit.e_center[2] = 42.0;
    QVERIFY(CalibrationDataMatrix(0x5F, 0xA1, fit).saveToDisk());
    QVERIFY(CalibrationDataMatrix(0x60, 0xA1, fit).saveToDisk());
    // The second save replaced the first, as both ids were the same; only the changed measurement
    // id made a second file. entryList sorts by name, so 5f comes before 60.
    QCOMPARE(QDir(m_base + "Calibration").entryList(QDir::Files), (QStringList { "5f_a1.zdcdm", "60_a1.zdcdm" }));

    CalibrationDataMatrix reread(0x5F, 0xA1, {});
    QVERIFY(reread.loadSelfFromDisk());
    double center[3];
    reread.getCenter(center);
    QCOMPARE(center[2], 42.0);
}

void TestCalibrationDataMatrix::shortFileLeavesNoObject()
{
    QVERIFY(CalibrationDataMatrix(0x5F, 0xA1, sampleFit()).saveToDisk());
    const QString path = m_base + "Calibration/5f_a1.zdcdm";
    QFile file(path);
    // One byte less than the full 216, so only the last double is incomplete and everything before
    // it can still be read.
    QVERIFY(file.resize(215));

    CalibrationDataMatrix prototype;
    int announced = 0;
    QObject context; // the connections end with this test
    connect(&prototype, &CalibrationDataMatrix::loadedCalibrationDataMatrixFromDisk, &context,
            [&](CalibrationDataMatrix* m) { ++announced; delete m; });
    // Has to be set before the load; the test also fails if the announced message never comes.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + path));
    QVERIFY(!prototype.loadFileFromDisk(path, false));
    QCOMPARE(announced, 0);

    // Read into itself, a short file changes nothing.
    CalibrationDataMatrix own(0x5F, 0xA1, {});
    QTest::ignoreMessage(QtDebugMsg, qPrintable(" Failed to load data file: " + own.getAbsoluteFileName()));
    QVERIFY(!own.loadSelfFromDisk());
    double center[3];
    own.getCenter(center);
    // The OR is zero only if all three values are exactly +0.0; even a -0.0 would leave its sign
    // bit set.
    QCOMPARE(bitsOf(center[0]) | bitsOf(center[1]) | bitsOf(center[2]), quint64(0));
}

void TestCalibrationDataMatrix::debugPrint()
{
    CalibrationDataMatrix::calibrationMatrixElipsoid fit;
    fit.e_center[0] = 1.5;
    fit.e_center[1] = -2;
    fit.e_center[2] = 3;
    fit.e_radii[0] = 40;
    fit.e_radii[1] = 41;
    fit.e_radii[2] = 42.25;
    for (int i = 0; i < 9; ++i)
        fit.e_eigenvecs[i] = i;
    CalibrationDataMatrix matrix(1, 2, fit);
    // Whole numbers are expected without a decimal point, and each eigenvector element as a
    // message of its own, "0" to "8". The expected messages are the whole check: one that does not
    // arrive fails the test.
    QTest::ignoreMessage(QtDebugMsg, " calibrationDataMatrix Center: 1.5,-2,3");
    QTest::ignoreMessage(QtDebugMsg, " calibrationDataMatrix Radii: 40,41,42.25");
    QTest::ignoreMessage(QtDebugMsg, " calibrationDataMatrix eigenvecs: ");
    for (int i = 0; i < 9; ++i)
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QString::number(i)));
    matrix.debugPrint();
}

VELKOR_TEST_GUILESS_MAIN(TestCalibrationDataMatrix)
#include "tst_calibrationdatamatrix.moc"
