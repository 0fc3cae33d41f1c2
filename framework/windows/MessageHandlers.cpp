/*
 * Passes messages down a tree of handlers, with views below their document. Each handler first
 * decides whether it accepts a message, then tries its own event table and then its children,
 * stopping once it is consumed. Documents and views point at each other without references, so
 * each destructor has to unlink the other side. The active document and view are kept in statics,
 * which MakeActive sets together.
 */
#include "framework/windows/MessageHandlers.h"

#include <algorithm>

#include "framework/interfaces/MessageInterfaces.h"
#include "framework/windows/PersistantWnd.h"

// ---- MessageHandler ----

MessageHandler::MessageHandler(IMessageHandler* parent)
{
    if (parent)
        parent->AddChildHandler(HandlerFace());
}

MessageHandler::MessageHandler(IMessageHandler* parent, IMessageHandler* target) : MessageHandler(parent)
{
    // Without a target the handler sends to itself; the second argument tells SetHandler whether
    // the target came from outside.
    SetHandler(target ? target : HandlerFace(), target != nullptr);
}

MessageHandler::~MessageHandler()
{
    DetachFromParent();
    DetachAllChildren();
}

HRESULT MessageHandler::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // IUnknown must give the same pointer on every request, as COM compares objects by it; hence
    // the one handler face.
    if (riid == IUnknown::iid || riid == IMessageHandler::iid || riid == ISimpleMessageHandler::iid)
        *object = HandlerFace();
    else if (riid == IQuonCommandHandler::iid)
        *object = static_cast<IQuonCommandHandler*>(this);
    else if (riid == IObserver::iid)
        *object = static_cast<IObserver*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

bool MessageHandler::AcceptsMessage(IMessage*) { return true; }

HRESULT MessageHandler::DispatchKelMessage(IMessage* message)
{
    if (!AcceptsMessage(message))
        return Quon::kMessageNotConsumed;
    // An echo of this handler skips its own table but still reaches the children.
    if (!IsEchoOf(message, *this) && DispatchToEventTable(message) == Quon::kMessageConsumed)
        return Quon::kMessageConsumed;
    return DispatchToChildren(message);
}

HRESULT MessageHandler::SendMessage(IMessage* message)
{
    // Keeps the message alive until Send has returned, even if a handler lets go of it meanwhile.
    Kel::COMPtr<IMessage> held(message);
    return Send(Target(), message);
}

// ---- DocumentMessageHandler ----

int DocumentMessageHandler::s_livingDocuments = 0;
DocumentMessageHandler* DocumentMessageHandler::s_activeDocument = nullptr;

DocumentMessageHandler::DocumentMessageHandler(IMessageHandler* parent) : AppMessageHandler(parent)
{
    ++s_livingDocuments;
}

DocumentMessageHandler::~DocumentMessageHandler()
{
    DetachFromParent();
    // A view can outlive its document, and its destructor calls into the document unless it has
    // been told to forget it.
    for (ViewMessageHandler* view : m_views)
        view->ForgetDocument();
    m_views.clear();
    --s_livingDocuments;
    // Also when other documents live: a later document made at this address must not
    // count as active.
    if (s_livingDocuments == 0 || s_activeDocument == this)
        s_activeDocument = nullptr;
}

bool DocumentMessageHandler::AcceptsDocumentMessage(IMessage*) { return true; }

HRESULT DocumentMessageHandler::DispatchKelMessage(IMessage* message)
{
    if (!AcceptsDocumentMessage(message))
        return Quon::kMessageNotConsumed;
    ULONG flags = 0;
    // The flag is cleared before anything below the document sees the message. A message without
    // IModifyMessageEx is passed on with the flag still set.
    if (message && SUCCEEDED(message->GetFlags(&flags)) && (flags & Quon::kMsgFlagClearedByDocument)) {
        Kel::COMPtr<IModifyMessageEx> modify;
        if (SUCCEEDED(message->QueryInterface(IModifyMessageEx::iid, modify.ClearForOutputVoid())) && modify)
            modify->ClearFlags(Quon::kMsgFlagClearedByDocument);
    }
    return MessageHandler::DispatchKelMessage(message);
}

