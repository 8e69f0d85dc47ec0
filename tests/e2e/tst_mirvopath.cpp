// The raw-data edition's whole path as a user walks it, end to end: the built MIRVO program
// under Xvfb in a home of its own, two simulated units on pseudo-terminals, a WebDAV share on
// port 443 of a loopback address of its own and a firmware server on loopback
// (tests/support/EndToEndPathRig). The program runs its end-to-end script: both units found, a
// 10 s recording at 100 Hz with the measurement screen's default channels, the upload, the
// default processing, the CSV export, two cloud sync runs and the automatic firmware update. One unit leaves its link right after the OK to the
// reboot, the other before the OK leaves, and its bootloader's "ready" arrives in two pieces.
// Judged by what the units, the share and the files show: the stored samples against the
// units' own record of what they wrote, the CSV files through Python's csv module, the share's
// tree before and after the second sync, the units' firmware texts and flashed images.

#include "Controller/UploadController.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackList.h"
#include "VelkorFactory.h"
#include "support/EndToEndPathRig.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QtTest/QtTest>

#include <cmath>
#include <memory>

using VelkorTest::EndToEndPathRig;

namespace {

constexpr quint64 kUnitA = 0xa1000001;
constexpr quint64 kUnitB = 0xa1000002;

// The channels the measurement screen's defaults record: the accelerometer, gyroscope and
// magnetometer axes, and their column labels in the CSV files.
const QMap<quint16, QString> kDefaultChannels {
    { 0x110, "Acc. X" }, { 0x111, "Acc. Y" }, { 0x112, "Acc. Z" }, { 0x120, "Gyr. X" }, { 0x121, "Gyr. Y" },
    { 0x122, "Gyr. Z" }, { 0x130, "Mag. X" }, { 0x131, "Mag. Y" }, { 0x132, "Mag. Z" },
};
// The orientation the default processing stores per unit.
constexpr quint16 kMadgwickQuaternion = 0x80D0;

// What the host stores per raw count of a channel in a sensor configuration: the accelerometer
// in +-2 g (configurations 0, 1, 3, 5) or +-16 g (2, 4, 6), the gyroscope in +-1000 deg/s (0, 1)
// or +-2000 deg/s, the magnetometer in 0.15 uT; configurations from 7 on count raw.
double storedScale(quint16 channel, quint8 configuration)
{
    const quint16 sensor = channel & 0xFFF0u;
    if (sensor == 0x110) {
        if (configuration >= 7)
            return 1.0;
        return (configuration == 2 || configuration == 4 || configuration == 6) ? 1.0 / 2048.0 : 1.0 / 16384.0;
    }
    if (sensor == 0x120)
        return configuration >= 7 ? 1.0 : configuration <= 1 ? 1.0 / 32.8 : 1.0 / 16.4;
    if (sensor == 0x130)
        return 0.15;
    return 1.0;
}

struct ShareEntry
{
    QByteArray hash;
    QDateTime changed;
};

// Every file and folder below `root`: relative name -> content hash (empty for a folder) and
// the time of its last change of content or metadata, which no client can set.
QMap<QString, ShareEntry> shareTree(const QString& root)
{
    QMap<QString, ShareEntry> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        ShareEntry entry;
        if (info.isFile()) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                entry.hash = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
        }
        entry.changed = info.metadataChangeTime();
        entries.insert(QDir(root).relativeFilePath(path), entry);
    }
    return entries;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The rows of a CSV file as Python's csv module reads them with that delimiter.
