/*
 * Replaces one sample's components, switches the flat component array between 32-bit integers and
 * doubles, and takes over decoded arrays. m_wide tells which of m_whole and m_values is in use; a
 * switch builds the new array before it frees the old one and flips the flag. Arrays taken over
 * start as doubles and are narrowed once in place.
 */
#include "SampleArrays.h"

void VectorSamples::replaceAt(size_t i, const double* components, quint32 count)
{
    // Must run before withValues picks the array: one fractional component moves all samples to
    // doubles, with offsets unchanged.
    keepWholeOrWiden(components, count);
    const quint32 from = m_offsets[i];
    const quint32 old = lengthAt(i);
    withValues([&](auto& values) {
        if (old != count) {
            values.erase(values.begin() + qptrdiff(from), values.begin() + qptrdiff(from + old));
            values.insert(values.begin() + qptrdiff(from), count, typename std::decay_t<decltype(values)>::value_type());
        }
        for (quint32 k = 0; k < count; ++k)
            values[from + k] = typename std::decay_t<decltype(values)>::value_type(components[k]);
    });
    if (old == count)
        return;
    // Offsets 0, 3, 6 become 0, 1, 4 when sample 0 shrinks from three components to one.
    for (size_t k = i + 1; k < m_offsets.size(); ++k)
        m_offsets[k] = m_offsets[k] - old + count;
}

void VectorSamples::widen()
{
    SampleVector<double> wide;
    wide.reserve(m_whole.capacity());
    for (qint32 v : m_whole)
        wide.push_back(double(v));
    // Swapping with a temporary releases the memory, which the vector's own clear() would keep as
    // capacity.
    SampleVector<qint32>().swap(m_whole);
    m_values = std::move(wide);
    m_wide = true;
}

void VectorSamples::narrowIfWhole()
{
    if (!m_wide)
        return;
    for (double v : m_values) {
        if (!isWhole(v))
            return;
    }
    SampleVector<qint32> whole(m_values.size());
    for (size_t k = 0; k < m_values.size(); ++k)
        whole[k] = qint32(m_values[k]);
    SampleVector<double>().swap(m_values);
    m_whole = std::move(whole);
    m_wide = false;
}

void VectorSamples::assign(SampleVector<quint32>&& keys, SampleVector<quint32>&& offsets, SampleVector<double>&& values)
{
    bool sorted = true;
    for (size_t i = 1; i < keys.size(); ++i) {
        // Equal neighbours count as unsorted too, so duplicates reach the rebuild.
        if (keys[i - 1] >= keys[i]) {
            sorted = false;
            break;
        }
    }
    if (sorted) {
        m_keys = std::move(keys);
        m_offsets = std::move(offsets);
        SampleVector<qint32>().swap(m_whole);
        m_values = std::move(values);
        m_wide = true;
        narrowIfWhole();
        return;
    }
    // A damaged or hand-made file: rebuild in number order, the last one read of a number wins.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so equal numbers keep their read order: 7, 5, 7 is visited as indexes 1, 0, 2 and
    // the second 7 replaces the first.
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    // Leaves m_offsets as a single 0, to which the loop adds each sample's end.
    clear();
    m_wide = true;
    m_keys.reserve(keys.size());
    m_offsets.reserve(keys.size() + 1);
    m_values.reserve(values.size());
    for (size_t idx : order) {
        const double* c = values.data() + offsets[idx];
        const quint32 n = offsets[idx + 1] - offsets[idx];
        if (!m_keys.empty() && m_keys.back() == keys[idx]) {
            replaceAt(m_keys.size() - 1, c, n);
            continue;
        }
        m_keys.push_back(keys[idx]);
        m_values.insert(m_values.end(), c, c + n);
        m_offsets.push_back(quint32(m_values.size()));
    }
    narrowIfWhole();
}
