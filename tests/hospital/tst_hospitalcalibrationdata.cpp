// The bed calibration record: its file name and bytes, damaged files that must not load, and the
// lookup of a bed's newest record by serial and file date.
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include "Lintra/Datalayer/HospitalCalibrationData.h"
#include "VelkorHelper.h"

#include <QFile>
#include <QtTest/QtTest>

#include <memory>

using namespace VelkorTest;

namespace {

// The record as the format lays it out, built byte by byte.
QByteArray record(quint64 version, quint64 measurement, quint64 serial, quint32 count, const QVector<double>& offsets)
{
    QByteArray bytes = bigEndian64(version) + bigEndian64(measurement) + bigEndian64(serial) + bigEndian32(count);
    for (double d : offsets)
        bytes += bigEndianDouble(d);
    return bytes;
}

const QVector<double> kOffsets { 1001.25, -2.5, 0.0, 3e6, -0.0, 1.0 / 3.0, 7.0, -8388608.0 };
constexpr quint64 kMeasurement = 0x75BCD15;
constexpr quint64 kBed = 0x7B;

bool writeDated(const QString& path, const QByteArray& bytes, const QDateTime& modified)
{
    return writeFile(path, bytes) && setModified(path, modified);
}

using Record = std::unique_ptr<HospitalCalibrationData>;

} // namespace

class TestHospitalCalibrationData : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        QVERIFY(VelkorHelper::assureDirectoryExists(VelkorHelper::getCalibrationPath()));
    }

    void fileBytes_data();
    void fileBytes();
    void damagedFiles_data();
    void damagedFiles();
    void newestRecordOfTheBed();
};

// Eight offsets: "75bcd15_7b.kqcdm", 92 bytes; no offsets: the count 0 and 28 bytes. Read back
// through the lookup, every value is the same bit for bit.
void TestHospitalCalibrationData::fileBytes_data()
{
    QTest::addColumn<QVector<double>>("offsets");
    QTest::addColumn<int>("size");
    QTest::newRow("eight offsets") << kOffsets << 92;
    QTest::newRow("no offsets") << QVector<double>() << 28;
}

void TestHospitalCalibrationData::fileBytes()
{
    QFETCH(QVector<double>, offsets);
    QFETCH(int, size);
    HospitalCalibrationData written(kMeasurement, kBed, offsets);
    QCOMPARE(written.generateFileName(), QString("75bcd15_7b"));
    QCOMPARE(written.entityName(), QString("HospitalCalibrationData"));
    QVERIFY(written.displayName().isEmpty());
    QVERIFY(written.saveToDisk());

    QFile file(VelkorHelper::getCalibrationPath() + "75bcd15_7b.kqcdm");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), size);
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("00 00 00 00 01 34 13 9b"));
    QCOMPARE(bytes, record(20190107, kMeasurement, kBed, quint32(offsets.size()), offsets));

    QDateTime date;
    Record read(VelkorHelper::getLatestHospitalCalibration(kBed, &date));
    QVERIFY(read->isLoaded());
    QCOMPARE(date, QFileInfo(file).lastModified());
    QCOMPARE(read->getMeasurementId(), kMeasurement);
    QCOMPARE(read->getDeviceSerial(), kBed);
    const QVector<double> back = read->getMatrix();
    QCOMPARE(back.size(), offsets.size());
    for (int i = 0; i < offsets.size(); ++i)
        QCOMPARE(bigEndianDouble(back.at(i)), bigEndianDouble(offsets.at(i)));
}

// A file shorter than its count promises, or with a count beyond the bytes left, does not load:
// the lookup's record keeps eight zeros and the date stays unset. Another version word loads.
void TestHospitalCalibrationData::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    const QByteArray full = record(20190107, kMeasurement, kBed, 8, kOffsets);
    QTest::newRow("cut after the count") << full.left(28) << false;
    QTest::newRow("cut inside an offset") << full.left(60) << false;
    QTest::newRow("cut inside the ids") << full.left(20) << false;
    QTest::newRow("count beyond the bytes left") << record(20190107, kMeasurement, kBed, 9, kOffsets) << false;
    QTest::newRow("huge count") << record(20190107, kMeasurement, kBed, 0xFFFFFFFFu, kOffsets) << false;
    QTest::newRow("other version word") << record(42, kMeasurement, kBed, 8, kOffsets) << true;
}

void TestHospitalCalibrationData::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    const QDateTime modified = QDateTime::currentDateTime().addSecs(-60);
    QVERIFY(writeDated(VelkorHelper::getCalibrationPath() + "75bcd15_7b.kqcdm", bytes, modified));

    QDateTime date;
    Record read(VelkorHelper::getLatestHospitalCalibration(kBed, &date));
    QCOMPARE(read->isLoaded(), loads);
    QCOMPARE(date.isValid(), loads);
    QCOMPARE(read->getMatrix(), loads ? kOffsets : QVector<double>(8, 0.0));
    QCOMPARE(read->getMeasurementId(), loads ? kMeasurement : 0);
}

// The newest file of serial 7b by modification time; a file of serial a7b, however new, is
// another bed's. Without a file: eight zeros, no date.
void TestHospitalCalibrationData::newestRecordOfTheBed()
{
    const QString folder = VelkorHelper::getCalibrationPath();
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime date = now.addYears(-1);
    Record none(VelkorHelper::getLatestHospitalCalibration(kBed, &date));
    QVERIFY(!none->isLoaded());
    QCOMPARE(none->getMatrix(), QVector<double>(8, 0.0));
    QCOMPARE(date, now.addYears(-1));

    const QVector<double> older(8, 1.0);
    const QVector<double> newer(8, 2.0);
    const QVector<double> otherBed(8, 3.0);
    QVERIFY(writeDated(folder + "1_7b.kqcdm", record(20190107, 1, kBed, 8, older), now.addSecs(-300)));
    QVERIFY(writeDated(folder + "2_7b.kqcdm", record(20190107, 2, kBed, 8, newer), now.addSecs(-200)));
    QVERIFY(writeDated(folder + "3_a7b.kqcdm", record(20190107, 3, 0xA7B, 8, otherBed), now.addSecs(-100)));
    QVERIFY(writeDated(folder + "4_7b.zdcdm", QByteArray(200, '\0'), now.addSecs(-50)));

    Record read(VelkorHelper::getLatestHospitalCalibration(kBed, &date));
    QVERIFY(read->isLoaded());
    QCOMPARE(read->getMeasurementId(), quint64(2));
    QCOMPARE(read->getMatrix(), newer);
    QCOMPARE(date, QFileInfo(folder + "2_7b.kqcdm").lastModified());
}

VELKOR_TEST_GUILESS_MAIN(TestHospitalCalibrationData)
#include "tst_hospitalcalibrationdata.moc"
