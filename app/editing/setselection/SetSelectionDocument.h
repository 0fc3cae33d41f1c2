#pragma once
// The small child document of a recording document that keeps the set-selection dialog's
// preferences. The framework saves it with the recording's settings through its stream
// face and makes it again from its class when the settings are read.
#include "app/editing/setselection/SetSelectionSettings.h"
#include "framework/client/docview/DocumentClasses.h"
#include "platform/ole/Moniker.h"

namespace SetSelection {

// Marks the settings document among a recording's child documents; it has no operations.
struct IDocInterface : IUnknown {
    static constexpr IID iid = MakeGuid("D6F52E84-B34D-11D3-80C7-005004AD3C53");

protected:
    ~IDocInterface() = default;
};

// The stream face of a document T that has Settings() and counts for it.
template <typename T>
class PersistStreamSettings final : public IPersistStream {
public:
    explicit PersistStreamSettings(T& owner) : m_owner(owner) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid == IUnknown::iid || riid == IPersist::iid || riid == IPersistStream::iid) {
            *object = static_cast<IPersistStream*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_owner.AddRef(); }
    ULONG Release() override { return m_owner.Release(); }
    HRESULT GetClassID(CLSID* classId) override
    {
        if (!classId)
            return E_POINTER;
        *classId = kSelectionFamily;
        return S_OK;
    }
    HRESULT IsDirty() override { return m_owner.Settings().IsModified() ? S_OK : S_FALSE; }
    HRESULT Load(IStream* stream) override { return m_owner.Settings().Load(stream); }
    HRESULT Save(IStream* stream, BOOL clearDirty) override { return m_owner.Settings().Save(stream, clearDirty != 0); }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override
    {
        if (!size)
            return E_POINTER;
        size->QuadPart = 64;
        return S_OK;
    }

private:
    T& m_owner;
};

class Document final : public QuonDocument, public IDocInterface, public IDocumentPersistence {
public:
    static constexpr char16_t kClassName[] = u"SelectionTag Document";

    Document(IUnknown* parent, ULONG value, ICustomDocClass* documentClass);

    HRESULT QueryInterface(REFIID riid, void** object) override { return QuonDocument::QueryInterface(riid, object); }
    ULONG AddRef() override { return QuonDocument::AddRef(); }
    ULONG Release() override { return QuonDocument::Release(); }

    HRESULT CustomDocumentSlot4() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot5() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot6() override { return E_NOTIMPL; }
    HRESULT CustomDocumentSlot7() override { return E_NOTIMPL; }

    // IDocumentPersistence: kind 2 (a stream) only.
    HRESULT PersistenceSlot3() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot4() override { return E_NOTIMPL; }
    HRESULT DocumentClosing() override { return S_OK; }
    HRESULT PersistenceSlot6() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot7() override { return E_NOTIMPL; }
    HRESULT PersistenceSlot8() override { return E_NOTIMPL; }
    HRESULT GetPersistenceObject(ULONG index, ULONG kind, ULONG* value, IUnknown** object) override;

    SetSelection::Settings& Settings() { return m_settings; }
    IPersistStream* StreamFace() { return &m_stream; }

protected:
    void* OwnInterface(REFIID riid) override;

private:
    ~Document() override = default;

    SetSelection::Settings m_settings;
    PersistStreamSettings<Document> m_stream;
};

// The class id of the settings document (its family, number 0).
TQuonId DocumentClassId();
// Registers the document class with the framework's object factory (once).
HRESULT RegisterDocumentClass();
void RevokeDocumentClass();

// The recording's settings document: the child there is, or a new one added to it and
// kept with its settings; null without the framework. `secondsByDefault` is the default
// of AsSeconds.
Document* FindOrMakeDocument(IDocument* recording, bool secondsByDefault);

} // namespace SetSelection
