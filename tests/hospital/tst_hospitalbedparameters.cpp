// The shared live state of the bed: which setters announce only a change and which announce
// every call, the nurse-presence hold-off, the meta-type copy and the QML type.
#include "support/TestEnvironment.h"

#include "Lintra/Controller/HospitalController.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <functional>

using VelkorTest::TestEnvironment;

// Checks HospitalBedParameters on its own, with no controller object, sensor or peer behind it.
// Each test builds its own instances on the stack, so no value passes from one test to the next. A
// table of setter calls drives one generic test that counts signals, while the others compare
// getters, wait for a real timer, copy an object or load a small QML document. The hold-off test
// takes at least seven seconds of real time and needs the event loop to run during them.
class TestHospitalBedParameters : public QObject
{
    Q_OBJECT
private slots:
    void announcements_data();
    void announcements();
    void initialValues();
    void nursePresenceHoldOff();
    void copyTakesDescriptiveFieldsOnly();
    void qmlTypes();
};

using Setter = std::function<void(HospitalBedParameters&, int call)>;
// Test table columns are stored by meta type, so std::function must be declared as one before
// addColumn and QFETCH use it.
Q_DECLARE_METATYPE(Setter)

void TestHospitalBedParameters::announcements_data()
{
    // The signal travels as the string made by SIGNAL(), because one column must hold signals of
    // different setters.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<Setter>("set");
    QTest::addColumn<int>("expected"); // signals for three calls: a new value, the same value, the same again

    // A new value, then the same value twice.
    auto s = [](auto f) { return Setter(f); };
    // Change only.
    QTest::newRow("nurse at bed") << QByteArray(SIGNAL(nurseAtBedChanged()))
                                  << s([](HospitalBedParameters& p, int) { p.setNurseAtBed(true); }) << 1;
    // In the rows expecting 1, the value must differ from that of a new object. Here false becomes
    // true on the first call, and the two repeats stay silent.
    QTest::newRow("room detected") << QByteArray(SIGNAL(roomDetectedChanged()))
                                   << s([](HospitalBedParameters& p, int) { p.setRoomDetected(true); }) << 1;
    QTest::newRow("bed occupied") << QByteArray(SIGNAL(bedOccupiedChanged()))
                                  << s([](HospitalBedParameters& p, int) { p.setBedOccupied(true); }) << 1;
    QTest::newRow("room id") << QByteArray(SIGNAL(roomIdDetectedChanged()))
                             << s([](HospitalBedParameters& p, int) { p.setRoomIdDetected("r1"); }) << 1;
    QTest::newRow("room number") << QByteArray(SIGNAL(roomNumberDetectedChanged()))
                                 << s([](HospitalBedParameters& p, int) { p.setRoomNumberDetected("101"); }) << 1;
    // Every call.
    QTest::newRow("total force") << QByteArray(SIGNAL(totalForceChanged()))
                                 << s([](HospitalBedParameters& p, int) { p.setTotalForce(2475.0); }) << 3;
    QTest::newRow("centre of mass") << QByteArray(SIGNAL(centerOfMassChanged()))
                                    << s([](HospitalBedParameters& p, int) { p.setCenterOfMass(12.5); }) << 3;
    QTest::newRow("movement status") << QByteArray(SIGNAL(movementStatusChanged()))
                                     << s([](HospitalBedParameters& p, int) { p.setMovementStatus("Moving"); }) << 3;
    QTest::newRow("bed online") << QByteArray(SIGNAL(bedOnlineChanged()))
                                << s([](HospitalBedParameters& p, int) { p.setBedOnline(true); }) << 3;
    QTest::newRow("nurse list") << QByteArray(SIGNAL(nurseListChanged()))
                                << s([](HospitalBedParameters& p, int) { p.setNurseList({ "n1" }); }) << 3;
    QTest::newRow("nurse id") << QByteArray(SIGNAL(nurseIDChanged()))
                              << s([](HospitalBedParameters& p, int) { p.setNurseID("7"); }) << 3;
    QTest::newRow("nurse name") << QByteArray(SIGNAL(nurseNameChanged()))
                                << s([](HospitalBedParameters& p, int) { p.setNurseName("Ann"); }) << 3;
    QTest::newRow("place") << QByteArray(SIGNAL(placeIDChanged()))
                           << s([](HospitalBedParameters& p, int) { p.setPlaceID("Place 2"); }) << 3;
    QTest::newRow("bed id") << QByteArray(SIGNAL(bedIDChanged()))
                            << s([](HospitalBedParameters& p, int) { p.setBedID("Bed 2"); }) << 3;
    QTest::newRow("patient") << QByteArray(SIGNAL(patientNameChanged()))
                             << s([](HospitalBedParameters& p, int) { p.setPatientName("P"); }) << 3;
    QTest::newRow("alarm after") << QByteArray(SIGNAL(alarmAfterSecsChanged()))
                                 << s([](HospitalBedParameters& p, int) { p.setAlarmAfterSecs(60); }) << 3;
    QTest::newRow("alarm enabled") << QByteArray(SIGNAL(alarmEnabledChanged()))
                                   << s([](HospitalBedParameters& p, int) { p.setAlarmEnabled(false); }) << 3;
    // The lambda below captures the date by value, as it runs only after this function has
    // returned.
    const QDateTime visit(QDate(2026, 2, 3), QTime(4, 5));
    QTest::newRow("last visit") << QByteArray(SIGNAL(lastNurseVisitChanged()))
                                << s([visit](HospitalBedParameters& p, int) { p.setLastNurseVisit(visit); }) << 3;
}

