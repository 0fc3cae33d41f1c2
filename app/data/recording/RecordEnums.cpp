// The recording's value enumerators that run across segments: over a range of one record,
// over the segments of a record as a queue of blocks, and the live queue that goes on with
// the segments added while sampling.
#include <algorithm>

#include "app/data/enumerators/ConstRecordEnum.h"
#include "app/data/enumerators/QueueEnumEx.h"
#include "app/data/recording/KymarMemData.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {

// Checks a requested range and builds the enumerator that reads it, passing the new object's
// reference to the caller. Tick ranges first become packed positions; a range inside the stored
// segments goes to a ConstRecordEnum, while one reaching past them during sampling goes to a live
// QueueEnumEx. The out pointer is cleared before the range is examined, so an early return leaves
// it null. S_FALSE comes with a null pointer from the range form but with a queue object from the
// queue forms, so callers must test both. As toTick, this value asks for everything up to the
// record's end.
constexpr int32_t kToRecordEnd = 0x7FFFFFFF;

} // namespace

HRESULT KymarMemData::CreateRecordEnum(uint32_t flags, uint32_t startId, uint32_t endId, int32_t channel,
                                       const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Positions compare as plain integers, so an empty or reversed range, or one starting at or
    // after the stored end, stops here with no enumerator.
    if (startId >= endId || m_segments.empty() || startId >= EndPosition())
        return S_FALSE;
    return Kel::GuardedCall([&]() -> HRESULT {
        auto* made = new ConstRecordEnum(this, ResolveFlags(flags, channel), startId, endId, channel, scaling);
        // An object that cannot serve the request gives up its reference here; otherwise that
        // reference goes to the caller without an AddRef.
        if (!made->Usable()) {
            made->Release();
            return S_FALSE;
        }
        *out = made;
        return S_OK;
    });
}

// The end index is exclusive and is cut to the stored segments. Blocks are added until the record
// number changes: with six segments, of which 2 and 3 share a record, first 2 and end 10 queue
// just those two. A bad index still yields a queue, without blocks, and S_FALSE.
HRESULT KymarMemData::CreateRecordQueueEnum(uint32_t flags, int32_t first, int32_t end, int32_t channel,
                                            const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Kel::GuardedCall([&]() -> HRESULT {
        const uint32_t resolved = ResolveFlags(flags, channel);
        end = std::min(end, static_cast<int32_t>(m_segments.size()));
        if (first < 0 || first >= end) {
            *out = new QueueEnumEx(nullptr, resolved, 0, kLivePosition, channel, scaling, 0, false);
            return S_FALSE;
        }
        auto* made = new QueueEnumEx(this, resolved, PackPosition(static_cast<uint32_t>(first), 0), kLivePosition,
                                     channel, scaling, 0, false);
        const int32_t record = m_segments[static_cast<size_t>(first)]->m_info.recordNumber;
        for (int32_t s = first; s < end && m_segments[static_cast<size_t>(s)]->m_info.recordNumber == record; ++s)
            made->AddBlock(m_segments[static_cast<size_t>(s)].get());
        *out = made;
        return S_OK;
    });
}

HRESULT KymarMemData::CreateLiveQueueEnum(uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                                          const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Once sampling has stopped, or when the end is already stored, no later segment can matter
    // and the plain range form serves.
    if (!m_sampling || EndPosition() >= end)
        return CreateRecordEnum(flags, start, end, channel, scaling, out);
    return Kel::GuardedCall([&]() -> HRESULT {
        const uint32_t resolved = ResolveFlags(flags, channel);
        int32_t delivered = 0;
        // Counts what the record holds before start, in samples unless the flags ask for ticks; a
        // start beyond the segment count leaves 0.
        PositionToRecordTick(resolved, start, channel, &delivered);
        Kel::COMPtr<QueueEnumEx> made;
        made.Attach(new QueueEnumEx(this, resolved, start, end, channel, scaling, delivered, true));
        AddBlockDataQueue(made.get());
        HRESULT result = S_FALSE;
        const uint32_t segment = SegmentOf(start);
        const auto count = static_cast<uint32_t>(m_segments.size());
        // A segment below count also means count is at least 1, so count - 1 below cannot wrap.
        if (m_recording && segment < count && start < end) {
            // The stored segments of start's record up to the end's segment; the rest come
            // while sampling.
            const uint32_t last = std::min(count - 1, SegmentOf(end));
            const int32_t record = m_segments[segment]->m_info.recordNumber;
            for (uint32_t s = segment; s <= last && m_segments[s]->m_info.recordNumber == record; ++s)
                made->AddBlock(m_segments[s].get());
            result = S_OK;
        } else if (!m_recording && m_dataAdders.Segment()) {
            made->AddBlock(m_dataAdders.Segment()); // a monitoring run keeps only the segment being filled
        }
        *out = made.Detach();
        return result;
    });
}

HRESULT KymarMemData::CreateEmptyQueueEnum(uint32_t flags, int32_t channel, const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Kel::GuardedCall([&]() -> HRESULT {
        *out = new QueueEnumEx(nullptr, ResolveFlags(flags, channel), 0, kLivePosition, channel, scaling, 0, false);
        return S_OK;
    });
}

HRESULT KymarMemData::EnumRecordRange(uint32_t flags, int32_t channel, int32_t fromTick, int32_t record,
                                      int32_t toTick, const double* scaling, IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (toTick < fromTick)
        return E_INVALIDARG;
    if (m_sampling && record >= ClosedRecordCount() && toTick > m_liveRecordTicks) {
        // A finite end beyond the ticks recorded so far is refused; just the open end may wait for
        // data still to come.
        if (toTick != kToRecordEnd)
            return E_FAIL;
        uint32_t start = PackPosition(kNoSegment, 0);
        int32_t skip = 0;
        // With no segment in the record yet there is no position for fromTick, so the queue starts
        // before any data and the leading values are skipped afterwards.
        if (!RecordAndTickToPosition(record, fromTick, start)) {
            start = PackPosition(kNoSegment, 0);
            skip = fromTick;
        }
        Kel::COMPtr<IEnumFloatEx> live;
        const HRESULT made = CreateLiveQueueEnum(flags, start, kLivePosition, channel, scaling, live.ClearForOutput());
        if (FAILED(made) || !live)
            return FAILED(made) ? made : E_FAIL;
        if (skip > 0) {
            int32_t skipped = 0;
            live->Skip(skip, &skipped);
            if (skipped < skip)
                return E_FAIL;
        }
        *out = live.Detach();
        return S_OK;
    }
    uint32_t start = 0;
    uint32_t end = 0;
    // Ticks past the record are clamped, so kToRecordEnd on a closed record of 5000 ticks gives
    // the position just after its last tick. S_FALSE means the record has no segments.
    if (!RecordAndTickToPosition(record, fromTick, start) || !RecordAndTickToPosition(record, toTick, end))
        return S_FALSE;
    return CreateRecordEnum(flags, start, end, channel, scaling, out);
}

} // namespace Kymar
