// The running-edition export of a run kit through the measurement's export: the folder and file
// names of the run, the metadata block, sample numbers counted from the first split tag, times
// counted from the run start, split cells, the files of a kit with one foot unit only, a file of
// its own for every track, and the split averages under their headings.
#include "Datalayer/DaltKit.h"
#include "DefaultSettings.h"
#include "Datalayer/Exporters/DaltExporter.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Datalayer/Tracks/VectorIndex.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr quint64 kLeft = 0x1e1;
constexpr quint64 kRight = 0x2f2;
constexpr quint64 kKitId = 0x7001;
const QDateTime kStart = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));

// The lines of a file, each split at the separator (the line end dropped).
QList<QList<QByteArray>> fileRows(const QString& path)
{
    QFile f(path);
    QList<QList<QByteArray>> rows;
    if (!f.open(QIODevice::ReadOnly))
        return rows;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QByteArray text = line;
        if (text.endsWith('\r'))
            text.chop(1);
        rows.append(text.split('\t'));
    }
    return rows;
}

// The rows of a file as Python's csv module (as a spreadsheet program) reads them with that
// separator, each row's fields joined by a line feed, the rows by a form feed.
QStringList csvRows(const QString& path, const QString& separator)
{
    const QString script = QStringLiteral(
        "import csv, sys\n"
        "rows = csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=sys.argv[2])\n"
        "sys.stdout.write('\\f'.join('\\n'.join(r) for r in rows))\n");
    QProcess python;
    python.start("/usr/bin/python3", { "-c", script, path, separator });
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    return QString::fromUtf8(python.readAllStandardOutput()).split('\f');
}

// The data row whose sample-number cell reads `number`.
QList<QByteArray> rowOf(const QList<QList<QByteArray>>& rows, const QByteArray& number)
{
    for (const auto& row : rows) {
        if (row.value(0) == number && row.size() > 2)
            return row;
    }
    return {};
}

} // namespace

class TestDaltExporter : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    QList<Measurement*> owned;

    // A running measurement (10 Hz) with its kit: both units or the left one only recorded; its
    // second split tag has the text `finish`.
    Measurement* runMeasurement(bool rightRecorded, const QVariant& runStart, const QVariant& description,
                                const QString& finish = QStringLiteral("Finish"))
    {
        auto* m = new Measurement(nullptr, Measurement::generateNewMeasurementId());
        owned.append(m);
        m->setLabel("Anna");
        m->setStartTime(kStart);
        m->setSamplingRate(10);
        m->setMeasurementType(VelkorHelper::DALT);
        m->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_NUMBER), 4);
        if (runStart.isValid())
            m->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_START_TIME), runStart);
        if (description.isValid())
            m->setAttribute(QString::number(Measurement::ATTR_DALT_RUN_DESCRIPTION), description);
        DaltKit kit(kKitId);
        kit.setKitAttribute(DaltKit::ATTR_KIT_NAME, "Anna K");
        kit.setKitAttribute(DaltKit::ATTR_LEFT_SERIAL, QString::number(kLeft, 16));
        kit.setKitAttribute(DaltKit::ATTR_RIGHT_SERIAL, QString::number(kRight, 16));
        m->copyKitToMeasurement(&kit);
        for (quint64 unit : { kLeft, kRight }) {
            Track* raw = m->AddTrackFromID(unit, Track::MPU9250_ACC_X_RAW, 0);
            if (unit == kLeft || rightRecorded) {
                raw->addScalarSample(0, 1.0);
                raw->addScalarSample(655, 2.0);
            }
            raw->saveAndReleaseData();
        }
        Track* tags = m->AddTrackFromID(kKitId, Track::USER_TAG_ONE, 0);
        tags->AddVariantMapSample(128, { { "text", "3" } });
        tags->AddVariantMapSample(300, { { "text", finish }, { "other", 1 } });
        tags->saveAndReleaseData();
        Track* left = m->AddTrackFromID(kKitId, Track::DSP_GROUND_CONTACT_TIME_LEFT, 0);
        left->addScalarSample(640, 200.0);
        left->saveAndReleaseData();
        return m;
    }
    bool exportAndWait(Measurement* m)
    {
        QSignalSpy done(m, &Measurement::allExportsDone);
        m->Export();
        return done.count() > 0 || done.wait(20000);
    }
    static QString runName(const QDateTime& start)
    {
        return Helper::SanitizeFileName("Anna K_Run4_" + start.toString(VelkorHelper::getInstance()->getDateTimeFormat()));
    }

