// CSV export: number cells, file names, the generic export's header, rows and lookups, clock
// times in every time format, fixed-width files, separate files, the bed exporter's file (read back with Python's csv module), failures reported as such,
// and the measurement controller's requests.
#include "Controller/MeasurementController.h"
#include "DefaultSettings.h"
#include "Datalayer/Exporters/BrixoExporter.h"
#include "Datalayer/Exporters/Exporter.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr quint64 kUnit = 0xa1;
const QDateTime kStart = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));

QStringList exportFiles()
{
    return QDir(VelkorHelper::getExportPath()).entryList({ "*.csv" }, QDir::Files, QDir::Name);
}

QList<QByteArray> fileLines(const QString& name)
{
    QFile f(VelkorHelper::getExportPath() + name);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = f.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The last progress report of the I/O channel.
struct ProgressWatch
{
    QSignalSpy spy { NotificationHub::instance(), &NotificationHub::progressIO };
    QString lastText() const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }
    double lastValue() const { return spy.isEmpty() ? 0.0 : spy.last().at(1).toDouble(); }
};

} // namespace

class TestExporter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        DefaultSettings::setupDefaultSettings();
        Helper::getInstance()->setSetting("dateFormat", "yyyy.MM.dd");
        Helper::getInstance()->setSetting("timeFormat", "hh:mm:ss");
    }
    void cleanup()
    {
        for (Measurement* m : qAsConst(owned)) {
            m->unloadAllData();
            delete m;
        }
        owned.clear();
    }

    void numberCells_data();
    void numberCells();
    void fileNameIsSanitised_data();
    void fileNameIsSanitised();
    void longNamesStillWriteTheirFile_data();
    void longNamesStillWriteTheirFile();
    void genericFileHeaderAndRows();
    void rowsAndLookups_data();
    void rowsAndLookups();
    void cellsWithoutASampleStayEmpty();
    void sampleTimeKeepsItsMillisecondsWithItsSeconds_data();
    void sampleTimeKeepsItsMillisecondsWithItsSeconds();
    void fixedWidthColumnsHoldTheirWidestCell();
    void separateFilesNeverOverwriteEachOther();
    void bedExportOfADay();
    void failedFileIsReportedAsFailure();
    void controllerRequests();

private:
    // A type-0 measurement with its units' label and start time, owned by the test.
    Measurement* measurement(const QString& label, int type = 0)
    {
        auto* m = new Measurement(nullptr, Measurement::generateNewMeasurementId());
        m->setLabel(label);
        m->setStartTime(kStart);
        m->setSamplingRate(20);
        m->setMeasurementType(type);
        owned.append(m);
        return m;
    }
    // Runs the measurement's export and waits for its end.
    bool exportAndWait(Measurement* m, QSet<quint64> units = {}, QSet<int> tracks = {})
    {
        QSignalSpy done(m, &Measurement::allExportsDone);
        m->Export(units, tracks);
        return done.count() > 0 || done.wait(20000);
    }
    TrackFixtures::TrackThread trackThread;
    QList<Measurement*> owned;
};

void TestExporter::numberCells_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("1.5") << 1.5 << false << QByteArray("1.5000");
    QTest::newRow("1.5 fixed") << 1.5 << true << QByteArray("0000001.5000");
    QTest::newRow("-3.25 fixed") << -3.25 << true << QByteArray("-000003.2500");
    QTest::newRow("-3.25") << -3.25 << false << QByteArray("-3.2500");
    QTest::newRow("rounded") << 2.00006 << false << QByteArray("2.0001");
    QTest::newRow("wider than the field") << 123456789.5 << true << QByteArray("123456789.5000");
    QTest::newRow("zero") << 0.0 << false << QByteArray("0.0000");
}

void TestExporter::numberCells()
{
    QFETCH(double, value);
    QFETCH(bool, fixed);
    QFETCH(QByteArray, text);
    QCOMPARE(Exporter::formatNumber(value, 4, fixed, 12), text);
    QCOMPARE(Exporter::formatInteger(42, true, 12), QByteArray("000000000042"));
    QCOMPARE(Exporter::formatInteger(42, false, 12), QByteArray("42"));
}

