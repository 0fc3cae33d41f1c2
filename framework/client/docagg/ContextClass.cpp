/*
 * Describes a view's place in the user interface as a chain of COM identities and gives equal
 * places the same object. GetContextDescription collects the chain, compares it with those of the
 * live descriptions and returns a match or the new object. The static list behind LiveDescriptions
 * ties the two classes together: GetContextDescription enters a description, and the description's
 * destructor blanks its place. List and reference counts are plain variables, so calls have to
 * come from one thread at a time.
 */
#include "framework/client/docagg/ContextClass.h"

#include <algorithm>

#include "platform/com/Bstr.h"

namespace {

// Only a reservation; a longer chain makes the vector grow.
constexpr size_t kFirstCapacity = 32;

// Every live description; the list holds no reference and reuses empty places.
std::vector<QuonContextDescription*>& LiveDescriptions()
{
    static std::vector<QuonContextDescription*> list;
    return list;
}

// COM returns the same IUnknown pointer for an object whichever of its interfaces is asked, so
// results of this function can be compared as pointers. A null object gives null.
Kel::COMPtr<IUnknown> IdentityOf(IUnknown* object)
{
    Kel::COMPtr<IUnknown> identity;
    if (object)
        object->QueryInterface(IUnknown::iid, identity.ClearForOutputVoid());
    return identity;
}

} // namespace

QuonContextDescription::QuonContextDescription(std::vector<Kel::COMPtr<IUnknown>> chain) : m_chain(std::move(chain)) {}

QuonContextDescription::~QuonContextDescription()
{
    // The place is blanked, not erased, and GetContextDescription fills it again later. A
    // duplicate that was never listed finds nothing to replace.
    auto& list = LiveDescriptions();
    std::replace(list.begin(), list.end(), this, static_cast<QuonContextDescription*>(nullptr));
}

HRESULT QuonContextDescription::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IQuonContextDescription::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IQuonContextDescription*>(this);
    AddRef();
    return S_OK;
}

ULONG QuonContextDescription::Release()
{
    // The count is kept in a local because m_refs no longer exists after the delete.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// Both answers pass SUCCEEDED, so callers must compare with S_OK. The early return also keeps a
// null argument from matching the null entry that a missing owner leaves in the chain.
HRESULT QuonContextDescription::Contains(IUnknown* object)
{
    const Kel::COMPtr<IUnknown> identity = IdentityOf(object);
    if (!identity)
        return S_FALSE;
    const bool found = std::any_of(m_chain.begin(), m_chain.end(),
                                   [&identity](const Kel::COMPtr<IUnknown>& entry) { return entry.get() == identity.get(); });
    return found ? S_OK : S_FALSE;
}

bool QuonContextDescription::SameChain(const QuonContextDescription& other) const
{
    // The sizes go first because std::equal gets no end for the second range and would read past a
    // shorter one. Order counts as well.
    return m_chain.size() == other.m_chain.size() &&
           std::equal(m_chain.begin(), m_chain.end(), other.m_chain.begin(),
                      [](const auto& a, const auto& b) { return a.get() == b.get(); });
}

QuonContextClass::QuonContextClass(IUnknown* owner) : m_owner(owner) {}

HRESULT QuonContextClass::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid != IUnknown::iid && riid != IQuonContextClass::iid && riid != IQuonClassObject::iid) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    *object = static_cast<IQuonContextClass*>(this);
    AddRef();
    return S_OK;
}

ULONG QuonContextClass::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT QuonContextClass::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = Quon::kClassContext;
    return S_OK;
}

HRESULT QuonContextClass::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = nullptr;
    return S_OK;
}

// The caller owns the returned string and frees it with SysFreeString.
HRESULT QuonContextClass::GetClassName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(u"QuonContextDescription");
    return S_OK;
}

// For a view in a child document the chain is view class, child, child's class, parent, parent's
// class, owner: six entries. Without a usable view only the owner remains.
HRESULT QuonContextClass::GetContextDescription(IUnknown* view, IQuonContextDescription** description)
{
    if (!description)
        return E_POINTER;
    *description = nullptr;
    std::vector<Kel::COMPtr<IUnknown>> chain;
    chain.reserve(kFirstCapacity);
    Kel::COMPtr<IDocView2> docView;
    if (view) {
        // asView only proves that the object is a view; the interface itself is not used.
        Kel::COMPtr<IUnknown> asView;
        if (SUCCEEDED(view->QueryInterface(Quon::IID_IView, asView.ClearForOutputVoid())))
            view->QueryInterface(IDocView2::iid, docView.ClearForOutputVoid());
    }
    if (docView) {
        Kel::COMPtr<IDocViewClass> viewClass;
        if (SUCCEEDED(docView->GetViewClass(viewClass.ClearForOutput())) && viewClass)
            chain.push_back(IdentityOf(viewClass));
        Kel::COMPtr<IDocument> document;
        docView->GetSite(document.ClearForOutput());
        while (document) {
            chain.push_back(IdentityOf(document));
            Kel::COMPtr<IDocumentClass> documentClass;
            if (SUCCEEDED(document->GetDocumentClass(documentClass.ClearForOutput())) && documentClass)
                chain.push_back(IdentityOf(documentClass));
            Kel::COMPtr<IDocument> parent;
            // At the top, GetParent succeeds with null; the move below then empties document and
            // ends the loop.
            if (FAILED(document->GetParent(parent.ClearForOutput())))
                break;
            document = std::move(parent);
        }
    }
    chain.push_back(IdentityOf(m_owner));

    auto* made = new QuonContextDescription(std::move(chain));
    auto& list = LiveDescriptions();
    for (QuonContextDescription* existing : list) {
        if (existing && existing->SameChain(*made)) {
            // The duplicate is not in the list yet, so its end leaves the list unchanged; the
            // caller gets a further reference to the existing object instead.
            made->Release();
            existing->AddRef();
            *description = existing;
            return S_OK;
        }
    }
    // The first reference of the new object goes to the caller, and the list keeps a bare pointer.
    auto empty = std::find(list.begin(), list.end(), nullptr);
    if (empty != list.end())
        *empty = made;
    else
        list.push_back(made);
    *description = made;
    return S_OK;
}
