// The running edition's user path, end to end: the built program Velkor-DALT under Xvfb in a home
// of its own with two simulated foot units on pseudo-terminals. The program's end-to-end script
// makes the athlete, records a run (start, a split, the end) at the set-up's 1000 Hz, collects
// both feet, processes the run and exports it, every track also in a file of its own. Judged by
// what a user sees: the step lines, the ground contacts the units reported against the exported
// kit file (non-zero contact times of both feet, the split averages under their headings), the
// separate files (one per track, raw and compensated magnetometer apart) and the exit status.

#include "Datalayer/Measurement.h"
#include "Helper.h"
#include "support/EndToEndPathRig.h"
#include "support/RecordedWithin.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QUrl>
#include <QtTest>

using VelkorTest::EndToEndPathRig;

namespace {

constexpr quint64 kLeftSerial = 0xd1000001;
constexpr quint64 kRightSerial = 0xd1000002;
constexpr int kRunSeconds = 8;
constexpr quint16 kAccX = 0x110;
constexpr quint16 kMagX = 0x130;
constexpr quint16 kContactTime = 0x8014;

// An exported file: the rows below its metadata block, split at the separator, and its heading.
struct Table
{
    QStringList heading;
    QList<QStringList> rows;
    int column(const QString& name) const { return heading.indexOf(name); }
};

Table readTable(const QString& path)
{
    Table table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    bool inTable = false;
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const QStringList cells = QString::fromUtf8(line).split('\t');
        if (!inTable) {
            inTable = cells.first() == QLatin1String("SampleNr");
            if (inTable)
                table.heading = cells;
            continue;
        }
        table.rows.append(cells);
    }
    return table;
}

// The non-zero numbers of one column.
QList<double> valuesOf(const Table& table, const QString& column)
{
    QList<double> values;
    const int at = table.column(column);
    for (const QStringList& row : table.rows) {
        const double value = row.value(at).toDouble();
        if (at >= 0 && value != 0.0)
            values.append(value);
    }
    return values;
}

} // namespace

class TestDaltPath : public QObject
{
    Q_OBJECT

private slots:
    void runRecordedCollectedProcessedExported();
};

