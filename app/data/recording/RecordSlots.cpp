// The record-addressed forms of the block slots, block settings texts, and the hooks that
// the document's data object overrides (empty here).
#include "app/data/recording/KymarMemData.h"
#include "app/data/recording/internal/SlotHelpers.h"
#include <algorithm>

#include "framework/interfaces/AutoKelString.h"

namespace Kymar {

using recording_detail::SetBool;

// Answers questions about a record by finding its first segment and passing that index to the
// segment-addressed method, so the first segment speaks for the whole record. Block lookups
// resolve the flags for the channel first and then ask the slot's BlockRep for a block of that
// kind. The range methods turn record ticks into packed positions before they search. The hooks
// pass comment and segment events to m_outer when one is set and return S_OK either way. Here the
// settings text is delivered even when the slot lacks the requested block; S_FALSE then marks that
// case.
HRESULT KymarMemData::GetBlockSettingsText(uint32_t flags, int32_t segment, int32_t channel, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    BlockRep* rep = GetBlockRep(static_cast<uint32_t>(segment), channel);
    if (!rep)
        return S_FALSE;
    // The local string releases its hold when the method returns, so the interface needs its own
    // AddRef to outlive it.
    Kel::String settings = rep->m_settings->Text();
    *text = settings.Interface();
    (*text)->AddRef();
    return rep->Block(ResolveFlags(flags, channel)) ? S_OK : S_FALSE;
}

// Both slots must hold a block of the resolved kind; a missing block and differing settings both
// give S_FALSE.
HRESULT KymarMemData::SameBlockSettings(uint32_t flags, int32_t segmentA, int32_t segmentB, int32_t channel,
                                        short* same)
{
    SetBool(same, false);
    const uint32_t resolved = ResolveFlags(flags, channel);
    BlockRep* a = GetBlockRep(static_cast<uint32_t>(segmentA), channel);
    BlockRep* b = GetBlockRep(static_cast<uint32_t>(segmentB), channel);
    if (!a || !b || !a->Block(resolved) || !b->Block(resolved))
        return S_FALSE;
    // Segments often share one settings object, as SetChannelSettingsElement arranges for
    // neighbours, so the pointer test spares building and comparing the texts.
    if (a->m_settings.get() != b->m_settings.get() && !(a->m_settings->Text() == b->m_settings->Text()))
        return S_FALSE;
    SetBool(same, true);
    return S_OK;
}

// The tick is both input and output. In the live record it is cut to the present length: asking
// for tick 5000 of 1200 gives tick 1200, which lies in no segment, so the segment becomes the
// segment count, the block stays null and the result is S_OK. The same miss in a closed record is
// E_INVALIDARG.
HRESULT KymarMemData::GetRecordBlockAtTick(uint32_t flags, int32_t channel, int32_t record, int32_t* tick,
                                           int32_t* segment, int32_t* segmentTick, IBlockData** block)
{
    if (!tick || !segment || !segmentTick || !block)
        return E_POINTER;
    *segment = 0;
    *segmentTick = 0;
    *block = nullptr;
    const int32_t live = m_template->m_info.recordNumber;
    if (record < 0 || record > live)
        return E_INVALIDARG;
    const bool liveRecord = m_sampling && record == live;
    if (liveRecord)
        *tick = std::min(*tick, RecordLength(record));
    const uint32_t found = FindSegmentOfRecordTick(record, *tick);
    // The kNoSegment test must come first, since the other operands index m_segments. The cast
    // makes a negative tick huge, so it counts as past the segment.
    if (found == kNoSegment || static_cast<uint32_t>(*tick) >= m_segments[found]->m_ticksBeforeInRecord +
                                                                     m_segments[found]->m_info.length) {
        *segment = static_cast<int32_t>(m_segments.size());
        return liveRecord ? S_OK : E_INVALIDARG;
    }
    *segment = static_cast<int32_t>(found);
    *segmentTick = *tick - static_cast<int32_t>(m_segments[found]->m_ticksBeforeInRecord);
    return GetRecordBlockData(flags, channel, record, *segment, block);
}

HRESULT KymarMemData::GetRecordFirstSegmentWord(int32_t, int32_t record, uint32_t* word)
{
    if (!word)
        return E_POINTER;
    *word = 0;
    const uint32_t first = RecordFirstSegment(record);
    const AllChan* chosen = SegmentAt(first);
    if (!chosen)
        return E_INVALIDARG;
    *word = chosen->m_info.changedChannels;
    return S_OK;
}

HRESULT KymarMemData::GetRecordBlockSettingsText(uint32_t flags, int32_t record, int32_t channel,
                                                 IAutoKelString** text)
{
    return GetBlockSettingsText(flags, static_cast<int32_t>(RecordFirstSegment(record)), channel, text);
}

HRESULT KymarMemData::GetRecordUnitsConversion(uint32_t flags, int32_t record, int32_t channel,
                                               IUnitsConversion** conversion)
{
    return GetUnitsConversion(flags, static_cast<int32_t>(RecordFirstSegment(record)), channel, conversion);
}

HRESULT KymarMemData::GetRecordUnitsScaling(uint32_t flags, int32_t record, int32_t channel, double* scaling)
{
    return GetUnitsScaling(flags, static_cast<int32_t>(RecordFirstSegment(record)), channel, scaling);
}

HRESULT KymarMemData::IsComputedOnline(int32_t channel, short* online) const
{
    // The range test keeps the shift within the 32 bits of the mask; with mask 4, channel 2 shifts
    // down to 1 and is reported online.
    SetBool(online, channel >= 0 && channel < 32 && (m_onlineComputedMask >> channel & 1));
    return S_OK;
}

// A recording alone announces nothing; its container hears of these.
HRESULT KymarMemData::CommentsAddedHook(int32_t count, IKymarComment** comments)
{
    if (m_outer)
        m_outer->CommentsAdded(count, comments);
    return S_OK;
}

// The container gets a general change notice, with no word of which comments went.
HRESULT KymarMemData::CommentsDeletedHook()
{
    if (m_outer)
        m_outer->CommentsChanged();
    return S_OK;
}

HRESULT KymarMemData::CommentBatchHook(int32_t begin, int32_t argument)
{
    if (m_outer)
        m_outer->CommentBatch(begin, argument);
    return S_OK;
}

HRESULT KymarMemData::FirstSegmentAddedHook()
{
    if (m_outer)
        m_outer->FirstSegmentAdded();
    return S_OK;
}

} // namespace Kymar

