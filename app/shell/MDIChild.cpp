/*
 * Runs the MDI child window around one document view, and the client area that holds such
 * children. Live children stand in one process-wide list, from which the Window menu commands are
 * made afresh when a child is set up, retitled or destroyed. Activation hands the view's context
 * object to the frame and switches the document's floating windows. Closing hides the window while
 * another view of the document is visible, and otherwise goes on to the base class. The context
 * pointer is uncounted, so a closing or dying child has to clear it first.
 */
#include "app/shell/MDIChild.h"

#include <algorithm>
#include <string>

#include "app/shell/MDIFrame.h"
#include "framework/client/CommandCreation.h"
#include "framework/windows/ApplicationVisible.h"
#include "framework/windows/ContextualWindow.h"
#include "platform/ui/Application.h"
#include "platform/ui/docview/DocManager.h"

namespace {

// Allocated once and never deleted, so a child destroyed late in the process's shutdown still
// finds a valid list.
std::vector<KymarMDIChild*>& ChildList()
{
    static auto* children = new std::vector<KymarMDIChild*>;
    return *children;
}

// On the heap for the same reason. The commands name child windows as their handlers, so the list
// has to be rebuilt when a child goes.
std::vector<Kel::COMPtr<IQuonCommand>>& WindowList()
{
    static auto* commands = new std::vector<Kel::COMPtr<IQuonCommand>>;
    return *commands;
}

IUnknown* g_currentContext = nullptr; // the active view's context object, not counted

// The event table entries take the address of a function that yields the id, so the two constants
// are wrapped.
TQuonId WindowListId() { return Quon::kWindowListCommand; }
TQuonId TitleChangedId() { return Quon::kTitleChangedEvent; }

} // namespace

QUON_BEGIN_EVENT_TABLE(KymarMDIChild, PersistantWnd)
Quon::CommandEntry<&KymarMDIChild::ActivateFromWindowList>(&WindowListId),
Quon::EnablerEntry<&KymarMDIChild::EnableWindowListEntry>(&WindowListId),
Quon::ObserverEntry<&KymarMDIChild::OnTitleChanged>(&TitleChangedId),
QUON_END_EVENT_TABLE(KymarMDIChild, PersistantWnd)

DEFINE_RESPONSE_TABLE1(KymarMDIChild, MDIChildMessageHandler)
    EV_WM_MDIACTIVATE,
    EV_WM_SIZING,
    EV_WM_CLOSE,
    EV_MESSAGE(WM_NCACTIVATE, EvNCActivateChild),
    EV_WM_DESTROY,
    EV_WM_ENTERSIZEMOVE,
    EV_WM_EXITSIZEMOVE,
END_RESPONSE_TABLE;

// Any TWindow may be passed as the view; without a KymarView the child gets no document handler
// and skips the stored settings. While the application is hidden the child starts hidden whatever
// startHidden says.
KymarMDIChild::KymarMDIChild(TMDIClient& client, ISubject* subject, TWindow* view, bool shrinkToClient,
                             TModule* module, bool hideOnClose, bool startHidden)
    : TWindow(&client, nullptr, module),
      MDIChildMessageHandler(client, nullptr, view, shrinkToClient, module,
                             dynamic_cast<KymarView*>(view) ? dynamic_cast<KymarView*>(view)->GetDocumentHandler()
                                                            : nullptr),
      m_subject(subject),
      m_hideOnClose(hideOnClose),
      m_startHidden(startHidden || !Kel::IsApplicationVisible())
{
    if (KymarView* kymarView = GetKymarView()) {
        kymarView->SetHidden(m_startHidden);
        ISettingsRegistrar* registrar = kymarView->GetDocumentRegistrar();
        // When no stored settings are applied, a primary view fills the client area from its
        // corner; other views keep the default attributes.
        if (!ApplyStoredWindowSettings(*this, registrar) && kymarView->IsPrimaryView()) {
            // A client that has no window yet gives its creation size instead: attributes of 800
            // by 600 make a child of 800 by 600.
            const TRect area = client.GetHandle() ? client.GetClientRect() : TRect(0, 0, client.Attr.W, client.Attr.H);
            Attr.X = 0;
            Attr.Y = 0;
            Attr.W = area.Width();
            Attr.H = area.Height();
        }
        ULONG id1 = 0, id2 = 0;
        GetWindowIds(id1, id2);
        if (Kel::COMPtr<ISettingsRegistrarKey> key = MakeWindowSettingsKey(Quon::kMsgWindowShowState, id1, id2);
            key && registrar)
            ApplySetting(registrar, key.get());
    }
    // The child is listed before its window exists; its menu entry follows when SetupWindow
    // rebuilds the commands.
    ChildList().push_back(this);
    if (m_subject)
        m_subject->AttachObserver(static_cast<IObserver*>(this));
}