void TestDaltPath::runRecordedCollectedProcessedExported()
{
    EndToEndPathRig rig(QStringLiteral("DALT"), QStringLiteral("L4MY"), QStringLiteral("daltpath"));
    UnitSimulator* left = rig.addUnit(kLeftSerial);
    UnitSimulator* right = rig.addUnit(kRightSerial);
    QVERIFY2(left && right, qPrintable(rig.errorString()));
    for (UnitSimulator* unit : { left, right })
        unit->state().state = UnitSimulator::kStateIdle;

    const QString leftText = QString::number(kLeftSerial, 16);
    const QString rightText = QString::number(kRightSerial, 16);
    const QStringList script {
        "wait-units 2 180",
        "kit Runner " + leftText + " " + rightText,
        "record " + QString::number(kRunSeconds) + " 1000",
        "upload 600",
        "process 600",
        "export 600",
    };
    QVERIFY2(rig.start(script, { { "Exporter/exportSeparateCSVFiles", "true" } }), qPrintable(rig.errorString()));
    EndToEndPathRig::StepResult units = rig.step("wait-units", 240);
    QVERIFY2(units.ok, qPrintable(units.detail));
    EndToEndPathRig::StepResult kit = rig.step("kit", 120);
    QVERIFY2(kit.ok, qPrintable(kit.detail));

    // Both feet ran: the units reported their ground contacts, a contact per stride of each foot.
    EndToEndPathRig::StepResult record = rig.step("record", kRunSeconds + 300);
    QVERIFY2(record.ok, qPrintable(record.detail));
    const quint64 measurementId = record.detail.toULongLong(nullptr, 16);
    QVERIFY(measurementId != 0);
    for (UnitSimulator* unit : { left, right }) {
        QVERIFY(!unit->isRecording());
        const auto contacts = unit->state().recorder.recorded.value(measurementId).value(kContactTime);
        QVERIFY2(contacts.size() >= kRunSeconds, qPrintable(QString::number(contacts.size())));
    }

    EndToEndPathRig::StepResult upload = rig.step("upload", 660);
    QVERIFY2(upload.ok, qPrintable(upload.detail));
    EndToEndPathRig::StepResult process = rig.step("process", 660);
    QVERIFY2(process.ok, qPrintable(process.detail));
    QCOMPARE(process.detail, QStringLiteral("257"));
    EndToEndPathRig::StepResult exported = rig.step("export", 660);
    QVERIFY2(exported.ok, qPrintable(exported.detail));
    QVERIFY2(rig.waitEnd(60000), qPrintable(rig.tail()));

    QStringList files;
    for (const QString& relative : exported.detail.split(' ', Qt::SkipEmptyParts))
        files << rig.storage() + relative;
    // The kit's file of all its tracks: its run's name, "<athlete>_Run1_<start>", in the run's
    // folder "Export_<run's name>".
    QStringList kitFiles;
    for (const QString& file : qAsConst(files)) {
        const QFileInfo info(file);
        if ("Export_" + info.completeBaseName() == info.dir().dirName())
            kitFiles << file;
    }
    QVERIFY2(kitFiles.size() == 1, qPrintable(files.join('\n')));
    const Table kitTable = readTable(kitFiles.first());
    QVERIFY2(!kitTable.rows.isEmpty(), qPrintable(kitFiles.first()));
    for (const QStringList& row : kitTable.rows)
        QVERIFY2(row.size() == kitTable.heading.size(), qPrintable(row.join('|')));
    // Contact times of both feet, within the run, about as long as the units reported them.
    QMap<int, int> reported;
    for (UnitSimulator* unit : { left, right }) {
        for (const QVector<qint64>& fields : unit->state().recorder.recorded.value(measurementId).value(kContactTime))
            reported[int(fields.value(0))] += 1;
    }
    for (const QString& foot : { QStringLiteral("Left"), QStringLiteral("Right") }) {
        const QList<double> contacts = valuesOf(kitTable, "Ground Contact Time " + foot + " [ms]");
        QVERIFY2(!contacts.isEmpty(), qPrintable(foot + ": " + kitTable.heading.join('|')));
        for (double ms : contacts)
            QVERIFY2(reported.contains(int(ms)), qPrintable(foot + " " + QString::number(ms)));
    }
    // The split averages: the run's contact times and its steps, under their headings.
    const QList<double> both = valuesOf(kitTable, "Split Based Values GCT AVG Both [-]");
    QVERIFY2(!both.isEmpty(), qPrintable(kitTable.heading.join('|')));
    for (double ms : both)
        QVERIFY2(ms > 150 && ms < 300, qPrintable(QString::number(ms)));
    QVERIFY(!valuesOf(kitTable, "Split Based Values Steps Count [-]").isEmpty());
    QVERIFY(!valuesOf(kitTable, "Split Based Values Steps Freq. [-]").isEmpty());

    // The separate files: every one of one track, under a name of its own; the left foot's raw
    // acceleration and magnetometer hold a row per sample the unit recorded, and the compensated
    // gyroscope is a file of its own.
    QSet<QString> names;
    for (const QString& file : files)
        names.insert(QFileInfo(file).fileName());
    QCOMPARE(names.size(), files.size());
    const QString leftPrefix = QFileInfo(kitFiles.first()).completeBaseName() + "_Left_";
    const QDir folder = QFileInfo(kitFiles.first()).dir();
    // The program's stored measurement: what the left foot recorded up to its stop.
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(rig.storage()).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    Helper::basePathChanged();
    Measurement stored(nullptr, measurementId);
    QVERIFY(stored.loadSelfFromDisk());
    const auto recorded = RecordedWithin::tracks(left->state().recorder.recorded.value(measurementId), stored);
    const Table acc = readTable(folder.filePath(leftPrefix + "AccX.csv"));
    QCOMPARE(acc.heading.value(2), QStringLiteral("Acc. X [g]"));
    QCOMPARE(acc.rows.size(), recorded.value(kAccX).size());
    const Table mag = readTable(folder.filePath(leftPrefix + "MagX.csv"));
    QCOMPARE(mag.heading.value(2), QStringLiteral("Mag. X [uT]"));
    QVERIFY(!recorded.value(kMagX).isEmpty());
    QCOMPARE(mag.rows.size(), recorded.value(kMagX).size());
    const Table gyro = readTable(folder.filePath(leftPrefix + "GyrXcomp.csv"));
    QVERIFY2(gyro.heading.value(2) == "Gyr. X comp. [deg/s]", qPrintable(gyro.heading.join('|')));
    QCOMPARE(gyro.heading.size(), 4);
    // A runner's foot turns its magnetometer in one plane only: that gives no plausible field, so
    // no compensated magnetometer track (and no file of one) is written, and the log says why.
    QVERIFY(QFile::exists(folder.filePath(leftPrefix + "MagX.csv")));
    QVERIFY(!QFile::exists(folder.filePath(leftPrefix + "MagXcomp.csv")));
    QVERIFY2(rig.output().contains("was not compensated: its recording gives no plausible field"), qPrintable(rig.tail()));

    QVERIFY2(rig.terminate(), qPrintable(rig.tail()));
    QCOMPARE(rig.exitCode(), 0);
}

VELKOR_TEST_GUILESS_MAIN(TestDaltPath)
#include "tst_daltpath.moc"
