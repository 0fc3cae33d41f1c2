/*
 * Builds the outer COM objects for documents, document classes and view classes, and the views,
 * which have no inner object. An outer answers the interfaces it implements and passes other ids
 * to its aggregated inner, which counts its references on the outer, so the pair shares one
 * lifetime. Inner faces are therefore cached as plain pointers, with the reference from the query
 * given back. Messages, events and commands reach the outer first and go on to the inner from
 * there. A window view is created in a frame, counted by its view class, and on closing destroys
 * its window before it leaves its document.
 */
#include "framework/client/docview/DocumentClasses.h"

#include <span>

#include "base/errors/Errors.h"
#include "framework/interfaces/ClientWindowSite.h"
#include "platform/com/Enumerator.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Window.h"

namespace {

using Kel::Query;

// An inner interface queried once: the query added a reference to the outer, which is given
// back at once (the usual rule for interfaces of an aggregated inner object).
template <typename I>
I* QueryInnerOnce(IUnknown* inner, IUnknown* outer)
{
    I* face = nullptr;
    // Keeping this reference would make the outer hold itself, so its count could never reach
    // zero. The returned pointer is good for as long as the inner object lives; it is null when
    // there is no inner or the query fails.
    if (inner && SUCCEEDED(inner->QueryInterface(I::iid, reinterpret_cast<void**>(&face))) && face)
        outer->Release();
    return face;
}

constexpr resource::StringResource kTexts[] = {{QuonFileDocument::kUntitledTextId, u"Untitled"}};

// The text is loaded on the first call and kept for the rest of the run.
const Kel::String& UntitledWord()
{
    static const Kel::String word = [] {
        // The table must be registered before LoadText asks for its id. It is static so that the
        // registration lasts beyond this lambda.
        static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                    std::span(kTexts));
        return Kel::String(resource::LoadText(resource::ProgramModule(), QuonFileDocument::kUntitledTextId));
    }();
    return word;
}