// The order matters: the observer goes first, so that no title event reaches a half-destroyed
// child, and the list entry goes before the rebuild, so that no new command names this child as
// its handler.
KymarMDIChild::~KymarMDIChild()
{
    if (m_subject)
        m_subject->DetachObserver(static_cast<IObserver*>(this));
    auto& children = ChildList();
    children.erase(std::remove(children.begin(), children.end(), this), children.end());
    if (KymarView* view = GetKymarView(); view && view->GetContextObject() == g_currentContext)
        SetCurrentContext(nullptr);
    RebuildWindowList();
    if (GetHandle())
        Destroy();
}

KymarView* KymarMDIChild::GetKymarView() const { return dynamic_cast<KymarView*>(GetClientWindow()); }

const std::vector<KymarMDIChild*>& KymarMDIChild::Children() { return ChildList(); }
IUnknown* KymarMDIChild::CurrentCommandContext() { return g_currentContext; }
const std::vector<Kel::COMPtr<IQuonCommand>>& KymarMDIChild::WindowListCommands() { return WindowList(); }

// Sets this copy and the frame's together, so that readers of either see the same context. Without
// a frame only this copy changes.
void KymarMDIChild::SetCurrentContext(IUnknown* context)
{
    g_currentContext = context;
    if (KymarMDIFrame* frame = GetKymarMDIFrame())
        frame->SetCurrentCommandContext(context);
}

// The flag works at the next RebuildWindowList, which passes over closing children; the child
// stays in the list of children until its destructor.
void KymarMDIChild::MarkClosing(TWindow* view)
{
    m_closing = true;
    auto* kymarView = dynamic_cast<KymarView*>(view);
    if (kymarView && kymarView->GetContextObject() == g_currentContext)
        SetCurrentContext(nullptr);
}

void KymarMDIChild::GetWindowIds(ULONG& id1, ULONG& id2) const
{
    id1 = id2 = 0;
    if (KymarView* view = GetKymarView())
        view->GetWindowIds(id1, id2);
}

// The last visible view has to close for real, or its document would stay open with no window
// showing. A true result also proves that the view exists, which Close and EvClose rely on.
bool KymarMDIChild::HidesInsteadOfClosing() const
{
    KymarView* view = GetKymarView();
    return m_hideOnClose && view && !view->IsLastVisibleView();
}

// Nothing is sent for the document's last visible view, nor for a child without a KymarView.
void KymarMDIChild::SendClosed()
{
    KymarView* view = GetKymarView();
    if (view && !view->IsLastVisibleView())
        PersistantWnd::SendClosed();
}

void KymarMDIChild::Close()
{
    if (HidesInsteadOfClosing()) {
        HideInsteadOfClosing();
        GetKymarView()->SetHidden(true);
        return;
    }
    PersistantWnd::Close();
}

void KymarMDIChild::EvClose()
{
    if (HidesInsteadOfClosing()) {
        HideInsteadOfClosing();
        GetKymarView()->SetHidden(true);
        return;
    }
    PersistantWnd::EvClose();
}

