#pragma once
// The state of a sample block and the operations that do not depend on the sample type:
// lifetime (plain reference and lock counts; a block lives while either is held), the
// header, the cached range, the blob and its heap, and the source set by the segment code.
//
// The blob is always reached through m_buffer, the variable registered with the blob's
// heap: a discard heap that takes the page back clears it.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "app/data/heaps/Heap.h"
#include "app/data/interfaces/IBlockData.h"
#include "base/containers/SmartPtr.h"

class BlockDataBase : public IBlockData {
public:
    BlockDataBase(const BlockDataBase&) = delete;
    BlockDataBase& operator=(const BlockDataBase&) = delete;

    // Answers IUnknown, IBlockData and IMemBytes.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Lock() override;
    HRESULT Unlock() override;
    HRESULT DiscardBuffer() override;
    HRESULT GetLockCount() override { return m_locks; }
    HRESULT GetRefCount() override { return m_refs; }
    HRESULT GetKind(uint32_t* kind) override;
    HRESULT Write(IBinOutStream* stream) override;
    HRESULT SetHeader(const BlockHeader* header) override;
    HRESULT GetHeader(BlockHeader* header) override;
    HRESULT GetSamplesPerTick(double* samplesPerTick) override;
    HRESULT SetSamplesPerTick(double samplesPerTick) override;
    HRESULT TickToSample(double tick, double* sample) override;
    HRESULT SampleToTick(double sample, double* tick) override;
    HRESULT GetTickCount(uint32_t* ticks) override;
    HRESULT SetTickCount(uint32_t ticks) override;
    HRESULT SetFlags(uint32_t bits) override;
    HRESULT ClearFlags(uint32_t bits) override;
    HRESULT MakeUnique(IBlockData** unique) override;
    HRESULT HasBuffer(VARIANT_BOOL* has) override;
    HRESULT ReleaseBufferIfKept(VARIANT_BOOL flag) override;
    HRESULT GetBlobSizeForTicks(int32_t ticks, int32_t* size) override;
    HRESULT AttachBlob(IHeap* heap, int32_t size, SampleBlob* blob, VARIANT_BOOL checkLength) override;
    HRESULT GetBlob(int32_t* size, SampleBlob** blob) override;
    HRESULT GetPackingLevel(int32_t* level) override;
    HRESULT CommitBlob(VARIANT_BOOL flush) override;
    HRESULT SetSource(IUnknown* source) override;
    HRESULT GetSource(IUnknown** source) override;
    HRESULT UsePlaceholderBuffer() override;
    HRESULT SetHeaderAndRange(const BlockHeader* header, const FloatRange* range) override;
    HRESULT GetSampleSpan(void** first, void** end) override;

    // The trace enumerators (TraceFactories.cpp).
    HRESULT CreatePolyLineEnum(int32_t kind, double ticksPerColumn, double start, const double* scaling,
                               IPolyLineEnum** out) override;
    HRESULT ContinuePolyLine(IPolyLineEnum* enumerator) override;
    HRESULT CreateMeanPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num, int32_t den,
                              int64_t firstPixel, int32_t record, int64_t endPixel, const double* scaling,
                              VARIANT_BOOL live, int32_t reserved, IEnumFloatPixEx** out) override;
    HRESULT CreateMinMaxPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num, int32_t den,
                                int64_t firstPixel, int32_t record, int64_t endPixel, const double* scaling,
                                VARIANT_BOOL live, int32_t kind, int32_t* made, IEnumPairFloatPixEx** out) override;
    HRESULT CreatePixPolyLineEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num, int32_t den,
                                  int64_t firstPixel, int32_t record, int64_t endPixel, const double* scaling,
                                  VARIANT_BOOL live, int32_t kind, IPolyLineEnumEx** out) override;
    HRESULT CreateTripleEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t num, int32_t den,
                             int64_t firstPixel, int32_t record, int64_t endPixel, const double* scaling,
                             VARIANT_BOOL live, int32_t policy, IEnumTripleFloatPixEx** out) override;
    HRESULT CreateMinMaxMeanPixEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t qNum,
                                    int32_t qDen, int32_t num, int32_t den, int64_t firstPixel, int32_t record,
                                    int64_t endPixel, const double* scaling, VARIANT_BOOL live, int32_t policy,
                                    IEnumTripleFloatPixEx** out) override;
    HRESULT CreateRecordEnum(IKymarData2* recording, int32_t flags, int32_t channel, int32_t firstSample,
                             int32_t record, int32_t endSample, const double* scaling, VARIANT_BOOL live,
                             IEnumFloatEx** out) override;

    // For the value enumerators, which read the locked blob in place.
    const BlockHeader& Header() const { return m_header; }
    bool IsLive() const { return (m_header.flags & kBlockLiveBit) != 0; }
    const uint8_t* SampleBytes() const { return MutableSamples(); }
    // The samples that can be read now: the counted ones that lie inside the blob. Inline: the
    // value enumerators ask at every read.
    uint32_t AvailableSamples() const { return std::min(m_header.sampleCount, UsedSamples()); }
    bool HoldsBuffer() const { return m_buffer != nullptr; }
    IHeap* BufferHeap() const { return m_heap.get(); }

    // The kind's facts.
    virtual uint32_t Kind() const = 0;
    virtual uint32_t SampleSize() const = 0;
    virtual int32_t MaxBlobUsed() const = 0;

    // An empty range: both fields hold the no-value marker.
    static FloatRange EmptyRange();
    static bool IsEmptyRange(const FloatRange& range);

