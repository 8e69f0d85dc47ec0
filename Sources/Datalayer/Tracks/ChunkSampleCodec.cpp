#include "ChunkSampleCodec.h"

#include "Datalayer/StoredStream.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VELKOR_CODEC_SSSE3 1
#include <immintrin.h>
#endif

namespace {

inline void putU32(char*& p, quint32 v)
{
    qToBigEndian(v, p);
    p += 4;
}
inline void putDouble(char*& p, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    qToBigEndian(bits, p);
    p += 8;
}
inline quint32 getU32(const char*& p)
{
    const quint32 v = qFromBigEndian<quint32>(p);
    p += 4;
    return v;
}
inline double getDouble(const char*& p)
{
    const quint64 bits = qFromBigEndian<quint64>(p);
    p += 8;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Collects encoded bytes and hands them to a stream whenever the next piece would not fit.
class BlockWriter
{
public:
    explicit BlockWriter(QDataStream& stream) : m_stream(stream), m_block(new char[kBytes]), m_p(m_block.get()) {}
    ~BlockWriter() { flush(); }
    // Room for `bytes` more (at most kBytes).
    char*& room(int bytes)
    {
        if (m_p - m_block.get() > kBytes - bytes)
            flush();
        return m_p;
    }
    void flush()
    {
        if (m_p != m_block.get())
            m_stream.writeRawData(m_block.get(), int(m_p - m_block.get()));
        m_p = m_block.get();
    }
    static constexpr int kBytes = 1 << 16;

private:
    QDataStream& m_stream;
    std::unique_ptr<char[]> m_block;
    char* m_p;
};

} // namespace

namespace ChunkSampleCodec {

void writeScalarMap(QDataStream& stream, const ScalarSamples* samples)
{
    const size_t n = samples ? samples->size() : 0;
    BlockWriter out(stream);
    putU32(out.room(4), quint32(n));
    for (size_t i = n; i-- > 0;) {
        char*& p = out.room(12);
        putU32(p, samples->keyAt(i));
        putDouble(p, samples->valueAt(i));
    }
}

void writeVectorMap(QDataStream& stream, const VectorSamples* samples)
{
    const size_t n = samples ? samples->size() : 0;
    BlockWriter out(stream);
    putU32(out.room(4), quint32(n));
    if (!n)
        return;
    const SampleVector<quint32>& offsets = samples->offsets();
    samples->visitValues([&](const auto& flat) {
        for (size_t i = n; i-- > 0;) {
            const quint32 len = offsets[i + 1] - offsets[i];
            char*& p = out.room(8);
            putU32(p, samples->keyAt(i));
            putU32(p, len);
            const auto* c = flat.data() + offsets[i];
            for (quint32 k = 0; k < len; ++k)
                putDouble(out.room(8), double(c[k]));
        }
    });
}

void appendScalarMap(QByteArray& out, const ScalarSamples* samples)
{
    const size_t n = samples ? samples->size() : 0;
    const int start = out.size();
    out.resize(start + 4 + int(n) * 12);
    char* p = out.data() + start;
    putU32(p, quint32(n));
    for (size_t i = n; i-- > 0;) {
        putU32(p, samples->keyAt(i));
        putDouble(p, samples->valueAt(i));
    }
}

void appendVectorMap(QByteArray& out, const VectorSamples* samples)
{
    const size_t n = samples ? samples->size() : 0;
    const size_t values = samples ? samples->valueCount() : 0;
    const int start = out.size();
    out.resize(start + 4 + int(n) * 8 + int(values) * 8);
    char* p = out.data() + start;
    putU32(p, quint32(n));
    if (!n)
        return;
    const SampleVector<quint32>& offsets = samples->offsets();
    samples->visitValues([&](const auto& flat) {
        for (size_t i = n; i-- > 0;) {
            putU32(p, samples->keyAt(i));
            const quint32 len = offsets[i + 1] - offsets[i];
            putU32(p, len);
            const auto* c = flat.data() + offsets[i];
            for (quint32 k = 0; k < len; ++k)
                putDouble(p, double(c[k]));
        }
    });
}

void writeVariantMapMap(QDataStream& stream, const VariantMapSamples* samples)
{
    const size_t n = samples ? samples->size() : 0;
    stream << quint32(n);
    // Each map within the limits its checked reader has.
    for (size_t i = n; i-- > 0 && stream.status() == QDataStream::Ok;) {
        stream << samples->keyAt(i);
        StoredStream::writeVariantMap(stream, samples->valueAt(i));
    }
}

namespace {

// Decodes m stored (number, value) pairs, highest number first, into the arrays ending just
// before kEnd and vEnd (they are filled backwards, so the arrays come out ascending).
// Returns false when a number is not below the one decoded before it (previous: the last
// number decoded before these pairs, or none).
bool decodeScalarPairsPlain(const char* p, quint32 m, quint32* kEnd, double* vEnd, const quint32* previous)
{
    bool ordered = true;
    quint32 last = previous ? *previous : 0;
    bool first = previous == nullptr;
    for (quint32 i = 0; i < m; ++i) {
        quint32 key;
        quint64 bits;
        std::memcpy(&key, p, 4);
        std::memcpy(&bits, p + 4, 8);
        p += 12;
        key = qFromBigEndian(key);
        ordered &= first || key < last;
        first = false;
        last = key;
        *--kEnd = key;
        bits = qFromBigEndian(bits);
        std::memcpy(--vEnd, &bits, 8);
    }
    return ordered;
}

#ifdef VELKOR_CODEC_SSSE3
// Byte shuffles of four pairs: pair j of a group lies at bytes 12j..12j+11 of the three 16-byte
// words a, b, c; lane 3-j of the outputs takes it. -1 zeroes a byte.
alignas(16) constexpr qint8 kKeysA[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 15, 14, 13, 12, 3, 2, 1, 0 };
alignas(16) constexpr qint8 kKeysB[16] = { -1, -1, -1, -1, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1, -1, -1 };
alignas(16) constexpr qint8 kKeysC[16] = { 7, 6, 5, 4, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };
alignas(16) constexpr qint8 kLowC[16] = { 15, 14, 13, 12, 11, 10, 9, 8, 3, 2, 1, 0, -1, -1, -1, -1 }; // pairs 3, 2
alignas(16) constexpr qint8 kLowB[16] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, 14, 13, 12 };
alignas(16) constexpr qint8 kHighB[16] = { 7, 6, 5, 4, 3, 2, 1, 0, -1, -1, -1, -1, -1, -1, -1, -1 }; // pairs 1, 0
alignas(16) constexpr qint8 kHighA[16] = { -1, -1, -1, -1, -1, -1, -1, -1, 11, 10, 9, 8, 7, 6, 5, 4 };

__attribute__((target("sse2"))) inline __m128i table(const qint8* bytes)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

// The same, four pairs (48 bytes) at a time: byte shuffles swap the bytes, split numbers from
// values and reverse the order of the four in one step. The order check compares every number
// with the one stored before it (the next lane up, or the last number of the previous group).
__attribute__((target("ssse3"))) bool decodeScalarPairsSsse3(const char* p, quint32 m, quint32* kEnd, double* vEnd,
                                                             const quint32* previous)
{
    const __m128i keysA = table(kKeysA);
    const __m128i keysB = table(kKeysB);
    const __m128i keysC = table(kKeysC);
    const __m128i lowC = table(kLowC);
    const __m128i lowB = table(kLowB);
    const __m128i highB = table(kHighB);
    const __m128i highA = table(kHighA);
    const __m128i bias = _mm_set1_epi32(int(0x80000000u));
    // Lane 0 of `above` is the number stored before the group; with none, lane 3 is not checked.
    __m128i above = _mm_set1_epi32(previous ? int(*previous) : 0);
    __m128i unchecked = previous ? _mm_setzero_si128() : _mm_setr_epi32(0, 0, 0, -1);
    __m128i ordered = _mm_set1_epi32(-1);
    quint32 i = 0;
    for (; i + 4 <= m; i += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        p += 48;
        const __m128i keys = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, keysA), _mm_shuffle_epi8(b, keysB)),
                                          _mm_shuffle_epi8(c, keysC));
        const __m128i low = _mm_or_si128(_mm_shuffle_epi8(c, lowC), _mm_shuffle_epi8(b, lowB));
        const __m128i high = _mm_or_si128(_mm_shuffle_epi8(b, highB), _mm_shuffle_epi8(a, highA));
        kEnd -= 4;
        vEnd -= 4;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kEnd), keys);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(vEnd), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(vEnd + 2), high);
        // Unsigned keys[l] < next[l], with next = (keys[1], keys[2], keys[3], above[0]).
        const __m128i next = _mm_alignr_epi8(above, keys, 4);
        const __m128i below = _mm_cmpgt_epi32(_mm_xor_si128(next, bias), _mm_xor_si128(keys, bias));
        ordered = _mm_and_si128(ordered, _mm_or_si128(below, unchecked));
        unchecked = _mm_setzero_si128();
        above = keys;
    }
    bool inOrder = _mm_movemask_epi8(ordered) == 0xFFFF;
    // The tail goes on from the last number of the groups (kEnd points at it only when a group
    // was decoded; before that it is the end of the array).
    if (i < m)
        inOrder &= decodeScalarPairsPlain(p, m - i, kEnd, vEnd, i ? kEnd : previous);
    return inOrder;
}