void KymarMDIChild::HideInsteadOfClosing()
{
    TMDIClient* client = GetMDIClient();
    // Read before the restore, which ends the maximised state.
    const bool maximised = IsZoomed();
    if (maximised)
        Show(SW_RESTORE);
    Show(SW_HIDE);
    if (!maximised || !client)
        return;
    // The child that takes over keeps the client maximised.
    for (TMDIChild* other : client->GetMDIChildren())
        if (other != this && other->IsWindowVisible()) {
            client->ActivateChild(other);
            other->Show(SW_SHOWMAXIMIZED);
            break;
        }
}

bool KymarMDIChild::Create()
{
    TMDIClient* client = GetMDIClient();
    TMDIChild* active = client ? client->GetActiveMDIChild() : nullptr;
    // Read before creation, since making a child can change which one is active.
    const bool activeMaximised = active && active != this && active->IsZoomed();
    const bool hidden = m_startHidden || !Kel::IsApplicationVisible();
    if (!hidden) {
        // A child opened beside a maximised one opens maximised too.
        if (activeMaximised)
            Attr.Style |= WS_MAXIMIZE;
        return MDIChildMessageHandler::Create();
    }
    // Without these styles the new window neither flashes up nor takes over the maximised state.
    Attr.Style &= ~(WS_VISIBLE | WS_MAXIMIZE);
    const bool made = MDIChildMessageHandler::Create();
    if (made)
        Show(SW_HIDE);
    // Creating even a hidden child can disturb the maximised one, so that one is activated and
    // maximised again and the client repainted at once.
    if (activeMaximised) {
        client->ActivateChild(active);
        active->Show(SW_SHOWMAXIMIZED);
        client->Invalidate();
        client->UpdateWindow();
    }
    return made;
}

bool KymarMDIChild::SetDocTitle(const char16_t* docName, int index)
{
    if (!GetHandle())
        return true;
    return MDIChildMessageHandler::SetDocTitle(docName, index);
}

bool KymarMDIChild::IdleAction(long idleCount)
{
    TWindow* view = GetClientWindow();
    return view ? view->IdleAction(idleCount) : false;
}

void KymarMDIChild::SetupWindow()
{
    MDIChildMessageHandler::SetupWindow();
    RebuildWindowList();
}

// Number 2, title "Book1" and view name "Sheet" give "&2 Book1: Sheet"; the ampersand makes the
// digit the menu's access key.
Kel::String KymarMDIChild::WindowListText(int number, const Kel::String& title, const Kel::String& viewName)
{
    std::u16string text = u"&";
    for (char c : std::to_string(number))
        text += char16_t(c);
    text += u" ";
    text += title.ToU16String();
    text += u": ";
    text += viewName.ToU16String();
    if (size_t open = text.find(u'('); open != std::u16string::npos && !text.empty() && text.back() == u')')
        text.resize(open);
    return Kel::String(std::u16string_view(text));
}

void KymarMDIChild::ClearWindowList()
{
    // The menu id is given back explicitly, since dropping this reference need not end the command
    // while the frame's own list still holds it.
    for (auto& command : WindowList())
        command->ReleaseMenuCommandId();
    WindowList().clear();
}

// All entries are made anew instead of patched, so the numbers run without gaps. The change is
// announced even when the list ends up empty, so that old entries leave the menu.
void KymarMDIChild::RebuildWindowList()
{
    ClearWindowList();
    if (!ChildList().empty() && GetCommandRegistry()) {
        int number = 0;
        for (KymarMDIChild* child : ChildList()) {
            KymarView* view = child->GetKymarView();
            // Children passed over take no number: with the second of three closing, the others
            // become 1 and 2.
            if (child->m_closing || !view)
                continue;
            const Kel::String text = WindowListText(++number, Kel::String(std::u16string_view(view->GetDocument().GetTitle())),
                                                    view->GetDisplayName());
            // For the first child, with title "Book1" and view "Sheet", the path is "Window|&1
            // Book1: Sheet^DOCUMENTS".
            Kel::String path(u"Window|");
            path += text;
            path += u"^DOCUMENTS";
            Kel::COMPtr<IQuonCommand> command =
                MakeCommand(Quon::kWindowListCommand, path, text, Kel::String(), 0, 0, nullptr, Kel::String(),
                            Kel::String(), Kel::String(), Quon::kWindowListCommandFlags,
                            static_cast<IQuonCommandHandler*>(child), nullptr);
            if (command)
                WindowList().push_back(command);
        }
    }
    NotifyCommandsChanged();
}

