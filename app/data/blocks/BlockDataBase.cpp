/*
 * Implements the common part of a data block: a header that maps ticks to samples linearly, a
 * value range, and a sample blob that usually lives in a heap. TakeBuffer and DropBuffer keep the
 * heap, the page lock and the kept extremes in step with the current blob, and the methods that
 * change buffers are built on them. References and locks are counted separately, and the block is
 * destroyed only when both have run out. Many methods answer S_FALSE to say that there is no
 * buffer, not that the call failed.
 */
#include "app/data/blocks/BlockDataBase.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "app/data/heaps/Heap.h"

namespace {

constexpr uint32_t kBlockPackingLevel = 1;

void PutU32(uint8_t* at, uint32_t value)
{
    // Low byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// -used as the check word holds it, wrapping in 32 bits.

} // namespace

BlockDataBase::BlockDataBase() = default;

BlockDataBase::~BlockDataBase() { DropBuffer(); }

FloatRange BlockDataBase::EmptyRange()
{
    const float marker = MissingValue();
    return FloatRange{marker, marker};
}

bool BlockDataBase::IsEmptyRange(const FloatRange& range)
{
    // Bits are compared, not values: a float comparison is false for any NaN and takes 0 and -0 as
    // equal.
    return std::bit_cast<uint32_t>(range.minimum) == kNoValueFloatBits &&
           std::bit_cast<uint32_t>(range.maximum) == kNoValueFloatBits;
}

HRESULT BlockDataBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IBlockData::iid && riid != IMemBytes::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IBlockData*>(this);
    AddRef();
    return S_OK;
}

ULONG BlockDataBase::AddRef() { return static_cast<ULONG>(++m_refs); }

ULONG BlockDataBase::Release()
{
    const int32_t left = --m_refs;
    // A block that is still locked outlives its last reference; the final Unlock then destroys it.
    if (left == 0 && m_locks == 0)
        Destroy();
    return static_cast<ULONG>(std::max(left, 0));
}

void BlockDataBase::Destroy() { delete this; }

// Only the first lock pins the page; further ones just count. The count rises without a buffer
// too, so every call needs its Unlock, and a buffer taken later is pinned by TakeBuffer.
HRESULT BlockDataBase::Lock()
{
    ++m_locks;
    if (m_locks == 1 && m_buffer && m_heap)
        m_heap->LockPage(m_buffer);
    return m_buffer ? S_OK : S_FALSE;
}

HRESULT BlockDataBase::Unlock()
{
    // A surplus Unlock is ignored, so the count cannot go below zero.
    if (m_locks == 0)
        return S_OK;
    if (--m_locks > 0)
        return S_OK;
    if (m_buffer && m_heap)
        m_heap->UnlockPage(m_buffer);
    // Finishes a Release that came while the block was locked. No member may be touched after
    // this.
    if (m_refs <= 0)
        Destroy();
    return S_OK;
}

HRESULT BlockDataBase::DiscardBuffer()
{
    if (m_locks > 0)
        return S_FALSE;
    DropBuffer();
    return S_OK;
}

HRESULT BlockDataBase::GetKind(uint32_t* kind)
{
    if (!kind)
        return E_POINTER;
    *kind = Kind();
    return S_OK;
}

HRESULT BlockDataBase::Write(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    // The fields fill bytes 0 to 35 in this fixed order, after a word with the kind. Stored blocks
    // depend on the offsets, so a field cannot be moved or resized without changing the format.
    // The samples are not part of it.
    uint8_t bytes[kBlockPersistedBytes];
    PutU64(bytes, std::bit_cast<uint64_t>(m_header.samplesPerTick));
    PutU64(bytes + 8, std::bit_cast<uint64_t>(m_header.sampleOffset));
    PutU32(bytes + 16, m_header.sampleCount);
    PutU32(bytes + 20, m_header.tickCount);
    PutU32(bytes + 24, m_header.flags);
    PutU32(bytes + 28, std::bit_cast<uint32_t>(m_range.minimum));
    PutU32(bytes + 32, std::bit_cast<uint32_t>(m_range.maximum));
    stream->WriteWord32(Kind());
    return stream->WriteBytes(bytes, kBlockPersistedBytes);
}

HRESULT BlockDataBase::SetHeader(const BlockHeader* header)
{
    if (!header)
        return E_POINTER;
    m_header = *header;
    return S_OK;
}

HRESULT BlockDataBase::GetHeader(BlockHeader* header)
{
    if (!header)
        return E_POINTER;
    *header = m_header;
    return S_OK;
}

HRESULT BlockDataBase::GetSamplesPerTick(double* samplesPerTick)
{
    if (!samplesPerTick)
        return E_POINTER;
    *samplesPerTick = m_header.samplesPerTick;
    return S_OK;
}

HRESULT BlockDataBase::SetSamplesPerTick(double samplesPerTick)
{
    m_header.samplesPerTick = samplesPerTick;
    return S_OK;
}

