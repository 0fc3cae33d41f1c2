/*
 * Implements the COM object that keeps a document's settings: it forwards persistence calls to one
 * settings representation and, when set, to a child documents object. Load, InitNew and
 * SaveCompleted leave the current storage in m_storage, and HandsOffStorage drops it. That kept
 * storage matters when no child documents object is set, because SaveChildDocuments then copies
 * the stored child documents from it into the new target. Copy uses the same route to give a
 * duplicate its own child documents.
 */
#include "app/documents/settings/SettingsChildDoc.h"

#include "app/documents/settings/StorageModes.h"
#include "base/errors/Errors.h"

namespace Kymar {

namespace {
constexpr DWORD kTemporaryMode = STGM_DELETEONRELEASE | kReadWriteExclusive; // 0x04000012
constexpr const char16_t* kChildDocuments = u"ChildDocuments";
} // namespace

SettingsChildDoc::SettingsChildDoc(ISettingsRegistrar* programDefaults, IUnknown* unit)
    : m_rep(std::make_unique<KymarSettingsRep>(programDefaults, unit))
{
}

SettingsChildDoc::SettingsChildDoc(std::unique_ptr<KymarSettingsRep> rep) : m_rep(std::move(rep)) {}

Kel::COMPtr<SettingsChildDoc> SettingsChildDoc::Copy(SettingsChildDoc& source, IStorage* storage)
{
    Kel::COMPtr<SettingsChildDoc> copy;
    // The constructor starts the count at one, so Attach takes over that reference without adding
    // another.
    copy.Attach(new SettingsChildDoc(std::make_unique<KymarSettingsRep>(*source.m_rep)));
    Kel::COMPtr<IStorage> target(storage);
    // A source with neither child documents nor a storage has nothing to carry, so its copy stays
    // without a storage.
    if (!target && (source.m_childDocuments || source.m_storage)) {
        // The copy carries the source's child documents in a temporary file of its own.
        const HRESULT hr = StgCreateDocfile(nullptr, kTemporaryMode, 0, target.ClearForOutput());
        if (FAILED(hr))
            throw XKel(Kel::String(u"Attempt to copy settings failed due to storage creation failure."), hr);
    }
    if (target) {
        copy->m_storage = target;
        // Passing FALSE for clearModified leaves the source's modified state alone, since copying
        // is not a save of the source.
        const HRESULT hr = source.SaveChildDocuments(target, FALSE, FALSE);
        if (FAILED(hr))
            throw XKel(Kel::String(u"Attempt to copy settings failed."), hr);
    }
    return copy;
}

HRESULT SettingsChildDoc::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IPersistStorageDocument::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IPersistStorageDocument*>(this);
    AddRef();
    return S_OK;
}

ULONG SettingsChildDoc::Release()
{
    const int32_t left = --m_refs;
    if (left == 0) {
        // Destruction may still cause a paired AddRef and Release on this object. With the count
        // at a large negative value such a pair cannot reach zero again and delete twice.
        m_refs = kDestroying;
        delete this;
    }
    return ULONG(left);
}

HRESULT SettingsChildDoc::GetClassID(GUID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = kSettingsChildDocClassId;
    return S_OK;
}

// S_OK means modified and S_FALSE means unmodified, so callers must compare with S_OK; SUCCEEDED
// is true for both. A failure code from the child documents is reported as S_FALSE.
HRESULT SettingsChildDoc::IsDirty(ULONG)
{
    if (m_rep->IsModified())
        return S_OK;
    if (!m_childDocuments)
        return S_FALSE;
    return m_childDocuments->IsDirty(0) == S_OK ? S_OK : S_FALSE;
}

HRESULT SettingsChildDoc::InitNew(IStorage* storage, ULONG)
{
    m_storage = storage;
    return S_OK;
}

HRESULT SettingsChildDoc::Load(IStorage* storage, ULONG, ULONG flags)
{
    m_storage = storage;
    const bool loaded = m_rep->Load(storage);
    if (m_childDocuments) {
        // The child documents are loaded even after the representation failed, but E_FAIL then
        // hides their result.
        const HRESULT children = m_childDocuments->Load(storage, 0, flags);
        if (loaded)
            return children;
    }
    return loaded ? S_OK : E_FAIL;
}

HRESULT SettingsChildDoc::SaveChildDocuments(IStorage* storage, BOOL flag, BOOL clearModified)
{
    if (m_childDocuments)
        return m_childDocuments->Save(storage, flag, 0, clearModified);
    // Saving into the kept storage needs no copy, and creating the element there with STGM_CREATE
    // would destroy the very data to be copied.
    if (!m_storage || m_storage.get() == storage)
        return S_OK;
    Kel::COMPtr<IStorage> kept;
    // A kept storage without this element simply has no child documents, which counts as success.
    if (FAILED(m_storage->OpenStorage(kChildDocuments, nullptr, kReadExclusive, nullptr, 0, kept.ClearForOutput())))
        return S_OK;
    Kel::COMPtr<IStorage> copy;
    HRESULT hr = storage->CreateStorage(kChildDocuments, kReadWriteExclusive | STGM_CREATE, 0, 0,
                                        copy.ClearForOutput());
    if (FAILED(hr))
        return hr;
    hr = kept->CopyTo(0, nullptr, nullptr, copy);
    if (SUCCEEDED(hr))
        copy->Commit(STGC_DEFAULT);
    return hr;
}

HRESULT SettingsChildDoc::Save(IStorage* storage, BOOL flag, ULONG, BOOL clearModified)
{
    const bool saved = m_rep->Save(storage);
    if (saved && clearModified)
        m_rep->SetModified(false);
    // The child documents are written even if the representation failed to save; E_FAIL still wins
    // in the result.
    const HRESULT children = SaveChildDocuments(storage, flag, clearModified);
    return saved ? children : E_FAIL;
}

HRESULT SettingsChildDoc::SaveCompleted(IStorage* storage, ULONG)
{
    HRESULT hr = S_OK;
    if (m_childDocuments)
        hr = m_childDocuments->SaveCompleted(storage, 0);
    // A null storage means that the kept one stays in use.
    if (storage)
        m_storage = storage;
    return hr;
}

HRESULT SettingsChildDoc::HandsOffStorage(ULONG)
{
    HRESULT hr = S_OK;
    if (m_childDocuments)
        hr = m_childDocuments->HandsOffStorage(0);
    // Until a storage is given again, SaveChildDocuments has no source to copy from and returns
    // S_OK without writing, unless a child documents object is set.
    m_storage.Reset();
    return hr;
}

} // namespace Kymar