// This is also the way back for a view hidden by Close, so the hidden flag is cleared. A minimised
// child is restored, while SW_SHOW keeps the current size and state of the others.
void KymarMDIChild::ActivateFromWindowList()
{
    if (TMDIClient* client = GetMDIClient())
        client->ActivateChild(this);
    Show(IsIconic() ? SW_SHOWNORMAL : SW_SHOW);
    if (KymarView* view = GetKymarView())
        view->SetHidden(false);
}

// Enabled for hidden children as well, since choosing the entry is what brings them back.
void KymarMDIChild::EnableWindowListEntry(IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(TRUE);
}

// False only when both windows hold views of the same document; no other window, or one of another
// kind, counts as crossing.
bool KymarMDIChild::CrossesDocuments(HWND activated, HWND deactivated) const
{
    // The child that gains activation and the one that loses it both ask, so the other window is
    // whichever is not this one.
    HWND other = activated == GetHandle() ? deactivated : activated;
    if (!other)
        return true;
    auto* child = dynamic_cast<KymarMDIChild*>(TWindow::FromHandle(other));
    KymarView* mine = GetKymarView();
    KymarView* theirs = child ? child->GetKymarView() : nullptr;
    return !(mine && theirs && &mine->GetDocument() == &theirs->GetDocument());
}

void KymarMDIChild::ShowDocumentWindows(bool show, HWND focusWindow)
{
    KymarView* view = GetKymarView();
    KymarMDIFrame* frame = GetKymarMDIFrame();
    if (!view || !frame)
        return;
    // A document context of 0 must stop here: windows that do not know the query message normally
    // answer 0 and would all match.
    const DWORD context = view->GetDocumentContext();
    if (context == 0)
        return;
    bool hidden = false;
    for (TWindow* window : frame->GetChildren()) {
        HWND handle = window->GetHandle();
        if (!handle)
            continue;
        DWORD answer = 0;
        if (auto* contextual = dynamic_cast<ContextualWindow*>(window))
            answer = contextual->Context();
        else
            answer = DWORD(::SendMessage(handle, QuonGetWindowContextMessage(), 0, 0));
        // Matching windows are shown without activation, so they cannot take it from the child
        // just activated.
        if (answer != context)
            continue;
        ::ShowWindow(handle, show ? SW_SHOWNOACTIVATE : SW_HIDE);
        hidden = hidden || !show;
    }
    if (hidden && focusWindow)
        ::SetFocus(focusWindow);
}

// Runs in the child that gains activation and in the one that loses it; a null `activated` means
// that no child takes over.
void KymarMDIChild::EvMDIActivate(HWND activated, HWND deactivated)
{
    MDIChildMessageHandler::EvMDIActivate(activated, deactivated);
    KymarView* view = GetKymarView();
    if (activated == GetHandle() && view) {
        view->ActivateContext();
        SetCurrentContext(view->GetContextObject());
    }
    if (!activated) {
        if (deactivated == GetHandle())
            ClearWindowList();
        SetCurrentContext(nullptr);
    }
    // The view's window is no MDI child itself, so the system does not send it this message; it is
    // passed on with the same handles.
    if (TWindow* client = GetClientWindow(); client && client->GetHandle())
        ::SendMessage(client->GetHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(activated),
                      reinterpret_cast<LPARAM>(deactivated));
    // Going from document A to B, A's child hides its floating windows and gives B the focus, and
    // B's child shows its own. Between two views of one document they stay as they are.
    if (CrossesDocuments(activated, deactivated))
        ShowDocumentWindows(activated == GetHandle(), activated);
    // The losing child stays silent when another takes over, so a switch is announced once, not
    // twice.
    if (activated == GetHandle() || !activated)
        NotifyCommandsChanged();
}

