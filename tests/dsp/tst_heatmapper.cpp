// The heat-map renderer and its palette: hit counting at 1-based positions, the blob that one
// hit paints on a 600 x 400 picture compared pixel by pixel with the radial fall-off and the
// palette stops computed here, blob opacities relative to the highest count, the opacity cap,
// and palette lookups at and beyond the strip's ends.

#include "DSP/heatmap/GradientPalette.h"
#include "DSP/heatmap/HeatMapper.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QImage>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The player kit's palette stops (position, r, g, b).
struct Stop
{
    double position;
    int r, g, b;
};
const Stop kStops[] = {
    { 0.45, 0, 0, 255 }, { 0.55, 0, 255, 255 }, { 0.65, 0, 255, 0 }, { 0.85, 255, 255, 0 }, { 1.0, 255, 0, 0 },
};

std::unique_ptr<GradientPalette> kitPalette()
{
    auto palette = std::make_unique<GradientPalette>(255);
    palette->setColorAt(0.45, Qt::blue);
    palette->setColorAt(0.55, Qt::cyan);
    palette->setColorAt(0.65, Qt::green);
    palette->setColorAt(0.85, Qt::yellow);
    palette->setColorAt(1.0, Qt::red);
    return palette;
}

// The colour of strip pixel `pixel` of a 255-wide strip: the linear gradient sampled at the
// pixel's centre, the end stops continued beyond them.
QColor stripColour(int pixel)
{
    const double t = (pixel + 0.5) / 255.0;
    if (t <= kStops[0].position)
        return QColor(kStops[0].r, kStops[0].g, kStops[0].b);
    for (size_t i = 1; i < sizeof(kStops) / sizeof(kStops[0]); ++i) {
        const Stop& a = kStops[i - 1];
        const Stop& b = kStops[i];
        if (t <= b.position) {
            const double f = (t - a.position) / (b.position - a.position);
            return QColor(int(std::lround(a.r + f * (b.r - a.r))), int(std::lround(a.g + f * (b.g - a.g))),
                          int(std::lround(a.b + f * (b.b - a.b))));
        }
    }
    return QColor(255, 0, 0);
}

// Whether `actual` is within `slack` per channel of the colours of the strip pixels from..to
// (Qt samples a gradient through a table, so a lookup may land a pixel off).
bool colourWithin(const QColor& actual, int from, int to, int slack)
{
    int lo[3] = { 255, 255, 255 }, hi[3] = { 0, 0, 0 };
    for (int p = qMax(from, 0); p <= qMin(to, 254); ++p) {
        const QColor c = stripColour(p);
        const int v[3] = { c.red(), c.green(), c.blue() };
        for (int k = 0; k < 3; ++k) {
            lo[k] = qMin(lo[k], v[k]);
            hi[k] = qMax(hi[k], v[k]);
        }
    }
    const int a[3] = { actual.red(), actual.green(), actual.blue() };
    for (int k = 0; k < 3; ++k) {
        if (a[k] < lo[k] - slack || a[k] > hi[k] + slack)
            return false;
    }
    return true;
}

// The blob's opacity at a pixel: the centre alpha falling linearly to 0 at the radius, taken at
// the pixel's centre.
double blobAlpha(int px, int py, double cx, double cy, double radius, double centreAlpha)
{
    const double d = std::hypot(px + 0.5 - cx, py + 0.5 - cy);
    return d >= radius ? 0.0 : centreAlpha * (1.0 - d / radius);
}

bool fullyTransparent(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
        }
    }
    return true;
}

} // namespace