// Word w of the first four pairs in the upper lane, of the next four in the lower.
__attribute__((target("avx2"))) inline __m256i laneWords(const char* w)
{
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(w), reinterpret_cast<const __m128i*>(w + 48));
}

// Eight pairs (96 bytes) at a time: the four-pair shuffles run in both 128-bit lanes, the
// lower lane on pairs 4..7 and the upper on pairs 0..3, so the numbers come out reversed in
// one register; the values are put in order across the lanes before they are stored. The
// order check as above, over eight lanes.

__attribute__((target("avx2"))) bool decodeScalarPairsAvx2(const char* p, quint32 m, quint32* kEnd, double* vEnd,
                                                           const quint32* previous)
{
    const __m256i keysA = _mm256_broadcastsi128_si256(table(kKeysA));
    const __m256i keysB = _mm256_broadcastsi128_si256(table(kKeysB));
    const __m256i keysC = _mm256_broadcastsi128_si256(table(kKeysC));
    const __m256i lowC = _mm256_broadcastsi128_si256(table(kLowC));
    const __m256i lowB = _mm256_broadcastsi128_si256(table(kLowB));
    const __m256i highB = _mm256_broadcastsi128_si256(table(kHighB));
    const __m256i highA = _mm256_broadcastsi128_si256(table(kHighA));
    // Numbers are compared with their top bit flipped, as signed ones.
    const __m256i bias = _mm256_set1_epi32(int(0x80000000u));
    // Lane 0 of `above` is the number stored before the step; with none, lane 7 is not checked.
    __m256i above = _mm256_set1_epi32(int((previous ? *previous : 0) ^ 0x80000000u));
    __m256i unchecked = previous ? _mm256_setzero_si256() : _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, -1);
    __m256i ordered = _mm256_set1_epi32(-1);
    quint32 i = 0;
    for (; i + 8 <= m; i += 8) {
        const __m256i a = laneWords(p);
        const __m256i b = laneWords(p + 16);
        const __m256i c = laneWords(p + 32);
        p += 96;
        const __m256i keysAB = _mm256_or_si256(_mm256_shuffle_epi8(a, keysA), _mm256_shuffle_epi8(b, keysB));
        const __m256i keys = _mm256_or_si256(keysAB, _mm256_shuffle_epi8(c, keysC));
        // Lanes: pairs 7, 6 | pairs 3, 2 and pairs 5, 4 | pairs 1, 0.
        const __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(c, lowC), _mm256_shuffle_epi8(b, lowB));
        const __m256i high = _mm256_or_si256(_mm256_shuffle_epi8(b, highB), _mm256_shuffle_epi8(a, highA));
        kEnd -= 8;
        vEnd -= 8;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(kEnd), keys);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vEnd), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(vEnd + 4), _mm256_permute2x128_si256(low, high, 0x31));
        // keys[l] < next[l], next = (keys[1], ..., keys[7], above[0]): the byte shift runs per
        // lane, so the upper lane of keys and the lower of above are brought in first.
        const __m256i biased = _mm256_xor_si256(keys, bias);
        const __m256i next = _mm256_alignr_epi8(_mm256_permute2x128_si256(biased, above, 0x21), biased, 4);
        ordered = _mm256_and_si256(ordered, _mm256_or_si256(_mm256_cmpgt_epi32(next, biased), unchecked));
        unchecked = _mm256_setzero_si256();
        above = biased;
    }
    bool inOrder = _mm256_movemask_epi8(ordered) == -1;
    if (i < m)
        inOrder &= decodeScalarPairsSsse3(p, m - i, kEnd, vEnd, i ? kEnd : previous);
    return inOrder;
}

