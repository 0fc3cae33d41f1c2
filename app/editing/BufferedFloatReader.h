#pragma once
// Reads one channel's values of one segment forward or backward, 16 at a time through the
// recording's float enumerator, with no allocation per value.
#include <cstdint>

#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"

namespace Kymar {

class BufferedFloatReader {
public:
    static constexpr int32_t kBufferSize = 16;
    // As an end tick: to the end of the start position's segment.
    static constexpr int32_t kToSegmentEnd = 0xFFFF;

    BufferedFloatReader() = default;
    // Open at once; check HasValue.
    BufferedFloatReader(IKymarData2* data, int32_t channel, uint32_t start, int32_t endTick, uint32_t flags,
                        const double* scaling);
    BufferedFloatReader(const BufferedFloatReader&) = delete;
    BufferedFloatReader& operator=(const BufferedFloatReader&) = delete;

    // The values of the start position's segment from its tick to the end tick (-1 or
    // 0xFFFF: the segment's end); false when the channel has none there.
    bool Open(IKymarData2* data, int32_t channel, uint32_t start, int32_t endTick, uint32_t flags,
              const double* scaling);
    bool HasValue() const { return m_current < m_end; }
    float Value() const { return *m_current; }
    // The enumerator's index of the current value (ticks at tick rate).
    int32_t Index() const { return m_indexAfter - static_cast<int32_t>(m_end - m_current); }
    // Steps on, refilling the buffer when it is used up; false past the last value.
    bool Next();
    // The values from the current one to the buffer's end, for callers that take runs.
    const float* Run(int32_t& count) const
    {
        count = static_cast<int32_t>(m_end - m_current);
        return m_current;
    }
    // Steps on by count values of the current run (at most its length), refilling the
    // buffer when it is used up; false past the last value.
    bool Skip(int32_t count)
    {
        const auto left = m_end - m_current;
        m_current += count < 0 ? 0 : (count > left ? left : count);
        return m_current < m_end || Refill();
    }
    // Steps back, reading the 16 values before the buffer when it is used up; false before
    // the first value.
    bool Previous();
    // The values from the buffer's start to the current one (count of them), for callers that
    // take runs backward.
    const float* RunBack(int32_t& count) const
    {
        count = m_current < m_end ? static_cast<int32_t>(m_current - m_begin) + 1 : 0;
        return m_begin;
    }
    // Steps back by count values of the current backward run (at most its length), reading
    // before the buffer when it is used up; false before the first value.
    bool SkipBack(int32_t count)
    {
        const auto before = m_current - m_begin;
        m_current -= count <= 1 ? 0 : (count - 1 > before ? before : count - 1);
        return Previous();
    }

private:
    bool Fill(int32_t count)
    {
        int32_t fetched = 0;
        if (FAILED(m_enum->Next(count, m_buffer, &fetched)) || fetched < 0)
            fetched = 0;
        fetched = fetched > kBufferSize ? kBufferSize : fetched;
        m_lastRead = fetched;
        m_indexAfter += fetched;
        m_begin = m_current = m_buffer;
        m_end = m_buffer + fetched;
        return fetched > 0;
    }
    // The next 16 values once the buffer is used up.
    bool Refill() { return m_enum && Fill(kBufferSize); }

    Kel::COMPtr<IEnumFloatEx> m_enum;
    const float* m_current = m_buffer;
    const float* m_begin = m_buffer;
    const float* m_end = m_buffer;
    int32_t m_lastRead = 0;
    int32_t m_indexAfter = 0;
    float m_buffer[kBufferSize] = {};
};

} // namespace Kymar
