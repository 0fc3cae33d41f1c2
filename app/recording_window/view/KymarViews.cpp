/*
 * Builds the windows that show a recording document and ties them to its COM objects. The base
 * view observes two of those objects, passes interface requests to an aggregated COM view if it
 * has one, and composes the caption. The extension view finds the first document that answers the
 * interfaces its view class lists, has the class create a view there, and hosts that view's window
 * until ReleaseHosted lets it go. The data pad view aggregates a COM view of its own. The document
 * faces near the end supply the document's objects, and InstallKymarMainViews registers the maker
 * of the main view.
 */
#include "app/recording_window/view/KymarViews.h"

#include <string>

#include "app/documents/datainfo/AutoKymarDoc.h"
#include "app/documents/datainfo/ViewDocument.h"
#include "app/documents/recording/DocTemplates.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/shell/MDIChild.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/messages/MessageClassIds.h"
#include "framework/windows/ViewBase.h"
#include "platform/com/Bstr.h"
#include "platform/ole/ExternalConnection.h"
#include "platform/ui/gdi/Frames.h"

namespace Kymar {

namespace {

// The part of m_changes that SetChangeFlags replaces and GetViewId hands out as the instance
// number.
constexpr ULONG kChangeFlagsMask = 0xFFFF;
constexpr ULONG kStateResultBit = 0x08;
constexpr ULONG kStateFlagBit = 0x10;

TQuonId ClassIdOf(IViewClass* viewClass)
{
    TQuonId id = 0;
    // A failed call may have written to id, so it is set back to 0, which stands for no class.
    if (viewClass && FAILED(viewClass->GetClassId(&id)))
        id = 0;
    return id;
}

Kel::String NameOf(IViewClass* viewClass)
{
    BSTR name = nullptr;
    Kel::String text;
    if (viewClass && SUCCEEDED(viewClass->GetName(&name)) && name)
        text = Kel::String(name);
    SysFreeString(name);
    return text;
}

// The subject is returned only if the observer was really attached, so a non-null result means
// there is something to detach later.
Kel::COMPtr<ISubject> Observe(IUnknown* object, IObserver* observer)
{
    Kel::COMPtr<ISubject> subject = Kel::Query<ISubject>(object);
    if (subject && FAILED(subject->AttachObserver(observer)))
        subject.Reset();
    return subject;
}

void StopObserving(Kel::COMPtr<ISubject>& subject, IObserver* observer)
{
    if (subject)
        subject->DetachObserver(observer);
    // Clearing the pointer makes a second call harmless: the observer is detached once.
    subject.Reset();
}

// An empty list is answered by any document, so a view class that lists no interface gets the
// document the search starts from.
bool AnswersAll(IDocument* document, const std::vector<IID>& interfaces)
{
    for (const IID& iid : interfaces)
        if (!Kel::Query<IUnknown>(document, iid))
            return false;
    return true;
}

// Searches depth first: the document itself, then each child with its whole subtree before the
// next sibling. With children A and B, a match below A wins over B itself. The result holds its
// own reference.
Kel::COMPtr<IDocument> FirstAnswering(IDocument* document, const std::vector<IID>& interfaces)
{
    if (!document)
        return {};
    if (AnswersAll(document, interfaces))
        return Kel::COMPtr<IDocument>(document);
    Kel::COMPtr<IEnumDocuments> children;
    if (FAILED(document->EnumChildDocuments(children.ClearForOutput())) || !children)
        return {};
    IDocument* child = nullptr;
    ULONG fetched = 0;
    while (children->Next(1, &child, &fetched) == S_OK && fetched == 1 && child) {
        Kel::COMPtr<IDocument> held;
        // Next hands over a counted reference; Attach takes it without counting again, so held
        // releases the child at the end of each turn.
        held.Attach(child);
        child = nullptr;
        if (Kel::COMPtr<IDocument> found = FirstAnswering(held.get(), interfaces))
            return found;
    }
    return {};
}

Kel::COMPtr<IViewClass> RecordingWindowViewClass()
{
    Kel::COMPtr<IViewClass> viewClass;
    IObjectFactory* factory = GetObjectFactory();
    const TQuonId id = KymarWindowViewClassId();
    if (factory && id && FAILED(factory->GetClassObject(id, IViewClass::iid, viewClass.ClearForOutputVoid())))
        viewClass.Reset();
    return viewClass;
}

} // namespace

// ---- KymarView ------------------------------------------------------------------------------

QUON_BEGIN_EVENT_TABLE(KymarView, ViewMessageHandler)
QUON_END_EVENT_TABLE(KymarView, ViewMessageHandler)

DEFINE_RESPONSE_TABLE1(KymarView, TWindow)
    EV_MESSAGE(WM_ERASEBKGND, EvEraseBkgnd),
END_RESPONSE_TABLE;

// The document's objects are fetched once and kept, so the view goes on with those present when it
// was made. The faces are held by reference and must outlive the view.
KymarView::KymarView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces, TWindow* parent)
    : TWindow(parent), ::KymarView(document, ClassIdOf(viewClass)), m_document(document),
      m_faces(faces), m_viewClass(viewClass), m_docDataInfo(faces.GetDocDataInfo()), m_dravex(faces.GetDravex()),
      m_torvelUI(faces.GetTorvelUI()), m_title(NameOf(viewClass))
{
    Init(parent, nullptr, nullptr);
    SetFlag(wfDeleteOnClose);
    m_dravexSubject = Observe(m_dravex.get(), static_cast<IObserver*>(this));
    m_docDataSubject = Observe(m_docDataInfo.get(), static_cast<IObserver*>(this));
    if (DocumentMessageHandler* handler = Document())
        SetHandler(handler->HandlerFace(), false);
}