void TestExporter::fileNameIsSanitised_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("blanks, dots and colons") << "Night 2: ward.3" << "Night_2_ward3_2026-03-04_05-06-07_";
    QTest::newRow("empty label") << "" << "-_2026-03-04_05-06-07_";
    QTest::newRow("path characters") << "../../etc/x" << "etcx_2026-03-04_05-06-07_";
}

void TestExporter::fileNameIsSanitised()
{
    QFETCH(QString, label);
    QFETCH(QString, name);
    Measurement* m = measurement(label);
    m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
    QVERIFY(exportAndWait(m));
    const QStringList files = exportFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(name), qPrintable(files.first()));
    QVERIFY2(files.first().endsWith("_a1.csv"), qPrintable(files.first()));
}

void TestExporter::longNamesStillWriteTheirFile_data()
{
    QTest::addColumn<int>("labelLength");
    QTest::addColumn<bool>("separate");
    QTest::newRow("280 characters") << 280 << false;
    QTest::newRow("280 characters, a file per track") << 280 << true;
    QTest::newRow("a name just too long") << 230 << false;
}

// A measurement whose name (stored by an earlier version, which took any length) makes a file
// name longer than a file system takes: the name gives way, the rest of the file name (start,
// unit, track) stays, and the file is written.
void TestExporter::longNamesStillWriteTheirFile()
{
    QFETCH(int, labelLength);
    QFETCH(bool, separate);
    Helper::getInstance()->setSetting("Exporter/exportSeparateCSVFiles", separate);
    Helper::getInstance()->setSetting("Exporter/exportSingleCSVFile", !separate);
    Measurement* m = measurement(QString(labelLength, QLatin1Char('w')));
    m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
    ProgressWatch progress;
    QVERIFY(exportAndWait(m));
    QCOMPARE(progress.lastText(), QString("Done Exporting measurement"));
    const QStringList files = exportFiles();
    QCOMPARE(files.size(), 1);
    const QString file = files.first();
    QVERIFY2(file.toUtf8().size() <= 255, qPrintable(QString::number(file.size())));
    QVERIFY2(file.startsWith("wwwww") && file.contains("_2026-03-04_05-06-07_"), qPrintable(file));
    QVERIFY2(file.endsWith(separate ? "_a1_" + Track::TrackSettingsFromId(Track::MPU9250_ACC_Y_RAW).VarName + ".csv"
                                    : "_a1.csv"),
             qPrintable(file));
    QCOMPARE(fileLines(file).value(3), QByteArray("Label:\t" + QByteArray(labelLength, 'w') + "\r"));
}

// Default settings: one file per unit, metadata block, tab-separated header of SampleNr, Second,
// Date and one cell per scalar track or vector component, every line ending in a tab and CR LF;
// a VariantMap cell lists its keys in order.
void TestExporter::genericFileHeaderAndRows()
{
    Measurement* m = measurement("Lab");
    m->addDeviceToMeasurement(kUnit);
    Track* scalar = m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0);
    scalar->addScalarSample(40, 1.5);
    Track* vector = m->AddTrackFromID(kUnit, Track::MPU9250_ACC_XYZ_RAW, 0);
    vector->AddVectorSample(40, QList<double> { 1, -2, 3.25 });
    Track* notes = m->AddTrackFromID(kUnit, Track::USER_TAG_ONE, 0);
    notes->AddVariantMapSample(41, { { "b", 2 }, { "a", "x" } });
    QVERIFY(exportAndWait(m));
    const QList<QByteArray> lines = fileLines(exportFiles().value(0));
    QCOMPARE(lines.size(), 8 + 1 + 2);
    QCOMPARE(lines.at(0), QByteArray("--------------------------\r"));
    QCOMPARE(lines.at(3), QByteArray("Label:\tLab\r"));
    QCOMPARE(lines.at(4), QByteArray("Date:\t2026.03.04 05:06:07\r"));
    QCOMPARE(lines.at(5), QByteArray("Sensor:\ta1\r"));
    QCOMPARE(lines.at(6), QByteArray("Sampling rate:\t20Hz\r"));
    const QList<QByteArray> header = lines.at(8).split('\t');
    QCOMPARE(header.mid(0, 3), (QList<QByteArray> { "SampleNr", "Second", "Date" }));
    QCOMPARE(header.size(), 3 + 1 + 3 + 1 + 1);
    QCOMPARE(header.last(), QByteArray("\r"));
    QCOMPARE(lines.at(9), QByteArray("40\t2\t2026.03.04 05:06:09\t1.5000\t1.0000\t-2.0000\t3.2500\t\"\"\t\r"));
    // Sample 41: the scalar and vector lookups take sample 40 within their tolerance.
    QVERIFY2(lines.at(10).endsWith("\t\"a: x, b: 2\"\t\r"), lines.at(10).constData());
}

