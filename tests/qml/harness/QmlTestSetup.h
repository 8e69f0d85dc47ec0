#pragma once
// The setup object of the QML test runner. For every test file's engine it puts our Material
// module on the import path and publishes the context properties the screens read: real
// program objects where they exist, otherwise one QML fake per property from
// tests/qml/contextproperties/<name>.qml (the same fakes for every screen test). It also
// publishes `screenshots` for tests that write images and `testHome`, the temporary home folder.

#include <QObject>

class QQmlEngine;

class QmlTestSetup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine* engine);
    void cleanupTestCase();
};