QJsonArray csvRows(const QString& path, const QString& delimiter, QString* error)
{
    static const char* const reader = "import csv, json, sys\n"
                                      "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                      "    rows = list(csv.reader(f, delimiter=sys.argv[2], strict=True))\n"
                                      "json.dump(rows, sys.stdout)\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), { "-c", reader, path, delimiter });
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *error = QString::fromLocal8Bit(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

// The stored tracks of a unit in the measurement, read back from the program's storage.
struct StoredTrack
{
    QList<unsigned int> numbers;
    QList<QList<double>> values;
};

} // namespace

class TestMirvoPath : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

    static void useStorage(const QString& storage)
    {
        Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(storage).toString() });
        Helper::getInstance()->setSetting("selectedSession", 0);
        Helper::basePathChanged();
    }

    // The last sample number the upload keeps of the stored measurement (samples are numbered from
    // its start at its rate; what a unit recorded past the stop and its margin is not part of it).
    static quint32 lastSampleWithin(const QString& storage, quint64 measurement)
    {
        useStorage(storage);
        Measurement stored(nullptr, measurement);
        if (!stored.loadSelfFromDisk() || !stored.getStopTime().isValid())
            return 0;
        return UploadController::lastSampleAtStop(stored.getStartTime().msecsTo(stored.getStopTime()),
                                                  stored.getSamplingRate());
    }

    // The unit's recorded samples of each track that lie within the measurement.
    static QMap<quint16, QMap<quint32, QVector<qint64>>> recordedWithin(UnitSimulator* unit, quint64 measurement,
                                                                     quint32 last)
    {
        QMap<quint16, QMap<quint32, QVector<qint64>>> within;
        const auto recorded = unit->state().recorder.recorded.value(measurement);
        for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
            auto& samples = within[track.key()];
            for (auto sample = track.value().cbegin(); sample != track.value().cend(); ++sample) {
                if (sample.key() <= last)
                    samples.insert(sample.key(), sample.value());
            }
        }
        return within;
    }

    // Every stored track of the unit (track id -> samples).
    QMap<quint16, StoredTrack> storedTracks(const QString& storage, quint64 serial, quint64 measurement)
    {
        useStorage(storage);
        QMap<quint16, StoredTrack> tracks;
        std::unique_ptr<TrackList> prototype(VelkorFactory::constructTrackList(serial, measurement));
        // The scan reads every unit's list of the measurement: the unit's own is kept.
        TrackList* loaded = nullptr;
        QList<TrackList*> others;
        QObject context; // the connections end with this test
        connect(prototype.get(), &TrackList::loadedTrackListFromDisk, &context, [&](TrackList* l) {
            if (l && l->getDeviceSerial() == serial && !loaded)
                loaded = l;
            else if (l)
                others.append(l);
        });
        prototype->scanForFilesAndLoad();
        const bool found = QTest::qWaitFor([&] { return loaded != nullptr; }, 60000);
        for (TrackList* other : qAsConst(others)) {
            other->unloadData();
            delete other;
        }
        if (!found)
            return tracks;
        for (Track* track : loaded->getAllTracks()) {
            StoredTrack stored;
            if (track->getType() == Vector) {
                const auto pairs = track->getVectorSamplePairs(0, 0xFFFFFFFFu);
                stored.numbers = pairs.first;
                stored.values = pairs.second;
            } else {
                const auto pairs = track->getScalarSamplePairs(0, 0xFFFFFFFFu);
                stored.numbers = pairs.first;
                for (double v : pairs.second)
                    stored.values.append(QList<double> { v });
            }
            tracks.insert(track->getTrackId(), stored);
        }
        loaded->unloadData();
        delete loaded;
        return tracks;
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(VelkorTest::VelkorProcess::binary(QStringLiteral("Velkor-MIRVO"))))
            QSKIP("the raw-data edition's program is not built");
        trackThread.start();
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void wholePath();
};

