#pragma once
// The runner of the built-in tests with what the kit tests use: the measurement registry, the
// unit list and device manager, the activity edition's kit model, and (with units) the set-up,
// recording and upload road of the set-up tests. Tests run through the runner's numbers and are
// judged by its verdicts, their log files and what storage holds afterwards.

#include "Controller/TestController.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "setup/SetupRig.h"
#include "support/EventWait.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest/QtTest>

namespace KitCaseTest {

// One test of the runner from scheduling to its final testCaseSignal; its final result, or 0
// when it did not end within `ms`.
// A verdict other than a pass prints the log files the run wrote, so that a failure says why.
inline int runTest(TestController* runner, int number, int ms)
{
    QSignalSpy results(runner, &TestController::testCaseSignal);
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    const int before = runner->getTestsFailed().size() + runner->getTestsSucceeded().size();
    runner->scheduleNewTestCase(quint64(number));
    runner->startTesting();
    int result = 0;
    if (VelkorTest::waitWithoutPause(
                [&] { return runner->getTestsFailed().size() + runner->getTestsSucceeded().size() > before; }, ms)) {
        for (int i = results.size() - 1; i >= 0 && result == 0; --i) {
            if (results.at(i).at(0).toInt() == number && results.at(i).at(1).toInt() != TestCase::RESULT_RUNNING)
                result = results.at(i).at(1).toInt();
        }
    }
    if (result != TestCase::RESULT_PASS) {
        const QDir folder(VelkorHelper::getTestLogPath());
        for (const QFileInfo& info : folder.entryInfoList({ QStringLiteral("*.log") }, QDir::Files, QDir::Time)) {
            QFile file(info.filePath());
            if (info.lastModified() >= started && file.open(QIODevice::ReadOnly))
                qWarning().noquote() << "Log of the run, " + info.fileName() + ":\n" + QString::fromUtf8(file.readAll());
        }
    }
    return result;
}

// The settings file of a test class.
inline void writeSettings(const QString& testName, const QByteArray& json)
{
    const QString folder = VelkorHelper::getTestSettingsPath();
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + testName + QStringLiteral(".json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

// The texts of the test's log files (the folder's files of that class), oldest name first.
inline QStringList logsOf(const QString& testName)
{
    QStringList texts;
    const QDir folder(VelkorHelper::getTestLogPath());
    for (const QString& name : folder.entryList({ testName + QStringLiteral("_*.log") }, QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(file.readAll());
    }
    return texts;
}

// The host measurements with this label, in list order.
inline QList<Measurement*> measurementsLabelled(MeasurementController& measurements, const QString& label)
{
    QList<Measurement*> found;
    for (Measurement* m : measurements.getMeasurementsOnHost()) {
        if (m && m->getLabel() == label)
            found << m;
    }
    return found;
}

// The tracks of one unit of a measurement as storage holds them (the measurement folder's scan
// announces every unit's list; the other units' lists are let go).
inline UploadTest::Stored storedTracksOf(quint64 measurementId, quint64 serial)
{
    std::unique_ptr<TrackList> prototype(VelkorFactory::constructTrackList(serial, measurementId));
    QList<TrackList*> loaded;
    QObject::connect(prototype.get(), &TrackList::loadedTrackListFromDisk, [&](TrackList* l) { loaded << l; });
    prototype->scanForFilesAndLoad();
    const auto mine = [&]() -> TrackList* {
        for (TrackList* l : qAsConst(loaded)) {
            if (l->getDeviceSerial() == serial)
                return l;
        }
        return nullptr;
    };
    const int lists = QDir(VelkorHelper::getDataPath() + QString::number(measurementId, 16))
                              .entryList({ QStringLiteral("*.zdt") }, QDir::Files)
                              .size();
    const bool allLoaded = QTest::qWaitFor([&] { return loaded.size() >= lists; }, 10000);
    const UploadTest::Stored out = allLoaded && mine() ? UploadTest::tracksOf(mine()) : UploadTest::Stored();
    for (TrackList* l : qAsConst(loaded)) {
        l->unloadData();
        delete l;
    }
    return out;
}

// The runner over a set-up rig with the kits folder's model of the activity edition.
struct KitRunner
{
    SetupTest::SetupRig rig;
    KevroKitModel kits { &rig.road.model, &rig.measurements };
    TestController runner { &rig.devices,          &rig.measurements, rig.setup.get(), rig.road.record.get(),
                            rig.road.upload.get(), nullptr,           &kits };

    KitRunner() { kits.registerDevManager(&rig.devices); }

    quint64 kit(const QString& name, const QString& hip, const QString& backpack)
    {
        return kits.createKit(name, hip, backpack, QString(), QString(), QString());
    }
};

} // namespace KitCaseTest