// Puts each new digit in front of the earlier ones, as the remainders come lowest digit first: 123
// grows as "3", "23", "123". The loop tests at its end so that 0 gives "0" and not an empty
// string.
Kel::String Decimal(ULONG value)
{
    std::u16string text;
    do {
        text.insert(text.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return Kel::String(std::u16string_view(text));
}

// The interface ids of an enumerator, with the collection it came from held.
struct InterfaceIdItems {
    std::vector<IID> ids;
};

// Clones share one unchanging id list through the shared pointer, but each has its own position,
// so moving one does not disturb another. Every clone also holds the collection.
class InterfaceEnumerator final : public ComObject<IEnumInterface> {
public:
    InterfaceEnumerator(std::shared_ptr<const std::vector<IID>> ids, IUnknown* collection, size_t next)
        : m_ids(std::move(ids)), m_collection(collection), m_next(next)
    {
    }

    HRESULT Next(ULONG count, IID* out, ULONG* fetched) override
    {
        if (fetched)
            *fetched = 0;
        // A caller that passes no fetched count can ask for just one id, because S_OK or S_FALSE
        // then tells whether it came.
        if (!out || (!fetched && count != 1))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_next < m_ids->size())
            out[n++] = (*m_ids)[m_next++];
        if (fetched)
            *fetched = n;
        // A short read still delivers what there was: asking for 5 with 3 left fills 3 entries,
        // sets fetched to 3 and returns S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        // The position never passes the end. With 3 ids and position 1, Skip(5) finds 2 left,
        // moves to 3 and returns S_FALSE; Skip(2) also moves to 3 but returns S_OK.
        const size_t left = m_ids->size() - std::min(m_next, m_ids->size());
        m_next += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    // The copy starts at the current position, not at the beginning.
    HRESULT Clone(IEnumInterface** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = new (std::nothrow) InterfaceEnumerator(m_ids, m_collection, m_next);
        return *copy ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~InterfaceEnumerator() override = default;

    std::shared_ptr<const std::vector<IID>> m_ids;
    Kel::COMPtr<IUnknown> m_collection;
    size_t m_next;
};

} // namespace

// The ids are copied by value, so the caller's array need not outlive the call. Every one of the
// count pointers must be valid; a count of 0 leaves the array untouched and gives an empty
// enumerator.
HRESULT CreateInterfaceEnumerator(const IID* const* ids, ULONG count, IUnknown* collection, IEnumInterface** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return Kel::GuardedCall([&] {
        auto list = std::make_shared<std::vector<IID>>();
        for (ULONG i = 0; i < count; ++i)
            list->push_back(*ids[i]);
        *out = new InterfaceEnumerator(std::move(list), collection, 0);
        return S_OK;
    });
}

// ---- QuonDocumentClassBase --------------------------------------------------------------------

QuonDocumentClassBase::QuonDocumentClassBase(const Kel::String& name, const GUID* family, const IID* documentInterface,
                                             TQuonId classId, ULONG flags, ULONG innerValue)
    : m_name(name), m_family(family), m_interface(documentInterface), m_classId(classId), m_flags(flags)
{
    ++m_refs; // the object must not go while its inner object is made
    Kel::COMPtr<IDocumentClassAggBaseClass> classObject;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(Quon::kClassDocumentClassAggregate, IDocumentClassAggBaseClass::iid,
                                classObject.ClearForOutputVoid());
    if (classObject) {
        IUnknown* inner = nullptr;
        // The inner is given this object as its outer. Attach takes over the reference that came
        // with the new inner instead of adding one. If any step fails, m_inner stays null and the
        // methods below fall back to their answers for a missing inner.
        if (SUCCEEDED(classObject->CreateDocumentClassAgg(&inner, static_cast<ICustomDocClass*>(this), innerValue)))
            m_inner.Attach(inner);
        m_innerClass = QueryInnerOnce<IDocumentClass>(m_inner, static_cast<ICustomDocClass*>(this));
    }
    // A plain decrement, not Release(): the count returns to 0 here, and Release() would delete
    // the object inside its own constructor. The first real reference is added by whoever creates
    // the object.
    --m_refs;
}

QuonDocumentClassBase::~QuonDocumentClassBase() = default;

HRESULT QuonDocumentClassBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // IUnknown must give the same pointer on every query, since COM compares objects by it; the
    // ICustomDocClass face serves as that identity. Each branch casts explicitly because the faces
    // lie at different addresses in the object.
    if (riid == IUnknown::iid || riid == ICustomDocClass::iid || riid == IQuonClassObject::iid)
        *object = static_cast<ICustomDocClass*>(this);
    else if (riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else
        return m_inner ? m_inner->QueryInterface(riid, object) : E_NOINTERFACE;
    // Reached just for the outer's own faces. The inner has already counted the reference for an
    // interface it answered, so that branch returns early.
    AddRef();
    return S_OK;
}

ULONG QuonDocumentClassBase::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT QuonDocumentClassBase::GetClassId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = m_classId;
    return S_OK;
}

// Succeeds with a null category, so callers must test the pointer as well as the result.
HRESULT QuonDocumentClassBase::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = nullptr;
    return S_OK;
}

// The caller owns the returned string and frees it with SysFreeString.
HRESULT QuonDocumentClassBase::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(m_name.c_str());
    return S_OK;
}

HRESULT QuonDocumentClassBase::GetFlags(ULONG* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_flags;
    return S_OK;
}

// Offers this object as the handler of the group, so its commands arrive at DoCommand and
// EnableCommand below. QuonDocumentClass supplies the step that makes the group and stores it in
// m_commandGroup.
HRESULT QuonDocumentClassBase::BuildCommandGroup(ULONG value)
{
    return MakeDocumentCommandGroup(static_cast<IQuonCommandHandler*>(this), value);
}

// Hands out the pointer received at construction, not a copy, so that GUID has to outlive this
// object.
HRESULT QuonDocumentClassBase::GetIdFamily(const GUID** family)
{
    if (!family)
        return E_POINTER;
    *family = m_family;
    return S_OK;
}

HRESULT QuonDocumentClassBase::DoCommand(TQuonId commandId)
{
    // The query goes to m_inner and not to this object, which would answer with this very face and
    // recurse without end. S_FALSE reports that no inner handler exists.
    auto handler = Query<IQuonCommandHandler>(m_inner.get());
    return handler ? handler->DoCommand(commandId) : S_FALSE;
}