void TestMirvoPath::wholePath()
{
    EndToEndPathRig rig(QStringLiteral("MIRVO"), QStringLiteral("B4MT"), QStringLiteral("mirvopath"));
    UnitSimulator* a = rig.addUnit(kUnitA);
    UnitSimulator* b = rig.addUnit(kUnitB);
    QVERIFY2(a && b, qPrintable(rig.errorString()));
    // Both idle (a unit that reports a recording is left out of a new measurement).
    for (UnitSimulator* unit : { a, b })
        unit->state().state = UnitSimulator::kStateIdle;
    // A leaves its link right after the OK to the reboot; B before the OK leaves, and its
    // bootloader's "ready" comes in two writes.
    a->faults().leaveAfterFarewell = true;
    b->faults().dropLinkOn = "<Reboot>";
    b->bootloader().splitReady = true;
    // B's clock runs 5 % fast: the units record different numbers of samples, so that the
    // data of one unit can never pass for the other's.
    b->state().recorder.timeScale = 1.05;
    QVERIFY2(rig.startShare(), qPrintable(rig.errorString()));
    QVERIFY2(rig.startFirmwareServer(), qPrintable(rig.errorString()));

    const QStringList script { "wait-units 2 180", "record 10 100", "upload 300", "process 300", "export 300",
                               "sync 300",         "sync 300",      "firmware-update 600", "wait-units 2 180" };
    // One CSV file per unit with a sample-number column, ";" between the cells.
    QVERIFY2(rig.start(script, { { "Exporter/exportSingleCSVFile", "true" },
                                 { "Exporter/exportSeparateCSVFiles", "false" },
                                 { "Exporter/exportSampleNr", "true" },
                                 { "Exporter/exportSeparationChar", ";" },
                                 { "Logging/LoggingFilter", "*.debug=false\nvk.Cloud.debug=true" } }),
             qPrintable(rig.errorString()));
    const auto step = [&](const QString& name, int timeoutMs) {
        const EndToEndPathRig::StepResult r = rig.waitStep(name, timeoutMs);
        if (!r.ok)
            qWarning().noquote() << rig.tail();
        return r;
    };

    // Both units found.
    EndToEndPathRig::StepResult r = step("wait-units", 240000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    QCOMPARE(r.detail, QStringLiteral("a1000001 a1000002"));

    // The recording: both units programmed alike with the default channels, then recording.
    r = step("record", 240000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    bool idOk = false;
    const quint64 measurementId = r.detail.toULongLong(&idOk, 16);
    QVERIFY2(idOk && measurementId != 0, qPrintable(r.detail));
    for (UnitSimulator* unit : { a, b }) {
        QList<quint16> channels;
        for (const QByteArray& payload : unit->state().tracks)
            channels.append(quint16((quint8(payload.at(8)) << 8) | quint8(payload.at(9))));
        QCOMPARE(channels, kDefaultChannels.keys());
    }
    QCOMPARE(a->state().tracks.size(), b->state().tracks.size());
    for (int i = 0; i < a->state().tracks.size(); ++i)
        QCOMPARE(a->state().tracks.at(i).mid(8), b->state().tracks.at(i).mid(8));

    // The upload stores exactly what each unit recorded within the measurement (its start, its stop
    // and the margin a unit's clock is given past it).
    r = step("upload", 360000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    const quint32 lastSample = lastSampleWithin(rig.storage(), measurementId);
    QVERIFY(lastSample > 0);
    QMap<quint64, quint32> recordedSamples;
    for (UnitSimulator* unit : { a, b }) {
        const auto recorded = recordedWithin(unit, measurementId, lastSample);
        QVERIFY2(!recorded.isEmpty(), qPrintable(QString::number(unit->state().serial, 16)));
        quint32 samples = 0;
        for (const auto& track : recorded)
            samples = qMax(samples, quint32(track.size()));
        // 10 s at 100 Hz; the stop may come late on a busy machine.
        QVERIFY2(samples >= 900 && samples <= 2500, qPrintable(QString::number(samples)));
        recordedSamples.insert(unit->state().serial, samples);
    }
    QCOMPARE(r.detail,
             QString("a1000001:%1 a1000002:%2").arg(recordedSamples.value(kUnitA)).arg(recordedSamples.value(kUnitB)));

    r = step("process", 360000);
    QVERIFY2(r.ok, qPrintable(r.detail));

    r = step("export", 360000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    const QStringList csvFiles = r.detail.split(' ', Qt::SkipEmptyParts);

    // The first sync puts the measurement, the kit and both units onto the share.
    r = step("sync", 360000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    const QDateTime afterFirstSync = QDateTime::currentDateTime();
    const auto shareAfterFirst = shareTree(rig.shareFolder());
    r = step("sync", 360000);
    QVERIFY2(r.ok, qPrintable(r.detail));

    r = step("firmware-update", 720000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    QCOMPARE(r.detail, QString("a1000001:%1 a1000002:%1").arg(QString::fromLatin1(rig.newFirmware())));
    r = step("wait-units", 240000);
    QVERIFY2(r.ok, qPrintable(r.detail));
    QCOMPARE(r.detail, QStringLiteral("a1000001 a1000002"));
    QVERIFY2(rig.waitEnd(30000), qPrintable(rig.tail()));

    // A screenshot per step.
    QCOMPARE(QDir(rig.shotDir()).entryList({ "*.png" }, QDir::Files).size(), script.size());

    // SIGTERM ends the program in order.
    QVERIFY2(rig.terminate(), qPrintable(rig.tail()));

    // ---- the files the path left ----

    // The firmware: both units went through the reboot as set (A left after its OK, B's link
    // went before the OK, its "ready" came in two pieces), were flashed with the published
    // image and report its text.
    const auto rebootsOf = [](UnitSimulator* unit) {
        int reboots = 0;
        for (const UnitSimulator::Request& request : unit->requests())
            reboots += request.tag == "<Reboot>" ? 1 : 0;
        return reboots;
    };
    QVERIFY(rebootsOf(a) >= 1);
    QVERIFY(rebootsOf(b) >= 1);
    QVERIFY(b->faults().dropLinkOn.isEmpty());
    for (UnitSimulator* unit : { a, b }) {
        QCOMPARE(unit->state().firmware, rig.newFirmware());
        QVERIFY(unit->bootloader().uploadComplete);
        const QByteArray image = unit->bootloader().image;
        QVERIFY2(image.startsWith(rig.firmwareImage()), qPrintable(QString::number(image.size())));
    }

    // The stored samples, per unit and track, against the unit's own record.
    const QString storage = rig.storage();
    QMap<quint64, QMap<quint16, StoredTrack>> stored;
    for (UnitSimulator* unit : { a, b }) {
        const quint64 serial = unit->state().serial;
        const auto recorded = recordedWithin(unit, measurementId, lastSample);
        QCOMPARE(recorded.keys(), kDefaultChannels.keys());
        QMap<quint16, quint8> configurations;
        for (const UnitSimulator::RecordTrack& t : unit->state().recorder.recordedTracks.value(measurementId))
            configurations.insert(t.header.trackId, t.header.configIndex);
        const QMap<quint16, StoredTrack> tracks = storedTracks(storage, serial, measurementId);
        for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
            const QString where = QString("unit %1 track %2").arg(serial, 0, 16).arg(track.key(), 0, 16);
            QVERIFY2(tracks.contains(track.key()), qPrintable(where));
            const StoredTrack& s = tracks.value(track.key());
            QList<quint32> missing;
            for (auto n = track.value().keyBegin(); n != track.value().keyEnd(); ++n) {
                if (!s.numbers.contains(*n))
                    missing.append(*n);
            }
            QVERIFY2(s.numbers.size() == track.value().size() && missing.isEmpty(),
                     qPrintable(QString("%1: %2 stored, %3 recorded, missing %4")
                                    .arg(where)
                                    .arg(s.numbers.size())
                                    .arg(track.value().size())
                                    .arg(QStringList(QList<QString>()).join(' ') + [&] {
                                        QStringList texts;
                                        for (quint32 n : missing)
                                            texts << QString::number(n);
                                        return texts.join(' ');
                                    }())));
            int i = 0;
            for (auto sample = track.value().cbegin(); sample != track.value().cend(); ++sample, ++i) {
                QCOMPARE(s.numbers.at(i), sample.key());
                QList<double> expected;
                for (qint64 raw : sample.value())
                    expected.append(double(raw) * storedScale(track.key(), configurations.value(track.key())));
                // The same number up to the rounding of the scale's division.
                const QList<double>& got = s.values.at(i);
                bool same = got.size() == expected.size();
                for (int c = 0; same && c < got.size(); ++c)
                    same = std::abs(got.at(c) - expected.at(c)) <= 1e-9 * std::max(1.0, std::abs(expected.at(c)));
                QVERIFY2(same, qPrintable(where + " sample " + QString::number(sample.key())));
            }
        }
        // The processing's orientation: one sample per instant of the accelerometer.
        QVERIFY2(tracks.contains(kMadgwickQuaternion), qPrintable(QString::number(serial, 16)));
        QCOMPARE(tracks.value(kMadgwickQuaternion).numbers, tracks.value(0x110).numbers);
        stored.insert(serial, tracks);
    }

    // The CSV files: one per unit, read by Python's csv module; after the header lines one row
    // per stored sample in time order, each with the accelerometer's stored values.
    QCOMPARE(csvFiles.size(), 2);
    for (UnitSimulator* unit : { a, b }) {
        const quint64 serial = unit->state().serial;
        const QString hex = QString::number(serial, 16);
        QString file;
        for (const QString& f : csvFiles) {
            if (QFileInfo(f).completeBaseName().endsWith("_" + hex))
                file = f;
        }
        QVERIFY2(!file.isEmpty(), qPrintable(csvFiles.join(' ')));
        QString error;
        const QJsonArray rows = csvRows(storage + file, ";", &error);
        QVERIFY2(!rows.isEmpty(), qPrintable(error));
        int header = -1;
        for (int i = 0; i < rows.size() && header < 0; ++i) {
            if (rows.at(i).toArray().at(0).toString() == QLatin1String("SampleNr"))
                header = i;
        }
        QVERIFY2(header >= 0, qPrintable(QJsonDocument(rows).toJson().left(3000)));
        const QJsonArray labels = rows.at(header).toArray();
        qInfo().noquote() << "CSV header of" << hex << QJsonDocument(labels).toJson(QJsonDocument::Compact);
        QMap<quint16, int> columns;
        for (auto channel = kDefaultChannels.cbegin(); channel != kDefaultChannels.cend(); ++channel) {
            for (int c = 1; c < labels.size(); ++c) {
                if (labels.at(c).toString().startsWith(channel.value() + " ["))
                    columns.insert(channel.key(), c);
            }
            QVERIFY2(columns.contains(channel.key()), qPrintable(channel.value()));
        }
        QList<unsigned int> allNumbers;
        for (const StoredTrack& t : stored.value(serial))
            allNumbers += t.numbers;
        std::sort(allNumbers.begin(), allNumbers.end());
        allNumbers.erase(std::unique(allNumbers.begin(), allNumbers.end()), allNumbers.end());
        const int dataRows = rows.size() - header - 1;
        QCOMPARE(dataRows, allNumbers.size());
        QMap<quint16, int> next; // per channel: its next stored sample
        for (int i = 0; i < dataRows; ++i) {
            const QJsonArray row = rows.at(header + 1 + i).toArray();
            QCOMPARE(row.size(), labels.size());
            bool numberOk = false;
            const unsigned int n = row.at(0).toString().toUInt(&numberOk);
            QVERIFY(numberOk);
            QCOMPARE(n, allNumbers.at(i));
            for (auto column = columns.cbegin(); column != columns.cend(); ++column) {
                const StoredTrack& track = stored.value(serial).value(column.key());
                int& k = next[column.key()];
                if (k >= track.numbers.size() || track.numbers.at(k) != n)
                    continue;
                const QString cell = row.at(column.value()).toString();
                const double value = track.values.at(k).at(0);
                ++k;
                const int decimals = cell.contains('.') ? cell.size() - cell.indexOf('.') - 1 : 0;
                const double tolerance = 0.5 * std::pow(10.0, -decimals) * 1.001;
                QVERIFY2(std::abs(cell.toDouble() - value) <= tolerance,
                         qPrintable(QString("%1 %2 sample %3: %4 against %5")
                                        .arg(hex, kDefaultChannels.value(column.key()))
                                        .arg(n)
                                        .arg(cell)
                                        .arg(value, 0, 'g', 17)));
            }
        }
        for (auto column = columns.cbegin(); column != columns.cend(); ++column)
            QCOMPARE(next.value(column.key()), stored.value(serial).value(column.key()).numbers.size());
    }

    // The share holds the measurement's, the kit's and the units' archives and meta files, and
    // the second run changed nothing there.
    const QString remote = rig.shareFolder();
    const QString id = QString::number(measurementId, 16);
    QCOMPARE(entries(remote + "/Data"), (QStringList { id + ".json", id + ".zip" }));
    QCOMPARE(entries(remote + "/Devices"),
             (QStringList { "a1000001.json", "a1000001.zip", "a1000002.json", "a1000002.zip" }));
    const QStringList kits = entries(remote + "/Kits");
    QCOMPARE(kits.size(), 2);
    QVERIFY2(kits.at(0).endsWith(".json") && kits.at(1).endsWith(".zip"), qPrintable(kits.join(' ')));
    const auto shareNow = shareTree(remote);
    QVERIFY2(shareNow.keys() == shareAfterFirst.keys(),
             qPrintable(QStringList(shareAfterFirst.keys()).join(' ') + " | "
                        + QStringList(shareNow.keys()).join(' ')));
    for (auto it = shareNow.cbegin(); it != shareNow.cend(); ++it) {
        QVERIFY2(it->hash == shareAfterFirst.value(it.key()).hash, qPrintable(it.key()));
        QVERIFY2(it->changed < afterFirstSync, qPrintable(it.key()));
    }
}

VELKOR_TEST_GUILESS_MAIN(TestMirvoPath)
#include "tst_mirvopath.moc"
