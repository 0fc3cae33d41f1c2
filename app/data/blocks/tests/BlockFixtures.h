#pragma once
// Blocks made for tests: a kind, a header and samples appended into a buffer of a heap,
// a heap that counts what blocks ask of it and one with no room left.
#include <cstring>
#include <vector>

#include "app/data/blocks/BlockDataBase.h"
#include "app/data/blocks/BlockFactory.h"
#include "app/data/heaps/ProcessHeaps.h"
#include "app/data/heaps/StdHeap.h"
#include "base/containers/SmartPtr.h"

namespace block_test {

// A standard heap that counts the page locks and frees it is asked for.
class CountingHeap final : public Heap, public KelUtil::AllocationRecord {
public:
    void* Alloc(ULONG size) override { return m_heap.Alloc(size); }
    void Free(void* data) override
    {
        if (data)
            ++frees;
        m_heap.Free(data);
    }
    HRESULT IsFull() override { return 0; }
    HRESULT GetStatus(HeapStatus* status) override { return m_heap.GetStatus(status); }
    HRESULT IsDiscardable(VARIANT_BOOL* discardable) override
    {
        *discardable = ToVariantBool(discardableAnswer);
        return S_OK;
    }
    void* AttachOwner(void** owner) override
    {
        ++owners;
        return *owner;
    }
    void* LockPage(void* data) override
    {
        ++pins;
        return data;
    }
    void UnlockPage(void*) override { --pins; }
    HRESULT GetOffset(void*, int32_t*) override { return E_NOTIMPL; }
    HRESULT FlushFile(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT FlushBlock(void*, ULONG count) override
    {
        flushed += count;
        return S_OK;
    }
    uint32_t RecordedSize(const void* data) const override { return m_heap.RecordedSize(data); }

    int frees = 0;
    int pins = 0;
    int owners = 0;
    ULONG flushed = 0;
    bool discardableAnswer = false;

private:
    StdHeap m_heap;
};

// A heap with no room left, as a full disk buffer: every allocation fails.
class FullHeap final : public Heap {
public:
    void* Alloc(ULONG) override { return nullptr; }
    void Free(void*) override {}
    HRESULT IsFull() override { return 1; }
    HRESULT GetStatus(HeapStatus*) override { return E_NOTIMPL; }
    void* AttachOwner(void** owner) override { return owner ? *owner : nullptr; }
    void* LockPage(void* data) override { return data; }
    void UnlockPage(void*) override {}
    HRESULT GetOffset(void*, int32_t*) override { return E_NOTIMPL; }
    HRESULT FlushFile(VARIANT_BOOL) override { return S_OK; }
    HRESULT FlushBlock(void*, ULONG) override { return S_OK; }
};

inline BlockHeader HeaderOf(double samplesPerTick, double sampleOffset = 0)
{
    BlockHeader header;
    header.samplesPerTick = samplesPerTick;
    header.sampleOffset = sampleOffset;
    return header;
}

// A fresh blob {12, 0, -12, 0} from the heap with room for the samples and the spare slot.
inline SampleBlob* NewBlob(IHeap* heap, uint32_t samples, uint32_t sampleSize)
{
    auto* blob = static_cast<SampleBlob*>(heap->Alloc(kBlobHeaderBytes + (samples + 1) * sampleSize));
    blob->used = kBlobUsedOverhead;
    blob->checksum = 0;
    blob->check = -static_cast<int32_t>(kBlobUsedOverhead);
    blob->flags = 0;
    return blob;
}

inline uint32_t SampleSizeOf(uint32_t kind) { return kind == kBlockKindFloat ? 4 : 2; }

// An empty block of the kind with an empty buffer of room samples.
inline Kel::COMPtr<IBlockData> EmptyBlock(uint32_t kind, const BlockHeader& header, uint32_t room,
                                          IHeap* heap = &KelUtil::TheStdHeap())
{
    Kel::COMPtr<IBlockData> block;
    CreateBlock(kind, &header, block.ClearForOutput());
    const uint32_t size = SampleSizeOf(kind);
    block->AttachBlob(heap, kBlobHeaderBytes + (room + 1) * size, NewBlob(heap, room, size), VARIANT_FALSE);
    return block;
}

// A block holding the samples, appended at its samples per tick (ticks to cover them).
template <typename Sample>
Kel::COMPtr<IBlockData> BlockWith(uint32_t kind, const std::vector<Sample>& samples, const BlockHeader& header,
                                  uint32_t ticks, IHeap* heap = &KelUtil::TheStdHeap())
{
    Kel::COMPtr<IBlockData> block = EmptyBlock(kind, header, static_cast<uint32_t>(samples.size()), heap);
    uint32_t appended = 0;
    block->AppendSamples(ticks, sizeof(Sample), samples.data(), VARIANT_FALSE, &appended);
    return block;
}

template <typename Sample>
Kel::COMPtr<IBlockData> BlockWith(uint32_t kind, const std::vector<Sample>& samples)
{
    return BlockWith(kind, samples, HeaderOf(1.0), static_cast<uint32_t>(samples.size()));
}

template <typename Sample>
std::vector<Sample> StoredSamples(IBlockData* block)
{
    SampleBlob* blob = nullptr;
    block->GetBlob(nullptr, &blob);
    if (!blob)
        return {};
    const size_t count = (blob->used - kBlobUsedOverhead) / sizeof(Sample);
    const auto* first = reinterpret_cast<const Sample*>(reinterpret_cast<const uint8_t*>(blob) + kBlobHeaderBytes);
    return std::vector<Sample>(first, first + count);
}

inline uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace block_test
