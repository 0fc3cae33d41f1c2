#pragma once
// The full reader of the persisted-object stream: tables, type identifiers, strings and
// objects. Damage is never thrown out of the COM face: the read returns the system's
// code and the stream takes its failed state, which skipping a bad record clears.
#include <vector>

#include "base/persist/BinStream.h"
#include "base/persist/KeptRecord.h"
#include "base/persist/ObjectMap.h"
#include "base/persist/PersistServices.h"

namespace Kel {

class BinInStreamImpl : public BinIStream, public IKeptRecordSource {
public:
    BinInStreamImpl(std::streambuf* buffer, bool ownsBuffer, const PersistServices& services = DefaultPersistServices());
    ~BinInStreamImpl() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    // Returns the count before the decrement; the owner deletes the stream.
    ULONG Release() override;

    HRESULT Reset() override;
    HRESULT ReadDynId(unsigned short* id) override;
    HRESULT ReadQuonId(TQuonId* id) override;
    HRESULT ReadObject(IUnknown** obj) override;
    HRESULT ReadObjectAndQuery(const GUID* riid, void** obj) override;
    HRESULT ReadSharedObject(IUnknown** obj) override;
    HRESULT ReadSharedObjectAndQuery(const GUID* riid, void** obj) override;
    HRESULT ReadKelString(IAutoKelString** str) override;
    HRESULT TakeUnknownRecord(IPersistObject** record) override;

    // A string in the stream's form for its version.
    HRESULT ReadString(Kel::String& text);

    const ObjectMap& Objects() const { return m_map; }
    // S_OK, or why the header or the tables were refused (the stream is then unusable).
    HRESULT OpenResult() const { return m_openResult; }

private:
    static constexpr unsigned kMaxRecordDepth = 200;

    void Open();
    void ReadClassIdTable();
    void ReadObjectTables();
    HRESULT Damage(HRESULT code);
    uint64_t Remaining();
    bool ReadGuid(GUID& guid);
    HRESULT ReadQuonIdValue(TQuonId* id);
    HRESULT ReadAnyObject(bool shared, IPersistObject** object);
    HRESULT ReadRecord(uint32_t index, IPersistObject** object);
    HRESULT ReadBackReference(uint32_t index, IPersistObject** object);
    HRESULT Query(HRESULT hr, IPersistObject* object, const GUID* riid, void** obj);
    HRESULT KeepRecord(uint32_t index, IPersistObject** record);
    HRESULT KeepParts(uint32_t index, std::vector<KeptRecordPart>& parts);

    ULONG m_refs = 0;
    COMPtr<IObjectFactory> m_factory;
    COMPtr<IDynamicIdFactory> m_dynamicIds;
    ObjectMap m_map;
    std::vector<DynId> m_dynIds;
    uint64_t m_dataStart = 0;
    uint64_t m_size = UINT64_MAX;
    HRESULT m_openResult = S_OK;
    // The first damage met since the state was last good.
    HRESULT m_damage = S_OK;
    unsigned m_depth = 0;
    static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
    // The record that the last object read skipped for want of its class.
    uint32_t m_lastUnknown = kNoRecord;
    // Object-table indexes in position order, made when a record is first kept.
    std::vector<uint32_t> m_byPosition;
};

} // namespace Kel