// Sixteen pairs (192 bytes) at a time with byte permutes that pick from two registers: one
// permute gathers the numbers held in the first 128 bytes, a masked one adds those of the
// last 64, and one permute each builds the two halves of the values, bytes swapped and the
// order reversed as above. Numbers and the order check as in the four-pair version; the
// last pairs go to the eight-pair one.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) bool decodeScalarPairsAvx512(const char* p, quint32 m,
                                                                                    quint32* kEnd, double* vEnd,
                                                                                    const quint32* previous)
{
    // Output byte b (least significant first) of lane l takes the stored byte at the index
    // given; a permute over two registers addresses 128 bytes.
    alignas(64) quint8 keyLow[64], keyHigh[64], valuesHigh[64], valuesLow[64];
    for (int l = 0; l < 16; ++l) {
        for (int b = 0; b < 4; ++b) {
            const int at = 12 * (15 - l) + 3 - b;
            keyLow[4 * l + b] = quint8(at & 127);
            keyHigh[4 * l + b] = quint8(at & 63);
        }
    }
    for (int d = 0; d < 8; ++d) {
        for (int b = 0; b < 8; ++b) {
            valuesHigh[8 * d + b] = quint8(12 * (15 - d) + 11 - b - 64); // pairs 15..8: second and third word
            valuesLow[8 * d + b] = quint8(12 * (7 - d) + 11 - b); // pairs 7..0: first and second word
        }
    }
    const __m512i keyLowIndex = _mm512_load_si512(keyLow);
    const __m512i keyHighIndex = _mm512_load_si512(keyHigh);
    const __m512i valuesHighIndex = _mm512_load_si512(valuesHigh);
    const __m512i valuesLowIndex = _mm512_load_si512(valuesLow);
    // Lanes 0..4 hold pairs 15..11, whose numbers lie in the third word.
    const __mmask64 fromThird = (__mmask64(1) << 20) - 1;

    __m512i above = _mm512_set1_epi32(previous ? int(*previous) : 0);
    __mmask16 unchecked = previous ? 0 : __mmask16(0x8000);
    __mmask16 ordered = 0xFFFF;
    quint32 i = 0;
    for (; i + 16 <= m; i += 16) {
        const __m512i a = _mm512_loadu_si512(p);
        const __m512i b = _mm512_loadu_si512(p + 64);
        const __m512i c = _mm512_loadu_si512(p + 128);
        p += 192;
        const __m512i keys = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, keyLowIndex, b), fromThird,
                                                          keyHighIndex, c);
        kEnd -= 16;
        vEnd -= 16;
        _mm512_storeu_si512(kEnd, keys);
        _mm512_storeu_si512(vEnd, _mm512_permutex2var_epi8(b, valuesHighIndex, c));
        _mm512_storeu_si512(vEnd + 8, _mm512_permutex2var_epi8(a, valuesLowIndex, b));
        // (The zero-masked form: GCC 12's plain one warns about its undefined source.)
        const __m512i next = _mm512_maskz_alignr_epi32(0xFFFF, above, keys, 1);
        ordered &= __mmask16(_mm512_cmplt_epu32_mask(keys, next) | unchecked);
        unchecked = 0;
        above = keys;
    }
    bool inOrder = ordered == 0xFFFF;
    if (i < m)
        inOrder &= decodeScalarPairsAvx2(p, m - i, kEnd, vEnd, i ? kEnd : previous);
    return inOrder;
}
#endif