private slots:
    void initTestCase()
    {
        KitClasses::registerKitClass<DaltKit>(VelkorHelper::DALT);
        trackThread.start();
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        DefaultSettings::setupDefaultSettings();
        Helper* h = Helper::getInstance();
        h->setSetting("selectedApp", int(VelkorHelper::DALT));
        h->setSetting("dateFormat", "yyyy.MM.dd");
        h->setSetting("timeFormat", "hh:mm:ss");
        // The switches the running edition forces at start.
        h->setSetting("Exporter/exportSampleNr", true);
        h->setSetting("Exporter/exportSampleTime", true);
        h->setSetting("Exporter/exportSecond", false);
        h->setSetting("Exporter/exportDate", false);
        h->setSetting("Exporter/offsetSampleNr", true);
        h->setSetting("Exporter/exportSingleCSVFile", true);
        h->setSetting("Exporter/exportSeparateCSVFiles", false);
    }
    void cleanup()
    {
        for (Measurement* m : qAsConst(owned)) {
            m->unloadAllData();
            delete m;
        }
        owned.clear();
    }

    void kitFilesOfARun_data();
    void kitFilesOfARun();
    void rowsCountFromTheFirstSplitAndTheRunStart_data();
    void rowsCountFromTheFirstSplitAndTheRunStart();
    void separateFilesCarryTheTrackName();
    void runTracksCarryTheRunPagesNames_data();
    void runTracksCarryTheRunPagesNames();
    void separateFilesHoldEachTrackWhole_data();
    void separateFilesHoldEachTrackWhole();
    void splitAveragesStandUnderTheirNames_data();
    void splitAveragesStandUnderTheirNames();
    void typedTextsStayOneFieldEach_data();
    void typedTextsStayOneFieldEach();
    void preparingWithoutKitOrForAnotherKit();
    void cellsWithoutASampleStayEmpty();
};

void TestDaltExporter::kitFilesOfARun_data()
{
    QTest::addColumn<bool>("rightRecorded");
    QTest::addColumn<QStringList>("suffixes");
    QTest::newRow("both feet") << true << QStringList { "", "_Left", "_Right" };
    QTest::newRow("left only") << false << QStringList { "", "_Left" };
}

void TestDaltExporter::kitFilesOfARun()
{
    QFETCH(bool, rightRecorded);
    QFETCH(QStringList, suffixes);
    Measurement* m = runMeasurement(rightRecorded, QVariant(), QVariant());
    // One exportDone per file: the number the measurement waits for.
    DaltExporter probe(nullptr, m);
    QCOMPARE(probe.prepareExportedDevices(qobject_cast<DaltKit*>(m->getKit(kKitId))), suffixes.size());
    VelkorTest::LogCapture log;
    QVERIFY(exportAndWait(m));
    // Without a run start the measurement start names the folder and the files.
    const QString name = runName(kStart);
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    QVERIFY2(folder.exists(), qPrintable(folder.path()));
    QStringList expected;
    for (const QString& suffix : suffixes)
        expected.append(name + suffix + ".csv");
    expected.sort();
    QCOMPARE(folder.entryList({ "*.csv" }, QDir::Files, QDir::Name), expected);
    QVERIFY(log.contains(" Measurement, DALT export started: "));

    const auto rows = fileRows(folder.filePath(name + "_Left.csv"));
    QCOMPARE(rows.value(0), (QList<QByteArray> { "--------------------------" }));
    QCOMPARE(rows.value(1).mid(0, 2), (QList<QByteArray> { "Export", VelkorHelper::nameHostSoftware().toUtf8() }));
    QCOMPARE(rows.value(1).value(2), "SW Rev. " + VelkorHelper::revisionHostSoftware().left(7).toUtf8());
    // Typed texts stand in double quotes, as the text cells do.
    QCOMPARE(rows.value(3), (QList<QByteArray> { "Athlete:", "\"Anna\"" }));
    QCOMPARE(rows.value(4), (QList<QByteArray> { "Date:", "2026.03.04 05:06:07" }));
    QCOMPARE(rows.value(5), (QList<QByteArray> { "Sensors (L/R):", "(1e1/2f2)" }));
    QCOMPARE(rows.value(6), (QList<QByteArray> { "Sampling rate:", "10Hz" }));
    QCOMPARE(rows.value(7), (QList<QByteArray> { "Run Description:", "\"(no description)\"" }));
    QCOMPARE(rows.value(8), (QList<QByteArray> { "--------------------------" }));
    // 65.5 s after the start; sample 655 less the first split tag at 128.
    QCOMPARE(rowOf(rows, "527").mid(0, 3), (QList<QByteArray> { "527", "00:01:05.500", "2.0000" }));
}

