#include "GradientPalette.h"

#include <QPainter>

GradientPalette::GradientPalette(int width)
    : canvas_(new QImage(qMax(width, 1), 1, QImage::Format_ARGB32))
    , gradient_(0, 0, width, 1)
    , width_(width)
{
    canvas_->fill(QColor(0, 0, 0, 0));
}

GradientPalette::~GradientPalette()
{
    delete canvas_;
}

void GradientPalette::setColorAt(qreal position, const QColor& color)
{
    gradient_.setColorAt(position, color);
    QPainter painter(canvas_);
    painter.setPen(Qt::NoPen);
    painter.fillRect(canvas_->rect(), QBrush(gradient_));
}

QColor GradientPalette::getColorAt(qreal position) const
{
    if (position - 1 > width_)
        return QColor(0, 0, 0);
    // Below the strip and in its last unit step the lookup is clamped to the strip's ends.
    const int x = qBound(0, int(position - 1), canvas_->width() - 1);
    QColor color = QColor::fromRgba(canvas_->pixel(x, 0));
    color.setAlpha(255);
    return color;
}
