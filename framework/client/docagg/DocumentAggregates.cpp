/*
 * Supplies the inner objects that an outer document, document class or view class aggregates.
 * DocumentAggBase tracks views and child documents, passes requests up to its parent, and stores
 * each child as a named element of one container storage, separately for each storage index.
 * DocumentClassAggBase and ViewClassAggBase try their own event table first and then forward the
 * command to the current document or view. The class objects at the end create all three, and
 * RegisterDocumentAggregateClasses has to run before the object factory can offer them.
 */
#include "framework/client/docagg/DocumentAggregates.h"

#include <algorithm>

#include "base/errors/Errors.h"
#include "framework/appinterfaces/Application.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "platform/com/Enumerator.h"
#include "platform/com/TaskMemory.h"
#include "platform/ole/PersistStorage.h"
#include "platform/storage/Storage.h"

namespace {

// Structured storage demands exclusive sharing for elements opened inside another storage, so each
// of these modes has it.
constexpr DWORD kElementMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// A transacted element holds its changes back until Commit, so a child's storage has to be
// committed after it is written.
constexpr DWORD kChildStorageMode = STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kReadExclusive = STGM_READ | STGM_SHARE_EXCLUSIVE;

using Kel::Query;

// The number after the standard prefix, -1 when the name has none.
int32_t PartNumberOf(const Kel::String& name)
{
    // The prefix followed by 12 gives 12; the prefix alone, or followed by 1a, gives -1.
    const std::u16string_view prefix(Quon::kStandardPartPrefix);
    const std::u16string_view text = name.View();
    if (text.substr(0, prefix.size()) != prefix || text.size() == prefix.size())
        return -1;
    // 64 bits leave room for one more digit beyond INT32_MAX, so the check below sees the true
    // value before it could wrap.
    int64_t number = 0;
    for (char16_t ch : text.substr(prefix.size())) {
        if (ch < u'0' || ch > u'9')
            return -1;
        number = number * 10 + (ch - u'0');
        if (number > INT32_MAX)
            return -1;
    }
    return int32_t(number);
}

// Takes digits from the low end and puts each in front: 407 grows as 7, 07, 407. The do loop runs
// once even for 0, which gives "0" and not an empty text.
Kel::String Decimal(int32_t value)
{
    std::u16string text;
    uint32_t v = uint32_t(value);
    do {
        text.insert(text.begin(), char16_t(u'0' + v % 10));
        v /= 10;
    } while (v);
    return Kel::String(std::u16string_view(text));
}

// Fails when no children have been stored yet. Load and SaveCompleted take that as an empty set;
// SetChildPersistence creates the container instead.
HRESULT OpenChildDocuments(IStorage* storage, DWORD mode, IStorage** childDocuments)
{
    return storage->OpenStorage(Quon::kChildDocumentsName, nullptr, mode, nullptr, 0, childDocuments);
}

// The payload of a class notification. Its pointers are borrowed and the record lies on the
// sender's stack, so an observer must not keep it. The pair depends on the event: document and
// root on closing, document manager and child when a child was made.
struct EventRecord {
    IUnknown* first;
    IUnknown* second;
};

// No reference is held, so whoever sets the target has to clear it before the target goes away.
// Null is a normal state that the users below test for.
StandardViewCommandTarget* g_viewCommandTarget = nullptr;

} // namespace

// ---- DocumentAggBase -----------------------------------------------------------------------

DocumentAggBase::DocumentAggBase(IUnknown* owner, IDocumentClass* documentClass, IDocument* parent, IUnknown* outer)
    : Aggregated(outer), m_class(documentClass), m_parent(parent), m_owner(owner)
{
    // Attach takes over the reference that GetDocManager returned. An owner that is no
    // IQuonApplication leaves m_ownerValue null, and UpdateDocument then answers E_FAIL.
    if (auto application = Query<IQuonApplication>(owner)) {
        IDocManager* manager = nullptr;
        if (SUCCEEDED(application->GetDocManager(&manager)) && manager)
            m_ownerValue.Attach(manager);
    }
}

DocumentAggBase::~DocumentAggBase() = default;

