/*
 * Serves one channel's float samples as a single stream, although they lie in one block per
 * segment. AddBlock queues a segment's block with its segment number and scaling, OpenNextBlock
 * turns the head of the queue into the current enumerator, and Next and Skip share one loop that
 * moves on when that enumerator runs out. The block queue and the entry list run in parallel, so
 * they must be pushed and popped together. Clones form a ring through m_nextClone, around which
 * the primary enumerator forwards new segments.
 */
#include "app/data/enumerators/QueueEnumEx.h"

#include <limits>

namespace Kymar {

namespace {

constexpr uint32_t kWholeSegmentEnd = 0xFFFF;

} // namespace

QueueEnumEx::QueueEnumEx(IKymarData2* recording, uint32_t flags, uint32_t start, uint32_t end, int32_t channel,
                         const double* scaling, int32_t delivered, bool live)
    : m_recording(recording), m_start(start), m_end(end), m_segment(static_cast<int32_t>(SegmentOf(start))),
      m_channel(channel), m_delivered(delivered), m_flags(flags), m_live(live)
{
    if (scaling)
        m_callerScaling = Scaling{scaling[0], scaling[1]};
}

// The copy shares the queued blocks by reference but clones the open enumerator, so both read on
// independently from the same place. It is neither primary nor live: it forwards no segments and
// has no registration to remove.
QueueEnumEx::QueueEnumEx(const QueueEnumEx& other)
    : Base(), m_recording(other.m_recording), m_start(other.m_start), m_end(other.m_end),
      m_segment(other.m_segment), m_channel(other.m_channel), m_delivered(other.m_delivered),
      m_flags(other.m_flags), m_queue(other.m_queue), m_entries(other.m_entries),
      m_effectiveScaling(other.m_effectiveScaling), m_callerScaling(other.m_callerScaling), m_primary(false),
      m_live(false)
{
    if (other.m_current)
        other.m_current->Clone(m_current.ClearForOutput());
}

QueueEnumEx::~QueueEnumEx()
{
    if (m_live && m_recording) {
        Kel::COMPtr<IKymarDataObservers> observers;
        if (SUCCEEDED(m_recording->QueryInterface(IKymarDataObservers::iid, observers.ClearForOutputVoid())) &&
            observers)
            observers->RemoveBlockDataQueue(this);
    }
    QueueEnumEx* before = this;
    // The ring is singly linked, so the predecessor is found by going all the way round. An
    // enumerator without clones finds itself, and the unlinking changes nothing.
    while (before->m_nextClone != this)
        before = before->m_nextClone;
    before->m_nextClone = m_nextClone;
}

HRESULT QueueEnumEx::QueryInterface(REFIID riid, void** object)
{
    // Only the recording feeds a live enumerator.
    if (m_live && riid == IBlockDataQueue::iid) {
        if (object)
            *object = nullptr;
        return E_NOINTERFACE;
    }
    return Base::QueryInterface(riid, object);
}

bool QueueEnumEx::Enqueue(IAllChan* segment)
{
    Kel::COMPtr<IBlockData> block;
    if (!segment || segment->GetBlock(m_flags, m_channel, block.ClearForOutput()) != S_OK || !block)
        return false;
    Entry entry;
    segment->GetSegmentIndex(&entry.segment);
    if (m_flags & kFlagUnitsScaling) {
        // Factor 1 and offset 0 leave the values unchanged if the segment writes no pair.
        double units[2] = {1, 0};
        segment->GetUnitsScaling(m_flags, m_channel, units);
        Scaling effective{units[0], units[1]};
        if (m_callerScaling) {
            const Scaling& caller = *m_callerScaling;
            // Folds two steps of the form (x + offset) * factor into one, units first. Units {2,
            // 3} and caller {10, 4} give {20, 5}: for x = 1, (1 + 3) * 2 = 8 and (8 + 4) * 10 =
            // 120, the same as (1 + 5) * 20.
            effective = {units[0] * caller[0], caller[1] / units[0] + units[1]};
        }
        entry.scaling = effective;
    } else {
        entry.scaling = m_callerScaling;
    }
    // Push takes over the reference, so the smart pointer must let go of it.
    m_queue.Push(block.Detach());
    m_entries.push_back(entry);
    return true;
}

HRESULT QueueEnumEx::AddBlock(IAllChan* segment)
{
    if (Enqueue(segment) && !m_current) {
        // In the start segment the position becomes a tick within the record, replacing the
        // constructor's value: 1000 ticks before the segment and start tick 20 give 1020.
        if (m_entries.front().segment == static_cast<int32_t>(SegmentOf(m_start))) {
            int32_t before = 0;
            segment->GetTicksBeforeInRecord(&before);
            m_delivered = before + static_cast<int32_t>(TickOf(m_start));
        }
        OpenNextBlock();
    }
    // Clones are not primary, so the pass goes round the ring once and does not start again from
    // each of them.
    if (m_primary)
        for (QueueEnumEx* clone = m_nextClone; clone != this; clone = clone->m_nextClone)
            clone->AddBlock(segment);
    return S_OK;
}

HRESULT QueueEnumEx::OpenNextBlock()
{
    if (m_queue.Empty())
        return S_FALSE;
    const Entry entry = m_entries.front();
    m_segment = entry.segment;
    m_effectiveScaling = entry.scaling;
    const bool startSegment = static_cast<uint32_t>(m_segment) == SegmentOf(m_start);
    // The open end must be ruled out first, or its upper bits would be taken for a real segment
    // number.
    const bool endSegment = m_end != 0xFFFFFFFF && static_cast<uint32_t>(m_segment) == SegmentOf(m_end);
    const int32_t first = startSegment ? static_cast<int32_t>(TickOf(m_start)) : 0;
    const uint32_t endTick = endSegment ? TickOf(m_end) : kWholeSegmentEnd;
    // A block reads to the end of what it holds, however many samples a segment has.
    const int32_t last = endTick == kWholeSegmentEnd ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(endTick);
    const double* scaling = m_effectiveScaling ? m_effectiveScaling->data() : nullptr;
    m_current.Reset();
    HRESULT result = m_queue.Head()->CreateFloatEnum(static_cast<int32_t>(m_flags), first, last, scaling,
                                                     m_current.ClearForOutput());
    // If the block cannot supply an enumerator, the recording is asked for the same range by
    // position. It gets the end tick unconverted, with 0xFFFF still standing for the whole
    // segment.
    if ((result != S_OK || !m_current) && m_recording) {
        result = m_recording->EnumFloatValues(m_flags, PackPosition(static_cast<uint32_t>(m_segment),
                                                                    static_cast<uint32_t>(first)),
                                              static_cast<int32_t>(endTick), m_channel, scaling,
                                              m_current.ClearForOutput());
    }
    // The entry is dropped even when both attempts failed, so a later call goes on to the
    // following block.
    m_queue.Pop();
    m_entries.pop_front();
    ++m_segment;
    return result;
}

// Runs step until count is reached, passing what is still wanted and how much is done. With count
// 100 and a block that ends after 30, the next block is asked for 70 at offset 30.
template <typename Step>
HRESULT QueueEnumEx::Walk(int32_t count, int32_t* done, const Step& step)
{
    int32_t got = 0;
    bool lastSucceeded = false;
    while (got < count && m_current) {
        int32_t part = 0;
        const HRESULT result = step(count - got, got, &part);
        got += std::max(part, 0);
        lastSucceeded = result == S_OK;
        // With nothing queued the exhausted enumerator stays open, so a block added later is
        // picked up by the next call.
        if (got < count && !lastSucceeded && !m_queue.Empty()) {
            OpenNextBlock();
            continue;
        }
        break;
    }
    if (done)
        *done = got;
    m_delivered += got;
    return got == count || lastSucceeded ? S_OK : S_FALSE;
}

HRESULT QueueEnumEx::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0)
        return E_INVALIDARG;
    if (!values && count > 0)
        return E_POINTER;
    return Walk(count, fetched, [&](int32_t wanted, int32_t at, int32_t* part) {
        return m_current->Next(wanted, values + at, part);
    });
}

HRESULT QueueEnumEx::Skip(int32_t count, int32_t* skipped)
{
    if (skipped)
        *skipped = 0;
    if (count < 0)
        return E_FAIL;
    return Walk(count, skipped,
                [&](int32_t wanted, int32_t, int32_t* part) { return m_current->Skip(wanted, part); });
}

HRESULT QueueEnumEx::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    auto* clone = new QueueEnumEx(*this);
    // The clone must take over the successor before this link is overwritten. A clone of a clone
    // joins the same ring and so is fed too.
    clone->m_nextClone = m_nextClone;
    m_nextClone = clone;
    *copy = clone;
    return S_OK;
}

HRESULT QueueEnumEx::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_delivered;
    return S_OK;
}

HRESULT QueueEnumEx::MayGrow(VARIANT_BOOL* complete)
{
    // The open block is asked only when it is the last one; otherwise the answer is VARIANT_TRUE.
    if (m_queue.Empty() && m_current)
        return m_current->MayGrow(complete);
    if (complete)
        *complete = VARIANT_TRUE;
    return S_OK;
}

} // namespace Kymar
