#pragma once
// Builds the points of one line plot from the samples of a window: x values as sample numbers
// or milliseconds since the epoch, every step-th sample, the samples just outside the window so
// that the line runs to its edges, and points at the gap value where the recording pauses
// longer than the gap limit (a pause becomes: last sample, one unit after it at the gap value,
// one unit before the next sample at the gap value, next sample).
//
// The window's samples arrive in ascending order in spans of contiguous arrays (one per chunk);
// only the picked samples and their direct neighbours are looked at, so a downsampled window
// over millions of samples costs about as much as its points.

#include <QPointF>
#include <QVector>
#include <QtGlobal>

class PlotLineBuilder
{
public:
    struct Settings
    {
        qint64 startTimeMs = 0;   // measurement start, milliseconds since the epoch
        quint32 rate = 0;         // samples per second; 0 draws sample numbers even on a time axis
        bool timeAxis = false;    // x in milliseconds since the epoch
        bool relative = false;    // x counted from the window's first sample
        quint64 gapSamples = 0;   // a pause longer than this is a gap; 0 switches gaps off
        double gapY = 0.0;
        quint32 step = 1;         // every step-th sample of the window
        qint64 left = 0;          // window bounds (the gap points at the edges lie there)
        qint64 right = 0;
    };

    // The nearest sample of the track before (after) the window; found is false when it has none.
    struct Neighbour
    {
        bool found = false;
        quint32 number = 0;
        double value = 0.0;
    };

    // The neighbours are known before the first sample is fed: the pause before the window's
    // first sample counts from the left neighbour (from sample 0 only when there is none).
    PlotLineBuilder(const Settings& settings, const Neighbour& left, const Neighbour& right);

    // The next span of the window's samples (ascending, after every span fed before).
    void feed(const quint32* numbers, const double* values, size_t count);

    // Samples fed so far.
    quint64 sampleCount() const { return total; }
    // The finished points: left edge point, sample and gap points, right edge point. An edge
    // point at (0, 0) is left out.
    QVector<QPointF> finish();

    // x of a sample number (or window bound).
    qint64 x(qint64 number) const;

private:
    void append(qint64 xValue, double y) { body.append(QPointF(double(xValue), y)); }

    Settings s;
    const Neighbour leftEdge;
    const Neighbour rightEdge;
    // The edge points became gap points at the window's bounds.
    bool leftGap = false;
    bool rightGap = false;
    QVector<QPointF> body;
    quint32 first = 0;        // first sample number of the window
    quint64 total = 0;        // samples fed so far
    quint64 nextPick = 0;     // window index of the next sample to draw
    quint32 lastNumber = 0;   // last sample number of the previous span
    // The last drawn sample ended its span: its gap test waits for the next sample.
    bool pendingAfter = false;
    quint32 pendingNumber = 0;
};
