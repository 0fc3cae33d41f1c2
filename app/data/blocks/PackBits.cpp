#include "app/data/blocks/PackBits.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace Pack {

namespace {

constexpr size_t kMaxRecord = 128;
constexpr size_t kMinRun = 3;
constexpr int kNoOpHeader = -128;

class Writer {
public:
    Writer(uint8_t* out, size_t limit, size_t enough) : m_out(out), m_limit(limit), m_enough(enough) {}

    void Literal(const uint8_t* bytes, size_t count)
    {
        while (count > 0 && !Enough()) {
            const size_t piece = std::min(count, kMaxRecord);
            Put(static_cast<uint8_t>(piece - 1));
            if (m_length + piece <= m_limit)
                std::memcpy(m_out + m_length, bytes, piece);
            m_length += piece;
            bytes += piece;
            count -= piece;
        }
    }
    void Repeat(uint8_t value, size_t count)
    {
        Put(static_cast<uint8_t>(1 + 256 - count));  // 1 - count as a signed byte
        Put(value);
    }
    size_t Length() const { return m_length; }
    bool Enough() const { return m_length > m_enough; }

private:
    void Put(uint8_t byte)
    {
        if (m_length < m_limit)
            m_out[m_length] = byte;
        ++m_length;
    }

    uint8_t* m_out;
    size_t m_limit;
    size_t m_enough;
    size_t m_length = 0;
};

size_t RunAt(const uint8_t* in, size_t at, size_t size)
{
    size_t end = at + 1;
    while (end < size && in[end] == in[at])
        ++end;
    return end - at;
}

// The first place from at on where three equal bytes follow one another; size when there is
// none. Whatever lies before it is literal.
size_t NextRunStart(const uint8_t* in, size_t at, size_t size)
{
#if defined(__SSE2__)
    for (; at + 2 + 16 <= size; at += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 2));
        const int found = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(a, c)));
        if (found != 0)
            return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#endif
    for (; at + 2 < size; ++at) {
        if (in[at] == in[at + 1] && in[at] == in[at + 2])
            return at;
    }
    return size;
}

// Runs of three or more become repeat records, the bytes between them literal records. The
// first three equal bytes found always begin a run of their value: a run that began before
// them would have been found there.
void CodePiece(const uint8_t* in, size_t size, Writer& writer)
{
    size_t literalStart = 0;
    size_t at = 0;
    while (at < size && !writer.Enough()) {
        at = NextRunStart(in, at, size);
        if (at >= size)
            break;
        size_t run = RunAt(in, at, size);
        writer.Literal(in + literalStart, at - literalStart);
        while (run >= 2) {
            const size_t piece = std::min(run, kMaxRecord);
            writer.Repeat(in[at], piece);
            at += piece;
            run -= piece;
        }
        // A single byte left of the run starts the next literal.
        literalStart = at;
        at += run;
    }
    writer.Literal(in + literalStart, size - literalStart);
}

} // namespace

size_t PackBits(const uint8_t* in, size_t size, uint8_t* out, size_t limit, size_t enough)
{
    Writer writer(out, limit, enough);
    if (size <= kPackBitsPiece) {
        CodePiece(in, size, writer);
        return writer.Length();
    }
    for (size_t done = 0; done < size && !writer.Enough(); done += kPackBitsPiece)
        CodePiece(in + done, std::min(kPackBitsPiece, size - done), writer);
    return writer.Length();
}

namespace {

// The decoder, inlined into each of its entry points so that the copies of a constant
// size use the widest moves of the entry's target.
inline __attribute__((always_inline)) HRESULT Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize,
                                                      size_t read = 0, size_t written = 0)
{
    while (written < outSize) {
        if (read >= inSize)
            return E_FAIL;
        const int header = static_cast<int8_t>(in[read++]);
        // Away from the ends a whole record's room is copied at once; a copy of a constant
        // size is a few vector moves rather than a call.
        const bool roomForRecord = outSize - written >= kMaxRecord;
        if (header >= 0) {
            const size_t count = static_cast<size_t>(header) + 1;
            if (count > inSize - read || count > outSize - written)
                return E_FAIL;
            if (roomForRecord && inSize - read >= kMaxRecord)
                std::memcpy(out + written, in + read, kMaxRecord);
            else
                std::memcpy(out + written, in + read, count);
            read += count;
            written += count;
        } else if (header != kNoOpHeader) {
            const size_t count = static_cast<size_t>(1 - header);
            if (read >= inSize || count > outSize - written)
                return E_FAIL;
            if (roomForRecord)
                std::memset(out + written, in[read], kMaxRecord);
            else
                std::memset(out + written, in[read], count);
            ++read;
            written += count;
        }
    }
    return S_OK;
}

} // namespace

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace {

constexpr size_t kPart = sizeof(__m256i);

inline __attribute__((always_inline, target("avx2"))) void Copy32(uint8_t* to, const uint8_t* from)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

inline __attribute__((always_inline, target("avx2"))) void Fill32(uint8_t* to, __m256i value)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value);
}

// Away from the ends a record stores its first 32 bytes from its literal bytes or its
// repeated byte and, when it is longer, the rest of its room of 128 bytes. Which kind a
// record is, and whether it is longer than 32 bytes, follows the planes' contents (runs of
// empty planes, stretches of noise) closely enough for the processor to foresee it, and
// most records of a signal's planes are short: fewer stores than a whole room each. The
// ends go through the careful decoder.
__attribute__((target("avx2"))) HRESULT DecodeAvx2(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    static_assert(kMaxRecord % kPart == 0);
    size_t read = 0;
    size_t written = 0;
    if (outSize >= kMaxRecord && inSize > kMaxRecord) {
        const uint8_t* at = in;
        uint8_t* to = out;
        // The last places where a whole record's room fits in front of the ends.
        const uint8_t* const lastAt = in + (inSize - kMaxRecord - 1);
        uint8_t* const lastTo = out + (outSize - kMaxRecord);
        while (at <= lastAt && to <= lastTo) {
            // The header as unsigned: below 0x80 a literal of header + 1 bytes, 0x80 the
            // no-op, above it a repeat of 257 - header bytes.
            const size_t header = *at;
            if (header == 0x80) [[unlikely]] {
                ++at;
                continue;
            }
            if (header < 0x80) {
                Copy32(to, at + 1);
                if (header >= kPart) {
                    for (size_t k = kPart; k < kMaxRecord; k += kPart)
                        Copy32(to + k, at + 1 + k);
                }
                to += header + 1;
                // The next header's place is the one chain from record to record.
                at += header + 2;
            } else {
                const __m256i value = _mm256_set1_epi8(static_cast<char>(at[1]));
                const size_t count = 257 - header;
                Fill32(to, value);
                if (count > kPart) {
                    for (size_t k = kPart; k < kMaxRecord; k += kPart)
                        Fill32(to + k, value);
                }
                to += count;
                at += 2;
            }
        }
        read = static_cast<size_t>(at - in);
        written = static_cast<size_t>(to - out);
    }
    return Decode(in, inSize, out, outSize, read, written);
}

bool HaveAvx2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

} // namespace

HRESULT UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    return HaveAvx2() ? DecodeAvx2(in, inSize, out, outSize) : Decode(in, inSize, out, outSize);
}
#else
HRESULT UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    return Decode(in, inSize, out, outSize);
}
#endif

} // namespace Pack
