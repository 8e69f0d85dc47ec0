// Notification hub: the clamp of the clamped channels, the unclamped channels, the fixed
// upload texts, the processing-state list, the one instance across threads and the report of
// failed saves of stored objects.

#include "Datalayer/ProcessingState.h"
#include "Datalayer/Storable.h"
#include "Gui/NotificationHub.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// A stored object whose folder can be made unwritable.
class FolderRecord : public Storable
{
public:
    // The overrides below supply the parts of the save path: folder, file name and ending give
    // "<folder>/5a.zdm", which the error text is later checked for. The id agrees with that file
    // name.
    explicit FolderRecord(QString folder)
        : folder(std::move(folder))
    {
        StorableId = 0x5a;
    }
    QString folder;
    QString displayName() const override { return QString(); }
    QString generateFileName() const override { return QStringLiteral("5a"); }
    QString storagePath() const override { return folder; }
    QString entityName() const override { return QStringLiteral("Measurement"); }
    QString fileEnding() const override { return QStringLiteral("zdm"); }
    bool tryLoadFromStream(QDataStream&, bool, Storable**) override { return false; }
    void saveToStream(QDataStream& stream) override { stream << quint64(1); }
};

} // namespace

class TestNotificationHub : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row, so no hub, with its connections, carries
    // over to the next one.
    void cleanup() { NotificationHub::drop(); }

    void progressValues_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<double>("sent");
        QTest::addColumn<double>("emitted");
        // Clamped channels: 2 and -1 are markers, everything else lands in 0..1.
        QTest::newRow("config above one") << "config" << 1.7 << 1.0;
        QTest::newRow("config below zero") << "config" << -0.3 << 0.0;
        QTest::newRow("config inside") << "config" << 0.25 << 0.25;
        QTest::newRow("io marker two") << "io" << 2.0 << 2.0;
        // The marker must match exactly: 2.5 is an ordinary value above the range and becomes 1.0,
        // not 2.0.
        QTest::newRow("io just above two") << "io" << 2.5 << 1.0;
        QTest::newRow("record failure") << "record" << -1.0 << -1.0;
        // -2 is a marker for upload only. On a clamped channel it is just a value below zero and
        // becomes 0.0.
        QTest::newRow("connection no-data marker") << "connection" << -2.0 << 0.0;
        QTest::newRow("connection one") << "connection" << 1.0 << 1.0;
        // Upload and processing pass every value.
        QTest::newRow("upload above one") << "upload" << 1.7 << 1.7;
        QTest::newRow("upload no data") << "upload" << -2.0 << -2.0;
        QTest::newRow("process failure") << "process" << -1.0 << -1.0;
        QTest::newRow("process above one") << "process" << 3.0 << 3.0;
    }

    void progressValues()
    {
        QFETCH(QString, channel);
        QFETCH(double, sent);
        QFETCH(double, emitted);
        // All six channels are watched, not only the one under test, so a value that leaks to
        // another channel shows up in the sum of the counts. The spies must exist before the send,
        // as they record only later signals.
        NotificationHub* hub = NotificationHub::instance();
        QSignalSpy record(hub, &NotificationHub::progressRecord);
        QSignalSpy config(hub, &NotificationHub::progressConfig);
        QSignalSpy connection(hub, &NotificationHub::progressConnection);
        QSignalSpy io(hub, &NotificationHub::progressIO);
        QSignalSpy upload(hub, &NotificationHub::progressUpload);
        QSignalSpy process(hub, &NotificationHub::progressProcess);

        QSignalSpy* spy = nullptr;
        if (channel == "record") {
            hub->sendProgressRecord("x", sent);
            spy = &record;
        } else if (channel == "config") {
            hub->sendProgressConfig("x", sent);
            spy = &config;
        } else if (channel == "connection") {
            hub->sendProgressConnection("x", sent);
            spy = &connection;
        } else if (channel == "io") {
            hub->sendProgressIO("x", sent);
            spy = &io;
        } else if (channel == "upload") {
            hub->sendProgressUpload("x", sent, 3.0);
            spy = &upload;
        } else {
            hub->sendProgressProcess("x", sent);
            spy = &process;
        }
        // Exactly one signal, on the asked channel only.
        QCOMPARE(record.count() + config.count() + connection.count() + io.count() + upload.count() + process.count(), 1);
        QCOMPARE(spy->count(), 1);
        // The first index picks the emission, the second the argument: text, then value. Upload
        // alone has a third argument checked, the 3.0 passed in above.
        QCOMPARE(spy->at(0).at(0).toString(), QString("x"));
        QCOMPARE(spy->at(0).at(1).toDouble(), emitted);
        if (spy == &upload)
            QCOMPARE(upload.at(0).at(2).toDouble(), 3.0);
    }

    // The log shows six significant digits: 0.123456789 is rounded to 0.123457, and a very small
    // value switches to exponent form, 1e-07.
    void uploadAndProcessLogTheirValue()
    {
        VelkorTest::LogCapture log;
        NotificationHub* hub = NotificationHub::instance();
        hub->sendProgressUpload("x", 0.123456789, 0);
        hub->sendProgressProcess("y", 1e-7);
        QVERIFY2(log.contains("notif: progress upload: 0.123457"), qPrintable(log.joined()));
        QVERIFY2(log.contains("notif: progress process: 1e-07"), qPrintable(log.joined()));
    }

    void fixedUploadTexts()
    {
        NotificationHub* hub = NotificationHub::instance();
        QSignalSpy upload(hub, &NotificationHub::progressUpload);
        // The two numbers leave no trace in the signal: the text and the value 1.0 are fixed. The
        // next two calls send -1.0, the failure value, and -2.0, the value for no data, each with
        // 0.0 as third argument.
        hub->sendProgressUploadAborted(0x1234, 0xabcd);
        hub->sendProgressKEVROUploadIncomplete("unit 5 incomplete");
        hub->sendProgressMeasurementNotFound();
        QCOMPARE(upload.count(), 3);
        QCOMPARE(upload.at(0), (QVariantList { QString("Upload done"), 1.0, 0.0 }));
        QCOMPARE(upload.at(1), (QVariantList { QString("unit 5 incomplete"), -1.0, 0.0 }));
        QCOMPARE(upload.at(2),
                 (QVariantList { QString("No data to upload. Measurement not found or all devices offline."), -2.0, 0.0 }));
    }

    void firmwareAndUpdatableUnitsPassThrough()
    {
        NotificationHub* hub = NotificationHub::instance();
        QSignalSpy fw(hub, &NotificationHub::progressFwUpdate);
        QSignalSpy updatable(hub, &NotificationHub::updatableDevices);
        // 1.5 and 3.0 are exact in both float and double, so the comparison with double literals
        // holds. A value such as 1.7f would differ from 1.7 after widening.
        hub->sendProgressFwUpdate("fw", 1.5f, 3.0f);
        hub->sendUpdatableDevices(4, "2.1.0");
        QCOMPARE(fw.count(), 1);
        QCOMPARE(fw.at(0), (QVariantList { QString("fw"), 1.5, 3.0 }));
        QCOMPARE(updatable.at(0), (QVariantList { 4, QString("2.1.0") }));
    }

    void processingStateListIsOrderedByProgress()
    {
        NotificationHub* hub = NotificationHub::instance();
        // The pointers turn null when their objects are deleted, so the test can ask later whether
        // the states are gone without touching freed memory.
        QList<QPointer<QObject>> seen;
        QStringList names;
        QStringList progress;
        QList<int> counts;
        // Declared after the lists that the lambda captures by reference, so it is destroyed first
        // and no call can reach a list that is gone.
        QObject context; // the connections end with this test
        // The hub and the context live in this thread, so the lambda runs inside the send call and
        // the lists can be compared straight after it. The names are copied here because the state
        // objects do not outlive the report for long.
        connect(hub, &NotificationHub::newProcessingState, &context,
                [&](int done, int total, QList<QObject*> kits) {
                    counts << done << total;
                    for (QObject* o : kits) {
                        auto* state = qobject_cast<ProcessingState*>(o);
                        // A failure here returns from the lambda only; the test function goes on,
                        // though it is already marked as failed.
                        QVERIFY(state);
                        names << state->getKitName();
                        progress << state->getKitProcess();
                        seen << QPointer<QObject>(o);
                    }
                });
        // "100" sorts after "40" as a number, not as text.
        hub->sendNewProcessingState(1, 3, { { "K2", "40" }, { "K1", "7" }, { "K3", "100" } });
        QCOMPARE(counts, (QList<int> { 1, 3 }));
        QCOMPARE(names, (QStringList { "K1", "K2", "K3" }));
        QCOMPARE(progress, (QStringList { "7", "40", "100" }));

        // The objects of one report do not pile up under the hub.
        QTRY_VERIFY(std::all_of(seen.cbegin(), seen.cend(), [](const QPointer<QObject>& p) { return p.isNull(); }));
        // Also finds states that were created under the hub but never handed to the slot, which
        // the pointers above could not show.
        QCOMPARE(hub->findChildren<ProcessingState*>().size(), 0);

        names.clear();
        counts.clear();
        // An empty report is still emitted, with zero counts and no objects, so listeners can
        // clear what they show.
        hub->sendNewProcessingState(0, 0, {});
        QCOMPARE(counts, (QList<int> { 0, 0 }));
        QVERIFY(names.isEmpty());
        disconnect(hub, &NotificationHub::newProcessingState, this, nullptr);
    }

    // Sends from a plain std::thread and checks that the signal is emitted in the thread the hub
    // lives in, not in the caller's.
    void processingStateFromAWorkerThreadArrivesInTheHubsThread()
    {
        NotificationHub* hub = NotificationHub::instance();
        QThread* emittedIn = nullptr;
        QStringList names;
        QObject context; // the connections end with this test
        // The direct connection is essential: the lambda then runs in whichever thread emits, so
        // currentThread() reveals it. A queued or automatic connection would move the call to the
        // context's thread and hide a wrong emission.
        connect(hub, &NotificationHub::newProcessingState, &context, [&](int, int, QList<QObject*> kits) {
            emittedIn = QThread::currentThread();
            for (QObject* o : kits)
                names << static_cast<ProcessingState*>(o)->getKitName();
        }, Qt::DirectConnection);
        std::thread worker([hub]() { hub->sendNewProcessingState(2, 2, { { "A", "50" } }); });
        // The event loop of this thread does not run during the join, so the send must return
        // without waiting for the hub's thread, or both would block forever. The report itself is
        // delivered while the next line processes events.
        worker.join();
        QTRY_COMPARE(names, QStringList { "A" });
        QCOMPARE(emittedIn, hub->thread());
        disconnect(hub, &NotificationHub::newProcessingState, this, nullptr);
    }

    void oneInstanceAcrossThreads()
    {
        // The hub must not exist yet, so that its creation happens inside the race.
        NotificationHub::drop();
        // Sized before the threads start and never resized. Each thread writes only its own slot,
        // so the slots need no lock, and the joins make the writes visible here.
        std::vector<NotificationHub*> got(8, nullptr);
        std::vector<std::thread> threads;
        // A starting gate: the threads spin until it opens, so that they call instance() as close
        // together as possible. Without it the first could finish before the last was started.
        std::atomic<bool> go { false };
        for (size_t i = 0; i < got.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads are
            // already running.
            threads.emplace_back([&, i]() {
                while (!go.load()) {
                }
                got[i] = NotificationHub::instance();
            });
        }
        go = true;
        for (auto& t : threads)
            t.join();
        for (NotificationHub* hub : got)
            QCOMPARE(hub, got.front());
        // Eight null pointers would also be equal to each other, so the shared result is checked
        // for null separately.
        QVERIFY(got.front());
        QCOMPARE(NotificationHub::instance(), got.front());
    }

    void failedSaveIsReportedOnceAsError()
    {
        // A plain file where the record's folder should be: the save cannot open its file.
        const QString blocked = VelkorTest::TestEnvironment::instance()->makeTempDir("hub") + "/blocked";
        {
            // The file is closed at the end of this block but stays on disk. A directory cannot be
            // created below a plain file, so saving to "blocked/Data" fails without relying on
            // access rights.
            QFile f(blocked);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        NotificationHub* hub = NotificationHub::instance();
        // Attached before the first save, because a signal sent earlier would be lost to the spy.
        QSignalSpy errors(hub, &NotificationHub::error);
        FolderRecord record(blocked + "/Data");
        QVERIFY(!record.saveToDiskImmediate());
        // The second attempt fails and returns false as well, but the error count stays at 1, so
        // repeated saves of a record do not flood the user with the same message.
        QVERIFY(!record.saveToDiskImmediate());
        QCOMPARE(errors.count(), 1);
        // The text must name both the entity and the full path, so that the user can tell what was
        // not saved and where.
        const QString text = errors.at(0).at(0).toString();
        QVERIFY2(text.contains("Measurement") && text.contains(blocked + "/Data/5a.zdm"), qPrintable(text));

        // Without a hub the failure is only logged, and nothing touches the dropped hub.
        NotificationHub::drop();
        FolderRecord other(blocked + "/Data");
        // Capturing starts only now, so the message found below must come from this save and not
        // from the two failures above.
        VelkorTest::LogCapture log;
        QVERIFY(!other.saveToDiskImmediate());
        QVERIFY(log.contains("Failed to open data file"));
    }
};

VELKOR_TEST_GUILESS_MAIN(TestNotificationHub)
#include "tst_notificationhub.moc"
