#pragma once
// Published to QML tests as `screenshots`: grab(item, name) renders the window that holds
// `item` (or the window itself) and writes "<build>/screenshots/<name>.png". The path is
// returned, or an empty text when nothing could be grabbed or written.

#include <QObject>
#include <QString>

class ScreenshotHelper : public QObject
{
    Q_OBJECT
public:
    explicit ScreenshotHelper(QObject* parent = nullptr);

    Q_INVOKABLE QString grab(QObject* itemOrWindow, const QString& name);
    // Number of distinct colours in a written PNG (a blank grab has one).
    Q_INVOKABLE int colourCount(const QString& path) const;
    // The same within the rectangle (left, top, width, height) of the image, clipped to it.
    Q_INVOKABLE int colourCountIn(const QString& path, int left, int top, int width, int height) const;

    static QString directory();
};