KymarView::~KymarView()
{
    // Detaching needs the IObserver face of this object, so it is done while the object is still
    // whole, before the aggregate is released.
    StopObserving(m_dravexSubject, static_cast<IObserver*>(this));
    StopObserving(m_docDataSubject, static_cast<IObserver*>(this));
    m_aggregate.Reset();
}

HRESULT KymarView::QueryInterface(REFIID riid, void** object)
{
    // The aggregate is asked first for everything except IUnknown. That one must come from this
    // object, since COM compares IUnknown pointers to tell whether two interfaces belong to the
    // same object.
    if (object && riid != IUnknown::iid && m_aggregate && SUCCEEDED(m_aggregate->QueryInterface(riid, object)))
        return S_OK;
    return ViewMessageHandler::QueryInterface(riid, object);
}

// Replaces the low 16 bits of m_changes and keeps the rest: 0x30005 with flags 2 becomes 0x30002,
// and GetViewId then reports instance 2. The flags must fit in 16 bits, as they are ORed in
// unmasked. The aggregated view, if any, is given the same value.
void KymarView::SetChangeFlags(ULONG flags)
{
    m_changes = (m_changes & ~kChangeFlagsMask) | flags;
    if (auto view = Kel::Query<IDocView2>(m_aggregate.get(), Quon::IID_IView))
        view->SetViewType(flags);
}

// Two bits of the class's command mask are reported separately: 0x10 through flag, 0x08 as the
// result. A mask of 0x10 sets flag but returns false. Without a view class, or when its call
// fails, both are false.
bool KymarView::GetStateFlags(bool& flag)
{
    ULONG state = 0;
    if (auto viewClass = Kel::Query<IDocViewClass>(m_viewClass.get()); !viewClass || FAILED(viewClass->GetStandardCommandMask(&state)))
        state = 0;
    flag = (state & kStateFlagBit) != 0;
    return (state & kStateResultBit) != 0;
}

IDL_QuonViewId KymarView::GetViewId() const { return {ClassIdOf(m_viewClass.get()), m_changes & kChangeFlagsMask}; }

bool KymarView::SetDocTitle(const char16_t* docName, int index)
{
    std::u16string text = docName ? docName : m_document.GetTitle();
    text += u": ";
    text += GetTitle().View();
    if (m_document.IsDirty())
        text += u'*';
    // A parent that accepts the title also gets the index and numbers the window itself. Otherwise
    // the number is added here, after the asterisk of a changed document: "Take1", view "Main" and
    // index 2 give "Take1: Main*:2".
    if (GetParentO() && TWindow::SetDocTitle(text.c_str(), index))
        return true;
    if (index > 0)
        for (char digit : ":" + std::to_string(index))
            text += char16_t(digit);
    SetCaption(text.c_str());
    return true;
}

const char16_t* KymarView::GetViewName()
{
    // The text is kept in a member because the caller gets a bare pointer into it, good until the
    // next call replaces it.
    m_viewName = GetTitle().ToU16String();
    return m_viewName.c_str();
}