HRESULT QuonDocumentClassBase::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    auto handler = Query<IQuonCommandHandler>(m_inner.get());
    return handler ? handler->EnableCommand(commandId, enabler) : S_FALSE;
}

// ---- QuonDocument -------------------------------------------------------------------------------

QuonDocument::QuonDocument(IUnknown* parent, ICustomDocClass* documentClass, ULONG flags) : m_class(documentClass)
{
    ++m_refs;
    // The counted pointer lets go at the end of this statement, so the parent must outlive this
    // document.
    if (auto parentDocument = Query<IDocument>(parent))
        m_parent = parentDocument.get(); // held without a reference
    // Must come before the inner is made, as CreateDocumentAgg takes the result. A
    // QuonDocumentClassBase does not answer IDocumentClass itself, so the pointer comes from that
    // class's inner object.
    if (documentClass)
        documentClass->QueryInterface(IDocumentClass::iid, m_documentClass.ClearForOutputVoid());
    Kel::COMPtr<IDocumentAggBaseClass> classObject;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(Quon::kClassDocumentAggregate, IDocumentAggBaseClass::iid,
                                classObject.ClearForOutputVoid());
    if (classObject) {
        IUnknown* inner = nullptr;
        // One bit of flags is passed on as a COM boolean: 0x40000001 gives VARIANT_TRUE,
        // 0x00000001 gives VARIANT_FALSE. The other bits have no effect here.
        const VARIANT_BOOL flag = (flags & kInnerFlagBit) ? VARIANT_TRUE : VARIANT_FALSE;
        if (SUCCEEDED(classObject->CreateDocumentAgg(m_documentClass, m_parent, static_cast<ICustomDocument2*>(this),
                                                     flag, &inner)))
            m_inner.Attach(inner);
    }
    --m_refs;
}

QuonDocument::~QuonDocument() = default;

// Returns an uncounted pointer, or null to let the inner be asked; QueryInterface adds the
// reference. The cast to the exact face must happen here, because a void pointer can no longer be
// adjusted afterwards.
void* QuonDocument::OwnInterface(REFIID riid)
{
    if (riid == IUnknown::iid || riid == ICustomDocument2::iid || riid == ICustomDocument::iid)
        return static_cast<ICustomDocument2*>(this);
    if (riid == IQuonCommandHandler::iid)
        return static_cast<IQuonCommandHandler*>(this);
    if (riid == IObserver::iid)
        return static_cast<IObserver*>(this);
    if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        return static_cast<IMessageHandler*>(this);
    return nullptr;
}

HRESULT QuonDocument::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // The call is virtual, so a derived document's extra faces are found before the inner is
    // tried.
    if (void* own = OwnInterface(riid)) {
        *object = own;
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return m_inner ? m_inner->QueryInterface(riid, object) : E_NOINTERFACE;
}

ULONG QuonDocument::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        m_refs = 1; // the inner object's last calls may come back here
        delete this;
    }
    // The count was copied before the delete, so no member is read from the destroyed object.
    return left;
}

template <typename I>
I* QuonDocument::InnerFace(I*& cache)
{
    // A failed query leaves the cache null and is repeated on the next call; a successful one is
    // made once.
    if (!cache)
        cache = QueryInnerOnce<I>(m_inner, static_cast<ICustomDocument2*>(this));
    return cache;
}

IDocument* QuonDocument::InnerDocument() { return InnerFace(m_innerDocument); }
ISubject* QuonDocument::InnerSubject() { return InnerFace(m_innerSubject); }
IMessageHandler* QuonDocument::InnerHandler() { return InnerFace(m_innerHandler); }
IObserver* QuonDocument::InnerObserver() { return InnerFace(m_innerObserver); }

HRESULT QuonDocument::GetTitle(BSTR* title)
{
    if (!title)
        return E_POINTER;
    *title = SysAllocString(m_title.c_str());
    return S_OK;
}

