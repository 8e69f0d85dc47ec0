/*
 * Turns spans of samples into the points of one line. feed() picks every step-th sample and tests
 * the pauses around it, carrying the pick position and an open gap test from span to span;
 * finish() closes that test against the right neighbour and adds the edge points. All spans must
 * be fed before finish() is called.
 */
#include "Gui/PlotLineBuilder.h"

PlotLineBuilder::PlotLineBuilder(const Settings& settings, const Neighbour& left, const Neighbour& right)
    : s(settings)
    , leftEdge(left)
    , rightEdge(right)
{
    // A step of 0 would never advance the loop in feed().
    if (s.step == 0)
        s.step = 1;
}

// Relative x needs the first fed sample number, so feed() stores it before calling this. Integer
// division drops fractions: at 250 samples per second an offset of 3 gives 12 ms, at 2000 it gives
// 1 ms.
qint64 PlotLineBuilder::x(qint64 number) const
{
    const qint64 d = s.relative ? number - qint64(first) : number;
    if (s.timeAxis && s.rate > 0)
        return s.startTimeMs + (d * 1000) / qint64(s.rate);
    return d;
}

void PlotLineBuilder::feed(const quint32* numbers, const double* values, size_t count)
{
    if (count == 0)
        return;
    if (total == 0)
        first = numbers[0];
    const bool gaps = s.gapSamples != 0;
    // Differences of sample numbers are compared as unsigned numbers.
    const auto pause = [](quint32 from, quint32 to) { return quint64(quint32(to - from)); };
    if (pendingAfter) {
        if (pause(pendingNumber, numbers[0]) > s.gapSamples)
            append(x(pendingNumber) + 1, s.gapY);
        pendingAfter = false;
    }
    // nextPick is never below total here. With step 3 and a first span of 4, samples 0 and 3 are
    // drawn and nextPick becomes 6, so the next span starts at j = 2.
    size_t j = size_t(nextPick - total);
    for (; j < count; j += s.step) {
        const quint32 n = numbers[j];
        if (gaps) {
            if (total + j == 0) {
                // Before the first sample the pause counts from the left edge sample (or 0).
                if (pause(leftEdge.found ? leftEdge.number : 0, n) > s.gapSamples) {
                    leftGap = true;
                    append(x(n) - 1, s.gapY);
                }
            } else {
                // The direct predecessor counts, not the last drawn sample, so downsampling alone
                // opens no gap.
                const quint32 previous = j > 0 ? numbers[j - 1] : lastNumber;
                if (pause(previous, n) > s.gapSamples)
                    append(x(n) - 1, s.gapY);
            }
        }
        append(x(n), values[j]);
        if (gaps) {
            if (j + 1 < count) {
                if (pause(n, numbers[j + 1]) > s.gapSamples)
                    append(x(n) + 1, s.gapY);
            } else {
                pendingAfter = true;
                pendingNumber = n;
            }
        }
    }
    nextPick = total + j;
    lastNumber = numbers[count - 1];
    total += count;
}

QVector<QPointF> PlotLineBuilder::finish()
{
    // A drawn sample still waiting for its gap test is the window's last one.
    if (pendingAfter) {
        pendingAfter = false;
        if (rightEdge.found && quint64(quint32(rightEdge.number - pendingNumber)) > s.gapSamples) {
            rightGap = true;
            append(x(pendingNumber) + 1, s.gapY);
        }
    }
    QVector<QPointF> points;
    points.reserve(body.size() + 2);
    QPointF leftPoint;
    if (leftGap)
        leftPoint = QPointF(double(x(s.left)), s.gapY);
    else if (leftEdge.found)
        leftPoint = QPointF(double(x(leftEdge.number)), leftEdge.value);
    if (!leftPoint.isNull())
        points.append(leftPoint);
    points += body;
    QPointF rightPoint;
    if (rightGap)
        rightPoint = QPointF(double(x(s.right)), s.gapY);
    else if (rightEdge.found)
        rightPoint = QPointF(double(x(rightEdge.number)), rightEdge.value);
    if (!rightPoint.isNull())
        points.append(rightPoint);
    body.clear();
    return points;
}
