/*
 * Runs the REST list and action classes against a local peer that records their requests and plays
 * back canned answers, and checks both directions: the address and JSON sent, and the items and
 * signals that come back. The constructors of the list classes send the first request, so each
 * test puts settings, routes and the clock in place before it creates the object. Data-driven
 * tests build their list by kind through makeList(), and itemTexts() flattens the items into
 * comparable strings. The peer, its recorded requests and the settings are shared between tests,
 * so init() resets them before each row. The last test swaps the canned routes for a complete demo
 * ward and walks through the same classes against it.
 */
#include "support/FakeClock.h"
#include "support/HospitalPeer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Datalayer/Restinterfaces/AllRoomData.h"
#include "Lintra/Datalayer/Restinterfaces/DepartmentData.h"
#include "Lintra/Datalayer/Restinterfaces/EventAction.h"
#include "Lintra/Datalayer/Restinterfaces/MedicationData.h"
#include "Lintra/Datalayer/Restinterfaces/NurseAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/Nurses.h"
#include "Lintra/Datalayer/Restinterfaces/PatientData.h"
#include "Lintra/Datalayer/Restinterfaces/RoomAssignTag.h"
#include "Lintra/Datalayer/Restinterfaces/RoomData.h"
#include "Lintra/Datalayer/Restinterfaces/RoomSections.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>
#include <memory>

using namespace VelkorTest;

namespace {

// A list object as the controller makes it (its constructor sends the first request), with an
// optional follow-up call such as choosing a department.
std::unique_ptr<RestInterface> makeList(const QString& kind, QMutex* mutex)
{
    // The parent is null, so the returned unique_ptr is the sole owner and its end destroys the
    // list. itemsFromAnswers() depends on that to see the destruction messages.
    if (kind == "PatientData")
        return std::make_unique<PatientData>(nullptr, mutex);
    if (kind == "Nurses")
        return std::make_unique<Nurses>(nullptr, mutex);
    if (kind == "DepartmentData")
        return std::make_unique<DepartmentData>(nullptr, mutex);
    if (kind == "RoomData")
        return std::make_unique<RoomData>(nullptr, mutex);
    if (kind == "AllRoomData")
        return std::make_unique<AllRoomData>(nullptr, mutex);
    if (kind == "RoomSections")
        return std::make_unique<RoomSections>(nullptr, mutex);
    // Fallback as well as the medication case: a misspelt kind in a data row ends here and
    // requests the medication address, so it appears as a wrong target or wrong items and not as
    // an unknown kind.
    return std::make_unique<MedicationData>(nullptr, mutex);
}

QJsonObject bodyOf(const PeerRequest& request)
{
    // A body that isn't valid JSON, or whose top level is an array, gives an empty object. The
    // callers' comparisons then fail on missing fields instead of crashing.
    return QJsonDocument::fromJson(request.body).object();
}

// The QML properties of the items, "name=value" joined by ";", one text per item.
QStringList itemTexts(const QList<QObject*>& items, const QStringList& properties)
{
    QStringList texts;
    for (QObject* item : items) {
        QStringList parts;
        // Parts follow the order of `properties`, not the order in the JSON. An unknown property
        // gives an invalid QVariant and so an empty text, which looks the same as an empty value:
        // a mistyped name yields "Name=".
        for (const QString& p : properties)
            parts << p + "=" + item->property(p.toLatin1()).toString();
        texts << parts.join(';');
    }
    return texts;
}

} // namespace

// Qt Test runs these slots in declaration order: initTestCase() once, init() before each test and
// each data row, and a slot ending in _data ahead of the test of the same name to fill its table.
class TestWardLists : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void requestAddresses_data();
    void requestAddresses();
    void itemsFromAnswers_data();
    void itemsFromAnswers();
    void errorAnswerKeepsList();
    void eventBodies_data();
    void eventBodies();
    void medicationApplication();
    void tagAssignments();
    void demoWardAnswersThePrograms();

