/*
 * Makes the compiled-in QML module and icons reachable, initialising the resources before their
 * path is given to an engine.
 */
#include "MaterialModule.h"

#include <QQmlEngine>

// Q_INIT_RESOURCE must not be used inside a namespace, hence this global function.
static void initMaterialResourcesOnce()
{
    Q_INIT_RESOURCE(MaterialModule);
}

namespace MaterialModule {

void initResources()
{
    static const bool done = (initMaterialResourcesOnce(), true);
    Q_UNUSED(done);
}

void addToEngine(QQmlEngine* engine)
{
    initResources();
    if (engine && !engine->importPathList().contains(QStringLiteral("qrc:/qml")))
        engine->addImportPath(QStringLiteral("qrc:/qml"));
}

QString iconUrl(const QString& name)
{
    return QStringLiteral("qrc:/icons/") + name + QStringLiteral(".svg");
}

} // namespace MaterialModule
