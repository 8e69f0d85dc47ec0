#pragma once
// Our "Material" QML component layer (imports "Material" 0.3, "Material.Extras" 0.1 and
// "Material.ListItems" 0.1) and its icons are compiled into velkor_core. A static library's
// resources are only linked when something references them, so every program that loads
// screens calls initResources() once before creating its QML engine.

#include <QString>

class QQmlEngine;

namespace MaterialModule {

// Registers the compiled-in module files and icons (idempotent).
void initResources();

// Puts the module on the engine's import path ("qrc:/qml", where "Material/qmldir" lives).
void addToEngine(QQmlEngine* engine);

// Resource URL of an icon named "group/name", as the Icon component resolves it.
QString iconUrl(const QString& name);

} // namespace MaterialModule