HRESULT QuonDocument::GetInnerInterface(IUnknown** inner)
{
    if (!inner)
        return E_POINTER;
    // The query counted a reference on this outer, and Release() gives it back, so the cached
    // pointer does not keep the document alive. The caller then gets a reference of its own
    // through the AddRef below.
    if (!m_innerInterface && m_inner &&
        SUCCEEDED(m_inner->QueryInterface(Quon::kInnerDocumentIid, reinterpret_cast<void**>(&m_innerInterface))))
        Release();
    *inner = m_innerInterface;
    if (m_innerInterface)
        m_innerInterface->AddRef();
    return m_innerInterface ? S_OK : E_NOINTERFACE;
}

HRESULT QuonDocument::DispatchKelMessage(IMessage* message)
{
    // Nothing short of kMessageConsumed stops here: any other result sends the message on, and the
    // inner's answer then replaces the outer's. The outer's result is kept when there is no inner
    // handler.
    const HRESULT own = QuonEventHandlerT<1>::DispatchKelMessage(message);
    if (own == Quon::kMessageConsumed)
        return own;
    IMessageHandler* inner = InnerHandler();
    return inner ? inner->DispatchKelMessage(message) : own;
}

HRESULT QuonDocument::RegisterEvents(ISubject* registrar)
{
    // The inner registers first and its result is dropped; the caller sees the result of the
    // outer's own table.
    if (IObserver* inner = InnerObserver())
        inner->RegisterEvents(registrar);
    return QuonEventHandlerT<1>::RegisterEvents(registrar);
}

HRESULT QuonDocument::Notify(ISubject* subject, TQuonId eventId, ULONG cookie, void* data)
{
    // The inner hears of every event before the outer's table does, and its result cannot keep the
    // event from the outer.
    if (IObserver* inner = InnerObserver())
        inner->Notify(subject, eventId, cookie, data);
    return QuonEventHandlerT<1>::Notify(subject, eventId, cookie, data);
}

HRESULT QuonDocument::NotifyDocumentObservers(TQuonId eventId, void* data)
{
    ISubject* subject = InnerSubject();
    return subject ? subject->NotifyObservers(eventId, data) : E_FAIL;
}

// Asks the inner document for its owner once and remembers it. A null result is not remembered, so
// a call made too early can succeed later.
IUnknown* QuonDocument::GetApplication()
{
    if (!m_application) {
        IDocument* document = InnerDocument();
        IUnknown* owner = nullptr;
        if (document && SUCCEEDED(document->GetOwner(&owner)) && owner) {
            m_application = owner;
            owner->Release(); // the application outlives its documents
        }
    }
    return m_application;
}

void QuonDocument::SetTitle(const Kel::String& title)
{
    // The old title is copied because the record points to it while m_title already holds the new
    // text. Observers that call GetTitle thus get the new title. The record and the copy live on
    // this stack frame, so an observer must not keep pointers to them.
    const Kel::String oldTitle = m_title;
    m_title = title;
    TitleChange change{m_parent, &oldTitle};
    NotifyDocumentObservers(Quon::kEventTitleChanged, &change);
}

void* QuonFileDocument::OwnInterface(REFIID riid)
{
    // The document's own extra face comes first, then those of the base. IUnknown is left to the
    // base so that the object keeps one identity.
    if (riid == IFileDocument::iid)
        return static_cast<IFileDocument*>(this);
    return QuonDocument::OwnInterface(riid);
}

HRESULT QuonFileDocument::GetFileName(BSTR* name)
{
    if (name)
        *name = SysAllocString(u"");
    return E_NOTIMPL;
}

// With the text in kTexts, number 3 gives "Untitled 3". Going through SetTitle, rather than
// writing m_title, is what tells the observers.
HRESULT QuonFileDocument::SetUntitledNumber(ULONG number)
{
    Kel::String title = UntitledWord();
    title += u' ';
    title += Decimal(number);
    SetTitle(title);
    return S_OK;
}

// ---- OwlDocViewClassBase ------------------------------------------------------------------------

