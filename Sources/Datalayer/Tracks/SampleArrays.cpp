#include "SampleArrays.h"

void VectorSamples::replaceAt(size_t i, const double* components, quint32 count)
{
    const quint32 from = m_offsets[i];
    const quint32 old = lengthAt(i);
    if (old == count) {
        std::copy(components, components + count, m_values.begin() + qptrdiff(from));
        return;
    }
    m_values.erase(m_values.begin() + qptrdiff(from), m_values.begin() + qptrdiff(from + old));
    m_values.insert(m_values.begin() + qptrdiff(from), components, components + count);
    for (size_t k = i + 1; k < m_offsets.size(); ++k)
        m_offsets[k] = m_offsets[k] - old + count;
}

void VectorSamples::assign(SampleVector<quint32>&& keys, SampleVector<quint32>&& offsets, SampleVector<double>&& values)
{
    bool sorted = true;
    for (size_t i = 1; i < keys.size(); ++i) {
        if (keys[i - 1] >= keys[i]) {
            sorted = false;
            break;
        }
    }
    if (sorted) {
        m_keys = std::move(keys);
        m_offsets = std::move(offsets);
        m_values = std::move(values);
        return;
    }
    // A damaged or hand-made file: rebuild in number order, the last one read of a number wins.
    std::vector<size_t> order(keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    clear();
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
}
