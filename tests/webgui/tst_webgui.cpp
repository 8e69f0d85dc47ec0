// The bedside web front-end page against a loopback HTTPS server: the address comes from
// "Hospital/WebGuiAddress"; the web view (Chromium, which does not use Qt's trust store) trusts
// the test CA through an NSS database in the test's home; a server certificate from another CA
// is refused, and an address that is not https is not opened at all.

#include "Gui/MaterialModule.h"
#include "Helper.h"
#include "VelkorHelper.h"
#include "support/HospitalPeer.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest/QtTest>
#include <QtWebView/QtWebView>

#include <memory>

using VelkorTest::HospitalPeer;
using VelkorTest::PeerRoute;
using VelkorTest::TestCertificates;

namespace {

const char* const kPage = "<html><head><title>Ward front-end</title></head><body>ward</body></html>";

// certutil with its arguments; true when it exited with 0.
bool certutil(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("certutil"), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "certutil" << args.join(' ') << "failed:" << process.readAllStandardError();
        return false;
    }
    return true;
}

} // namespace

class TestWebGui : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQuickView> view;

    // The web front-end page in a window, with the program's helper.
    QQuickItem* showPage()
    {
        view = std::make_unique<QQuickView>();
        MaterialModule::addToEngine(view->engine());
        view->rootContext()->setContextProperty(QStringLiteral("helper"), VelkorHelper::getInstance());
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(800, 600);
        view->setSource(QUrl(QStringLiteral("qrc:/qml/Screens/BRIXO/WebGui.qml")));
        if (!view->errors().isEmpty())
            qWarning() << view->errors();
        view->show();
        return view->rootObject();
    }

    QObject* webView(QQuickItem* page) { return page->findChild<QObject*>(QStringLiteral("webGuiView")); }

    static QList<PeerRoute> frontEnd()
    {
        PeerRoute page;
        page.method = "GET";
        page.path = QStringLiteral("/WebTobraDev/");
        page.body = kPage;
        page.contentType = "text/html";
        return { page };
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(GuiScreens);
        QVERIFY2(TestCertificates::instance().ok(), qPrintable(TestCertificates::instance().error()));
        // Chromium reads the user's NSS database: the test CA goes there, in the test's home.
        const QString db = QDir::homePath() + QStringLiteral("/.pki/nssdb");
        QVERIFY(QDir().mkpath(db));
        QVERIFY(certutil({ "-N", "-d", "sql:" + db, "--empty-password" }));
        QVERIFY(certutil({ "-A", "-d", "sql:" + db, "-n", "velkor-test-ca", "-t", "C,,", "-i",
                           TestCertificates::instance().caCertificate() }));
    }

    void cleanup() { view.reset(); }

    void loadsTheFrontEndOverHttps()
    {
        HospitalPeer peer;
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        peer.setRoutes(frontEnd());
        const QString address = QStringLiteral("https://127.0.0.1:%1/WebTobraDev/").arg(peer.port());
        Helper::getInstance()->setSetting(QStringLiteral("Hospital/WebGuiAddress"), address);

        QQuickItem* page = showPage();
        QVERIFY(page);
        QObject* web = webView(page);
        QVERIFY(web);
        QCOMPARE(web->property("url").toUrl(), QUrl(address));
        QTRY_COMPARE_WITH_TIMEOUT(web->property("title").toString(), QStringLiteral("Ward front-end"), 60000);
        QVERIFY(peer.waitForRequests(1));
        QCOMPARE(page->property("loadError").toString(), QString());
        QCOMPARE(peer.requests().first().path, QStringLiteral("/WebTobraDev/"));
    }

    void refusesAServerOfAnotherCa()
    {
        HospitalPeer peer(HospitalPeer::Kind::UntrustedCa);
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        peer.setRoutes(frontEnd());
        Helper::getInstance()->setSetting(QStringLiteral("Hospital/WebGuiAddress"),
                                          QStringLiteral("https://127.0.0.1:%1/WebTobraDev/").arg(peer.port()));

        QQuickItem* page = showPage();
        QObject* web = webView(page);
        QVERIFY(web);
        // The load fails without the page: the handshake ends before any request.
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("loadError").toString().isEmpty(), 60000);
        QObject* refused = page->findChild<QObject*>(QStringLiteral("webGuiRefused"));
        QVERIFY(refused && refused->property("visible").toBool());
        QVERIFY(web->property("title").toString() != QStringLiteral("Ward front-end"));
        QVERIFY(peer.requests().isEmpty());
    }

    void opensOnlyHttpsAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("http") << QStringLiteral("http://127.0.0.1:1/WebTobraDev/");
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("none") << QString();
    }
    void opensOnlyHttpsAddresses()
    {
        QFETCH(QString, address);
        Helper::getInstance()->setSetting(QStringLiteral("Hospital/WebGuiAddress"), address);
        QQuickItem* page = showPage();
        QVERIFY(page);
        QObject* web = webView(page);
        QVERIFY(web);
        QCOMPARE(web->property("url").toUrl(), QUrl(QStringLiteral("about:blank")));
        QObject* refused = page->findChild<QObject*>(QStringLiteral("webGuiRefused"));
        QVERIFY(refused && refused->property("visible").toBool());
    }
};

int main(int argc, char* argv[])
{
    VelkorTest::TestEnvironment environment;
    // The web view shares the OpenGL contexts and is prepared before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebView::initialize();
    QApplication app(argc, argv);
    VelkorTest::TestEnvironment::initHelpers();
    TestWebGui test;
    return VelkorTest::runTests(&test, argc, argv);
}

#include "tst_webgui.moc"
