// The measurement registry's host side: reloading the host list from a session folder (damaged
// records, other editions, overlapping reloads) with its progress texts, listing by edition,
// creating and scanning single measurements, lookups by id and track lists, the per-unit lists
// of unit-side records, deletion, and the objects that the screens reach through the QML
// engine staying alive after the engine's garbage collection.

#include "Controller/MeasurementController.h"
#include "Datalayer/FilteredMeasurementsModel.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/MeasurementsModel.h"
#include "Datalayer/Tracks/TrackList.h"
#include "Gui/NotificationHub.h"
#include "Helper.h"
#include "support/FileFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

QDateTime at(int hour)
{
    return QDateTime(QDate(2026, 4, 7), QTime(hour, 0), Qt::UTC);
}

// Stores a measurement record of that id, edition and start time in the session's data folder.
void storeMeasurement(quint64 id, int type, const QDateTime& start)
{
    Measurement m(nullptr, id);
    m.setLabel("m" + QString::number(id, 16));
    m.setMeasurementType(type);
    m.setStartTime(start);
    QVERIFY(m.saveToDiskImmediate());
}

// Cuts a stored record short, as an interrupted copy leaves it.
void damageMeasurement(quint64 id)
{
    const QString file = Measurement::dataPath() + "/" + QString::number(id, 16) + ".zdm";
    const QByteArray bytes = VelkorTest::readFile(file);
    QVERIFY(bytes.size() > 40);
    QVERIFY(VelkorTest::writeFile(file, bytes.left(40)));
}

QStringList hostIds(const MeasurementController& controller)
{
    QStringList ids;
    for (Measurement* m : controller.getMeasurementsOnHost())
        ids << m->getMeasurementIDString();
    return ids;
}

QStringList rowIds(const QAbstractItemModel* model)
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->data(model->index(row, 0), MeasurementsModel::MeasurementIDRole).toString();
    return ids;
}

