// Saves that cannot complete keep the previous record: a full disk (through the save seam and,
// where a small tmpfs can be mounted, for real), values past the readers' limits, and the
// temporary files that killed saves leave behind.

#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"

#include "Datalayer/Measurement.h"
#include "Datalayer/StoredStream.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"
#include "SafeSaveFile.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

using VelkorTest::readFile;
using VelkorTest::TestEnvironment;
using VelkorTest::writeFile;

namespace {

constexpr quint64 kMeasurementId = 0x77aa;

void useSession(const QString& base)
{
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(base).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
}

// Every file below `folder`, relative, with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

std::unique_ptr<Track> makeTrack()
{
    TrackSettings settings = TrackSettings::TrackSettingsFromId(Track::K77_BED_SENSOR_TRACK_RAW);
    settings.maxNumberOfSamplesPerChunk = 100;
    auto track = std::make_unique<Track>(&settings);
    track->setMeasurementId(kMeasurementId);
    track->setDeviceSerial(0x7b);
    return track;
}

// One stored object of each kind whose save the tests break: the measurement record, and a
// track with its open chunk.
struct Subject
{
    std::unique_ptr<Measurement> measurement;
    std::unique_ptr<Track> track;

    explicit Subject(const QString& kind)
    {
        if (kind == "measurement") {
            measurement = std::make_unique<Measurement>(nullptr, kMeasurementId);
            measurement->setAttribute("note", "first");
        } else {
            track = makeTrack();
            track->AddVectorSample(10, QList<int> { 1, 2, 3, 4, 5, 6, 7, 8 });
        }
    }
    bool save() { return measurement ? measurement->saveToDiskImmediate() : track->saveToDisk(); }
    void change()
    {
        if (measurement)
            measurement->setAttribute("note", QString(4000, 'y'));
        else
            for (quint32 n = 11; n < 60; ++n)
                track->AddVectorSample(n, QList<int> { 9, 9, 9, 9, 9, 9, 9, 9 });
    }
    // Loads the stored state into fresh objects and checks it is the first save's.
    void checkStoredIsFirst()
    {
        if (measurement) {
            Measurement loaded(nullptr, kMeasurementId);
            QVERIFY(loaded.loadSelfFromDisk());
            QCOMPARE(loaded.getAttribute("note").toString(), QString("first"));
        } else {
            auto loaded = makeTrack();
            QVERIFY(loaded->loadSelfFromDisk());
            QCOMPARE(loaded->getNumberOfSamples(), quint32(1));
            QCOMPARE(loaded->getMaxSampleNumber(), quint32(10));
        }
    }
};

// A small tmpfs mounted for one test; unmounted when it goes.
class SmallDisk
{
public:
    bool mount(const QString& dir, QString* why)
    {
        QProcess p;
        p.start("mount", { "-t", "tmpfs", "-o", "size=256k,nr_inodes=200", "tmpfs", dir });
        if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *why = "cannot mount a small tmpfs here (" + QString::fromLocal8Bit(p.readAllStandardError()).trimmed()
                + p.errorString() + ")";
            return false;
        }
        m_dir = dir;
        return true;
    }
    // Writes a filler file until the file system refuses more.
    static void fill(const QString& dir)
    {
        QFile filler(dir + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size()) {
        }
    }
    ~SmallDisk()
    {
        if (!m_dir.isEmpty())
            QProcess::execute("umount", { m_dir });
    }

private:
    QString m_dir;
};

} // namespace