// With 0.5 samples per tick and an offset of 3, tick 10 falls on sample 8, and SampleToTick gives
// (8 - 3) / 0.5 = 10 again.
HRESULT BlockDataBase::TickToSample(double tick, double* sample)
{
    if (!sample)
        return E_POINTER;
    *sample = tick * m_header.samplesPerTick + m_header.sampleOffset;
    return S_OK;
}

HRESULT BlockDataBase::SampleToTick(double sample, double* tick)
{
    if (!tick)
        return E_POINTER;
    *tick = (sample - m_header.sampleOffset) / m_header.samplesPerTick;
    return S_OK;
}

HRESULT BlockDataBase::GetTickCount(uint32_t* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = m_header.tickCount;
    return S_OK;
}

HRESULT BlockDataBase::SetTickCount(uint32_t ticks)
{
    // Rounded up so that a partly covered sample counts: offset 0.5 and 0.5 samples per tick over
    // 4 ticks give 2.5, hence 3 samples.
    const double samples = std::ceil(m_header.sampleOffset + m_header.samplesPerTick * ticks);
    // Written as a negated range so that NaN is rejected as well; the header is then unchanged.
    if (!(samples >= 0 && samples <= UINT32_MAX))
        return E_INVALIDARG;
    m_header.tickCount = ticks;
    m_header.sampleCount = static_cast<uint32_t>(samples);
    return S_OK;
}

HRESULT BlockDataBase::SetFlags(uint32_t bits)
{
    // The header takes the bits with or without a buffer; the result only tells whether there is
    // one.
    m_header.flags |= bits;
    return m_buffer ? S_OK : S_FALSE;
}

HRESULT BlockDataBase::ClearFlags(uint32_t bits)
{
    m_header.flags &= ~bits;
    return m_buffer ? S_OK : S_FALSE;
}

HRESULT BlockDataBase::MakeUnique(IBlockData** unique)
{
    if (!unique)
        return E_POINTER;
    *unique = this;
    // A sole holder gets this same block back, marked by S_FALSE.
    if (m_refs < 2)
        return S_FALSE;
    IBlockData* clone = nullptr;
    const HRESULT hr = CloneEmpty(&clone);
    if (FAILED(hr))
        return hr;
    // The caller's reference to this block is given up in exchange for the clone. At least two
    // were held, so the count cannot reach zero here and no destruction check is needed.
    --m_refs;
    *unique = clone;
    return S_OK;
}

HRESULT BlockDataBase::HasBuffer(VARIANT_BOOL* has)
{
    if (has)
        *has = ToVariantBool(m_buffer != nullptr);
    return m_buffer ? S_OK : S_FALSE;
}

// Returns 1 if the block is still live afterwards, else 0, and E_FAIL while it is locked. Without
// a heap the pointer is simply forgotten; with one, the buffer is dropped only if flag is set and
// the heap reports it as not discardable.
HRESULT BlockDataBase::ReleaseBufferIfKept(VARIANT_BOOL flag)
{
    // Locks pin the blob: it is never given away while held.
    if (m_locks > 0)
        return E_FAIL;
    if (!m_heap) {
        m_extremes = KeptExtremes{};
        m_buffer = nullptr;
        m_size = 0;
    } else {
        VARIANT_BOOL discardable = VARIANT_FALSE;
        m_heap->IsDiscardable(&discardable);
        if (discardable == VARIANT_FALSE && flag)
            DropBuffer();
    }
    return IsLive() ? 1 : 0;
}

HRESULT BlockDataBase::GetBlobSizeForTicks(int32_t ticks, int32_t* size)
{
    if (!size)
        return E_POINTER;
    // Two samples more than the ticks need: 100 ticks at 0.5 samples per tick and 2 bytes per
    // sample give (50 + 2) * 2 = 104 bytes plus the blob header.
    const double bytes = (ticks * m_header.samplesPerTick + 2) * SampleSize() + kBlobHeaderBytes;
    if (!(bytes >= INT32_MIN && bytes <= INT32_MAX))
        return E_INVALIDARG;
    *size = static_cast<int32_t>(bytes);
    return S_OK;
}

// Whatever the outcome, the previous buffer is gone. On S_FALSE the block has no buffer, and the
// offered blob has not been freed.
HRESULT BlockDataBase::AttachBlob(IHeap* heap, int32_t size, SampleBlob* blob, VARIANT_BOOL checkLength)
{
    if (blob == m_buffer && blob) {
        // The same blob again: only its checks and heap change.
        m_buffer = nullptr;
        if (m_locks > 0 && m_heap)
            m_heap->UnlockPage(blob);
    }
    DropBuffer();
    if (!blob)
        return S_FALSE;
    const uint32_t used = blob->used;
    const int64_t recorded = KelUtil::RecordedAllocationSize(heap, blob);
    // The heap's own record of the allocation goes before the caller's size, and a negative size
    // counts as 0.
    const int64_t room = recorded != KelUtil::kNoRecord ? recorded : std::max(size, 0);
    const bool consistent = blob->check == BlobCheckOf(used);
    // The product is made in 64 bits, so a large sample count cannot wrap into a matching length.
    const bool lengthFits = !checkLength || uint64_t{used} == uint64_t{m_header.sampleCount} * SampleSize() + kBlobUsedOverhead;
    if (!consistent || !lengthFits || used < kBlobUsedOverhead || int64_t{used} + kBlobUsedWordBytes > room)
        return S_FALSE;
    TakeBuffer(heap, blob, static_cast<uint32_t>(std::max(size, 0)));
    return S_OK;
}

