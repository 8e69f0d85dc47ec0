/*
 * Renders a window into a PNG below the build's screenshots folder and counts the distinct colours
 * of such a file, so a test can tell a drawn screen from a blank one. Failure comes back as a
 * value: an empty path from a grab, a count of 0 for an image that cannot be loaded.
 */
#include "ScreenshotHelper.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSet>

ScreenshotHelper::ScreenshotHelper(QObject* parent)
    : QObject(parent)
{
}

QString ScreenshotHelper::directory()
{
    QString base = qEnvironmentVariable("VELKOR_BINARY_DIR");
    if (base.isEmpty())
        base = QDir::currentPath();
    return base + QStringLiteral("/screenshots");
}

QString ScreenshotHelper::grab(QObject* itemOrWindow, const QString& name)
{
    // The name becomes a file name: keep it to plain characters.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    if (!allowed.match(name).hasMatch())
        return QString();
    QQuickWindow* window = qobject_cast<QQuickWindow*>(itemOrWindow);
    if (!window) {
        if (auto* item = qobject_cast<QQuickItem*>(itemOrWindow))
            window = item->window();
    }
    if (!window)
        return QString();
    const QImage image = window->grabWindow();
    if (image.isNull())
        return QString();
    // The result of mkpath needs no check: without the folder, save() below fails and the path
    // comes back empty.
    QDir().mkpath(directory());
    const QString path = directory() + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(path, "PNG") ? path : QString();
}

int ScreenshotHelper::colourCount(const QString& path) const
{
    // The intersection below cuts INT_MAX down to the image's own width and height.
    return colourCountIn(path, 0, 0, INT_MAX, INT_MAX);
}

int ScreenshotHelper::colourCountIn(const QString& path, int left, int top, int width, int height) const
{
    const QImage whole = QImage(path);
    // In this format each pixel is one 32-bit QRgb, which the cast of the scan line relies on.
    const QImage image = whole.copy(QRect(left, top, width, height).intersected(whole.rect()))
                             .convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            colours.insert(line[x]);
    }
    return colours.size();
}
