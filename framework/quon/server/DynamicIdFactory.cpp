/*
 * Gives each GUID a small dense number and maps the number back, so that the family part of a
 * dynamic QuonId can be printed as its GUID. Chained hash buckets lead from GUID to id, and m_ids,
 * indexed by id, leads back. Both point into m_pool, from which no entry is removed, so an id
 * keeps its meaning for the life of the factory.
 */
#include "framework/quon/server/DynamicIdFactory.h"

#include <cstdio>

#include "base/errors/Errors.h"

namespace Quon {

DynamicIdFactoryImpl::DynamicIdFactoryImpl(IUnknown* outer) : ServicePart(outer)
{
    m_ids.reserve(32);
    unsigned short nullId = 0;
    // Runs while m_ids is still empty, so the null GUID takes index 0 and the first other GUID
    // gets 1.
    GetDynamicId(&GUID_NULL, &nullId);
}

HRESULT DynamicIdFactoryImpl::GetDynamicId(const GUID* guid, unsigned short* id)
{
    if (!guid || !id)
        return E_POINTER;
    Entry*& head = m_buckets[guid->Data1 % kBuckets];
    for (Entry* e = head; e; e = e->next) {
        if (e->guid == *guid) {
            *id = e->id;
            return S_OK;
        }
    }
    // The next id would fall into the fixed families.
    if (m_ids.size() >= kMaxDynamicIds) {
        *id = 0;
        return E_FAIL;
    }
    return Kel::GuardedCall([&] {
        m_ids.reserve(m_ids.size() + 1); // nothing is linked in before both tables can take the entry
        Entry& entry = m_pool.emplace_back();
        entry.guid = *guid;
        // The id is the index that push_back fills below: with three GUIDs known, the new one gets
        // 3.
        entry.id = static_cast<DynId>(m_ids.size());
        entry.next = head;
        head = &entry;
        m_ids.push_back(&entry.guid);
        *id = entry.id;
        return S_OK;
    });
}

HRESULT DynamicIdFactoryImpl::GetGuid(unsigned short id, const GUID** ppGuid)
{
    if (!ppGuid)
        return E_POINTER;
    if (id >= m_ids.size()) {
        *ppGuid = nullptr;
        return E_FAIL;
    }
    *ppGuid = m_ids[id];
    return S_OK;
}

// The caller owns the returned BSTR and frees it with SysFreeString.
HRESULT DynamicIdFactoryImpl::ConvertQuonIDToString(TQuonId quonid, BSTR* str)
{
    if (!str)
        return E_POINTER;
    *str = nullptr;
    return Kel::GuardedCall([&] {
        const std::u16string text = Utf8ToUtf16(QuonIdText(*this, quonid));
        *str = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *str ? S_OK : E_OUTOFMEMORY;
    });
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
    // A family without a GUID still yields text: family 5 with number 10 gives "{{unknown} (5), a}
    // ".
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
