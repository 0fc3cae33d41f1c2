/*
 * Gives derived heaps their IHeap identity, a plain reference count and fallback answers for
 * optional calls, while two helpers find a heap's allocation record by dynamic_cast, so a heap
 * without that base yields null or kNoRecord.
 */
#include "app/data/heaps/Heap.h"

#include "base/string/KelString.h"

HRESULT Heap::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IHeap::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IHeap*>(this);
    AddRef();
    return S_OK;
}

ULONG Heap::AddRef() { return ++m_refs; }

ULONG Heap::Release()
{
    // At zero the count stays put, so an extra Release cannot wrap the unsigned counter.
    const ULONG before = m_refs;
    if (m_refs > 0)
        --m_refs;
    return before;
}

HRESULT Heap::IsDiscardable(VARIANT_BOOL* discardable)
{
    if (!discardable)
        return E_POINTER;
    *discardable = ToVariantBool(m_discardable);
    return S_OK;
}

HRESULT Heap::GetFolder(Kel::String* folder)
{
    // The string is emptied although the call fails, so no stale folder name is left in it.
    if (folder)
        folder->Empty();
    return E_NOTIMPL;
}

namespace KelUtil {

int64_t RecordedAllocationSize(IHeap* heap, const void* data)
{
    const AllocationRecord* record = AllocationRecordOf(heap);
    return record && data ? int64_t{record->RecordedSize(data)} : kNoRecord;
}

const AllocationRecord* AllocationRecordOf(IHeap* heap) { return dynamic_cast<const AllocationRecord*>(heap); }

} // namespace KelUtil
