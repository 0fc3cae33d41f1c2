#pragma once
// A heap of sample buffers. Four heaps answer it: the standard heap (C run-time memory),
// the discard heap (buffers that may vanish and be read again from their file), the
// size-class heap over memory regions and the persistent heap over the buffer file.
#include <cstdint>

#include "platform/com/Unknown.h"

namespace Kel {
class String;
}

// Heap types, as the recording hands the process's heaps out.
inline constexpr uint32_t kHeapTypeDiscard = 1;
inline constexpr uint32_t kHeapTypePersistent = 2;
inline constexpr uint32_t kHeapTypeStandard = 3;

struct HeapStatus {
    uint32_t type = 0;
    uint32_t used = 0;
    uint32_t available = 0;
    uint32_t total = 0;
};

struct IHeap : IUnknown {
    static constexpr IID iid = MakeGuid("F4F44240-5410-11D2-81CF-00C0DFE13362");

    // A buffer of at least size bytes, or null.
    virtual void* Alloc(ULONG size) = 0;
    // Returns a buffer; null is ignored.
    virtual void Free(void* data) = 0;
    // 1 when the heap could not grow at its last attempt, 0 otherwise.
    virtual HRESULT IsFull() = 0;
    virtual HRESULT GetStatus(HeapStatus* status) = 0;
    // Whether buffers may vanish (their page taken back by the heap).
    virtual HRESULT IsDiscardable(VARIANT_BOOL* discardable) = 0;
    // Records the variable that holds a buffer's data pointer, so that a heap that takes
    // the buffer back can clear it; returns that data pointer.
    virtual void* AttachOwner(void** owner) = 0;
    // Pins the buffer's page against being taken back; returns the pointer.
    virtual void* LockPage(void* data) = 0;
    virtual void UnlockPage(void* data) = 0;
    // The buffer's offset in the heap's file.
    virtual HRESULT GetOffset(void* data, int32_t* offset) = 0;
    virtual HRESULT FlushFile(VARIANT_BOOL flag) = 0;
    virtual HRESULT FlushBlock(void* data, ULONG count) = 0;

protected:
    // The deleting destructor's slot; the process's heaps are never deleted by a caller.
    virtual ~IHeap() = default;

public:
    // The folder of the heap's file; E_NOTIMPL with an empty string for heaps without one.
    virtual HRESULT GetFolder(Kel::String* folder) = 0;
};