void TestDaltExporter::rowsCountFromTheFirstSplitAndTheRunStart_data()
{
    QTest::addColumn<QString>("timeFormat");
    QTest::newRow("24-hour clock") << "hh:mm:ss";
    QTest::newRow("12-hour clock") << "hh:mm:ss AP";
}

// The time since the run start is a duration in every time format.
void TestDaltExporter::rowsCountFromTheFirstSplitAndTheRunStart()
{
    QFETCH(QString, timeFormat);
    Helper::getInstance()->setSetting("timeFormat", timeFormat);
    Measurement* m = runMeasurement(true, kStart.addSecs(60), "Track session");
    QVERIFY(exportAndWait(m));
    const QString name = runName(kStart.addSecs(60));
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    const auto left = fileRows(folder.filePath(name + "_Left.csv"));
    QCOMPARE(left.value(7), (QList<QByteArray> { "Run Description:", "\"Track session\"" }));
    // Before the first split tag and before the run start: signed, never wrapped.
    QCOMPARE(rowOf(left, "-128").mid(0, 3), (QList<QByteArray> { "-128", "-00:01:00.000", "1.0000" }));
    QCOMPARE(rowOf(left, "527").mid(0, 3), (QList<QByteArray> { "527", "00:00:05.500", "2.0000" }));

    const auto kitRows = fileRows(folder.filePath(name + ".csv"));
    // The split at 128 is row 0; its text 3 becomes "Split 3", a word stays a word.
    const QList<QByteArray> first = rowOf(kitRows, "0");
    QVERIFY2(first.contains("\"Split 3\""), first.join('|').constData());
    const QList<QByteArray> finish = rowOf(kitRows, "172");
    QVERIFY2(finish.contains("\"Finish\""), finish.join('|').constData());
    QVERIFY(!finish.join('|').contains("other"));
    const QList<QByteArray> contact = rowOf(kitRows, "512");
    QVERIFY2(contact.contains("200.0000"), contact.join('|').constData());
}

void TestDaltExporter::separateFilesCarryTheTrackName()
{
    Helper::getInstance()->setSetting("Exporter/exportSeparateCSVFiles", true);
    Helper::getInstance()->setSetting("Exporter/exportSingleCSVFile", false);
    Measurement* m = runMeasurement(false, QVariant(), QVariant());
    QVERIFY(exportAndWait(m));
    const QString name = runName(kStart);
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    const auto varName = [](Track::TrackIDs id) { return Track::TrackSettingsFromId(id).VarName; };
    QStringList expected { name + "_Left_" + varName(Track::MPU9250_ACC_X_RAW) + ".csv",
                           name + "_" + varName(Track::USER_TAG_ONE) + ".csv",
                           name + "_" + varName(Track::DSP_GROUND_CONTACT_TIME_LEFT) + ".csv" };
    for (QString& file : expected)
        file = Helper::SanitizeFileName(file.chopped(4)) + ".csv";
    expected.sort();
    QCOMPARE(folder.entryList({ "*.csv" }, QDir::Files, QDir::Name), expected);
}