OwlDocViewClassBase::OwlDocViewClassBase(const Kel::String& name, const GUID* category, ULONG standardCommandMask)
    : m_name(name), m_category(category), m_mask(standardCommandMask)
{
    ++m_refs;
    Kel::COMPtr<IGenericClassObject> classObject;
    if (IObjectFactory* factory = GetObjectFactory())
        factory->GetClassObject(Quon::kClassViewClassAggregate, IGenericClassObject::iid,
                                classObject.ClearForOutputVoid());
    if (classObject) {
        IUnknown* inner = nullptr;
        // Under COM aggregation the first interface asked of an inner must be IUnknown: it is the
        // inner's own, non-delegating one, through which the outer later controls and queries it.
        if (SUCCEEDED(classObject->CreateInstance(static_cast<IDocViewClass*>(this), IUnknown::iid,
                                                  reinterpret_cast<void**>(&inner))))
            m_inner.Attach(inner);
    }
    // As in the other outers, the count goes back to 0 without a Release(), which would delete the
    // object under construction.
    --m_refs;
}

OwlDocViewClassBase::~OwlDocViewClassBase() = default;

HRESULT OwlDocViewClassBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // These ids all share the IDocViewClass face. Command handling is not among them, so a query
    // for it falls through to the inner, which Initialize relies on.
    if (riid == IUnknown::iid || riid == IDocViewClass::iid || riid == IViewClass::iid ||
        riid == IQuonClassObject::iid) {
        *object = static_cast<IDocViewClass*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return m_inner ? m_inner->QueryInterface(riid, object) : E_NOINTERFACE;
}

ULONG OwlDocViewClassBase::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        // Letting go of the inner may add and release references on this object. Starting from 1,
        // such a pair goes to 2 and back to 1; from 0 it would reach 0 again and delete twice.
        m_refs = 1;
        delete this;
    }
    return left;
}

HRESULT OwlDocViewClassBase::GetCategory(const GUID** category)
{
    if (!category)
        return E_POINTER;
    *category = m_category;
    return S_OK;
}

HRESULT OwlDocViewClassBase::GetName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(m_name.c_str());
    return S_OK;
}

HRESULT OwlDocViewClassBase::ViewClassSlot7(IUnknown** result)
{
    if (result)
        *result = nullptr;
    return E_NOTIMPL;
}

HRESULT OwlDocViewClassBase::GetStandardCommandMask(ULONG* mask)
{
    if (!mask)
        return E_POINTER;
    *mask = m_mask;
    return S_OK;
}

HRESULT OwlDocViewClassBase::Initialize()
{
    // The class queries itself, but IViewClassAggBase is not one of its own faces, so the inner
    // answers. Its setup runs before the command group is built, and its result is ignored.
    if (auto aggregate = Query<IViewClassAggBase>(static_cast<IDocViewClass*>(this)))
        aggregate->Initialize();
    // May be null when the inner has no command handler. QuonOwlDocViewClass then uses the view
    // class itself as the handler.
    auto handler = Query<IQuonCommandHandler>(static_cast<IDocViewClass*>(this));
    return BuildCommandGroup(handler.get());
}

HRESULT OwlDocViewClassBase::ViewAdded()
{
    ++m_viewCount;
    return S_OK;
}

HRESULT OwlDocViewClassBase::ViewRemoved()
{
    // The count is unsigned, so an unmatched removal at 0 would wrap to the largest value without
    // this test.
    if (m_viewCount)
        --m_viewCount;
    return S_OK;
}

HRESULT OwlDocViewClassBase::GetViewCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = m_viewCount;
    return S_OK;
}

// ---- DocViewBase -----------------------------------------------------------------------------------

DocViewBase::DocViewBase(IDocViewClass* viewClass, IDocument* site) : m_viewClass(viewClass), m_site(site)
{
    // Paired with ViewRemoved in the destructor, so the class counts living view objects,
    // including those already closed but still referenced.
    if (m_viewClass)
        m_viewClass->ViewAdded();
}

DocViewBase::~DocViewBase()
{
    if (m_viewClass)
        m_viewClass->ViewRemoved();
}

