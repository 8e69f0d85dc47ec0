/*
 * Checks what the program says about itself: its edition, the screen brightness for the time of
 * day, the build it came from and the enumerations visible to QML. Edition and brightness are
 * worked out from settings when asked, so the tests write settings, call the static getters and
 * compare; the brightness tests also replace the current time with a fake clock. The build
 * identity is compared with the generated macros and then with git's record of the same commit.
 * The last test goes through the meta-object, the same way QML looks names up.
 */
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include "EditionIdentity.h"
#include "VelkorBuildIdentity.h"
#include "VelkorHelper.h"

#include <QMetaEnum>
#include <QProcess>

using VelkorTest::FakeClock;
using VelkorTest::TestEnvironment;

class TestEdition : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void editionTable_data();
    void editionTable();
    void deviceTypes();

    void brightness_data();
    void brightness();
    void brightnessClampedAndOtherModes();

    void buildIdentity();
    void qmlEnumerations();
};

void TestEdition::init()
{
    TestEnvironment::clearSettings();
}

// Each row gives the stored setting, the edition number read back, and the code name, display name
// and device type that belong to it. The names of 4 and 5 do not follow the pattern of "Velkor "
// plus code, so one cannot be built from the other.
void TestEdition::editionTable_data()
{
    QTest::addColumn<QVariant>("selectedApp");
    QTest::addColumn<int>("app");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("device");
    QTest::newRow("absent") << QVariant() << 0 << "MIRVO" << "Velkor MIRVO" << "B4MT";
    QTest::newRow("1") << QVariant(1) << 1 << "KEVRO" << "Velkor KEVRO" << "F4MV";
    QTest::newRow("2") << QVariant(2) << 2 << "TELBANE" << "Velkor TELBANE" << "H4MW";
    QTest::newRow("3") << QVariant(3) << 3 << "DALT" << "Velkor DALT" << "L4MY";
    QTest::newRow("4") << QVariant(4) << 4 << "Pelto" << "Velkor Testings" << "NONE";
    QTest::newRow("5") << QVariant(5) << 5 << "BRIXO" << "Lintra" << "B4MT";
    QTest::newRow("6") << QVariant(6) << 6 << "QUENTOR" << "Velkor QUENTOR" << "NONE";
    // A number without an edition is passed on as it is and not replaced by the default; its
    // device type is "NONE".
    QTest::newRow("7") << QVariant(7) << 7 << "" << "" << "NONE";
    QTest::newRow("255") << QVariant(255) << 255 << "" << "" << "NONE";
    // 261 = 256 + 5, so keeping the low 8 bits gives edition 5.
    QTest::newRow("261 low 8 bits") << QVariant(261) << 5 << "BRIXO" << "Lintra" << "B4MT";
    QTest::newRow("text 5") << QVariant(QString("5")) << 5 << "BRIXO" << "Lintra" << "B4MT";
    // Text that is no number counts as 0, the same as an absent setting.
    QTest::newRow("not a number") << QVariant(QString("x")) << 0 << "MIRVO" << "Velkor MIRVO" << "B4MT";
}

void TestEdition::editionTable()
{
    QFETCH(QVariant, selectedApp);
    QFETCH(int, app);
    QFETCH(QString, code);
    QFETCH(QString, display);
    QFETCH(QString, device);
    // The "absent" row carries an invalid variant. Nothing is written for it, so the getters meet
    // a missing key.
    if (selectedApp.isValid())
        VelkorHelper::getInstance()->setSetting("selectedApp", selectedApp);
    QCOMPARE(int(VelkorHelper::getSelectedApp()), app);
    QCOMPARE(VelkorHelper::getAppCodeName(), code);
    QCOMPARE(VelkorHelper::nameHostSoftware(), display);
    QCOMPARE(VelkorHelper::getAppDeviceType(), device);
    // Read anew at each call, through whichever object.
    Helper::getInstance()->setSetting("selectedApp", 3);
    // If the calls above had cached the edition, the row's own code name would come back here
    // instead of the one for 3.
    QCOMPARE(VelkorHelper::getInstance()->getAppCodeName(), QString("DALT"));
}

void TestEdition::deviceTypes()
{
    QCOMPARE(VelkorHelper::getDeviceType(5), VelkorHelper::getDeviceType(0));
    // The unit lists tell families apart by the first character alone.
    QSet<QChar> families;
    for (quint8 app : { 0, 1, 2, 3 })
        families.insert(VelkorHelper::getDeviceType(app).at(0));
    // The types of editions 0 to 3 begin with B, F, H and L. A new type that shares a first letter
    // with one of them would make the set smaller than 4.
    QCOMPARE(families.size(), 4);
}

