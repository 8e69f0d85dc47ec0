// The profile dialog as every unit edition's window opens it from its action bar: credentials
// typed there survive the creation of a session in its sub-dialog, the new session comes back
// selected, and "Ok" makes it the active one and stores the credentials.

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

private:
    // Clicks into the field of that name and types the text there.
    void typeInto(EditionWindowRig& rig, QObject* dialog, const QString& field, const QString& text);
    // Presses a dialog's button ("positiveButton" or "negativeButton").
    void press(EditionWindowRig& rig, QObject* dialog, const char* button);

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

void TestProfileDialog::createdSessionKeepsTypedCredentials_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("action");
    QTest::newRow("MIRVO") << "MIRVO" << "Session";
    QTest::newRow("KEVRO") << "KEVRO" << "Profile";
    QTest::newRow("TELBANE") << "TELBANE" << "Session";
    QTest::newRow("DALT") << "DALT" << "Profile";
    QTest::newRow("QUENTOR") << "QUENTOR" << "Session";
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
    QQuickItem* open = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((open = rig.actionButton(action)) != nullptr, 20000);
    rig.click(open);
    QObject* profile = rig.find("profileDialog");
    QVERIFY(profile);
    QTRY_VERIFY(profile->property("opened").toBool());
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

VELKOR_TEST_WIDGETS_MAIN(TestProfileDialog)
#include "tst_profiledialog.moc"