// Row numbers of the non-sparse walk and the lookups behind each row, with and without empty lines.
void TestExporter::rowsAndLookups_data()
{
    QTest::addColumn<bool>("emptyLines");
    QTest::addColumn<quint16>("step");
    QTest::addColumn<qint64>("tolerance");
    QTest::addColumn<QByteArrayList>("rows");
    QTest::newRow("tolerance 10, every row") << true << quint16(1) << qint64(10)
                                             << QByteArrayList { "100\t7.0000", "103\t7.0000", "109\t7.0000",
                                                                 "110\t8.0000", "112\t8.0000" };
    QTest::newRow("tolerance 3, found rows only")
        << false << quint16(1) << qint64(3)
        << QByteArrayList { "100\t7.0000", "101\t7.0000", "102\t7.0000", "110\t8.0000", "111\t8.0000", "112\t8.0000" };
    // A row without a sample within the tolerance leaves the track's cell empty.
    QTest::newRow("tolerance 3, empty rows too") << true << quint16(1) << qint64(3)
                                                 << QByteArrayList { "103\t", "109\t" };
    QTest::newRow("step 128 from 100 starts at 128") << true << quint16(128) << qint64(10) << QByteArrayList {};
}

void TestExporter::rowsAndLookups()
{
    QFETCH(bool, emptyLines);
    QFETCH(quint16, step);
    QFETCH(qint64, tolerance);
    QFETCH(QByteArrayList, rows);
    Helper::getInstance()->setSetting("Exporter/exportEmptyLines", emptyLines);
    Helper::getInstance()->setSetting("Exporter/exportSecond", false);
    Helper::getInstance()->setSetting("Exporter/exportDate", false);
    Measurement* m = measurement("rows");
    Track* t = m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0);
    t->addScalarSample(100, 7.0);
    t->addScalarSample(110, 8.0);
    t->addScalarSample(300, 9.0);
    Exporter exporter(m, m);
    exporter.setExportMode(Exporter::EXPORT_NON_SPARSE);
    exporter.setSampleNumberIncreasePerRow(step);
    exporter.setEnforcedSampleTolerance(tolerance);
    QVERIFY(exporter.ExportAllTracks(kUnit));
    QByteArrayList written;
    for (const QByteArray& line : fileLines(exportFiles().value(0)).mid(9))
        written.append(line.chopped(2)); // without the last separator and CR
    for (const QByteArray& row : rows)
        QVERIFY2(written.contains(row), row.constData());
    if (step == 128) {
        QCOMPARE(written.first(), QByteArray("128\t"));
        QCOMPARE(written.size(), 2); // 128 and 256
    } else if (!emptyLines) {
        QCOMPARE(written.size(), rows.size() + 1); // and 300, the last sample
    } else {
        QCOMPARE(written.size(), 201);
    }
}

