/*
 * Lets several readers walk one sample source, each at its own pace. Until the first IEnumFloatEx
 * clone is requested, Next, Skip and Reset go straight to the source; that request creates the
 * splitter's own reader, and from then on a read goes through Locate, which reads or moves the
 * source, and CopyOut, which copies out of the ring. The ring ends at m_total, the source's
 * position, and reader positions count on the same scale. Active readers keep their unread samples
 * in the ring; moving the source empties it and makes them all inactive until they read again.
 */
#include "calc/enums/SplitterEnum.h"

#include <algorithm>
#include <climits>

#include "calc/enums/NoDelayBases.h"

namespace CalcEnums {

// ---- the reader ----

SplitterEnum::Enum::Enum(SplitterEnum& splitter, bool holds, int32_t position, bool active)
    : m_splitter(splitter), m_holds(holds), m_position(position), m_active(active), m_next(splitter.m_readers)
{
    splitter.m_readers = this;
    // The splitter's own reader takes no reference, since the splitter owns it and a counted link
    // back would keep both alive for good.
    if (m_holds)
        static_cast<ICalcEnum&>(m_splitter).AddRef();
}

SplitterEnum::Enum::~Enum()
{
    // Unlinking has to come before Release, which may destroy the splitter that holds the list
    // head.
    for (Enum** link = &m_splitter.m_readers; *link; link = &(*link)->m_next)
        if (*link == this) {
            *link = m_next;
            break;
        }
    if (m_holds)
        static_cast<ICalcEnum&>(m_splitter).Release();
}

HRESULT SplitterEnum::Enum::Next(int32_t count, float* values, int32_t* fetched)
{
    if (fetched)
        *fetched = 0;
    if (count < 0)
        return E_INVALIDARG;
    if (count > 0 && !values)
        return E_POINTER;
    // Locate may move the source and so clear m_active on every reader, this one included; the
    // flag is therefore set only afterwards.
    const int32_t available = m_splitter.Locate(*this, count);
    m_splitter.CopyOut(m_position, available, values);
    m_active = true;
    m_position += available;
    if (fetched)
        *fetched = available;
    return available == count ? S_OK : m_splitter.Shortfall();
}

HRESULT SplitterEnum::Enum::Skip(int32_t count, int32_t* skipped)
{
    SplitterEnum& s = m_splitter;
    int32_t moved = 0;
    if (count > 0) {
        // Widened to 64 bits because position plus count can exceed an int32_t.
        const int64_t target = int64_t{m_position} + count;
        if (s.m_source && s.m_total < target) {
            const int64_t slowest = s.Slowest();
            // A target a full ring or more past the slowest active reader moves the source, and
            // the others must fetch their samples again. With no active reader Slowest is
            // INT32_MAX, the difference is negative and the samples are read.
            if (target - slowest >= s.Capacity())
                s.MoveSource(static_cast<int32_t>(target - s.m_total));
            else
                s.Read(static_cast<int32_t>(target - s.m_total), std::min<int64_t>(slowest, m_position));
        }
        // If the source ended early, only the samples reached count: from position 10, a skip of
        // 50 with the total stuck at 40 moves 30.
        moved = static_cast<int32_t>(std::clamp<int64_t>(int64_t{s.m_total} - m_position, 0, count));
    } else {
        // Going back changes only the position and stops at 0; the next read moves the source if
        // the ring no longer holds that place.
        moved = std::max(count, -m_position);
    }
    m_position += moved;
    if (skipped)
        *skipped = moved;
    return moved == count ? S_OK : s.Shortfall();
}

// A reader cannot move the shared source to the start for the others.
HRESULT SplitterEnum::Enum::Reset() { return E_NOTIMPL; }

HRESULT SplitterEnum::Enum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new Enum(m_splitter, true, m_position, m_active);
    return S_OK;
}

HRESULT SplitterEnum::Enum::GetPosition(int32_t* position)
{
    if (!position)
        return E_POINTER;
    *position = m_position;
    return S_OK;
}

HRESULT SplitterEnum::Enum::GetRemaining(int32_t* count)
{
    if (count)
        *count = 0;
    return E_NOTIMPL;
}

HRESULT SplitterEnum::Enum::MayGrow(VARIANT_BOOL* complete)
{
    return SourceCompletion(m_splitter.m_source, m_splitter.m_calcSource, complete);
}

// ---- the splitter ----

SplitterEnum::SplitterEnum(ICalcEnumClass2* classObject, IKymarData2* recording)
    : CalcEnumBase2(classObject, recording), m_ring(kInitialCapacity)
{
}

