#pragma once
// The base of the process's sample heaps: the interface's identity and counting (a heap is
// a static object that no Release destroys) and the defaults of the optional operations.
#include <cstdint>

#include "app/data/interfaces/IHeap.h"

class Heap : public IHeap {
public:
    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap() override = default;

    // Answers IHeap only.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    // The count before the call; the heap stays.
    ULONG Release() override;

    HRESULT IsDiscardable(VARIANT_BOOL* discardable) override;
    HRESULT GetFolder(Kel::String* folder) override;

protected:
    bool m_discardable = false;

private:
    ULONG m_refs = 0;
};

namespace KelUtil {

// What a heap knows of an allocation's size, beside the interface: a block takes the
// room of its blob from it.
class AllocationRecord {
public:
    // The bytes usable at data, as the heap recorded them.
    virtual uint32_t RecordedSize(const void* data) const = 0;

protected:
    ~AllocationRecord() = default;
};

inline constexpr int64_t kNoRecord = -1;
// The recorded size of an allocation of heap, or kNoRecord when the heap keeps none.
int64_t RecordedAllocationSize(IHeap* heap, const void* data);
// The heap's record of its allocations; null when it keeps none. Holders of a heap that ask
// often look it up once.
const AllocationRecord* AllocationRecordOf(IHeap* heap);

} // namespace KelUtil