void DocumentMessageHandler::SetActiveDocument(DocumentMessageHandler* document)
{
    // OnBecameActive runs only on a real change, and after the static already names the new
    // document.
    if (s_activeDocument == document)
        return;
    s_activeDocument = document;
    if (document)
        document->OnBecameActive();
}

void DocumentMessageHandler::AddView(ViewMessageHandler* view) { m_views.push_back(view); }

void DocumentMessageHandler::RemoveView(ViewMessageHandler* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void DocumentMessageHandler::RenumberViews(TQuonId viewTypeId)
{
    // Numbers run from 1 in the order the views were added, separately for each view type.
    // Excluded views are passed over and keep their number: of three views with the middle one
    // excluded, the first gets 1 and the third 2.
    uint16_t next = 1;
    for (ViewMessageHandler* view : m_views)
        if (view->ViewTypeId() == viewTypeId && !view->ExcludedFromNumbering())
            view->SetInstance(next++);
}

// ---- ViewMessageHandler ----

ViewMessageHandler* ViewMessageHandler::s_activeView = nullptr;

ViewMessageHandler::ViewMessageHandler(DocumentMessageHandler* document, TQuonId viewTypeId)
    : AppMessageHandler(document ? document->HandlerFace() : nullptr), m_document(document), m_viewTypeId(viewTypeId)
{
    if (!m_document)
        return;
    // The view must be in the list before the renumbering, which is what gives it its number.
    m_document->AddView(this);
    m_document->RenumberViews(m_viewTypeId);
}

ViewMessageHandler::~ViewMessageHandler()
{
    if (m_mdiChild)
        m_mdiChild->ForgetView();
    DetachFromParent();
    if (m_document) {
        // Removed first, so that the renumbering closes the gap: when 2 of 1, 2, 3 goes, the old 3
        // becomes 2.
        m_document->RemoveView(this);
        m_document->RenumberViews(m_viewTypeId);
    }
    if (s_activeView == this)
        s_activeView = nullptr;
}

bool ViewMessageHandler::AcceptsMessage(IMessage* message)
{
    ULONG flags = 0;
    if (!message || FAILED(message->GetFlags(&flags)))
        return true;
    // An addressed message is settled here alone, by type and instance number; the active view
    // does not matter. If its address cannot be read, no view takes it.
    if (flags & Quon::kMsgFlagViewSpecific) {
        Kel::COMPtr<IViewSpecificMessage> addressed;
        QuonViewId view{};
        if (FAILED(message->QueryInterface(IViewSpecificMessage::iid, addressed.ClearForOutputVoid())) || !addressed ||
            FAILED(addressed->GetViewId(&view)))
            return false;
        return view.mViewTypeId == m_viewTypeId && view.mViewInstanceNumber == m_instance;
    }
    if (flags & Quon::kMsgFlagActiveView)
        return s_activeView == this;
    return true;
}

// Replaces only the low 16 bits: 0x00050001 with number 3 becomes 0x00050003.
void ViewMessageHandler::SetInstance(uint16_t number) { m_instance = (m_instance & 0xFFFF0000u) | number; }

void ViewMessageHandler::SetExcludedFromNumbering(bool excluded)
{
    m_excluded = excluded;
    RenumberViews();
}

void ViewMessageHandler::RenumberViews() const
{
    if (m_document)
        m_document->RenumberViews(m_viewTypeId);
}

void ViewMessageHandler::MakeActive()
{
    // Set before the document, so that OnBecameActive already finds the new view active. A view
    // without a document leaves no document active.
    s_activeView = this;
    DocumentMessageHandler::SetActiveDocument(m_document);
}