void TestDaltExporter::runTracksCarryTheRunPagesNames_data()
{
    QTest::addColumn<quint64>("unit");
    QTest::addColumn<int>("trackId");
    QTest::addColumn<QString>("fileEnd");
    QTest::addColumn<QByteArray>("heading");
    const auto row = [](const char* tag, quint64 unit, Track::TrackIDs id, const char* fileEnd, const char* heading) {
        QTest::newRow(tag) << unit << int(id) << QString(fileEnd) << QByteArray(heading);
    };
    row("stride rate", kKitId, Track::DSP_STRIDE_RATE_FILTERED, "_StrideRate", "Stride Rate [steps/s]");
    row("stride rate raw", kKitId, Track::DSP_STRIDE_RATE, "_StrideRateRaw", "Stride Rate Raw [steps/s]");
    row("flight time", kKitId, Track::DSP_FLIGHT_TIME_FILTERED, "_FlightTime", "Flight Time [ms]");
    row("flight time raw", kKitId, Track::DSP_FLIGHT_TIME, "_FlightTimeRaw", "Flight Time Raw [ms]");
    row("contacts left V2", kKitId, Track::DSP_GROUND_CONTACT_TIME_LEFT_V2, "_GCT_Left_V2",
        "Ground Contact Time Left V2 [ms]");
    row("contacts right V2", kKitId, Track::DSP_GROUND_CONTACT_TIME_RIGHT_V2, "_GCT_Right_V2",
        "Ground Contact Time Right V2 [ms]");
    // The unit's contact times: sample numbers at 1000 Hz, so milliseconds.
    row("contact times", kLeft, Track::DSP_GROUND_CONTACT_TIME_TIME, "_Left_GCTTime",
        "Ground Contact Time Time [ms]");
}

// The kit's stride rate and flight time, filtered and raw, and the second generation of contacts
// export under the names and units the run page gives them, never as unknown tracks.
void TestDaltExporter::runTracksCarryTheRunPagesNames()
{
    QFETCH(quint64, unit);
    QFETCH(int, trackId);
    QFETCH(QString, fileEnd);
    QFETCH(QByteArray, heading);
    Helper::getInstance()->setSetting("Exporter/exportSeparateCSVFiles", true);
    Helper::getInstance()->setSetting("Exporter/exportSingleCSVFile", false);
    Measurement* m = runMeasurement(false, QVariant(), QVariant());
    Track* track = m->AddTrackFromID(unit, Track::TrackIDs(trackId), 0);
    track->addScalarSample(640, 3.25);
    track->saveAndReleaseData();
    QVERIFY(exportAndWait(m));
    const QString name = runName(kStart);
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    QVERIFY2(folder.entryList({ "*Unknown*", "*Unkown*" }, QDir::Files).isEmpty(),
             qPrintable(folder.entryList(QDir::Files).join(' ')));
    const auto rows = fileRows(folder.filePath(name + fileEnd + ".csv"));
    QVERIFY2(rows.size() > 10, qPrintable(folder.entryList(QDir::Files).join(' ')));
    QCOMPARE(rows.at(9), (QList<QByteArray> { "SampleNr", "SampleTime", heading, "" }));
    QCOMPARE(rowOf(rows, "512").value(2), QByteArray("3.2500"));
}

void TestDaltExporter::separateFilesHoldEachTrackWhole_data()
{
    QTest::addColumn<int>("compensated");
    // The magnetometer compensation ran but found nothing to compensate, or it filled its tracks.
    QTest::newRow("compensated tracks empty") << 0;
    QTest::newRow("compensated tracks filled") << 20;
}