// A raw-data unit after a processing that found nothing (its result tracks exist without
// samples), with a magnetometer that paused and an orientation of one sample, beside a unit that
// holds nothing: the processed tracks get no column, a cell without a sample within the lookup
// distance is empty (a slower track's cells hold its last value within it), and the unit that
// holds nothing gets its heading only.
void TestExporter::cellsWithoutASampleStayEmpty()
{
    Measurement* m = measurement("gaps");
    Track* acc = m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0);
    Track* mag = m->AddTrackFromID(kUnit, Track::MPU9250_MAG_X_RAW, 0);
    for (quint32 n = 0; n < 60; ++n) {
        acc->addScalarSample(n, 1.0 + n);
        if (n % 5 == 0 && n <= 20)
            mag->addScalarSample(n, -30.0 - n);
    }
    Track* orientation = m->AddTrackFromID(kUnit, Track::DSP_QUAT_MADGWICK, 0);
    orientation->AddVectorSample(0, QList<double> { 1, 0.5, 0.25, 0.125 });
    orientation->AddVectorSample(40, QList<double> { 0.5, 1, 0.25, 0.125 });
    for (Track::TrackIDs id : { Track::DSP_GROUND_CONTACT_TIME, Track::DSP_GROUND_CONTACT_TOE_OFF,
                                Track::DSP_GROUND_CONTACT_IMPACT })
        m->AddTrackFromID(kUnit, id, 0);
    for (Track::TrackIDs id : { Track::MPU9250_ACC_Y_RAW, Track::MPU9250_GYR_X_RAW })
        m->AddTrackFromID(0xb2, id, 0);
    QVERIFY(exportAndWait(m));

    const QStringList files = exportFiles();
    QCOMPARE(files.size(), 2);
    const QList<QByteArray> lines = fileLines(files.filter("_a1.csv").value(0));
    const QList<QByteArray> header = lines.value(8).chopped(1).split('\t');
    QCOMPARE(header.mid(3), (QList<QByteArray> { "Acc. Y [g]", "Mag. X [uT]", "Quat 9 Axis Madgwick a [-]",
                                                 "Quat 9 Axis Madgwick x [-]", "Quat 9 Axis Madgwick y [-]",
                                                 "Quat 9 Axis Madgwick z [-]", "" }));
    QCOMPARE(lines.size(), 9 + 60);
    QMap<QByteArray, QList<QByteArray>> rows;
    for (const QByteArray& line : lines.mid(9)) {
        const QList<QByteArray> cells = line.chopped(1).split('\t');
        QCOMPARE(cells.size(), header.size());
        QVERIFY2(!cells.contains("0.0000"), line.constData());
        rows.insert(cells.first(), cells);
    }
    // The magnetometer's last sample (20) fills the rows up to 29; the orientation's first (0) up
    // to 9.
    QCOMPARE(rows.value("29").mid(3, 3), (QList<QByteArray> { "30.0000", "-50.0000", "" }));
    QCOMPARE(rows.value("30").mid(3, 7), (QList<QByteArray> { "31.0000", "", "", "", "", "", "" }));
    QCOMPARE(rows.value("9").mid(5, 4), (QList<QByteArray> { "1.0000", "0.5000", "0.2500", "0.1250" }));

    const QList<QByteArray> nothing = fileLines(files.filter("_b2.csv").value(0));
    QCOMPARE(nothing.size(), 9);
    QVERIFY2(nothing.last().startsWith("SampleNr\tSecond\tDate\t"), nothing.last().constData());
}

void TestExporter::sampleTimeKeepsItsMillisecondsWithItsSeconds_data()
{
    QTest::addColumn<QString>("timeFormat");
    QTest::addColumn<QByteArray>("morning");
    QTest::addColumn<QByteArray>("afternoon");
    QTest::newRow("24-hour clock") << "hh:mm:ss" << QByteArray("05:06:09.050") << QByteArray("17:06:09.050");
    QTest::newRow("12-hour clock") << "hh:mm:ss AP" << QByteArray("05:06:09.050 AM") << QByteArray("05:06:09.050 PM");
}