HRESULT BlockDataBase::GetBlob(int32_t* size, SampleBlob** blob)
{
    SampleBlob* held = Blob();
    if (size)
        *size = held ? static_cast<int32_t>(held->used + kBlobUsedWordBytes) : 0;
    if (blob)
        *blob = held;
    return held ? S_OK : S_FALSE;
}

HRESULT BlockDataBase::GetPackingLevel(int32_t* level)
{
    if (!level)
        return E_POINTER;
    *level = kBlockPackingLevel;
    return S_OK;
}

HRESULT BlockDataBase::CommitBlob(VARIANT_BOOL flush)
{
    if (!m_heap)
        return S_FALSE;
    SampleBlob* blob = Blob();
    if (!blob)
        return S_OK;
    // Brought up to date before the flush, because AttachBlob refuses a blob whose check word does
    // not match its used word.
    blob->check = BlobCheckOf(blob->used);
    if (!flush)
        return S_OK;
    const HRESULT hr = m_heap->FlushBlock(blob, blob->used + kBlobUsedWordBytes);
    // A heap that has no flush counts as success.
    return hr == E_NOTIMPL ? S_OK : hr;
}

HRESULT BlockDataBase::SetSource(IUnknown* source)
{
    m_source = source;
    return S_OK;
}

HRESULT BlockDataBase::GetSource(IUnknown** source)
{
    if (!source)
        return E_POINTER;
    return m_source.CopyTo(source);
}

HRESULT BlockDataBase::UsePlaceholderBuffer()
{
    // Has to come before m_heap is cleared, since the old buffer is freed through it. The
    // placeholder is then taken without a heap, which keeps DropBuffer from ever freeing it.
    DropBuffer();
    m_heap = nullptr;
    m_record = nullptr;
    SampleBlob* placeholder = PlaceholderBlob();
    if (!placeholder)
        return E_OUTOFMEMORY;
    TakeBuffer(nullptr, placeholder, placeholder->used + kBlobUsedWordBytes);
    return S_OK;
}

HRESULT BlockDataBase::SetHeaderAndRange(const BlockHeader* header, const FloatRange* range)
{
    if (!header || !range)
        return E_POINTER;
    m_header = *header;
    m_range = *range;
    return S_OK;
}

HRESULT BlockDataBase::GetSampleSpan(void** first, void** end)
{
    uint8_t* samples = MutableSamples();
    if (first)
        *first = samples;
    // One past the last available sample. Both pointers are set before the result is decided, so
    // they are null when E_FAIL is returned.
    if (end)
        *end = samples ? samples + size_t{AvailableSamples()} * SampleSize() : nullptr;
    if (!samples)
        return E_FAIL;
    return IsLive() ? S_OK : S_FALSE;
}

// Forgets the buffer before handing it back to the heap. One UnlockPage is enough for any number
// of locks, since only the first pinned the page; m_locks itself stays, so the next buffer is
// pinned again.
void BlockDataBase::DropBuffer()
{
    m_extremes = KeptExtremes{};
    void* buffer = m_buffer;
    m_buffer = nullptr;
    m_size = 0;
    if (!buffer || !m_heap)
        return;
    if (m_locks > 0)
        m_heap->UnlockPage(buffer);
    m_heap->Free(buffer);
}

// Replaces the fields without freeing what they held, so callers run DropBuffer first. The
// extremes are reset because they belong to the former samples.
void BlockDataBase::TakeBuffer(IHeap* heap, SampleBlob* blob, uint32_t size)
{
    m_extremes = KeptExtremes{};
    m_heap = heap;
    m_record = KelUtil::AllocationRecordOf(heap);
    m_buffer = blob;
    m_size = size;
    if (!m_heap || !m_buffer)
        return;
    // The heap gets the address of the field, not the pointer in it, so m_buffer is filled
    // beforehand.
    m_heap->AttachOwner(&m_buffer);
    if (m_locks > 0)
        m_heap->LockPage(m_buffer);
}

bool BlockDataBase::AllocateBuffer(IHeap* heap, uint32_t bytes)
{
    // The old buffer goes even if the new one cannot be had, so false means that the block has
    // none.
    DropBuffer();
    if (!heap || bytes < kBlobHeaderBytes)
        return false;
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(bytes));
    if (!blob)
        return false;
    // A new blob starts as a consistent one with no samples: used covers just the overhead and the
    // check word matches it.
    blob->used = kBlobUsedOverhead;
    blob->checksum = 0;
    blob->check = BlobCheckOf(kBlobUsedOverhead);
    blob->flags = 0;
    TakeBuffer(heap, blob, bytes);
    return true;
}
