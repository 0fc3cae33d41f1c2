#pragma once
// A walk over the samples of one channel through all segments of one record, straight out
// of the blocks' locked buffers. It holds one lock on the block it stands in and one
// reference on the recording. The reducers and the record enumerator read through it.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "app/data/interfaces/IBlockData.h"
#include "app/data/interfaces/IKymarData.h"
#include "base/containers/SmartPtr.h"

namespace KymarBlockData {

inline constexpr int32_t kNoBlockStart = 0x7FFFFFFF;
inline constexpr int32_t kBeforeFirstSegment = 0xFFFF;

// The record's samples are those of its segments' blocks one after the other; sample i of the
// record stands at tick (i - x0) / r of the record, and tick t reads sample trunc(x0 + r t),
// with r the channel's samples per tick and x0 the sample offset of its first block.
template <typename T>
class RecordWalk {
public:
    RecordWalk(IKymarData2* recording, uint32_t flags, int32_t channel, int32_t record, bool live,
               double samplesPerTick = 1, double sampleOffset = 0)
        : m_recording(recording), m_flags(flags & 0x7FFFFFFFu), m_channel(channel), m_record(record),
          m_complete(!live), m_perTick(samplesPerTick > 0 ? samplesPerTick : 1), m_offset(sampleOffset)
    {
    }
    RecordWalk(const RecordWalk& other)
        : m_recording(other.m_recording), m_flags(other.m_flags), m_channel(other.m_channel),
          m_record(other.m_record), m_segment(other.m_segment), m_block(other.m_block),
          m_blockStart(other.m_blockStart), m_first(other.m_first), m_current(other.m_current), m_end(other.m_end),
          m_complete(other.m_complete), m_perTick(other.m_perTick), m_offset(other.m_offset)
    {
        if (m_block)
            m_block->Lock();
    }
    RecordWalk& operator=(const RecordWalk&) = delete;
    ~RecordWalk() { ReleaseBlock(); }

    // The record's sample that a record tick reads, and the tick a record sample stands at
    // (the last tick at or before it).
    int64_t SampleOfTick(int64_t tick) const
    {
        return static_cast<int64_t>(std::trunc(m_offset + m_perTick * static_cast<double>(tick)));
    }
    int32_t TickOfSample(int64_t sample) const
    {
        const double tick = std::floor((static_cast<double>(sample) - m_offset) / m_perTick);
        return static_cast<int32_t>(std::clamp(tick, 0.0, static_cast<double>(INT32_MAX)));
    }

    // Opens the block that holds the record's sample index (the recording may lower it to the
    // record's end); the offset of the index within the block, or -1 without a block.
    int32_t OpenAt(int32_t& index)
    {
        ReleaseBlock();
        const int32_t wanted = TickOfSample(index);
        int32_t tick = wanted;
        int32_t segment = 0;
        int32_t segmentTick = 0;
        IBlockData* block = nullptr;
        const HRESULT hr =
            m_recording->GetRecordBlockAtTick(m_flags, m_channel, m_record, &tick, &segment, &segmentTick, &block);
        m_complete = hr != S_OK;
        if (tick < wanted)
            index = static_cast<int32_t>(std::min<int64_t>(index, SampleOfTick(tick)));
        if (!block)
            return -1;
        m_block = block;
        m_segment = segment + 1;
        if (!TakeSpan()) {
            ReleaseBlock();
            return -1;
        }
        // The block's own sample at the segment tick, and the samples the index lies beyond it.
        BlockHeader header;
        m_block->GetHeader(&header);
        const double inBlock = std::trunc(header.sampleOffset + header.samplesPerTick * segmentTick);
        int64_t offset = std::max<int64_t>(static_cast<int64_t>(inBlock) + (index - SampleOfTick(tick)), 0);
        m_blockStart = static_cast<int32_t>(index - offset);
        // An index past the samples of a finished block lies in the next segment's.
        while (m_complete && offset > m_end - m_first) {
            const int64_t count = m_end - m_first;
            if (!OpenNextSegment())
                return -1;
            offset -= count;
        }
        m_current = m_first + offset;
        return static_cast<int32_t>(offset);
    }

    // Moves into the next segment's block of the record; false without one.
    bool OpenNextSegment()
    {
        const int32_t finished = m_block ? static_cast<int32_t>(m_end - m_first) : 0;
        ReleaseBlock();
        IBlockData* block = nullptr;
        const HRESULT hr = m_recording->GetRecordBlockData(m_flags, m_channel, m_record, m_segment, &block);
        m_complete = hr != S_OK;
        if (!block) {
            m_blockStart = kNoBlockStart;
            return false;
        }
        m_block = block;
        ++m_segment;
        m_blockStart += finished;
        if (!TakeSpan()) {
            ReleaseBlock();
            m_blockStart = kNoBlockStart;
            return false;
        }
        m_current = m_first;
        return true;
    }

    // Asks a held block again for its end: a live block grows between calls.
    void Refresh()
    {
        if (!m_block)
            return;
        const auto offset = m_current - m_first;
        TakeSpan();
        m_current = m_first + offset;
    }

    void ReleaseBlock()
    {
        if (m_block)
            m_block->Unlock();
        m_block = nullptr;
        m_first = m_current = m_end = nullptr;
    }

    bool HasBlock() const { return m_block != nullptr; }
    // The record's sample index of the block's first sample and one past its last.
    int64_t BlockFirstIndex() const { return m_blockStart; }
    int64_t BlockEndIndex() const { return int64_t{m_blockStart} + (m_end - m_first); }
    bool IsBlockLive() const
    {
        if (!m_block)
            return false;
        BlockHeader header;
        m_block->GetHeader(&header);
        return (header.flags & kBlockLiveBit) != 0;
    }
    void MoveTo(int64_t index) { m_current = m_first + (index - m_blockStart); }

    IKymarData2* Recording() const { return m_recording.get(); }
    int32_t Channel() const { return m_channel; }

    Kel::COMPtr<IKymarData2> m_recording;
    uint32_t m_flags = 0;
    int32_t m_channel = 0;
    int32_t m_record = 0;
    int32_t m_segment = kBeforeFirstSegment;
    IBlockData* m_block = nullptr;  // one lock held
    int32_t m_blockStart = kNoBlockStart;
    const T* m_first = nullptr;
    const T* m_current = nullptr;
    const T* m_end = nullptr;
    bool m_complete = true;
    double m_perTick = 1;
    double m_offset = 0;

private:
    bool TakeSpan()
    {
        void* first = nullptr;
        void* end = nullptr;
        const HRESULT hr = m_block->GetSampleSpan(&first, &end);
        if (FAILED(hr) || !first)
            return false;
        m_complete = hr != S_OK;
        m_first = static_cast<const T*>(first);
        m_end = static_cast<const T*>(end);
        return true;
    }
};

} // namespace KymarBlockData