SplitterEnum::SplitterEnum(const SplitterEnum& other)
    : CalcEnumBase2(other), m_calcSource(other.m_calcSource), m_last(other.m_last), m_ring(kInitialCapacity),
      m_total(other.m_total)
{
    // The copy gets its own clone of the source and an empty ring; the readers stay with the
    // original.
    if (other.m_source)
        other.m_source->Clone(m_source.ClearForOutput());
}

SplitterEnum::~SplitterEnum()
{
    // Released in the body, while the reader list its destructor walks still exists.
    if (Enum* own = std::exchange(m_own, nullptr))
        own->Release();
}

HRESULT SplitterEnum::SetParams(IAutoKelString*, int32_t* changeFlags)
{
    if (changeFlags)
        *changeFlags = kCalcChangeAll;
    return S_OK;
}

HRESULT SplitterEnum::GetParams(IAutoKelString** text)
{
    if (text)
        *text = nullptr;
    return S_OK;
}

HRESULT SplitterEnum::Clone(ICalcEnum** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = new SplitterEnum(*this);
    return S_OK;
}

HRESULT SplitterEnum::Start(int32_t, int32_t count, IUnknown** sources, IAutoKelString** units, double secsPerTick,
                            int32_t)
{
    if (count > 0 && sources) {
        if (auto source = Kel::Query<IEnumFloatEx>(sources[0])) {
            m_source = source;
            m_calcSource = IsCalcSource(source.get());
            m_units = units && units[0] ? Kel::String(units[0]) : Kel::String();
            // m_total must match the new source before anything is read, as ring places are worked
            // out from it.
            SyncTotal();
            ResetRing();
        }
    }
    m_secsPerTick = secsPerTick;
    return m_source ? S_OK : E_FAIL;
}

HRESULT SplitterEnum::Stop()
{
    m_source.Reset();
    return S_OK;
}

HRESULT SplitterEnum::GetOutputInfo(double* secsPerTick, IAutoKelString** units)
{
    if (secsPerTick)
        *secsPerTick = m_secsPerTick;
    return units ? ShareCalcText(m_units, units) : S_OK;
}

HRESULT SplitterEnum::GetTraits(int32_t* traits)
{
    if (!traits)
        return E_POINTER;
    *traits = 0;
    return S_OK;
}

void SplitterEnum::SyncTotal()
{
    int32_t position = 0;
    if (m_source && SUCCEEDED(m_source->GetPosition(&position)))
        m_total = position;
}

HRESULT SplitterEnum::Next(int32_t count, float* values, int32_t* fetched)
{
    // Without an own reader there are no readers at all, so the source can be used directly and
    // the ring stays out of it.
    if (m_own)
        return m_own->Next(count, values, fetched);
    if (fetched)
        *fetched = 0;
    if (!m_source)
        return E_FAIL;
    const HRESULT hr = m_source->Next(count, values, fetched);
    SyncTotal();
    return hr;
}

HRESULT SplitterEnum::Skip(int32_t count, int32_t* skipped)
{
    if (m_own)
        return m_own->Skip(count, skipped);
    if (skipped)
        *skipped = 0;
    if (!m_source)
        return E_FAIL;
    const HRESULT hr = m_source->Skip(count, skipped);
    SyncTotal();
    return hr;
}

HRESULT SplitterEnum::Reset()
{
    // Rewinding the source would pull it away from the other readers.
    if (m_own)
        return E_NOTIMPL;
    if (!m_source)
        return E_FAIL;
    const HRESULT hr = m_source->Reset();
    SyncTotal();
    return hr;
}

HRESULT SplitterEnum::Clone(IEnumFloatEx** copy)
{
    if (!copy)
        return E_POINTER;
    *copy = nullptr;
    // The own reader takes over at the source's position and starts inactive, so it holds nothing
    // back until it reads.
    if (!m_own)
        m_own = new Enum(*this, false, m_total, false);
    *copy = new Enum(*this, true, m_own->m_position, m_own->m_active);
    return S_OK;
}

HRESULT SplitterEnum::GetPosition(int32_t* position)
{
    if (m_own)
        return m_own->GetPosition(position);
    if (!position)
        return E_POINTER;
    *position = 0;
    return m_source ? m_source->GetPosition(position) : E_FAIL;
}

HRESULT SplitterEnum::MayGrow(VARIANT_BOOL* complete) { return SourceCompletion(m_source, m_calcSource, complete); }

// ---- the ring ----

int32_t SplitterEnum::Slowest() const
{
    // Inactive readers don't count, so their samples may be overwritten. With none active the
    // result is INT32_MAX.
    int32_t slowest = INT32_MAX;
    for (const Enum* reader = m_readers; reader; reader = reader->m_next)
        if (reader->m_active)
            slowest = std::min(slowest, reader->m_position);
    return slowest;
}