class TestSaveSafety : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        TestEnvironment::clearSettings();
        m_base = TestEnvironment::instance()->makeTempDir(QTest::currentTestFunction() + QString::number(++m_run));
        useSession(m_base);
        m_reports.clear();
        Storable::setSaveFailureHook([this](Storable*, const QString& fileName, Storable::SaveFailure) {
            m_reports.append(fileName);
        });
    }
    void cleanup()
    {
        SafeSaveFile::setFailureInjector(nullptr);
        Storable::setSaveFailureHook(nullptr);
    }

    // The failed save returns false, is reported once per file, leaves every stored byte as it
    // was (no empty or short record, no temporary file), and the old state loads.
    void fullDiskKeepsOldRecord_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("realDisk");
        for (const char* kind : { "measurement", "track" }) {
            QTest::newRow(qPrintable(QString(kind) + ", write failure")) << QString(kind) << false;
            QTest::newRow(qPrintable(QString(kind) + ", full tmpfs")) << QString(kind) << true;
        }
    }
    void fullDiskKeepsOldRecord()
    {
        QFETCH(QString, kind);
        QFETCH(bool, realDisk);
        SmallDisk disk;
        if (realDisk) {
            const QString mountPoint = TestEnvironment::instance()->makeTempDir("disk" + QString::number(m_run));
            QString why;
            if (!disk.mount(mountPoint, &why))
                QSKIP(qPrintable(why));
            useSession(mountPoint);
            m_base = mountPoint;
        }

        Subject subject(kind);
        QVERIFY(subject.save());
        const QMap<QString, QByteArray> before = snapshot(m_base);
        QVERIFY(!before.isEmpty());

        if (realDisk)
            SmallDisk::fill(m_base);
        else
            SafeSaveFile::setFailureInjector([](const QString&) { return true; });
        subject.change(); // a measurement's attribute change saves at once
        QVERIFY(!subject.save());
        QVERIFY(!subject.save());

        // Once per file, however often it fails.
        QVERIFY(!m_reports.isEmpty());
        QCOMPARE(QSet<QString>(m_reports.begin(), m_reports.end()).size(), m_reports.size());

        QMap<QString, QByteArray> after = snapshot(m_base);
        after.remove("filler");
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " changed"));
        subject.checkStoredIsFirst();
    }

    // A value past the reader's limit is refused at save: nothing written, the old file stays,
    // and a value at the limit still round-trips.
    void valueBeyondReaderLimitIsRefused_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("storable");
        const int limit = int(StoredStream::kMaxStringChars);
        QTest::newRow("text at the limit") << QVariant(QString(limit, 'a')) << true;
        QTest::newRow("text one past the limit") << QVariant(QString(limit + 1, 'a')) << false;
        QTest::newRow("text past the limit inside a list")
            << QVariant(QVariantList { 1, QString(limit + 1, 'a') }) << false;
        QVariant nested = 1;
        for (quint32 i = 0; i < StoredStream::kMaxVariantDepth; ++i)
            nested = QVariantList { nested };
        QTest::newRow("nesting at the limit") << nested << true;
        QTest::newRow("nesting past the limit") << QVariant(QVariantList { nested }) << false;
    }
    void valueBeyondReaderLimitIsRefused()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, storable);
        Measurement fresh(nullptr, kMeasurementId);
        fresh.setAttribute("text", value);
        const QString path = fresh.getAbsoluteFileName();
        if (!storable) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ Value too large to be stored, record not written: "));
            QTest::ignoreMessage(QtWarningMsg, qPrintable(" Error writing to data file: " + path));
        }
        QCOMPARE(fresh.saveToDiskImmediate(), storable);
        if (storable) {
            Measurement loaded(nullptr, kMeasurementId);
            QVERIFY(loaded.loadSelfFromDisk());
            QCOMPARE(loaded.getAttribute("text"), value);
            return;
        }
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(m_reports, QStringList { path });

        // Over a good record: the record stays as it was.
        Measurement good(nullptr, kMeasurementId);
        good.setAttribute("text", "short");
        QVERIFY(good.saveToDiskImmediate());
        const QByteArray stored = readFile(path);
        good.setAttribute("text", value);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ Value too large to be stored, record not written: "));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(" Error writing to data file: " + path));
        QVERIFY(!good.saveToDiskImmediate());
        QCOMPARE(readFile(path), stored);
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList { "77aa.zdm" });
    }

    void leftoverNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftover");
        QTest::newRow("save file") << "77aa.zdm.jtuRfw" << true;
        QTest::newRow("digits") << "77aa.zdm.012345" << true;
        QTest::newRow("the record") << "77aa.zdm" << false;
        QTest::newRow("a backup") << "77aa.zdm.bak" << false;
        QTest::newRow("seven letters") << "77aa.zdm.jtuRfwx" << false;
        QTest::newRow("not a letter") << "77aa.zdm.jtu-fw" << false;
        QTest::newRow("other ending") << "77aa.zdt.jtuRfw" << false;
        QTest::newRow("ending only") << ".zdm.jtuRfw" << false;
    }
    void leftoverNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, leftover);
        QCOMPARE(SafeSaveFile::isLeftoverName(name, "zdm"), leftover);
    }

    // A scan removes what killed saves left; records, other files and the temporary file of a
    // save that is running now stay.
    void scanRemovesLeftoversOfInterruptedSaves()
    {
        Measurement kept(nullptr, kMeasurementId);
        QVERIFY(kept.saveToDiskImmediate());
        const QString data = VelkorHelper::getDataPath();
        const QByteArray junk(100, 'j');
        for (const char* name : { "77aa.zdm.jtuRfw", "5.zdm.Ab12Cd", "77aa.zdm.bak", "notes.txt.jtuRfw" })
            QVERIFY(writeFile(data + QString(name), junk));
        // A save of 88bb.zdm is open: its temporary file is not a leftover.
        SafeSaveFile running(data + "88bb.zdm");
        QVERIFY(running.open(QIODevice::WriteOnly));
        QVERIFY(writeFile(data + "88bb.zdm.Xy12Z9", junk));

        Measurement prototype(nullptr, 0);
        prototype.setLoadMode(Storable::MetaDataOnly);
        QList<Measurement*> found;
        QObject context; // the connections end with this test
        connect(&prototype, &Measurement::loadedMeasurementFromDisk, &context, [&](Measurement* m) { found << m; });
        prototype.scanForFilesAndLoad();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first()->getMeasurementID(), kMeasurementId);
        qDeleteAll(found);

        QStringList left = QDir(data).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QCOMPARE(left, (QStringList { "77aa.zdm", "77aa.zdm.bak", "88bb.zdm.Xy12Z9", "notes.txt.jtuRfw" }));
        running.cancelWriting();
    }

    // Chunk and track saves killed half-way leave their temporary files in the track folders;
    // loading the track list again removes them.
    void trackLoadRemovesLeftovers()
    {
        auto track = makeTrack();
        track->AddVectorSample(10, QList<int> { 1, 2, 3, 4, 5, 6, 7, 8 });
        QVERIFY(track->saveToDisk());
        const QString chunkLeftover = track->chunkFolder() + "/77aa_7b_700_0.zdtc.qQ3rT5";
        QVERIFY(writeFile(chunkLeftover, "half a chunk"));
        auto loaded = makeTrack();
        QVERIFY(loaded->loadSelfFromDisk());
        QVERIFY(!QFileInfo::exists(chunkLeftover));
        QCOMPARE(loaded->getNumberOfSamples(), quint32(1));
    }

private:
    QString m_base;
    QStringList m_reports;
    int m_run = 0;
};

VELKOR_TEST_GUILESS_MAIN(TestSaveSafety)
#include "tst_savesafety.moc"
