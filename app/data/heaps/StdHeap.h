#pragma once
// Sample buffers on the C run-time heap; they stay until freed. Each buffer has a 16-byte
// header in front of its data, {0, 0, requested size, 0}, so that the requested size
// stands 8 bytes before the data, as in the persistent heap.
#include "app/data/heaps/Heap.h"

class StdHeap final : public Heap, public KelUtil::AllocationRecord {
public:
    static constexpr uint32_t kHeaderBytes = 16;

    void* Alloc(ULONG size) override;
    void Free(void* data) override;
    HRESULT IsFull() override { return E_NOTIMPL; }
    // Type 3 with the page-file figures of the memory status (the commit limit).
    HRESULT GetStatus(HeapStatus* status) override;
    HRESULT IsDiscardable(VARIANT_BOOL* discardable) override;
    void* AttachOwner(void** owner) override { return owner ? *owner : nullptr; }
    void* LockPage(void* data) override { return data; }
    void UnlockPage(void*) override {}
    HRESULT GetOffset(void*, int32_t*) override { return E_NOTIMPL; }
    HRESULT FlushFile(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT FlushBlock(void*, ULONG) override { return E_NOTIMPL; }

    uint32_t RecordedSize(const void* data) const override;
};