private:
    // Waits until `count` requests reached the peer.
    bool waitRequests(int count) { return m_peer->waitForRequests(count, 15000); }

    // Created and started once in initTestCase() and kept for the whole run, so whatever a test
    // leaves in it has to be undone by init().
    std::unique_ptr<HospitalPeer> m_peer;
    // Handed by pointer to each REST object. Those objects are locals of the test functions, so
    // the mutex outlives them.
    QMutex m_mutex;
};

void TestWardLists::initTestCase()
{
    // A failure in this slot makes Qt Test skip the test functions, so a certificate or port
    // problem is reported once with its own text and not as a series of timeouts.
    QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
    // Has to happen before the first request, since the lists connect to the peer with a
    // certificate issued by this test authority.
    QVERIFY(TestCertificates::trustTestCa());
    m_peer.reset(new HospitalPeer);
    QVERIFY2(m_peer->start(), qPrintable(m_peer->errorString()));
}

void TestWardLists::init()
{
    // Clearing comes first, because it would also remove the base address written on the next
    // line. It also lets tests count on unset values, such as the default room or the missing
    // patient id.
    TestEnvironment::clearSettings();
    Helper::getInstance()->setSetting("Hospital/RestBaseAdress", m_peer->baseAddress());
    // Request counts are cumulative, so without this waitRequests(1) could be satisfied by
    // requests of the preceding row.
    m_peer->clearRequests();
    m_peer->setRoutes({});
    // demoWardAnswersThePrograms() loads a ward into this same peer, so the ward is set afresh
    // here along with the routes.
    QVERIFY(m_peer->setWard(QString()));
}

void TestWardLists::requestAddresses_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("settingKey");
    QTest::addColumn<QString>("settingValue");
    QTest::addColumn<QString>("chosen");  // department or room id handed to the list, if any
    QTest::addColumn<QString>("target");

    QTest::newRow("patients of the default room")
        << "PatientData" << "" << "" << "" << "/wsDev/api/Patient?RoomNumber=TestRoom01";
    // The value must stay one query value: the space becomes %20, "&" becomes %26 and "=" becomes
    // %3D. Left as it is, "&x=2" would be read as a second parameter.
    QTest::newRow("patients, room number encoded")
        << "PatientData" << "Hospital/RoomNumber" << "R 1&x=2" << "" << "/wsDev/api/Patient?RoomNumber=R%201%26x%3D2";
    QTest::newRow("nurses") << "Nurses" << "" << "" << "" << "/wsDev/api/Staff?jobTitle=nurse";
    QTest::newRow("staff of another title") << "Nurses" << "Hospital/nurseFilter" << "head nurse" << ""
                                            << "/wsDev/api/Staff?jobTitle=head%20nurse";
    QTest::newRow("departments") << "DepartmentData" << "" << "" << "" << "/wsDev/api/Department";
    // Until a department is chosen the query is left out entirely, which gives the same address as
    // AllRoomData.
    QTest::newRow("rooms of no department") << "RoomData" << "" << "" << "" << "/wsDev/api/Room";
    QTest::newRow("rooms of department 7") << "RoomData" << "" << "" << "7" << "/wsDev/api/Room?departmentId=7";
    QTest::newRow("all rooms") << "AllRoomData" << "" << "" << "" << "/wsDev/api/Room";
    // With no room chosen the id segment is empty, hence the double slash. The "sections" row of
    // itemsFromAnswers_data() registers its answer under this same path.
    QTest::newRow("sections of no room") << "RoomSections" << "" << "" << "" << "/wsDev/api/Room//Section";
    QTest::newRow("sections of room 12") << "RoomSections" << "" << "" << "12" << "/wsDev/api/Room/12/Section";
    // The id has to remain a single path segment: "/" becomes %2F and "?" becomes %3F, while the
    // dots stay. Unencoded, "../x?y" would climb out of Room and start a query.
    QTest::newRow("sections, room id encoded")
        << "RoomSections" << "" << "" << "../x?y" << "/wsDev/api/Room/..%2Fx%3Fy/Section";
    QTest::newRow("medication") << "MedicationData" << "" << "" << "" << "/wsDev/api/Medication";
}

