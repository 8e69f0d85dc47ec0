// Velkor: host application of the Rivedore sensor units and the Brixo bedside monitor.

#include "DefaultSettings.h"
#include "Gui/MaterialModule.h"
#include "Helper.h"
#include "VelkorHelper.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>

int main(int argc, char* argv[])
{
    Helper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    DefaultSettings::forceDefaultAppSettings();
    DefaultSettings::setupDefaultSettings();
    QCoreApplication::setOrganizationName("Velkor");
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Lintra");

    QQmlApplicationEngine engine;
    MaterialModule::addToEngine(&engine);
    engine.rootContext()->setContextProperty("editionName", QApplication::applicationName());
    engine.load(QUrl(QStringLiteral("qrc:/qml/EditionWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    const int rc = app.exec();
    VelkorHelper::getInstance()->stopInterfacesThread();
    return rc;
}
