// The profile dialog as every unit edition's window opens it from its action bar: credentials
// typed there survive the creation of a session in its sub-dialog, the new session comes back
// selected, and "Ok" makes it the active one and stores the credentials. A session name that
// cannot name a folder is refused where it is typed, with the reason.

#include "EditionWindowRig.h"

#include "VelkorHelper.h"

#include <QtTest/QtTest>

using namespace UnitScreens;

class TestProfileDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createdSessionKeepsTypedCredentials_data();
    void createdSessionKeepsTypedCredentials();
    void refusedSessionNameSaysWhy_data();
    void refusedSessionNameSaysWhy();

private:
    // Clicks into the field of that name and types the text there.
    void typeInto(EditionWindowRig& rig, QObject* dialog, const QString& field, const QString& text);
    // Presses a dialog's button ("positiveButton" or "negativeButton").
    void press(EditionWindowRig& rig, QObject* dialog, const char* button);
    // The rows of these editions with the name of the action that opens their profile dialog.
    static void editionRows(const QStringList& editions);
    // The profile dialog opened with the window's action of that name; null when it did not come.
    QObject* openProfile(EditionWindowRig& rig, const QString& action);

    std::unique_ptr<QmlWarnings> m_warnings;
};

void TestProfileDialog::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
}

void TestProfileDialog::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestProfileDialog::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestProfileDialog::typeInto(EditionWindowRig& rig, QObject* dialog, const QString& field, const QString& text)
{
    QQuickItem* input = rig.item(field, dialog);
    QVERIFY(input);
    QTRY_VERIFY(rig.shown(input));
    rig.click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    rig.type(text);
    QCOMPARE(input->property("text").toString(), text);
}

void TestProfileDialog::press(EditionWindowRig& rig, QObject* dialog, const char* button)
{
    auto* item = qobject_cast<QQuickItem*>(dialog->property(button).value<QObject*>());
    QVERIFY(item);
    QTRY_VERIFY(rig.shown(item) && item->isEnabled());
    rig.click(item);
}

void TestProfileDialog::editionRows(const QStringList& editions)
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("action");
    const QMap<QString, QString> actions { { "MIRVO", "Session" }, { "KEVRO", "Profile" }, { "TELBANE", "Session" },
                                           { "DALT", "Profile" }, { "QUENTOR", "Session" } };
    for (const QString& edition : editions)
        QTest::newRow(qPrintable(edition)) << edition << actions.value(edition);
}

QObject* TestProfileDialog::openProfile(EditionWindowRig& rig, const QString& action)
{
    QQuickItem* open = nullptr;
    if (!QTest::qWaitFor([&] { return (open = rig.actionButton(action)) != nullptr; }, 20000))
        return nullptr;
    rig.click(open);
    QObject* profile = rig.find("profileDialog");
    return profile && QTest::qWaitFor([&] { return profile->property("opened").toBool(); }, 5000) ? profile : nullptr;
}

void TestProfileDialog::createdSessionKeepsTypedCredentials_data()
{
    editionRows({ "MIRVO", "KEVRO", "TELBANE", "DALT", "QUENTOR" });
}