void TestWardLists::requestAddresses()
{
    QFETCH(QString, kind);
    QFETCH(QString, settingKey);
    QFETCH(QString, settingValue);
    QFETCH(QString, chosen);
    QFETCH(QString, target);
    // Must precede makeList(), as the constructor builds the first address from the settings.
    if (!settingKey.isEmpty())
        Helper::getInstance()->setSetting(settingKey, settingValue);

    std::unique_ptr<RestInterface> list = makeList(kind, &m_mutex);
    QVERIFY(waitRequests(1));
    // Only rows for RoomData and RoomSections may fill `chosen`: whatever isn't a RoomData is
    // taken to be a RoomSections, and the result of that cast is used directly.
    if (!chosen.isEmpty()) {
        if (auto* rooms = qobject_cast<RoomData*>(list.get()))
            rooms->setDepartmentId(chosen);
        else
            qobject_cast<RoomSections*>(list.get())->setRoomId(chosen);
        // The constructor's request was already awaited, so the second one is the follow-up and
        // last() below can't pick up the address without the id.
        QVERIFY(waitRequests(2));
    }
    const PeerRequest last = m_peer->requests().last();
    QCOMPARE(last.method, QByteArray("GET"));
    QCOMPARE(last.target, target);
}

void TestWardLists::itemsFromAnswers_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("properties");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("destroyed");

    const QStringList patient { "Id", "Firstname", "Lastname", "RoomNumber", "BedNumber" };
    // Only JSON strings are taken over. The second patient has the numbers 7 and 3 for Id and
    // BedNumber, so both properties are empty, yet the item itself is still created.
    QTest::newRow("patients under Patients")
        << "PatientData" << "/wsDev/api/Patient"
        << QByteArray(R"({"Patients":[{"Id":"p1","Lastname":"L","Firstname":"F","RoomNumber":"R1","BedNumber":"2"},)"
                      R"({"Id":7,"Lastname":"M","Firstname":"G","RoomNumber":"R1","BedNumber":3}]})")
        << patient
        << QStringList { "Id=p1;Firstname=F;Lastname=L;RoomNumber=R1;BedNumber=2",
                         "Id=;Firstname=G;Lastname=M;RoomNumber=R1;BedNumber=" }
        << " destroying patient";
    // PatientData expects its array under "Patients". A bare array counts as an answer with no
    // patients: updateDone still comes, the list is empty, and with no item to destroy the log
    // check is skipped.
    QTest::newRow("patients as a bare array") << "PatientData" << "/wsDev/api/Patient"
                                              << QByteArray(R"([{"Id":"p1"}])") << patient << QStringList()
                                              << "";
    // Property names differ from the JSON keys here: Firstname is read as FirstName and
    // AssignedTag as Tag. The numeric id 12 gives an empty Id, and a missing AssignedTag gives an
    // empty Tag.
    QTest::newRow("staff, numeric id")
        << "Nurses" << "/wsDev/api/Staff"
        << QByteArray(R"([{"Id":12,"Firstname":"Ann","Lastname":"Lee","AssignedTag":"AA:BB:CC:DD:EE:01"},)"
                      R"({"Id":"n2","Firstname":"Bo","Lastname":"Kim"}])")
        << QStringList { "Id", "FirstName", "LastName", "Tag" }
        << QStringList { "Id=;FirstName=Ann;LastName=Lee;Tag=AA:BB:CC:DD:EE:01",
                         "Id=n2;FirstName=Bo;LastName=Kim;Tag=" }
        << " destroying Nurse";
    // The array element 5 isn't an object, but it still produces an item with empty fields, so the
    // item count equals the array length.
    QTest::newRow("departments") << "DepartmentData" << "/wsDev/api/Department"
                                 << QByteArray(R"([{"Id":"7","Name":"Cardiology"}, 5])")
                                 << QStringList { "DepartmentID", "DepartmentName" }
                                 << QStringList { "DepartmentID=7;DepartmentName=Cardiology",
                                                  "DepartmentID=;DepartmentName=" }
                                 << " destroying Department";
    QTest::newRow("rooms") << "RoomData" << "/wsDev/api/Room"
                           << QByteArray(R"([{"Id":"r1","RoomNumber":"101","AssignedTag":"AA:BB:CC:DD:EE:02"}])")
                           << QStringList { "Id", "RoomNumber", "Tag" }
                           << QStringList { "Id=r1;RoomNumber=101;Tag=AA:BB:CC:DD:EE:02" } << " destroying Room";
    QTest::newRow("all rooms") << "AllRoomData" << "/wsDev/api/Room"
                               << QByteArray(R"([{"Id":"r1","RoomNumber":101}])")
                               << QStringList { "Id", "RoomNumber", "Tag" }
                               << QStringList { "Id=r1;RoomNumber=;Tag=" } << " destroying Room";
    QTest::newRow("sections") << "RoomSections" << "/wsDev/api/Room//Section"
                              << QByteArray(R"([{"Id":"s1","Name":"Bed A"}])") << QStringList { "Id", "Name" }
                              << QStringList { "Id=s1;Name=Bed A" } << " destroying RoomSection";
    // The id comes from GuidId. The Id field is filled with a different value to prove that it
    // isn't used.
    QTest::newRow("medication by GuidId")
        << "MedicationData" << "/wsDev/api/Medication"
        << QByteArray(R"([{"Id":"wrong","GuidId":"g-1","Name":"Aspirin"}])")
        << QStringList { "MedicationID", "MedicationName" } << QStringList { "MedicationID=g-1;MedicationName=Aspirin" }
        << " destroying Medication";
}

