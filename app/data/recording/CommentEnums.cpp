// The comment enumerators over the segments of one record: forward and backward with a
// kind and channel filter and bookmarks, and the event-comment enumerator of one source
// type on one channel.
#include <algorithm>
#include <atomic>

#include "app/data/comments/KymarComment.h"
#include "app/data/recording/KymarMemData.h"

namespace Kymar {

namespace {

constexpr int32_t kNoTick = 0x7FFFFFFF;
// Comments with kCommentNumbered pass unless kLeaveOutText is set; the others pass only with
// kTakeEvents. Flags of 0 therefore give the numbered comments alone, 0x80000000 gives both sorts
// and 0xC0000000 only those without a number.
constexpr uint32_t kLeaveOutText = 0x40000000;
constexpr uint32_t kTakeEvents = 0x80000000;
constexpr uint32_t kChannelModeMask = 0xFF;
constexpr int32_t kModeAll = 2;
constexpr int32_t kModeWithAcross = 1;

int32_t TickInRecord(IKymarComment* comment)
{
    int32_t tick = -1;
    comment->GetTickInRecord(&tick);
    return tick;
}

// The first record that is not closed.
int32_t LiveRecord(KymarMemData& data)
{
    // Every record after the closed ones is still being written.
    int32_t closed = 0;
    data.GetNumClosedRecords(&closed);
    return closed;
}

// An interlocked count that a copy starts afresh.
struct SharedCount {
    SharedCount() = default;
    // The defaulted copy constructor of EnumImp runs this for m_refs, so a clone begins at 0 and
    // the AddRef in Clone makes it 1. A count carried over would keep the clone alive after its
    // holder's last Release.
    SharedCount(const SharedCount&) {}
    std::atomic<int32_t> value{0};
};

namespace KymarComment {

// Seek finds the first comment that passes the filter and leaves m_segmentIndex, m_segment and
// m_index on it; Next goes on from there. With m_index at -1 there is no place to go on from and
// Next gives nothing. m_lastTick and m_lastCount form the bookmark: the tick last looked at and
// how many of its comments were passed, including those the filter dropped. The recording is held
// by plain reference and must outlive the enumerator.
class EnumImp : public IEnumKymarCommentEx {
public:
    EnumImp(KymarMemData& data, int32_t flags, int32_t channel, int32_t record, bool reverse = false)
        : m_data(data), m_flags(static_cast<uint32_t>(flags)), m_channel(channel), m_record(record),
          m_reverse(reverse)
    {
        // A closed record has a settled length, and a comment exactly on that tick gets through
        // the end tests. The live record can still grow, so it has no such tick.
        m_endOfRecord = record >= LiveRecord(data) ? kNoTick : data.RecordLength(record);
    }
    EnumImp(const EnumImp& other) = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid != IUnknown::iid && riid != IEnumKymarCommentEx::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IEnumKymarCommentEx*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs.value); }
    ULONG Release() override
    {
        const int32_t left = --m_refs.value;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // Each comment given carries a reference the caller must release. S_FALSE means fewer than
    // count were given; a count of 0 gives S_OK. limit bounds this call only: going forward it is
    // an upper tick, not included, and going backward a lower tick, included.
    HRESULT Next(int32_t count, int32_t limit, IKymarComment** out, int32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!out && count > 0)
            return E_POINTER;
        const int32_t given = m_reverse ? NextBackward(count, limit, out) : NextForward(count, limit, out);
        if (fetched)
            *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Clone(IEnumKymarCommentEx** copy) override
    {
        if (!copy)
            return E_POINTER;
        // The copy takes over filter, bounds, place and direction. A clone of an EnumImpRev is a
        // plain EnumImp that still walks backward, since m_reverse decides the direction and not
        // the class.
        auto* made = new EnumImp(*this);
        made->AddRef();
        *copy = made;
        return S_OK;
    }

    // All three ticks lie within m_record. Forward ignores lower and backward ignores end. S_OK
    // means a passing comment was found to stand on; S_FALSE leaves m_index at -1.
    HRESULT Seek(int32_t reverse, int32_t start, int32_t lower, int32_t end) override
    {
        m_reverse = reverse != 0;
        m_index = -1;
        m_lastTick = start;
        m_lastCount = 0;
        uint32_t startPosition = 0;
        if (!m_data.RecordAndTickToPosition(m_record, start, startPosition))
            return S_FALSE;
        const auto& segments = m_data.Segments();
        if (!m_reverse) {
            m_endTick = end;
            m_endSegment = EndSegment(end);
            const uint32_t stop = std::min<uint32_t>(m_endSegment, static_cast<uint32_t>(segments.size()));
            for (uint32_t s = SegmentOf(startPosition); s < stop; ++s) {
                const CommentArray* list = segments[s]->Comments();
                if (!list)
                    continue;
                const int32_t first = s == SegmentOf(startPosition)
                                          ? list->FindFirstAtOrAfter(static_cast<int32_t>(TickOf(startPosition)))
                                          : 0;
                for (int32_t i = first; i < list->Count(); ++i) {
                    IKymarComment* comment = list->At(i);
                    const int32_t tick = Look(comment);
                    // The end is not included, with one exception: in a closed record of length
                    // 5000, an end of 5000 still lets a comment at tick 5000 through. Returning
                    // here relies on the lists being in rising tick order.
                    if (tick >= m_endTick && tick != m_endOfRecord)
                        return S_FALSE;
                    if (Passes(comment))
                        return Stand(s, i, tick == start);
                }
            }
            return S_FALSE;
        }
        m_lowerTick = lower;
        uint32_t lowerPosition = 0;
        const uint32_t lowest = m_data.RecordAndTickToPosition(m_record, lower, lowerPosition)
                                    ? SegmentOf(lowerPosition)
                                    : SegmentOf(startPosition);
        // The signed 64-bit index can step from segment 0 to -1 and end the loop; an unsigned one
        // would wrap round and stay above lowest.
        for (int64_t s = SegmentOf(startPosition); s >= lowest; --s) {
            const CommentArray* list = segments[static_cast<size_t>(s)]->Comments();
            if (!list)
                continue;
            // The last comment at or before the start tick, since a backward walk includes the
            // start tick. If there is none the index is -1 and the inner loop is skipped.
            const int32_t first = s == SegmentOf(startPosition)
                                      ? list->FindFirstAfter(static_cast<int32_t>(TickOf(startPosition))) - 1
                                      : list->Count() - 1;
            for (int32_t i = first; i >= 0; --i) {
                IKymarComment* comment = list->At(i);
                const int32_t tick = Look(comment);
                if (tick < m_lowerTick)
                    return S_FALSE;
                if (Passes(comment))
                    return Stand(static_cast<uint32_t>(s), i, tick == start);
            }
        }
        return S_FALSE;
    }

    // The pair fits the start and ordinal of EnumCommentsFiltered. With A and B both passing on
    // tick 100, a forward walk that has given A returns {100, 1}; a new Seek to 100 stands on A
    // with count 0, and MoveToOrdinal(1) steps on to B.
    HRESULT GetPosition(int32_t out[2]) override
    {
        if (!out)
            return E_POINTER;
        out[0] = m_lastTick;
        out[1] = m_lastCount;
        return S_OK;
    }

    // Moves on to the comment that has ordinal comments of the start tick before it.
    void MoveToOrdinal(int32_t ordinal)
    {
        if (m_index < 0 || ordinal == 0 || !m_segment || !m_segment->Comments())
            return;
        // Ordinals count dropped comments too, so the filter is not asked here; Next tests the new
        // place. The move stays inside the current list, which has at least one comment because
        // Seek stood on it, so last is not negative.
        const int32_t step = ordinal - m_lastCount;
        const int32_t last = m_segment->Comments()->Count() - 1;
        m_index = std::clamp(m_index + step, 0, last);
        m_lastCount = std::max(ordinal, 0);
    }

protected:
    virtual ~EnumImp() = default;

private:

    // Returns the segment after the last one to read. An end at tick 0 of segment 3 gives 3,
    // because nothing in that segment lies before it; tick 50 gives 4. An end that does not map
    // gives 0, so no segment is read.
    uint32_t EndSegment(int32_t end) const
    {
        // Seek and NextForward cut this to the number of segments at the time of each call, so
        // segments added to the live record later are still reached.
        if (end == kNoTick && m_record >= LiveRecord(m_data))
            return UINT32_MAX;
        uint32_t position = 0;
        if (!m_data.RecordAndTickToPosition(m_record, end, position))
            return 0;
        return SegmentOf(position) + (TickOf(position) != 0 ? 1 : 0);
    }

    // Counts a comment looked at while seeking: the count restarts at 0 on a new tick.
    int32_t Look(IKymarComment* comment)
    {
        const int32_t tick = TickInRecord(comment);
        if (tick == m_lastTick) {
            ++m_lastCount;
        } else {
            m_lastTick = tick;
            m_lastCount = 0;
        }
        return tick;
    }

    HRESULT Stand(uint32_t segment, int32_t index, bool atStart)
    {
        m_segmentIndex = segment;
        m_segment = m_data.Segments()[segment];
        m_index = index;
        // Look has already counted the comment stood on, but the count must hold only those before
        // it. If one comment on the start tick was dropped first, Look leaves 2 and this makes it
        // 1. On a later tick Look began at 0, so nothing is taken off.
        if (atStart)
            --m_lastCount;
        return S_OK;
    }

    bool Passes(IKymarComment* comment) const
    {
        uint32_t flags = 0;
        comment->GetFlags(&flags);
        const bool text = (flags & kCommentNumbered) != 0;
        if (text && (m_flags & kLeaveOutText))
            return false;
        if (!text && !(m_flags & kTakeEvents))
            return false;
        const int32_t mode = static_cast<int32_t>(m_flags & kChannelModeMask);
        if (mode == kModeAll)
            return true;
        int32_t channel = 0;
        comment->GetChannel(&channel);
        return channel == m_channel || (mode == kModeWithAcross && channel == -1);
    }

    // Counts a comment taken by Next: the count restarts at 1 on a new tick.
    void Take(int32_t tick)
    {
        if (tick == m_lastTick) {
            ++m_lastCount;
        } else {
            m_lastTick = tick;
            m_lastCount = 1;
        }
    }

    int32_t NextForward(int32_t count, int32_t limit, IKymarComment** out)
    {
        if (m_index < 0)
            return 0;
        const auto& segments = m_data.Segments();
        const uint32_t stop = std::min<uint32_t>(m_endSegment, static_cast<uint32_t>(segments.size()));
        const int32_t endTick = std::min(m_endTick, limit);
        int32_t given = 0;
        while (given < count) {
            // Steps over segments that are used up or have no list. When none is left, m_index
            // becomes -1 and further calls give nothing until a new Seek.
            while (!m_segment || !m_segment->Comments() || m_index >= m_segment->Comments()->Count()) {
                if (m_segmentIndex + 1 >= stop) {
                    m_index = -1;
                    return given;
                }
                m_segment = segments[++m_segmentIndex];
                m_index = 0;
            }
            IKymarComment* comment = m_segment->Comments()->At(m_index);
            const int32_t tick = TickInRecord(comment);
            Take(tick);
            // Take has already counted this comment, so stopping at the bound takes it off again.
            // m_index has not moved: a later Next with a higher limit meets the same comment and
            // counts it once.
            if (tick >= endTick && tick != m_endOfRecord) {
                --m_lastCount;
                return given;
            }
            ++m_index;
            if (Passes(comment)) {
                comment->AddRef();
                out[given++] = comment;
            }
        }
        return given;
    }

    int32_t NextBackward(int32_t count, int32_t limit, IKymarComment** out)
    {
        if (m_index < 0)
            return 0;
        const auto& segments = m_data.Segments();
        const int32_t lowerTick = std::max(limit, m_lowerTick);
        uint32_t lowerPosition = 0;
        const uint32_t lowest =
            m_data.RecordAndTickToPosition(m_record, lowerTick, lowerPosition) ? SegmentOf(lowerPosition) : 0;
        int32_t given = 0;
        while (given < count) {
            while (!m_segment || !m_segment->Comments() || m_index < 0) {
                // Segment 0 is tested before the decrement, which would wrap to the highest index.
                // lowest spares reading segments that lie wholly below the lower tick.
                if (m_segmentIndex == 0 || m_segmentIndex <= lowest) {
                    m_index = -1;
                    return given;
                }
                m_segment = segments[--m_segmentIndex];
                m_index = m_segment->Comments() ? m_segment->Comments()->Count() - 1 : -1;
            }
            IKymarComment* comment = m_segment->Comments()->At(m_index);
            const int32_t tick = TickInRecord(comment);
            Take(tick);
            if (tick < lowerTick) {
                --m_lastCount;
                return given;
            }
            --m_index;
            if (Passes(comment)) {
                comment->AddRef();
                out[given++] = comment;
            }
            if (m_index < 0 && (m_segmentIndex == 0 || m_segmentIndex <= lowest))
                return given;
        }
        return given;
    }

    SharedCount m_refs;
    KymarMemData& m_data;
    uint32_t m_flags = 0;
    int32_t m_channel = 0;
    int32_t m_record = 0;
    bool m_reverse = false;
    uint32_t m_segmentIndex = 0;
    AllChanRef m_segment;
    int32_t m_index = -1;
    uint32_t m_endSegment = 0;
    int32_t m_endTick = kNoTick;
    int32_t m_lowerTick = 0;
    int32_t m_endOfRecord = kNoTick;
    int32_t m_lastTick = 0;
    int32_t m_lastCount = 0;
};

// The same enumerator walking backwards.
class EnumImpRev final : public EnumImp {
public:
    EnumImpRev(KymarMemData& data, int32_t flags, int32_t channel, int32_t record)
        : EnumImp(data, flags, channel, record, true)
    {
    }

private:
    ~EnumImpRev() override = default;
};

} // namespace KymarComment

// Reads the segments one at a time through their own enumerators and sifts what they give by
// position, channel and type. m_current reads the present segment and m_next is the one Open tries
// after it; an empty m_current means the end. Unlike EnumImp it keeps a counted pointer to the
// recording.
class EnumEventComment final : public IEnumEventComment {
public:
    EnumEventComment(KymarMemData& data, int32_t channel, const int32_t start[2], int32_t endTick, TQuonId type)
        : m_data(&data), m_hold(static_cast<IKymarData2*>(&data)), m_channel(channel), m_type(type), m_startTick(start[0]), m_record(start[1]),
          m_endTick(endTick)
    {
        // If either end does not map, both become kNoPosition and Open opens nothing, which makes
        // an empty enumerator instead of a failure.
        if (!data.RecordAndTickToPosition(m_record, m_startTick, m_start) ||
            !data.RecordAndTickToPosition(m_record, endTick, m_end))
            m_start = m_end = kNoPosition;
        m_next = SegmentOf(m_start);
        Open();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid != IUnknown::iid && riid != IEnumEventComment::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IEnumEventComment*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override
    {
        const int32_t left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT Next(int32_t count, IKymarComment** out, int32_t* fetched) override
    {
        if (fetched)
            *fetched = 0;
        if (!out && count > 0)
            return E_POINTER;
        int32_t kept = 0;
        while (m_current && kept < count) {
            ULONG got = 0;
            const HRESULT hr = m_current->Next(static_cast<ULONG>(count - kept), out + kept, &got);
            if (FAILED(hr) || got == 0) {
                Open();
                continue;
            }
            const int32_t first = kept;
            // The batch is sifted in place: kept never runs ahead of i, so no slot is overwritten
            // before it is read. If A to D arrive in slots 0 to 3 and only A and D match, they end
            // in 0 and 1. Slots from kept on may hold released pointers, so a caller may use only
            // the first *fetched.
            for (int32_t i = first; i < first + static_cast<int32_t>(got); ++i) {
                IKymarComment* comment = out[i];
                uint32_t position = 0;
                int32_t channel = 0;
                TQuonId type = 0;
                comment->GetPosition(&position);
                comment->GetChannel(&channel);
                comment->GetTypeId(&type);
                // No segment is opened after this, but the loop still runs through the rest of the
                // batch, because each comment in it carries a reference to be released.
                if (position >= m_end) {
                    m_current.Reset();
                    m_next = UINT32_MAX;
                }
                if (position >= m_start && position < m_end && channel == m_channel && type == m_type)
                    out[kept++] = comment;
                else
                    comment->Release();
            }
        }
        if (fetched)
            *fetched = kept;
        return kept == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(int32_t) override { return E_NOTIMPL; }

    HRESULT Reset() override
    {
        m_next = SegmentOf(m_start);
        Open();
        return m_current ? S_OK : S_FALSE;
    }

    HRESULT Clone(IEnumEventComment** copy) override
    {
        if (!copy)
            return E_POINTER;
        const int32_t start[2] = {m_startTick, m_record};
        auto* made = new EnumEventComment(*m_data, m_channel, start, m_endTick, m_type);
        made->AddRef();
        *copy = made;
        return S_OK;
    }

private:
    ~EnumEventComment() = default;

    void Open()
    {
        m_current.Reset();
        if (m_start == kNoPosition)
            return;
        int32_t segments = 0;
        m_data->GetNumSegments(&segments);
        // m_end may lie inside a segment, so that segment is opened too and Next drops what lies
        // at or past the end. A segment that yields no enumerator is passed over.
        while (!m_current && m_next <= SegmentOf(m_end) && m_next < static_cast<uint32_t>(segments))
            m_data->EnumSegmentComments(static_cast<int32_t>(m_next++), m_current.ClearForOutput());
    }

    int32_t m_refs = 0;
    KymarMemData* m_data;
    Kel::COMPtr<IKymarData2> m_hold;
    int32_t m_channel = 0;
    TQuonId m_type = 0;
    int32_t m_startTick = 0;
    int32_t m_record = 0;
    int32_t m_endTick = 0;
    uint32_t m_start = kNoPosition;
    uint32_t m_end = kNoPosition;
    uint32_t m_next = 0;
    Kel::COMPtr<IEnumKymarComment> m_current;
};

template <typename Face>
HRESULT HandOut(Face* made, Face** out)
{
    made->AddRef();
    *out = made;
    return S_OK;
}

} // namespace

HRESULT KymarMemData::EnumComments(int32_t flags, int32_t channel, int32_t start, int32_t record, int32_t end,
                                   int32_t, IEnumKymarCommentEx** out)
{
    if (!out)
        return E_POINTER;
    // The result of Seek is not passed on: a stretch without a matching comment still gives S_OK,
    // with an enumerator whose Next gives nothing.
    auto* made = new KymarComment::EnumImp(*this, flags, channel, record);
    made->Seek(0, start, 0, end);
    return HandOut<IEnumKymarCommentEx>(made, out);
}

// Here record comes before start, the other way round from EnumComments; both are int32_t, so
// swapped arguments compile.
HRESULT KymarMemData::EnumCommentsFiltered(int32_t flags, int32_t channel, int32_t record, int32_t start,
                                           int32_t ordinal, int32_t end, int32_t, IEnumKymarCommentEx** out)
{
    if (!out)
        return E_POINTER;
    auto* made = new KymarComment::EnumImp(*this, flags, channel, record);
    made->Seek(0, start, 0, end);
    made->MoveToOrdinal(ordinal);
    return HandOut<IEnumKymarCommentEx>(made, out);
}

HRESULT KymarMemData::EnumCommentsReverse(int32_t flags, int32_t channel, int32_t start, int32_t record,
                                          int32_t lower, int32_t, IEnumKymarCommentEx** out)
{
    if (!out)
        return E_POINTER;
    auto* made = new KymarComment::EnumImpRev(*this, flags, channel, record);
    // Cutting start to the record's length lets a caller pass a very large tick to begin at the
    // record's end.
    made->Seek(1, std::min(start, RecordLength(record)), lower, kNoTick);
    return HandOut<IEnumKymarCommentEx>(made, out);
}

HRESULT KymarMemData::EnumEventComments(int32_t, int32_t channel, const int32_t start[2], int32_t endTick,
                                        TQuonId type, IEnumEventComment** out)
{
    if (!out || !start)
        return E_POINTER;
    return HandOut<IEnumEventComment>(new EnumEventComment(*this, channel, start, endTick, type), out);
}

} // namespace Kymar
