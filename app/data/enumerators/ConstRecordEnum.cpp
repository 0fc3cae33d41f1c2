/*
 * Reads float values across segment borders by holding one segment's enumerator at a time and
 * replacing it when it runs out. Next and Skip share the current segment, that enumerator and a
 * running index, so each call carries on where the last one stopped. An enumerator that stops
 * short with S_OK is kept, as more may still come from it; another result lets the chain move to
 * the neighbouring segment. When a neighbour gives no enumerator, nothing more is delivered until
 * Reset opens the start again.
 */
#include "app/data/enumerators/ConstRecordEnum.h"

namespace Kymar {

ConstRecordEnum::ConstRecordEnum(IKymarData2* recording, uint32_t flags, uint32_t start, uint32_t end,
                                 int32_t channel, const double* scaling)
    : m_segment(static_cast<int32_t>(SegmentOf(start))), m_recording(recording), m_channel(channel),
      m_start(start), m_end(end), m_flags(flags)
{
    if (scaling)
        m_scaling = std::array<double, 2>{scaling[0], scaling[1]};
    if (!m_recording)
        return;
    uint32_t recordEnd = 0;
    m_recording->GetSegmentRecordRange(m_segment, &m_recordStart, &recordEnd);
    // Without an enumerator for the start's segment the object stays empty, which Usable() reports
    // to the creator.
    if (FAILED(Open(start)) || !m_segmentEnum) {
        m_segmentEnum.Reset();
        return;
    }
    // An end in a later segment is cut back to the record's end, so that Next does not run on past
    // the record.
    if (EndSegment() > SegmentOf(start) && recordEnd < m_end)
        m_end = recordEnd;
    m_recording->PositionToRecordTick(m_flags, start, m_channel, &m_index);
}

ConstRecordEnum::ConstRecordEnum(const ConstRecordEnum& other)
    : Base(), m_segment(other.m_segment), m_recording(other.m_recording), m_channel(other.m_channel),
      m_start(other.m_start), m_recordStart(other.m_recordStart), m_end(other.m_end), m_index(other.m_index),
      m_scaling(other.m_scaling), m_flags(other.m_flags)
{
    // The copy needs its own enumerator: with a shared one, reading from one object would move the
    // other.
    if (other.m_segmentEnum)
        other.m_segmentEnum->Clone(m_segmentEnum.ClearForOutput());
}

HRESULT ConstRecordEnum::Open(uint32_t position)
{
    // The end's tick holds only in the end's segment. With the end at tick 300 of segment 5,
    // segment 4 is opened up to 0xFFFF and segment 5 up to 300.
    const bool endHere = SegmentOf(position) == EndSegment();
    const int32_t endTick = endHere ? static_cast<int32_t>(TickOf(m_end)) : 0xFFFF;
    m_segmentEnum.Reset();
    return m_recording->EnumFloatValues(m_flags, position, endTick, m_channel, ScalingPointer(),
                                        m_segmentEnum.ClearForOutput());
}

HRESULT ConstRecordEnum::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0)
        return E_INVALIDARG;
    if (!values && count > 0)
        return E_POINTER;
    int32_t got = 0;
    HRESULT last = S_FALSE;
    while (m_segmentEnum) {
        int32_t part = 0;
        // The count runs across segments: if 4 of 10 values come from this one, the next is asked
        // for 6, written from values + 4.
        last = m_segmentEnum->Next(count - got, values + got, &part);
        got += std::max(part, 0);
        if (got >= count || last == S_OK || static_cast<uint32_t>(m_segment) >= EndSegment())
            break;
        ++m_segment;
        if (Open(PackPosition(static_cast<uint32_t>(m_segment), 0)) != S_OK || !m_segmentEnum) {
            last = S_FALSE;
            break;
        }
    }
    if (fetched)
        *fetched = got;
    m_index += got;
    // A failure of a segment's enumerator also comes out as S_FALSE, with the values read so far
    // counted.
    return got < count && last != S_OK ? S_FALSE : S_OK;
}

HRESULT ConstRecordEnum::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    int32_t moved = 0;
    HRESULT last = S_FALSE;
    while (m_segmentEnum) {
        int32_t part = 0;
        // The count keeps its sign: Skip(-5) with two values before the position moves by -2, then
        // asks the previous segment for -3.
        last = m_segmentEnum->Skip(count - moved, &part);
        moved += part;
        if (moved == count || last == S_OK)
            break;
        if (count > 0) {
            if (static_cast<uint32_t>(m_segment) >= EndSegment())
                break;
            ++m_segment;
            if (Open(PackPosition(static_cast<uint32_t>(m_segment), 0)) != S_OK || !m_segmentEnum)
                break;
        } else {
            // Backwards the limit is the record's first segment, not m_start, so a skip can go
            // before the start of the range.
            if (m_segment <= static_cast<int32_t>(SegmentOf(m_recordStart)))
                break;
            --m_segment;
            // Opened at its end, so the skip goes on backwards from its last value.
            if (Open(PackPosition(static_cast<uint32_t>(m_segment), 0xFFFF)) != S_OK || !m_segmentEnum)
                break;
        }
    }
    if (skipped)
        *skipped = moved;
    m_index += moved;
    return moved == count ? S_OK : S_FALSE;
}

HRESULT ConstRecordEnum::Reset()
{
    m_segment = static_cast<int32_t>(SegmentOf(m_start));
    if (!m_recording)
        return E_FAIL;
    const HRESULT opened = Open(m_start);
    if (FAILED(opened))
        return opened;
    return m_recording->PositionToRecordTick(m_flags, m_start, m_channel, &m_index);
}

HRESULT ConstRecordEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new ConstRecordEnum(*this);
    return S_OK;
}

HRESULT ConstRecordEnum::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_index;
    return S_OK;
}

HRESULT ConstRecordEnum::MayGrow(VARIANT_BOOL* complete)
{
    // Answers no without asking the segment's enumerator.
    if (complete)
        *complete = VARIANT_FALSE;
    return S_FALSE;
}

} // namespace Kymar
