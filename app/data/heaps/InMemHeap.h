#pragma once
// A size-class allocator over memory regions handed to it; the base of the persistent
// heap. Class k (0 to 9) is a slot of 256 x 2^k bytes; an allocation of class k is handed
// out at slot start + 8k, so the class travels in bits 3-7 of the address and Free needs
// no lookup. Free extents are kept by their end address and merge with their neighbours.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "app/data/heaps/Heap.h"

namespace KelUtil {

class InMemHeap : public Heap, public AllocationRecord {
public:
    static constexpr uint32_t kSlotUnit = 256;
    static constexpr int kClasses = 10;
    static constexpr uint32_t kClassOffset = 8;  // bytes per class of the returned address
    static constexpr uint32_t kGrowBytes = 0x800000;

    InMemHeap() = default;
    ~InMemHeap() override;

    void* Alloc(ULONG size) override;
    void Free(void* data) override;
    HRESULT IsFull() override { return E_NOTIMPL; }
    HRESULT GetStatus(HeapStatus*) override { return E_NOTIMPL; }
    HRESULT IsDiscardable(VARIANT_BOOL* discardable) override;
    void* AttachOwner(void** owner) override { return owner ? *owner : nullptr; }
    void* LockPage(void* data) override { return data; }
    void UnlockPage(void*) override {}
    // Writes nothing; the persistent heap answers the file offset.
    HRESULT GetOffset(void*, int32_t*) override { return S_OK; }
    HRESULT FlushFile(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT FlushBlock(void*, ULONG) override { return E_NOTIMPL; }

    // The class's own operations, after the interface's.
    virtual int32_t GetMaxAllocSize();  // 131000: 128 KiB less the offset of class 9
    virtual int32_t GetMaxOverhead();   // 72
    // Adds memory: S_OK when it did. The base commits 8 MiB of its own.
    virtual HRESULT Grow();
    // Hands a region to the heap; the whole 256-byte units inside it become free.
    virtual HRESULT AddRegion(void* start, size_t size);

    // The slot's bytes from the returned address on.
    uint32_t RecordedSize(const void* data) const override;

    size_t BytesAllocated() const { return m_allocated; }
    uint32_t AllocationCount() const { return m_count; }
    // The free extents: end address -> free bytes below it.
    const std::map<uintptr_t, size_t>& FreeExtents() const { return m_free; }

protected:
    // Empties the free-extent map and the counters.
    void ClearExtents();

    std::map<uintptr_t, size_t> m_free;
    size_t m_allocated = 0;
    uint32_t m_count = 0;

private:
    std::vector<void*> m_grown;  // regions the base's Grow committed, released with the heap
};

} // namespace KelUtil
