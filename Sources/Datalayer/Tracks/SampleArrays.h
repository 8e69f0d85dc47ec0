#pragma once
// In-memory sample storage of a track chunk: parallel flat arrays sorted by sample number,
// one sample per number. Samples arrive almost always in ascending order, so an add is an
// append; an add out of order or a removal in the middle moves the tail of the arrays.
// Compared with an ordered node map this keeps a scalar sample at its 12 payload bytes and
// a vector sample at its payload plus one 32-bit offset.

#include <QList>
#include <QVariantMap>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// Allocates like std::allocator, but an element created without a value is default- instead of
// value-initialised: numbers and values stay unset until a decoder writes them, so arrays that
// are filled at once from a file are not zeroed first.
template <typename T>
struct DefaultInitAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() noexcept = default;
    template <typename U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using SampleVector = std::vector<T, DefaultInitAllocator<T>>;

namespace SampleArrayDetail {

// Arrays of a chunk up to this size take the chunk's whole capacity at once: the elements are
// not initialised, so the pages are resident only as the samples fill them, and a chunk being
// written is never copied to a larger array (copies of a growing array fault in fresh pages over
// and over). Large enough for the components of a 3-axis chunk of the default capacity in doubles.
constexpr size_t kWholeCapacityBytes = 4u << 20;

// Grows a vector's capacity by half (not double) so that a chunk being written holds at most
// 1.5 times its payload, and never beyond the chunk's capacity, so a full chunk holds exactly
// its payload; a small enough chunk takes its capacity at once.
template <typename T>
inline void growFor(SampleVector<T>& v, size_t needed, size_t capacityHint)
{
    if (needed <= v.capacity())
        return;
    size_t next = std::max<size_t>(needed, std::max<size_t>(16, v.capacity() + v.capacity() / 2));
    if (capacityHint >= needed && (next > capacityHint || capacityHint * sizeof(T) <= kWholeCapacityBytes))
        next = capacityHint;
    v.reserve(next);
}

// Index of the first number at or above key in ascending numbers (size() when none).
inline size_t lowerBound(const SampleVector<quint32>& keys, quint32 key)
{
    if (keys.empty() || key > keys.back())
        return keys.size();
    return size_t(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
}

// Index of exactly this number, or -1.
inline qint64 indexOf(const SampleVector<quint32>& keys, quint32 key)
{
    const size_t i = lowerBound(keys, key);
    return (i < keys.size() && keys[i] == key) ? qint64(i) : -1;
}

} // namespace SampleArrayDetail

// Numbers and values of a Scalar or VariantMap chunk.
template <typename V>
class SortedSamples
{
public:
    size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    quint32 keyAt(size_t i) const { return m_keys[i]; }
    const V& valueAt(size_t i) const { return m_values[i]; }
    quint32 firstKey() const { return m_keys.front(); }
    quint32 lastKey() const { return m_keys.back(); }
    const SampleVector<quint32>& keys() const { return m_keys; }
    const SampleVector<V>& values() const { return m_values; }

    // The most samples the owner will hold; growth stops there.
    void setCapacityHint(size_t hint) { m_capacityHint = hint; }

    // Index of the first sample whose number is at or above key (size() when none).
    size_t lowerBound(quint32 key) const { return SampleArrayDetail::lowerBound(m_keys, key); }

    // Index of the sample with exactly this number, or -1.
    qint64 indexOf(quint32 key) const { return SampleArrayDetail::indexOf(m_keys, key); }

    // Stores value under key, replacing a sample already there.
    void insert(quint32 key, const V& value)
    {
        if (m_keys.empty() || key > m_keys.back()) {
            SampleArrayDetail::growFor(m_keys, m_keys.size() + 1, m_capacityHint);
            SampleArrayDetail::growFor(m_values, m_values.size() + 1, m_capacityHint);
            m_keys.push_back(key);
            m_values.push_back(value);
            return;
        }
        const size_t i = lowerBound(key);
        if (m_keys[i] == key) {
            m_values[i] = value;
            return;
        }
        SampleArrayDetail::growFor(m_keys, m_keys.size() + 1, m_capacityHint);
        SampleArrayDetail::growFor(m_values, m_values.size() + 1, m_capacityHint);
        m_keys.insert(m_keys.begin() + qptrdiff(i), key);
        m_values.insert(m_values.begin() + qptrdiff(i), value);
    }

    // Appends count samples at once; the caller guarantees keys strictly ascending and above
    // lastKey(). The arrays grow once for the whole run.
    void appendAscending(const quint32* keys, const V* values, size_t count)
    {
        SampleArrayDetail::growFor(m_keys, m_keys.size() + count, m_capacityHint);
        SampleArrayDetail::growFor(m_values, m_values.size() + count, m_capacityHint);
        m_keys.insert(m_keys.end(), keys, keys + count);
        m_values.insert(m_values.end(), values, values + count);
    }

    bool remove(quint32 key)
    {
        const qint64 i = indexOf(key);
        if (i < 0)
            return false;
        removeAt(size_t(i));
        return true;
    }
    void removeAt(size_t i)
    {
        m_keys.erase(m_keys.begin() + qptrdiff(i));
        m_values.erase(m_values.begin() + qptrdiff(i));
    }