// The SampleTime column of a clock time: the milliseconds follow the seconds, never "AM"/"PM".
void TestExporter::sampleTimeKeepsItsMillisecondsWithItsSeconds()
{
    QFETCH(QString, timeFormat);
    QFETCH(QByteArray, morning);
    QFETCH(QByteArray, afternoon);
    Helper* h = Helper::getInstance();
    h->setSetting("timeFormat", timeFormat);
    h->setSetting("Exporter/exportSampleTime", true);
    h->setSetting("Exporter/exportSecond", false);
    h->setSetting("Exporter/exportDate", false);
    h->setSetting("Exporter/exportEmptyLines", false);
    Measurement* m = measurement("clock");
    // 2.05 s after the start, and twelve hours later.
    Track* t = m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0);
    t->addScalarSample(41, 1.0);
    t->addScalarSample(41 + 12 * 3600 * 20, 2.0);
    QVERIFY(exportAndWait(m));
    const QList<QByteArray> lines = fileLines(exportFiles().value(0));
    QCOMPARE(lines.value(8).split('\t').mid(0, 2), (QList<QByteArray> { "SampleNr", "SampleTime" }));
    QCOMPARE(lines.value(9), "41\t" + morning + "\t1.0000\t\r");
    QCOMPARE(lines.value(10), "864041\t" + afternoon + "\t2.0000\t\r");
}

// Fixed width in a comma-separated file: no heading, date or value loses a character, each
// column is as wide as its widest cell in every line, and the file holds no other separator.
void TestExporter::fixedWidthColumnsHoldTheirWidestCell()
{
    Helper* h = Helper::getInstance();
    h->setSetting("Exporter/exportFixedWidth", true);
    h->setSetting("Exporter/exportSeparationChar", ",");
    h->setSetting("Exporter/exportSampleTime", true);
    h->setSetting("Exporter/exportEmptyLines", false);
    h->setSetting("timeFormat", "hh:mm:ss AP");
    Measurement* m = measurement("fixed");
    Track* gyro = m->AddTrackFromID(kUnit, Track::MPU9250_GYR_X_RAW, 0);
    gyro->addScalarSample(40, 123456789.5);
    gyro->addScalarSample(60, -1.0);
    m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(40, 1.5);
    QVERIFY(exportAndWait(m));
    QFile file(VelkorHelper::getExportPath() + exportFiles().value(0));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY2(!bytes.contains('\t'), bytes.constData());
    const QList<QByteArray> table = fileLines(exportFiles().value(0)).mid(8);
    QCOMPARE(table.size(), 3);
    QList<QList<QByteArray>> cells;
    for (const QByteArray& line : table) {
        QVERIFY2(line.endsWith(",\r"), line.constData());
        cells.append(line.chopped(2).split(','));
    }
    const auto trimmed = [](const QList<QByteArray>& row) {
        QList<QByteArray> out;
        for (const QByteArray& cell : row)
            out.append(cell.trimmed());
        return out;
    };
    QCOMPARE(trimmed(cells.at(0)), (QList<QByteArray> { "SampleNr", "SampleTime", "Second", "Date", "Acc. Y [g]",
                                                        "Gyr. X [deg/s]" }));
    QCOMPARE(trimmed(cells.at(1)), (QList<QByteArray> { "000000000040", "05:06:09.000 AM", "000000000002",
                                                        "2026.03.04 05:06:09 AM", "0000001.5000",
                                                        "123456789.5000" }));
    QCOMPARE(trimmed(cells.last()).value(5), QByteArray("-000001.0000"));
    for (int column = 0; column < cells.at(0).size(); ++column) {
        const int width = cells.at(0).at(column).size();
        QVERIFY2(width >= 12, qPrintable(QString::number(column)));
        for (const QList<QByteArray>& row : qAsConst(cells))
            QVERIFY2(row.size() == cells.at(0).size() && row.at(column).size() == width,
                     qPrintable(QString("column %1: %2").arg(column).arg(row.join('|').constData())));
    }
    QCOMPARE(cells.at(0).at(5).size(), int(strlen("123456789.5000")));
}

