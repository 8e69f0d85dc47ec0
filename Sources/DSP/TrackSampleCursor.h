#pragma once
// Reads a track sequentially for ascending sample numbers: the value stored at a number or, when
// it has none, the last one stored before it. The track is read window by window (each window's
// chunks pinned only while it is copied), so a walk over a long track costs one pass through its
// chunks instead of a search with a pin and an unpin per lookup.

#include <QList>
#include <QtGlobal>

#include <vector>

class Track;

class TrackSampleCursor
{
public:
    static constexpr quint32 kDefaultWindow = 8192;

    // A null track gives nothing at every number. Vector tracks are read as vectors
    // (vectorAtOrBefore), every other track as scalars (valueAtOrBefore).
    explicit TrackSampleCursor(Track* track, quint32 window = kDefaultWindow);

    // The value at n or the last one before it; 0.0 with *found false when the track has none at
    // or before n. n must not decrease from one call to the next.
    double valueAtOrBefore(quint32 n, bool* found = nullptr)
    {
        // The walk over a dense track meets the next stored sample at every call.
        if (m_pos < m_numbers.size() && m_numbers[m_pos] == n && m_started && !m_vector) {
            m_previous = m_values[m_pos++];
            m_havePrevious = true;
            if (found)
                *found = true;
            return m_previous;
        }
        return valueAtOrBeforeSlow(n, found);
    }
    // The same for a vector track; an empty list when there is none.
    const QList<double>& vectorAtOrBefore(quint32 n, bool* found = nullptr);

private:
    double valueAtOrBeforeSlow(quint32 n, bool* found);
    void advanceTo(quint32 n);
    void loadWindow(quint32 from, quint32 to);

    Track* m_track = nullptr;
    quint32 m_window = kDefaultWindow;
    bool m_vector = false;
    bool m_started = false;
    bool m_exhausted = false;
    quint32 m_last = 0;     // the track's largest sample number
    quint32 m_loadedTo = 0; // the window read last ends here
    std::vector<quint32> m_numbers;
    std::vector<double> m_values;
    QList<QList<double>> m_vectors;
    size_t m_pos = 0;
    bool m_havePrevious = false;
    double m_previous = 0.0;
    QList<double> m_previousVector;
};