    // Takes over arrays read from a file: sorted ascending, a later duplicate wins.
    void assign(SampleVector<quint32>&& keys, SampleVector<V>&& values)
    {
        m_keys = std::move(keys);
        m_values = std::move(values);
        normalise();
    }

    // The same for arrays known to be strictly ascending.
    void assignOrdered(SampleVector<quint32>&& keys, SampleVector<V>&& values)
    {
        m_keys = std::move(keys);
        m_values = std::move(values);
    }

    void clear()
    {
        SampleVector<quint32>().swap(m_keys);
        SampleVector<V>().swap(m_values);
    }

    size_t residentBytes() const { return m_keys.capacity() * sizeof(quint32) + m_values.capacity() * sizeof(V); }

private:
    void normalise()
    {
        bool sorted = true;
        for (size_t i = 1; i < m_keys.size(); ++i) {
            if (m_keys[i - 1] >= m_keys[i]) {
                sorted = false;
                break;
            }
        }
        if (sorted)
            return;
        // A damaged or hand-made file: order by number, the last one read of a number wins.
        std::vector<size_t> order(m_keys.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return m_keys[a] < m_keys[b]; });
        SampleVector<quint32> k;
        SampleVector<V> v;
        k.reserve(order.size());
        v.reserve(order.size());
        for (size_t idx : order) {
            if (!k.empty() && k.back() == m_keys[idx]) {
                v.back() = m_values[idx];
                continue;
            }
            k.push_back(m_keys[idx]);
            v.push_back(m_values[idx]);
        }
        k.shrink_to_fit();
        v.shrink_to_fit();
        m_keys = std::move(k);
        m_values = std::move(v);
    }

    SampleVector<quint32> m_keys;
    SampleVector<V> m_values;
    size_t m_capacityHint = 0;
};

using ScalarSamples = SortedSamples<double>;
using VariantMapSamples = SortedSamples<QVariantMap>;

// Numbers and component lists of a Vector chunk: the components of all samples lie in one
// flat array; sample i owns values [offset(i), offset(i + 1)).
//
// Sensor channels are mostly whole numbers (load cells, counters, raw axes). While every
// component held is a whole number in the signed 32-bit range the flat array keeps them as
// 32-bit integers, half the memory of doubles; the first component that is not (a fraction,
// a larger number, -0.0, NaN, infinity) turns the array into doubles for good. Either way
// every component reads back as exactly the double that was stored.
class VectorSamples
{
public:
    VectorSamples() { m_offsets.push_back(0); }

    size_t size() const { return m_keys.size(); }
    bool empty() const { return m_keys.empty(); }
    quint32 keyAt(size_t i) const { return m_keys[i]; }
    quint32 firstKey() const { return m_keys.front(); }
    quint32 lastKey() const { return m_keys.back(); }
    const SampleVector<quint32>& keys() const { return m_keys; }
    const SampleVector<quint32>& offsets() const { return m_offsets; }
    // Components of all samples together.
    size_t valueCount() const { return m_offsets.back(); }
    // True while the components are held as 32-bit whole numbers.
    bool holdsWholeNumbers() const { return !m_wide; }

    // Whether v is held exactly by a 32-bit integer (a -0.0 is not: it would lose its sign).
    static bool isWhole(double v)
    {
        return v >= -2147483648.0 && v <= 2147483647.0 && double(qint32(v)) == v && !(v == 0.0 && std::signbit(v));
    }

    quint32 lengthAt(size_t i) const { return m_offsets[i + 1] - m_offsets[i]; }
    QList<double> valueAt(size_t i) const
    {
        QList<double> out;
        const quint32 n = lengthAt(i);
        out.reserve(int(n));
        visitValues([&](const auto& values) {
            const auto* c = values.data() + m_offsets[i];
            for (quint32 k = 0; k < n; ++k)
                out.append(double(c[k]));
        });
        return out;
    }

    // Calls f with the flat component array in its current form: a SampleVector<qint32> or a
    // SampleVector<double>.
    template <typename F>
    void visitValues(F&& f) const
    {
        if (m_wide)
            f(m_values);
        else
            f(m_whole);
    }

    void setCapacityHint(size_t hint) { m_capacityHint = hint; }

    size_t lowerBound(quint32 key) const { return SampleArrayDetail::lowerBound(m_keys, key); }
    qint64 indexOf(quint32 key) const { return SampleArrayDetail::indexOf(m_keys, key); }