// Every track gets a separate file of its own (the position and the force mean once shared a
// variable name) with only its own column, and the single file keeps the caller's choice.
void TestExporter::separateFilesNeverOverwriteEachOther()
{
    Helper::getInstance()->setSetting("Exporter/exportSeparateCSVFiles", true);
    Measurement* m = measurement("sep", 5);
    m->addDeviceToMeasurement(kUnit);
    for (Track::TrackIDs id : { Track::K77_POSITION_MEAN, Track::K77_FORCE_MEAN, Track::K77_TOTAL_FORCE })
        m->AddTrackFromID(kUnit, id, 0)->addScalarSample(20, double(id));
    Exporter exporter(m, m);
    QVERIFY(exporter.ExportAllTracks(kUnit));
    const QStringList files = exportFiles();
    QCOMPARE(files.size(), 4);
    QVERIFY(files.filter(QRegularExpression("_PositionMean\\.csv$")).size() == 1);
    QVERIFY(files.filter(QRegularExpression("_ForceMean\\.csv$")).size() == 1);
    QVERIFY(files.filter(QRegularExpression("_TotalForce\\.csv$")).size() == 1);
    for (const QString& f : files) {
        const QList<QByteArray> lines = fileLines(f);
        const int columns = lines.at(8).split('\t').size() - 4;
        QCOMPARE(columns, f.endsWith("_a1.csv") ? 3 : 1);
    }
}

// A bed measurement with a day of per-second force means and a few movements: the bed exporter's
// six-line metadata block, exactly the three derived columns that hold samples, rows only where
// they have samples; Python's csv module reads the expected rows.
void TestExporter::bedExportOfADay()
{
    Measurement* m = measurement("Mobility Monitor", 5);
    m->setStopTime(kStart.addDays(1));
    m->addDeviceToMeasurement(0x7b);
    const quint32 day = 24 * 3600 * 20;
    std::vector<quint32> numbers;
    std::vector<double> values;
    for (quint32 n = 0; n < day; n += 20) {
        numbers.push_back(n);
        values.push_back(double(n % 1000) / 8.0);
    }
    Track* forceMean = m->AddTrackFromID(0x7b, Track::K77_FORCE_MEAN, 0);
    forceMean->addScalarSamples(numbers.data(), values.data(), numbers.size());
    m->AddTrackFromID(0x7b, Track::K77_RELEVANT_MOVEMENTS, 0)->addScalarSample(1001, 1.0);
    Track* irrelevant = m->AddTrackFromID(0x7b, Track::K77_IRRELEVANT_MOVEMENTS, 0);
    irrelevant->addScalarSample(40, 1.0); // on a force mean row
    irrelevant->addScalarSample(5003, 1.0);
    // Tracks of the bed that never appear in the file.
    m->AddTrackFromID(0x7b, Track::K77_TOTAL_FORCE, 0)->addScalarSample(7, 3.0);
    m->AddTrackFromID(0x7b, Track::K77_BED_SENSOR_TRACK, 0)->AddVectorSample(9, QVector<double>(8, 1.0).toList());
    m->AddTrackFromID(0x7b, Track::K77_MICROACTIVITY_60s, 0);

    ProgressWatch progress;
    QVERIFY(exportAndWait(m));
    QCOMPARE(progress.lastText(), QString("Done Exporting measurement"));
    QCOMPARE(progress.lastValue(), 1.0);
    const QStringList files = exportFiles();
    QCOMPARE(files.size(), 1);
    const QList<QByteArray> lines = fileLines(files.first());
    QCOMPARE(lines.at(0), QByteArray((VelkorHelper::nameHostSoftware() + " Export: \t\r").toUtf8()));
    QCOMPARE(lines.at(1), QByteArray(("Program Version:\t" + VelkorHelper::buildDateHostSoftware() + " \r").toUtf8()));
    QCOMPARE(lines.at(2), QByteArray("Measurement Name:\tMobility Monitor\r"));
    QCOMPARE(lines.at(3), QByteArray("Start Time:\t2026.03.04 05:06:07\r"));
    QCOMPARE(lines.at(4), QByteArray("Stop Time:\t2026.03.05 05:06:07\r"));
    QCOMPARE(lines.at(5), QByteArray("\r"));
    QCOMPARE(lines.at(6), QByteArray("SampleNr\tSecond\tDate\tForce Mean [-]\tRelevant Movements [-]\t"
                                     "Irrelevant Movements [-]\t\r"));
    QCOMPARE(lines.size(), 7 + int(numbers.size()) + 2);

    // The file as a spreadsheet program reads it.
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "rows = list(csv.reader(open(sys.argv[1], newline=''), delimiter='\\t'))\n"
        "data = rows[7:]\n"
        "assert all(len(r) == 7 and r[6] == '' for r in data), 'cells'\n"
        "nums = [int(r[0]) for r in data]\n"
        "assert nums == sorted(set(nums)), 'order'\n"
        "moves = [r for r in data if r[4] == '1.0000' or r[5] == '1.0000']\n"
        "assert all(r[4] in ('', '1.0000') and r[5] in ('', '1.0000') for r in data), 'invented'\n"
        "print(len(data), len(moves), rows[6][3:6] == ['Force Mean [-]', 'Relevant Movements [-]', 'Irrelevant Movements [-]'])\n");
    QProcess python;
    python.start("/usr/bin/python3", { "-c", script, VelkorHelper::getExportPath() + files.first() });
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    QCOMPARE(python.readAllStandardOutput().trimmed(),
             QByteArray::number(qulonglong(numbers.size() + 2)) + " 3 True");
}

