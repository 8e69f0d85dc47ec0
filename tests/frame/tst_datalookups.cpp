// The helper's data lookups: labels and firmware of units through the unit list, the host's own
// serial, address texts, firmware revision stamps, flash page counts, clearing a track and the
// newest calibration of a unit in the calibration folder.
#include "support/TestEnvironment.h"

#include "Datalayer/CalibrationDataMatrix.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/FlashAddress.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "tracks/TrackFixtures.h"

#include <QBluetoothAddress>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QVector3D>

#include <memory>

using VelkorTest::TestEnvironment;

namespace {

// Fixed UTC base for the file times, so the expected moments depend neither on the clock nor on
// the time zone of the machine.
const QDateTime kBase(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);

// A calibration file of (measurement, serial) whose centre x tells it apart, modified at `time`.
void writeCalibration(quint64 measurement, quint64 serial, double centreX, const QDateTime& time)
{
    CalibrationDataMatrix::calibrationMatrixElipsoid fit;
    fit.e_center[0] = centreX;
    CalibrationDataMatrix record(measurement, serial, fit);
    // A failing QVERIFY returns from this helper only, which must therefore be void; the failure
    // is still recorded for the running test.
    QVERIFY(record.saveToDisk());
    QFile file(record.getAbsoluteFileName());
    // The time is set after saving because writing the record would renew it. setFileTime() needs
    // an open file, and ReadWrite opens it without truncating the saved record.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

double centreX(const CalibrationDataMatrix& record)
{
    double centre[3];
    record.getCenter(centre);
    return centre[0];
}

} // namespace

class TestDataLookups : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again before each data row. Calibration
    // files written for one row must not reach the next, or "no file at all" would find some.
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
    }

    void serialAndAddressTexts()
    {
        // 336699 is 0x5233b, and the text form is that number in lowercase hex without a prefix.
        QCOMPARE(VelkorHelper::getMobileDeviceSerial(), quint64(336699));
        QCOMPARE(VelkorHelper::getMobileDeviceSerialString(), QString("5233b"));
        // The address is printed as one hex number, so colons go and leading zeros vanish:
        // 00:1A:7D... becomes 1a7d... and a null address becomes "0".
        QCOMPARE(VelkorHelper::StringFromBTaddress(QBluetoothAddress("00:1A:7D:DA:71:13")), QString("1a7dda7113"));
        QCOMPARE(VelkorHelper::StringFromBTaddress(QBluetoothAddress("FF:FF:FF:FF:FF:FF")), QString("ffffffffffff"));
        QCOMPARE(VelkorHelper::StringFromBTaddress(QBluetoothAddress()), QString("0"));
    }

    void firmwareRevision_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<quint64>("revision");
        // The stamp is the first twelve characters, here 170704000001; what follows is cut off.
        // The number exceeds 32 bits, hence quint64.
        QTest::newRow("stamp and model code") << "170704000001B4MT" << quint64(170704000001);
        QTest::newRow("stamp only") << "191231235959" << quint64(191231235959);
        QTest::newRow("unit not known") << "DEVICE_OFFLINE" << quint64(0);
        QTest::newRow("empty") << "" << quint64(0);
        // The eleventh character is a capital O. One bad character inside the stamp makes the
        // whole revision 0, not the value of the digits before it.
        QTest::newRow("letter among the digits") << "1707040000O1B4MT" << quint64(0);
        // Number parsers often accept a leading sign or blank, so this row and the next require a
        // digit in all twelve places.
        QTest::newRow("sign") << "+70704000001B4MT" << quint64(0);
        QTest::newRow("blank") << " 70704000001B4MT" << quint64(0);
    }

    void firmwareRevision()
    {
        QFETCH(QString, firmware);
        QFETCH(quint64, revision);
        QCOMPARE(VelkorHelper::firmwareRevision(firmware), revision);
    }

    void pageNumbers_data()
    {
        QTest::addColumn<int>("lun");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("page");
        QTest::addColumn<quint32>("pages");
        // The expected values follow (lun + 1) * 262144 + (block + 1) * 64 + page + 1, where
        // 262144 is 4096 blocks of 64 pages. For the first page that is 262144 + 64 + 1 = 262209.
        QTest::newRow("first page") << 0 << 0 << 0 << quint32(262209);
        QTest::newRow("next block") << 0 << 1 << 0 << quint32(262273);
        QTest::newRow("next page") << 0 << 0 << 1 << quint32(262210);
        QTest::newRow("second logical unit") << 1 << 0 << 0 << quint32(524353);
        // Highest block and page of the second unit: 2 * 262144 + 4096 * 64 + 64 = 786496.
        QTest::newRow("last page of the flash") << 1 << 4095 << 63 << quint32(786496);
    }

    void pageNumbers()
    {
        QFETCH(int, lun);
        QFETCH(int, block);
        QFETCH(int, page);
        QFETCH(quint32, pages);
        QCOMPARE(VelkorHelper::getAbsolutePagesNumberFromAddress(FlashAddress(quint8(lun), quint16(block), quint8(page))),
                 pages);
    }

    void trackLabelsAndClearing()
    {
        QCOMPARE(VelkorHelper::trackLabelFromID(Track::USER_TAG_ONE), QString("User Tag One"));

        std::unique_ptr<Track> track(TrackFixtures::makeTrack(Track::MS5637_PRESS, 2));
        for (quint32 n = 1; n <= 5; ++n)
            track->addScalarSample(n, double(n));
        // The samples must reach the disk first, otherwise there would be no chunk folder whose
        // removal could be checked.
        QVERIFY(track->saveToDisk());
        QVERIFY(QDir(track->chunkFolder()).exists());
        VelkorHelper::clearTrackSamples(track.get());
        QCOMPARE(track->getNumberOfSamples(), quint32(0));
        QVERIFY(!QDir(track->chunkFolder()).exists());
        // A null track must be accepted and ignored; the test passes by not crashing here.
        VelkorHelper::clearTrackSamples(nullptr);
    }

    void playerLocationSignalCarriesIdAndLocation()
    {
        QSignalSpy spy(VelkorHelper::getInstance(), SIGNAL(playerLocationChanged(quint64, QVector3D)));
        // The signal is looked up by its text at run time, so a changed signature shows up here
        // and not at compile time.
        QVERIFY(spy.isValid());
        // The spy records the emission synchronously, so no event loop is needed. 3.5 has an exact
        // float form and compares equal.
        emit VelkorHelper::getInstance()->playerLocationChanged(0xabc, QVector3D(1, 2, 3.5));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().at(0).value<quint64>(), quint64(0xabc));
        QCOMPARE(spy.first().at(1).value<QVector3D>(), QVector3D(1, 2, 3.5));
    }

    // Files are named <measurement>_<serial>; the lookup is for serial 7b.
    void latestCalibration_data()
    {
        QTest::addColumn<QStringList>("files"); // "<measurement>_<serial>:<centre x>:<minutes after base>"
        QTest::addColumn<double>("expectedCentre");
        QTest::addColumn<int>("expectedMinutes"); // -1: no file, date left as it was
        QTest::newRow("newest of two") << QStringList({ "1_7b:1:10", "2_7b:2:20" }) << 2.0 << 20;
        QTest::newRow("newest need not be the last named") << QStringList({ "1_7b:1:30", "2_7b:2:20" }) << 1.0 << 30;
        // "a7b" ends in "7b" and its file is newer, so matching the end of the file name instead
        // of the whole serial would pick centre 9.
        QTest::newRow("serial ending alike is another unit") << QStringList({ "1_a7b:9:50", "2_7b:2:20" }) << 2.0 << 20;
        // Here 7b is the measurement of unit 1. Only the part after the underscore may decide,
        // which leaves a_7b with centre 3.
        QTest::newRow("measurement ending in the serial") << QStringList({ "7b_1:9:50", "a_7b:3:5" }) << 3.0 << 5;
        QTest::newRow("only other units") << QStringList({ "1_a7b:9:50", "1_7bc:8:40" }) << 0.0 << -1;
        QTest::newRow("no file at all") << QStringList() << 0.0 << -1;
    }

    void latestCalibration()
    {
        QFETCH(QStringList, files);
        QFETCH(double, expectedCentre);
        QFETCH(int, expectedMinutes);
        for (const QString& f : files) {
            // "1_7b:1:10" gives measurement 1, serial 0x7b, centre x 1 and a modification time of
            // 08:10 UTC.
            const QStringList parts = f.split(':');
            const QStringList ids = parts.at(0).split('_');
            writeCalibration(Helper::quint64FromHexString(ids.at(0)), Helper::quint64FromHexString(ids.at(1)),
                             parts.at(1).toDouble(), kBase.addSecs(60 * parts.at(2).toInt()));
        }
        // A recognisable start value: if it is still there after the call, the lookup did not
        // write the date.
        const QDateTime untouched(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
        QDateTime date = untouched;
        // The caller owns the returned record. It is non-null even without a match; serial 0 and
        // centre 0 then mark it as empty.
        std::unique_ptr<CalibrationDataMatrix> record(VelkorHelper::getLatestCalibration(0x7b, &date));
        QVERIFY(record);
        QCOMPARE(centreX(*record), expectedCentre);
        if (expectedMinutes < 0) {
            QCOMPARE(date, untouched);
            QCOMPARE(record->getDeviceSerial(), quint64(0));
        } else {
            QCOMPARE(date.toUTC(), kBase.addSecs(60 * expectedMinutes));
            QCOMPARE(record->getDeviceSerial(), quint64(0x7b));
        }
        // The date is optional.
        record.reset(VelkorHelper::getLatestCalibration(0x7b, nullptr));
        QCOMPARE(centreX(*record), expectedCentre);
    }

    void unitLabelAndFirmwareBySerial()
    {
        VelkorHelper* helper = VelkorHelper::getInstance();
        // Without a unit list every unit is unknown.
        QCOMPARE(helper->getDeviceLabel(0x1a2b), QString("1a2b"));
        QCOMPARE(helper->getDeviceFw(0x1a2b), QString("DEVICE_OFFLINE"));

        DevicesModel units;
        // The list is given the address of this object, so the later setFirmware() is seen through
        // the helper without adding the unit again.
        VereravuZuvoro unit(0x1a2c, "AB");
        unit.setFirmware("170704000001B4MT");
        units.prependItem(&unit);
        helper->setDevicesModel(&units);
        // The helper outlives this test, so it must drop its pointer to the local list even when a
        // QCOMPARE returns early. Declared last, the guard runs before unit and units are
        // destroyed.
        const auto release = qScopeGuard([helper] { helper->setDevicesModel(nullptr); });

        QCOMPARE(helper->getDeviceLabel(0x1a2c), QString("Rivedore 1a2c"));
        // The serial text is read as hex in either case, while the label prints it in lowercase.
        QCOMPARE(helper->getDeviceLabelBySerialString("1A2C"), QString("Rivedore 1a2c"));
        QCOMPARE(helper->getDeviceFw(0x1a2c), QString("170704000001B4MT"));
        QCOMPARE(helper->getDeviceFwRevision(0x1a2c), quint64(170704000001));
        unit.setFirmware("0");
        QCOMPARE(helper->getDeviceFwRevision(0x1a2c), quint64(0));

        // The log names the serial in decimal: 0x1a2b is 6699. The expectation must be set before
        // the call, and the test fails if the message never comes.
        QTest::ignoreMessage(QtDebugMsg, "Device with serial 6699 not found.");
        QCOMPARE(helper->getDeviceLabel(0x1a2b), QString("1a2b"));
        // A text that is no number stands for serial 0.
        QTest::ignoreMessage(QtDebugMsg, "Device with serial 0 not found.");
        QCOMPARE(helper->getDeviceLabelBySerialString("unit"), QString("0"));
        QTest::ignoreMessage(QtDebugMsg, "Device with serial 153 not found.");
        QCOMPARE(helper->getDeviceFw(0x99), QString("DEVICE_OFFLINE"));
        // Each ignoreMessage() covers one message, so the second lookup of 0x99 needs its own.
        QTest::ignoreMessage(QtDebugMsg, "Device with serial 153 not found.");
        QCOMPARE(helper->getDeviceFwRevision(0x99), quint64(0));
    }

    void latestCalibrationWithoutStorage()
    {
        // With an empty session list there is no folder to search. The lookup must still return a
        // record and leave the default-constructed date invalid.
        Helper::getInstance()->setSetting("sessions", QStringList());
        QDateTime date;
        std::unique_ptr<CalibrationDataMatrix> record(VelkorHelper::getLatestCalibration(0x7b, &date));
        QVERIFY(record);
        QVERIFY(!date.isValid());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestDataLookups)
#include "tst_datalookups.moc"