// Night starts at the full hour "begins" and ends just before the full hour "ends". With 20 and 7
// it runs across midnight, so 20:00 and 06:59 are night while 07:00 is day; with 0 and 6 it stays
// within one day.
void TestEdition::brightness_data()
{
    QTest::addColumn<int>("begins");
    QTest::addColumn<int>("ends");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("night");
    QTest::newRow("20-7 at 06:59") << 20 << 7 << QTime(6, 59) << true;
    QTest::newRow("20-7 at 07:00") << 20 << 7 << QTime(7, 0) << false;
    QTest::newRow("20-7 at 19:59") << 20 << 7 << QTime(19, 59) << false;
    QTest::newRow("20-7 at 20:00") << 20 << 7 << QTime(20, 0) << true;
    QTest::newRow("20-7 at 00:00") << 20 << 7 << QTime(0, 0) << true;
    QTest::newRow("0-6 at 03:00") << 0 << 6 << QTime(3, 0) << true;
    QTest::newRow("0-6 at 06:00") << 0 << 6 << QTime(6, 0) << false;
    QTest::newRow("0-6 at 12:00") << 0 << 6 << QTime(12, 0) << false;
    QTest::newRow("0-6 at 23:59") << 0 << 6 << QTime(23, 59) << false;
    // Equal hours mean night all day. This fits the rule for a span across midnight, hour >= 5 or
    // hour < 5, which holds for any hour.
    QTest::newRow("equal at 12:00") << 5 << 5 << QTime(12, 0) << true;
    QTest::newRow("equal at 05:00") << 5 << 5 << QTime(5, 0) << true;
}

void TestEdition::brightness()
{
    QFETCH(int, begins);
    QFETCH(int, ends);
    QFETCH(QTime, time);
    QFETCH(bool, night);
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setSetting("Screen/NightTimeBegins", begins);
    h->setSetting("Screen/NightTimeEnds", ends);
    // The four levels all differ, so mixing up the modes or day and night gives a wrong number in
    // at least one of the comparisons.
    h->setSetting("Screen/BRIGHT_DAYTIME", 250);
    h->setSetting("Screen/DARK_DAYTIME", 150);
    h->setSetting("Screen/BRIGHT_NIGHTTIME", 100);
    h->setSetting("Screen/DARK_NIGHTTIME", 20);
    // A named object, not a temporary, so that it lives until the end of the function and covers
    // both reads below.
    FakeClock clock(QDateTime(QDate(2026, 3, 29), time));
    QCOMPARE(int(VelkorHelper::getScreenBrightness(VelkorHelper::BRIGHT)), night ? 100 : 250);
    QCOMPARE(int(VelkorHelper::getScreenBrightness(VelkorHelper::DARK)), night ? 20 : 150);
}

