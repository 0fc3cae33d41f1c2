#include "app/data/blocks/PackBits.h"

#include <algorithm>
#include <cstring>

namespace Pack {

namespace {

constexpr size_t kMaxRecord = 128;
constexpr size_t kMinRun = 3;
constexpr int kNoOpHeader = -128;

class Writer {
public:
    Writer(uint8_t* out, size_t limit) : m_out(out), m_limit(limit) {}

    void Literal(const uint8_t* bytes, size_t count)
    {
        while (count > 0) {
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

private:
    void Put(uint8_t byte)
    {
        if (m_length < m_limit)
            m_out[m_length] = byte;
        ++m_length;
    }

    uint8_t* m_out;
    size_t m_limit;
    size_t m_length = 0;
};

size_t RunAt(const uint8_t* in, size_t at, size_t size)
{
    size_t end = at + 1;
    while (end < size && in[end] == in[at])
        ++end;
    return end - at;
}

void CodePiece(const uint8_t* in, size_t size, Writer& writer)
{
    size_t literalStart = 0;
    size_t at = 0;
    while (at < size) {
        size_t run = RunAt(in, at, size);
        if (run < kMinRun) {
            at += run;
            continue;
        }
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

size_t PackBits(const uint8_t* in, size_t size, uint8_t* out, size_t limit)
{
    Writer writer(out, limit);
    if (size <= kPackBitsPiece) {
        CodePiece(in, size, writer);
        return writer.Length();
    }
    for (size_t done = 0; done < size; done += kPackBitsPiece)
        CodePiece(in + done, std::min(kPackBitsPiece, size - done), writer);
    return writer.Length();
}

namespace {

// The decoder, inlined into each of its entry points so that the copies of a constant
// size use the widest moves of the entry's target.
inline __attribute__((always_inline)) HRESULT Decode(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    size_t read = 0;
    size_t written = 0;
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

__attribute__((target("avx2"))) HRESULT DecodeAvx2(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize)
{
    return Decode(in, inSize, out, outSize);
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
