// The Wi-Fi networks of the settings screen in their encrypted setting: the stored text after
// adds and deletions (by name, or the one row chosen by its listing key), the listing by line
// index without passwords, lines that are not networks, and the entries refused because they have
// no name or would break the line structure or the priority range.
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "Lintra/Controller/WifiConfigurations.h"

#include <QFile>
#include <QJsonObject>

using VelkorTest::TestEnvironment;

class TestWifiConfigurations : public QObject
{
    Q_OBJECT
private slots:
    void init() { TestEnvironment::clearSettings(); }
    void addToEmptySettingStartsWithEmptyLine();
    void deletionRenumbersAndKeepsEmptyPasswords();
    void sameNameTwiceIsDeletedTogether();
    void removeAtTakesTheChosenRowOnly();
    void linesThatAreNoNetworks();
    void refused_data();
    void refused();
};

namespace {

QStringList keys(const QJsonObject& o)
{
    QStringList k = o.keys();
    std::sort(k.begin(), k.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return k;
}

QString ssidAt(const QJsonObject& o, const QString& key)
{
    return o.value(key).toObject().value("SSID").toString();
}

} // namespace

void TestWifiConfigurations::addToEmptySettingStartsWithEmptyLine()
{
    QCOMPARE(WifiConfigurations::list(), QJsonObject());
    QCOMPARE(WifiConfigurations::add("Ward-WLAN", "s3cret-pw", "3"), WifiConfigurations::Added);

    QCOMPARE(WifiConfigurations::storedText(), QString("\nWard-WLAN\ts3cret-pw\t3"));
    const QJsonObject listed = WifiConfigurations::list();
    QCOMPARE(keys(listed), QStringList { "1" });
    const QJsonObject network = listed.value("1").toObject();
    QCOMPARE(network.value("SSID").toString(), QString("Ward-WLAN"));
    QCOMPARE(network.value("Priority").toString(), QString("3"));
    QVERIFY2(!network.contains("Password"), "the listing for the screens holds no password");

    // Kept encrypted: neither name nor password appear in the settings file.
    QFile ini(TestEnvironment::instance()->settingsFile());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray raw = ini.readAll();
    QVERIFY(raw.contains("WiFiConfigs"));
    QVERIFY(!raw.contains("Ward-WLAN"));
    QVERIFY(!raw.contains("s3cret-pw"));
}

void TestWifiConfigurations::deletionRenumbersAndKeepsEmptyPasswords()
{
    WifiConfigurations::add("A", "pa", "1");
    WifiConfigurations::add("Open", "", "0");
    WifiConfigurations::add("C", "pc", "5");
    QCOMPARE(keys(WifiConfigurations::list()), (QStringList { "1", "2", "3" }));

    WifiConfigurations::remove("A");
    QCOMPARE(WifiConfigurations::storedText(), QString("Open\t\t0\nC\tpc\t5"));
    const QJsonObject listed = WifiConfigurations::list();
    QCOMPARE(keys(listed), (QStringList { "0", "1" }));
    QCOMPARE(ssidAt(listed, "0"), QString("Open"));
    QCOMPARE(ssidAt(listed, "1"), QString("C"));

    // Names compare case-sensitively; an unknown name still rewrites the list.
    WifiConfigurations::remove("c");
    QCOMPARE(keys(WifiConfigurations::list()), (QStringList { "0", "1" }));

    // An add after a deletion appends behind the last network.
    WifiConfigurations::add("D", "pd", "2");
    QCOMPARE(ssidAt(WifiConfigurations::list(), "2"), QString("D"));
}

void TestWifiConfigurations::sameNameTwiceIsDeletedTogether()
{
    WifiConfigurations::add("Twice", "one", "1");
    WifiConfigurations::add("Other", "x", "2");
    WifiConfigurations::add("Twice", "two", "4");
    QCOMPARE(WifiConfigurations::list().size(), 3);

    WifiConfigurations::remove("Twice");
    QCOMPARE(WifiConfigurations::storedText(), QString("Other\tx\t2"));
}

void TestWifiConfigurations::removeAtTakesTheChosenRowOnly()
{
    WifiConfigurations::store("\njunk\nTwice\tone\t1\nOther\tx\t2\nTwice\ttwo\t4");
    QCOMPARE(keys(WifiConfigurations::list()), (QStringList { "2", "3", "4" }));

    // A key that no longer holds that name (a list older than the stored text) removes nothing.
    for (const auto& stale : { qMakePair(3, QString("Twice")), qMakePair(1, QString("junk")), qMakePair(5, QString("Twice")),
                               qMakePair(-1, QString("Twice")), qMakePair(0, QString()) }) {
        QVERIFY(!WifiConfigurations::removeAt(stale.first, stale.second));
        QCOMPARE(WifiConfigurations::storedText(), QString("\njunk\nTwice\tone\t1\nOther\tx\t2\nTwice\ttwo\t4"));
    }

    // The second of two networks of one name: the first stays; lines that are no network go, as
    // with any deletion.
    QVERIFY(WifiConfigurations::removeAt(4, "Twice"));
    QCOMPARE(WifiConfigurations::storedText(), QString("Twice\tone\t1\nOther\tx\t2"));
    QVERIFY(WifiConfigurations::removeAt(0, "Twice"));
    QCOMPARE(WifiConfigurations::storedText(), QString("Other\tx\t2"));
}

void TestWifiConfigurations::linesThatAreNoNetworks()
{
    // Text an installation or an older version may have stored: lines with too few or too many
    // fields use up their index and list nothing; a deletion drops them.
    WifiConfigurations::store("\njunk\nA\tpa\t1\na\tb\tc\td\n\nB\t\t2");
    const QJsonObject listed = WifiConfigurations::list();
    QCOMPARE(keys(listed), (QStringList { "2", "5" }));
    QCOMPARE(ssidAt(listed, "2"), QString("A"));
    QCOMPARE(ssidAt(listed, "5"), QString("B"));

    WifiConfigurations::remove("nobody");
    QCOMPARE(WifiConfigurations::storedText(), QString("A\tpa\t1\nB\t\t2"));

    // An absent setting: a deletion stores an empty text, the next add starts a new list.
    TestEnvironment::clearSettings();
    WifiConfigurations::remove("A");
    QCOMPARE(WifiConfigurations::storedText(), QString());
    WifiConfigurations::add("N", "p", "0");
    QCOMPARE(keys(WifiConfigurations::list()), QStringList { "1" });
}

void TestWifiConfigurations::refused_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("priority");
    QTest::addColumn<int>("result");

