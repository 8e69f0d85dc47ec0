// The "DEMO" mark of a demonstration run: laid over the root window's content of whatever main
// screen loaded, above everything else there, letting touches through, in the middle of the top
// edge where it covers no button; absent otherwise. (The unit editions' windows under the mark:
// unitscreens_tst_unitwindowshots.)

#include "support/TestEnvironment.h"

#include "DefaultSettings.h"
#include "Gui/GuiManager.h"
#include "Helper.h"
#include "support/LogCapture.h"
#include "support/QuickItems.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

using VelkorTest::TestEnvironment;

class TestDemoMark : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup() { qunsetenv("VELKOR_DEMO"); }

    void markOverEveryScreen_data();
    void markOverEveryScreen();
    void noMarkOutsideDemo_data();
    void noMarkOutsideDemo();
};

void TestDemoMark::initTestCase()
{
    qputenv("VELKOR_HOSPITAL_TIMING", "halSettleMs=0");
    qputenv("VELKOR_GPIO_ROOT", TestEnvironment::instance()->makeTempDir("gpio").toLocal8Bit());
    qputenv("VELKOR_BACKLIGHT_ROOT", TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    GuiManager::registerCustomTypes();
}

void TestDemoMark::init()
{
    TestEnvironment::clearSettings();
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    Helper::getInstance()->setSetting("Gui/GuiShowWelcomeScreen", false);
}

void TestDemoMark::markOverEveryScreen_data()
{
    QTest::addColumn<int>("edition");
    // The line the program logs: what the demo simulates.
    QTest::addColumn<QString>("line");
    QTest::newRow("bedside screen") << 5 << "Demo mode: simulated bed and hospital service, the screen carries the DEMO mark.";
    QTest::newRow("edition window of an edition without screens") << 7
                                                                     << "Demo mode: simulated units, the screen carries the DEMO mark.";
}

void TestDemoMark::markOverEveryScreen()
{
    QFETCH(int, edition);
    QFETCH(QString, line);
    Helper::getInstance()->setSetting("selectedApp", edition);
    qputenv("VELKOR_DEMO", "1");
    VelkorTest::LogCapture log;
    GuiManager gui;
    gui.InitGui();
    QVERIFY2(log.contains(line), qPrintable(log.joined().right(2000)));
    QVERIFY(gui.getEngine() && !gui.getEngine()->rootObjects().isEmpty());
    auto* window = qobject_cast<QQuickWindow*>(gui.getEngine()->rootObjects().first());
    QVERIFY(window);
    auto* mark = qobject_cast<QQuickItem*>(gui.demoMark());
    QVERIFY(mark);
    QCOMPARE(mark->parentItem(), window->contentItem());
    QVERIFY(mark->isVisible());
    QVERIFY(!mark->isEnabled());  // touches reach the screen below
    for (QQuickItem* sibling : window->contentItem()->childItems()) {
        if (sibling != mark)
            QVERIFY2(sibling->z() < mark->z(), qPrintable(sibling->metaObject()->className()));
    }
    auto* text = mark->findChild<QQuickItem*>("demoMarkText");
    QVERIFY(text);
    QCOMPARE(text->property("text").toString(), QString("DEMO"));

    // The band hangs from the middle of the window's top edge once the window is up (drawn on
    // screen: the end-to-end test's shots), over no button of the window (the bar's actions
    // keep to its right end).
    QTRY_VERIFY_WITH_TIMEOUT(window->isExposed() && mark->width() == window->width(), 10000);
    auto* band = mark->findChild<QQuickItem*>("demoMarkBand");
    QVERIFY(band);
    const QRectF shown = VelkorTest::shownSceneRect(band);
    QVERIFY(!shown.isEmpty());
    QVERIFY(qAbs(shown.center().x() - window->width() / 2.0) < 2);
    QVERIFY(shown.top() <= 0 && shown.bottom() > 10 && shown.bottom() < window->height() / 4.0);
    QTRY_VERIFY_WITH_TIMEOUT(edition != 5 || !VelkorTest::shownButtons(window->contentItem()).isEmpty(), 10000);
    for (const auto& button : VelkorTest::shownButtons(window->contentItem()))
        QVERIFY2(!button.second.intersects(shown), qPrintable(VelkorTest::describeItem(button.first)));
}

void TestDemoMark::noMarkOutsideDemo_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("0") << QByteArray("0");
}

void TestDemoMark::noMarkOutsideDemo()
{
    QFETCH(QByteArray, value);
    if (!value.isNull())
        qputenv("VELKOR_DEMO", value);
    Helper::getInstance()->setSetting("selectedApp", 5);
    GuiManager gui;
    gui.InitGui();
    QVERIFY(gui.getEngine() && !gui.getEngine()->rootObjects().isEmpty());
    QVERIFY(!gui.demoMark());
    QVERIFY(!gui.getEngine()->rootObjects().first()->findChild<QObject*>("demoMark"));
}

VELKOR_TEST_WIDGETS_MAIN(TestDemoMark)
#include "tst_demomark.moc"