void KymarView::GetWindowIds(ULONG& id1, ULONG& id2) const
{
    // The view's own pair, not the document view's number of the same name.
    const IDL_QuonViewId id = GetViewId();
    id1 = id.mViewTypeId;
    id2 = id.mViewInstanceNumber;
}

void KymarView::ActivateContext()
{
    if (auto view = Kel::Query<IDocView2>(GetContextObject()))
        view->Activate();
}

// Only the last visible view has to ask the document whether it may close; while another one is
// showing, this view closes without asking.
bool KymarView::CanClose() { return !IsLastVisibleView() || m_document.CanClose(); }

bool KymarView::IsLastVisibleView() const
{
    for (TView* view : m_document.GetViews()) {
        // Views of other kinds and hidden ones do not count, so a view whose only sibling is
        // hidden is the last visible one.
        auto* other = dynamic_cast<::KymarView*>(view);
        if (other && other->GetWindow() != static_cast<const TWindow*>(this) && !other->IsHidden())
            return false;
    }
    return true;
}

bool KymarView::FrameMaximised() const
{
    HWND parent = GetParentH();
    // The parent may itself be a child inside the frame, so the window one level further up is
    // checked as well.
    return parent && (::IsZoomed(parent) || ::IsZoomed(::GetParent(parent)));
}

void KymarView::Paint(TDC& dc, bool erase, TRect& rect)
{
    if (!FrameMaximised()) {
        // The grip fills a square in the bottom right corner: with a client area of 800 by 600 and
        // a side of 16 it runs from 784, 584 to 800, 600. A maximised frame shows none.
        const TRect client = GetClientRect();
        const int side = ViewBase::SizeGripSize();
        DrawFrameControl(dc, TRect(client.right - side, client.bottom - side, client.right, client.bottom), DFC_SCROLL,
                         DFCS_SCROLLSIZEGRIP);
    }
    TWindow::Paint(dc, erase, rect);
}

void KymarView::CleanupWindow()
{
    // The mark is set before the base clean-up, so that code running during it already finds the
    // view closing, as LeaveFrame and GetClientWindow check.
    SetClosing();
    TWindow::CleanupWindow();
}

// ---- NonOleKymarView ------------------------------------------------------------------------

NonOleKymarView::NonOleKymarView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces, TWindow* parent)
    : KymarView(viewClass, document, faces, parent)
{
}

NonOleKymarView::~NonOleKymarView() { LeaveFrame(); }

// Called from ReleaseHosted as well as from the destructor; m_leftFrame lets only the first call
// reach the frame.
void NonOleKymarView::LeaveFrame()
{
    if (m_leftFrame)
        return;
    m_leftFrame = true;
    // A frame that closes knows already; one that stays forgets this view as its context.
    if (auto* child = dynamic_cast<KymarMDIChild*>(MDIChild()); child && !IsClosing())
        child->MarkClosing(this);
}

// ---- KymarExtensionView ---------------------------------------------------------------------

KymarExtensionView::KymarExtensionView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces,
                                       TWindow* parent)
    : NonOleKymarView(viewClass, document, faces, parent)
{
    const auto docViewClass = Kel::Query<IDocViewClass>(viewClass);
    const auto root = Kel::Query<IDocument>(GetDocDataInfo());
    m_autoDocument = Kel::Query<IUnknown>(root.get(), Quon::kOwlViewInterfaceIid);
    m_shownDocument = FindTargetDocument(root.get(), docViewClass.get());
    // A null view class also ends here, because FindTargetDocument finds nothing without one;
    // docViewClass can therefore be used below without a test.
    if (!m_shownDocument)
        return;
    if (FAILED(docViewClass->CreateView(m_shownDocument.get(), m_hostedView.ClearForOutput())) || !m_hostedView) {
        m_hostedView.Reset();
        return;
    }
    // GetViewId answers with the hosted view's id, so the hosted view has to carry this window's
    // instance number from the start.
    m_hostedView->SetInstanceNumber(InstanceNumber());
    m_clientWindow = Kel::Query<IClientWindow>(m_hostedView.get());
    // Each of these faces is optional and stays null if the hosted view lacks it, so it is tested
    // before use.
    m_hostedObserver = Kel::Query<IObserver>(m_hostedView.get());
    m_hostedHandler = Kel::Query<IMessageHandler>(m_hostedView.get());
    m_hostedCommands = Kel::Query<IQuonCommandHandler>(m_hostedView.get());
    // The view joins its document's handler node: the messages the document's commands send
    // (and those the view sends itself to be recorded) come down to it there.
    if (const auto shownHandler = Kel::Query<IMessageHandler>(m_shownDocument.get()); shownHandler && m_hostedHandler)
        shownHandler->AddChildHandler(m_hostedHandler.get());
}

