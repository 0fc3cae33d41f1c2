#pragma once
// The settings part of a recording document: it owns one settings representation and
// stores it, with the document's child documents, in the storage "Settings" of a data file
// or settings file.
#include <memory>

#include "app/documents/settings/SettingsRep.h"
#include "base/containers/SmartPtr.h"
#include "framework/interfaces/DocumentInterfaces.h"

namespace Kymar {

inline constexpr CLSID kSettingsChildDocClassId = MakeGuid("E40BE0BD-0AFF-4BE3-9B9E-57439AECDF41");
inline constexpr const char16_t* kSettingsStorageName = u"Settings";

class SettingsChildDoc final : public IPersistStorageDocument {
public:
    // Count value while the object destroys itself.
    static constexpr int32_t kDestroying = int32_t(0xC0000001u);

    // One reference, held by the caller.
    SettingsChildDoc(ISettingsRegistrar* programDefaults, IUnknown* unit);
    // A copy of the source; its child documents travel in the storage given or, without
    // one, in a temporary compound file that is deleted on release. Throws XKel.
    static Kel::COMPtr<SettingsChildDoc> Copy(SettingsChildDoc& source, IStorage* storage);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override;

    HRESULT GetClassID(GUID* classId) override;
    HRESULT IsDirty(ULONG index = 0) override;
    HRESULT InitNew(IStorage* storage, ULONG index = 0) override;
    HRESULT Load(IStorage* storage, ULONG reserved, ULONG flags) override;
    HRESULT Save(IStorage* storage, BOOL flag, ULONG reserved, BOOL clearModified) override;
    HRESULT SaveCompleted(IStorage* storage, ULONG index = 0) override;
    HRESULT HandsOffStorage(ULONG index = 0) override;

    void SetChildDocuments(IPersistStorageDocument* childDocuments) { m_childDocuments = childDocuments; }
    IPersistStorageDocument* ChildDocuments() const { return m_childDocuments.get(); }
    void SetModified(bool modified) { m_rep->SetModified(modified); }
    KymarSettingsRep& Rep() { return *m_rep; }
    IStorage* KeptStorage() const { return m_storage.get(); }

private:
    SettingsChildDoc(std::unique_ptr<KymarSettingsRep> rep);
    ~SettingsChildDoc() = default;
    // The child documents into a storage: through the set ones, else a copy of the kept
    // storage's "ChildDocuments".
    HRESULT SaveChildDocuments(IStorage* storage, BOOL flag, BOOL clearModified);

    int32_t m_refs = 1;
    std::unique_ptr<KymarSettingsRep> m_rep;
    Kel::COMPtr<IStorage> m_storage;
    Kel::COMPtr<IPersistStorageDocument> m_childDocuments;
};

} // namespace Kymar
