#pragma once
// The full writer of the persisted-object stream: type identifiers numbered per family,
// object records with check words, and the object and extension tables at the end.
#include <unordered_map>
#include <vector>

#include "base/persist/BinStream.h"
#include "base/persist/ObjectMap.h"
#include "base/persist/PersistServices.h"

namespace Kel {

class BinOutStreamImpl : public BinOStream {
public:
    // With `append` the stream's existing data and tables are kept and new data goes
    // where the old tables stood.
    BinOutStreamImpl(std::streambuf* buffer, bool ownsBuffer, bool append,
                     const PersistServices& services = DefaultPersistServices());
    ~BinOutStreamImpl() override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // Only counts; the owner deletes the stream (the COM writers delete themselves).
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Reset() override;
    HRESULT WriteDynId(unsigned short id) override;
    HRESULT WriteQuonId(TQuonId id) override;
    HRESULT WriteObject(IPersistObject* obj) override;
    HRESULT WriteSharedObject(IPersistObject* obj) override;
    HRESULT QueryWriteObject(IUnknown* obj) override;
    HRESULT QueryWriteSharedObject(IUnknown* obj) override;
    HRESULT WriteKelString(IAutoKelString* str) override;

    // Writes the tables behind the data and points the header at them. The write
    // position stays at the end of the data, so that later writes replace the tables
    // and a further Flush writes them again behind the new data.
    void Flush() override;
    void Restart() override;

    HRESULT WriteString(const Kel::String& text);
    const ObjectMap& Objects() const { return m_map; }

protected:
    ULONG m_refs = 0;

private:
    static constexpr uint32_t kMaxFamilies = 32766;

    void Append();
    void WriteGuid(const GUID& guid);
    uint32_t ExtensionOf(TQuonId type);
    uint32_t ExtensionNamed(const Kel::String& name);
    HRESULT WriteRecord(IPersistObject* obj, IUnknown* identity);

    COMPtr<IObjectFactory> m_factory;
    COMPtr<IDynamicIdFactory> m_dynamicIds;
    ObjectMap m_map;
    std::unordered_map<DynId, uint32_t> m_families;
    std::vector<DynId> m_familyOrder;
    // A reader appends every inline GUID it meets to its table, but skips the records
    // it cannot load; so a family number is only certain while every GUID written so
    // far lay outside records. After the first GUID inside a record (or a kept record,
    // whose bytes may hold some), and in an appended part (which cannot know how the
    // older data numbered its families), families not yet numbered are written inline
    // every time. Inside records every family is written inline, numbered or not.
    bool m_numbering = true;
    unsigned m_recordDepth = 0;
};

} // namespace Kel