KymarExtensionView::~KymarExtensionView() { ReleaseHosted(); }

Kel::COMPtr<IDocument> KymarExtensionView::FindTargetDocument(IDocument* root, IDocViewClass* viewClass)
{
    Kel::COMPtr<IEnumInterface> listed;
    if (!root || !viewClass || FAILED(viewClass->EnumInterfaces(listed.ClearForOutput())) || !listed)
        return {};
    std::vector<IID> interfaces;
    IID iid{};
    ULONG fetched = 0;
    // The list is read one interface at a time and ends at the first answer other than S_OK.
    while (listed->Next(1, &iid, &fetched) == S_OK && fetched == 1)
        interfaces.push_back(iid);
    return FirstAnswering(root, interfaces);
}

HRESULT KymarExtensionView::QueryInterface(REFIID riid, void** object)
{
    // The site face belongs to this window and is answered before the aggregate or the base class
    // is asked.
    if (object && riid == IClientWindowSite::iid) {
        *object = static_cast<IClientWindowSite*>(this);
        AddRef();
        return S_OK;
    }
    return NonOleKymarView::QueryInterface(riid, object);
}

IClientWindow* KymarExtensionView::GetClientWindow() const
{
    // Answers null as soon as release begins, although m_clientWindow itself is dropped only near
    // the end of ReleaseHosted. The pointer is not counted for the caller.
    return IsClosing() || m_released ? nullptr : m_clientWindow.get();
}

void KymarExtensionView::NotifySettingsApplied() { TellExtension(ViewEvent::kSettingsApplied, nullptr); }

IDL_QuonViewId KymarExtensionView::GetViewId() const
{
    IDL_QuonViewId id{};
    if (m_hostedView && SUCCEEDED(m_hostedView->GetViewId(&id)))
        return id;
    // Without a hosted view, or when it gives no id, the identity is made of the view class's id
    // and this view's own number.
    return Kymar::KymarView::GetViewId();
}

Kel::String KymarExtensionView::GetTitle() const
{
    if (!m_hostedView)
        return NonOleKymarView::GetTitle();
    BSTR name = nullptr;
    // If the hosted view gives no name this time, the last one it gave is returned.
    if (SUCCEEDED(m_hostedView->GetViewName(&name)) && name)
        m_hostedName = Kel::String(name);
    SysFreeString(name);
    return m_hostedName;
}

void KymarExtensionView::SetInstance(uint16_t number)
{
    NonOleKymarView::SetInstance(number);
    // Both numbers change together, or the id reported by the hosted view would no longer match
    // this window.
    if (m_hostedView)
        m_hostedView->SetInstanceNumber(number);
}

void KymarExtensionView::TellExtension(TQuonId eventId, void* data)
{
    if (m_hostedObserver)
        m_hostedObserver->Notify(nullptr, eventId, 0, data);
}

HRESULT KymarExtensionView::GetHostedWindow(IClientWindow** window)
{
    if (!window)
        return E_POINTER;
    *window = GetClientWindow();
    // Having no window to show is not an error: the caller gets null and S_FALSE. Otherwise the
    // reference added below is the caller's to release.
    if (!*window)
        return S_FALSE;
    (*window)->AddRef();
    return S_OK;
}

HRESULT KymarExtensionView::GetFrame(HWND* frame)
{
    if (!frame)
        return E_POINTER;
    *frame = GetHandle();
    return *frame ? S_OK : E_FAIL;
}

HRESULT KymarExtensionView::ActivateView()
{
    if (ActiveView() == this)
        return S_OK;
    if (!GetHandle())
        return S_FALSE;
    // The MDI child is brought to the front before the view in it is activated. A view without a
    // window handle was turned away above with S_FALSE.
    if (MDIChildMessageHandler* child = MDIChild())
        if (TMDIClient* client = child->GetMDIClient())
            client->ActivateChild(child);
    Activate();
    return S_OK;
}

HRESULT KymarExtensionView::IsActiveView() { return ActiveView() == this ? S_OK : S_FALSE; }