DecoderLevel detectedLevel()
{
#ifdef VELKOR_CODEC_SSSE3
    __builtin_cpu_init(); // may run among the static constructors
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vbmi"))
        return DecoderLevel::Avx512;
    if (__builtin_cpu_supports("avx2"))
        return DecoderLevel::Avx2;
    if (__builtin_cpu_supports("ssse3"))
        return DecoderLevel::Ssse3;
#endif
    return DecoderLevel::Plain;
}

std::atomic<DecoderLevel> g_level { machineDecoderLevel() };

bool decodeScalarPairs(const char* p, quint32 m, quint32* kEnd, double* vEnd, const quint32* previous)
{
    switch (g_level.load(std::memory_order_relaxed)) {
#ifdef VELKOR_CODEC_SSSE3
    case DecoderLevel::Avx512:
        return decodeScalarPairsAvx512(p, m, kEnd, vEnd, previous);
    case DecoderLevel::Avx2:
        return decodeScalarPairsAvx2(p, m, kEnd, vEnd, previous);
    case DecoderLevel::Ssse3:
        return decodeScalarPairsSsse3(p, m, kEnd, vEnd, previous);
#endif
    default:
        return decodeScalarPairsPlain(p, m, kEnd, vEnd, previous);
    }
}

void takeScalars(SampleVector<quint32>&& keys, SampleVector<double>&& values, bool ordered, ScalarSamples& out)
{
    // A file written by this system is always in order; anything else is repaired.
    if (ordered)
        out.assignOrdered(std::move(keys), std::move(values));
    else
        out.assign(std::move(keys), std::move(values));
}

} // namespace

