#pragma once
// Dense 16-bit ids for GUIDs, handed out in order of first request; the null GUID is 0.
#include <deque>
#include <vector>

#include "framework/interfaces/QuonLib.h"
#include "framework/quon/server/ServicePart.h"

namespace Quon {

class DynamicIdFactoryImpl final : public ServicePart<IDynamicIdFactory> {
public:
    explicit DynamicIdFactoryImpl(IUnknown* outer = nullptr);
    ~DynamicIdFactoryImpl() = default;

    HRESULT GetDynamicId(const GUID* guid, unsigned short* id) override;
    HRESULT GetGuid(unsigned short id, const GUID** ppGuid) override;
    HRESULT ConvertQuonIDToString(TQuonId quonid, BSTR* str) override;

    // The number of ids handed out so far.
    size_t Count() const { return m_ids.size(); }

private:
    static constexpr uint32_t kBuckets = 1023;

    struct Entry {
        Entry* next = nullptr;
        GUID guid;
        DynId id = 0;
    };

    // Entries never move, so the GUID pointers handed out stay valid.
    std::deque<Entry> m_pool;
    std::vector<Entry*> m_buckets = std::vector<Entry*>(kBuckets, nullptr);
    std::vector<const GUID*> m_ids;
};

// The display text of a QuonId: "{8000, a} " for a fixed family, else the family's GUID,
// its dynamic id and the number.
std::string QuonIdText(IDynamicIdFactory& ids, TQuonId id);

} // namespace Quon
