// The splash window of every unit edition as the program opens it at start ("Gui/GuiShowSplashScreen"
// on): the edition's image from the resources where its screen folder has one, else the notice
// alone (the bench and cardio windows show none), and no QML warning either way.

#include "EditionWindowRig.h"

#include <QtTest/QtTest>

using namespace UnitScreens;

class TestEditionSplash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void splashShowsTheEditionsImageOrNone_data();
    void splashShowsTheEditionsImageOrNone();
};

void TestEditionSplash::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
}

void TestEditionSplash::splashShowsTheEditionsImageOrNone_data()
{
    QTest::addColumn<QString>("edition");
    QTest::addColumn<bool>("splash");
    QTest::addColumn<bool>("image");
    QTest::newRow("MIRVO") << "MIRVO" << true << true;
    QTest::newRow("KEVRO") << "KEVRO" << true << true;
    QTest::newRow("TELBANE") << "TELBANE" << true << false;
    QTest::newRow("DALT") << "DALT" << true << true;
    QTest::newRow("Pelto") << "Pelto" << false << false;
    QTest::newRow("QUENTOR") << "QUENTOR" << false << false;
}

void TestEditionSplash::splashShowsTheEditionsImageOrNone()
{
    QFETCH(QString, edition);
    QFETCH(bool, splash);
    QFETCH(bool, image);
    QmlWarnings warnings;
    {
        EditionWindowRig rig(edition, { { "Gui/GuiShowSplashScreen", "true" } });
        QVERIFY(rig.window);
        QVERIFY(QTest::qWaitForWindowExposed(rig.window));
        auto* window = qobject_cast<QQuickWindow*>(rig.find("splashWindow"));
        QCOMPARE(window != nullptr, splash);
        if (window) {
            QCOMPARE(window->title(), QString("Splash Window"));
            QObject* notice = nullptr;
            QTRY_VERIFY((notice = rig.find("splashNotice", window->contentItem())) != nullptr);
            QCOMPARE(notice->property("text").toString(), "Velkor " + edition + " \u00a9 Velkor. All rights reserved.");
            QObject* picture = rig.find("splashImage", window->contentItem());
            QCOMPARE(picture != nullptr, image);
            if (picture) {
                QTRY_COMPARE(picture->property("status").toInt(), 1); // Image.Ready
                QVERIFY(picture->property("implicitWidth").toReal() > 0);
                QCOMPARE(qreal(window->width()), picture->property("implicitWidth").toReal());
            }
        }
        QTest::qWait(200);
    }
    const QStringList seen = warnings.take();
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
}

VELKOR_TEST_WIDGETS_MAIN(TestEditionSplash)
#include "tst_editionsplash.moc"
