// The activity edition's kits and kit model: the personal values with their sources, the unit
// serials, the workflow ranks, the "zdk" record of every stored version, the copy, the kit state
// machine (automatic mode on and off) with its stop, upload and process requests, the repair of
// a reopened measurement's kit states, copying kits into a measurement, the state texts, the
// order by name, the belt lookup and the model under QAbstractItemModelTester.
#include "Controller/MeasurementController.h"
#include "Controller/ProcessorController.h"
#include "Datalayer/DevicesModel.h"
#include "Datalayer/KevroKit.h"
#include "Datalayer/KevroKitModel.h"
#include "Datalayer/KitClasses.h"
#include "Datalayer/Measurement.h"
#include "Datalayer/VereravuZuvoro.h"
#include "Helper.h"
#include "VelkorFactory.h"
#include "VelkorHelper.h"
#include "support/FakeClock.h"
#include "support/FileFixtures.h"
#include "support/TestEnvironment.h"
#include "tracks/TrackFixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Collects a hand-written record in memory. The stream settings are part of the stored format:
// recordVersions() compares raw bytes, so a different byte order or precision here would change
// what it sees.
struct Writer
{
    QByteArray bytes;
    // The stream writes through a pointer to bytes. Members are initialised in the order they are
    // declared, so bytes has to stay above it.
    QDataStream stream { &bytes, QIODevice::WriteOnly };
    Writer()
    {
        // Fixes how Qt types such as QDateTime and QVariantMap are encoded, so the bytes do not
        // change with the Qt release the tests are built with.
        stream.setVersion(QDataStream::Qt_5_9);
        stream.setByteOrder(QDataStream::BigEndian);
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    }
};

using Attributes = QMap<int, QString>;
// Marks a data row in which the kit lacks this unit. It is tested before unit() is called and
// never reaches the state cast there.
constexpr int kNoUnit = -1;

// Lower-case hexadecimal without prefix or padding: 0xa1 gives "a1". The models take kit and
// measurement ids as text in this form, and the .zdt file names in reopenRepairsStates() use it
// too.
QString hex(quint64 id)
{
    return QString::number(id, 16);
}

} // namespace

// QTest columns travel in a QVariant, which needs the type declared. The alias is needed because
// the comma in QMap<int, QString> would split the macro's argument, and the macro has to stand at
// global scope.
Q_DECLARE_METATYPE(Attributes)

class TestKevroKits : public QObject
{
    Q_OBJECT
    TrackFixtures::TrackThread trackThread;
    // The list is given raw pointers to the objects held in units, so the two are torn down in a
    // fixed order in cleanup().
    std::unique_ptr<DevicesModel> devices;
    std::vector<std::unique_ptr<VereravuZuvoro>> units;

    // Creates a unit, fills in its values and only then adds it to devices, so the list first sees
    // it complete. The pointer returned stays owned by units and is valid until cleanup(): the
    // vector may grow and move its unique_ptrs, but not the objects they point to.
    VereravuZuvoro* unit(quint64 serial, int state, bool online = true)
    {
        units.push_back(std::make_unique<VereravuZuvoro>(serial, "AB"));
        units.back()->setOnline(online);
        units.back()->setState(VereravuZuvoro::DeviceState(state));
        units.back()->setBatVoltage(3900);
        devices->prependItem(units.back().get());
        return units.back().get();
    }

    // The mode is a stored setting, not a property of a model, so it outlasts a single test row.
    // init() therefore turns it on again before each one.
    static void setAutomaticMode(bool on) { Helper::getInstance()->setSetting("KEVRO/AutomaticMode", on); }

    // A measurement of the controller holding a copy of a kit with hip 0xa1 and backpack 0xb1.
    Measurement* measurementWithKit(MeasurementController& measurements, quint64 measurementId, quint64* kitId)
    {
        measurements.addMeasurementOnHost(measurementId);
        // Looked up by the id just added, so the measurement stays with the controller and callers
        // must keep the controller alive while they use m.
        Measurement* m = measurements.getMeasurementOnHostById(measurementId);
        KevroKitModel all(devices.get(), &measurements, false);
        *kitId = all.createKit("Anna", "a1", "b1", "AABBCCDDEEFF", "belt", "t3");
        // addSelectedKitsToMeasurement() goes by the selection, so the kit has to be selected
        // first. The model "all" ends with this method; the measurement keeps its own copy, found
        // under the same id.
        all.setDataByID(hex(*kitId), true, KevroKitModel::SelectedRole);
        all.addSelectedKitsToMeasurement(hex(measurementId));
        return m;
    }

private slots:
    void initTestCase()
    {
        trackThread.start();
        // Done once for the whole class. stateMachine() later asks KitClasses for a prototype by
        // edition, and cloneCarriesAttributesOnly() checks a kit against the edition.
        KitClasses::registerKitClass<KevroKit>(VelkorHelper::KEVRO);
    }
    void cleanupTestCase() { QVERIFY(trackThread.stop()); }
    void init()
    {
        TrackFixtures::freshSessionForCurrentTest();
        // Set again for each row because factoryGivesTheKevroModel() switches the edition to
        // another one.
        Helper::getInstance()->setSetting("selectedApp", int(VelkorHelper::KEVRO));
        setAutomaticMode(true);
        devices = std::make_unique<DevicesModel>();
    }
    void cleanup()
    {
        // The list goes before the units, as it still holds their raw pointers.
        devices.reset();
        units.clear();
        // Objects released with deleteLater() wait for an event loop. Naming the event type
        // delivers those deletions here instead of leaving them to a later row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The track thread's deferred deletions log: they run while this row is still current.
        trackThread.settle();
    }