LRESULT KymarMDIChild::EvNCActivateChild(WPARAM wParam, LPARAM lParam)
{
    if (auto* extension = dynamic_cast<KymarExtensionView*>(GetKymarView())) {
        BOOL active = wParam != 0;
        // The extension gets the address of a local, valid only during the call.
        extension->TellExtension(Quon::kExtensionActivation, &active);
    }
    return MDIChildMessageHandler::EvNCActivate(wParam, lParam);
}

void KymarMDIChild::EvEnterSizeMove()
{
    if (auto* extension = dynamic_cast<KymarExtensionView*>(GetKymarView()))
        extension->TellExtension(Quon::kExtensionEnterSizeMove, nullptr);
}

void KymarMDIChild::EvExitSizeMove()
{
    // The placement is sent once, when the drag has ended, not at each step of it.
    SendPlacement(true);
    if (auto* extension = dynamic_cast<KymarExtensionView*>(GetKymarView()))
        extension->TellExtension(Quon::kExtensionExitSizeMove, nullptr);
}

// Keeps the dragged rectangle at or above the extension's minimum by moving the dragged side, so
// that the opposite edge stays put. With a minimum width of 200 and a rectangle from 100 to 250,
// dragging the left edge gives 50 to 250, and dragging the right edge 100 to 300.
void KymarMDIChild::EvSizing(UINT edge, TRect& rect)
{
    auto* extension = dynamic_cast<KymarExtensionView*>(GetKymarView());
    if (!extension || edge < WMSZ_LEFT || edge > WMSZ_BOTTOMRIGHT)
        return;
    Quon::ExtensionSizing sizing;
    sizing.edge = edge;
    sizing.rect = rect;
    extension->TellExtension(Quon::kExtensionMinimumSize, &sizing);
    // An extension that fills in neither minimum leaves the size free.
    if (sizing.minWidth < 1 && sizing.minHeight < 1)
        return;
    const bool movesTopLeft = edge == WMSZ_LEFT || edge == WMSZ_TOP || edge == WMSZ_TOPLEFT;
    const bool growsTop = movesTopLeft || edge == WMSZ_TOPRIGHT;
    const bool growsLeft = movesTopLeft || edge == WMSZ_BOTTOMLEFT;
    if (rect.Width() < sizing.minWidth) {
        if (growsLeft)
            rect.left = rect.right - sizing.minWidth;
        else
            rect.right = rect.left + sizing.minWidth;
    }
    if (rect.Height() < sizing.minHeight) {
        if (growsTop)
            rect.top = rect.bottom - sizing.minHeight;
        else
            rect.bottom = rect.top + sizing.minHeight;
    }
}

// KymarMDIClient

DEFINE_RESPONSE_TABLE1(KymarMDIClient, TMDIClient)
    EV_MESSAGE(WM_DROPFILES, EvDropFilesMessage),
END_RESPONSE_TABLE;

KymarMDIClient::KymarMDIClient(TModule* module) : TWindow(static_cast<TWindow*>(nullptr), nullptr, module), TMDIClient(module) {}

KymarMDIClient::~KymarMDIClient() = default;

// The drop handle goes on to the parent unread, and the parent's answer is returned; without a
// parent the answer is 0.
LRESULT KymarMDIClient::EvDropFilesMessage(WPARAM wParam, LPARAM lParam)
{
    HWND parent = GetParentH();
    return parent ? ::SendMessage(parent, WM_DROPFILES, wParam, lParam) : 0;
}

bool KymarMDIClient::CloseChildren()
{
    TApplication* application = GetApplication();
    TDocManager* manager = application ? application->GetDocManager() : nullptr;
    if (!manager)
        return TMDIClient::CloseChildren();
    // The list is read anew each round, since a deleted document leaves it and pumped messages may
    // change it. Documents closed before a refusal stay closed.
    while (!manager->GetDocuments().empty()) {
        TDocument* document = manager->GetDocuments().front();
        if (!document->CanClose())
            return false;
        delete document;
        application->PumpWaitingMessages();
    }
    return true;
}