void TestWardLists::itemsFromAnswers()
{
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, properties);
    QFETCH(QStringList, items);
    QFETCH(QString, destroyed);

    // Registered before the list exists, because its constructor already asks for it. The path has
    // no query, so it also serves PatientData, whose request carries ?RoomNumber=.
    m_peer->answer(path, 200, body);
    LogCapture log;
    {
        // The inner scope destroys the list, and its items with it, before the log is searched for
        // the destruction message. The capture is opened outside so that it is still listening
        // then.
        std::unique_ptr<RestInterface> list = makeList(kind, &m_mutex);
        // Attached after the constructor has sent its request; this relies on the answer being
        // handled only once wait() runs the event loop.
        QSignalSpy done(list.get(), &RestInterface::updateDone);
        QVERIFY(done.wait(15000));
        QCOMPARE(itemTexts(list->getDataList(), properties), items);
    }
    if (!destroyed.isEmpty())
        QVERIFY2(log.contains(destroyed), qPrintable(log.joined()));
}

void TestWardLists::errorAnswerKeepsList()
{
    m_peer->answer("/wsDev/api/Staff", 200, R"([{"Id":"n1","AssignedTag":"AA:BB:CC:DD:EE:01"}])");
    Nurses nurses(nullptr, &m_mutex);
    QSignalSpy done(&nurses, &RestInterface::updateDone);
    QVERIFY(done.wait(15000));
    // A copy of the item pointers. Comparing it later shows that the very same objects are still
    // in the list, not merely new ones with equal values.
    const QList<QObject*> shown = nurses.getDataList();
    QCOMPARE(shown.size(), 1);

    // A refused token: the nurses on screen stay, the token is renewed.
    QSignalSpy failed(&nurses, &RestInterface::updateFailed);
    // Both spies are created after the first successful load, so they count only what the refused
    // update causes. needToAuthorize gets no wait of its own: it must have been emitted by the
    // time the wait for updateFailed returns.
    QSignalSpy authorize(&nurses, &RestInterface::needToAuthorize);
    m_peer->answer("/wsDev/api/Staff", 401, R"({"Message":"denied"})");
    nurses.update();
    QVERIFY(failed.wait(15000));
    QCOMPARE(authorize.count(), 1);
    QCOMPARE(nurses.getDataList(), shown);
}

