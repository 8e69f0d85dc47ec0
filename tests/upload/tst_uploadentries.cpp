// The upload entries other than uploadMeasurement, and the unit commands of the recorded data:
// a Kevro measurement's kits upload their hip and backpack units (offline ones named per kit,
// kits being uploaded or processed skipped unless forced), through a small kit that offers the
// Kevro kit's getters as that kit does; uploadKit; the event-log upload and erase commands.
#include "Datalayer/Kit.h"
#include "Datalayer/KitClasses.h"
#include "Gui/NotificationHub.h"
#include "UploadRig.h"
#include "VelkorHelper.h"

using namespace UploadTest;

namespace {
constexpr quint64 kHip = 0x5400000000000001ull;
constexpr quint64 kOfflineUnit = 0x54000000000000ffull;
constexpr int kKevro = 1;

// Hip and backpack units as the Kevro kit keeps them: attributes 2 and 3, hexadecimal text.
class TestKevroKit : public Kit
{
    Q_OBJECT
public:
    explicit TestKevroKit(quint64 id = 0)
        : Kit(id)
    {
    }
    TestKevroKit* clone() const
    {
        auto* copy = new TestKevroKit(getID());
        copyRecordTo(copy);
        return copy;
    }
    Q_INVOKABLE quint64 getHipSerial() const { return Helper::quint64FromHexString(getKitAttribute(2).toString()); }
    Q_INVOKABLE quint64 getBpSerial() const { return Helper::quint64FromHexString(getKitAttribute(3).toString()); }
    QList<quint64> getKitDeviceSerials() const override
    {
        QList<quint64> serials;
        for (quint64 s : { getHipSerial(), getBpSerial() }) {
            if (s)
                serials << s;
        }
        return serials;
    }
};

std::unique_ptr<TestKevroKit> kevroKit(quint64 id, quint64 hip, quint64 backpack, int state)
{
    auto kit = std::make_unique<TestKevroKit>(id);
    kit->setKitAttribute(0, state);
    if (hip)
        kit->setKitAttribute(2, QString::number(hip, 16));
    if (backpack)
        kit->setKitAttribute(3, QString::number(backpack, 16));
    return kit;
}

// A report of one line per kit names the kits in the measurement's own order, which is not the
// order they were added in: lines are compared as a set.
bool uploadReport(const QSignalSpy& spy, const QString& text, double progress)
{
    const auto lines = [](const QString& t) {
        QStringList l = t.split('\n');
        l.sort();
        return l;
    };
    for (const QList<QVariant>& args : spy) {
        if (lines(args.at(0).toString()) == lines(text) && args.at(1).toDouble() == progress)
            return true;
    }
    return false;
}
QString reports(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QList<QVariant>& args : spy)
        lines << args.at(0).toString() + " @ " + QString::number(args.at(1).toDouble());
    return lines.join(" | ");
}
} // namespace

class TestUploadEntries : public QObject
{
    Q_OBJECT

    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase()
    {
        trackThread.start();
        KitClasses::registerKitClass<TestKevroKit>(kKevro);
    }
    void cleanupTestCase()
    {
        KitClasses::unregisterKitClass(kKevro);
        QVERIFY(trackThread.stop());
    }
    void init() { freshSession(kKevro); }

    void kevroKitsUploadTheirUnits()
    {
        UploadRig rig;
        rig.addUnit(kHip, 500);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        const quint64 id = rig.recordFor(100);
        QVERIFY2(id, qPrintable(rig.failure));
        Measurement* m = rig.measurements.getMeasurementOnHostById(id);
        QVERIFY(m);
        const auto online = kevroKit(0xa1, kHip, kOfflineUnit, 3);
        const auto offline = kevroKit(0xa2, kOfflineUnit + 1, kOfflineUnit + 2, 3);
        QVERIFY(m->copyKitToMeasurement(online.get()));
        QVERIFY(m->copyKitToMeasurement(offline.get()));

        QSignalSpy done(rig.upload.get(), &UploadController::uploadDone);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadKevroMeasurement(m, false);
        QVERIFY2(uploadReport(progress, "a1: Backpack\na2: Hip/Backpack\n", -1.0), qPrintable(reports(progress)));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(done.at(0).at(0).toULongLong(), kHip);
        QVERIFY(m->isDeviceUploaded(kHip));

        // A kit being uploaded or processed is left alone unless forced.
        m->getKit(0xa1)->setKitAttribute(0, 6);
        m->getKit(0xa2)->setKitAttribute(0, 7);
        progress.clear();
        rig.upload->uploadKevroMeasurement(m, false);
        QVERIFY(uploadReport(progress, "No data to upload. Measurement not found or all devices offline.", -2.0));
        QCOMPARE(rig.upload->numberOfWaitingUploads(), 0);
        rig.upload->uploadKevroMeasurement(m, true);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);

        // The kit model's automatic mode: one kit of a host measurement.
        rig.upload->uploadKit(id, m->getKit(0xa1));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 30000);
    }

    void kevroMeasurementWithoutKits()
    {
        UploadRig rig;
        rig.measurements.addMeasurementOnHost(0xbeef);
        Measurement* m = rig.measurements.getMeasurementOnHostById(0xbeef);
        QVERIFY(m);
        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressUpload);
        rig.upload->uploadKevroMeasurement(m, true);
        QVERIFY(uploadReport(progress, "No data to upload. Measurement not found or all devices offline.", -2.0));
        // uploadMeasurement with no unit online fails at once, naming the unit it could not ask.
        progress.clear();
        m->addDeviceToMeasurement(kOfflineUnit);
        rig.upload->uploadMeasurement(m);
        const QString offline = VelkorHelper::getInstance()->getDeviceLabel(kOfflineUnit) + " is not connected";
        QVERIFY2(uploadReport(progress, offline, -2.0), qPrintable(reports(progress)));
    }

    void eventLogCommandsAddressTheLogBlock()
    {
        UploadRig rig;
        ThreadedUnit* unit = rig.addUnit(kHip);
        QVERIFY2(rig.connectUnits(), qPrintable(rig.failure));
        rig.upload->deleteEventLog();
        rig.upload->requestEventLog();
        QTRY_COMPARE(unit->requestsOf("<GetFlashPage>"), 1);
        QList<QByteArray> erased;
        QByteArray logRead;
        for (const auto& r : unit->requests()) {
            if (r.tag == "<DeleteBlock>")
                erased << r.payload.toHex();
            if (r.tag == "<GetFlashPage>")
                logRead = r.payload.toHex();
        }
        QCOMPARE(erased, QList<QByteArray> { "00000200" });
        QCOMPARE(logRead, QByteArray("00000200"));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestUploadEntries)
#include "tst_uploadentries.moc"
