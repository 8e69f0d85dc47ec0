// The activity edition's export on a small kit measurement: the measurement's dispatch to one
// exporter per processed kit, the kinds of file in their folders below one "Export_" folder per
// request, their names, metadata block, columns and rows, and the statistics file.
#include "Controller/ProcessorController.h"
#include "DSP/KevroProcessor.h"
#include "DefaultSettings.h"
#include "Datalayer/Exporters/KevroExporter.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QtTest>

namespace {

constexpr quint64 kHip = 0xa1;
constexpr quint64 kBackpack = 0xb2;
constexpr quint64 kSecondHip = 0xc3;
const QDateTime kStart = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
const QDateTime kStop = QDateTime(QDate(2026, 3, 5), QTime(8, 9, 10));

// Every CSV file below the export folder, relative to it, sorted.
QStringList exportedFiles()
{
    QStringList files;
    const QDir root(VelkorHelper::getExportPath());
    QDirIterator it(root.path(), { "*.csv" }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    files.sort();
    return files;
}

// The file's lines without their CR LF.
QStringList fileLines(const QString& relative)
{
    QFile f(VelkorHelper::getExportPath() + relative);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString fileEndingIn(const QStringList& files, const QString& suffix)
{
    for (const QString& f : files) {
        if (f.endsWith(suffix))
            return f;
    }
    return QString();
}

QString headerLabel(Track::TrackIDs id)
{
    const TrackSettings s = Track::TrackSettingsFromId(id);
    return s.Label + " [" + s.Unit + "]";
}

} // namespace

class TestKevroExporter : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;
    Measurement* m = nullptr;

    KevroKit* addKit(quint64 id, const QString& name, quint64 hip, quint64 backpack, int state)
    {
        KevroKit kit(id);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, name);
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, QString::number(hip, 16));
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, backpack ? QString::number(backpack, 16) : QString());
        kit.setKitAttribute(KevroKit::ATTR_KIT_STATE, state);
        kit.setKitAttribute(KevroKit::ATTR_RESTING_HR_USER, 57);
        kit.setKitAttribute(KevroKit::ATTR_MAX_HEART_RATE_USER, 190);
        kit.setKitAttribute(KevroKit::ATTR_REE, "1234567");
        auto* copy = qobject_cast<KevroKit*>(m->copyKitToMeasurement(&kit));
        // Processing marks stay behind when a kit is copied: the measurement's copy is marked.
        if (copy)
            copy->setIsProcessed(KevroExporter::kKevroProcessorId);
        return copy;
    }

    void scalar(quint64 serial, Track::TrackIDs id, quint32 first, quint32 step, int count, double value)
    {
        m->addDeviceToMeasurement(serial);
        Track* t = m->AddTrackFromID(serial, id, 0);
        for (int i = 0; i < count; ++i)
            t->addScalarSample(first + quint32(i) * step, value + i);
        t->saveAndReleaseData();
    }

    void vector(quint64 serial, Track::TrackIDs id, quint32 n, const QList<double>& values)
    {
        m->addDeviceToMeasurement(serial);
        Track* t = m->AddTrackFromID(serial, id, 0);
        t->AddVectorSample(n, values);
        t->saveAndReleaseData();
    }

    // A processed kit "Anna B" of a hip and a backpack unit with raw, 2-second, 60-second and
    // daily tracks, heart rate on both units, and the measurement statistics.
    KevroKit* annasKit()
    {
        KevroKit* kit = addKit(0x77, "Anna B", kHip, kBackpack, KevroKit::STATE_PROCESSED);
        for (quint64 unit : { kHip, kBackpack }) {
            scalar(unit, Track::MPU9250_ACC_X_RAW, 0, 1, 4, 0.25);
            scalar(unit, Track::BLE_HEARTRATE, 0, 2, 2, 80);
        }
        scalar(kHip, Track::DSP_KEVRO_COUNTS_X, 0, 128, 11, 1.5);
        scalar(kHip, Track::DSP_KEVRO_CLASS_2s, 0, 128, 11, 2);
        scalar(kHip, Track::DSP_KEVRO_CLASS_60s, 0, 3840, 3, 1);
        QList<double> daily;
        for (int i = 0; i < 34; ++i)
            daily.append(i);
        vector(kHip, Track::DSP_KEVRO_DAILY_STAT, 100, daily);
        vector(kHip, Track::DSP_KEVRO_MEASUREMENT_STATS, 1, { 0.5, 0.25, 1 });
        return kit;
    }

    bool exportAndWait(int expectedEnds = 1)
    {
        QSignalSpy done(m, &Measurement::allExportsDone);
        m->Export();
        if (done.isEmpty() && !done.wait(20000))
            return false;
        // A second end would follow a second exportDone of one kit.
        QTest::qWait(100);
        return done.count() == expectedEnds;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        DefaultSettings::setupDefaultSettings();
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
        Helper::getInstance()->setSetting("dateFormat", "yyyy.MM.dd");
        Helper::getInstance()->setSetting("timeFormat", "hh:mm:ss");
        Helper::getInstance()->setSetting("KEVRO/export64HzRawData", true);
        m = new Measurement(nullptr, Measurement::generateNewMeasurementId());
        m->setMeasurementType(VelkorHelper::KEVRO);
        m->setLabel("Trial 1");
        m->setStartTime(kStart);
        m->setStopTime(kStop);
    }

    void cleanup()
    {
        trackThread.settle();
        m->unloadAllData();
        delete m;
        m = nullptr;
    }

    // All four kinds on: five files in their folders, one end of the kit's export.
    void allKindsOfAKitWithBackpack()
    {
        annasKit();
        QVERIFY(exportAndWait());
        const QStringList files = exportedFiles();
        QCOMPARE(files.size(), 5);
        const QString folder = files.first().section('/', 0, 0);
        QVERIFY2(folder.startsWith("Export_Trial_1_"), qPrintable(folder));
        const QString stem = "Trial_1_" + m->getStartTimeFileName() + "_Anna_B";
        QCOMPARE(files, (QStringList { folder + "/2seconds/" + stem + "_2s.csv",
                                       folder + "/60seconds/" + stem + "_60s.csv",
                                       folder + "/DailyReport/" + stem + "_daily.csv",
                                       folder + "/Raw_64Hz/" + stem + "_raw_backpack.csv",
                                       folder + "/Raw_64Hz/" + stem + "_raw_hip.csv" }));

        // The eleven-line block.
        const QStringList raw = fileLines(fileEndingIn(files, "_raw_hip.csv"));
        const QString version = QString::number(ProcessorController::getProcessorVersion(0x600), 'g', 6);
        const QStringList block { VelkorHelper::nameHostSoftware() + " Export: \tRaw Data File",
                                "Program Version:\t" + VelkorHelper::buildDateHostSoftware() + " ",
                                "Processor Version:\t" + version + " ", "Measurement Name:\tTrial 1",
                                "Start Time:\t2026.03.04 05:06:07", "Stop Time:\t2026.03.05 08:09:10",
                                "Kit Name:\tAnna B ", "Resting Heart Rate: [bpm]\t57", "Maximum Heart Rate [bpm]:\t190",
                                "Resting Energy Expenditure [kJ/min]:\t1.23457e+06", "" };
        QVERIFY(raw.size() > block.size());
        for (int i = 0; i < block.size(); ++i)
            QCOMPARE(raw.at(i), block.at(i));
        // Raw rows: every sample number of the tracks, heart rate on the hip file only.
        QVERIFY(raw.at(11).contains(headerLabel(Track::BLE_HEARTRATE)));
        QVERIFY(raw.at(11).contains(headerLabel(Track::MPU9250_ACC_X_RAW)));
        QCOMPARE(raw.size(), 12 + 4);
        QVERIFY2(raw.at(12).startsWith("0\t0\t2026.03.04 05:06:07\t"), qPrintable(raw.at(12)));
        const QStringList backpack = fileLines(fileEndingIn(files, "_raw_backpack.csv"));
        QVERIFY(!backpack.at(11).contains(headerLabel(Track::BLE_HEARTRATE)));
        QVERIFY(backpack.at(11).contains(headerLabel(Track::MPU9250_ACC_X_RAW)));
        QCOMPARE(backpack.size(), 12 + 4);
        QCOMPARE(backpack.at(13), QString("1\t0\t2026.03.04 05:06:07\t1.250\t"));

        // 2-second rows at every multiple of 128 from 128, 3 decimals, no class column.
        const QStringList twoSeconds = fileLines(fileEndingIn(files, "_2s.csv"));
        QCOMPARE(twoSeconds.at(0), VelkorHelper::nameHostSoftware() + " Export: \t2s File");
        QCOMPARE(twoSeconds.at(11), "SampleNr\tSecond\tDate\t" + headerLabel(Track::DSP_KEVRO_COUNTS_X) + "\t");
        QCOMPARE(twoSeconds.size(), 12 + 10);
        QCOMPARE(twoSeconds.at(12), QString("128\t2\t2026.03.04 05:06:09\t2.500\t"));
        QCOMPARE(twoSeconds.last(), QString("1280\t20\t2026.03.04 05:06:27\t11.500\t"));

        // 60-second rows from 3840.
        const QStringList minutes = fileLines(fileEndingIn(files, "_60s.csv"));
        QCOMPARE(minutes.at(0), VelkorHelper::nameHostSoftware() + " Export: \t60s File");
        QCOMPARE(minutes.size(), 12 + 2);
        QVERIFY2(minutes.at(12).startsWith("3840\t60\t2026.03.04 05:07:07\t2.000"), qPrintable(minutes.at(12)));
        QVERIFY2(minutes.at(13).startsWith("7680\t120\t"), qPrintable(minutes.at(13)));

        // The daily rows begin with the measurement and the person.
        const QStringList daily = fileLines(fileEndingIn(files, "_daily.csv"));
        QCOMPARE(daily.at(0), VelkorHelper::nameHostSoftware() + " Export: \tDaily Statistics File");
        QVERIFY2(daily.at(11).startsWith("Measurement Name \tSubject Name \tSampleNr\tSecond\tDate\t"),
                 qPrintable(daily.at(11)));
        QCOMPARE(daily.size(), 12 + 1);
        QVERIFY2(daily.at(12).startsWith("Trial 1\tAnna B\t100\t1\t2026.03.04 05:06:08\t0.000\t1.000\t"),
                 qPrintable(daily.at(12)));
        QCOMPARE(daily.at(12).split('\t').size(), 5 + 34 + 1);

        // No statistics file by default.
        QVERIFY(!QFile::exists(VelkorHelper::getExportPath() + folder + "/statistics.csv"));
    }

    void classColumnOnlyWhenAsked()
    {
        Helper::getInstance()->setSetting("KEVRO/export2sClass", true);
        Helper::getInstance()->setSetting("KEVRO/export64HzRawData", false);
        Helper::getInstance()->setSetting("KEVRO/export60sData", false);
        Helper::getInstance()->setSetting("KEVRO/exportDailyReport", false);
        annasKit();
        QVERIFY(exportAndWait());
        const QStringList files = exportedFiles();
        QCOMPARE(files.size(), 1);
        const QStringList twoSeconds = fileLines(files.first());
        QVERIFY(twoSeconds.at(11).contains(headerLabel(Track::DSP_KEVRO_CLASS_2s)));
        QCOMPARE(twoSeconds.at(11).split('\t').size(), 3 + 2 + 1);
    }

    // Two processed kits of one request share one "Export_" folder; an unprocessed one is left
    // out. The statistics file lies in that folder, with a line for the kit that has statistics.
    void twoKitsShareOneFolderWithTheStatistics()
    {
        Helper::getInstance()->setSetting("KEVRO/exportStats", true);
        annasKit();
        addKit(0x78, "Bob", kSecondHip, 0, KevroKit::STATE_PROCESSED);
        scalar(kSecondHip, Track::DSP_KEVRO_COUNTS_X, 0, 128, 3, 4);
        addKit(0x79, "Cleo", 0xd4, 0, KevroKit::STATE_UPLOADED);
        scalar(0xd4, Track::DSP_KEVRO_COUNTS_X, 0, 128, 3, 4);
        QVERIFY(exportAndWait());
        const QStringList files = exportedFiles();
        const QString folder = files.first().section('/', 0, 0);
        QCOMPARE(QDir(VelkorHelper::getExportPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList { folder });
        QStringList bobs;
        for (const QString& f : files) {
            QVERIFY2(!f.contains("Cleo"), qPrintable(f));
            if (f.contains("_Bob_"))
                bobs.append(f.section('/', 1));
        }
        // Bob has no backpack: one raw file.
        QCOMPARE(bobs.size(), 4);
        QVERIFY(fileEndingIn(bobs, "_Bob_raw_hip.csv").startsWith("Raw_64Hz/"));
        QCOMPARE(files.size(), 5 + 4 + 1);

        const QStringList stats = fileLines(folder + "/statistics.csv");
        QCOMPARE(stats, (QStringList { "Measurement Statistics:\tTrial 1", "Start Time:\t2026.03.04 05:06:07",
                                       "Stop Time:\t2026.03.05 08:09:10",
                                       "Kit Name\tActive Ratio\tHR to Active Ratio\tDays OK Ratio",
                                       "Anna B\t0.5\t0.25\t1" }));
    }

    // A kit whose hip unit has no data still ends its export once; the failure is reported.
    void kitWithoutDataEndsOnceAsFailed()
    {
        addKit(0x7a, "Dora", 0xe5, 0, KevroKit::STATE_PROCESSED);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
        QVERIFY(exportAndWait());
        QVERIFY(exportedFiles().isEmpty());
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(1).toDouble(), -1.0);
        QVERIFY2(progress.last().at(0).toString().contains("contains no data"),
                 qPrintable(progress.last().at(0).toString()));
    }

    void walkOf146SecondsCountsEverySecondOnce_data()
    {
        // A heart-rate belt at 120 bpm over the kit's resting 57: the minutes have a PAEE.
        QTest::addColumn<bool>("belt");
        QTest::newRow("without a belt") << false;
        QTest::newRow("with a belt") << true;
    }

    // A walk of 146 s, processed and exported: the 60-second file has a row for each whole
    // minute and one for the last 26 s at the recording's end, each row's energies per minute as
    // their columns say (kJ/min, the partial minute's those of its own seconds) and its distance
    // that of its own seconds; the daily report counts the 146 s once (minutes, energy, energy per
    // class as its sum and its average per minute, distance), and no column stands for a track
    // that holds no samples.
    void walkOf146SecondsCountsEverySecondOnce()
    {
        QFETCH(bool, belt);
        Helper::getInstance()->setSetting("KEVRO/export64HzRawData", false);
        m->setStopTime(kStart.addSecs(146));
        KevroKit* kit = addKit(0x7c, "Finn", kHip, 0, KevroKit::STATE_UPLOADED);
        QVERIFY(kit);
        scalar(kHip, Track::DSP_KEVRO_COUNTS_X_TARGET, 0, 128, 146 / 2, 350);
        scalar(kHip, Track::DSP_KEVRO_STEPS_TARGET, 0, 128, 146 / 2, 4);
        if (belt) {
            Track* heartRate = m->AddTrackFromID(kHip, Track::BLE_HEARTRATE, 0);
            for (quint32 n = 0; n <= 146 * 64; n += 64)
                heartRate->addScalarSample(n, 120.0);
            heartRate->saveAndReleaseData();
        }
        KevroProcessor processor;
        processor.setInputMeasurement(m);
        QVERIFY(processor.processSingleKit(kit));
        const double ree = kit->getREE();
        QVERIFY(ree > 1.0);
        QVERIFY(exportAndWait());
        const QStringList files = exportedFiles();
        QCOMPARE(files.size(), 3);

        const auto cells = [](const QString& line) { return line.split('\t'); };
        const auto number = [](const QString& cell) {
            bool ok = false;
            // A class cell reads "6.000 Running ": its number comes first.
            const double value = cell.section(' ', 0, 0).toDouble(&ok);
            return ok ? value : std::nan("");
        };
        const auto close = [](double a, double b, double within) { return std::fabs(a - b) <= within; };

        // The 60-second file: each row's minutes are the seconds since the row before.
        const QStringList minutes = fileLines(fileEndingIn(files, "_60s.csv"));
        QCOMPARE(minutes.size(), 12 + 3);
        const QStringList heading = cells(minutes.at(11));
        const int totalAt = heading.indexOf(headerLabel(Track::DSP_KEVRO_TOTAL_EE));
        const int paeeAt = heading.indexOf(headerLabel(Track::DSP_KEVRO_PAEE_AC_DEP));
        const int classAt = heading.indexOf(headerLabel(Track::DSP_KEVRO_CLASS_60s));
        const int distanceAt = heading.indexOf("Distance [m]");
        QVERIFY2(totalAt > 0 && paeeAt > 0 && classAt > 0 && distanceAt > 0, qPrintable(minutes.at(11)));
        QCOMPARE(heading.at(totalAt), QString("Total Energy Expenditure [kJ/min]"));
        QCOMPARE(heading.at(paeeAt), QString("PAEE Activity Dependent [kJ/min]"));
        const QStringList ends { "3840\t60\t", "7680\t120\t", "9344\t146\t" };
        const double rowMinutes[] = { 1.0, 1.0, 26.0 / 60 };
        double energy = 0.0;
        double paee = 0.0;
        double distance = 0.0;
        // By class: the PAEE of the class's minutes (kJ) and their minutes, minutes without PAEE
        // left out.
        QMap<int, QPair<double, double>> paeeOfClass;
        for (int i = 0; i < 3; ++i) {
            const QStringList row = cells(minutes.at(12 + i));
            QVERIFY2(minutes.at(12 + i).startsWith(ends.at(i)), qPrintable(minutes.at(12 + i)));
            QCOMPARE(row.size(), heading.size());
            const double total = number(row.at(totalAt));
            const double rowPaee = number(row.at(paeeAt));
            // Per minute: the resting energy per minute plus the PAEE per minute, whatever the
            // row's length (without a belt the resting energy alone, the partial minute's too).
            QVERIFY2(close(total, ree + rowPaee, 0.002), qPrintable(minutes.at(12 + i)));
            QCOMPARE(rowPaee > 0.0, belt);
            energy += total * rowMinutes[i];
            paee += rowPaee * rowMinutes[i];
            distance += number(row.at(distanceAt));
            if (rowPaee > 0.0) {
                auto& ofClass = paeeOfClass[int(number(row.at(classAt)))];
                ofClass.first += rowPaee * rowMinutes[i];
                ofClass.second += rowMinutes[i];
            }
        }
        if (!belt)
            QVERIFY2(close(energy, ree * 146 / 60, 0.003), qPrintable(QString("%1 kJ of %2").arg(energy).arg(ree)));

        // The daily report: the 146 s as minutes of its classes and of valid counts, its energy,
        // its energy per class and its distance, the same the minutes give.
        const QStringList daily = fileLines(fileEndingIn(files, "_daily.csv"));
        QCOMPARE(daily.size(), 12 + 1);
        const QStringList day = cells(daily.at(12));
        const auto dayColumn = [&](int column) { return number(day.value(5 + column)); };
        double classMinutes = 0.0;
        for (int c = Track::KEVROActivityClass0PerDayColumn; c <= Track::KEVROActivityClass8PerDayColumn; ++c)
            classMinutes += dayColumn(c);
        QVERIFY2(close(classMinutes, 146.0 / 60, 0.005), qPrintable(daily.at(12)));
        QVERIFY2(close(dayColumn(Track::KEVROValidCountsDayColumn), 146.0 / 60, 0.001), qPrintable(daily.at(12)));
        QVERIFY2(close(dayColumn(Track::KEVROTotaleePerDayColumn), energy, 0.005), qPrintable(daily.at(12)));
        QVERIFY2(close(dayColumn(Track::KEVROPaeePerDayColumn), paee, 0.005), qPrintable(daily.at(12)));
        QVERIFY2(distance > 0.0 && close(dayColumn(Track::KEVROdistancePerDayColumn), distance, 0.003),
                 qPrintable(QString("%1 m in the minutes | %2").arg(distance).arg(daily.at(12))));
        QCOMPARE(paeeOfClass.isEmpty(), !belt);
        for (auto it = paeeOfClass.cbegin(); it != paeeOfClass.cend(); ++it) {
            const double sum = dayColumn(Track::KEVROSumPAEEperActivityClass0PerDayColumn + it.key());
            const double average = dayColumn(Track::KEVROAvgPAEEperActivityClass0PerDayColumn + it.key());
            const QString why = QString("class %1: %2 kJ in %3 minutes | %4")
                                    .arg(it.key())
                                    .arg(it.value().first)
                                    .arg(it.value().second)
                                    .arg(daily.at(12));
            QVERIFY2(close(sum, it.value().first, 0.005), qPrintable(why));
            QVERIFY2(close(average, it.value().first / it.value().second, 0.005), qPrintable(why));
        }

        // No column of the 2-second file stands for a track without samples.
        const QStringList twoSeconds = fileLines(fileEndingIn(files, "_2s.csv"));
        QVERIFY(twoSeconds.size() > 12);
        for (Track::TrackIDs id : { Track::DSP_KEVRO_COUNTS_BACKPACK, Track::DSP_KEVRO_HEARTRATE_AVG_2s,
                                    Track::DSP_KEVRO_HEARTRATE_RELATIVE_HR, Track::DSP_KEVRO_SPEED,
                                    Track::DSP_KEVRO_DISTANCE_PER_2S, Track::DSP_KEVRO_STEPS_AVG }) {
            Track* track = m->getDeviceTrack(kHip, id);
            const bool held = track && track->getNumberOfSamples() > 0;
            QVERIFY2(cells(twoSeconds.at(11)).contains(headerLabel(id)) == held, qPrintable(headerLabel(id)));
        }
    }

    void nothingProcessedEndsTheRequest()
    {
        addKit(0x7b, "Emil", kHip, 0, KevroKit::STATE_UPLOADED);
        scalar(kHip, Track::DSP_KEVRO_COUNTS_X, 0, 128, 3, 4);
        QVERIFY(exportAndWait());
        QVERIFY(exportedFiles().isEmpty());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestKevroExporter)
#include "tst_kevroexporter.moc"