    void insert(quint32 key, const double* components, quint32 count)
    {
        keepWholeOrWiden(components, count);
        if (m_keys.empty() || key > m_keys.back()) {
            SampleArrayDetail::growFor(m_keys, m_keys.size() + 1, m_capacityHint);
            SampleArrayDetail::growFor(m_offsets, m_offsets.size() + 1, m_capacityHint + 1);
            const quint32 end = m_offsets.back();
            withValues([&](auto& values) {
                // Components per sample are known only from the samples: plan for this width.
                SampleArrayDetail::growFor(values, values.size() + count, m_capacityHint * count);
                appendConverted(values, components, count);
            });
            m_keys.push_back(key);
            m_offsets.push_back(end + count);
            return;
        }
        const size_t i = lowerBound(key);
        if (m_keys[i] == key) {
            replaceAt(i, components, count);
            return;
        }
        m_keys.insert(m_keys.begin() + qptrdiff(i), key);
        const quint32 at = m_offsets[i];
        withValues([&](auto& values) { insertConverted(values, at, components, count); });
        m_offsets.insert(m_offsets.begin() + qptrdiff(i) + 1, at + count);
        for (size_t k = i + 2; k < m_offsets.size(); ++k)
            m_offsets[k] += count;
    }
    // Appends count samples of width components each at once; the caller guarantees keys
    // strictly ascending and above lastKey(). The arrays grow once for the whole run.
    void appendAscending(const quint32* keys, const double* components, quint32 width, size_t count)
    {
        const size_t total = count * width;
        keepWholeOrWiden(components, total);
        SampleArrayDetail::growFor(m_keys, m_keys.size() + count, m_capacityHint);
        SampleArrayDetail::growFor(m_offsets, m_offsets.size() + count, m_capacityHint + 1);
        withValues([&](auto& values) {
            SampleArrayDetail::growFor(values, values.size() + total, m_capacityHint * width);
            const size_t at = values.size();
            values.resize(at + total);
            auto* out = values.data() + at;
            for (size_t k = 0; k < total; ++k)
                out[k] = typename std::decay_t<decltype(values)>::value_type(components[k]);
        });
        const size_t at = m_keys.size();
        m_keys.resize(at + count);
        std::memcpy(m_keys.data() + at, keys, count * sizeof(quint32));
        quint32 end = m_offsets.back();
        const size_t offsetsAt = m_offsets.size();
        m_offsets.resize(offsetsAt + count);
        for (size_t i = 0; i < count; ++i) {
            end += width;
            m_offsets[offsetsAt + i] = end;
        }
    }
    void insert(quint32 key, const QList<double>& value)
    {
        std::vector<double> tmp(value.begin(), value.end());
        insert(key, tmp.data(), quint32(tmp.size()));
    }

    bool remove(quint32 key)
    {
        const qint64 i = indexOf(key);
        if (i < 0)
            return false;
        removeAt(size_t(i));
        return true;
    }
    void removeAt(size_t i)
    {
        const quint32 from = m_offsets[i];
        const quint32 n = lengthAt(i);
        withValues([&](auto& values) { values.erase(values.begin() + qptrdiff(from), values.begin() + qptrdiff(from + n)); });
        m_keys.erase(m_keys.begin() + qptrdiff(i));
        m_offsets.erase(m_offsets.begin() + qptrdiff(i) + 1);
        for (size_t k = i + 1; k < m_offsets.size(); ++k)
            m_offsets[k] -= n;
    }

    // Takes over arrays read from a file (offsets hold size() + 1 entries starting at 0):
    // sorted ascending, a later duplicate wins.
    void assign(SampleVector<quint32>&& keys, SampleVector<quint32>&& offsets, SampleVector<double>&& values);

    void clear()
    {
        SampleVector<quint32>().swap(m_keys);
        SampleVector<qint32>().swap(m_whole);
        SampleVector<double>().swap(m_values);
        SampleVector<quint32>(1, 0).swap(m_offsets);
        m_wide = false;
    }

    size_t residentBytes() const
    {
        return m_keys.capacity() * sizeof(quint32) + m_offsets.capacity() * sizeof(quint32) + m_whole.capacity() * sizeof(qint32)
            + m_values.capacity() * sizeof(double);
    }

private:
    template <typename F>
    void withValues(F&& f)
    {
        if (m_wide)
            f(m_values);
        else
            f(m_whole);
    }
    template <typename T>
    static void appendConverted(SampleVector<T>& values, const double* c, quint32 n)
    {
        for (quint32 k = 0; k < n; ++k)
            values.push_back(T(c[k]));
    }
    template <typename T>
    static void insertConverted(SampleVector<T>& values, quint32 at, const double* c, quint32 n)
    {
        values.insert(values.begin() + qptrdiff(at), n, T());
        for (quint32 k = 0; k < n; ++k)
            values[at + k] = T(c[k]);
    }

    // Turns the whole-number array into doubles when one of these components is no whole number.
    void keepWholeOrWiden(const double* c, size_t n)
    {
        if (m_wide)
            return;
        for (size_t k = 0; k < n; ++k) {
            if (!isWhole(c[k])) {
                widen();
                return;
            }
        }
    }
    void widen();
    // Holds the double array as whole numbers when every component is one.
    void narrowIfWhole();
    void replaceAt(size_t i, const double* components, quint32 count);

    SampleVector<quint32> m_keys;
    SampleVector<quint32> m_offsets;
    SampleVector<qint32> m_whole;
    SampleVector<double> m_values;
    bool m_wide = false;
    size_t m_capacityHint = 0;
};
