#pragma once
// Samples of one track collected without taking its locks and stored in one hold of them: a
// writer that produces a sample at a time (the bed's poll cycles) adds here and stores a second's
// worth at once. The arrays keep their capacity between stores, so after the first store no
// sample allocates. Not thread-safe: one writer owns a batch; the track sees the samples only
// after store().

#include <QtGlobal>

#include <vector>

class Track;

class TrackAppendBatch
{
public:
    TrackAppendBatch() = default;
    ~TrackAppendBatch() = default;
    TrackAppendBatch(const TrackAppendBatch&) = delete;
    TrackAppendBatch& operator=(const TrackAppendBatch&) = delete;

    // Stores what is pending into the old track, then collects for `track` (null: none).
    void setTrack(Track* track);
    Track* track() const { return m_track; }

    // Collects a scalar sample, or a vector sample of `count` components. A vector of another
    // width than the pending ones stores those first.
    void addScalar(quint32 sampleNumber, double value);
    void addVector(quint32 sampleNumber, const double* components, quint32 count);

    size_t pendingSamples() const { return m_numbers.size(); }
    // Hands the pending samples to the track in one batch (as single adds in the same order
    // would store them) and empties the batch.
    void store();
    // Forgets the pending samples (their track's samples were cleared).
    void discard();

private:
    Track* m_track = nullptr;
    quint32 m_width = 0;
    std::vector<quint32> m_numbers;
    std::vector<double> m_values;
};