// A file that cannot be written makes the export fail: progress -1 with the reason, never "Done".
void TestExporter::failedFileIsReportedAsFailure()
{
    Measurement* m = measurement("fails");
    m->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
    m->AddTrackFromID(0xb2, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
    // The export folder is a file.
    QDir().rmpath(VelkorHelper::getExportPath());
    QFile blocker(QDir::cleanPath(VelkorHelper::getExportPath()));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ProgressWatch progress;
    QSignalSpy done(m, &Measurement::allExportsDone);
    m->Export();
    QVERIFY(done.wait(20000));
    QCOMPARE(done.count(), 1);
    QCOMPARE(progress.lastValue(), -1.0);
    QVERIFY2(progress.lastText().contains("Could not create export directory"), qPrintable(progress.lastText()));
    for (const QList<QVariant>& report : qAsConst(progress.spy))
        QVERIFY(report.at(0).toString() != "Done Exporting measurement");

    // A running measurement without a run kit exports nothing and says so.
    Measurement* running = measurement("run", 3);
    running->AddTrackFromID(kUnit, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
    QVERIFY(exportAndWait(running));
    QCOMPARE(progress.lastValue(), -1.0);
}

// The controller turns the screens' lists into the unit and track selections, and runs one
// export at a time.
void TestExporter::controllerRequests()
{
    Measurement* m = measurement("sel");
    for (quint64 unit : { quint64(0x1a2b), quint64(0xc3), quint64(0x55) }) {
        m->AddTrackFromID(unit, Track::MPU9250_ACC_Y_RAW, 0)->addScalarSample(1, 1.0);
        m->AddTrackFromID(unit, Track::MPU9250_ACC_Z_RAW, 0)->addScalarSample(1, 2.0);
    }
    MeasurementController controller;
    QSignalSpy done(m, &Measurement::allExportsDone);
    const int accY = int(Track::MPU9250_ACC_Y_RAW);
    QVERIFY(controller.exportMeasurement(m, { "1a2b", QVariant("c3") }, { QString::number(accY) }));
    QVERIFY(controller.isExporting());
    // A second request while the first runs is dropped.
    QVERIFY(!controller.exportMeasurement(m));
    QVERIFY(done.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isExporting(), 10000);
    QStringList files = exportFiles();
    QCOMPARE(files.size(), 2);
    QVERIFY(files.filter("_1a2b.csv").size() == 1 && files.filter("_c3.csv").size() == 1);
    for (const QString& f : files)
        QCOMPARE(fileLines(f).at(8).split('\t').size(), 3 + 1 + 1);

    // Empty lists: every unit and every track.
    QVERIFY(controller.exportMeasurement(m, {}, {}));
    QVERIFY(done.wait(20000));
    QTRY_VERIFY_WITH_TIMEOUT(!controller.isExporting(), 10000);
    files = exportFiles();
    QCOMPARE(files.size(), 3);
    for (const QString& f : files)
        QCOMPARE(fileLines(f).at(8).split('\t').size(), 3 + 2 + 1);
}

VELKOR_TEST_GUILESS_MAIN(TestExporter)
#include "tst_exporter.moc"