    void personalValues_data()
    {
        QTest::addColumn<Attributes>("attributes");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        // Where the value came from: 0 is entered by the user, 1 is found by processing, 2 is a
        // default or is calculated from the age.
        QTest::addColumn<int>("source");
        using K = KevroKit;
        QTest::newRow("new kit: age") << Attributes {} << "age" << 20 << 2;
        QTest::newRow("new kit: weight") << Attributes {} << "weight" << 75 << 2;
        QTest::newRow("new kit: height") << Attributes {} << "height" << 170 << 2;
        QTest::newRow("new kit: resting") << Attributes {} << "resting" << 57 << 2;
        // The maximum follows from the age: 220 - 20 = 200 with the default age of 20.
        QTest::newRow("new kit: maximum") << Attributes {} << "maximum" << 200 << 2;
        // For the age, zero counts as entered. For the weight and the user's resting rate, zero
        // counts as not set.
        QTest::newRow("age 0 is a user value") << Attributes { { K::ATTR_AGE, "0" } } << "age" << 0 << 0;
        QTest::newRow("age 0: maximum 220") << Attributes { { K::ATTR_AGE, "0" } } << "maximum" << 220 << 2;
        QTest::newRow("negative age kept") << Attributes { { K::ATTR_AGE, "-3" } } << "age" << -3 << 0;
        // Text that does not parse falls back to the default with source 2. A parsed negative
        // number, as in the row above, is kept.
        QTest::newRow("age text not a number") << Attributes { { K::ATTR_AGE, "old" } } << "age" << 20 << 2;
        QTest::newRow("weight 0") << Attributes { { K::ATTR_WEIGHT, "0" } } << "weight" << 75 << 2;
        QTest::newRow("weight -5") << Attributes { { K::ATTR_WEIGHT, "-5" } } << "weight" << 75 << 2;
        QTest::newRow("weight 80") << Attributes { { K::ATTR_WEIGHT, "80" } } << "weight" << 80 << 0;
        QTest::newRow("height 181") << Attributes { { K::ATTR_HEIGHT, "181" } } << "height" << 181 << 0;
        // The values are tried in order. The user's 0 is passed over, so the processed 61 is taken
        // and the source becomes 1.
        QTest::newRow("resting: user 0, processed 61.0")
            << Attributes { { K::ATTR_RESTING_HR_USER, "0" }, { K::ATTR_RESTING_HR_SYSTEM, "61" } } << "resting"
            << 61 << 1;
        // Cutting off the decimals would give 55, so this row tells rounding from truncation.
        QTest::newRow("resting: processed 55.6 rounds to 56")
            << Attributes { { K::ATTR_RESTING_HR_SYSTEM, "55.6" } } << "resting" << 56 << 1;
        // The half is rounded up. The processed value wins here because it lies above the
        // calculated 220 - 30 = 190.
        QTest::newRow("maximum, age 30, processed 194.5 rounds to 195")
            << Attributes { { K::ATTR_AGE, "30" }, { K::ATTR_MAX_HEART_RATE_SYSTEM, "194.5" } } << "maximum" << 195
            << 1;
        QTest::newRow("resting: user 64 over processed")
            << Attributes { { K::ATTR_RESTING_HR_USER, "64" }, { K::ATTR_RESTING_HR_SYSTEM, "61" } } << "resting"
            << 64 << 0;
        // A processed maximum counts only when it exceeds the one calculated from the age: 185 is
        // below 190, so 190 is returned with source 2. The next row, with 195, shows the other
        // side.
        QTest::newRow("maximum, age 30, processed 185")
            << Attributes { { K::ATTR_AGE, "30" }, { K::ATTR_MAX_HEART_RATE_SYSTEM, "185" } } << "maximum" << 190
            << 2;
        QTest::newRow("maximum, age 30, processed 195")
            << Attributes { { K::ATTR_AGE, "30" }, { K::ATTR_MAX_HEART_RATE_SYSTEM, "195" } } << "maximum" << 195
            << 1;
        // The user's value is not compared with the others: 180 wins although both the calculated
        // 190 and the processed 195 are higher.
        QTest::newRow("maximum, age 30, user 180")
            << Attributes { { K::ATTR_AGE, "30" },
                            { K::ATTR_MAX_HEART_RATE_SYSTEM, "195" },
                            { K::ATTR_MAX_HEART_RATE_USER, "180" } }
            << "maximum" << 180 << 0;
    }

    void personalValues()
    {
        QFETCH(Attributes, attributes);
        QFETCH(QString, value);
        QFETCH(int, expected);
        QFETCH(int, source);
        KevroKit kit(0x1);
        for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
            kit.setKitAttribute(it.key(), it.value());
        // All five getters run for every row, and the row's name picks the one to compare. A
        // misspelt name would give an empty object and fail at the check of the keys.
        const QMap<QString, QJsonObject> values { { "age", kit.getAge() },
                                                  { "weight", kit.getWeight() },
                                                  { "height", kit.getHeight() },
                                                  { "resting", kit.getRestingHR() },
                                                  { "maximum", kit.getMaxHR() } };
        const QJsonObject result = values.value(value);
        // QJsonObject returns its keys sorted, so "source" comes before "value" whatever the order
        // of insertion.
        QCOMPARE(result.keys(), QStringList({ "source", "value" }));
        // toInt() returns its argument when the value is missing, is text or is not a whole
        // number. No row expects -1000, or -1 for the source, so such a result cannot pass by
        // accident. An unrounded 55.6 would show up as -1000.
        QCOMPARE(result.value("value").toInt(-1000), expected);
        QCOMPARE(result.value("source").toInt(-1), source);
    }