void TestHospitalBedParameters::announcements()
{
    QFETCH(QByteArray, signal);
    QFETCH(Setter, set);
    QFETCH(int, expected);
    // A new object for each row makes the first call a real change from the initial value.
    HospitalBedParameters params;
    // The signal name is resolved at run time. A misspelt one still compiles, but the spy then
    // counts 0 and the comparison fails, since the rows expect 1 or 3.
    QSignalSpy spy(&params, signal.constData());
    for (int call = 0; call < 3; ++call)
        set(params, call);
    QCOMPARE(spy.count(), expected);
}

void TestHospitalBedParameters::initialValues()
{
    HospitalBedParameters params;
    QCOMPARE(params.getPlaceID(), QString("Place 1"));
    QCOMPARE(params.getBedID(), QString("Bed 1"));
    QCOMPARE(params.getPatientName(), QString("No patient name set"));
    QCOMPARE(params.getNurseID(), QString("0"));
    QCOMPARE(params.getNurseName(), QString("-"));
    // Two hours in seconds; the unsigned suffix matches the getter's type, which QCOMPARE
    // requires.
    QCOMPARE(params.getAlarmAfterSecs(), 7200u);
    QVERIFY(params.getAlarmEnabled());
    QVERIFY(!params.getBedOnline() && !params.getNurseAtBed() && !params.getBedOccupied() && !params.getRoomDetected());
    // The date is valid before a visit has been set, so validity alone does not tell that a nurse
    // was there.
    QVERIFY(params.getLastNurseVisit().isValid());
    // A free bed reported free again announces nothing.
    QSignalSpy occupied(&params, &HospitalBedParameters::bedOccupiedChanged);
    params.setBedOccupied(false);
    QCOMPARE(occupied.count(), 0);
}

// Presence shows at once; absence only 5 s after an absence indication that no presence followed.
// Two beds side by side: one sees presence, absence and presence again 3 s later; the other sees
// absence every second.
void TestHospitalBedParameters::nursePresenceHoldOff()
{
    HospitalBedParameters back;
    HospitalBedParameters repeated;
    QSignalSpy backChanged(&back, &HospitalBedParameters::nurseAtBedChanged);
    QSignalSpy repeatedChanged(&repeated, &HospitalBedParameters::nurseAtBedChanged);
    back.indicateNurseAtBed(true);
    repeated.indicateNurseAtBed(true);
    // Checked before the event loop runs again, so presence must be announced within the call
    // itself.
    QCOMPARE(backChanged.count(), 1);
    QVERIFY(back.getNurseAtBed());

    // Started just before the first absence indications, so that elapsed time can be compared
    // directly with the hold-off.
    QElapsedTimer clock;
    clock.start();
    back.indicateNurseAtBed(false);
    qint64 fell = -1;
    // Runs seven one-second passes, enough to see the fall at about 5 s and two more indications.
    // If the fall has not come by then, it goes on for up to 15 passes.
    for (int second = 0; second < 7 || (fell < 0 && second < 15); ++second) {
        // If each repeat restarted the hold-off, the one-second rhythm would keep it from ever
        // ending and fell would stay -1.
        repeated.indicateNurseAtBed(false);
        if (second == 3)
            back.indicateNurseAtBed(true);
        // Each pass ends at a fixed time from the start, so delays do not add up: pass 2 ends at
        // 3000 ms, and pass 3 then reports presence 2 s before the hold-off is over.
        while (clock.elapsed() < (second + 1) * 1000) {
            // Waiting this way runs the event loop, without which the hold-off timer could not
            // fire. The 20 ms step limits how late the fall is noticed.
            QTest::qWait(20);
            if (fell < 0 && !repeated.getNurseAtBed())
                fell = clock.elapsed();
        }
    }
    // Back within the hold-off: still present, nothing announced.
    QVERIFY(back.getNurseAtBed());
    QCOMPARE(backChanged.count(), 1);
    // Repeated absence: falls once, 5 s after the first indication.
    QVERIFY(!repeated.getNurseAtBed());
    // One signal for the presence at the start and one for the fall; the absences indicated after
    // it add none.
    QCOMPARE(repeatedChanged.count(), 2);
    // Never before the hold-off; a busy machine may fire its timer late.
    QVERIFY2(fell >= 4900 && fell <= 9000, qPrintable(QString::number(fell)));
}

