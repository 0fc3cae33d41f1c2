/*
 * Moves live samples from a data source's enumerators into the raw blocks of the segment being
 * recorded, with the channels kept at the same tick. A run goes through SetUp, StartSegment for a
 * new segment, AddTicks as ticks arrive and ReleaseAll at the end. AddTicks makes two passes:
 * Fetch tops up the adders' staging buffers from their sources, then Commit replays the staged
 * samples through a small stack enumerator into the blocks. Both passes work out the sample count
 * from the block's header, so nothing may change it in between. Staged samples outlive the block
 * they were fetched for.
 */
#include "app/data/segments/DataAdder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/data/heaps/StdHeap.h"
#include "app/data/heaps/ProcessHeaps.h"

namespace Kymar {

namespace {

// Samples already fetched, handed to a block's append as its source. Lives on the stack
// for one append: its counts do nothing.
template <typename Sample, typename Interface>
class FetchedSamples : public Interface {
public:
    FetchedSamples(const Sample* samples, int32_t count) : m_samples(samples), m_count(count) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid != IUnknown::iid && riid != Interface::iid) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    HRESULT Next(int32_t count, Sample* values, int32_t* fetched) override
    {
        // m_at never passes m_count, so the upper bound is never negative, and a negative count
        // gives 0. With 10 samples and 8 taken, a request for 5 copies 2 and answers S_FALSE.
        const int32_t n = std::clamp(count, 0, m_count - m_at);
        if (n > 0)
            std::memcpy(values, m_samples + m_at, static_cast<size_t>(n) * sizeof(Sample));
        m_at += n;
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(int32_t count, int32_t* skipped) override
    {
        const int32_t n = std::clamp(count, 0, m_count - m_at);
        m_at += n;
        if (skipped)
            *skipped = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_at = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override
    {
        if (copy)
            *copy = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetPosition(int32_t* position) override
    {
        if (position)
            *position = m_at;
        return S_OK;
    }
    HRESULT MayGrow(VARIANT_BOOL* answer) override
    {
        if (answer)
            *answer = VARIANT_FALSE;
        return S_OK;
    }
protected:
    const Sample* m_samples;
    int32_t m_count;
    int32_t m_at = 0;
};

using FetchedShorts = FetchedSamples<int16_t, IEnumShortEx>;

class FetchedFloats final : public FetchedSamples<float, IEnumFloatEx> {
public:
    using FetchedSamples::FetchedSamples;
    HRESULT GetRemaining(int32_t* count) override
    {
        if (count)
            *count = m_count - m_at;
        return S_OK;
    }
};

// A fresh blob {12, 0, -12, 0} of the given bytes from heap, holding a copy of the first
// keep bytes of old (its used word included); null when the heap has no room.
SampleBlob* NewBlob(IHeap* heap, uint32_t bytes, const SampleBlob* old, uint32_t keep)
{
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    if (!blob)
        return nullptr;
    if (old && keep > 0) {
        std::memcpy(blob, old, std::min(keep, bytes));
        // A live blob is committed only at the end: the copy must pass the block's check.
        blob->check = BlobCheckOf(blob->used);
        return blob;
    }
    blob->used = kBlobUsedOverhead;
    blob->checksum = 0;
    blob->check = BlobCheckOf(kBlobUsedOverhead);
    blob->flags = 0;
    return blob;
}

} // namespace

DataAdder::DataAdder(Kel::COMPtr<IUnknown> source, int32_t channel, uint32_t kind)
    : m_source(std::move(source)), m_channel(channel), m_kind(kind)
{
}

DataAdder::~DataAdder() { LetBlockGo(); }

int64_t DataAdder::SamplesFor(uint32_t ticks) const
{
    // Counts from the start of the block rather than from the last append, so fractions do not
    // drift. With offset 0.5, 0.25 samples per tick, 10 ticks and 3 samples held, 3 more ticks
    // give ceil(0.5 + 0.25 x 13) = 4, so 1 new sample.
    BlockHeader header;
    if (!m_block || m_block->GetHeader(&header) != S_OK)
        return -1;
    // The block's own rule for the samples that complete the ticks.
    const double total =
        std::ceil(header.sampleOffset + header.samplesPerTick * (static_cast<double>(header.tickCount) + ticks));
    if (!(total >= 0 && total <= UINT32_MAX))
        return -1;
    return static_cast<int64_t>(total) - header.sampleCount;
}

// The samples that still fit behind the used bytes, less one spare slot: 100 free bytes hold 25
// floats, so the answer is 24. Answers -1 without a reserved buffer, which makes Fetch refuse even
// a step that needs no samples.
int64_t DataAdder::Room() const
{
    SampleBlob* blob = nullptr;
    if (!m_block || m_block->GetBlob(nullptr, &blob) != S_OK || !blob || m_capacity == 0)
        return -1;
    const int64_t free = int64_t{m_capacity} - blob->used - kBlobUsedWordBytes;
    return free / SampleSize() - 1;
}

HRESULT DataAdder::AttachBlock(BlockRep* rep, const DataAdderGroup& group)
{
    LetBlockGo();
    if (!rep || !rep->m_rawBlock)
        return E_FAIL;
    ++rep->refCount;
    m_rep = BlockRepRef(rep);
    m_block = rep->UniqueBlock(kFlagRawBlock);
    m_heap = group.Heap();
    BlockHeader header;
    m_block->GetHeader(&header);
    // A channel slower than the ticks keeps its phase across segments: at 0.25 samples per tick
    // and 1001 ticks so far the product is 250.25, and the block starts at offset 0.25.
    double whole = 0;
    header.sampleOffset = std::modf(static_cast<double>(group.TotalTicks()) * header.samplesPerTick, &whole);
    header.flags |= kBlockLiveBit;
    m_block->SetHeader(&header);

    rep->UniqueStreamer();
    if (!m_heap)
        return E_OUTOFMEMORY;
    const uint32_t bytes = kBlobHeaderBytes + kLiveBlockSamples * SampleSize();
    SampleBlob* old = nullptr;
    int32_t oldSize = 0;
    m_block->GetBlob(&oldSize, &old);
    SampleBlob* blob = NewBlob(m_heap, bytes, old, old ? static_cast<uint32_t>(oldSize) : 0);
    if (!blob)
        return E_OUTOFMEMORY;
    if (m_block->AttachBlob(m_heap, static_cast<int32_t>(bytes), blob, VARIANT_FALSE) != S_OK) {
        // The block did not take the blob, so it is freed here. m_capacity is still 0, which keeps
        // Room at -1 and so stops Fetch.
        m_heap->Free(blob);
        return E_FAIL;
    }
    m_capacity = bytes;
    // Must be set before NoteBufferPlace, which reads it.
    m_heapSource = group.HeapSource();
    NoteBufferPlace(blob);
    m_block->Lock();
    m_locked = true;
    return S_OK;
}

void DataAdder::NoteBufferPlace(SampleBlob* blob)
{
    // The journal names each live blob by its place in the heap's file.
    int32_t offset = 0;
    if (m_heapSource && m_rep && m_heap->GetOffset(blob, &offset) == S_OK)
        m_rep->UniqueStreamer().SetSource(m_heapSource, static_cast<uint32_t>(offset));
}

void DataAdder::LetBlockGo()
{
    if (!m_block)
        return;
    m_block->ClearFlags(kBlockLiveBit);
    SampleBlob* blob = nullptr;
    int32_t size = 0;
    const bool hasBuffer = m_block->GetBlob(&size, &blob) == S_OK && blob;
    // The block is unlocked before its buffer may be replaced below, just as AttachBlock replaces
    // it before locking. m_locked is false when the reservation failed, and then there is no lock
    // to undo.
    if (m_locked) {
        m_block->Unlock();
        m_locked = false;
    }
    // A buffer used less than half is moved to one of its used size (and its spare slot).
    if (hasBuffer && m_heap && m_capacity > 0 && blob->used * 2 + 8 < m_capacity) {
        // With a capacity of 1000 bytes, 495 used gives 998 and the buffer is moved; 496 gives
        // 1000 and it stays. When the heap has no room or the block refuses the smaller blob, the
        // large buffer remains.
        const uint32_t bytes = blob->used + kBlobUsedWordBytes + SampleSize();
        if (SampleBlob* smaller = NewBlob(m_heap, bytes, blob, bytes)) {
            if (m_block->AttachBlob(m_heap, static_cast<int32_t>(bytes), smaller, VARIANT_FALSE) != S_OK)
                m_heap->Free(smaller);
            else
                NoteBufferPlace(smaller);
        }
    }
    // m_staged and m_fetched are left alone: the source has already moved past those samples, so
    // dropping them would lose data between segments.
    m_block = nullptr;
    m_rep = BlockRepRef();
    m_capacity = 0;
}

HRESULT DataAdder::Fetch(uint32_t ticks)
{
    const int64_t need = SamplesFor(ticks);
    if (need < 0 || need > Room())
        return E_FAIL;
    // A retry after a short fetch may find enough already staged, and a slow channel may need no
    // sample at all for these ticks.
    if (m_staged >= need)
        return S_OK;
    const size_t size = SampleSize();
    if (m_fetched.size() < static_cast<size_t>(need) * size)
        m_fetched.resize(static_cast<size_t>(need) * size);
    const auto more = static_cast<int32_t>(need - m_staged);
    int32_t fetched = 0;
    uint8_t* at = m_fetched.data() + m_staged * size;
    if (m_kind == kBlockKindFloat) {
        Kel::COMPtr<IEnumFloatEx> values;
        if (!m_source || FAILED(m_source->QueryInterface(values.ClearForOutput())))
            return E_NOINTERFACE;
        values->Next(more, reinterpret_cast<float*>(at), &fetched);
    } else {
        Kel::COMPtr<IEnumShortEx> values;
        if (!m_source || FAILED(m_source->QueryInterface(values.ClearForOutput())))
            return E_NOINTERFACE;
        values->Next(more, reinterpret_cast<int16_t*>(at), &fetched);
    }
    // The fetched count decides, not the result of Next. Needing 10 with 4 staged and 3 delivered
    // leaves 7 staged and answers kFewerSamplesThanTicks; the same step tried again asks for just
    // 3.
    m_staged += static_cast<uint32_t>(std::clamp(fetched, 0, more));
    return m_staged >= need ? S_OK : kFewerSamplesThanTicks;
}

HRESULT DataAdder::Commit(uint32_t ticks, bool flush, int32_t counter)
{
    const int64_t need = SamplesFor(ticks);
    if (need < 0 || need > m_staged)
        return E_FAIL;
    const auto count = static_cast<int32_t>(need);
    HRESULT hr = S_OK;
    if (m_kind == kBlockKindFloat) {
        FetchedFloats samples(reinterpret_cast<const float*>(m_fetched.data()), count);
        hr = m_block->AppendFromEnum(ticks, &samples, flush ? VARIANT_TRUE : VARIANT_FALSE, counter, &m_lastValue);
    } else {
        FetchedShorts samples(reinterpret_cast<const int16_t*>(m_fetched.data()), count);
        hr = m_block->AppendFromEnum(ticks, &samples, flush ? VARIANT_TRUE : VARIANT_FALSE, counter, &m_lastValue);
    }
    if (FAILED(hr))
        return hr;
    const size_t size = SampleSize();
    const size_t left = (m_staged - static_cast<uint32_t>(count)) * size;
    // Samples left by an earlier, larger step that came up short move to the front, where the next
    // Fetch adds to them. The ranges may overlap, hence memmove.
    if (left > 0)
        std::memmove(m_fetched.data(), m_fetched.data() + static_cast<size_t>(count) * size, left);
    m_staged -= static_cast<uint32_t>(count);
    return S_OK;
}

DataAdderGroup::~DataAdderGroup() { ReleaseAll(false); }

void DataAdderGroup::SetHeap(IHeap* heap, Kel::BlkIStream* heapSource)
{
    m_heap = heap;
    m_heapSource = heapSource;
}

void DataAdderGroup::SetUp(const AllChan& templateSegment, IKymarDataSource* source, int64_t totalTicks, bool keep)
{
    m_totalTicks = totalTicks;
    m_pending = 0;
    // StartSegment counts up before use, so the first segment of the run gets number 0.
    m_segmentCounter = -1;
    if (!m_heap)
        m_heap = &KelUtil::TheStdHeap();
    // With keep, the template and the source are not looked at: the adders go on with their
    // enumerators and staged samples.
    if (keep)
        return;
    ReleaseAll(false);
    if (!source)
        return;
    for (size_t c = 0; c < templateSegment.Count(); ++c) {
        const BlockRep* rep = templateSegment.At(c);
        if (!rep || !rep->m_rawBlock)
            continue;
        uint32_t kind = 0;
        rep->m_rawBlock->GetKind(&kind);
        const auto channel = static_cast<int32_t>(c);
        Kel::COMPtr<IUnknown> live;
        if (kind == kBlockKind12Bit || kind == kBlockKind16Bit) {
            Kel::COMPtr<IEnumShortEx> samples;
            if (source->EnumLiveSamples(channel, samples.ClearForOutput()) == S_OK && samples)
                live = Kel::COMPtr<IUnknown>(samples.get());
        } else if (kind == kBlockKindFloat) {
            Kel::COMPtr<IEnumFloatEx> samples;
            if (source->EnumLiveFloatSamples(channel, samples.ClearForOutput()) == S_OK && samples)
                live = Kel::COMPtr<IUnknown>(samples.get());
        }
        if (live)
            m_adders.push_back(std::make_unique<DataAdder>(std::move(live), channel, kind));
    }
}

HRESULT DataAdderGroup::StartSegment(AllChan* segment)
{
    ++m_segmentCounter;
    m_segment = AllChanRef(segment);
    if (!segment)
        return E_POINTER;
    // Each adder takes the block of its own channel: a channel whose block got no adder
    // (no source, unknown kind) must not take another channel's samples.
    for (auto& adder : m_adders) {
        BlockRep* rep = segment->UniqueRep(static_cast<size_t>(adder->Channel()));
        if (!rep || !rep->m_rawBlock) {
            adder->LetBlockGo();
            continue;
        }
        if (const HRESULT hr = adder->AttachBlock(rep, *this); hr != S_OK)
            return hr;
    }
    return S_OK;
}

HRESULT DataAdderGroup::AddTicks(int32_t n, bool flush, int32_t* added)
{
    if (added)
        *added = 0;
    // Ticks wait in m_pending when there is no segment, no room or a channel is short; a later
    // call, even with n = 0, tries them again. A negative n adds nothing.
    m_pending += std::max(n, 0);
    if (!m_segment)
        return S_OK;
    // With a length of 15900 and 250 ticks pending, d is 100 and 150 stay pending for the next
    // segment.
    const int64_t room = int64_t{kMaxLiveSegmentTicks} - m_segment->m_info.length;
    const auto d = static_cast<uint32_t>(std::clamp<int64_t>(std::min(room, m_pending), 0, kMaxLiveSegmentTicks));
    if (d == 0)
        return S_OK;
    // Every channel fetches first; only when all have their samples do the ticks count.
    HRESULT failure = S_OK;
    // The loop goes on after a failure, so the other attached channels still stage what their
    // sources have; the first error is the one returned.
    for (auto& adder : m_adders) {
        if (!adder->Block())
            continue;
        const HRESULT hr = adder->Fetch(d);
        if (FAILED(hr) && !FAILED(failure))
            failure = hr;
    }
    if (FAILED(failure))
        return failure;
    for (auto& adder : m_adders) {
        if (!adder->Block())
            continue;
        if (const HRESULT hr = adder->Commit(d, flush, m_segmentCounter); FAILED(hr))
            return hr;
    }
    // Counted only after the last channel has been appended. The total must advance with the
    // segment, as the next AttachBlock takes the sample offset from it.
    m_pending -= d;
    m_segment->m_info.length += d;
    m_totalTicks += d;
    if (added)
        *added = static_cast<int32_t>(d);
    return S_OK;
}

void DataAdderGroup::ReleaseAll(bool keepAdders)
{
    // With keepAdders the sources and staged samples survive for the next StartSegment; until then
    // AddTicks only collects pending ticks.
    for (auto& adder : m_adders)
        adder->LetBlockGo();
    if (!keepAdders)
        m_adders.clear();
    m_segment = AllChanRef();
}

void DataAdderGroup::ClearBlockFlags(uint32_t mask)
{
    if (!m_segment)
        return;
    for (auto& adder : m_adders)
        if (IBlockData* block = adder->Block())
            block->ClearFlags(mask);
}

} // namespace Kymar