// The raw and the compensated magnetometer, the compensated gyroscope and the ideal field of one
// foot in separate files: one file per track, holding that track's heading and one row per sample.
void TestDaltExporter::separateFilesHoldEachTrackWhole()
{
    QFETCH(int, compensated);
    Helper::getInstance()->setSetting("Exporter/exportSeparateCSVFiles", true);
    Helper::getInstance()->setSetting("Exporter/exportSingleCSVFile", false);
    Measurement* m = runMeasurement(false, QVariant(), QVariant());
    QMap<Track::TrackIDs, int> samples;
    for (Track::TrackIDs id : { Track::MPU9250_MAG_X_RAW, Track::MPU9250_MAG_Y_RAW, Track::MPU9250_MAG_Z_RAW,
                                Track::DSP_GYR_X_COMP, Track::DSP_GYR_Y_COMP, Track::DSP_GYR_Z_COMP,
                                Track::MAG_X_IDEAL, Track::MAG_Z_IDEAL })
        samples.insert(id, 20);
    for (Track::TrackIDs id : { Track::MAG_X_COMP, Track::MAG_Y_COMP, Track::MAG_Z_COMP })
        samples.insert(id, compensated);
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        Track* track = m->AddTrackFromID(kLeft, it.key(), 0);
        // Values that tell the tracks apart: the id and the sample number.
        for (int n = 0; n < it.value(); ++n)
            track->addScalarSample(quint32(n), double(it.key()) + n / 100.0);
        track->saveAndReleaseData();
    }
    QVERIFY(exportAndWait(m));

    const QString name = runName(kStart);
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    // The left foot's tracks (these and its raw acceleration) and the kit's two, a file each.
    QCOMPARE(folder.entryList({ "*.csv" }, QDir::Files).size(), samples.size() + 1 + 2);
    for (auto it = samples.cbegin(); it != samples.cend(); ++it) {
        const QString file = name + "_Left" + Exporter::separateFileSuffix(quint16(it.key())) + ".csv";
        const auto rows = fileRows(folder.filePath(file));
        const QString where = file + ": " + QString::number(rows.size()) + " lines";
        // Nine lines of metadata, the heading, then the rows.
        QVERIFY2(rows.size() == 10 + it.value(), qPrintable(where));
        const QByteArray heading = (Track::LabelFromId(it.key()) + " [" + Track::TrackSettingsFromId(it.key()).Unit + "]").toUtf8();
        QCOMPARE(rows.at(9), (QList<QByteArray> { "SampleNr", "SampleTime", heading, "" }));
        for (int n = 0; n < it.value(); ++n)
            QVERIFY2(rows.at(10 + n).value(2) == QByteArray::number(double(it.key()) + n / 100.0, 'f', 4), qPrintable(where));
    }
}

void TestDaltExporter::splitAveragesStandUnderTheirNames_data()
{
    QTest::addColumn<bool>("sixHeadings");
    QTest::newRow("as the catalogue names them") << false;
    // A track stored while its entry named a sixth value that no processing writes.
    QTest::newRow("stored with a sixth heading") << true;
}

// The kit's file with the split averages as the run processing writes them (five values a row):
// every row has as many cells as the heading, and each value stands under its name.
void TestDaltExporter::splitAveragesStandUnderTheirNames()
{
    QFETCH(bool, sixHeadings);
    Measurement* m = runMeasurement(true, QVariant(), QVariant());
    Track* averages = m->AddTrackFromID(kKitId, Track::DSP_SPLIT_BASED_AVERAGES, 0);
    if (sixHeadings) {
        TrackSettings settings = TrackSettings::TrackSettingsFromId(Track::DSP_SPLIT_BASED_AVERAGES);
        settings.VectorIndices.append(new VectorIndex("Step Length", 4, true, 1.0, "-", -1));
        averages->applyTrackSettings(&settings);
    }
    averages->AddVectorSample(0, QList<double> { 230.0, 210.0, 250.0, 12.0, 2.5 });
    averages->AddVectorSample(128, QList<double> { 231.0, 211.0, 251.0, 7.0, 2.75 });
    averages->saveAndReleaseData();
    QVERIFY(exportAndWait(m));

    const QString name = runName(kStart);
    const auto rows = fileRows(QDir(VelkorHelper::getExportPath() + "Export_" + name).filePath(name + ".csv"));
    QVERIFY(rows.size() > 10);
    const QList<QByteArray> heading = rows.at(9);
    for (int r = 10; r < rows.size(); ++r)
        QVERIFY2(rows.at(r).size() == heading.size(), rows.at(r).join('|').constData());
    const auto cell = [&](const QByteArray& number, const QByteArray& column) {
        const int at = heading.indexOf("Split Based Values " + column + " [-]");
        return at < 0 ? QByteArray("no column " + column) : rowOf(rows, number).value(at);
    };
    // The whole run at sample 0, 128 before the first split tag; the first split at the tag.
    QCOMPARE(cell("-128", "GCT AVG Both"), QByteArray("230.0000"));
    QCOMPARE(cell("-128", "GCT AVG Left"), QByteArray("210.0000"));
    QCOMPARE(cell("-128", "GCT AVG Right"), QByteArray("250.0000"));
    QCOMPARE(cell("-128", "Steps Count"), QByteArray("12.0000"));
    QCOMPARE(cell("-128", "Steps Freq."), QByteArray("2.5000"));
    QCOMPARE(cell("0", "Steps Count"), QByteArray("7.0000"));
    QCOMPARE(cell("0", "Steps Freq."), QByteArray("2.7500"));
    QCOMPARE(heading.contains("Split Based Values Step Length [-]"), sixHeadings);
    if (sixHeadings)
        QCOMPARE(cell("0", "Step Length"), QByteArray());
}