namespace Kymar {

// The two doubles are zeroed before the ticks are resolved, so a failure there leaves 0 and 0.
// When no values are found, FindValueRange's default bounds are copied out along with its S_FALSE.
HRESULT KymarMemData::GetRecordValueRange(uint32_t flags, const RecordTick* start, const RecordTick* end,
                                          int32_t channel, double* range)
{
    if (!start || !end || !range)
        return E_POINTER;
    range[0] = 0;
    range[1] = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    if (!RecordAndTickToPosition(start->record, start->tick, a) || !RecordAndTickToPosition(end->record, end->tick, b))
        return E_INVALIDARG;
    FloatRange found;
    const HRESULT hr = FindValueRange(flags, a, b, channel, nullptr, nullptr, nullptr, &found);
    range[0] = found.minimum;
    range[1] = found.maximum;
    return hr;
}

// A computed block must be current as well as present; other kinds need just be present.
bool KymarMemData::HasValidBlock(uint32_t flags, uint32_t segment, int32_t channel) const
{
    const uint32_t resolved = ResolveFlags(flags, channel);
    BlockRep* rep = GetBlockRep(segment, channel);
    if (!rep || !rep->Block(resolved))
        return false;
    return !(resolved & kFlagComputedBlock) || IsComputedBlockCurrent(segment, channel);
}

// Sets bit c when some segment from a's to b's has a slot for channel c, so channels 0 and 3 give
// 9. The segment holding b counts even if b is its first tick, but equal positions give 0.
uint32_t KymarMemData::GetChannelMaskInRange(uint32_t a, uint32_t b) const
{
    if (a == b || SegmentOf(b) < SegmentOf(a))
        return 0;
    uint32_t mask = 0;
    // With no segments the subtraction wraps to the largest value, which is why the loop also
    // tests s against the size.
    const uint32_t last = std::min<uint32_t>(SegmentOf(b), static_cast<uint32_t>(m_segments.size()) - 1);
    for (uint32_t s = SegmentOf(a); s <= last && s < m_segments.size(); ++s)
        for (int32_t c = 0; c < m_channelCount && c < 32; ++c)
            if (m_segments[s]->At(static_cast<size_t>(c)))
                mask |= 1u << c;
    return mask;
}

} // namespace Kymar