HRESULT DocViewBase::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // A view has no inner object to fall back on, so an id not matched in this chain ends in
    // E_NOINTERFACE.
    if (riid == IUnknown::iid || riid == IDocView2::iid || riid == Quon::IID_IView || riid == Quon::IID_IDocView)
        *object = static_cast<IDocView2*>(this);
    else if (riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = static_cast<IMessageHandler*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG DocViewBase::Release()
{
    const ULONG left = --m_refs;
    if (left == 0) {
        // Guards against a second delete if a reference is taken and dropped while the destructor
        // runs.
        m_refs = 1;
        delete this;
    }
    return left;
}

HRESULT DocViewBase::GetViewName(BSTR* name)
{
    if (name)
        *name = nullptr;
    return S_FALSE;
}

// The flag starts as true, so a view without a document may close. The document may turn it to
// false; its result code is not looked at, and the flag alone decides between S_OK and S_FALSE.
HRESULT DocViewBase::CanClose(VARIANT_BOOL* mayClose)
{
    if (!mayClose)
        return E_POINTER;
    *mayClose = VARIANT_TRUE;
    if (m_site)
        m_site->MayViewClose(this, mayClose);
    return *mayClose ? S_OK : S_FALSE;
}

HRESULT DocViewBase::Close()
{
    // RemoveView may drop the last outside reference to this view, and this one keeps the object
    // alive until the method returns.
    Kel::COMPtr<IDocView2> keep(this);
    // Held in a local so that the document stays alive during the call while the view already
    // gives up its own hold on it.
    Kel::COMPtr<IDocument> site = std::move(m_site);
    if (site)
        site->RemoveView(this);
    return S_OK;
}

HRESULT DocViewBase::SetViewType(TQuonId viewType)
{
    m_viewType = viewType;
    return S_OK;
}

HRESULT DocViewBase::GetViewType(TQuonId* viewType)
{
    if (!viewType)
        return E_POINTER;
    *viewType = m_viewType;
    return S_OK;
}

HRESULT DocViewBase::GetViewId(IDL_QuonViewId* id)
{
    if (!id)
        return E_POINTER;
    // Set first so that the id is defined when there is no view class.
    id->mViewTypeId = 0;
    if (m_viewClass)
        m_viewClass->GetClassId(&id->mViewTypeId);
    // Packs two numbers into 32 bits, the instance in the upper half and the view type in the
    // lower: instance 2 with type 5 gives 0x00020005, or 131077. Just the low 16 bits of either
    // survive, so instances 1 and 65537 would look alike.
    id->mViewInstanceNumber = (m_instance << 16) | (m_viewType & 0xFFFF);
    return S_OK;
}

HRESULT DocViewBase::Activate()
{
    // The view class's aggregate hears of the activation before the document does. The result
    // comes from the document alone, and is E_FAIL when the view has no site.
    if (auto aggregate = Query<IViewClassAggBase>(m_viewClass.get()))
        aggregate->ViewActivated(this);
    return m_site ? m_site->SetActiveView(this) : E_FAIL;
}

HRESULT DocViewBase::GetViewClass(IDocViewClass** viewClass)
{
    if (!viewClass)
        return E_POINTER;
    return m_viewClass.CopyTo(viewClass);
}

HRESULT DocViewBase::GetSite(IDocument** site)
{
    if (!site)
        return E_POINTER;
    return m_site.CopyTo(site);
}

HRESULT DocViewBase::ViewSlot12(ULONG* value)
{
    if (value)
        *value = 0;
    return S_FALSE;
}

HRESULT DocViewBase::GetInstanceNumber(ULONG* number)
{
    if (!number)
        return E_POINTER;
    *number = m_instance;
    return S_OK;
}

HRESULT DocViewBase::SetInstanceNumber(ULONG number)
{
    m_instance = number;
    return S_OK;
}

// ---- window views ----------------------------------------------------------------------------------

OwlExtClientWindowBase::~OwlExtClientWindowBase()
{
    // The view window goes before the wrapper of the parent it was made in. After
    // DestroyClientWindow the first pointer is null and its delete does nothing.
    delete m_window;
    delete m_wrappedParent;
}

HRESULT OwlExtClientWindowBase::CreateClientWindow(IUnknown* frame, HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    // One window at a time: a further call fails until DestroyClientWindow has cleared m_window.
    if (m_window)
        return E_FAIL;
    m_frame = frame;
    // The window object of the frame's window, or a new one wrapping its handle.
    HWND frameWindow = FrameWindow(frame);
    TWindow* parent = frameWindow ? TWindow::FromHandle(frameWindow) : nullptr;
    // A wrapper made here belongs to this view, so it is remembered for the destructor. An object
    // found through FromHandle belongs to someone else and is not recorded. Without a frame window
    // the parent stays null.
    if (frameWindow && !parent)
        parent = m_wrappedParent = new TWindow(frameWindow, m_module);
    m_window = CreateOwlView(parent, m_module);
    if (!m_window)
        return E_FAIL;
    // The derived class may return a window that already has its handle; Create runs just when it
    // has none.
    if (!m_window->GetHandle() && !m_window->Create())
        return E_FAIL;
    *window = m_window->GetHandle();
    return S_OK;
}

HWND OwlExtClientWindowBase::FrameWindow(IUnknown* frame)
{
    HWND window = nullptr;
    // A failed GetFrame might have written to the handle, so it is cleared again. A frame without
    // the site interface also gives null.
    if (auto site = Query<IClientWindowSite>(frame); site && FAILED(site->GetFrame(&window)))
        window = nullptr;
    return window;
}

HRESULT OwlExtClientWindowBase::DestroyClientWindow()
{
    if (!m_window)
        return S_FALSE;
    // The system window is destroyed while its object still exists to handle the messages this
    // causes; the object is deleted afterwards. A repeated call finds m_window null and returns
    // S_FALSE.
    m_window->Destroy();
    delete m_window;
    m_window = nullptr;
    // The frame may go with the window; a view kept longer must not reach it.
    m_frame.Reset();
    return S_OK;
}

HRESULT OwlExtClientWindowBase::GetFrame(IUnknown** frame)
{
    if (!frame)
        return E_POINTER;
    return m_frame.CopyTo(frame);
}

HRESULT DocWindowViewBase::QueryInterface(REFIID riid, void** object)
{
    // Adds one face to those of DocViewBase. IUnknown is deliberately not answered here, as
    // IClientWindow would give a second identity for the same object. A null object falls through
    // to the base, which returns E_POINTER.
    if (object && riid == IClientWindow::iid) {
        *object = static_cast<IClientWindow*>(this);
        AddRef();
        return S_OK;
    }
    return DocViewBase::QueryInterface(riid, object);
}

HRESULT DocWindowViewBase::GetViewName(BSTR* name)
{
    if (!name)
        return E_POINTER;
    // A view with no window, or with an empty caption, is named "View".
    const std::u16string title = m_window ? m_window->GetCaption() : std::u16string();
    *name = SysAllocString(title.empty() ? u"View" : title.c_str());
    return S_OK;
}

HRESULT DocWindowViewBase::CanClose(VARIANT_BOOL* mayClose)
{
    if (!mayClose)
        return E_POINTER;
    // The window is asked first; if it refuses, the document is not asked at all.
    if (m_window && !m_window->CanClose()) {
        *mayClose = VARIANT_FALSE;
        return S_FALSE;
    }
    return DocViewBase::CanClose(mayClose);
}

HRESULT DocWindowViewBase::Close()
{
    if (!m_closed) {
        // Set before the frame is asked, so a Close that comes back in during the steps below does
        // not ask or destroy again.
        m_closed = true;
        if (m_frame) {
            if (auto frameView = Query<IDocView2>(m_frame.get())) {
                VARIANT_BOOL mayGo = VARIANT_TRUE;
                const HRESULT hr = frameView->CanClose(&mayGo);
                if (FAILED(hr)) {
                    // The close did not happen, so the flag is cleared and a later Close can try
                    // again; the window and the site are still in place.
                    m_closed = false;
                    return hr;
                }
            }
        }
        // Has to follow the question to the frame, since it resets m_frame, and precede
        // DocViewBase::Close, which may drop the last outside reference to the view. The call is
        // virtual, so QuonOwlDocView first detaches its event tables from the window.
        DestroyClientWindow();
    }
    return DocViewBase::Close();
}
