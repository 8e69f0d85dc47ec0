#pragma once
// The bedside window as its tests drive it: items found by objectName in the window and in its
// overlay (dialogs, popups), clicks on shown items, screenshots kept in the build tree
// (<build>/screenshots/bedside/) and the QML warnings that a run logged.

#include "support/LogCapture.h"
#include "support/QuickItems.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace BedsideTest {

inline QString screenshotDirectory()
{
    QString base = qEnvironmentVariable("VELKOR_BINARY_DIR");
    if (base.isEmpty())
        base = QDir::currentPath();
    return base + QStringLiteral("/screenshots/bedside");
}

// The item of that name in the window's content or its overlay.
inline QQuickItem* item(QQuickWindow* window, const char* name)
{
    const QString objectName = QString::fromLatin1(name);
    for (QObject* root : { static_cast<QObject*>(window->contentItem()), window->property("overlay").value<QObject*>() }) {
        if (QQuickItem* found = VelkorTest::findQuickItem(root, objectName))
            return found;
    }
    return nullptr;
}

// A left click on the centre of a shown item; false when it is missing or hidden. A frame is
// drawn first, so the layouts (a dialog that grew, a list that filled) have placed the item where
// the user sees it.
inline bool click(QQuickWindow* window, QQuickItem* target)
{
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    window->update();
    frame.wait(5000);
    if (!target || !target->isVisible())
        return false;
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

inline bool click(QQuickWindow* window, const char* name)
{
    return click(window, item(window, name));
}

inline bool screenshot(QQuickWindow* window, const QString& name)
{
    QDir().mkpath(screenshotDirectory());
    const QImage image = window->grabWindow();
    return !image.isNull() && image.save(screenshotDirectory() + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG");
}

// The lines of the log that come from the screens' QML files.
inline QStringList qmlWarnings(const VelkorTest::LogCapture& log)
{
    QStringList warnings;
    for (const QString& line : log.all())
        if (line.contains(QLatin1String("qrc:/qml/")))
            warnings.append(line);
    return warnings;
}

} // namespace BedsideTest
