// The activity edition's user path, end to end: the built program Velkor-KEVRO under Xvfb in a
// home of its own, a kit of two simulated units (hip and backpack) on pseudo-terminals and a
// WebDAV share on port 443 of a loopback address of its own. The program's end-to-end script
// makes the kit, programs a 30 s timed recording, collects the units' data, processes the kit,
// exports its CSV files and syncs twice. Judged by what a user or a peer sees: the step lines,
// the samples the units recorded against what storage holds, the CSV files read with Python's
// csv module, the share's files, the screenshots and the exit status after SIGTERM.

#include "Datalayer/Measurement.h"
#include "support/EndToEndPathRig.h"
#include "support/RecordedWithin.h"
#include "support/TestEnvironment.h"
#include "upload/UploadRig.h"
#include "VelkorHelper.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using VelkorTest::EndToEndPathRig;

namespace {

constexpr quint64 kHipSerial = 0xf1000001;
constexpr quint64 kBackpackSerial = 0xf1000002;
constexpr quint64 kStraySerial = 0xf1000003;
constexpr int kRecordSeconds = 30;

// What a kit unit stores: the three raw acceleration axes at 64 Hz and, every two seconds, the
// counts and steps it works out itself.
void recordAsKitUnit(UnitSimulator* unit)
{
    unit->recordAsEditionUnit(QStringLiteral("KEVRO"));
    // A unit at rest waits for its set-up.
    unit->state().state = UnitSimulator::kStateIdle;
}

// What the host must hold of a unit's recording: the acceleration in g (the kit units' 16 g range,
// 2048 counts per g), the counts as counted.
UploadTest::Stored expectedTracks(const QMap<quint16, QMap<quint32, QVector<qint64>>>& recorded)
{
    UploadTest::Stored out;
    for (auto track = recorded.cbegin(); track != recorded.cend(); ++track) {
        const double scale = track.key() >= 0x110 && track.key() <= 0x112 ? 1.0 / 2048.0 : 1.0;
        auto& entry = out[track.key()];
        for (auto sample = track.value().cbegin(); sample != track.value().cend(); ++sample) {
            entry.first.append(sample.key());
            QList<double> values;
            for (qint64 raw : sample.value())
                values.append(double(raw) * scale);
            entry.second.append(values);
        }
    }
    return out;
}

// The tracks of one unit of a measurement as storage holds them, read by the program's own
// loaders (the measurement folder's scan announces every unit's list; the others are let go).
UploadTest::Stored storedTracksOf(quint64 measurementId, quint64 serial)
{
    std::unique_ptr<TrackList> prototype(VelkorFactory::constructTrackList(serial, measurementId));
    QList<TrackList*> loaded;
    QObject::connect(prototype.get(), &TrackList::loadedTrackListFromDisk, [&](TrackList* l) { loaded << l; });
    prototype->scanForFilesAndLoad();
    const int lists = QDir(VelkorHelper::getDataPath() + QString::number(measurementId, 16))
                              .entryList({ QStringLiteral("*.zdt") }, QDir::Files)
                              .size();
    const bool allLoaded = QTest::qWaitFor([&] { return loaded.size() >= lists; }, 30000);
    UploadTest::Stored out;
    for (TrackList* l : qAsConst(loaded)) {
        if (allLoaded && l->getDeviceSerial() == serial)
            out = UploadTest::tracksOf(l);
        l->unloadData();
        delete l;
    }
    return out;
}

QByteArray fileHash(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256) : QByteArray();
}

// Every file below `root`: relative name -> content hash and modification time.
QMap<QString, QPair<QByteArray, QDateTime>> shareTree(const QString& root)
{
    QMap<QString, QPair<QByteArray, QDateTime>> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), qMakePair(fileHash(path), QFileInfo(path).lastModified()));
    }
    return files;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

