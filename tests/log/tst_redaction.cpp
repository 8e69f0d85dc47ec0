#include "support/TestEnvironment.h"

#include "Log/Redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

class TestRedaction : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void header_data();
    void header();
    void url();
    void json();
    void withheld();
    void idsAndCounts_data();
    void idsAndCounts();
};

void TestRedaction::text_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bearer header") << "Authorization: Bearer eyJhbGciOi.J9-abc_d+e/f=="
                                   << "Authorization: Bearer <redacted>";
    QTest::newRow("basic, any case") << "basic dXNlcjpwYXNz, then" << "basic <redacted>, then";
    QTest::newRow("bare scheme") << "Authorization: Bearer " << "Authorization: Bearer ";
    QTest::newRow("pass code in query")
        << "Error transferring https://h/wsDev/api/Device/Pairing?passphrase=12%2034%26x&b=1 - server replied"
        << "Error transferring https://h/wsDev/api/Device/Pairing?passphrase=<redacted>&b=1 - server replied";
    QTest::newRow("form body") << "grant_type=password&username=dev-1&password=p%40ss+w"
                               << "grant_type=password&username=dev-1&password=<redacted>";
    QTest::newRow("json token answer") << R"({"access_token":"abc.def","expires_in":3600})"
                                       << R"({"access_token":"<redacted>","expires_in":3600})";
    QTest::newRow("json escaped quote") << R"({"DevicePassword":"a\"b\\","DeviceId":"d1"})"
                                        << R"({"DevicePassword":"<redacted>","DeviceId":"d1"})";
    QTest::newRow("json number pin") << R"({"UnlockPin": 1234, "x": 2})" << R"({"UnlockPin": "<redacted>", "x": 2})";
    QTest::newRow("indented json") << "{\n    \"AccessToken\" : \"t0k\",\n    \"RoomId\": \"12\"\n}"
                                   << "{\n    \"AccessToken\" : \"<redacted>\",\n    \"RoomId\": \"12\"\n}";
    QTest::newRow("nothing secret") << R"(GuidId=dev-1&grant_type=password {"ErrorCodes":[8],"PatientId":"p7"})"
                                    << R"(GuidId=dev-1&grant_type=password {"ErrorCodes":[8],"PatientId":"p7"})";
    QTest::newRow("empty value stays") << "password=&user=x" << "password=&user=x";
    QTest::newRow("empty") << "" << "";
}

void TestRedaction::text()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString once = Redaction::text(input);
    QCOMPARE(once, expected);
    QCOMPARE(Redaction::text(once), once);  // masking a masked text changes nothing
}

void TestRedaction::header_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bearer") << QByteArray("Authorization") << QByteArray("Bearer abc") << "Bearer <redacted>";
    QTest::newRow("lower-case name") << QByteArray("authorization") << QByteArray("Bearer abc") << "Bearer <redacted>";
    QTest::newRow("empty token") << QByteArray("Authorization") << QByteArray("Bearer ") << "Bearer ";
    QTest::newRow("no scheme") << QByteArray("Authorization") << QByteArray("abc") << "<redacted>";
    QTest::newRow("proxy") << QByteArray("Proxy-Authorization") << QByteArray("Basic Zm9v") << "Basic <redacted>";
    QTest::newRow("api key") << QByteArray("X-Api-Key") << QByteArray("k1") << "<redacted>";
    QTest::newRow("content type") << QByteArray("Content-Type") << QByteArray("application/json") << "application/json";
}

void TestRedaction::header()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, value);
    QFETCH(QString, expected);
    QCOMPARE(Redaction::header(name, value), expected);
}

void TestRedaction::url()
{
    const QUrl u("https://user:pw-1@h.example/wsDev/api/Device/Pairing?passphrase=first%20second%26third&GuidId=dev-1");
    const QString shown = Redaction::url(u);
    QVERIFY2(!shown.contains("pw-1"), qPrintable(shown));
    // The whole value goes, also after a blank or an encoded separator.
    for (const char* part : { "first", "second", "third" })
        QVERIFY2(!shown.contains(part), qPrintable(shown));
    QVERIFY2(shown.contains("GuidId=dev-1"), qPrintable(shown));
    QVERIFY2(shown.contains("h.example/wsDev/api/Device/Pairing"), qPrintable(shown));
}

void TestRedaction::json()
{
    const QJsonObject in {
        { "DeviceId", "dev-1" },
        { "DevicePassword", "pw" },
        { "nested", QJsonObject { { "access_token", "t" }, { "n", 3 }, { "refresh_token", QJsonValue() } } },
        { "list", QJsonArray { QJsonObject { { "Password", 5 } }, "plain" } },
    };
    const QJsonObject out = Redaction::json(in).toObject();
    QCOMPARE(out.value("DeviceId").toString(), QString("dev-1"));
    QCOMPARE(out.value("DevicePassword").toString(), Redaction::mask());
    QCOMPARE(out.value("nested").toObject().value("access_token").toString(), Redaction::mask());
    QCOMPARE(out.value("nested").toObject().value("n").toInt(), 3);
    QVERIFY(out.value("nested").toObject().value("refresh_token").isNull());  // nothing to hide
    QCOMPARE(out.value("list").toArray().at(0).toObject().value("Password").toString(), Redaction::mask());
    QCOMPARE(out.value("list").toArray().at(1).toString(), QString("plain"));
}

void TestRedaction::withheld()
{
    const QString shown = Redaction::withheld(QString::fromUtf8(R"({"DevicePassword":"pä"})"));
    QVERIFY(!shown.contains("pä"));
    QVERIFY2(shown.contains("24 bytes"), qPrintable(shown));
}

void TestRedaction::idsAndCounts_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("patients object")
        << R"({"Patients":[{"Id":"p-1","Lastname":"Doe"},{"Id":"p-2","Lastname":"Roe"}]})"
        << "<withheld, 2 records, ids: p-1, p-2>";
    QTest::newRow("array, numeric and guid ids") << R"([{"GuidId":"g-9","Name":"X"},{"id":17,"Name":"Y"},{"Name":"Z"}])"
                                                 << "<withheld, 2 records, ids: g-9, 17>";
    QTest::newRow("empty list") << R"({"Patients":[]})" << "<withheld, 0 records, ids: >";
    QTest::newRow("no json") << "Doe, John" << "<withheld, 9 bytes>";
}

void TestRedaction::idsAndCounts()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QCOMPARE(Redaction::idsAndCounts(body), expected);
}

VELKOR_TEST_GUILESS_MAIN(TestRedaction)
#include "tst_redaction.moc"
