/*
 * Gives each GUID a short numeric id and turns ids back into GUIDs. GetDynamicId looks the GUID up
 * in hashed chains and adds it on first sight; its id is its position in ids_, so GetGuid is a
 * plain index. Nothing here removes an entry, so an id keeps its meaning once given. QuonIdText
 * uses GetGuid to print the family of a non-fixed id.
 */
#include "framework/server/DynamicIdFactory.h"

#include <cstdio>

namespace Quon {

DynamicIdFactoryImpl::DynamicIdFactoryImpl(IUnknown* outer) : ServicePart(outer)
{
    ids_.reserve(32);
    // The null GUID is entered first and so takes id 0, the same value GetDynamicId stores when it
    // runs out of ids.
    unsigned short nullId = 0;
    GetDynamicId(&GUID_NULL, &nullId);
}

HRESULT DynamicIdFactoryImpl::GetDynamicId(const GUID* guid, unsigned short* id)
{
    if (!guid || !id)
        return E_POINTER;
    Entry*& head = buckets_[guid->Data1 % kBuckets];
    for (Entry* e = head; e; e = e->next) {
        if (e->guid == *guid) {
            *id = e->id;
            return S_OK;
        }
    }
    // The next id would fall into the fixed families.
    if (ids_.size() >= kMaxDynamicIds) {
        *id = 0;
        return E_FAIL;
    }
    // The chains and ids_ keep pointers into the pool, so its elements must not move when it
    // grows.
    Entry& entry = pool_.emplace_back();
    entry.guid = *guid;
    // Taken before the push_back below, so that the id equals the index: with only the null GUID
    // present, the next one gets 1.
    entry.id = static_cast<DynId>(ids_.size());
    entry.next = head;
    head = &entry;
    ids_.push_back(&entry.guid);
    *id = entry.id;
    return S_OK;
}

HRESULT DynamicIdFactoryImpl::GetGuid(unsigned short id, const GUID** ppGuid)
{
    if (!ppGuid)
        return E_POINTER;
    if (id >= ids_.size()) {
        *ppGuid = nullptr;
        return E_FAIL;
    }
    *ppGuid = ids_[id];
    return S_OK;
}

HRESULT DynamicIdFactoryImpl::ConvertQuonIDToString(TQuonId quonid, BSTR* str)
{
    if (!str)
        return E_POINTER;
    std::u16string text = Utf8ToUtf16(QuonIdText(*this, quonid));
    *str = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *str ? S_OK : E_OUTOFMEMORY;
}

std::string QuonIdText(IDynamicIdFactory& ids, TQuonId id)
{
    char buffer[512];
    const unsigned family = FamilyOf(id);
    const unsigned number = NumberOf(id);
    if (IsFixed(id)) {
        std::snprintf(buffer, sizeof buffer, "{%x, %x} ", family, number);
        return buffer;
    }
    const GUID* guid = nullptr;
    if (FAILED(ids.GetGuid(static_cast<unsigned short>(family), &guid)) || !guid) {
        std::snprintf(buffer, sizeof buffer, "{{unknown} (%x), %x} ", family, number);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "{{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X} (%x), %x} ",
                  guid->Data1, guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2],
                  guid->Data4[3], guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7], family, number);
    return buffer;
}

} // namespace Quon
