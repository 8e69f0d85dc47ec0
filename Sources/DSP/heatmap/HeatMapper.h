#pragma once
// Heat map of hits on a picture: addPoint only counts a hit per pixel; redraw() paints every
// counted pixel as a radial blob whose centre opacity is its count relative to the highest
// count, adds the blobs up on an alpha canvas, and colours the picture from the accumulated
// opacity through a gradient palette (low opacity blue, high red), never more opaque than the
// renderer's opacity.
//
// Positions are 1-based: the pixel (x, y) of the picture is counted by addPoint(x + 1, y + 1)
// and its blob is centred on (x + 1, y + 1). The picture and the palette stay their owner's.

#include <QImage>
#include <QVector>

class GradientPalette;

class HeatMapper
{
public:
    // Counts all 0 and the highest count 1.0; the picture's content is not touched.
    HeatMapper(QImage* image, GradientPalette* palette, int radius, int opacity);
    virtual ~HeatMapper();
    HeatMapper(const HeatMapper&) = delete;
    HeatMapper& operator=(const HeatMapper&) = delete;

    // Counts one hit at the 1-based position; positions outside the picture are ignored.
    void addPoint(int x, int y);
    // Adds delta to the count of a 1-based position inside the picture and returns the new count
    // (the highest count is left as it is).
    int increase(int x, int y, int delta);
    // The count of a 1-based position; 0 outside the picture.
    int getCount(int x, int y) const;
    double getMaxCount() const { return max_; }

    // Paints the picture anew from all counts.
    void redraw();
    // One blob of the count's relative opacity centred on (x, y) on the alpha canvas; with
    // colorize_now the square around it is coloured at once.
    virtual void drawAlpha(int x, int y, int count, bool colorize_now);
    // Colours the pixels left <= x < right, top <= y < bottom from the alpha canvas.
    virtual void colorize(int left, int top, int right, int bottom);
    // Colours the square of one blob.
    void colorize(int x, int y);
    // Colours the whole picture.
    void colorize();

    QImage* getHeatmap() const { return mainCanvas_; }
    // A null palette is ignored.
    void setPalette(GradientPalette* palette);
    // Writes nothing: the owner saves the picture itself.
    void save(const QString& fileName);

private:
    int cell(int x, int y) const { return (y - 1) * width_ + (x - 1); }
    bool inside(int x, int y) const { return x >= 1 && x <= width_ && y >= 1 && y <= height_; }

    QVector<int> data_;
    QImage* alphaCanvas_ = nullptr;
    QImage* mainCanvas_ = nullptr;
    GradientPalette* palette_ = nullptr;
    int radius_ = 0;
    int opacity_ = 0;
    double max_ = 1.0;
    int width_ = 0;
    int height_ = 0;
};