    const int separator = WifiConfigurations::FieldHasSeparator;
    const int priority = WifiConfigurations::InvalidPriority;
    QTest::newRow("empty name") << "" << "pw" << "1" << int(WifiConfigurations::EmptyName);
    QTest::newRow("tab in name") << "Wa\trd" << "pw" << "1" << separator;
    QTest::newRow("tab in password") << "Ward" << "p\tw" << "1" << separator;
    QTest::newRow("line feed in password") << "Ward" << "p\nB\tq\t1" << "1" << separator;
    QTest::newRow("carriage return in name") << "Ward\r" << "pw" << "1" << separator;
    QTest::newRow("tab in priority") << "Ward" << "pw" << "1\t2" << separator;
    QTest::newRow("priority 6") << "Ward" << "pw" << "6" << priority;
    QTest::newRow("priority -1") << "Ward" << "pw" << "-1" << priority;
    QTest::newRow("priority not a number") << "Ward" << "pw" << "high" << priority;
    QTest::newRow("priority empty") << "Ward" << "pw" << "" << priority;
    QTest::newRow("priority fraction") << "Ward" << "pw" << "2.5" << priority;
}

void TestWifiConfigurations::refused()
{
    QFETCH(QString, ssid);
    QFETCH(QString, password);
    QFETCH(QString, priority);
    QFETCH(int, result);

    WifiConfigurations::add("Kept", "pw", "2");
    const QString before = WifiConfigurations::storedText();
    const auto got = WifiConfigurations::add(ssid, password, priority);
    QCOMPARE(int(got), result);
    QVERIFY(!WifiConfigurations::refusalText(got).isEmpty());
    QCOMPARE(WifiConfigurations::storedText(), before);
}

VELKOR_TEST_GUILESS_MAIN(TestWifiConfigurations)
#include "tst_wificonfigurations.moc"
