/*
 * Collects samples in two parallel arrays and hands them over in one call; m_width tells the
 * pending kind, 0 for scalars, otherwise the component count shared by the pending vectors.
 */
#include "TrackAppendBatch.h"

#include "Datalayer/Tracks/Track.h"

#include <algorithm>

void TrackAppendBatch::setTrack(Track* track)
{
    if (track == m_track)
        return;
    store();
    m_track = track;
}

void TrackAppendBatch::addScalar(quint32 sampleNumber, double value)
{
    if (!m_track)
        return;
    if (m_width != 0)
        store();
    m_numbers.push_back(sampleNumber);
    m_values.push_back(value);
}

void TrackAppendBatch::addVector(quint32 sampleNumber, const double* components, quint32 count)
{
    if (!m_track)
        return;
    // With two vectors of width 3 pending, a count of 4 stores those two first and then starts a
    // batch of width 4.
    if (count != m_width)
        store();
    // Width 0 stands for scalars, so a vector without components cannot wait in the arrays.
    if (count == 0) {
        m_track->AddVectorSample(sampleNumber, components, 0);
        return;
    }
    m_width = count;
    m_numbers.push_back(sampleNumber);
    m_values.insert(m_values.end(), components, components + count);
}

void TrackAppendBatch::store()
{
    if (m_track && !m_numbers.empty()) {
        if (m_width == 0)
            m_track->addScalarSamples(m_numbers.data(), m_values.data(), m_numbers.size());
        else
            m_track->AddVectorSamples(m_numbers.data(), m_values.data(), m_width, m_numbers.size());
    }
    discard();
}

void TrackAppendBatch::discard()
{
    m_numbers.clear();
    m_values.clear();
    m_width = 0;
}