void TestDaltExporter::typedTextsStayOneFieldEach_data()
{
    QTest::addColumn<QString>("separator");
    QTest::newRow("commas") << ",";
    QTest::newRow("semicolons") << ";";
}

// The athlete's name, the run's description and a split's text as typed (with the separator,
// double quotes and a slash in them) are one field each, read back as typed: the metadata lines
// keep two fields, the split's row as many as its heading.
void TestDaltExporter::typedTextsStayOneFieldEach()
{
    QFETCH(QString, separator);
    Helper::getInstance()->setSetting("Exporter/exportSeparationChar", separator);
    const QString description = QStringLiteral("Sprint \"fast\"; 100m, Wind/Rain");
    const QString athlete = QStringLiteral("Lind, Rosa \"R\"");
    const QString split = QStringLiteral("Cone \"B\", left; 2");
    Measurement* m = runMeasurement(true, kStart, description, split);
    m->setLabel(athlete);
    QVERIFY(exportAndWait(m));

    const QString name = runName(kStart);
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    const QStringList left = csvRows(folder.filePath(name + "_Left.csv"), separator);
    QVERIFY2(left.size() > 9, qPrintable(folder.entryList(QDir::Files).join(' ')));
    QCOMPARE(left.at(3).split('\n'), (QStringList { "Athlete:", athlete }));
    QCOMPARE(left.at(7).split('\n'), (QStringList { "Run Description:", description }));

    const QStringList kit = csvRows(folder.filePath(name + ".csv"), separator);
    QVERIFY(kit.size() > 10);
    const int columns = kit.at(9).split('\n').size();
    QStringList splitRow;
    for (const QString& row : kit) {
        const QStringList fields = row.split('\n');
        if (fields.value(0).trimmed() == "172")
            splitRow = fields;
    }
    QVERIFY2(splitRow.size() == columns, qPrintable(splitRow.join('|')));
    QVERIFY2(splitRow.contains(split), qPrintable(splitRow.join('|')));
}

void TestDaltExporter::preparingWithoutKitOrForAnotherKit()
{
    Measurement* m = runMeasurement(true, QVariant(), QVariant());
    VelkorTest::LogCapture log;
    DaltExporter exporter(nullptr, m);
    QSignalSpy done(&exporter, &Exporter::exportDone);
    QCOMPARE(exporter.prepareExportedDevices(nullptr), 0);
    QVERIFY(log.contains("DaltExporter: No valid DaltKit to export, aborting..."));
    QVERIFY(exporter.ExportAllTracks(kKitId));
    QCOMPARE(done.count(), 0);

    auto* kit = qobject_cast<DaltKit*>(m->getKit(kKitId));
    QVERIFY(kit);
    QCOMPARE(exporter.prepareExportedDevices(kit), 3);
    QVERIFY(!exporter.ExportAllTracks(kKitId + 1));
    QVERIFY(log.contains("DaltExporter: Please call prepareExportedDevices before! aborting..."));
    QCOMPARE(done.count(), 0);
    QVERIFY(exporter.ExportAllTracks(kKitId));
    QCOMPARE(done.count(), 3);
    QCOMPARE(done.at(2).at(1).toULongLong(), kKitId);
}