void TestWardLists::eventBodies_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("userId");

    // The bluetooth rows expect the nurse id passed in the call, the others the last visited nurse
    // from the settings. eventBodies() gives the two different values so that a mix-up is noticed.
    QTest::newRow("tag arrives") << "bluetooth" << "1" << "/wsDev/api/EventActions/bluetooth" << "n-arrived";
    QTest::newRow("tag leaves") << "bluetooth" << "0" << "/wsDev/api/EventActions/bluetooth" << "n-arrived";
    QTest::newRow("alert") << "alert" << "0" << "/wsDev/api/EventActions/alert" << "n-visit";
    QTest::newRow("repositioning") << "repositioning" << "1" << "/wsDev/api/EventActions/repositioning" << "n-visit";
    QTest::newRow("nurse action") << "nurseact" << "5" << "/wsDev/api/EventActions/nurseact" << "n-visit";
}

void TestWardLists::eventBodies()
{
    QFETCH(QString, operation);
    QFETCH(QString, amount);
    QFETCH(QString, path);
    QFETCH(QString, userId);
    // The odd 891 ms make a timestamp cut to whole seconds fail. This moment is 1772600767891 ms
    // after the Unix epoch.
    FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 891), Qt::UTC));
    Helper::getInstance()->setSetting("Hospital/LastVisitedNurseId", "n-visit");
    Helper::getInstance()->setSetting("Hospital/AccessToken", QByteArray("tok-1"), true);

    EventAction events(nullptr, &m_mutex);
    if (operation == "bluetooth")
        events.postBtAction(amount, "n-arrived");
    else if (operation == "alert")
        events.postAlertAction(amount);
    else if (operation == "repositioning")
        events.postRepositioningAction(amount);
    else
        events.postNurseAction(amount);
    QVERIFY(waitRequests(1));

    const PeerRequest request = m_peer->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, path);
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QVERIFY(request.body.contains("\n    \""));  // indented
    const QJsonObject body = bodyOf(request);
    // QJsonObject returns its keys sorted, so the expected names are in alphabetical order.
    // Comparing the whole list also rejects extra fields.
    QCOMPARE(body.keys(), (QStringList { "Amount", "PatientId", "UnixTimestamp", "UserId" }));
    QCOMPARE(body.value("UserId").toString(), userId);
    // toString() gives an empty string for null and for numbers too, so the type is checked first:
    // without a patient the field must be an empty string and not null.
    QVERIFY(body.value("PatientId").isString());
    QCOMPARE(body.value("PatientId").toString(), QString());  // no patient chosen
    // The amount travels as a JSON string; a number would read as empty here.
    QCOMPARE(body.value("Amount").toString(), amount);
    // Milliseconds, as an integer.
    QCOMPARE(qint64(body.value("UnixTimestamp").toDouble()), clock.nowMs());
    // The parsed value above would be equal even if the number had been written with an exponent.
    // Searching the raw text makes sure that the plain digits are sent.
    QVERIFY(request.body.contains("\"UnixTimestamp\": " + QByteArray::number(clock.nowMs())));
}

void TestWardLists::medicationApplication()
{
    FakeClock clock(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), Qt::UTC));
    Helper::getInstance()->setSetting("Hospital/PatientId", "p-9");
    m_peer->answer("/wsDev/api/Medication", 200, R"([{"GuidId":"g-1","Name":"A"},{"GuidId":"g-2","Name":"B"}])");
    MedicationData medication(nullptr, &m_mutex);
    QSignalSpy done(&medication, &RestInterface::updateDone);
    QVERIFY(done.wait(15000));
    const QList<QObject*> shown = medication.getDataList();
    QCOMPARE(shown.size(), 2);
    // Drops the GET that loaded the list, so the requests examined at the end are just the two
    // applications.
    m_peer->clearRequests();

    // Applications answered with an object and with an array: the medication list stays and
    // reports no change.
    QSignalSpy applied(medication.applicationRequest(), &RestInterface::updateDone);
    m_peer->answer("/wsDev/api/Medication/apply", 200, R"({"Result":"ok"})");
    medication.post("g-2");
    // The first application has to be finished before the route and the nurse id change, or it
    // might receive the second answer.
    QVERIFY(applied.wait(15000));
    m_peer->answer("/wsDev/api/Medication/apply", 200, "[]");
    Helper::getInstance()->setSetting("Hospital/LastVisitedNurseId", "n-4");
    medication.post("g-1");
    // The spy already holds the first signal, so the test waits for the total to reach 2 and then
    // checks that neither answer touched the list.
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 2, 15000);
    QCOMPARE(medication.getDataList(), shown);
    QCOMPARE(done.count(), 1);

    const QList<PeerRequest> posts = m_peer->requests();
    QCOMPARE(posts.size(), 2);
    for (const PeerRequest& p : posts) {
        QCOMPARE(p.method, QByteArray("POST"));
        QCOMPARE(p.target, QString("/wsDev/api/Medication/apply"));
    }
    // Right after a start no visit was logged: the user is "0".
    QCOMPARE(bodyOf(posts[0]), (QJsonObject { { "UserId", "0" }, { "PatientId", "p-9" },
                                              { "MedicationId", "g-2" }, { "UnixTimestamp", clock.nowMs() } }));
    // The nurse id is read at the time of each post: the first went out as "0", and this one
    // carries the id set in between, with the same MedicationData object.
    QCOMPARE(bodyOf(posts[1]).value("UserId").toString(), QString("n-4"));
    QCOMPARE(bodyOf(posts[1]).value("MedicationId").toString(), QString("g-1"));
}