protected:
    BlockDataBase();
    ~BlockDataBase() override;

    SampleBlob* Blob() const { return static_cast<SampleBlob*>(m_buffer); }
    uint8_t* MutableSamples() const { return m_buffer ? static_cast<uint8_t*>(m_buffer) + kBlobHeaderBytes : nullptr; }
    // The bytes that belong to the blob: the heap's record of its allocation, else its size.
    uint32_t Capacity() const
    {
        if (!m_buffer)
            return 0;
        return m_record ? m_record->RecordedSize(m_buffer) : m_size;
    }
    // Used samples of the blob, cut to what the blob's allocation can hold.
    uint32_t UsedSamples() const
    {
        const SampleBlob* blob = Blob();
        if (!blob || blob->used < kBlobUsedOverhead)
            return 0;
        const uint32_t capacity = Capacity();
        const uint32_t room = capacity > kBlobHeaderBytes ? capacity - kBlobHeaderBytes : 0;
        // The kind's sample size is asked once (readers on other threads may ask too); the
        // smaller byte count divided once, by a shift for the sizes of every kind.
        uint32_t size = m_sampleSize.load(std::memory_order_relaxed);
        if (size == 0) {
            size = SampleSize();
            m_sampleSize.store(size, std::memory_order_relaxed);
        }
        const uint32_t bytes = std::min(blob->used - kBlobUsedOverhead, room);
        return size != 0 && (size & (size - 1)) == 0 ? bytes >> std::countr_zero(size) : bytes / size;
    }

    // Gives the blob back to its heap (unpinning it first when locked) and keeps none.
    void DropBuffer();
    // Takes a blob of heap (or none) as the buffer: registers its owner variable with the
    // heap and pins it when the block is locked.
    void TakeBuffer(IHeap* heap, SampleBlob* blob, uint32_t size);
    // A new blob {12, 0, -12, 0} from heap with room for the given bytes; false without one.
    bool AllocateBuffer(IHeap* heap, uint32_t bytes);
    void SetBufferSize(uint32_t size) { m_size = size; }
    // The shared blob of this kind's placeholder samples.
    virtual SampleBlob* PlaceholderBlob() const = 0;

    BlockHeader m_header;
    FloatRange m_range = EmptyRange();
    // The extremes (in values, before the no-value rule of an empty range) of the blob's first
    // count samples, kept by the appends so that a growing block is not read again on each.
    struct KeptExtremes {
        const void* blob = nullptr;
        uint32_t count = 0;
        FloatRange range;
    };
    KeptExtremes m_extremes;

private:
    void Destroy();

    mutable std::atomic<uint32_t> m_sampleSize{0};
    int32_t m_refs = 1;
    int32_t m_locks = 0;
    void* m_buffer = nullptr;
    uint32_t m_size = 0;  // used + 4 once known
    Kel::COMPtr<IHeap> m_heap;
    // The heap's allocation record, looked up when the heap is set: every read of the
    // block's size asks it.
    const KelUtil::AllocationRecord* m_record = nullptr;
    Kel::COMPtr<IUnknown> m_source;
};