// "All tracks in one file": the foot's magnetometer, at a fifth of the accelerometer's rate,
// leaves its cells empty between its own samples (the export takes exact samples only); the
// kit's contacts and stride rate leave theirs empty between steps; a processed track without
// samples gets no column.
void TestDaltExporter::cellsWithoutASampleStayEmpty()
{
    Measurement* m = runMeasurement(false, QVariant(), QVariant());
    Track* acc = m->AddTrackFromID(kLeft, Track::MPU9250_ACC_Y_RAW, 0);
    Track* mag = m->AddTrackFromID(kLeft, Track::MPU9250_MAG_X_RAW, 0);
    for (quint32 n = 128; n < 148; ++n) {
        acc->addScalarSample(n, 0.5 + n);
        if (n % 5 == 0)
            mag->addScalarSample(n, -20.0 - n);
    }
    acc->saveAndReleaseData();
    mag->saveAndReleaseData();
    Track* rate = m->AddTrackFromID(kKitId, Track::DSP_STRIDE_RATE_FILTERED, 0);
    rate->addScalarSample(650, 2.75);
    rate->saveAndReleaseData();
    m->AddTrackFromID(kKitId, Track::DSP_FLIGHT_TIME_FILTERED, 0)->saveAndReleaseData();
    QVERIFY(exportAndWait(m));

    const QString name = runName(kStart);
    const QDir folder(VelkorHelper::getExportPath() + "Export_" + name);
    const auto left = fileRows(folder.filePath(name + "_Left.csv"));
    QVERIFY(left.size() > 10);
    const QList<QByteArray> heading = left.at(9);
    const int accAt = heading.indexOf("Acc. Y [g]");
    const int magAt = heading.indexOf("Mag. X [uT]");
    QVERIFY2(accAt > 0 && magAt > 0, heading.join('|').constData());
    for (quint32 n = 128; n < 148; ++n) {
        const QList<QByteArray> row = rowOf(left, QByteArray::number(n - 128));
        QCOMPARE(row.size(), heading.size());
        QCOMPARE(row.at(accAt), QByteArray::number(0.5 + n, 'f', 4));
        QCOMPARE(row.at(magAt), n % 5 == 0 ? QByteArray::number(-20.0 - n, 'f', 4) : QByteArray());
    }

    const auto kitRows = fileRows(folder.filePath(name + ".csv"));
    const QList<QByteArray> kitHeading = kitRows.value(9);
    QVERIFY2(!kitHeading.contains("Flight Time [ms]"), kitHeading.join('|').constData());
    const int contactAt = kitHeading.indexOf("Ground Contact Time Left [ms]");
    const int rateAt = kitHeading.indexOf("Stride Rate [steps/s]");
    QVERIFY2(contactAt > 0 && rateAt > 0, kitHeading.join('|').constData());
    QCOMPARE(rowOf(kitRows, "512").value(contactAt), QByteArray("200.0000"));
    QCOMPARE(rowOf(kitRows, "512").value(rateAt), QByteArray());
    QCOMPARE(rowOf(kitRows, "522").value(contactAt), QByteArray());
    QCOMPARE(rowOf(kitRows, "522").value(rateAt), QByteArray("2.7500"));
    for (int r = 10; r < kitRows.size(); ++r) {
        QCOMPARE(kitRows.at(r).size(), kitHeading.size());
        QVERIFY2(!kitRows.at(r).contains("0.0000"), kitRows.at(r).join('|').constData());
    }
}

VELKOR_TEST_GUILESS_MAIN(TestDaltExporter)
#include "tst_daltexporter.moc"