void KymarExtensionView::SetupWindow()
{
    // The base set-up comes first because the hosted window is created inside this one and may ask
    // the site for its handle through GetFrame.
    NonOleKymarView::SetupWindow();
    if (!m_clientWindow)
        return;
    HWND hosted = nullptr;
    if (FAILED(m_clientWindow->CreateClientWindow(static_cast<IClientWindowSite*>(this), &hosted)) || !hosted)
        return;
    m_hostedWindow = TWindow::FromHandle(hosted);
    // When no TWindow is known for the handle, an alias is made for it. m_hostedAlias owns that
    // object, while m_hostedWindow merely points to whichever of the two is in use.
    if (!m_hostedWindow) {
        m_hostedAlias = std::make_unique<TWindow>(hosted);
        m_hostedWindow = m_hostedAlias.get();
    }
    m_hostedSubject = Observe(m_hostedView.get(), static_cast<IObserver*>(this));
    // Sizes that arrived before the hosted window existed were ignored by FitHostedWindow, so the
    // current one is applied here.
    const TRect client = GetClientRect();
    FitHostedWindow(client.Width(), client.Height());
}

void KymarExtensionView::EvSize(UINT sizeType, const TSize& size)
{
    NonOleKymarView::EvSize(sizeType, size);
    FitHostedWindow(size.cx, size.cy);
}

void KymarExtensionView::CleanupWindow()
{
    // Comes before the base clean-up, which marks the view as closing: LeaveFrame tells the frame
    // only while that mark is not set.
    ReleaseHosted();
    NonOleKymarView::CleanupWindow();
}