// Each cast selects the base whose function table the caller expects; converting plain this to
// void* would hand out the wrong table for some ids. Ids not known here go on to Aggregated.
void* DocumentAggBase::InnerInterface(REFIID riid)
{
    if (riid == ISubject::iid)
        return static_cast<ISubject*>(this);
    if (riid == IObserver::iid)
        return static_cast<IObserver*>(this);
    if (riid == IQuonCommandHandler::iid)
        return static_cast<IQuonCommandHandler*>(this);
    if (riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        return static_cast<IMessageHandler*>(this);
    return Aggregated::InnerInterface(riid);
}

IMessageHandler* DocumentAggBase::OuterHandler()
{
    // The outer's handler node: its own table first, then this one's children.
    auto handler = Query<IMessageHandler>(Controlling());
    return handler.get();
}

// The event goes through the document class, so an observer attached there hears of the documents
// of that class without knowing them one by one.
void DocumentAggBase::NotifyClassSubject(TQuonId eventId, void* data)
{
    if (auto subject = Query<ISubject>(m_class.get()))
        subject->NotifyObservers(eventId, data);
}

HRESULT DocumentAggBase::GetDocumentClass(IDocumentClass** documentClass)
{
    if (!documentClass)
        return E_POINTER;
    return m_class.CopyTo(documentClass);
}

HRESULT DocumentAggBase::GetOwnerValue(IUnknown** value)
{
    if (!value)
        return E_POINTER;
    *value = m_ownerValue.get();
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

HRESULT DocumentAggBase::GetOwner(IUnknown** owner)
{
    if (!owner)
        return E_POINTER;
    return m_owner.CopyTo(owner);
}

// A document without a parent answers S_OK with null. ForEachSubjectUp relies on this to find the
// end of its walk.
HRESULT DocumentAggBase::GetParent(IDocument** parent)
{
    if (!parent)
        return E_POINTER;
    *parent = m_parent;
    if (m_parent)
        m_parent->AddRef();
    return S_OK;
}

// Climbs by recursion until a document has no parent; that one returns its outer object, the
// identity by which others know it.
HRESULT DocumentAggBase::GetRoot(IDocument** root)
{
    if (!root)
        return E_POINTER;
    if (!m_parent) {
        *root = Outer();
        Outer()->AddRef();
        return S_OK;
    }
    return m_parent->GetRoot(root);
}

// The state is not kept here but passed up; a document without a parent accepts the call and does
// nothing.
HRESULT DocumentAggBase::SetModified(VARIANT_BOOL modified)
{
    return m_parent ? m_parent->SetModified(modified) : S_OK;
}

HRESULT DocumentAggBase::DocumentSlot11(ULONG value) { return m_parent ? m_parent->DocumentSlot11(value) : S_OK; }
HRESULT DocumentAggBase::HasView(TQuonId viewClassId, VARIANT_BOOL* found)
{
    return m_parent ? m_parent->HasView(viewClassId, found) : S_OK;
}

HRESULT DocumentAggBase::FindView(TQuonId viewClassId, IDocView2** view)
{
    return m_parent ? m_parent->FindView(viewClassId, view) : S_OK;
}

HRESULT DocumentAggBase::MayViewClose(IDocView2*, VARIANT_BOOL* mayClose)
{
    if (mayClose)
        *mayClose = VARIANT_TRUE;
    return S_OK;
}

// Starts at the outer object, so that its own ISubject is the one used, and goes up to the root.
// AddView and RemoveView share this walk, which makes attaching and detaching mirror each other as
// long as the parent chain has not changed in between.
void DocumentAggBase::ForEachSubjectUp(const std::function<void(ISubject*)>& visit)
{
    Kel::COMPtr<IDocument> document(Outer());
    while (document) {
        if (auto subject = Query<ISubject>(document.get()))
            visit(subject.get());
        Kel::COMPtr<IDocument> parent;
        if (FAILED(document->GetParent(parent.ClearForOutput())))
            break;
        document = std::move(parent);
    }
}

HRESULT DocumentAggBase::AddView(IDocView2* view)
{
    if (!view)
        return E_POINTER;
    m_views.emplace_back(view);
    // The view observes this document and those above it, so a notification sent at the root
    // reaches it directly.
    if (auto observer = Query<IObserver>(view))
        ForEachSubjectUp([&observer](ISubject* subject) { subject->AttachObserver(observer.get()); });
    return S_OK;
}

HRESULT DocumentAggBase::RemoveView(IDocView2* view)
{
    // The entry erased below may hold the last reference; keep lets the view still be used for
    // detaching.
    Kel::COMPtr<IDocView2> keep(view);
    auto found = std::find_if(m_views.begin(), m_views.end(), [view](const auto& v) { return v.get() == view; });
    // S_FALSE tells that the view was not listed, for instance because it has already left.
    if (found == m_views.end())
        return S_FALSE;
    m_views.erase(found);
    if (m_activeView == view)
        m_activeView = nullptr;
    if (auto observer = Query<IObserver>(view))
        ForEachSubjectUp([&observer](ISubject* subject) { subject->DetachObserver(observer.get()); });
    if (auto handler = Query<IMessageHandler>(view))
        DetachChildHandler(handler.get());
    return S_OK;
}

HRESULT DocumentAggBase::EnumChildDocuments(IEnumDocuments** documents)
{
    if (!documents)
        return E_POINTER;
    // The documents are copied out of their handles, as the enumerator deals in plain document
    // pointers.
    std::vector<Kel::COMPtr<IDocument>> children;
    for (const ChildHandle& handle : m_children)
        children.push_back(handle.child);
    *documents = Enumerator<IEnumDocuments, Kel::COMPtr<IDocument>, InterfaceCopy<IDocument>>::Create(children);
    return *documents ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentAggBase::EnumViews(IEnumViews** views)
{
    if (!views)
        return E_POINTER;
    *views = Enumerator<IEnumViews, Kel::COMPtr<IDocView2>, InterfaceCopy<IDocView2>>::Create(m_views);
    return *views ? S_OK : E_OUTOFMEMORY;
}

// Tears down in a fixed order: observers of the class are told first, then views close, children
// are let go, persistence and manager hear of it, and the parent drops this document last.
HRESULT DocumentAggBase::Close()
{
    // The flag is set before any outside call, so a view or observer that calls Close again
    // returns at once and the teardown runs only once.
    if (m_closed)
        return S_OK;
    m_closed = true;
    // Holds the outer object through the teardown, since the calls below may release the last
    // other reference to it.
    Kel::COMPtr<IUnknown> keepOuter(Controlling());
    Kel::COMPtr<IDocument> root;
    // The root has to be found while m_parent is still set; afterwards this document would count
    // as its own root.
    GetRoot(root.ClearForOutput());
    EventRecord record{Outer(), root.get()};
    NotifyClassSubject(Quon::kEventDocumentClosing, &record);
    if (m_class)
        m_class->ClearOuterClass(Outer());
    // The list is read anew in each turn because view->Close() may call RemoveView, which would
    // invalidate an iterator. If the size has not changed, the view is removed here; otherwise the
    // loop would meet it again.
    while (!m_views.empty()) {
        Kel::COMPtr<IDocView2> view = m_views.back();
        const size_t before = m_views.size();
        view->Close();
        if (m_views.size() == before)
            RemoveView(view.get()); // a view that did not leave by itself
    }
    // Moved to a local first, so that code called while the children are released finds m_children
    // already empty.
    std::vector<ChildHandle> children = std::move(m_children);
    m_children.clear();
    for (ChildHandle& handle : children)
        if (auto handler = Query<IMessageHandler>(handle.child.get()))
            QuonMessageHandler::DetachChildHandler(handler.get());
    children.clear();
    if (auto persistence = Query<IDocumentPersistence>(Controlling()))
        persistence->DocumentClosing();
    if (m_ownerValue)
        m_ownerValue->DocumentClosing(Outer());
    // The links are cleared before the parent is told, so anything that calls back during
    // RemoveChildDocument finds this document already detached.
    IDocument* parent = m_parent;
    m_parent = nullptr;
    m_ownerValue.Reset();
    m_owner.Reset();
    if (parent)
        if (auto site = Query<IDocumentSite>(parent))
            site->RemoveChildDocument(Outer());
    return S_OK;
}

// Each level up to the root records the view; only the root goes on to UpdateDocument, which then
// works its way down again through the children.
HRESULT DocumentAggBase::SetActiveView(IDocView2* view)
{
    m_activeView = view;
    if (m_parent)
        return m_parent->SetActiveView(view);
    return UpdateDocument();
}

HRESULT DocumentAggBase::GetViewCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = ULONG(m_views.size());
    return S_OK;
}

// SetOuterClass makes this document the one its class forwards commands to. Only a document
// without a parent enters the manager's list of top-level documents. The children repeat the step
// for their own classes, and their results are not looked at.
HRESULT DocumentAggBase::UpdateDocument()
{
    if (m_class)
        m_class->SetOuterClass(Outer());
    // Without a manager the call ends here, after the class has been told but before the children
    // are reached.
    if (!m_ownerValue)
        return E_FAIL;
    if (!m_parent)
        m_ownerValue->AddTopLevelDocument(Outer());
    for (ChildHandle& handle : m_children)
        handle.child->UpdateDocument();
    return S_OK;
}

// The first child with the class id wins, in the order they were added. With no match the answer
// is S_FALSE and a null child; the second argument is not used.
HRESULT DocumentAggBase::FindChildDocument(TQuonId classId, ULONG, IDocument** child)
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    for (ChildHandle& handle : m_children)
        if (handle.classId == classId)
            return handle.child.CopyTo(child);
    return S_FALSE;
}

HRESULT DocumentAggBase::GetClassId(TQuonId* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = 0;
    // The id belongs to the document class, not the document; a class that is no IQuonClassObject
    // gives E_FAIL and an id of 0.
    auto quonClass = Query<IQuonClassObject>(m_class.get());
    return quonClass ? quonClass->GetClassId(classId) : E_FAIL;
}

HRESULT DocumentAggBase::GetActiveView(IDocView2** view)
{
    if (!view)
        return E_POINTER;
    *view = m_activeView;
    if (m_activeView)
        m_activeView->AddRef();
    return S_OK;
}

// ---- child documents --------------------------------------------------------------------------

DocumentAggBase::ChildHandle* DocumentAggBase::FindHandle(IDocument* child)
{
    // The result points into m_children and is valid only until that vector changes.
    for (ChildHandle& handle : m_children)
        if (handle.child.get() == child)
            return &handle;
    return nullptr;
}

bool DocumentAggBase::NameInUse(const Kel::String& name) const
{
    return std::any_of(m_children.begin(), m_children.end(),
                       [&name](const ChildHandle& handle) { return handle.name == name; });
}

HRESULT DocumentAggBase::AddChildDocument(IDocument* child)
{
    if (!child)
        return E_POINTER;
    // A child may be listed only once. The comparison is by IDocument pointer, so the same pointer
    // has to be used again for removal.
    if (FindHandle(child))
        return E_FAIL;
    // The name stays empty here; SetChildPersistence gives one when the child first asks to be
    // stored.
    ChildHandle handle;
    handle.child = child;
    child->GetClassId(&handle.classId);
    ConnectChildHandler(child);
    m_children.push_back(std::move(handle));
    return S_OK;
}

HRESULT DocumentAggBase::RemoveChildDocument(IDocument* child)
{
    auto found = std::find_if(m_children.begin(), m_children.end(),
                              [child](const ChildHandle& handle) { return handle.child.get() == child; });
    if (found == m_children.end())
        return E_FAIL;
    // Without this reference the child could be destroyed in the middle of the erase, while the
    // vector is being changed.
    Kel::COMPtr<IDocument> keep(child);
    DisconnectChildHandler(child);
    m_children.erase(found);
    return S_OK;
}

HRESULT DocumentAggBase::SetFlagValue(ULONG value)
{
    m_flagValue = value;
    return S_OK;
}

// Gives a name that no other child has. With nothing wanted and m_nextPart at 3, the result is the
// prefix with 3, and m_nextPart becomes 4. If Notes is wanted but taken, Notes0 is tried, then
// Notes1, and so on.
Kel::String DocumentAggBase::MakeChildName(const Kel::String& wanted)
{
    const Kel::String prefix(Quon::kStandardPartPrefix);
    auto joined = [](const Kel::String& head, const Kel::String& tail) {
        Kel::String text = head;
        text += tail;
        return text;
    };
    Kel::String base = wanted;
    if (base.IsEmpty())
        base = joined(prefix, Decimal(m_nextPart++));
    Kel::String candidate = base;
    // A wanted name equal to the bare prefix takes its first substitute from m_nextPart, so it
    // joins the normal numbering.
    for (int32_t suffix = 0; NameInUse(candidate); ++suffix)
        candidate = candidate == prefix ? joined(prefix, Decimal(m_nextPart++)) : joined(base, Decimal(suffix));
    return candidate;
}

// An object that offers both interfaces counts as a stream, because IPersistStream is asked for
// first. Save, SaveCompleted and HandsOffStorage go by this kind.
void DocumentAggBase::RecordPersistence(ChildHandle& handle, ULONG index, IUnknown* object, ULONG value)
{
    Persistence& part = handle.parts[index];
    part.object = object;
    part.value = value;
    part.kind = Query<IPersistStream>(object) ? Quon::kChildKindStream : Quon::kChildKindStorage;
}

// Ties a child to the object that stores its part for one storage index. The name applies to all
// indexes of the child, so its parts carry the same element name in each storage.
HRESULT DocumentAggBase::SetChildPersistence(IDocument* child, ULONG index, IUnknown* object, ULONG value,
                                             IAutoKelString* wantedName, IAutoKelString** name)
{
    ChildHandle* handle = FindHandle(child);
    if (!handle || index >= Quon::kStorageIndexCount)
        return E_FAIL;
    const Kel::String wanted(wantedName);
    // The name is fixed by the first call. Later calls may repeat it or pass none; a different one
    // fails, since elements may already be stored under the first.
    if (handle->name.IsEmpty())
        handle->name = MakeChildName(wanted);
    else if (!wanted.IsEmpty() && !(wanted == handle->name))
        return E_FAIL;
    // Handed out before the object is looked at, so a call with a null object can be used just to
    // settle or ask for the name. The caller gets its own reference.
    if (name) {
        *name = handle->name.Interface();
        (*name)->AddRef();
    }
    if (!object)
        return S_OK;
    const bool stream = Query<IPersistStream>(object) != nullptr;
    auto storageObject = Query<IPersistStorage>(object);
    if (!stream && !storageObject)
        return E_FAIL;
    RecordPersistence(*handle, index, object, value);
    // A stream object needs nothing until Save, but a storage object works in an element of its
    // own from the start, so one is made as soon as this document has a storage for the index.
    if (storageObject && m_storages[index]) {
        Kel::COMPtr<IStorage> childDocuments;
        // An existing container is opened first, and creation is tried only when that fails, so
        // the elements of the other children stay in place.
        HRESULT hr = OpenChildDocuments(m_storages[index], kElementMode, childDocuments.ClearForOutput());
        if (FAILED(hr))
            hr = m_storages[index]->CreateStorage(Quon::kChildDocumentsName, kElementMode, 0, 0,
                                                  childDocuments.ClearForOutput());
        Kel::COMPtr<IStorage> element;
        // STGM_CREATE replaces an element of the same name, so the child begins with an empty
        // storage.
        if (SUCCEEDED(hr))
            hr = childDocuments->CreateStorage(handle->name.c_str(), kChildStorageMode | STGM_CREATE, 0, 0,
                                               element.ClearForOutput());
        if (SUCCEEDED(hr))
            storageObject->InitNew(element);
    }
    return S_OK;
}

// Takes the list by value, with references: a child may add or remove documents while it is being
// notified without upsetting the loop. Children without IChildDocumentNotify are passed over.
template <typename Call>
static void BroadcastToChildren(std::vector<Kel::COMPtr<IDocument>> children, Call call)
{
    for (auto& child : children) {
        Kel::COMPtr<IChildDocumentNotify> notify;
        if (SUCCEEDED(child->QueryInterface(IChildDocumentNotify::iid, notify.ClearForOutputVoid())))
            call(notify.get());
    }
}

// Declares a local called list in the function that uses it, which is why the calls below can name
// a variable they do not declare.
#define KYMAR_CHILD_LIST                                                                                               \
    std::vector<Kel::COMPtr<IDocument>> list;                                                                          \
    for (ChildHandle & handle : m_children)                                                                            \
        list.push_back(handle.child);

// The answer is S_OK even when there are no children or none of them listens; the same holds for
// the other broadcasts.
HRESULT DocumentAggBase::BroadcastOne(ULONG value)
{
    KYMAR_CHILD_LIST
    BroadcastToChildren(list, [&](IChildDocumentNotify* n) { n->NotifyOne(value); });
    return S_OK;
}

HRESULT DocumentAggBase::BroadcastFive(ULONG v1, ULONG v2, ULONG v3, ULONG v4, ULONG v5)
{
    KYMAR_CHILD_LIST
    BroadcastToChildren(list, [&](IChildDocumentNotify* n) { n->NotifyFive(v1, v2, v3, v4, v5); });
    return S_OK;
}

HRESULT DocumentAggBase::BroadcastTwoA(ULONG v1, ULONG v2)
{
    KYMAR_CHILD_LIST
    BroadcastToChildren(list, [&](IChildDocumentNotify* n) { n->NotifyTwoA(v1, v2); });
    return S_OK;
}

HRESULT DocumentAggBase::BroadcastTwoB(ULONG v1, ULONG v2)
{
    KYMAR_CHILD_LIST
    BroadcastToChildren(list, [&](IChildDocumentNotify* n) { n->NotifyTwoB(v1, v2); });
    return S_OK;
}
#undef KYMAR_CHILD_LIST

// S_FALSE marks a child that handles no messages, which is no error; AddChildDocument lists such a
// child all the same.
HRESULT DocumentAggBase::ConnectChildHandler(IDocument* child)
{
    auto handler = Query<IMessageHandler>(child);
    return handler ? QuonMessageHandler::AddChildHandler(handler.get()) : S_FALSE;
}

HRESULT DocumentAggBase::DisconnectChildHandler(IDocument* child)
{
    auto handler = Query<IMessageHandler>(child);
    return handler ? QuonMessageHandler::DetachChildHandler(handler.get()) : S_FALSE;
}

// ---- persistence of child documents ----------------------------------------------------------

HRESULT DocumentAggBase::GetClassID(GUID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = GUID{};
    // The id family of the document class serves as the class id. A class that offers none leaves
    // the zero GUID, still with S_OK.
    auto custom = Query<ICustomDocClass>(m_class.get());
    const GUID* family = nullptr;
    if (custom && SUCCEEDED(custom->GetIdFamily(&family)) && family)
        *classId = *family;
    return S_OK;
}

// S_OK means changed and S_FALSE unchanged, as for IPersistStream. The first changed part settles
// the answer; children without an object for this index do not count.
HRESULT DocumentAggBase::IsDirty(ULONG index)
{
    if (index >= Quon::kStorageIndexCount)
        return E_INVALIDARG;
    for (ChildHandle& handle : m_children) {
        Persistence& part = handle.parts[index];
        if (!part.object)
            continue;
        if (auto stream = Query<IPersistStream>(part.object.get()); stream && stream->IsDirty() == S_OK)
            return S_OK;
        if (auto storage = Query<IPersistStorage>(part.object.get()); storage && storage->IsDirty() == S_OK)
            return S_OK;
    }
    return S_FALSE;
}

// Only remembers the storage; the container for the children is made later, by SetChildPersistence
// or Save.
HRESULT DocumentAggBase::InitNew(IStorage* storage, ULONG index)
{
    if (index >= Quon::kStorageIndexCount)
        return E_INVALIDARG;
    m_storages[index] = storage;
    return S_OK;
}

// Restores one stored element: finds its class, reuses or makes the child document, and lets the
// child's persistence object load. S_FALSE means that the element was passed over, for example
// because its class is unknown.
HRESULT DocumentAggBase::LoadChild(IStorage* childDocuments, const STATSTG& element, ULONG index, ULONG value)
{
    const Kel::String name(element.pwcsName);
    // Done before anything can return, so a number stays reserved even when its child cannot be
    // restored. A stored number 7 raises m_nextPart to at least 8, and MakeChildName will not give
    // 7 out again.
    if (const int32_t number = PartNumberOf(name); number >= 0)
        m_nextPart = std::max(m_nextPart, number + 1);
    Kel::COMPtr<IStream> stream;
    Kel::COMPtr<IStorage> storage;
    CLSID clsid{};
    // A stream begins with its class id, and reading it leaves the position right behind, where
    // persistStream->Load goes on. A storage has its class id in the element's own description.
    if (element.type == STGTY_STREAM) {
        if (FAILED(childDocuments->OpenStream(name.c_str(), nullptr, kElementMode, 0, stream.ClearForOutput())) ||
            FAILED(ReadClassStm(stream, &clsid)))
            return S_FALSE;
    } else {
        clsid = element.clsid;
    }
    // A family of 0 means that the stored class id is not known in this process.
    const DynId family = QueryDynamicId(clsid);
    if (!family)
        return S_FALSE;
    Kel::COMPtr<ICustomDocClass> documentClass;
    IObjectFactory* factory = GetObjectFactory();
    if (!factory || FAILED(factory->GetClassObject(Quon::MakeQuonId(family, 0), ICustomDocClass::iid,
                                                   documentClass.ClearForOutputVoid())) ||
        !documentClass)
        return S_FALSE; // its module is not loaded: the element stays as stored
    ULONG flags = 0;
    documentClass->GetFlags(&flags);
    // A class can opt out of being restored; its element is then left alone.
    if (flags & Quon::kDocClassNotRestored)
        return S_FALSE;
    TQuonId classId = 0;
    documentClass->GetClassId(&classId);
    // A child may have parts under several storage indexes, and Load runs for one index at a time.
    // Class id and name together find the document that an earlier run made, so the parts meet in
    // one child.
    ChildHandle* handle = nullptr;
    for (ChildHandle& existing : m_children)
        if (existing.classId == classId && existing.name == name)
            handle = &existing;
    if (!handle) {
        Kel::COMPtr<IUnknown> made;
        if (FAILED(documentClass->CreateDocument(nullptr, Outer(), value, made.ClearForOutput())) || !made)
            return E_FAIL;
        auto child = Query<IDocument>(made.get());
        if (!child)
            return E_FAIL;
        ChildHandle fresh;
        fresh.child = child;
        fresh.classId = classId;
        fresh.name = name;
        ConnectChildHandler(child);
        m_children.push_back(std::move(fresh));
        // Taken after push_back, which may move the handles to new memory.
        handle = &m_children.back();
        // The new child observes this document, its class, the root, the owner and the active
        // view. The root is left out when it is this document, which would otherwise be attached
        // twice.
        if (auto observer = Query<IObserver>(child.get())) {
            auto attach = [&observer](IUnknown* object) {
                if (auto subject = Query<ISubject>(object))
                    subject->AttachObserver(observer.get());
            };
            attach(Outer());
            attach(m_class.get());
            Kel::COMPtr<IDocument> root;
            if (SUCCEEDED(GetRoot(root.ClearForOutput())) && root && root.get() != Outer())
                attach(root.get());
            attach(m_owner.get());
            attach(m_activeView);
        }
        // Observers hear of the child here, before its stored content has been loaded.
        EventRecord record{m_ownerValue.get(), child.get()};
        NotifyClassSubject(Quon::kEventChildDocumentMade, &record);
    }
    auto persistence = Query<IDocumentPersistence>(handle->child.get());
    if (!persistence)
        return S_FALSE;
    const ULONG kind = element.type == STGTY_STREAM ? Quon::kChildKindStream : Quon::kChildKindStorage;
    ULONG partValue = 0;
    Kel::COMPtr<IUnknown> object;
    // The child chooses the object that reads its part and may decline, in which case the element
    // is passed over.
    if (FAILED(persistence->GetPersistenceObject(index, kind, &partValue, object.ClearForOutput())) || !object)
        return S_FALSE;
    // From here on Save, IsDirty and SaveCompleted treat the part like one given through
    // SetChildPersistence.
    RecordPersistence(*handle, index, object, partValue);
    if (kind == Quon::kChildKindStream) {
        auto persistStream = Query<IPersistStream>(object.get());
        return persistStream ? persistStream->Load(stream) : E_FAIL;
    }
    auto persistStorage = Query<IPersistStorage>(object.get());
    if (!persistStorage)
        return E_FAIL;
    if (FAILED(childDocuments->OpenStorage(name.c_str(), nullptr, kChildStorageMode, nullptr, 0,
                                           storage.ClearForOutput())))
        return E_FAIL;
    return persistStorage->Load(storage);
}

// Restores the children stored under one index. Results of single children are not passed on, so
// one that fails does not keep the others from loading.
HRESULT DocumentAggBase::Load(IStorage* storage, ULONG index, ULONG value)
{
    if (index >= Quon::kStorageIndexCount)
        return E_INVALIDARG;
    // Remembered even when there is nothing to load, because Save later copies from it the
    // elements of children that are not present.
    m_storages[index] = storage;
    if (!storage)
        return S_FALSE;
    Kel::COMPtr<IStorage> childDocuments;
    // No container simply means no stored children, which is a success.
    if (FAILED(OpenChildDocuments(storage, kElementMode, childDocuments.ClearForOutput())))
        return S_OK;
    Kel::COMPtr<IEnumSTATSTG> elements;
    if (FAILED(childDocuments->EnumElements(0, nullptr, 0, elements.ClearForOutput())))
        return S_OK;
    STATSTG element;
    while (elements->Next(1, &element, nullptr) == S_OK) {
        LoadChild(childDocuments, element, index, value);
        // Next allocates the name and leaves it to the caller to free; LoadChild works on a copy
        // of its own.
        CoTaskMemFree(element.pwcsName);
    }
    return S_OK;
}

// Writes the children's parts for one index into a new container, then carries over elements of
// the previous storage that nobody here wrote. The remembered storage does not change until
// SaveCompleted.
HRESULT DocumentAggBase::Save(IStorage* storage, BOOL sameAsLoad, ULONG index, BOOL clearDirty)
{
    if (!storage)
        return S_OK;
    if (sameAsLoad)
        return E_NOTIMPL;
    if (index >= Quon::kStorageIndexCount)
        return E_INVALIDARG;
    HRESULT result = S_OK;
    Kel::COMPtr<IStorage> childDocuments;
    std::vector<Kel::String> written;
    // The container is made when the first element needs it, so a document with nothing to store
    // gets none. Further calls find it open and return S_OK.
    auto ensureChildDocuments = [&]() {
        if (childDocuments)
            return S_OK;
        return storage->CreateStorage(Quon::kChildDocumentsName, kElementMode | STGM_CREATE, 0, 0,
                                      childDocuments.ClearForOutput());
    };
    for (ChildHandle& handle : m_children) {
        Persistence& part = handle.parts[index];
        if (!part.object)
            continue;
        // Without the container no child can be written, so there is no point in going on.
        if (FAILED(ensureChildDocuments())) {
            result = STG_E_CANTSAVE;
            break;
        }
        HRESULT hr = E_FAIL;
        CLSID clsid{};
        // The class id goes in first and the content behind it, the order in which LoadChild reads
        // them.
        if (part.kind == Quon::kChildKindStream) {
            auto persist = Query<IPersistStream>(part.object.get());
            Kel::COMPtr<IStream> stream;
            hr = persist ? childDocuments->CreateStream(handle.name.c_str(), kElementMode | STGM_CREATE, 0, 0,
                                                        stream.ClearForOutput())
                         : E_FAIL;
            if (SUCCEEDED(hr))
                hr = persist->GetClassID(&clsid);
            if (SUCCEEDED(hr))
                hr = WriteClassStm(stream, clsid);
            if (SUCCEEDED(hr))
                hr = persist->Save(stream, clearDirty);
            if (SUCCEEDED(hr))
                hr = stream->Commit(STGC_DEFAULT);
        } else {
            auto persist = Query<IPersistStorage>(part.object.get());
            Kel::COMPtr<IStorage> element;
            hr = persist ? childDocuments->CreateStorage(handle.name.c_str(), kChildStorageMode | STGM_CREATE, 0, 0,
                                                         element.ClearForOutput())
                         : E_FAIL;
            if (SUCCEEDED(hr))
                hr = persist->GetClassID(&clsid);
            if (SUCCEEDED(hr))
                hr = WriteClassStg(element, clsid);
            // FALSE tells the child that this element is not the one it was loaded from, since it
            // has just been created.
            if (SUCCEEDED(hr))
                hr = persist->Save(element, FALSE);
            // The element is transacted: without this Commit, what the child wrote would be lost
            // on release.
            if (SUCCEEDED(hr))
                hr = element->Commit(STGC_DEFAULT);
        }
        // The first error is kept as the result while the remaining children are still written.
        // Only names that succeeded go into written.
        if (SUCCEEDED(hr))
            written.push_back(handle.name);
        else if (SUCCEEDED(result))
            result = hr;
    }
    // Skipped after an error, because a child that failed is missing from written and its old
    // element would pass for one whose module is not loaded.
    if (SUCCEEDED(result) && m_storages[index]) {
        // Children whose documents are not here (their module is not loaded) keep what
        // the previous storage holds for them.
        Kel::COMPtr<IStorage> previous;
        if (SUCCEEDED(OpenChildDocuments(m_storages[index], kReadExclusive, previous.ClearForOutput()))) {
            Kel::COMPtr<IEnumSTATSTG> elements;
            if (SUCCEEDED(previous->EnumElements(0, nullptr, 0, elements.ClearForOutput()))) {
                STATSTG element;
                while (SUCCEEDED(result) && elements->Next(1, &element, nullptr) == S_OK) {
                    // The name is copied before the memory it came in is freed on the next line.
                    const Kel::String name(element.pwcsName);
                    CoTaskMemFree(element.pwcsName);
                    if (std::find(written.begin(), written.end(), name) != written.end())
                        continue;
                    HRESULT hr = ensureChildDocuments();
                    // STGMOVE_COPY leaves the previous storage as it is, which was opened for
                    // reading only.
                    if (SUCCEEDED(hr))
                        hr = previous->MoveElementTo(name.c_str(), childDocuments, name.c_str(), STGMOVE_COPY);
                    if (FAILED(hr))
                        result = hr;
                }
            }
        }
    }
    // Also runs after an error, but the result of Commit counts only when nothing failed before
    // it.
    if (childDocuments) {
        const HRESULT hr = childDocuments->Commit(STGC_DEFAULT);
        if (SUCCEEDED(result) && FAILED(hr))
            result = hr;
    }
    return result;
}

// The step after Save: the given storage becomes the remembered one, and each storage child
// receives its element inside it. Stream children hold no element between saves and are left out.
// As in Save, the first error is returned after all children were tried.
HRESULT DocumentAggBase::SaveCompleted(IStorage* storage, ULONG index)
{
    if (index >= Quon::kStorageIndexCount)
        return E_INVALIDARG;
    m_storages[index] = storage;
    if (!storage)
        return S_OK;
    Kel::COMPtr<IStorage> childDocuments;
    if (FAILED(OpenChildDocuments(storage, kElementMode, childDocuments.ClearForOutput())))
        return S_OK;
    HRESULT result = S_OK;
    for (ChildHandle& handle : m_children) {
        Persistence& part = handle.parts[index];
        if (!part.object || part.kind != Quon::kChildKindStorage)
            continue;
        auto persist = Query<IPersistStorage>(part.object.get());
        Kel::COMPtr<IStorage> element;
        HRESULT hr = childDocuments->OpenStorage(handle.name.c_str(), nullptr, kChildStorageMode, nullptr, 0,
                                                 element.ClearForOutput());
        if (SUCCEEDED(hr) && persist)
            hr = persist->SaveCompleted(element);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// Lets go of the storage here and in the storage children, so that whoever owns it can replace or
// move it. Under the IPersistStorage rules the children may not touch their storage again until
// SaveCompleted hands them one.
HRESULT DocumentAggBase::HandsOffStorage(ULONG index)
{
    if (index >= Quon::kStorageIndexCount)
        return E_INVALIDARG;
    m_storages[index].Reset();
    for (ChildHandle& handle : m_children) {
        Persistence& part = handle.parts[index];
        if (part.kind != Quon::kChildKindStorage)
            continue;
        if (auto persist = Query<IPersistStorage>(part.object.get()))
            persist->HandsOffStorage();
    }
    return S_OK;
}

// ---- DocumentClassAggBase ---------------------------------------------------------------------

DocumentClassAggBase::DocumentClassAggBase(IUnknown* owner, IUnknown* outer) : Aggregated(outer), m_owner(owner) {}

void* DocumentClassAggBase::InnerInterface(REFIID riid)
{
    if (riid == IQuonCommandHandler::iid)
        return static_cast<IQuonCommandHandler*>(this);
    if (riid == IObserver::iid)
        return static_cast<IObserver*>(this);
    return Aggregated::InnerInterface(riid);
}

HRESULT DocumentClassAggBase::GetOwner(IUnknown** owner)
{
    if (!owner)
        return E_POINTER;
    return m_owner.CopyTo(owner);
}

// Remembers the document that became current. One that takes no commands clears the handler, so
// commands do not go to the document before it. No reference is kept to the handler, so
// ClearOuterClass has to run before the document goes away; DocumentAggBase::Close sees to that.
HRESULT DocumentClassAggBase::SetOuterClass(IUnknown* outer)
{
    m_remembered = outer;
    m_rememberedHandler = nullptr;
    if (auto handler = Query<IQuonCommandHandler>(outer))
        m_rememberedHandler = handler.get(); // the reference the query added goes with it
    return S_OK;
}

HRESULT DocumentClassAggBase::ClearOuterClass(IUnknown* outer)
{
    // Only the remembered document can clear the link: one that closes after another became
    // current leaves the other in place.
    if (outer != m_remembered)
        return S_FALSE;
    m_remembered = nullptr;
    m_rememberedHandler = nullptr;
    return S_OK;
}

// The class's own table has the first chance, then the current document. S_FALSE tells the caller
// that nobody took the command.
HRESULT DocumentClassAggBase::DoCommand(TQuonId commandId)
{
    if (QuonEventHandlerT<1>::DoCommand(commandId) == S_OK)
        return S_OK;
    return m_rememberedHandler ? m_rememberedHandler->DoCommand(commandId) : S_FALSE;
}

// Asks in the same order as DoCommand, so the one that enables a command is also the one that
// would carry it out.
HRESULT DocumentClassAggBase::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    if (QuonEventHandlerT<1>::EnableCommand(commandId, enabler) == S_OK)
        return S_OK;
    return m_rememberedHandler ? m_rememberedHandler->EnableCommand(commandId, enabler) : S_FALSE;
}

// ---- ViewClassAggBase ------------------------------------------------------------------------

void SetStandardViewCommandTarget(StandardViewCommandTarget* target) { g_viewCommandTarget = target; }

namespace {

// Stands in the table's ids until Initialize learns the real family from a view class.
constexpr DynId kUnfixedViewFamily = 0x800E;
constexpr ULONG kSeparatorFlag = 2;
// Modifier bits that can be combined: Redo uses 8 | 4 = 12.
constexpr uint32_t kCtrl = 8;
constexpr uint32_t kShift = 4;

// A template gives each number a function of its own, because a table entry takes a function
// without arguments that yields the id.
template <uint16_t Number>
TQuonId StandardCommandId()
{
    return Quon::MakeQuonId(kUnfixedViewFamily, Number);
}

} // namespace

// The number behind each key must agree with the event table below: Cut has 2 and Page Setup 10,
// as in StandardCommandId<2> and <10>. Undo 0 and Redo 1 have no entry there, so they are left to
// the handler that DoCommand asks next.
const std::vector<StandardViewCommand>& StandardViewCommands()
{
    static const std::vector<StandardViewCommand> commands = {
        {0x10000, u"Edit|", u"&Undo", u"^UNDO", kCtrl, 'Z', 0, 0, 24321},
        {0x10000, u"Edit|", u"&Redo", u"^UNDO", kCtrl | kShift, 'Z', 1, 0, 0},
        {0x20000, u"Edit|", u"&Cut", u"^DATA", kCtrl, 'X', 2, 0, 24322},
        {0x40000, u"Edit|", u"&Copy", u"^DATA", kCtrl, 'C', 3, 1, 24323},
        {0x80000, u"Edit|", u"&Paste", u"^DATA", kCtrl, 'V', 4, 0, 24324},
        {0x100000, u"Edit|", u"&Clear", u"^DATA", 0, 0, 5, 0, 0},
        {0x20000, u"Edit|", u"&Select All", u"^DATA", kCtrl, 'A', 8, 0, 0},
        {0x40000, u"File|", u"&Print", u"^PRINT", kCtrl, 'P', 6, 1, 24337},
        {0x80000, u"File|", u"&Print Preview", u"^PRINT", 0, 0, 7, 0, 24340},
        {0x100000, u"File|", u"Pa&ge Setup...", u"^PRINT", 0, 0, 10, 0, 24340},
    };
    return commands;
}

// Only Page Setup has an enabler entry here; for the other commands EnableCommand turns to the
// handler of the command target.
QUON_BEGIN_EVENT_TABLE(ViewClassAggBase, QuonEventHandlerT<1>)
Quon::CommandEntry<&ViewClassAggBase::OnCut>(&StandardCommandId<2>),
    Quon::CommandEntry<&ViewClassAggBase::OnCopy>(&StandardCommandId<3>),
    Quon::CommandEntry<&ViewClassAggBase::OnPaste>(&StandardCommandId<4>),
    Quon::CommandEntry<&ViewClassAggBase::OnClear>(&StandardCommandId<5>),
    Quon::CommandEntry<&ViewClassAggBase::OnPrint>(&StandardCommandId<6>),
    Quon::CommandEntry<&ViewClassAggBase::OnPrintPreview>(&StandardCommandId<7>),
    Quon::CommandEntry<&ViewClassAggBase::OnSelectAll>(&StandardCommandId<8>),
    Quon::CommandEntry<&ViewClassAggBase::OnPageSetup>(&StandardCommandId<10>),
    Quon::EnablerEntry<&ViewClassAggBase::EnablePageSetup>(&StandardCommandId<10>),
    QUON_END_EVENT_TABLE(ViewClassAggBase, QuonEventHandlerT<1>)

namespace {
// One value for all view classes, like the table itself; until the first Initialize it is still
// the unfixed family.
DynId g_viewCommandFamily = kUnfixedViewFamily;
} // namespace

DynId StandardViewCommandFamily() { return g_viewCommandFamily; }

ViewClassAggBase::ViewClassAggBase(IUnknown* outer) : Aggregated(outer)
{
    // The group is bound to this object as its command handler. It can be null, which Initialize
    // checks before adding to it.
    m_commandGroup = MakeCommandGroup(nullptr, static_cast<IQuonCommandHandler*>(this),
                                      static_cast<IViewClassAggBase*>(this));
}

void* ViewClassAggBase::InnerInterface(REFIID riid)
{
    if (riid == IQuonCommandHandler::iid)
        return static_cast<IQuonCommandHandler*>(this);
    return Aggregated::InnerInterface(riid);
}

// A step of its own after construction, because it asks the outer object for IDocViewClass and the
// outer has to be ready to answer.
HRESULT ViewClassAggBase::Initialize()
{
    auto viewClass = Query<IDocViewClass>(Controlling());
    if (!viewClass)
        return E_FAIL;
    BSTR name = nullptr;
    // AdoptBSTR takes over the string that GetName allocated, so it is not freed here.
    if (SUCCEEDED(viewClass->GetName(&name)))
        m_viewClassName.AdoptBSTR(name);
    viewClass->GetClassId(&m_viewClassId);
    // The table is shared by every view class: the first to initialise fixes its family,
    // later ones find no id of the unfixed family left.
    if (g_viewCommandFamily == kUnfixedViewFamily) {
        // The family is part of the view class id, so GetClassId has to come before this.
        g_viewCommandFamily = Quon::FamilyOf(m_viewClassId);
        Quon::FixupEventTableFamily(sEventTable, kUnfixedViewFamily, g_viewCommandFamily);
    }
    viewClass->GetStandardCommandMask(&m_mask);
    for (const StandardViewCommand& command : StandardViewCommands()) {
        if (!(command.mask & m_mask) || !(command.flags & kSeparatorFlag) || !m_commandGroup)
            continue;
        Kel::String path(command.menuPath);
        path += u"-";
        if (auto separator = MakeMenuCommand(path))
            m_commandGroup->AddCommand(separator);
    }
    return S_OK;
}

// Sends a standard message to the active view of this class by way of the active document's
// handler. Without a target, a document or such a view nothing is sent and nothing is reported.
void ViewClassAggBase::SendToActiveView(TQuonId messageId)
{
    if (!g_viewCommandTarget)
        return;
    IMessageHandler* document = g_viewCommandTarget->ActiveDocumentHandler();
    IDocView2* view = g_viewCommandTarget->ActiveView(m_viewClassId);
    if (!document || !view)
        return;
    // The view is addressed by type and instance number, which lets the document's handler tell
    // apart several views of one class.
    IDL_QuonViewId id{};
    view->GetViewId(&id);
    const ULONG record[] = {messageId, 0}; // no payload
    SendViewMessage(document, record, id.mViewTypeId, id.mViewInstanceNumber, 0);
}

void ViewClassAggBase::OnPageSetup()
{
    // The printer is tested here too, because DoCommand does not consult EnablePageSetup before it
    // gets here.
    if (g_viewCommandTarget && g_viewCommandTarget->HasPrinter())
        g_viewCommandTarget->ShowPageSetup();
}

// Enables the command only while a target is set and has a printer; with no target it is disabled.
void ViewClassAggBase::EnablePageSetup(IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(g_viewCommandTarget && g_viewCommandTarget->HasPrinter());
}

// The shared table comes first, then the handler that the target names for this view class.
// S_FALSE means that neither took the command.
HRESULT ViewClassAggBase::DoCommand(TQuonId commandId)
{
    if (QuonEventHandlerT<1>::DoCommand(commandId) == S_OK)
        return S_OK;
    IQuonCommandHandler* handler = g_viewCommandTarget ? g_viewCommandTarget->ViewCommandHandler(m_viewClassId) : nullptr;
    return handler ? handler->DoCommand(commandId) : S_FALSE;
}

// Follows the order of DoCommand, so state and action of a command come from the same place.
HRESULT ViewClassAggBase::EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler)
{
    if (QuonEventHandlerT<1>::EnableCommand(commandId, enabler) == S_OK)
        return S_OK;
    IQuonCommandHandler* handler = g_viewCommandTarget ? g_viewCommandTarget->ViewCommandHandler(m_viewClassId) : nullptr;
    return handler ? handler->EnableCommand(commandId, enabler) : S_FALSE;
}

// ---- class objects -----------------------------------------------------------------------------

namespace {

// A counted class object with the application as owner.
template <typename Interface>
class OwnedClassObject : public ClassObjectFacts<Interface> {
public:
    // The name is kept as a bare pointer and not copied, so it has to outlive the object; the
    // classes below pass literals.
    OwnedClassObject(IUnknown* owner, TQuonId id, const char16_t* name) : m_owner(owner), m_id(id), m_name(name) {}
    virtual ~OwnedClassObject() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // The three ids share one pointer, so a caller that compares identities sees a single
        // object.
        if (riid == IUnknown::iid || riid == Interface::iid || riid == IQuonClassObject::iid) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    // Objects start with one reference, which belongs to whoever made them, and delete themselves
    // when the last one goes.
    ULONG Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // These three supply the fixed facts that ClassObjectFacts reports; a null category stands for
    // none.
    TQuonId ClassIdValue() const override { return m_id; }
    const GUID* CategoryValue() const override { return nullptr; }
    const char16_t* NameValue() const override { return m_name; }

    Kel::COMPtr<IUnknown> m_owner;

private:
    ULONG m_refs = 1;
    TQuonId m_id;
    const char16_t* m_name;
};

class DocumentAggBaseClass final : public OwnedClassObject<IDocumentAggBaseClass> {
public:
    explicit DocumentAggBaseClass(IUnknown* owner)
        : OwnedClassObject(owner, Quon::kClassDocumentAggregate, u"DocumentAggBase")
    {
    }
    HRESULT CreateDocumentAgg(IDocumentClass* documentClass, IDocument* parent, IUnknown* outer, VARIANT_BOOL,
                              IUnknown** inner) override
    {
        if (!inner)
            return E_POINTER;
        *inner = nullptr;
        // The object is only of use as part of another, so a missing outer is refused before
        // anything is made.
        if (!outer)
            return E_FAIL;
        // Runs inside GuardedCall because new and the constructor may throw, and no exception may
        // cross a COM call. The outer receives the inner unknown, which answers for the aggregate
        // itself and does not delegate, together with a reference to hold.
        return Kel::GuardedCall([&] {
            *inner = (new DocumentAggBase(m_owner, documentClass, parent, outer))->InnerUnknown();
            (*inner)->AddRef();
            return S_OK;
        });
    }
};

class DocumentClassAggBaseClass final : public OwnedClassObject<IDocumentClassAggBaseClass> {
public:
    explicit DocumentClassAggBaseClass(IUnknown* owner)
        : OwnedClassObject(owner, Quon::kClassDocumentClassAggregate, u"DocumentClassAggBase")
    {
    }
    // The last argument is not used. As for documents, an outer object is required and gets the
    // inner unknown.
    HRESULT CreateDocumentClassAgg(IUnknown** inner, IUnknown* outer, ULONG) override
    {
        if (!inner)
            return E_POINTER;
        *inner = nullptr;
        if (!outer)
            return E_FAIL;
        return Kel::GuardedCall([&] {
            *inner = (new DocumentClassAggBase(m_owner, outer))->InnerUnknown();
            (*inner)->AddRef();
            return S_OK;
        });
    }
};

class ViewClassAggClass final : public StaticClassObject<IGenericClassObject> {
public:
    ViewClassAggClass() : StaticClassObject(Quon::kClassViewClassAggregate, nullptr, u"ViewClassAggBase") {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // COM allows only IUnknown to be asked for when an object is made for aggregation. Any
        // other id gives E_NOINTERFACE, and a missing outer gives E_FAIL.
        if (!outer || riid != IUnknown::iid)
            return outer ? E_NOINTERFACE : E_FAIL;
        return Kel::GuardedCall([&] {
            *object = (new ViewClassAggBase(outer))->InnerUnknown();
            // object is an untyped pointer; the cast is valid because InnerUnknown has just stored
            // an IUnknown in it.
            static_cast<IUnknown*>(*object)->AddRef();
            return S_OK;
        });
    }
};

// A static object that is registered by address and needs no owner, unlike the two kept in
// g_registered.
ViewClassAggClass g_viewClassAggClass;
// Kept so that RevokeDocumentAggregateClasses can name the very objects that were registered.
Kel::COMPtr<IQuonClassObject> g_registered[2];

} // namespace

// Makes the three aggregate classes available from the object factory. Without a factory it
// returns E_FAIL before creating anything.
HRESULT RegisterDocumentAggregateClasses(IUnknown* owner)
{
    IObjectFactory* factory = GetObjectFactory();
    if (!factory)
        return E_FAIL;
    // Attach takes over the first reference of the new object without adding one.
    g_registered[0].Attach(new DocumentAggBaseClass(owner));
    g_registered[1].Attach(new DocumentClassAggBaseClass(owner));
    // A failure does not stop the remaining registrations; the last failing code is returned, so
    // an error can mean that some classes are registered.
    HRESULT result = S_OK;
    for (auto& classObject : g_registered)
        if (const HRESULT hr = factory->RegisterClassObject(classObject); FAILED(hr))
            result = hr;
    if (const HRESULT hr = factory->RegisterClassObject(&g_viewClassAggClass); FAILED(hr))
        result = hr;
    return result;
}

void RevokeDocumentAggregateClasses()
{
    IObjectFactory* factory = GetObjectFactory();
    for (auto& classObject : g_registered) {
        if (factory && classObject)
            factory->UnregisterClassObject(classObject);
        // Done even without a factory, so that the class objects and the owner they hold are let
        // go in any case.
        classObject.Reset();
    }
    if (factory)
        factory->UnregisterClassObject(&g_viewClassAggClass);
}