bool SplitterEnum::AnyActive() const
{
    for (const Enum* reader = m_readers; reader; reader = reader->m_next)
        if (reader->m_active)
            return true;
    return false;
}

void SplitterEnum::Grow(int32_t capacity)
{
    std::vector<float> grown(static_cast<size_t>(capacity));
    auto out = grown.begin();
    // A wrapped ring has its oldest sample at m_write, so that tail goes first and the samples end
    // up in order from index 0.
    if (m_wrapped)
        out = std::copy(m_ring.begin() + m_write, m_ring.end(), out);
    out = std::copy(m_ring.begin(), m_ring.begin() + m_write, out);
    m_write = static_cast<int32_t>(out - grown.begin());
    m_ring = std::move(grown);
    m_wrapped = false;
}

void SplitterEnum::Read(int32_t count, int64_t keepFrom)
{
    if (count <= 0 || !m_source)
        return;
    // Only what the ring holds can be kept.
    const int64_t keep = std::min<int64_t>(std::max<int64_t>(m_total - keepFrom, 0), Buffered());
    // New and kept samples must fit together, or the write would run over samples a reader still
    // needs. With capacity 32, keeping 20 and reading 30 needs 50, so the ring grows to 64.
    const int64_t need = int64_t{count} + keep;
    if (need > INT32_MAX / 2) {
        m_last = E_OUTOFMEMORY;
        return;
    }
    if (need > Capacity())
        Grow(static_cast<int32_t>(std::max<int64_t>(2 * int64_t{Capacity()}, need)));
    int32_t wanted = count;
    while (wanted > 0) {
        // One call to the source fills at most up to the ring's end; the rest follows from index
        // 0.
        const int32_t room = std::min(wanted, Capacity() - m_write);
        int32_t got = 0;
        m_last = m_source->Next(room, m_ring.data() + m_write, &got);
        // A count outside the request would push m_write past the ring.
        got = std::clamp(got, 0, room);
        m_write += got;
        m_total += got;
        wanted -= got;
        if (m_write == Capacity()) {
            m_write = 0;
            m_wrapped = true;
        }
        if (m_last != S_OK || got < room)
            break;
    }
}

void SplitterEnum::MoveSource(int32_t count)
{
    if (!m_source)
        return;
    int32_t moved = 0;
    m_last = m_source->Skip(count, &moved);
    m_total += moved;
    // The buffered samples no longer end at m_total, so none can be kept.
    ResetRing();
}

void SplitterEnum::ResetRing()
{
    m_write = 0;
    m_wrapped = false;
    for (Enum* reader = m_readers; reader; reader = reader->m_next)
        reader->m_active = false;
}

int32_t SplitterEnum::Locate(Enum& reader, int32_t count)
{
    const int64_t p = reader.m_position;
    if (m_source && count > 0) {
        const int64_t buffered = Buffered();
        // The wanted samples have left the ring: go back to p and read afresh, keeping nothing.
        if (p < m_total - buffered) {
            MoveSource(static_cast<int32_t>(p - m_total));
            Read(count, INT64_MAX);
        } else if (p <= m_total) {
            // Within or right at the end of the ring only the missing part is read; for p 10,
            // count 5 and total 20 it is -5, and Read returns at once.
            Read(static_cast<int32_t>(p + count - m_total), std::min<int64_t>(Slowest(), p));
        } else if (AnyActive() && p - Slowest() < kJumpDistance) {
            // Slightly ahead, the gap is read through so the slowest reader keeps its samples.
            // With the slowest at 100, p 5000 reads on, while p 20000 moves the source.
            Read(static_cast<int32_t>(p + count - m_total), Slowest());
        } else {
            MoveSource(static_cast<int32_t>(p - m_total));
            Read(count, INT64_MAX);
        }
    }
    // Only samples in the ring from p on can be handed out.
    if (p < int64_t{m_total} - Buffered())
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{m_total} - p, 0, count));
}

void SplitterEnum::CopyOut(int32_t position, int32_t count, float* values) const
{
    const int32_t capacity = Capacity();
    // Counts back from the write place and wraps: capacity 32, m_write 5, total 37 and position 30
    // give -2, which becomes index 30.
    int32_t at = m_write - (m_total - position);
    at = ((at % capacity) + capacity) % capacity;
    for (int32_t i = 0; i < count; ++i) {
        values[i] = m_ring[static_cast<size_t>(at)];
        if (++at == capacity)
            at = 0;
    }
}

} // namespace CalcEnums
