#include "QmlTestSetup.h"

#include "Gui/MaterialModule.h"
#include "Gui/PlotterBackend.h"
#include "MediaFixture.h"
#include "PlotFixture.h"
#include "Lintra/Datalayer/HospitalBedParameters.h"
#include "Proximity/ProximityDetector.h"
#include "QmlWarningGuard.h"
#include "ScreenshotHelper.h"
#include "TestSecrets.h"
#include "UnitScreenSession.h"
#include "KevroScreenSession.h"
#include "VelkorHelper.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest/QtTest>

void QmlTestSetup::applicationAvailable()
{
}

void QmlTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    QmlWarningGuard::instance()->watch(engine);
    MaterialModule::addToEngine(engine);

    QQmlContext* root = engine->rootContext();
    root->setContextProperty(QStringLiteral("helper"), VelkorHelper::getInstance());
    root->setContextProperty(QStringLiteral("isFirstStart"), false);
    root->setContextProperty(QStringLiteral("runningPlatform"), 1);
    root->setContextProperty(QStringLiteral("screenshots"), new ScreenshotHelper(engine));
    // The test's own home folder (a temporary one), for tests that make folders.
    root->setContextProperty(QStringLiteral("testHome"), QUrl::fromLocalFile(QDir::homePath()).toString());
    // The real proximity detector: screens feed it samples through its slots.
    auto* detector = new ProximityDetector(engine);
    QQmlEngine::setObjectOwnership(detector, QQmlEngine::CppOwnership);
    root->setContextProperty(QStringLiteral("proximityDetector"), detector);
    // The unit editions' objects, built and published by unitSession.start(edition); made before
    // the plot fixture so that it goes first, while the fixture's track thread still runs.
    // The activity edition's additions to it, made first so that they go before the session.
    root->setContextProperty(QStringLiteral("kevroSession"), new KevroScreenSession(engine));
    root->setContextProperty(QStringLiteral("unitSession"), new UnitScreenSession(engine));
    // Real measurements and the real plotter backend for the plotter screens.
    auto* plots = new PlotFixture(engine);
    root->setContextProperty(QStringLiteral("plotFixture"), plots);
    root->setContextProperty(QStringLiteral("plotterBackend"), plots->backend());
    // Clips for the video plot item, made at test time.
    root->setContextProperty(QStringLiteral("mediaFixture"), new MediaFixture(engine));
    // The real bed parameters: screens read the nurse at the bed from them.
    auto* bedParams = new HospitalBedParameters(engine);
    QQmlEngine::setObjectOwnership(bedParams, QQmlEngine::CppOwnership);
    root->setContextProperty(QStringLiteral("hospitalBedParams"), bedParams);
    root->setContextProperty(QStringLiteral("testSecrets"), new TestSecrets(engine));

    const QDir fakes(QStringLiteral(VELKOR_SOURCE_DIR "/tests/qml/contextproperties"));
    const QStringList files = fakes.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        QQmlComponent component(engine, QUrl::fromLocalFile(fakes.filePath(file)));
        QObject* fake = component.create();
        if (!fake) {
            qWarning().noquote() << "Context property fake" << file << "failed:" << component.errorString();
            continue;
        }
        fake->setParent(engine);
        root->setContextProperty(QFileInfo(file).completeBaseName(), fake);
    }
}

void QmlTestSetup::cleanupTestCase()
{
}
