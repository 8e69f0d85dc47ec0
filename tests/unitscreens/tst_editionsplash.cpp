// The splash window of every unit edition as the program opens it at start ("Gui/GuiShowSplashScreen"
// on): the edition's image from the resources where its screen folder has one, else the notice
// alone (the bench and cardio windows show none), and no QML warning either way. Runs under Xvfb:
// the notice alone is read from the display's own pixels (a transparent window is drawn black by
// an X display without a compositor, which an offscreen run never shows).

#include "EditionWindowRig.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QtTest/QtTest>

using namespace UnitScreens;

namespace {

// The share of the picture's pixels that are near black, and of those darker than its lightest.
struct Shades
{
    double black = 1.0;
    double ink = 0.0;
};

Shades shadesOf(const QImage& picture)
{
    Shades shades;
    const int total = picture.width() * picture.height();
    if (total == 0)
        return shades;
    int black = 0;
    int lightest = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            lightest = qMax(lightest, qGray(picture.pixel(x, y)));
    }
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const int grey = qGray(picture.pixel(x, y));
            black += grey < 24 ? 1 : 0;
            ink += grey < lightest - 96 ? 1 : 0;
        }
    }
    shades.black = double(black) / total;
    shades.ink = double(ink) / total;
    return shades;
}

} // namespace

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
            } else {
                // The notice alone, as the display shows it: a light window with dark writing,
                // not a black box (the splash is kept up while the display is read).
                window->setProperty("timeoutInterval", 600000);
                window->show();
                window->raise();
                QVERIFY(QTest::qWaitForWindowExposed(window));
                QScreen* screen = QGuiApplication::primaryScreen();
                Shades shades;
                QTRY_VERIFY2_WITH_TIMEOUT(
                    [&] {
                        const QRect shown = window->geometry();
                        shades = shadesOf(screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
                                                  .toImage());
                        return shades.black < 0.2 && shades.ink > 0.002;
                    }(),
                    qPrintable(QString("black %1, writing %2").arg(shades.black).arg(shades.ink)), 10000);
            }
        }
        QTest::qWait(200);
    }
    const QStringList seen = warnings.take();
    QVERIFY2(seen.isEmpty(), qPrintable(seen.join('\n')));
}

VELKOR_TEST_WIDGETS_MAIN(TestEditionSplash)
#include "tst_editionsplash.moc"
