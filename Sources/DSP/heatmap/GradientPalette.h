#pragma once
// A colour strip of a fixed number of pixels painted from a linear gradient, through which the
// heat-map renderer turns an accumulated opacity into a colour without evaluating the gradient
// for every pixel.

#include <QColor>
#include <QImage>
#include <QLinearGradient>

class GradientPalette
{
public:
    // A strip `width` pixels wide and 1 pixel high; no colour stops yet.
    explicit GradientPalette(int width);
    ~GradientPalette();
    GradientPalette(const GradientPalette&) = delete;
    GradientPalette& operator=(const GradientPalette&) = delete;

    // Adds a stop (position 0 to 1) and paints the whole strip again.
    void setColorAt(qreal position, const QColor& color);
    // The opaque colour of strip pixel position - 1 (so positions 1 up to width + 1 select the
    // pixels 0 to width - 1); opaque black beyond the strip.
    QColor getColorAt(qreal position) const;

    int width() const { return width_; }

private:
    QImage* canvas_ = nullptr;
    QLinearGradient gradient_;
    int width_ = 0;
};
