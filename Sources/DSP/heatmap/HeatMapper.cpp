/*
 * Turns hit counts into a coloured picture in two stages. Counting touches only the count array
 * and the maximum; drawing lays blobs on a private alpha canvas, and colouring then maps the
 * opacity gathered there through the palette into the caller's picture. Since a blob's strength
 * depends on the highest count, redraw() starts again from all counts instead of adding to the
 * last result.
 */
#include "HeatMapper.h"

#include "GradientPalette.h"

#include <QColor>
#include <QPainter>
#include <QRadialGradient>

HeatMapper::HeatMapper(QImage* image, GradientPalette* palette, int radius, int opacity)
    : mainCanvas_(image)
    , palette_(palette)
    , radius_(radius)
    , opacity_(opacity)
    , width_(image ? image->width() : 0)
    , height_(image ? image->height() : 0)
{
    alphaCanvas_ = new QImage(width_, height_, QImage::Format_ARGB32);
    alphaCanvas_->fill(QColor(0, 0, 0, 0));
    data_.fill(0, width_ * height_);
}

HeatMapper::~HeatMapper()
{
    delete alphaCanvas_;
}

void HeatMapper::addPoint(int x, int y)
{
    if (!inside(x, y))
        return;
    const int count = increase(x, y, 1);
    // The maximum starts at 1.0 and only rises here, so the division in drawAlpha has no zero
    // divisor.
    if (count > max_)
        max_ = count;
}

int HeatMapper::increase(int x, int y, int delta)
{
    if (!inside(x, y))
        return 0;
    int& count = data_[cell(x, y)];
    count += delta;
    return count;
}

int HeatMapper::getCount(int x, int y) const
{
    return inside(x, y) ? data_.at(cell(x, y)) : 0;
}

void HeatMapper::redraw()
{
    alphaCanvas_->fill(QColor(0, 0, 0, 0));
    // Colouring skips pixels without opacity, so old colours would stay if the picture were not
    // emptied first.
    if (mainCanvas_)
        mainCanvas_->fill(QColor(0, 0, 0, 0));
    const int cells = data_.size();
    for (int i = 0; i < cells; ++i) {
        const int count = data_.at(i);
        // Turns the array index back into a 1-based position: with a width of 100, cell 205
        // becomes x = 6, y = 3. Colouring waits until all blobs are down.
        if (count != 0)
            drawAlpha(i % width_ + 1, i / width_ + 1, count, false);
    }
    colorize();
}

void HeatMapper::drawAlpha(int x, int y, int count, bool colorize_now)
{
    // max_ is a double, so the ratio keeps its fraction: a count of 1 with a maximum of 4 gives
    // 63.
    const int alpha = int(count / max_ * 255.0);
    QRadialGradient gradient(x, y, radius_);
    gradient.setColorAt(0, QColor(0, 0, 0, alpha));
    gradient.setColorAt(1, QColor(0, 0, 0, 0));
    {
        // Overlapping blobs blend and build up opacity towards 255. The inner scope ends the
        // painter before the canvas is read for colouring.
        QPainter painter(alphaCanvas_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(QRect(x - radius_, y - radius_, 2 * radius_, 2 * radius_));
    }
    if (colorize_now)
        colorize(x, y);
}

void HeatMapper::colorize(int left, int top, int right, int bottom)
{
    if (!mainCanvas_ || !palette_)
        return;
    // Bounded by both canvases, whatever the caller asks.
    left = qMax(left, 0);
    top = qMax(top, 0);
    right = qMin(right, qMin(width_, mainCanvas_->width()));
    bottom = qMin(bottom, qMin(height_, mainCanvas_->height()));
    for (int px = left; px < right; ++px) {
        for (int py = top; py < bottom; ++py) {
            const int a = qAlpha(alphaCanvas_->pixel(px, py));
            if (a == 0)
                continue;
            const QColor color = palette_->getColorAt(qreal(a));
            // The full opacity picks the colour and only the written alpha is capped: with
            // opacity_ at 180, a value of 200 keeps its colour but is written with alpha 180.
            const int outAlpha = a < opacity_ ? a : opacity_;
            mainCanvas_->setPixel(px, py, qRgba(color.red(), color.green(), color.blue(), outAlpha));
        }
    }
}

void HeatMapper::colorize(int x, int y)
{
    colorize(qMax(x - radius_, 0), qMax(y - radius_, 0), qMin(x + radius_, width_), qMin(y + radius_, height_));
}

void HeatMapper::colorize()
{
    colorize(0, 0, width_, height_);
}

void HeatMapper::setPalette(GradientPalette* palette)
{
    if (palette)
        palette_ = palette;
}

void HeatMapper::save(const QString& fileName)
{
    Q_UNUSED(fileName)
}
