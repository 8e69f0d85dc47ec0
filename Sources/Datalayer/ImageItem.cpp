/*
 * Paints one picture scaled to the item's height; setImage swaps the stored picture and requests a
 * repaint, and paint scales afresh from the unscaled picture, so resizing the item does not
 * degrade it.
 */
#include "ImageItem.h"

#include <QPainter>
#include <QtQml>

ImageItem::ImageItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
    , current_image(QStringLiteral(":/qml/images/imagelogo_100.png"))
{
}

void ImageItem::setImage(const QImage& image)
{
    current_image = image;
    emit imageChanged();
    update();
}

void ImageItem::paint(QPainter* painter)
{
    const QRectF bounds = boundingRect();
    // A height below 1 would be cut to 0 by the int conversion below.
    if (current_image.isNull() || bounds.height() < 1)
        return;
    const QImage scaled = current_image.scaledToHeight(int(bounds.height()), Qt::FastTransformation);
    // Centre on the item; a picture wider (or taller) than the item starts at its edge.
    const qreal x = qMax<qreal>(0, bounds.center().x() - scaled.width() / 2.0);
    // An item 100.6 high gets a picture 100 high, so y = 50.3 - 50 = 0.3.
    const qreal y = qMax<qreal>(0, bounds.center().y() - scaled.height() / 2.0);
    painter->drawImage(QPointF(x, y), scaled);
}

void ImageItem::registerQmlTypes()
{
    qmlRegisterType<ImageItem>("ImageItemType", 1, 0, "ImageItem");
}