void KymarExtensionView::FitHostedWindow(int width, int height)
{
    if (m_hostedWindow && m_hostedWindow->GetHandle())
        ::SetWindowPos(m_hostedWindow->GetHandle(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void KymarExtensionView::ReleaseHosted()
{
    if (m_released)
        return;
    // Set before anything else, so a call that comes back during the steps below returns at once
    // and GetClientWindow already answers null.
    m_released = true;
    LeaveFrame();
    // Detached before the hosted view closes, so this window gets no notifications from that
    // closing. TellExtension still works, as it calls the hosted observer directly.
    StopObserving(m_hostedSubject, static_cast<IObserver*>(this));
    TellExtension(ViewEvent::kHostWindowGoing, nullptr);
    // Cleared before the alias it may point to is destroyed; FitHostedWindow then does nothing.
    m_hostedWindow = nullptr;
    m_hostedAlias.reset();
    if (m_hostedView)
        m_hostedView->Close();
    m_hostedCommands.Reset();
    // Undoes the AddChildHandler of the constructor. It needs m_hostedHandler, so that reference
    // is dropped only afterwards, and the shown document's handler no longer passes messages to a
    // closed view.
    if (const auto shownHandler = Kel::Query<IMessageHandler>(m_shownDocument.get()); shownHandler && m_hostedHandler)
        shownHandler->DetachChildHandler(m_hostedHandler.get());
    m_hostedHandler.Reset();
    m_hostedObserver.Reset();
    m_clientWindow.Reset();
    m_hostedView.Reset();
}

// ---- KymarMainView ----------------------------------------------------------------------------

KymarMainView::KymarMainView(TDocument& document, std::shared_ptr<KymarDocumentFaces> faces)
    : detail::HeldDocumentFaces{std::move(faces)},
      KymarExtensionView(RecordingWindowViewClass().get(), document, *HeldDocumentFaces::faces, nullptr)
{
}

// ---- KymarCOMView and its aggregate -------------------------------------------------------------

KymarCOMView::KymarCOMView(IUnknown* outer, IDocViewClass* viewClass, IDocument* document)
    : DocViewBase(viewClass, document), m_outer(outer)
{
}

// The caller takes the pointer over with Attach and adds no reference of its own.
KymarCOMViewAggregate* KymarCOMViewAggregate::Create(IUnknown* outer, IDocViewClass* viewClass, IDocument* document)
{
    return new KymarCOMViewAggregate(outer, viewClass, document);
}

KymarCOMViewAggregate::KymarCOMViewAggregate(IUnknown* outer, IDocViewClass* viewClass, IDocument* document)
    : m_contained(outer, viewClass, document)
{
    LockModule();
}

KymarCOMViewAggregate::~KymarCOMViewAggregate()
{
    // The contained view is a member and is destroyed after this body, so its teardown runs with
    // the count already at kDestroyedCount.
    m_refs = kDestroyedCount;
    UnlockModule();
}

HRESULT KymarCOMViewAggregate::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown is the aggregate's own and controls its lifetime; every other interface comes from
    // the contained view, which was given the outer object.
    if (riid == IUnknown::iid) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return m_contained.InternalQueryInterface(riid, object);
}

ULONG KymarCOMViewAggregate::Release()
{
    // The new count is copied to a local because m_refs is gone once the object has deleted
    // itself.
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

// ---- DataPadKymarView ---------------------------------------------------------------------------

DataPadKymarView::DataPadKymarView(IViewClass* viewClass, TDocument& document, KymarDocumentFaces& faces,
                                   TWindow* parent)
    : KymarView(viewClass, document, faces, parent)
{
    // This view is the outer object of the COM view it creates: HandlerFace is passed in as the
    // outer unknown. Once SetAggregate has run, QueryInterface asks the COM view before the view's
    // own handler.
    const auto docViewClass = Kel::Query<IDocViewClass>(viewClass);
    const auto frameworkDocument = Kel::Query<IDocument>(GetDocDataInfo());
    Kel::COMPtr<KymarCOMViewAggregate> aggregate;
    aggregate.Attach(KymarCOMViewAggregate::Create(HandlerFace(), docViewClass.get(), frameworkDocument.get()));
    m_viewFace = static_cast<IDocView2*>(&aggregate->Contained());
    SetAggregate(aggregate.get());
}

// ---- the recording document's windows -----------------------------------------------------------

namespace {

// Everything is asked anew of the document: its data object and settings come and go with
// its opening and closing.
class RecordingDocumentFaces final : public KymarDocumentFaces {
public:
    explicit RecordingDocumentFaces(DKymarDocument& document) : m_document(document) {}

    IUnknown* GetDocDataInfo() override
    {
        // The data object is absent while the document is closed; null is returned then, and
        // GetDravex builds on the same answer.
        DocumentDataInfo* info = m_document.GetDocDataInfo();
        return info ? info->Identity() : nullptr;
    }
    IUnknown* GetDravex() override
    {
        const auto automation = Kel::Query<IAutoKymarDoc>(GetDocDataInfo());
        Kel::COMPtr<IUnknown> unit;
        if (!automation || FAILED(automation->GetDravex(unit.ClearForOutput())))
            return nullptr;
        // The data object keeps the unit while the document lives.
        return unit.get();
    }
    IUnknown* GetTorvelUI() override
    {
        KymarViewDocument* view = ViewDocument();
        return view ? view->GetTorvelUI() : nullptr;
    }
    ISettingsRegistrar* GetSettingsRegistrar() override
    {
        KymarViewDocument* view = ViewDocument();
        return view ? view->GetSettingsRegistrar() : nullptr;
    }
    const Quon::CommandOverrideTable* GetMenuSettings() override
    {
        KymarSettingsRep* settings = m_document.GetSettingsRep();
        // The table belongs to the settings representation and must not be used after that has
        // gone.
        return settings ? &settings->MenuOverrides() : nullptr;
    }
    // None of the document's floating windows carries a context of its own yet.
    DWORD GetWindowContext() override { return 0; }

private:
    // Goes from the data object to its document face and from there to the KymarViewDocument face;
    // null if any of the three is missing.
    KymarViewDocument* ViewDocument() const
    {
        DocumentDataInfo* info = m_document.GetDocDataInfo();
        return info ? dynamic_cast<KymarViewDocument*>(info->DocumentFace()) : nullptr;
    }

    // Not owned: the document must outlive its faces.
    DKymarDocument& m_document;
};

} // namespace

std::shared_ptr<KymarDocumentFaces> MakeRecordingDocumentFaces(DKymarDocument& document)
{
    return std::make_shared<RecordingDocumentFaces>(document);
}

// The maker runs each time a recording view is wanted and asks facesOf for that document. An empty
// facesOf, or one that returns nothing, yields no view.
void InstallKymarMainViews(DocumentFacesOf facesOf)
{
    SetRecordingViewMaker([facesOf = std::move(facesOf)](DKymarDocument& document) -> TView* {
        std::shared_ptr<KymarDocumentFaces> faces = facesOf ? facesOf(document) : nullptr;
        if (!faces)
            return nullptr;
        // The new view shares ownership of the faces. They sit in a base listed before
        // KymarExtensionView, so they exist when its constructor uses them and are still there
        // when its destructor runs.
        return static_cast<::KymarView*>(new KymarMainView(document, std::move(faces)));
    });
}

} // namespace Kymar
