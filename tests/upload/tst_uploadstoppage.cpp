// The recording's last page over the real upload road against the unit simulator: recordings
// whose data fill a chosen number of pages after the header, so that the last 40-page range is
// full, holds one or two pages, or is the only one; of firmware with and without the per-sample
// check value; and with a page frame damaged so that the range asked again leaves the stop page
// alone for the last range. Each upload stores every sample the unit recorded and asks for the
// stop page exactly once.
#include "UploadRig.h"
#include "VelkorHelper.h"
#include "support/LogCapture.h"

using namespace UploadTest;

namespace {

constexpr quint64 kSerial = 0x5300000000000001ull;
// Firmware that writes a check value after every sample's number and values, and firmware before it.
const QByteArray kCheckingFirmware = QByteArrayLiteral("170704000001-sim");
const QByteArray kOldFirmware = QByteArrayLiteral("170703000000-sim");

quint32 readPacked(const QByteArray& bytes, int from)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | quint8(bytes.at(from + i));
    return value;
}

// The page `pages` pages after `packed` (page, then block, then lun).
quint32 pagesAfter(quint32 packed, int pages)
{
    for (int i = 0; i < pages; ++i)
        packed = UnitFlash::nextPage(packed);
    return packed;
}

// The first and last page of every range read the unit was asked for, in order.
QList<QPair<quint32, quint32>> rangesAsked(const QList<UnitSimulator::Request>& requests)
{
    QList<QPair<quint32, quint32>> out;
    for (const UnitSimulator::Request& request : requests) {
        if (request.tag == "<GetFlashPages>" && request.payload.size() == 8)
            out.append({ readPacked(request.payload, 0), readPacked(request.payload, 4) });
    }
    return out;
}

int timesAsked(const QList<QPair<quint32, quint32>>& ranges, quint32 page)
{
    int n = 0;
    for (const auto& range : ranges) {
        if (range.first <= page && page <= range.second)
            ++n;
    }
    return n;
}

QString rangesText(const QList<QPair<quint32, quint32>>& ranges)
{
    QStringList out;
    for (const auto& range : ranges)
        out << QString::number(range.first, 16) + "-" + QString::number(range.second, 16);
    return out.join(' ');
}

} // namespace

class TestUploadStopPage : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init() { freshSession(0); }

    void everySampleUpToTheStopPage_data()
    {
        QTest::addColumn<int>("dataPages");
        QTest::addColumn<bool>("sampleCheck");
        // The data page (counted from 0 after the header) whose first frame arrives damaged; -1: none.
        QTest::addColumn<int>("damagedPage");
        // The pages of the last range asked.
        QTest::addColumn<int>("lastRange");
        for (int pages : { 1, 2, 39, 40, 41, 42, 80, 81 })
            QTest::addRow("%d pages", pages) << pages << true << -1 << (pages - 1) % 40 + 1;
        QTest::newRow("41 pages without per-sample check values") << 41 << false << -1 << 1;
        // Asked again from page 6 after the damaged frame: 6 to 45, then the stop page 46 alone.
        QTest::newRow("47 pages, frame of page 6 damaged") << 47 << true << 6 << 1;
    }
    void everySampleUpToTheStopPage()
    {
        QFETCH(int, dataPages);
        QFETCH(bool, sampleCheck);
        QFETCH(int, damagedPage);
        QFETCH(int, lastRange);

        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kSerial);
        quint32 header = 0; // where the unit writes the next recording's header
        unit->call([unit, dataPages, sampleCheck, &header] {
            UnitSimulator::State& state = unit->unit->sim.state();
            header = state.recorder.nextFreePage;
            state.recorder.timeScale = 1.0e7;
            state.recorder.maxPages = quint32(dataPages);
            state.recorder.sampleCheck = sampleCheck;
            state.firmware = sampleCheck ? kCheckingFirmware : kOldFirmware;
        });
        // Unit lookups (the firmware the sample parser goes by) through the rig's unit list, as
        // the application wires them.
        VelkorHelper::getInstance()->setDevicesModel(&rig.model);
        const auto release = qScopeGuard([] { VelkorHelper::getInstance()->setDevicesModel(nullptr); });
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        // The host reads the samples the way the unit's firmware writes them, as after a set-up.
        rig.upload->requestDeviceFirmware(kSerial);
        const quint64 revision = (sampleCheck ? kCheckingFirmware : kOldFirmware).left(12).toULongLong();
        QTRY_COMPARE_WITH_TIMEOUT(VelkorHelper::getInstance()->getDeviceFwRevision(kSerial), revision, 30000);
        VelkorTest::LogCapture log;
        const quint64 id = rig.recordFor(50);
        QVERIFY2(id, qPrintable(rig.failure));
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QVERIFY(m);
        const quint32 stop = pagesAfter(header, dataPages);
        if (damagedPage >= 0) {
            const quint32 damaged = pagesAfter(header, 1 + damagedPage);
            unit->call([unit, damaged] {
                unit->unit->sim.faults().badPageAt = damaged;
                unit->unit->sim.faults().pageLengthDelta = -1;
            });
        }
        const Stored expected = expectedTracks(unit->recorded().value(id));
        QVERIFY(!expected.isEmpty());
        const int asked = unit->requests().size();

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy aborted(rig.upload.get(), &UploadController::uploadAborted);
        rig.upload->uploadMeasurement(m);
        QTRY_COMPARE_WITH_TIMEOUT(done.size() + aborted.size(), 1, 120000);
        QCOMPARE(done.size(), 1);
        QVERIFY(m->isDeviceUploaded(kSerial));
        QCOMPARE(m->getStartAddress(kSerial), header);
        QCOMPARE(m->getStopAddress(kSerial), stop);
        bool damageSent = true;
        unit->call([unit, &damageSent] { damageSent = !unit->unit->sim.faults().badPageAt.has_value(); });
        QVERIFY(damageSent);

        trackThread.settle();
        const Stored stored = storedTracks(id, kSerial);
        for (auto track = expected.cbegin(); track != expected.cend(); ++track)
            QCOMPARE(stored.value(track.key()).first.size(), track.value().first.size());
        QCOMPARE(stored, expected);
        QVERIFY(!log.contains(QStringLiteral("unlike its firmware number")));

        const QList<QPair<quint32, quint32>> ranges = rangesAsked(unit->requests().mid(asked));
        const QByteArray asText = rangesText(ranges).toLatin1();
        QVERIFY(!ranges.isEmpty());
        QVERIFY2(timesAsked(ranges, stop) == 1, asText.constData());
        QVERIFY2(ranges.last() == qMakePair(pagesAfter(header, dataPages - lastRange + 1), stop), asText.constData());
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadStopPage)
#include "tst_uploadstoppage.moc"