void TestHospitalBedParameters::copyTakesDescriptiveFieldsOnly()
{
    // Declared before its child, so the child is destroyed first and leaves the parent's list. In
    // the other order the parent would delete an object on the stack.
    QObject owner;
    HospitalBedParameters original(&owner);
    // The values set here differ from the initial ones, so each getter of the copy shows whether
    // its field was taken over or left at its start value.
    original.setPlaceID("Ward 3");
    original.setBedOnline(true);
    original.setNurseID("42");
    original.setRoomDetected(true);
    original.setRoomNumberDetected("301");
    original.setRoomIdDetected("room-301");
    original.setBedOccupied(true);
    original.setTotalForce(10.0);
    original.setNurseList({ "a" });
    original.setNurseAtBed(true);

    const HospitalBedParameters copy(original);
    // The copy must not join the original's parent, which would otherwise delete it as a child.
    QCOMPARE(copy.parent(), nullptr);
    QCOMPARE(copy.getPlaceID(), QString("Ward 3"));
    QVERIFY(copy.getBedOnline());
    QCOMPARE(copy.getNurseID(), QString("42"));
    QVERIFY(copy.getRoomDetected());
    QCOMPARE(copy.getRoomNumberDetected(), QString("301"));
    // The live values start anew.
    QCOMPARE(copy.getRoomIdDetected(), QString());
    QVERIFY(!copy.getBedOccupied());
    QCOMPARE(copy.getTotalForce(), 0.0);
    QVERIFY(copy.getNurseList().isEmpty());
    QVERIFY(!copy.getNurseAtBed());

    // Through the meta-type system as the queued connections use it.
    const int type = qRegisterMetaType<HospitalBedParameters>("HospitalBedParameters");
    // The lookup by name gives 0 for an unknown type, so equal ids show that the name leads to the
    // registered type.
    QCOMPARE(QMetaType::type("HospitalBedParameters"), type);
}

// The screens import the bed parameters and the visit causes by these names.
void TestHospitalBedParameters::qmlTypes()
{
    // Both registrations must come before the document is loaded, because its imports are resolved
    // against them.
    HospitalBedParameters::registerQmlType();
    HospitalController::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.0\n"
                      "import HospitalBedParameters 1.0\n"
                      "import NurseVisitCauseEnum 1.0\n"
                      "import HospitalController 1.0 as HC\n"
                      "QtObject {\n"
                      "  property HospitalBedParams params: null\n"
                      "  property string place: params ? params.PlaceID : \"\"\n"
                      "  property int absence: NurseVisitCause.CAUSE_ABSENCE\n"
                      "  property int suppression: HC.HospitalController.CAUSE_ALARM_SUPPRESSION\n"
                      "  property int lockedDark: HC.HospitalController.LockedDark\n"
                      "}\n",
                      QUrl());
    // create() hands ownership to the caller and returns null on failure, for example when an
    // import or a type name is unknown.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // Pins the numeric values that QML sees, so renumbering the enums shows up here.
    QCOMPARE(object->property("absence").toInt(), 3);
    QCOMPARE(object->property("suppression").toInt(), 4);
    QCOMPARE(object->property("lockedDark").toInt(), 3);
    // The screens get the program's one instance; they cannot make their own.
    HospitalBedParameters params;
    params.setBedOnline(true);
    // Setting the property makes the place binding run again: it gave an empty string while params
    // was null and now reads the object's PlaceID.
    QVERIFY(object->setProperty("params", QVariant::fromValue(&params)));
    QCOMPARE(object->property("place").toString(), QString("Place 1"));
    // Destroyed by hand because params was declared later and would go first, while the QML object
    // still refers to it.
    object.reset();
}

VELKOR_TEST_GUILESS_MAIN(TestHospitalBedParameters)
#include "tst_hospitalbedparameters.moc"
