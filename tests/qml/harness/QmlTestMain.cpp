// Runner of the QML tests: one test file per run (-input <file>). Qt Charts needs a
// QApplication, so the runner creates one before Qt Quick Test starts; with
// VELKOR_QMLTEST_WEBVIEW=1 it also prepares the web view (shared OpenGL contexts).

#include "Gui/GuiManager.h"
#include "QmlTestSetup.h"
#include "QmlWarningGuard.h"
#include "support/TestEnvironment.h"
#include "VelkorHelper.h"

#include <QApplication>
#include <QQuickStyle>
#include <QtQuickTest/quicktest.h>
#include <QtWebView/QtWebView>
#include <cstdio>

int main(int argc, char* argv[])
{
    VelkorTest::TestEnvironment environment;
    const bool webView = qEnvironmentVariableIntValue("VELKOR_QMLTEST_WEBVIEW") == 1;
    if (webView) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QtWebView::initialize();
    }
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    VelkorTest::TestEnvironment::initHelpers();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The enumeration imports of the program ("TrackEnum", "AppEnum", ...), as the screens see them.
    GuiManager::registerCustomTypes();
    // The screens' own resources (qrc:/qml/...), as the program registers them.
    Q_INIT_RESOURCE(GuiScreens);

    QmlTestSetup setup;
    int rc = quick_test_main_with_setup(argc, argv, "velkor_qmltest", nullptr, &setup);

    const QStringList late = QmlWarningGuard::instance()->takeUnreported();
    for (const QString& line : late)
        std::fprintf(stderr, "FAIL! (outside a test function) %s\n", qPrintable(line));
    if (!late.isEmpty() && rc == 0)
        rc = 1;
    VelkorHelper::getInstance()->stopInterfacesThread();
    return rc;
}