void TestEdition::brightnessClampedAndOtherModes()
{
    VelkorHelper* h = VelkorHelper::getInstance();
    h->setSetting("Screen/NightTimeBegins", 22);
    h->setSetting("Screen/NightTimeEnds", 7);
    h->setSetting("Screen/BRIGHT_DAYTIME", 300);
    h->setSetting("Screen/DARK_DAYTIME", -5);
    // Noon lies outside the night from 22 to 7, so the two daytime values are the ones read: 300
    // is cut to 255 and -5 is raised to 0.
    FakeClock clock(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    QCOMPARE(int(VelkorHelper::getScreenBrightness(VelkorHelper::BRIGHT)), 255);
    QCOMPARE(int(VelkorHelper::getScreenBrightness(VelkorHelper::DARK)), 0);
    // DARK is 0 and BRIGHT is 1; a mode outside these gets full brightness whatever the settings
    // say.
    QCOMPARE(int(EditionIdentity::screenBrightness(2)), 255); // any other mode
}

// The program carries the identity this build recorded (regenerated by every build), and that
// record is git's own account of the commit it names. The checkout may have moved on since the
// build (a commit or a pull without a rebuild): the record is compared with its own commit, not
// with the one checked out now.
void TestEdition::buildIdentity()
{
    // Has to be set up before the getters run, as the message is logged during one of the calls
    // below. The pattern is a four-digit year followed by five two-digit fields, all separated by
    // dots.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^ Build Date Host: \\d{4}(\\.\\d\\d){5}$"));
    const QString date = VelkorHelper::buildDateHostSoftware();
    const QString revision = VelkorHelper::revisionHostSoftware();
    QCOMPARE(VelkorHelper::getPlatform(), QString("RaspberryPi3"));
    QCOMPARE(date, QString(VELKOR_BUILD_DATE));
    QCOMPARE(revision, QString(VELKOR_SOURCE_REVISION));
    QVERIFY2(QRegularExpression("^\\d{4}(\\.\\d\\d){5}$").match(date).hasMatch(), qPrintable(date));

    const auto runGit = [](const QStringList& arguments, QString* output) {
        QProcess git;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The format-local date used below follows the time zone of the git process. Fixing it to
        // UTC makes the result independent of the machine the test runs on.
        env.insert("TZ", "UTC");
        git.setProcessEnvironment(env);
        git.start("git", QStringList { "-C", VELKOR_SOURCE_DIR } + arguments);
        // The wait comes first because exit status and code mean nothing until the process has
        // ended. It returns false if git cannot be started or takes longer than 10 seconds.
        const bool ok = git.waitForFinished(10000) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
        *output = QString::fromLatin1(git.readAllStandardOutput()).trimmed();
        return ok;
    };
    if (revision == "unknown") {
        // Built outside git: only when the sources are no git checkout.
        QString head;
        QVERIFY2(!runGit({ "rev-parse", "HEAD" }, &head), qPrintable(head));
        return;
    }
    QCOMPARE(revision.size(), 7);
    QString recorded;
    // Asks for one line, "<commit date> <short hash>", about the recorded commit. The ^{commit}
    // suffix makes git fail if the revision does not lead to a commit, and --no-show-signature
    // keeps signature text out of the output whatever the user's git configuration says.
    QVERIFY2(runGit({ "log", "-1", "--no-show-signature", "--date=format-local:%Y.%m.%d.%H.%M.%S", "--format=%cd %h",
                      "--abbrev=7", revision + "^{commit}" },
                    &recorded),
             qPrintable(revision));
    const QStringList fields = recorded.split(' ');
    // The date format contains no space, so the line splits into exactly the date and the hash.
    QCOMPARE(fields.size(), 2);
    QCOMPARE(date, fields.at(0));
    // --abbrev=7 is a minimum: git prints more digits when seven are ambiguous, so only the first
    // seven are compared.
    QCOMPARE(revision, fields.at(1).left(7));
}

void TestEdition::qmlEnumerations()
{
    const QMetaObject* mo = &VelkorHelper::staticMetaObject;
    const QMetaEnum apps = mo->enumerator(mo->indexOfEnumerator("VelkorApp"));
    // An enumeration that is not registered gives index -1 and with it an invalid QMetaEnum, which
    // would make the checks below meaningless.
    QVERIFY(apps.isValid());
    // Listed in the order of their values, so the index is the expected number; an unknown key
    // would give -1. The key is PELTO in capitals, while the code name of edition 4 is "Pelto".
    const char* const names[] = { "MIRVO", "KEVRO", "TELBANE", "DALT", "PELTO", "BRIXO", "QUENTOR" };
    QCOMPARE(apps.keyCount(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(apps.keyToValue(names[i]), i);

    const QMetaEnum modes = mo->enumerator(mo->indexOfEnumerator("ScreenBrightnessModes"));
    QCOMPARE(modes.keyToValue("DARK"), 0);
    QCOMPARE(modes.keyToValue("BRIGHT"), 1);

    const QMetaEnum soldier = mo->enumerator(mo->indexOfEnumerator("SoldierDefaults"));
    QCOMPARE(soldier.keyToValue("DEFAULT_SOLDIER_AGE"), 20);
    QCOMPARE(soldier.keyToValue("DEFAULT_SOLDIER_WEIGHT"), 75);
    QCOMPARE(soldier.keyToValue("DEFAULT_SOLDIER_HEIGHT"), 170);
    QCOMPARE(soldier.keyToValue("DEFAULT_SOLDIER_RESTING_HR"), 57);
    QCOMPARE(soldier.keyToValue("DEFAULT_SOLDIER_MAXIMUM_HR"), 200);

    // indexOfMethod needs the exact signature and returns -1 for a method the meta-object does not
    // know, which QML could not call either.
    for (const char* m : { "getAppCodeName()", "nameHostSoftware()", "buildDateHostSoftware()", "revisionHostSoftware()", "getPlatform()" })
        QVERIFY2(mo->indexOfMethod(m) >= 0, m);
}

VELKOR_TEST_GUILESS_MAIN(TestEdition)
#include "tst_edition.moc"