class TestHeatMapper : public QObject
{
    Q_OBJECT

private slots:
    void countsAtOneBasedPositions()
    {
        QImage canvas(10, 6, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        auto palette = kitPalette();
        HeatMapper mapper(&canvas, palette.get(), 3, 128);
        QCOMPARE(mapper.getMaxCount(), 1.0);
        // The creator's picture is left as it is until the first redraw.
        QCOMPARE(canvas.pixel(0, 0), QColor(Qt::white).rgba());

        mapper.addPoint(0, 5);
        mapper.addPoint(11, 1);
        mapper.addPoint(1, 7);
        mapper.addPoint(-1, -1);
        for (int y = 0; y <= 7; ++y) {
            for (int x = 0; x <= 11; ++x)
                QCOMPARE(mapper.getCount(x, y), 0);
        }
        mapper.addPoint(1, 1);
        QCOMPARE(mapper.getMaxCount(), 1.0);
        mapper.addPoint(1, 1);
        mapper.addPoint(10, 6);
        QCOMPARE(mapper.getCount(1, 1), 2);
        QCOMPARE(mapper.getCount(10, 6), 1);
        QCOMPARE(mapper.getMaxCount(), 2.0);
        // increase() counts without raising the maximum.
        QCOMPARE(mapper.increase(10, 6, 4), 5);
        QCOMPARE(mapper.getMaxCount(), 2.0);
        QCOMPARE(mapper.getCount(0, 0), 0);
    }

    void newRendererDrawsNothing()
    {
        QImage canvas(40, 30, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        auto palette = kitPalette();
        HeatMapper mapper(&canvas, palette.get(), 5, 128);
        mapper.redraw();
        QVERIFY(fullyTransparent(canvas));
        QCOMPARE(mapper.getHeatmap(), &canvas);
    }

    // One hit at (250, 100) on the kit's 600 x 400 picture: only pixels within the blob radius
    // are coloured, each with the fall-off's opacity (capped at 128) and the palette colour of
    // strip pixel alpha - 1.
    void oneHitBlob()
    {
        QImage canvas(600, 400, QImage::Format_ARGB32);
        canvas.fill(QColor(0, 0, 0, 0));
        auto palette = kitPalette();
        const int radius = 30;
        HeatMapper mapper(&canvas, palette.get(), radius, 128);
        mapper.addPoint(250, 100);
        QCOMPARE(mapper.getCount(250, 100), 1);
        mapper.redraw();

        int coloured = 0, capped = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            for (int x = 0; x < canvas.width(); ++x) {
                const QRgb pixel = canvas.pixel(x, y);
                const double expected = blobAlpha(x, y, 250, 100, radius, 255);
                const double d = std::hypot(x + 0.5 - 250, y + 0.5 - 100);
                if (d >= radius + 1) {
                    QVERIFY2(qAlpha(pixel) == 0, qPrintable(QString("outside at %1,%2").arg(x).arg(y)));
                    continue;
                }
                if (d > radius - 1)
                    continue; // the rim: rasterisation decides
                // Opacity: the fall-off, at most 128; within 3 steps of the gradient's table.
                const int alpha = qAlpha(pixel);
                QVERIFY2(std::abs(alpha - qMin(expected, 128.0)) <= 3.0,
                         qPrintable(QString("alpha %1 for %2 at %3,%4").arg(alpha).arg(expected).arg(x).arg(y)));
                if (alpha == 0)
                    continue;
                ++coloured;
                const QColor colour(qRed(pixel), qGreen(pixel), qBlue(pixel));
                if (alpha < 128) {
                    // Below the cap the stored alpha is the accumulated one: strip pixel alpha - 1.
                    QVERIFY2(colourWithin(colour, alpha - 2, alpha, 3),
                             qPrintable(QString("colour %1 at alpha %2").arg(colour.name()).arg(alpha)));
                } else {
                    ++capped;
                    const int a = int(expected);
                    QVERIFY2(colourWithin(colour, a - 5, a + 3, 3),
                             qPrintable(QString("colour %1 at fall-off %2").arg(colour.name()).arg(expected)));
                }
            }
        }
        QVERIFY(coloured > 2500);
        QVERIFY(capped > 500);
        // The centre is red-ish, the outer ring blue.
        QVERIFY(qRed(canvas.pixel(250, 100)) > 200);
        QCOMPARE(QColor(canvas.pixel(250 + radius - 3, 100)).blue(), 255);
    }

    // Blobs of counts 4 and 2 (maximum 4): centre opacities 255 and 127; overlapping blobs add up.
    void opacityRelativeToHighestCount()
    {
        QImage canvas(200, 100, QImage::Format_ARGB32);
        auto palette = kitPalette();
        const int radius = 20;
        HeatMapper mapper(&canvas, palette.get(), radius, 255);
        for (int i = 0; i < 4; ++i)
            mapper.addPoint(40, 50);
        mapper.addPoint(140, 50);
        mapper.addPoint(140, 50);
        QCOMPARE(mapper.getMaxCount(), 4.0);
        mapper.redraw();

        for (int dx : { -5, -1, 0, 4 }) {
            const int alpha4 = qAlpha(canvas.pixel(40 + dx, 50));
            const int alpha2 = qAlpha(canvas.pixel(140 + dx, 50));
            QVERIFY(std::abs(alpha4 - blobAlpha(40 + dx, 50, 40, 50, radius, 255)) <= 3);
            QVERIFY(std::abs(alpha2 - blobAlpha(140 + dx, 50, 140, 50, radius, 127)) <= 3);
        }
        QCOMPARE(qAlpha(canvas.pixel(90, 50)), 0);

        // A second hit nearby accumulates: its pixels are more opaque than either blob alone.
        QImage twice(100, 60, QImage::Format_ARGB32);
        HeatMapper pair(&twice, palette.get(), radius, 255);
        pair.addPoint(45, 30);
        pair.addPoint(55, 30);
        pair.redraw();
        const double single = blobAlpha(49, 29, 45, 30, radius, 255);
        QVERIFY(qAlpha(twice.pixel(49, 29)) > single + 20);
    }

    void paletteLookups()
    {
        auto palette = kitPalette();
        QCOMPARE(palette->getColorAt(300.0), QColor(Qt::black));
        QCOMPARE(palette->getColorAt(1.0), QColor(Qt::blue));
        QVERIFY(colourWithin(palette->getColorAt(255.0), 253, 254, 3));
        for (int alpha : { 110, 130, 150, 200, 240 })
            QVERIFY2(colourWithin(palette->getColorAt(alpha), alpha - 2, alpha, 3), qPrintable(QString::number(alpha)));
        QCOMPARE(palette->getColorAt(200).alpha(), 255);

        // A null palette keeps the old one.
        QImage canvas(20, 20, QImage::Format_ARGB32);
        HeatMapper mapper(&canvas, palette.get(), 5, 128);
        mapper.setPalette(nullptr);
        mapper.addPoint(10, 10);
        mapper.redraw();
        QVERIFY(qAlpha(canvas.pixel(9, 9)) > 0);
    }
};

VELKOR_TEST_GUI_MAIN(TestHeatMapper)
#include "tst_heatmapper.moc"
