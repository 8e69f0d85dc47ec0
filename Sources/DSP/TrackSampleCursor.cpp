/*
 * Walks a track forwards in step with a caller that asks for rising sample numbers. Each query
 * goes through advanceTo, which consumes the loaded samples up to the asked number, remembers the
 * last one as the previous value and has loadWindow fetch the next stretch when the loaded one
 * ends too early. The scalar and the vector query share this state, so an instance serves one walk
 * and cannot go back.
 */
#include "DSP/TrackSampleCursor.h"

#include "Datalayer/Tracks/Track.h"

#include <limits>

// The track is kept as a plain pointer and read again by later queries, so it must outlive the
// cursor. A window of 0 is raised to 1, since a range of no numbers would end before it starts.
TrackSampleCursor::TrackSampleCursor(Track* track, quint32 window)
    : m_track(track)
    , m_window(qMax<quint32>(1, window))
{
    if (!m_track || m_track->getNumberOfSamples() == 0) {
        m_exhausted = true;
        return;
    }
    m_vector = m_track->getType() == Vector;
    m_last = m_track->getMaxSampleNumber();
}

// Replaces the loaded samples, so advanceTo must have consumed the old ones first; the previous
// value is kept apart and survives. Reaching m_last sets m_exhausted, which only stops further
// loading: the samples just loaded are still handed out.
void TrackSampleCursor::loadWindow(quint32 from, quint32 to)
{
    m_numbers.clear();
    m_values.clear();
    m_vectors.clear();
    m_pos = 0;
    if (m_vector) {
        auto pairs = m_track->getVectorSamplePairs(from, to);
        m_numbers.assign(pairs.first.cbegin(), pairs.first.cend());
        m_vectors = pairs.second;
    } else {
        m_track->visitScalarSamples(from, to, [this](const quint32* numbers, const double* values, size_t count) {
            m_numbers.insert(m_numbers.end(), numbers, numbers + count);
            m_values.insert(m_values.end(), values, values + count);
            return true;
        });
    }
    m_loadedTo = to;
    if (to >= m_last)
        m_exhausted = true;
}

void TrackSampleCursor::advanceTo(quint32 n)
{
    if (!m_track)
        return;
    if (!m_started) {
        m_started = true;
        if (m_exhausted)
            return;
        // What lies before the first asked number is the track's own nearest earlier sample.
        if (n > 0) {
            bool exact = false;
            bool inexact = false;
            if (m_vector) {
                const QList<double> v = m_track->getVectorSample(n - 1, &exact, &inexact,
                                                                 std::numeric_limits<quint32>::max(), {});
                if ((exact || inexact) && !v.isEmpty()) {
                    m_previousVector = v;
                    m_havePrevious = true;
                }
            } else {
                quint32 foundAt = 0;
                const double v = m_track->getScalarSample(n - 1, &exact, &inexact, std::numeric_limits<quint32>::max(),
                                                          Track::Left, &foundAt);
                if (exact || inexact) {
                    m_previous = v;
                    m_havePrevious = true;
                }
            }
        }
        if (n > m_last) {
            m_exhausted = true;
        } else {
            // Added in 64 bits because n plus the window can pass the quint32 range. With n = 100
            // and a window of 8192 the first load covers 100 to 8291, or ends at m_last if that is
            // smaller.
            const quint64 to = quint64(n) + m_window - 1;
            loadWindow(n, to > m_last ? m_last : quint32(to));
        }
    }
    for (;;) {
        // With samples at 3, 5 and 9, asking for 6 consumes 3 and 5, keeps the value of 5 and
        // leaves the position on 9 for a later call.
        while (m_pos < m_numbers.size() && m_numbers[m_pos] <= n) {
            if (m_vector)
                m_previousVector = m_vectors.at(int(m_pos));
            else
                m_previous = m_values[m_pos];
            m_havePrevious = true;
            ++m_pos;
        }
        if (m_pos < m_numbers.size() || m_exhausted || n <= m_loadedTo)
            return;
        const quint32 from = m_loadedTo + 1;
        // A jump beyond the next window stretches it up to n, so the gap is read too and the last
        // sample before n is found. The range starts at m_loadedTo + 1, which cannot overflow
        // because m_loadedTo is still below m_last here.
        const quint64 to = qMax<quint64>(n, quint64(from) + m_window - 1);
        loadWindow(from, to > m_last ? m_last : quint32(to));
    }
}

double TrackSampleCursor::valueAtOrBeforeSlow(quint32 n, bool* found)
{
    advanceTo(n);
    if (found)
        *found = m_havePrevious;
    return m_havePrevious ? m_previous : 0.0;
}

// The reference is to the cursor's own member and changes with a later query; copy the list to
// keep it.
const QList<double>& TrackSampleCursor::vectorAtOrBefore(quint32 n, bool* found)
{
    advanceTo(n);
    if (found)
        *found = m_havePrevious;
    return m_previousVector;
}