// The CSV files read with Python's csv module (its sniffer finds the delimiter): per file its
// delimiter and its rows.
QJsonObject readCsv(const QStringList& files, QString* error)
{
    static const char* script = R"(
import csv, json, sys
out = {}
for path in sys.argv[1:]:
    with open(path, newline='', encoding='utf-8-sig') as f:
        sample = f.read(8192)
        f.seek(0)
        dialect = csv.Sniffer().sniff(sample, delimiters=',;\t')
        out[path] = {'delimiter': dialect.delimiter, 'rows': [r for r in csv.reader(f, dialect) if r]}
print(json.dumps(out))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList { "-c", script } + files);
    // The units live in this process: they keep answering while the reader runs.
    (void)QTest::qWaitFor([&python] { return python.state() == QProcess::NotRunning; }, 60000);
    if (python.state() != QProcess::NotRunning || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        python.kill();
        python.waitForFinished(5000);
        *error = QString::fromUtf8(python.readAllStandardError());
        return QJsonObject();
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

} // namespace

class TestKevroPath : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        QString reason;
        if (!VelkorTest::WebdavShare::available(&reason))
            QSKIP(qPrintable(reason));
        QVERIFY(VelkorTest::TestCertificates::trustTestCa());
        trackThread.start();
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void kitRecordedUploadedProcessedExportedSynced();
};

