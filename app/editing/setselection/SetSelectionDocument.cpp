/*
 * Finds or makes the child document of a recording that keeps the dialog's preferences, and
 * registers the class it is made from. FindOrMakeDocument searches the recording's children first;
 * failing that it registers the class, creates a document, adds it to the recording's site and
 * names its stream face for saving. Registration, creation and revocation share g_class, which
 * stays null until registration succeeds, so creation has to come after it.
 */
#include "app/editing/setselection/SetSelectionDocument.h"

#include "framework/client/QuonAccess.h"
#include "framework/client/docagg/DocumentAggregates.h"

namespace SetSelection {

namespace {

// Holds a counted reference from registration to revocation and doubles as the mark that the class
// is registered.
ICustomDocClass* g_class = nullptr;

} // namespace

Document::Document(IUnknown* parent, ULONG, ICustomDocClass* documentClass)
    : QuonDocument(parent, documentClass, 0), m_stream(*this)
{
    // The parent hears of the first change so that it saves its settings.
    m_settings.onFirstChange = [this] {
        if (IDocument* parentDocument = ParentDocument())
            parentDocument->SetModified(VARIANT_TRUE);
    };
}

void* Document::OwnInterface(REFIID riid)
{
    // The cast picks the interface's base before the pointer becomes void, since with several
    // bases each interface sits at its own address.
    if (riid == IDocInterface::iid)
        return static_cast<IDocInterface*>(this);
    if (riid == IDocumentPersistence::iid)
        return static_cast<IDocumentPersistence*>(this);
    return QuonDocument::OwnInterface(riid);
}

HRESULT Document::GetPersistenceObject(ULONG, ULONG kind, ULONG* value, IUnknown** object)
{
    if (!value || !object)
        return E_POINTER;
    *value = 0;
    *object = nullptr;
    if (kind != Quon::kChildKindStream)
        return E_FAIL;
    *object = &m_stream;
    // The stream face counts on the document, so this reference keeps the whole document alive for
    // the caller.
    m_stream.AddRef();
    return S_OK;
}

TQuonId DocumentClassId() { return QuonIdOf(kSelectionFamily, 0); }

HRESULT RegisterDocumentClass()
{
    if (g_class)
        return S_OK;
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return E_FAIL;
    auto* made = new QuonDocumentClass<Document>(Kel::String(Document::kClassName), &kSelectionFamily,
                                                 &IDocInterface::iid, DocumentClassId(), 0, 0);
    made->AddRef();
    const HRESULT hr = factory->RegisterClassObject(made);
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    // Set after the factory has accepted the class, so a failed attempt leaves null and a later
    // call tries again.
    g_class = made;
    return S_OK;
}

void RevokeDocumentClass()
{
    if (!g_class)
        return;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->UnregisterClassObject(g_class);
    g_class->Release();
    g_class = nullptr;
}

Document* FindOrMakeDocument(IDocument* recording, bool secondsByDefault)
{
    if (!recording)
        return nullptr;
    // Children made here and children read from the settings are both found by their face.
    Kel::COMPtr<IEnumDocuments> children;
    if (SUCCEEDED(recording->EnumChildDocuments(children.ClearForOutput())) && children) {
        IDocument* child = nullptr;
        ULONG fetched = 0;
        while (children->Next(1, &child, &fetched) == S_OK && fetched == 1) {
            Kel::COMPtr<IDocument> held;
            held.Attach(child);
            Kel::COMPtr<IDocInterface> marked;
            child->QueryInterface(IDocInterface::iid, marked.ClearForOutputVoid());
            if (auto* found = dynamic_cast<Document*>(marked.get())) {
                // The stream record holds effective values and no defaults, so a child read from
                // the settings needs its default given anew. It counts only while asSeconds is
                // unset.
                found->Settings().asSeconds.defaultValue = secondsByDefault;
                // The pointer is uncounted: the local references end here and the recording's own
                // hold on its child keeps it valid.
                return found;
            }
        }
    }
    if (FAILED(RegisterDocumentClass()) || !g_class)
        return nullptr;
    Kel::COMPtr<IDocumentSite> site;
    recording->QueryInterface(IDocumentSite::iid, site.ClearForOutputVoid());
    if (!site)
        return nullptr;
    Kel::COMPtr<IUnknown> made;
    if (FAILED(g_class->CreateDocument(nullptr, recording, 0, made.ClearForOutput())) || !made)
        return nullptr;
    Kel::COMPtr<IDocument> document;
    made->QueryInterface(IDocument::iid, document.ClearForOutputVoid());
    Kel::COMPtr<IDocInterface> marked;
    made->QueryInterface(IDocInterface::iid, marked.ClearForOutputVoid());
    auto* settingsDocument = dynamic_cast<Document*>(marked.get());
    if (!document || !settingsDocument || FAILED(site->AddChildDocument(document.get())))
        return nullptr;
    site->SetChildPersistence(document.get(), 0, settingsDocument->StreamFace(), 0, nullptr, nullptr);
    settingsDocument->Settings().asSeconds.defaultValue = secondsByDefault;
    return settingsDocument; // the recording's site holds it
}

} // namespace SetSelection