void TestProfileDialog::createdSessionKeepsTypedCredentials()
{
    QFETCH(QString, edition);
    QFETCH(QString, action);
    EditionWindowRig rig(edition);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    Helper* helper = Helper::getInstance();
    QCOMPARE(helper->getSetting("sessions").toStringList().size(), 1);

    // The profile dialog from the window's action.
    QObject* profile = openProfile(rig, action);
    QVERIFY(profile);
    typeInto(rig, profile, "userNameField", "nurse1");
    typeInto(rig, profile, "passwordField", "pa55word");

    // "Create Session", a name, "Create": the profile dialog comes back as it was typed, with the
    // new session chosen.
    rig.click(rig.item("createSessionButton", profile));
    QObject* create = rig.find("createSessionDialog");
    QVERIFY(create);
    QTRY_VERIFY(create->property("opened").toBool());
    typeInto(rig, create, "sessionNameField", "run2");
    press(rig, create, "positiveButton");
    QTRY_VERIFY(!create->property("visible").toBool());
    QTRY_VERIFY(profile->property("opened").toBool());
    const QStringList sessions = helper->getSetting("sessions").toStringList();
    QCOMPARE(sessions.size(), 2);
    QCOMPARE(rig.item("userNameField", profile)->property("text").toString(), QString("nurse1"));
    QCOMPARE(rig.item("passwordField", profile)->property("text").toString(), QString("pa55word"));
    QCOMPARE(rig.item("sessionMenu", profile)->property("selectedText").toString(), QString("run2"));
    // The folder the new session lies in.
    QCOMPARE(rig.item("storageLocation", profile)->property("text").toString(),
             QUrl(sessions.last()).toLocalFile().section('/', 0, -2));
    // Created, not active before "Ok".
    QCOMPARE(helper->getSetting("selectedSession").toInt(), 0);

    press(rig, profile, "positiveButton");
    QTRY_VERIFY(!profile->property("visible").toBool());
    QCOMPARE(helper->getSetting("selectedSession").toInt(), 1);
    QCOMPARE(helper->getBasePath(), QUrl(sessions.last()).toLocalFile() + "/");
    QCOMPARE(helper->getSetting("CloudSync/User").toString(), QString("nurse1"));
    QCOMPARE(VelkorHelper::getInstance()->getCloudPassword(), QString("pa55word"));
}

void TestProfileDialog::refusedSessionNameSaysWhy_data()
{
    editionRows({ "MIRVO", "DALT", "QUENTOR" });
}

// A session name with characters a session folder's name cannot have is kept as typed and
// refused with the reason, never made into another name: "Create" waits, and no folder is made.
// Mended to letters, digits, "_" and "-", it is created under that name.
void TestProfileDialog::refusedSessionNameSaysWhy()
{
    QFETCH(QString, edition);
    QFETCH(QString, action);
    EditionWindowRig rig(edition);
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    Helper* helper = Helper::getInstance();
    const QString parent = VelkorTest::TestEnvironment::instance()->makeTempDir("sessions");
    helper->setSetting("lastSessionPath", QUrl::fromLocalFile(parent).toString());

    QObject* profile = openProfile(rig, action);
    QVERIFY(profile);
    rig.click(rig.item("createSessionButton", profile));
    QObject* create = rig.find("createSessionDialog");
    QTRY_VERIFY(create->property("opened").toBool());
    typeInto(rig, create, "sessionNameField", "../evil/x");
    QQuickItem* field = rig.item("sessionNameField", create);
    QVERIFY(field->property("hasError").toBool());
    QQuickItem* refusal = rig.item("sessionNameRefusal", create);
    QVERIFY(refusal && rig.shown(refusal));
    QCOMPARE(refusal->property("text").toString(),
             QString("Not allowed: \".\" and \"/\". A session name holds letters, digits, \"_\" and \"-\"."));
    // Shown whole: as high as its wrapped lines.
    QVERIFY(refusal->height() >= refusal->property("contentHeight").toReal());
    auto* createButton = qobject_cast<QQuickItem*>(create->property("positiveButton").value<QObject*>());
    QVERIFY(!createButton->isEnabled());
    rig.click(createButton);
    QTest::qWait(300);
    QVERIFY(create->property("opened").toBool());
    QCOMPARE(helper->getSetting("sessions").toStringList().size(), 1);
    QVERIFY(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // Mended where it was typed: nothing said any more, and created under the name shown.
    field->setProperty("text", QString());
    rig.type("evil_x");
    QVERIFY(!field->property("hasError").toBool());
    QVERIFY(!rig.shown(refusal));
    press(rig, create, "positiveButton");
    QTRY_VERIFY(!create->property("visible").toBool());
    QTRY_VERIFY(profile->property("opened").toBool());
    const QStringList sessions = helper->getSetting("sessions").toStringList();
    QCOMPARE(sessions.size(), 2);
    QCOMPARE(QUrl(sessions.last()).toLocalFile(), parent + "/evil_x");
    QCOMPARE(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { "evil_x" });
    press(rig, profile, "negativeButton");
    QTRY_VERIFY(!profile->property("visible").toBool());
}

VELKOR_TEST_WIDGETS_MAIN(TestProfileDialog)
#include "tst_profiledialog.moc"
