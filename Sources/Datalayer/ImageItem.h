#pragma once
// A screen item that paints an image scaled to the item's height and centred in it
// (QML type "ImageItem" of module "ImageItemType" 1.0).

#include <QImage>
#include <QQuickPaintedItem>

class ImageItem : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
public:
    explicit ImageItem(QQuickItem* parent = nullptr);

    QImage image() const { return current_image; }
    // Replaces the image and schedules a repaint of the whole item.
    void setImage(const QImage& image);

    void paint(QPainter* painter) override;

    // The item type the screens create ("ImageItem" of "ImageItemType" 1.0).
    static void registerQmlTypes();

signals:
    void imageChanged();

private:
    QImage current_image;
};