void TestKevroPath::kitRecordedUploadedProcessedExportedSynced()
{
    EndToEndPathRig rig(QStringLiteral("KEVRO"), QStringLiteral("F4MV"), QStringLiteral("kevropath"));
    UnitSimulator* hip = rig.addUnit(kHipSerial);
    UnitSimulator* backpack = rig.addUnit(kBackpackSerial);
    QVERIFY2(hip && backpack, qPrintable(rig.errorString()));
    // A third unit of the edition, online and in no kit: nobody records with it.
    UnitSimulator* stray = rig.addUnit(kStraySerial);
    QVERIFY2(stray, qPrintable(rig.errorString()));
    for (UnitSimulator* unit : { hip, backpack, stray })
        recordAsKitUnit(unit);
    QVERIFY2(rig.startShare(), qPrintable(rig.errorString()));

    const QString hipText = QString::number(kHipSerial, 16);
    const QString backpackText = QString::number(kBackpackSerial, 16);
    const QStringList script {
        "wait-units 3 180",
        "kit E2E-kit " + hipText + " " + backpackText,
        "record " + QString::number(kRecordSeconds) + " 64",
        "upload 600",
        "process 900",
        "export 600",
        "sync 600",
        "sync 600",
    };
    // Manual mode: the measurement screen's steps collect and process the kit, not the kit model
    // by itself.
    QVERIFY2(rig.start(script, { { "KEVRO/AutomaticMode", "false" } }), qPrintable(rig.errorString()));

    const auto step = [&rig](const QString& name, int seconds) {
        const EndToEndPathRig::StepResult result = rig.waitStep(name, seconds * 1000);
        if (!result.seen || !result.ok)
            qWarning().noquote() << rig.tail();
        return result;
    };

    // All three units found.
    EndToEndPathRig::StepResult units = step("wait-units", 240);
    QVERIFY2(units.ok, qPrintable(units.detail));
    QCOMPARE(units.detail, hipText + " " + backpackText + " " + QString::number(kStraySerial, 16));

    EndToEndPathRig::StepResult kit = step("kit", 120);
    QVERIFY2(kit.ok, qPrintable(kit.detail));
    const QString kitId = kit.detail;

    // The timed recording: both units programmed, recorded by themselves and idle again.
    EndToEndPathRig::StepResult record = step("record", kRecordSeconds + 300);
    QVERIFY2(record.ok, qPrintable(record.detail));
    const quint64 measurementId = record.detail.toULongLong(nullptr, 16);
    QVERIFY(measurementId != 0);
    for (UnitSimulator* unit : { hip, backpack }) {
        QVERIFY(!unit->isRecording());
        // About the recording time at 64 Hz (the unit counts whole seconds of its own clock).
        const int samples = unit->state().recorder.recorded.value(measurementId).value(0x110).size();
        QVERIFY2(samples >= (kRecordSeconds - 3) * 64 && samples <= (kRecordSeconds + 3) * 64,
                 qPrintable(QString::number(samples)));
    }
    QVERIFY(stray->state().recorder.recorded.isEmpty());
    QVERIFY(!stray->state().stored.contains("<SetRecStart>"));

    // What each unit recorded within the stored measurement's start and stop (read from the
    // program's storage): a unit that took the stop late recorded on meanwhile.
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(rig.storage()).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    Helper::basePathChanged();
    Measurement measurement(nullptr, measurementId);
    QVERIFY(measurement.loadSelfFromDisk());
    const auto recordedWithin = [&measurement, measurementId](UnitSimulator* unit) {
        return RecordedWithin::tracks(unit->state().recorder.recorded.value(measurementId), measurement,
                                      unit->baseFrequency());
    };

    // The upload reports per unit the number of samples the unit recorded.
    EndToEndPathRig::StepResult upload = step("upload", 660);
    QVERIFY2(upload.ok, qPrintable(upload.detail));
    QStringList uploaded;
    for (UnitSimulator* unit : { hip, backpack }) {
        const int samples = recordedWithin(unit).value(0x110).size();
        uploaded << QString::number(unit->state().serial, 16) + ":" + QString::number(samples);
    }
    QCOMPARE(upload.detail, uploaded.join(' '));

    EndToEndPathRig::StepResult process = step("process", 960);
    QVERIFY2(process.ok, qPrintable(process.detail));
    QCOMPARE(process.detail, QStringLiteral("1536"));

    // The kit's files: the 2 s, the 60 s and the daily report. Each parses as CSV: a head of
    // name and value pairs that names the measurement and the kit, then a table whose rows are
    // all as wide as its header row; the 2 s and 60 s tables in time order, one row per two
    // seconds (128 samples at 64 Hz) or per minute.
    EndToEndPathRig::StepResult exported = step("export", 660);
    QVERIFY2(exported.ok, qPrintable(exported.detail));
    QStringList files;
    for (const QString& relative : exported.detail.split(' ', Qt::SkipEmptyParts))
        files << rig.storage() + relative;
    QCOMPARE(files.size(), 3);
    QString csvError;
    const QJsonObject csv = readCsv(files, &csvError);
    QVERIFY2(csv.size() == files.size(), qPrintable(csvError));
    QMap<QString, int> tableRows;
    for (const QString& file : qAsConst(files)) {
        const QJsonArray rows = csv.value(file).toObject().value("rows").toArray();
        const QString dump = file + "\n" + QJsonDocument(rows).toJson(QJsonDocument::Compact).left(3000);
        QMap<QString, QString> head;
        int row = 0;
        for (; row < rows.size() && rows.at(row).toArray().size() == 2; ++row)
            head.insert(rows.at(row).toArray().at(0).toString().trimmed(), rows.at(row).toArray().at(1).toString().trimmed());
        QVERIFY2(head.value("Measurement Name:") == "E2E" && head.value("Kit Name:") == "E2E-kit", qPrintable(dump));
        QVERIFY2(row < rows.size(), qPrintable(dump));
        const QJsonArray header = rows.at(row).toArray();
        QVERIFY2(header.size() > 2, qPrintable(dump));
        QList<double> times;
        for (int r = row + 1; r < rows.size(); ++r) {
            const QJsonArray cells = rows.at(r).toArray();
            QVERIFY2(cells.size() == header.size(), qPrintable(dump));
            times << cells.at(0).toString().toDouble();
        }
        const QString kind = QFileInfo(file).completeBaseName().section('_', -1);
        tableRows.insert(kind, times.size());
        if (kind == "2s" || kind == "60s") {
            QVERIFY2(header.at(0).toString() == "SampleNr", qPrintable(dump));
            const double step = kind == "2s" ? 128 : 64 * 60;
            for (int i = 1; i < times.size(); ++i)
                QVERIFY2(times.at(i) - times.at(i - 1) == step, qPrintable(dump));
        }
    }
    QCOMPARE(tableRows.keys(), (QStringList { "2s", "60s", "daily" }));
    // 30 s hold up to 15 windows of two seconds and no whole minute; the day has one row.
    QVERIFY2(tableRows.value("2s") >= 12 && tableRows.value("2s") <= 15, qPrintable(QString::number(tableRows.value("2s"))));
    QCOMPARE(tableRows.value("60s"), 0);
    QCOMPARE(tableRows.value("daily"), 1);

    // The measurement's archive and meta file, the kit's and the units' are on the share; a second
    // run moves nothing.
    EndToEndPathRig::StepResult sync = step("sync", 660);
    QVERIFY2(sync.ok, qPrintable(sync.detail));
    const QString remote = rig.shareFolder();
    const QString measurementName = QString::number(measurementId, 16);
    QVERIFY2(entries(remote + "/Data").contains(measurementName + ".zip"), qPrintable(entries(remote + "/Data").join(' ')));
    QVERIFY(entries(remote + "/Data").contains(measurementName + ".json"));
    QVERIFY2(entries(remote + "/Kits").contains(kitId + ".zip"), qPrintable(entries(remote + "/Kits").join(' ')));
    QVERIFY(entries(remote + "/Kits").contains(kitId + ".json"));
    for (const QString& serial : { hipText, backpackText }) {
        QVERIFY2(entries(remote + "/Devices").contains(serial + ".zip"), qPrintable(entries(remote + "/Devices").join(' ')));
        QVERIFY(entries(remote + "/Devices").contains(serial + ".json"));
    }
    const auto shareAfterFirst = shareTree(remote);
    EndToEndPathRig::StepResult second = step("sync", 660);
    QVERIFY2(second.ok, qPrintable(second.detail));
    QCOMPARE(shareTree(remote), shareAfterFirst);

    QVERIFY2(rig.waitEnd(60000), qPrintable(rig.tail()));

    // Storage holds per unit exactly the samples the unit recorded up to the stop, numbers and
    // values, track by track (read once the program is done with the measurement: processing adds
    // its own tracks to the units' lists).
    for (UnitSimulator* unit : { hip, backpack }) {
        const QString serial = QString::number(unit->state().serial, 16);
        const UploadTest::Stored expected = expectedTracks(recordedWithin(unit));
        const UploadTest::Stored stored = storedTracksOf(measurementId, unit->state().serial);
        // The three raw axes, the unit's own counts and its steps.
        QCOMPARE(expected.size(), 5);
        for (quint16 track : expected.keys()) {
            const QString name = serial + " track " + QString::number(track, 16);
            QVERIFY2(stored.contains(track), qPrintable(name));
            QVERIFY2(stored.value(track).first == expected.value(track).first, qPrintable(name));
            const auto& got = stored.value(track).second;
            const auto& want = expected.value(track).second;
            int differs = 0;
            while (differs < want.size() && got.value(differs) == want.at(differs))
                ++differs;
            QVERIFY2(got == want, qPrintable(name + " sample " + QString::number(differs) + ": stored "
                                             + QString::number(got.value(differs).value(0), 'g', 12) + ", recorded "
                                             + QString::number(want.value(differs).value(0), 'g', 12)));
        }
    }
    // One screenshot per step.
    QCOMPARE(QDir(rig.shotDir()).entryList({ "*.png" }, QDir::Files).size(), script.size());
    QVERIFY2(rig.terminate(), qPrintable(rig.tail()));
    if (qEnvironmentVariableIsSet("VELKOR_TEST_SHOW_OUTPUT"))
        qInfo().noquote() << rig.output();
    QCOMPARE(rig.exitCode(), 0);
}

VELKOR_TEST_GUILESS_MAIN(TestKevroPath)
#include "tst_kevropath.moc"