void TestWardLists::tagAssignments()
{
    RoomAssignTag rooms(nullptr, &m_mutex);
    NurseAssignTag staff(nullptr, &m_mutex);
    m_peer->answer("/wsDev/api/Room/AssignTag", 200, R"({"Result":"ok"})");
    LogCapture log;
    // Two assignments go out back to back through the same object without waiting. Both must
    // arrive, so the second may not replace the first.
    rooms.assignTagToRoom("AA:BB:CC:DD:EE:01", "12");
    rooms.assignTagToRoom("AA:BB:CC:DD:EE:02", "13");
    staff.assignTagToNurse("AA:BB:CC:DD:EE:03", "n-7");
    QVERIFY(waitRequests(3));

    // The three requests may arrive in any order, so they are looked up by tag and not by
    // position. This needs a different tag in each call, since an equal one would overwrite the
    // earlier entry. A missing tag gives an empty object and fails the comparison.
    QMap<QString, QJsonObject> byTag;
    for (const PeerRequest& r : m_peer->requests()) {
        QCOMPARE(r.method, QByteArray("POST"));
        const QJsonObject body = bodyOf(r);
        byTag[body.value("AssignedTag").toString()] = body;
        // PersonId occurs only in the nurse's body, so it decides which address the request must
        // have used.
        const char* path = body.contains("PersonId") ? "/wsDev/api/Staff/AssignTag" : "/wsDev/api/Room/AssignTag";
        QCOMPARE(r.path, QString(path));
    }
    QCOMPARE(byTag.value("AA:BB:CC:DD:EE:01"),
             (QJsonObject { { "RoomId", "12" }, { "AssignedTag", "AA:BB:CC:DD:EE:01" } }));
    QCOMPARE(byTag.value("AA:BB:CC:DD:EE:02"),
             (QJsonObject { { "RoomId", "13" }, { "AssignedTag", "AA:BB:CC:DD:EE:02" } }));
    QCOMPARE(byTag.value("AA:BB:CC:DD:EE:03"),
             (QJsonObject { { "PersonId", "n-7" }, { "AssignedTag", "AA:BB:CC:DD:EE:03" } }));
    // A request reaching the peer doesn't mean that its answer is back, so the log line is polled
    // for separately.
    QTRY_VERIFY2_WITH_TIMEOUT(log.contains(" RoomAssignTag Item Answer: "), qPrintable(log.joined()), 15000);
}