    void serialsAndEnergy()
    {
        KevroKit kit(0x2);
        // Serial 0 stands for "no unit", and such a unit is left out of getKitDeviceSerials().
        QCOMPARE(kit.getHipSerial(), quint64(0));
        QCOMPARE(kit.getBpSerial(), quint64(0));
        QVERIFY(kit.getKitDeviceSerials().isEmpty());
        QCOMPARE(kit.getREE(), 0.0);
        QCOMPARE(kit.fileEnding(), QString("zdk"));

        // An empty text is the same as no unit, so only the backpack's 1a2b, read as hexadecimal
        // 0x1A2B, is listed below.
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, "");
        kit.setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, "1a2b");
        kit.setKitAttribute(KevroKit::ATTR_REE, "4.25");
        QCOMPARE(kit.getKitDeviceSerials(), QList<quint64>({ 0x1A2B }));
        QCOMPARE(kit.getREE(), 4.25);
        // Text that is not hexadecimal counts as no unit, and an energy that is not a number reads
        // as 0.0. Neither leaves the previous value in place, as the 4.25 set above shows.
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, "hip?");
        kit.setKitAttribute(KevroKit::ATTR_REE, "n/a");
        QCOMPARE(kit.getKitDeviceSerials(), QList<quint64>({ 0x1A2B }));
        QCOMPARE(kit.getREE(), 0.0);
        // Upper-case digits are read too. The comparison depends on order: the hip comes first,
        // then the backpack.
        kit.setKitAttribute(KevroKit::ATTR_HIP_SERIAL, "C0");
        QCOMPARE(kit.getKitDeviceSerials(), QList<quint64>({ 0xC0, 0x1A2B }));
    }

    void workflowRanks_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<bool>("reached");
        using K = KevroKit;
        // The state numbers do not follow the workflow. By the order of texts in
        // kitStateToString_data(), uploading is 6 and uploaded is 4, yet uploading comes first.
        // The next row would be true if the numbers were simply compared.
        QTest::newRow("uploading has reached stopped") << int(K::STATE_UPLOADING) << int(K::STATE_STOPPED) << true;
        QTest::newRow("uploading has not reached uploaded") << int(K::STATE_UPLOADING) << int(K::STATE_UPLOADED) << false;
        QTest::newRow("processing has reached uploaded") << int(K::STATE_PROCESSING) << int(K::STATE_UPLOADED) << true;
        QTest::newRow("processing has not reached processed")
            << int(K::STATE_PROCESSING) << int(K::STATE_PROCESSED) << false;
        QTest::newRow("uploaded has not reached processing") << int(K::STATE_UPLOADED) << int(K::STATE_PROCESSING) << false;
        // The same trap the other way round: processed is 5 and processing 7, so a comparison of
        // numbers would say false.
        QTest::newRow("processed has reached everything") << int(K::STATE_PROCESSED) << int(K::STATE_PROCESSING) << true;
        QTest::newRow("configured reaches itself") << int(K::STATE_CONFIGURED) << int(K::STATE_CONFIGURED) << true;
        // An unknown number ranks lowest, not highest. It reaches only itself here, and configured
        // reaches it.
        QTest::newRow("9 ranks below configured") << 9 << int(K::STATE_CONFIGURED) << false;
        QTest::newRow("9 meets itself") << 9 << 9 << true;
        QTest::newRow("everything reaches 9") << int(K::STATE_CONFIGURED) << 9 << true;
    }

    void workflowRanks()
    {
        QFETCH(int, state);
        QFETCH(int, minimum);
        QFETCH(bool, reached);
        KevroKit kit;
        // Both states are passed in; the kit's own state is not set and plays no part.
        QCOMPARE(kit.isMinimumKitState(state, minimum), reached);
        // The measurement asks through the base class.
        const Kit& base = kit;
        // A method that merely hid the base's version would pass the line above and fail here, so
        // this check needs a true override.
        QCOMPARE(base.isMinimumKitState(state, minimum), reached);
    }

    void recordVersions_data()
    {
        // Each later version appends one field to the record: the first has the id and the
        // attributes, 20190106 adds the processing marks, 20190107 adds the time of the last
        // change.
        QTest::addColumn<quint64>("version");
        QTest::newRow("20180225") << quint64(20180225);
        QTest::newRow("20190106") << quint64(20190106);
        QTest::newRow("20190107") << quint64(20190107);
    }

    void recordVersions()
    {
        QFETCH(quint64, version);
        QVariantMap attributes;
        // The keys are attribute numbers written as text. The checks below read them back as state
        // (0), name (1), hip (2), backpack (3), belt address (4) and age (9).
        attributes.insert("0", 4);
        attributes.insert("1", QStringLiteral("Anna"));
        attributes.insert("2", QStringLiteral("a1"));
        attributes.insert("3", QStringLiteral("b1"));
        attributes.insert("4", QStringLiteral("AA:BB:CC:DD:EE:FF"));
        attributes.insert("9", QStringLiteral("41"));
        QVariantMap record;
        record.insert(QStringLiteral("KitsMap"), attributes);
        Writer out;
        // The fixed start of each version: the version as a signed 64-bit number, the id as an
        // unsigned one, then the attributes wrapped in an outer map under "KitsMap". The casts
        // matter, since the stream writes exactly the width of the type it is given.
        out.stream << qint64(version) << quint64(0x5A) << record;
        // The marks say which processor has handled the kit. A record without them loads as not
        // processed, which is why isProcessed() is expected to follow this same condition.
        if (version > 20180225)
            out.stream << QMap<quint16, double> { { 1536, 1.01 } };
        const QDateTime modified(QDate(2019, 2, 3), QTime(4, 5, 6), Qt::UTC);
        if (version > 20190106)
            out.stream << modified;

        KevroKit prototype;
        // The signal is expected from the prototype that does the reading, not from the kit it
        // creates.
        QSignalSpy announced(&prototype, &Kit::loadedKitFromDisk);
        VelkorTest::BufferReader in(out.bytes);
        Storable* created = nullptr;
        // With false, a new kit is handed out through "created" and the caller owns it.
        // stateMachine() passes true and then reads the values from the object it called.
        QVERIFY(prototype.tryLoadFromStream(in.stream, false, &created));
        std::unique_ptr<KevroKit> loaded(qobject_cast<KevroKit*>(created));
        // Being at the end shows that exactly the fields of this version were consumed: none left
        // over, and no later field expected from an older record.
        QVERIFY(loaded && in.stream.atEnd());
        QCOMPARE(announced.count(), 1);
        QCOMPARE(loaded->getID(), quint64(0x5A));
        QCOMPARE(loaded->getId(), quint64(0x5A));
        QCOMPARE(loaded->getName(), QString("Anna"));
        QCOMPARE(loaded->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));
        QCOMPARE(loaded->getKitDeviceSerials(), QList<quint64>({ 0xA1, 0xB1 }));
        QCOMPARE(loaded->getKitAttributeQML(KevroKit::ATTR_HR_ADDRESS), QString("AA:BB:CC:DD:EE:FF"));
        QCOMPARE(loaded->getAge().value("value").toInt(), 41);
        QCOMPARE(loaded->isProcessed(ProcessorController::KKevroProcessor), version > 20180225);
        if (version > 20190106)
            QCOMPARE(loaded->getLastModification(), modified);

        // Saved back as the current version, and read again.
        Writer again;
        // Saving does not keep the old version number: whichever version was loaded, the current
        // layout is written.
        loaded->saveToStream(again.stream);
        // The first eight bytes are the version, high byte first: 0x0134139b is 20190107.
        QCOMPARE(again.bytes.left(8).toHex(), QByteArray("000000000134139b"));
        VelkorTest::BufferReader back(again.bytes);
        created = nullptr;
        QVERIFY(prototype.tryLoadFromStream(back.stream, false, &created));
        std::unique_ptr<KevroKit> reread(qobject_cast<KevroKit*>(created));
        QVERIFY(reread && back.stream.atEnd());
        QCOMPARE(reread->getName(), QString("Anna"));
        QCOMPARE(reread->getBpSerial(), quint64(0xB1));
        // Converting to the current version must not invent marks: a kit that came from a 20180225
        // record is still unprocessed after the round trip.
        QCOMPARE(reread->isProcessed(ProcessorController::KKevroProcessor), version > 20180225);

        // A record that ends early hands out no kit.
        VelkorTest::BufferReader cut(out.bytes.left(out.bytes.size() - 3));
        // Still points to the kit now owned by "reread". Without the reset, the final check could
        // not tell a refused record from a leftover pointer.
        created = nullptr;
        // Three bytes less cuts into the last field of each version: the attributes, the value of
        // the mark, or the time of the last change. The reader therefore has to notice a short
        // stream wherever it ends.
        QVERIFY(!prototype.tryLoadFromStream(cut.stream, false, &created));
        QVERIFY(!created);
    }

    void cloneCarriesAttributesOnly()
    {
        KevroKit kit(0x77);
        kit.setKitAttribute(KevroKit::ATTR_KIT_NAME, "Bert");
        kit.setKitAttribute(KevroKit::ATTR_WEIGHT, "82");
        kit.setSelected(true);
        kit.setIsProcessed(ProcessorController::KKevroProcessor);
        // The caller owns the copy. It keeps the id and the attributes, while the selection and
        // the processing marks set above stay with the original.
        std::unique_ptr<KevroKit> copy(kit.clone());
        QCOMPARE(copy->getID(), quint64(0x77));
        QCOMPARE(copy->getAttributeMap(), kit.getAttributeMap());
        QVERIFY(!copy->isSelected());
        QVERIFY(copy->getProcessingMarks().isEmpty());
        QVERIFY(KitClasses::isKitOfEdition(VelkorHelper::KEVRO, copy.get()));
    }

    void kitStateToString_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        // The position in the array is the state number. Uploading and Processing sit at 6 and 7,
        // behind the states that follow them in the workflow.
        const char* texts[] = { "Idle",     "Initializing", "Running",   "Stopped",
                                "Uploaded", "Processed",    "Uploading", "Processing" };
        // The bound has to match the length of the array. The rows after the loop take the first
        // number on either side of the valid range, 8 and -1.
        for (int state = 0; state < 8; ++state)
            QTest::newRow(texts[state]) << state << texts[state];
        QTest::newRow("8") << 8 << "Unknown Kit State";
        QTest::newRow("-1") << -1 << "Unknown Kit State";
    }

    void kitStateToString()
    {
        QFETCH(int, state);
        QFETCH(QString, text);
        KevroKitModel model(devices.get());
        QCOMPARE(model.kitStateToString(state), text);
    }

    // The state machine over a measurement's kit: rows give the mode, the kit state, the units'
    // states (kNoUnit: the kit has no such unit), whether the stop time has passed and whether
    // the kit was processed by the current processor version.
    void stateMachine_data()
    {
        // The first six columns set the scene, "to" is the state after one update, and the last
        // three count the requests that this update sends out.
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("hip");
        QTest::addColumn<int>("backpack");
        QTest::addColumn<bool>("stopPassed");
        QTest::addColumn<bool>("processedNow");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("uploads");
        QTest::addColumn<int>("processings");
        using K = KevroKit;
        const int idle = VereravuZuvoro::STATE_IDLE;
        const int running = VereravuZuvoro::STATE_RUNNING;
        const int waiting = VereravuZuvoro::STATE_WAIT_RECORD;
        const int gone = VereravuZuvoro::STATE_NOT_CONNECTED;
        // Each row is made for both modes. The prefix keeps the row names apart, and "a" is the
        // expected number of those requests that only automatic mode sends.
        for (bool automatic : { true, false }) {
            const QByteArray mode = automatic ? "auto: " : "manual: ";
            const int a = automatic ? 1 : 0;
            // A kit that was only configured does not follow its units, even with both running and
            // the stop time passed.
            QTest::newRow(mode + "configured stays") << automatic << int(K::STATE_CONFIGURED) << running << running
                                                     << true << false << int(K::STATE_CONFIGURED) << 0 << 0 << 0;
            // The units have to agree: one running and one waiting leaves the kit initialized,
            // while both running or both waiting moves it to running in the next two rows.
            QTest::newRow(mode + "initialized, running and waiting")
                << automatic << int(K::STATE_INITIALIZED) << running << waiting << false << false
                << int(K::STATE_INITIALIZED) << 0 << 0 << 0;
            QTest::newRow(mode + "initialized, both running") << automatic << int(K::STATE_INITIALIZED) << running
                                                              << running << false << false << int(K::STATE_RUNNING)
                                                              << 0 << 0 << 0;
            QTest::newRow(mode + "initialized, both waiting") << automatic << int(K::STATE_INITIALIZED) << waiting
                                                              << waiting << false << false << int(K::STATE_RUNNING)
                                                              << 0 << 0 << 0;
            // A unit that is not connected does not count as stopped, so the kit stays running
            // although its other unit is idle.
            QTest::newRow(mode + "running, one unconnected, before stop")
                << automatic << int(K::STATE_RUNNING) << gone << idle << false << false << int(K::STATE_RUNNING) << 0
                << 0 << 0;
            // Asking for the stop does not change the state. The kit becomes stopped only once its
            // units are seen to be idle, so the request can be repeated at the next update.
            QTest::newRow(mode + "running, one unconnected, after stop")
                << automatic << int(K::STATE_RUNNING) << gone << idle << true << false << int(K::STATE_RUNNING) << a
                << 0 << 0;
            // Idle units are enough: the kit stops even before the stop time, and in both modes.
            QTest::newRow(mode + "running, both idle") << automatic << int(K::STATE_RUNNING) << idle << idle << false
                                                       << false << int(K::STATE_STOPPED) << 0 << 0 << 0;
            // With no units nothing is left running, so the kit is stopped directly and no stop
            // request goes out, although the stop time has passed.
            QTest::newRow(mode + "running, no units") << automatic << int(K::STATE_RUNNING) << kNoUnit << kNoUnit
                                                      << true << false << int(K::STATE_STOPPED) << 0 << 0 << 0;
            QTest::newRow(mode + "stopped before the stop time") << automatic << int(K::STATE_STOPPED) << idle << idle
                                                                 << false << false << int(K::STATE_STOPPED) << 0 << 0
                                                                 << 0;
            // Uploading needs three things together: automatic mode, the stop time passed and no
            // unit still recording. The rows before and after each take one of them away.
            QTest::newRow(mode + "stopped after the stop time")
                << automatic << int(K::STATE_STOPPED) << idle << idle << true << false
                << int(automatic ? K::STATE_UPLOADING : K::STATE_STOPPED) << 0 << a << 0;
            QTest::newRow(mode + "stopped, a unit still records") << automatic << int(K::STATE_STOPPED) << idle
                                                                  << running << true << false << int(K::STATE_STOPPED)
                                                                  << 0 << 0 << 0;
            QTest::newRow(mode + "uploaded") << automatic << int(K::STATE_UPLOADED) << idle << idle << true << false
                                             << int(automatic ? K::STATE_PROCESSING : K::STATE_UPLOADED) << 0 << 0
                                             << a;
            // The literal 1 instead of "a" is deliberate in effect: a result from an older
            // processor is renewed in manual mode as well. Only the mark for the current version,
            // as in the next row, prevents it.
            QTest::newRow(mode + "processed by an older version")
                << automatic << int(K::STATE_PROCESSED) << idle << idle << true << false << int(K::STATE_PROCESSING)
                << 0 << 0 << 1;
            QTest::newRow(mode + "processed by the current version")
                << automatic << int(K::STATE_PROCESSED) << idle << idle << true << true << int(K::STATE_PROCESSED) << 0
                << 0 << 0;
            // Updates do not move a kit out of uploading or processing, nor repeat the request.
            // Another call has to report the outcome, as setKitUploaded() does in
            // failedProcessingWaitsForANewUpload().
            QTest::newRow(mode + "uploading waits") << automatic << int(K::STATE_UPLOADING) << idle << idle << true
                                                    << false << int(K::STATE_UPLOADING) << 0 << 0 << 0;
            QTest::newRow(mode + "processing waits") << automatic << int(K::STATE_PROCESSING) << idle << idle << true
                                                     << false << int(K::STATE_PROCESSING) << 0 << 0 << 0;
        }
    }

    void stateMachine()
    {
        QFETCH(bool, automatic);
        QFETCH(int, from);
        QFETCH(int, hip);
        QFETCH(int, backpack);
        QFETCH(bool, stopPassed);
        QFETCH(bool, processedNow);
        QFETCH(int, to);
        QFETCH(int, stops);
        QFETCH(int, uploads);
        QFETCH(int, processings);
        setAutomaticMode(automatic);
        const QDateTime stop(QDate(2026, 3, 2), QTime(18, 0));
        // One minute on either side of the stop time, so the result does not depend on the real
        // time of day.
        VelkorTest::FakeClock clock(stopPassed ? stop.addSecs(60) : stop.addSecs(-60));
        // The serials have to match the "a1" and "b1" that measurementWithKit() gives the kit, or
        // the model would not connect kit and unit.
        if (hip != kNoUnit)
            unit(0xa1, hip);
        if (backpack != kNoUnit)
            unit(0xb1, backpack);

        MeasurementController measurements;
        quint64 kitId = 0;
        Measurement* m = measurementWithKit(measurements, 0x4e, &kitId);
        m->setStopTime(stop);
        KevroKitModel model(devices.get(), &measurements, true);
        QVERIFY(model.loadKitsForMeasurement(m));
        auto* kit = qobject_cast<KevroKit*>(model.getKitByID(kitId));
        QVERIFY(kit);
        // measurementWithKit() always enters both serials, so for a row without a unit the serial
        // is emptied again. Otherwise the kit would have a unit that is merely absent.
        if (hip == kNoUnit)
            kit->setKitAttribute(KevroKit::ATTR_HIP_SERIAL, "");
        if (backpack == kNoUnit)
            kit->setKitAttribute(KevroKit::ATTR_BACKPACK_SERIAL, "");
        if (processedNow)
            kit->setIsProcessed(ProcessorController::KKevroProcessor);
        // Set after loading, because loadKitsForMeasurement() repairs states: an "uploading" set
        // earlier would already be stopped here, see reopenRepairsStates().
        kit->setKitState(KevroKit::ATTR_KIT_STATE, from);

        // The spies start only now, so signals from building and loading the kit are not counted.
        QSignalSpy stopKit(&model, &KitModel::stopKit);
        QSignalSpy uploadKit(&model, &KitModel::startUploadKit);
        QSignalSpy processKit(&model, &KitModel::startProcessKit);
        // The text form names the signal without arguments. The spy counts changes of state, in
        // spite of its name.
        QSignalSpy processed(&model, SIGNAL(kitStateChanged()));
        model.updateKitState(kit);
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), to);
        QCOMPARE(stopKit.count(), stops);
        QCOMPARE(uploadKit.count(), uploads);
        QCOMPARE(processKit.count(), processings);
        // One update takes at most one step. A running kit whose units are idle ends at stopped
        // here, even when automatic mode would upload it at the next update.
        QCOMPARE(processed.count(), from == to ? 0 : 1);
        // first() on an empty list is not allowed, so the arguments are looked at only in rows
        // that expect a signal.
        if (stops)
            QCOMPARE(stopKit.first().at(0).value<Kit*>(), kit);
        if (uploads)
            QCOMPARE(uploadKit.first().at(0).toULongLong(), quint64(0x4e));
        if (processings) {
            QCOMPARE(processKit.first().at(0).toULongLong(), quint64(0x4e));
            // The requests name the measurement first. For processing, the third argument says
            // which processor is to run.
            QCOMPARE(processKit.first().at(2).toInt(), int(ProcessorController::KKevroProcessor));
        }
        // The state is in the copy's file at once.
        std::unique_ptr<Kit> stored(KitClasses::makePrototype(VelkorHelper::KEVRO));
        Storable* created = nullptr;
        // Reads the file itself, past the model, so a state changed only in memory would fail.
        QFile file(kit->getAbsoluteFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QDataStream in(&file);
        // Byte order and precision stay at QDataStream's defaults, big endian and double, which
        // are the values Writer sets explicitly.
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(stored->tryLoadFromStream(in, true, &created));
        QCOMPARE(stored->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), to);
    }

    // In automatic mode a kit whose processing failed for want of its tracks is not processed
    // again at every change of its units (it would only fail again): a new upload lets it.
    void failedProcessingWaitsForANewUpload()
    {
        setAutomaticMode(true);
        const QDateTime stop(QDate(2026, 3, 2), QTime(18, 0));
        // Past the stop time with both units idle, this is the setting in which the row "auto:
        // uploaded" of stateMachine() starts processing. Only the failure flag set below makes the
        // difference.
        VelkorTest::FakeClock clock(stop.addSecs(60));
        unit(0xa1, VereravuZuvoro::STATE_IDLE);
        unit(0xb1, VereravuZuvoro::STATE_IDLE);
        MeasurementController measurements;
        quint64 kitId = 0;
        Measurement* m = measurementWithKit(measurements, 0x4f, &kitId);
        m->setStopTime(stop);
        KevroKitModel model(devices.get(), &measurements, true);
        QVERIFY(model.loadKitsForMeasurement(m));
        auto* kit = qobject_cast<KevroKit*>(model.getKitByID(kitId));
        QVERIFY(kit);
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
        kit->setProcessingFailed(true);

        QSignalSpy processKit(&model, &KitModel::startProcessKit);
        // Both ways into the state machine are tried, for one kit and for all, as the flag has to
        // hold back each of them.
        model.updateKitState(kit);
        model.updateAllKitStates();
        QCOMPARE(processKit.count(), 0);
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));

        // Clears the flag and runs the state machine itself: no update is called afterwards, yet
        // the kit reaches processing with exactly one request.
        model.setKitUploaded(kit);
        QCOMPARE(processKit.count(), 1);
        QVERIFY(!kit->processingFailed());
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSING));
    }

    // Repeated unit changes of a running kit past its stop time ask to stop it again each time,
    // until its units stop; the kit is then stopped and, in automatic mode, uploaded.
    void unitChangesDriveTheKit()
    {
        const QDateTime stop(QDate(2026, 3, 2), QTime(18, 0));
        VelkorTest::FakeClock clock(stop.addSecs(5));
        VereravuZuvoro* hipUnit = unit(0xa1, VereravuZuvoro::STATE_RUNNING);
        VereravuZuvoro* backpackUnit = unit(0xb1, VereravuZuvoro::STATE_RUNNING);
        MeasurementController measurements;
        quint64 kitId = 0;
        Measurement* m = measurementWithKit(measurements, 0x4f, &kitId);
        m->setStopTime(stop);
        KevroKitModel model(devices.get(), &measurements, true);
        QVERIFY(model.loadKitsForMeasurement(m));
        Kit* kit = model.getKitByID(kitId);
        // Set after loading, so the repair of states on loading cannot change it.
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_RUNNING);
        QSignalSpy stopKit(&model, &KitModel::stopKit);
        QSignalSpy uploadKit(&model, &KitModel::startUploadKit);
        QSignalSpy states(kit, &Kit::kitStateChanged);
        // Any change of a unit triggers an update, even of its battery. unit() set 3900, so 3800
        // is a real change.
        hipUnit->setBatVoltage(3800);
        // The exact number is left open, as one change may lead to more than one update. The test
        // only needs at least one request now and more after the next change.
        const int first = stopKit.count();
        QVERIFY(first >= 1);
        backpackUnit->setBatVoltage(3800);
        QVERIFY(stopKit.count() > first);
        hipUnit->setState(VereravuZuvoro::STATE_IDLE);
        // One idle unit is not enough while the other still runs, so the kit has not changed state
        // yet.
        QVERIFY(states.isEmpty());
        backpackUnit->setState(VereravuZuvoro::STATE_IDLE);
        // Stopped, then (at this or the next unit change) uploading with one upload request.
        hipUnit->setBatVoltage(3700);
        QCOMPARE(states.count(), 2);
        QCOMPARE(states.at(0).at(0).toInt(), int(KevroKit::STATE_STOPPED));
        QCOMPARE(states.at(1).at(0).toInt(), int(KevroKit::STATE_UPLOADING));
        QCOMPARE(uploadKit.count(), 1);
        // The kit is now uploading, and a further change must not ask for a second upload.
        hipUnit->setBatVoltage(3600);
        QCOMPARE(uploadKit.count(), 1);
        QCOMPARE(model.getKitsProcessed(), quint8(0));
    }

    // Reopening a measurement: states that only last while the program runs are repaired, and a
    // kit whose units' data are not all on the host goes back to stopped.
    void reopenRepairsStates_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("hipDataKept");
        QTest::addColumn<int>("to");
        using K = KevroKit;
        // An upload or a processing run does not survive the end of the program, so each falls
        // back to the last state that was completed: uploading to stopped, processing to uploaded.
        QTest::newRow("uploading") << int(K::STATE_UPLOADING) << true << int(K::STATE_STOPPED);
        QTest::newRow("processing") << int(K::STATE_PROCESSING) << true << int(K::STATE_UPLOADED);
        QTest::newRow("initialized") << int(K::STATE_INITIALIZED) << true << int(K::STATE_RUNNING);
        QTest::newRow("processed with data") << int(K::STATE_PROCESSED) << true << int(K::STATE_PROCESSED);
        QTest::newRow("processed, hip data deleted") << int(K::STATE_PROCESSED) << false << int(K::STATE_STOPPED);
        QTest::newRow("uploaded, hip data deleted") << int(K::STATE_UPLOADED) << false << int(K::STATE_STOPPED);
        // The data are missing: not uploaded, so never processed.
        QTest::newRow("processing, hip data deleted") << int(K::STATE_PROCESSING) << false << int(K::STATE_STOPPED);
        // Stopped is already the state that missing data leads back to, so nothing changes.
        QTest::newRow("stopped stays") << int(K::STATE_STOPPED) << false << int(K::STATE_STOPPED);
    }

    void reopenRepairsStates()
    {
        QFETCH(int, from);
        QFETCH(bool, hipDataKept);
        QFETCH(int, to);
        MeasurementController measurements;
        quint64 kitId = 0;
        Measurement* m = measurementWithKit(measurements, 0x50, &kitId);
        // The folder and the file names carry the measurement's id in hexadecimal, here 0x50.
        const QString folder = Measurement::dataPath() + "50/";
        QVERIFY(QDir().mkpath(folder));
        for (quint64 serial : { 0xa1, 0xb1 }) {
            // Both units are recorded as uploaded even when the hip's file is not written below,
            // so the record and the disk disagree in those rows.
            m->addUploadedDevice(serial);
            if (serial == 0xb1 || hipDataKept)
                TrackFixtures::writeFile(folder + "50_" + hex(serial) + ".zdt", "list");
        }
        // Set before the model loads the kit, unlike in stateMachine(), because the repair during
        // loading is what is tested here.
        m->getKit(kitId)->setKitState(KevroKit::ATTR_KIT_STATE, from);

        KevroKitModel model(devices.get(), &measurements, true);
        QSignalSpy processKit(&model, &KitModel::startProcessKit);
        QVERIFY(model.loadKitsForMeasurement(m));
        Kit* kit = model.getKitByID(kitId);
        QVERIFY(kit);
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), to);
        // The entry made by addUploadedDevice() does not count without the file: a hip whose data
        // are gone is no longer reported as uploaded.
        QCOMPARE(m->isDeviceUploaded(0xa1), hipDataKept);
        // The spy was placed before loading. Automatic mode is on, and yet bringing a kit back to
        // uploaded does not start its processing while the measurement is being opened.
        QCOMPARE(processKit.count(), 0);
    }

    void copyingIntoMeasurements()
    {
        unit(0xa1, VereravuZuvoro::STATE_IDLE);
        unit(0xb1, VereravuZuvoro::STATE_IDLE);
        unit(0xa2, VereravuZuvoro::STATE_IDLE);
        // Offline, so the kit "Partly" has only one of its two units online.
        unit(0xb2, VereravuZuvoro::STATE_IDLE, false);
        MeasurementController measurements;
        measurements.addMeasurementOnHost(0x60);
        Measurement* m = measurements.getMeasurementOnHostById(0x60);
        KevroKitModel model(devices.get(), &measurements, false);
        const quint64 online = model.createKit("Online", "a1", "b1", "", "", "");
        const quint64 partly = model.createKit("Partly", "a2", "b2", "", "", "");
        // Selected on purpose: copying the online kits must neither include it nor leave it
        // selected.
        model.getKitByID(partly)->setSelected(true);
        // A new kit has its state stored as the number 0, not as a missing value.
        QCOMPARE(model.getKitByID(online)->getKitAttribute(KevroKit::ATTR_KIT_STATE), QVariant(0));

        // Only the fully online kit is copied, every selection is cleared, and the measurement's
        // record keeps the copy's id.
        model.addAllOnlineKitsToMeasurement(0x60);
        QCOMPARE(m->getKitIDsInMeasurement(), QList<quint64>({ online }));
        QVERIFY(!model.getKitByID(partly)->isSelected());
        // A second object with the same id knows only what is on disk, so this shows that the
        // measurement was saved without a separate call.
        Measurement stored(nullptr, 0x60);
        QVERIFY(stored.loadSelfFromDisk());
        QCOMPARE(stored.getKitIDsInMeasurement(), QList<quint64>({ online }));
        // The record holds only the ids; the kits themselves are loaded in this second step, which
        // needs the ids from the first.
        QVERIFY(stored.loadKitsForMeasurement());
        QCOMPARE(stored.getKit(online)->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), 0);
        // No measurement has this id, so there is nothing to copy into and the call just has to
        // return.
        model.addAllOnlineKitsToMeasurement(0x61);

        // The selected kits: a kit already in the measurement is not copied twice.
        model.setDataByID(hex(online), true, KevroKitModel::SelectedRole);
        model.setDataByID(hex(partly), true, KevroKitModel::SelectedRole);
        model.addSelectedKitsToMeasurement(hex(0x60));
        // "Online" was already copied above, so selecting both kits adds only "Partly": two kits,
        // not three.
        QCOMPARE(m->getNumberOfKitsInMeasurement(), 2);
        QVERIFY(!model.getKitByID(online)->isSelected());
        Measurement again(nullptr, 0x60);
        QVERIFY(again.loadSelfFromDisk());
        QCOMPARE(again.getNumberOfKitsInMeasurement(), 2);
        // Not a hexadecimal number, so it names no measurement.
        model.addSelectedKitsToMeasurement("zz");
    }

    void resetKitProcessed()
    {
        MeasurementController measurements;
        quint64 kitId = 0;
        Measurement* m = measurementWithKit(measurements, 0x51, &kitId);
        KevroKitModel model(devices.get(), &measurements, true);
        QVERIFY(model.loadKitsForMeasurement(m));
        Kit* kit = model.getKitByID(kitId);
        QSignalSpy processKit(&model, &KitModel::startProcessKit);
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_UPLOADED);
        // Only a processed kit can be reset; an uploaded one keeps its state.
        model.resetKitProcessed(hex(kitId));
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_UPLOADED));
        kit->setKitState(KevroKit::ATTR_KIT_STATE, KevroKit::STATE_PROCESSED);
        kit->setIsProcessed(ProcessorController::KKevroProcessor);
        QCOMPARE(model.getKitsProcessed(), quint8(1));
        QCOMPARE(model.property("KitsProcessed").toInt(), 1);
        // An id that no kit has changes nothing.
        model.resetKitProcessed("beef");
        // The row "processed by the current version" shows that the mark normally blocks a new
        // run. The reset gets past it and goes straight to processing.
        model.resetKitProcessed(hex(kitId));
        QCOMPARE(kit->getKitAttribute(KevroKit::ATTR_KIT_STATE).toInt(), int(KevroKit::STATE_PROCESSING));
        // Counts all three calls, so the two that had nothing to reset sent no request.
        QCOMPARE(processKit.count(), 1);
    }

    // Rows: values, order by name, editing, belts and the model checker.
    void modelRows()
    {
        unit(0xa1, VereravuZuvoro::STATE_IDLE);
        KevroKitModel model(devices.get(), nullptr, false);
        // Watches the model through every insert, sort and edit that follows, and reports a broken
        // signal order or index as a failure of this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QString b2 = model.createKitQML("b2", "a1", "", "AABBCCDDEEFF", "Polar", "t3");
        const QString upperA = model.createKitQML("A1", "", "", "", "", "");
        const QString lowerA = model.createKitQML("a1", "", "", "", "", "");
        // The kits are sorted by name, not by creation: "b2" was made first and comes last. How
        // "A1" and "a1" stand to each other is left open.
        QCOMPARE(model.getKitIndexByIdQML(b2), 2);
        QVERIFY(model.getKitIndexByIdQML(upperA) < 2 && model.getKitIndexByIdQML(lowerA) < 2);

        // Good only until the next sort. After the renaming below, the kit is found by its id
        // instead.
        const QModelIndex row = model.index(2, 0);
        QCOMPARE(model.data(row, KevroKitModel::KitIDRole).toString(), b2);
        QCOMPARE(model.data(row, KevroKitModel::KitStateRole), QVariant(0));
        QCOMPARE(model.data(row, KevroKitModel::HipDeviceRole).toString(), QString("a1"));
        QCOMPARE(model.data(row, KevroKitModel::HrTypeRole).toString(), QString("t3"));
        QCOMPARE(model.data(row, KevroKitModel::HipOnlineRole).toBool(), true);
        // A kit without a backpack answers with a real false, not with an empty value.
        QCOMPARE(model.data(row, KevroKitModel::BackpackOnlineRole), QVariant(false));
        // The role gives the battery as text, a thousandth of the unit's number: 3900 becomes 3.9.
        QCOMPARE(model.data(row, KevroKitModel::HipBatteryRole).toString().toDouble(),
                 units.front()->getBatVoltage() / 1000.0);
        QCOMPARE(model.data(row, KevroKitModel::RestingEnergyRole).toDouble(), 0.0);
        QCOMPARE(model.data(row, KevroKitModel::KitStatsRole).toStringList(), QStringList({ "-", "-", "-" }));
        // There are three rows, 0 to 2, so index 3 is invalid and has no data.
        QVERIFY(!model.data(model.index(3, 0), KevroKitModel::KitIDRole).isValid());
        // QML reaches the state under this name, so changing it breaks the views that use it.
        QCOMPARE(model.roleNames().value(KevroKitModel::KitStateRole), QByteArray("KitCurrentState"));

        // State and energy are not edited here; a name re-sorts.
        model.setDataByID(b2, 3, KevroKitModel::KitStateRole);
        model.setDataByID(b2, 9.5, KevroKitModel::RestingEnergyRole);
        QCOMPARE(model.getKitAttributeQML(b2, KevroKit::ATTR_KIT_STATE), QString("0"));
        QCOMPARE(model.getKitAttributeQML(b2, KevroKit::ATTR_REE), QString());
        // A digit sorts before the letters, so the kit moves from the last row to the first.
        model.setDataByID(b2, "0 first", KevroKitModel::KitNameRole);
        QCOMPARE(model.getKitIndexByIdQML(b2), 0);
        model.setDataByID(b2, "Garmin", KevroKitModel::HrNameRole);
        QCOMPARE(model.getDataByID(b2, KevroKitModel::HrNameRole).toString(), QString("Garmin"));

        // Belts: exact text; an empty text finds a kit without belt.
        QVERIFY(model.isHrAssigned("AABBCCDDEEFF"));
        QVERIFY(!model.isHrAssigned("aabbccddeeff"));
        // "A1" and "a1" were created without a belt, so the empty text matches them. Once both
        // have an address, no kit is left that matches.
        QVERIFY(model.isHrAssigned(""));
        model.setDataByID(upperA, "11", KevroKitModel::HrAddressRole);
        model.setDataByID(lowerA, "22", KevroKitModel::HrAddressRole);
        QVERIFY(!model.isHrAssigned(""));

        // Personal values of unknown kits are the defaults.
        QCOMPARE(model.getMaxHR("beef").value("value").toInt(), 200);
        QCOMPARE(model.getMaxHR("beef").value("source").toInt(), 2);
        QCOMPARE(model.getAge("beef").value("value").toInt(), 20);
        QCOMPARE(model.getREE("beef"), 0.0);
        model.setKitAttributeQML(b2, KevroKit::ATTR_AGE, "30");
        // 220 - 30 = 190: the maximum is calculated from the age just entered, not stored.
        QCOMPARE(model.getMaxHR(b2).value("value").toInt(), 190);
    }

    void factoryGivesTheKevroModel_data()
    {
        QTest::addColumn<int>("edition");
        QTest::newRow("activity") << int(VelkorHelper::KEVRO);
        // This edition is given the same model class as the activity edition.
        QTest::newRow("cardio") << int(VelkorHelper::QUENTOR);
    }

    void factoryGivesTheKevroModel()
    {
        QFETCH(int, edition);
        // Has to be set before the factory is called, which goes by this setting and gets no
        // edition as an argument.
        Helper::getInstance()->setSetting("selectedApp", edition);
        std::unique_ptr<KitModel> model(VelkorFactory::getKitModel(true, devices.get(), nullptr));
        QVERIFY(qobject_cast<KevroKitModel*>(model.get()));
        // The first argument of the factory comes back here: the model is one for the kits of a
        // measurement.
        QVERIFY(model->getIsKitsInMeasurement());
    }
};

// The generated moc code is included below because the Q_OBJECT class is defined in this source
// file and not in a header; the test slots are found through it.
VELKOR_TEST_GUILESS_MAIN(TestKevroKits)
#include "tst_kevrokits.moc"