// Lets every scan job finish and delivers what it announced.
void settleScans()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestMeasurementController : public QObject
{
    Q_OBJECT

    std::unique_ptr<MeasurementController> controller;
    // New track lists go to this thread, as to "TrackThread" in the program.
    TrackFixtures::TrackThread trackThread;

private slots:
    void initTestCase() { trackThread.start(); }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }

    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        Helper::getInstance()->setSetting("selectedApp", 0);
        controller = std::make_unique<MeasurementController>();
    }

    void cleanup()
    {
        settleScans();
        controller.reset();
    }

    void buildsTheHostListAndItsFourViews()
    {
        QVERIFY(!controller->parent());
        MeasurementsModel* host = controller->getMeasurementsOnHostModel();
        QVERIFY(host);
        const QList<QPair<FilteredMeasurementsModel*, FilteredMeasurementsModel::Filter>> views {
            { controller->getFilteredMeasurementsModel(), FilteredMeasurementsModel::FILTER_ANYSTATE },
            { controller->getFilteredMeasurementsPendingModel(), FilteredMeasurementsModel::FILTER_PENDING },
            { controller->getFilteredMeasurementActiveModel(), FilteredMeasurementsModel::FILTER_ACTIVE },
            { controller->getFilteredMeasurementsFinishedModel(), FilteredMeasurementsModel::FILTER_FINISHED },
        };
        for (const auto& view : views) {
            QCOMPARE(view.first->sourceModel(), host);
            QCOMPARE(view.first->getFilter(), view.second);
        }

        QStringList names;
        for (const auto& property : controller->contextProperties())
            names << property.first;
        QCOMPARE(names, (QStringList { "measurementController", "measurementsModel", "filteredMeasurementsModel",
                                       "filteredMeasurementsPendingModel", "filteredMeasurementsActiveModel",
                                       "filteredMeasurementsFinishedModel" }));
        QCOMPARE(controller->contextProperties().at(0).second, controller.get());
        QCOMPARE(controller->contextProperties().at(1).second, host);
    }

    // Three stored measurements, one of them cut short: the two good ones are listed, newest
    // first, and the screens see "Initializing..." and then "Ready".
    void reloadListsTheGoodRecordsAndReportsProgress()
    {
        storeMeasurement(0x1a, 0, at(9));
        storeMeasurement(0x2b, 0, at(11));
        storeMeasurement(0x3c, 0, at(10));
        damageMeasurement(0x3c);

        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
        QSignalSpy changed(controller.get(), &MeasurementController::measurementsChanged);
        controller->reloadStorables();
        QCOMPARE(controller->getMeasurementsOnHost().size(), 0);
        QVERIFY(changed.wait(10000));

        QCOMPARE(hostIds(*controller), (QStringList { "2b", "1a" }));
        QCOMPARE(rowIds(controller->getFilteredMeasurementsModel()), (QStringList { "2b", "1a" }));
        QCOMPARE(progress.count(), 2);
        QCOMPARE(progress.at(0).at(0).toString(), QString("Initializing..."));
        // Under way, not failed: the screens show a negative value as a failure.
        QCOMPARE(progress.at(0).at(1).toDouble(), 0.0);
        QCOMPARE(progress.at(1).at(0).toString(), QString("Ready"));
        QCOMPARE(progress.at(1).at(1).toDouble(), 1.0);
        // The damaged record is left as it was.
        QVERIFY(QFile::exists(Measurement::dataPath() + "/3c.zdm"));
    }

    // A reload started while another scans supersedes it: every measurement is listed once and
    // the end is announced once. Measurements of another edition stay out.
    void overlappingReloadsListEachMeasurementOnce()
    {
        storeMeasurement(0x1a, 0, at(9));
        storeMeasurement(0x2b, 0, at(11));
        storeMeasurement(0x4d, 1, at(12));

        QSignalSpy progress(NotificationHub::instance(), &NotificationHub::progressIO);
        QSignalSpy changed(controller.get(), &MeasurementController::measurementsChanged);
        controller->reloadStorables();
        controller->reloadStorables();
        QVERIFY(changed.wait(10000));
        settleScans();

        QCOMPARE(changed.count(), 1);
        QCOMPARE(hostIds(*controller), (QStringList { "2b", "1a" }));
        QStringList texts;
        for (const auto& report : progress)
            texts << report.at(0).toString();
        QCOMPARE(texts, (QStringList { "Initializing...", "Initializing...", "Ready" }));

        // A further reload lists the same measurements again, once each.
        controller->reloadStorables();
        QVERIFY(changed.wait(10000));
        QCOMPARE(hostIds(*controller), (QStringList { "2b", "1a" }));
    }

    void listingByEdition_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("listed");
        QTest::newRow("raw-data edition, type 0") << 0 << 0 << true;
        QTest::newRow("running edition, type 1") << 3 << 1 << false;
        QTest::newRow("running edition, type 3") << 3 << 3 << true;
        QTest::newRow("hospital edition, type 5") << 5 << 5 << true;
        QTest::newRow("hospital edition, type 0") << 5 << 0 << false;
    }

    // The screens' road: generate, set up, list.
    void listingByEdition()
    {
        QFETCH(int, edition);
        QFETCH(int, type);
        QFETCH(bool, listed);
        Helper::getInstance()->setSetting("selectedApp", edition);
        Measurement* m = controller->generateMeasurementOnHost();
        QVERIFY(m && m->getMeasurementID() != 0);
        QVERIFY(!m->parent());
        QVERIFY(!QFile::exists(m->getAbsoluteFileName()));
        QCOMPARE(controller->getMeasurementsOnHost().size(), 0);
        m->setMeasurementType(type);
        m->setStartTime(at(10));

        controller->addMeasurementOnHostToList(m);
        QCOMPARE(controller->getMeasurementOnHostById(m->getMeasurementID()) == m, listed);
        QCOMPARE(controller->getMeasurementsOnHostModel()->rowCount(), listed ? 1 : 0);

        // Listing again, or another object of the same id, keeps one row.
        controller->addMeasurementOnHostToList(m);
        Measurement twin(nullptr, m->getMeasurementID());
        twin.setMeasurementType(type);
        controller->addMeasurementOnHostToList(&twin);
        controller->addMeasurementOnHostToList(nullptr);
        QCOMPARE(controller->getMeasurementsOnHostModel()->rowCount(), listed ? 1 : 0);
    }

    void addMeasurementOnHost_data()
    {
        QTest::addColumn<int>("edition");
        QTest::addColumn<bool>("listed");
        // A new measurement carries the selected edition's type, so every edition finds it again.
        QTest::newRow("raw-data edition lists it") << 0 << true;
        QTest::newRow("other edition lists it too") << 2 << true;
    }

    void addMeasurementOnHost()
    {
        QFETCH(int, edition);
        QFETCH(bool, listed);
        Helper::getInstance()->setSetting("selectedApp", edition);
        controller->addMeasurementOnHost(0x77);
        QVERIFY(QFile::exists(Measurement::dataPath() + "/77.zdm"));
        QCOMPARE(controller->getMeasurementOnHostById(0x77) != nullptr, listed);
        if (listed)
            QCOMPARE(controller->getMeasurementOnHostById(0x77)->getMeasurementType(), edition);
        controller->addMeasurementOnHost(0x77);
        QCOMPARE(controller->getMeasurementsOnHostModel()->rowCount(), listed ? 1 : 0);
    }

    // An id whose record is stored already is read, never written over with an empty record;
    // a record that cannot be read is neither listed nor replaced.
    void addMeasurementOnHostKeepsAStoredRecord()
    {
        storeMeasurement(0x88, 0, at(10));
        storeMeasurement(0x99, 0, at(11));
        damageMeasurement(0x99);
        const QByteArray damaged = VelkorTest::readFile(Measurement::dataPath() + "/99.zdm");

        controller->addMeasurementOnHost(0x88);
        Measurement* m = controller->getMeasurementOnHostById(0x88);
        QVERIFY(m);
        QCOMPARE(m->getLabel(), QString("m88"));
        QCOMPARE(m->getStartTime(), at(10));

        controller->addMeasurementOnHost(0x99);
        QVERIFY(!controller->getMeasurementOnHostById(0x99));
        QCOMPARE(VelkorTest::readFile(Measurement::dataPath() + "/99.zdm"), damaged);
    }

    void scanMeasurement()
    {
        storeMeasurement(0x1a, 0, at(9));
        storeMeasurement(0x2b, 0, at(11));
        storeMeasurement(0x3c, 0, at(10));
        damageMeasurement(0x3c);
        storeMeasurement(0x4d, 1, at(12));

        controller->scanMeasurement(0x1a);
        controller->scanMeasurement(0x2b);
        QCOMPARE(hostIds(*controller), (QStringList { "2b", "1a" }));
        controller->scanMeasurement(0x1a); // listed already
        controller->scanMeasurement(0);
        controller->scanMeasurement(0x3c); // damaged
        controller->scanMeasurement(0x4d); // another edition
        controller->scanMeasurement(0x5e); // no record
        QCOMPARE(hostIds(*controller), (QStringList { "2b", "1a" }));
    }

    void hostLookups()
    {
        Measurement m(nullptr, 0x42);
        m.addDeviceToMeasurement(0xd1);
        m.setAttribute("Zone", 4);
        controller->addMeasurementOnHostToList(&m);

        VelkorTest::LogCapture log;
        QCOMPARE(controller->getMeasurementOnHostById(0x42), &m);
        QVERIFY(!controller->getMeasurementOnHostById(0x43));
        QVERIFY(log.contains(" MeasurementController was asked for non-existing measurement: 43"));
        QCOMPARE(controller->getMeasurementOnHostByIndex(0), &m);
        QVERIFY(!controller->getMeasurementOnHostByIndex(1));
        QVERIFY(!controller->getMeasurementOnHostByIndex(-1));
        QCOMPARE(controller->getDeviceSerialsInMeasurement(0x42), QList<quint64> { 0xd1 });
        QCOMPARE(controller->getDeviceSerialsInMeasurement(0x43), QList<quint64>());
        QCOMPARE(controller->getMeasurementAttribute(0x42, "Zone", "none").toInt(), 4);
        QCOMPARE(controller->getMeasurementAttribute(0x43, "Zone", "none").toString(), QString("none"));

        controller->setAttribute("42", "Zone", 5);
        controller->setAttribute("43", "Zone", 6);
        controller->setAttribute("zz", "Zone", 7);
        Measurement stored(nullptr, 0x42);
        QVERIFY(stored.loadSelfFromDisk());
        QCOMPARE(stored.getAttribute("Zone").toInt(), 5);

        // A unit's track list is made on first request and kept; a missing measurement or
        // serial 0 gives none, with the warning line.
        log.clear();
        TrackList* list = controller->getTrackList(0x42, 0xd1);
        QVERIFY(list);
        QCOMPARE(controller->getTrackList(0x42, 0xd1), list);
        QCOMPARE(m.getTrackListConst(0xd1), list);
        QVERIFY(!controller->getTrackList(0x43, 0xd1));
        QVERIFY(log.contains("Warning, get Tracklist returns null for dev d1 MeasurementId 43"));
        QVERIFY(!controller->getTrackList(0x42, 0));
        QVERIFY(!m.getTrackListConst(0xd2));
        m.unloadAllData();
    }

    // Deleting through the host list erases the measurement and announces the change.
    void deletionThroughTheHostList()
    {
        storeMeasurement(0x1a, 0, at(9));
        storeMeasurement(0x2b, 0, at(11));
        controller->scanMeasurement(0x1a);
        controller->scanMeasurement(0x2b);
        QSignalSpy changed(controller.get(), &MeasurementController::measurementsChanged);
        controller->getMeasurementsOnHostModel()->deleteMeasurement("1a");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(hostIds(*controller), QStringList { "2b" });
        QVERIFY(!QFile::exists(Measurement::dataPath() + "/1a.zdm"));
        QCOMPARE(controller->getFilteredMeasurementsModel()->getModelCount(), 1);
    }

    // Allocation-table entries arrive in ascending id and each goes to the top; an id the unit
    // lists already is not added again.
    void unitLists()
    {
        QSignalSpy found(controller.get(), &MeasurementController::newMeasurementFound);
        MeasurementsModel* list = controller->getMeasurementsOnDeviceModel(0xd1);
        QCOMPARE(controller->getMeasurementsOnDeviceModel(0xd1), list);
        controller->foundCompleteMeasurement(0xd1, 5, 0x100, 0x1ff);
        controller->foundCompleteMeasurement(0xd1, 7, 0x200, 0x2ff);
        controller->foundCompleteMeasurement(0xd1, 9, 0x300, 0x3ff);
        controller->foundCompleteMeasurement(0xd1, 7, 0x200, 0x2ff);
        controller->foundCompleteMeasurement(0xd2, 7, 0x500, 0x5ff);
        QCOMPARE(rowIds(list), (QStringList { "9", "7", "5" }));
        QCOMPARE(found.count(), 4);
        QCOMPARE(found.at(3).at(0).toULongLong(), quint64(0xd2));

        Measurement* seven = controller->getMeasurementOnDeviceById(0xd1, 7);
        QVERIFY(seven);
        QCOMPARE(seven->getStartAddress(0xd1), quint32(0x200));
        QCOMPARE(seven->getStopAddress(0xd1), quint32(0x2ff));
        QCOMPARE(controller->getMeasurementOnDeviceById(0xd2, 7)->getStartAddress(0xd2), quint32(0x500));
        QVERIFY(!controller->getMeasurementOnDeviceById(0xd1, 8));
        QVERIFY(!controller->getMeasurementOnDeviceById(0xd3, 7));
        // Unit-side records are not host measurements and are never stored.
        QVERIFY(!controller->getMeasurementOnHostById(7));
        QVERIFY(!QFile::exists(Measurement::dataPath() + "/7.zdm"));

        VelkorTest::LogCapture log;
        QCOMPARE(controller->getMeasurementOnDeviceByIndex(0xd1, 0)->getMeasurementID(), quint64(9));
        QVERIFY(!controller->getMeasurementOnDeviceByIndex(0xd1, -1));
        QVERIFY(!controller->getMeasurementOnDeviceByIndex(0xd1, 3));
        QCOMPARE(log.all().filter(" Index does not exist. ").size(), 2);
        QVERIFY(!controller->getMeasurementOnDeviceByIndex(0xd3, 0));
        QVERIFY(log.contains(" Device does not exist. "));

        // Emptied before the next table read.
        list->clear();
        QVERIFY(!controller->getMeasurementOnDeviceById(0xd1, 7));
        controller->foundCompleteMeasurement(0xd1, 7, 0x200, 0x2ff);
        QCOMPARE(rowIds(list), QStringList { "7" });
    }

    // A unit-side record has the id, and so the file name, of the host measurement: removing it
    // from the unit's list must leave the host's record and data alone.
    void removingAUnitRecordKeepsTheHostMeasurement()
    {
        storeMeasurement(0x7, 0, at(9));
        controller->scanMeasurement(0x7);
        controller->foundCompleteMeasurement(0xd1, 7, 0x200, 0x2ff);
        controller->foundCompleteMeasurement(0xd1, 8, 0x300, 0x3ff);
        MeasurementsModel* list = controller->getMeasurementsOnDeviceModel(0xd1);
        list->deleteMeasurement("7");
        QCOMPARE(rowIds(list), QStringList { "8" });
        list->removeRow(0);
        QCOMPARE(list->rowCount(), 0);
        QVERIFY(QFile::exists(Measurement::dataPath() + "/7.zdm"));
        QCOMPARE(hostIds(*controller), QStringList { "7" });
    }

    // Objects that reach the screens through the engine are the program's: the engine's garbage
    // collection must not delete them.
    void screensNeverCollectTheRegistrysObjects()
    {
        auto* listed = new Measurement(nullptr, 0xabc);
        std::unique_ptr<Measurement> owner(listed);
        // Listed directly in the host list, so only the lookup itself can protect it.
        controller->getMeasurementsOnHostModel()->addMeasurement(listed);

        QQmlEngine engine;
        for (const auto& property : controller->contextProperties())
            engine.rootContext()->setContextProperty(property.first, property.second);
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.0\n"
                          "QtObject {\n"
                          "  function lookUp() { return measurementsModel.getByIdString('abc') !== null }\n"
                          "  function generate() { return measurementController.generateMeasurementOnHost() }\n"
                          "  function count() { return filteredMeasurementsModel.Count }\n"
                          "}\n",
                          QUrl());
        std::unique_ptr<QObject> screen(component.create());
        QVERIFY2(screen, qPrintable(component.errorString()));

        QVariant wasFound;
        QVERIFY(QMetaObject::invokeMethod(screen.get(), "lookUp", Q_RETURN_ARG(QVariant, wasFound)));
        QVERIFY(wasFound.toBool());
        QVariant generated;
        QVERIFY(QMetaObject::invokeMethod(screen.get(), "generate", Q_RETURN_ARG(QVariant, generated)));
        QPointer<QObject> fresh = qvariant_cast<QObject*>(generated);
        QVERIFY(fresh);
        generated.clear();
        QVariant count;
        QVERIFY(QMetaObject::invokeMethod(screen.get(), "count", Q_RETURN_ARG(QVariant, count)));
        QCOMPARE(count.toInt(), 1);

        QPointer<QObject> lookedUp = listed;
        screen.reset();
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(lookedUp);
        QVERIFY(fresh);
        for (const auto& property : controller->contextProperties())
            QCOMPARE(QQmlEngine::objectOwnership(property.second), QQmlEngine::CppOwnership);
        controller->getMeasurementsOnHostModel()->clear();
    }
};

VELKOR_TEST_GUILESS_MAIN(TestMeasurementController)
#include "tst_measurementcontroller.moc"