// The demo's ward ("run.sh --demo") answers what the program sends: the nurses of the nurse
// filter, the rooms of a department, a room's beds and patients, the medications; an application
// of a listed medication is answered, and an assigned tag shows in the next room list.
void TestWardLists::demoWardAnswersThePrograms()
{
    QVERIFY(m_peer->setWard(TestEnvironment::sourcePath("scripts/demo-ward.json")));
    // Set before PatientData is created below, because its constructor requests the patients of
    // this room.
    Helper::getInstance()->setSetting("Hospital/RoomNumber", "101");
    // Call this right after constructing the list, while the first answer is still outstanding;
    // otherwise there is no signal left to wait for. QCOMPARE can't be used in a lambda that
    // returns a value, so a timeout is reported as the single text "no answer", which matches none
    // of the expected contents or sizes.
    auto loaded = [this](RestInterface& list, const QStringList& properties) {
        QSignalSpy done(&list, &RestInterface::updateDone);
        if (!done.wait(15000))
            return QStringList { "no answer" };
        return itemTexts(list.getDataList(), properties);
    };

    Nurses nurses(nullptr, &m_mutex);
    QCOMPARE(loaded(nurses, { "FirstName", "LastName" }),
             (QStringList { "FirstName=Clara;LastName=Hoffmann", "FirstName=Tomas;LastName=Novak",
                            "FirstName=Grace;LastName=Mensah" }));
    DepartmentData departments(nullptr, &m_mutex);
    QCOMPARE(loaded(departments, { "DepartmentName" }).size(), 2);
    PatientData patients(nullptr, &m_mutex);
    QCOMPARE(loaded(patients, { "Lastname", "BedNumber" }),
             (QStringList { "Lastname=Berger;BedNumber=1", "Lastname=Okafor;BedNumber=2" }));
    RoomData rooms(nullptr, &m_mutex);
    QCOMPARE(loaded(rooms, { "RoomNumber" }).size(), 3);
    {
        // A new spy, made after the first load and before the department is chosen, so the wait
        // ends with the filtered answer and not with the unfiltered one.
        QSignalSpy done(&rooms, &RestInterface::updateDone);
        rooms.setDepartmentId("dep-orthopaedics");
        QVERIFY(done.wait(15000));
        QCOMPARE(itemTexts(rooms.getDataList(), { "RoomNumber" }), QStringList { "RoomNumber=201" });
    }
    RoomSections sections(nullptr, &m_mutex);
    // With no room chosen the peer still answers, and the result is an empty list. A timeout would
    // give "no answer" and fail.
    QCOMPARE(loaded(sections, { "Name" }), QStringList());
    {
        QSignalSpy done(&sections, &RestInterface::updateDone);
        sections.setRoomId("room-101");
        QVERIFY(done.wait(15000));
        QCOMPARE(itemTexts(sections.getDataList(), { "Name" }), (QStringList { "Name=1", "Name=2" }));
    }

    MedicationData medication(nullptr, &m_mutex);
    const QStringList medications = loaded(medication, { "MedicationID" });
    // Also guards the first() call below, which needs a list that isn't empty.
    QCOMPARE(medications.size(), 4);
    QSignalSpy applied(medication.applicationRequest(), &RestInterface::updateDone);
    QSignalSpy refused(medication.applicationRequest(), &RestInterface::updateFailed);
    // Cuts the id out of the item text: "MedicationID=g-1" would give "g-1". Everything after the
    // first "=" is kept, so an id containing "=" stays whole.
    medication.post(medications.first().section('=', 1));
    QVERIFY(applied.wait(15000));
    // An id that isn't in the ward must end in updateFailed on the same request object that has
    // just reported a success.
    medication.post("no-such-medication");
    QVERIFY(refused.wait(15000));

    RoomAssignTag assign(nullptr, &m_mutex);
    LogCapture log;
    assign.assignTagToRoom("AA:BB:CC:DD:EE:42", "room-102");
    // The assignment must be answered before AllRoomData is created, as its constructor asks for
    // the rooms at once and could otherwise fetch the list without the new tag.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(" RoomAssignTag Item Answer: "), 15000);
    AllRoomData allRooms(nullptr, &m_mutex);
    QVERIFY(loaded(allRooms, { "RoomNumber", "Tag" }).contains("RoomNumber=102;Tag=AA:BB:CC:DD:EE:42"));
}

// The class is declared in this source file and not in a header, so its moc output has to be
// included after it for the Q_OBJECT code to be built.
VELKOR_TEST_GUILESS_MAIN(TestWardLists)
#include "tst_wardlists.moc"