DecoderLevel machineDecoderLevel()
{
    static const DecoderLevel level = detectedLevel();
    return level;
}

void capDecoderLevel(DecoderLevel level)
{
    g_level.store(std::min(level, machineDecoderLevel()));
}

bool readScalarMap(const QByteArray& in, int& pos, ScalarSamples& out)
{
    const qint64 left = qint64(in.size()) - pos;
    if (left < 4)
        return false;
    const char* p = in.constData() + pos;
    const quint32 n = getU32(p);
    if (qint64(n) * 12 > left - 4)
        return false;
    SampleVector<quint32> keys(n);
    SampleVector<double> values(n);
    const bool ordered = decodeScalarPairs(p, n, keys.data() + n, values.data() + n, nullptr);
    pos = int(p - in.constData()) + int(n) * 12;
    takeScalars(std::move(keys), std::move(values), ordered, out);
    return true;
}

bool readScalarMap(QDataStream& stream, ScalarSamples& out)
{
    quint32 n = 0;
    stream >> n;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (!stream.device() || qint64(n) * 12 > stream.device()->bytesAvailable()) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    SampleVector<quint32> keys(n);
    SampleVector<double> values(n);
    // Read and decode in blocks that stay in the second-level cache: each read is a system
    // call, and smaller blocks made the calls cost more than the copying.
    constexpr quint32 kBlock = 21840; // 256 KiB of pairs
    // Left uninitialised: every byte is read into before it is decoded.
    const std::unique_ptr<char[]> buffer(new char[size_t(qMin(kBlock, n)) * 12]);
    quint32 done = 0;
    bool ordered = true;
    while (done < n) {
        const quint32 m = qMin(kBlock, n - done);
        if (stream.readRawData(buffer.get(), int(m) * 12) != int(m) * 12) {
            stream.setStatus(QDataStream::ReadPastEnd);
            return false;
        }
        const quint32* previous = done ? keys.data() + (n - done) : nullptr;
        ordered &= decodeScalarPairs(buffer.get(), m, keys.data() + (n - done), values.data() + (n - done), previous);
        done += m;
    }
    takeScalars(std::move(keys), std::move(values), ordered, out);
    return true;
}

bool readVectorMap(const QByteArray& in, int& pos, VectorSamples& out)
{
    const char* const end = in.constData() + in.size();
    const char* p = in.constData() + pos;
    if (end - p < 4)
        return false;
    const quint32 n = getU32(p);
    if (qint64(n) * 8 > end - p)
        return false;
    // First pass: find the lengths and check them against the bytes, highest number first.
    SampleVector<quint32> lengths(n);
    quint64 total = 0;
    const char* q = p;
    for (quint32 i = 0; i < n; ++i) {
        if (end - q < 8)
            return false;
        q += 4;
        const quint32 len = getU32(q);
        if (quint64(len) * 8 > quint64(end - q))
            return false;
        q += qptrdiff(len) * 8;
        lengths[n - 1 - i] = len;
        total += len;
    }
    SampleVector<quint32> keys(n);
    SampleVector<quint32> offsets(size_t(n) + 1);
    SampleVector<double> values(total);
    offsets[0] = 0;
    for (quint32 i = 0; i < n; ++i)
        offsets[i + 1] = offsets[i] + lengths[i];
    for (quint32 i = n; i-- > 0;) {
        keys[i] = getU32(p);
        const quint32 len = getU32(p);
        double* dst = values.data() + offsets[i];
        for (quint32 k = 0; k < len; ++k)
            dst[k] = getDouble(p);
    }
    pos = int(p - in.constData());
    out.assign(std::move(keys), std::move(offsets), std::move(values));
    return true;
}

bool readVariantMapMap(QDataStream& stream, VariantMapSamples& out)
{
    quint32 n = 0;
    stream >> n;
    if (stream.status() != QDataStream::Ok)
        return false;
    // Each entry takes at least its number and the map's count: 8 bytes.
    if (stream.device() && qint64(n) * 8 > stream.device()->bytesAvailable()) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return false;
    }
    SampleVector<quint32> keys(n);
    SampleVector<QVariantMap> values(n);
    for (quint32 i = n; i-- > 0;) {
        stream >> keys[i];
        // Checked reader: lengths and counts inside the maps are tested before allocating.
        if (stream.status() != QDataStream::Ok || !StoredStream::readVariantMap(stream, values[i]))
            return false;
    }
    out.assign(std::move(keys), std::move(values));
    return true;
}

} // namespace ChunkSampleCodec
