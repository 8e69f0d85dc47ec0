// The lists that take a folder scan's records through queued calls (the unit registry, the
// measurement registry and the belt list), each destroyed in the middle of a scan of a few
// hundred stored records: while the scan still reads the folder, and once it has read them all
// with every record still queued. The records of such a scan are freed with their receiver (the
// sanitizer stage's leak checker reports any left behind), and what is stored stays as it was.

#include "Controller/DeviceManager.h"
#include "Controller/MeasurementController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/HrBeltDevice.h"
#include "Datalayer/HrBeltModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QDir>
#include <QThreadPool>
#include <QtTest>

#include <functional>
#include <initializer_list>
#include <memory>

namespace {

constexpr int kRecords = 300;

enum class Receiver { Units, Measurements, Belts };

// An empty record of the kind the receiver lists, for its folder and file ending.
Storable* recordOf(Receiver receiver)
{
    switch (receiver) {
    case Receiver::Units:
        return new VereravuZuvoro();
    case Receiver::Measurements:
        return new Measurement(nullptr, 0);
    case Receiver::Belts:
        break;
    }
    return new HrBeltDevice();
}

int filesIn(const QString& folder, const QString& ending)
{
    return QDir(folder).entryList({ "*." + ending }, QDir::Files).size();
}

} // namespace

Q_DECLARE_METATYPE(Receiver)

class TestScanReceivers : public QObject
{
    Q_OBJECT

    // New track lists go to this thread, as to "TrackThread" in the program.
    TrackFixtures::TrackThread trackThread;

private slots:
    // One session for every case: the stored records are only read.
    void initTestCase()
    {
        trackThread.start();
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", 0);
        for (int i = 1; i <= kRecords; ++i) {
            VereravuZuvoro unit(0xA000 + quint64(i), QString());
            Measurement measurement(nullptr, 0xB000 + quint64(i));
            measurement.setMeasurementType(0);
            HrBeltDevice belt(QDateTime::currentDateTimeUtc(), 0xC000 + quint64(i), -60, "t3",
                              "Belt" + QString::number(i));
            for (Storable* record : std::initializer_list<Storable*> { &unit, &measurement, &belt })
                QVERIFY(record->saveToDiskImmediate());
        }
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void destroyedDuringItsScan_data()
    {
        QTest::addColumn<Receiver>("receiver");
        QTest::addColumn<bool>("scanRead");
        const QList<QPair<const char*, Receiver>> receivers { { "unit registry", Receiver::Units },
                                                              { "measurement registry", Receiver::Measurements },
                                                              { "belt list", Receiver::Belts } };
        for (const auto& receiver : receivers) {
            QTest::newRow(qPrintable(QString(receiver.first) + ", folder still read")) << receiver.second << false;
            QTest::newRow(qPrintable(QString(receiver.first) + ", every record queued")) << receiver.second << true;
        }
    }

    void destroyedDuringItsScan()
    {
        QFETCH(Receiver, receiver);
        QFETCH(bool, scanRead);

        const std::unique_ptr<Storable> kind(recordOf(receiver));
        const QString folder = kind->storagePath();
        const QString ending = kind->fileEnding();
        QCOMPARE(filesIn(folder, ending), kRecords);

        DevicesModel units;
        std::function<void()> destroy;
        switch (receiver) {
        case Receiver::Units: {
            auto* registry = new DeviceManager(nullptr, &units, nullptr, nullptr);
            registry->reloadStorables();
            destroy = [registry] { delete registry; };
            break;
        }
        case Receiver::Measurements: {
            auto* registry = new MeasurementController();
            registry->reloadStorables();
            destroy = [registry] { delete registry; };
            break;
        }
        case Receiver::Belts: {
            auto* list = new HrBeltModel();
            list->reloadStorables();
            destroy = [list] { delete list; };
            break;
        }
        }
        // Nothing of the scan has reached its receiver yet: no event was processed.
        if (scanRead)
            QThreadPool::globalInstance()->waitForDone();
        destroy();

        // What the scan still had queued finds no receiver any more, and nothing is listed
        // after the receiver went.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(units.rowCount(), 0);
        QCOMPARE(filesIn(folder, ending), kRecords);
    }
};

VELKOR_TEST_GUILESS_MAIN(TestScanReceivers)
#include "tst_scanreceivers.moc"
