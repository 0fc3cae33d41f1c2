/*
 * Implements the child windows and the frames of a multiple-document interface on top of Qt's
 * QMdiArea. Creating a child builds a sub-window in the client's area and then reports it to the
 * client; destroying one reports it first, while its handle still exists. The client answers
 * activations with WM_MDIACTIVATE, on which a child merges its menu into the frame's or has the
 * frame's own restored. The frames hand their Window popup to the client when the menu bar
 * changes, and let commands start at the active child.
 */
#include "platform/ui/frames/Mdi.h"

#include <QCloseEvent>
#include <QMouseEvent>

#include <string>

#include "platform/ui/frames/internal/MdiNative.h"

using namespace ui_detail;

namespace {

// A child's sub-window: its closing goes to the window; the user's sizing may be corrected.
class SubWindowWatcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        WindowRec* rec = FindByWidget(watched);
        // The record also covers the inner client widget, so events count only when they belong to
        // the sub-window itself.
        if (!rec || rec->widget != watched)
            return false;
        switch (e->type()) {
        // Qt's own close is refused and swallowed, so the sub-window stays until the WM_CLOSE
        // handling decides to destroy it.
        case QEvent::Close:
            e->ignore();
            GuardedSend(rec->handle, WM_CLOSE, 0, 0);
            return true;
        case QEvent::Resize:
            UserResized(*rec, rec->lastGeometry);
            return false;
        case QEvent::Move:
            NoteMoved(*rec);
            return false;
        case QEvent::MouseButtonPress:
            // A press on the sub-window's own frame or caption begins a drag of it.
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !m_dragging) {
                // The flag pairs the two messages: each WM_ENTERSIZEMOVE is followed by at most
                // one WM_EXITSIZEMOVE, and a release without a noted press sends nothing.
                m_dragging = true;
                GuardedSend(rec->handle, WM_ENTERSIZEMOVE, 0, 0);
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && m_dragging) {
                m_dragging = false;
                GuardedSend(rec->handle, WM_EXITSIZEMOVE, 0, 0);
            }
            return false;
        default:
            return false;
        }
    }

private:
    bool m_dragging = false;
};

// Relies on the five command ids being consecutive, 24370 to 24374. The id that GetMenuItemID
// gives for a popup, UINT(-1), falls outside.
bool IsMDICommand(UINT id) { return id >= CM_CASCADECHILDREN && id <= CM_CLOSECHILDREN; }

}  // namespace

DEFINE_RESPONSE_TABLE1(TMDIChild, TFrameWindow)
    EV_WM_MDIACTIVATE,
    EV_MESSAGE(WM_SETTEXT, EvSetText),
END_RESPONSE_TABLE;

TMDIChild::TMDIChild() = default;

TMDIChild::TMDIChild(TMDIClient& parent, const char16_t* title, TWindow* clientWnd, bool shrinkToClient, TModule* module)
    : TWindow(&parent, title, module), TFrameWindow(&parent, title, clientWnd, shrinkToClient, module)
{
    // TWindow and TFrameWindow are virtual bases, so a class derived from this one constructs them
    // itself and the initialisers above are skipped. The calls in the body pass the arguments on
    // in that case too.
    Init(&parent, title, module);
    InitFrame(clientWnd, shrinkToClient);
    InitChild(parent);
}

void TMDIChild::InitChild(TMDIClient& parent)
{
    // Only the first call counts; a later one changes neither the client nor the style.
    if (m_childInitialised)
        return;
    m_childInitialised = true;
    m_mdiClient = &parent;
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW;
}

// Destroy must run here, while the object is still a TMDIChild: from a base destructor the call
// would no longer reach the override that tells the client.
TMDIChild::~TMDIChild() { Destroy(); }

bool TMDIChild::Create()
{
    if (GetHandle())
        return true;
    if (!m_mdiClient || !m_mdiClient->GetHandle())
        return false;
    // Position and size are filled in as pairs. With X left to the system but 300 by 200 given,
    // the child takes the default corner and keeps its size.
    if (Attr.X == CW_USEDEFAULT || Attr.W == CW_USEDEFAULT) {
        TRect r = m_mdiClient->DefaultChildRect();
        if (Attr.X == CW_USEDEFAULT || Attr.Y == CW_USEDEFAULT)
            Attr.X = r.left, Attr.Y = r.top;
        if (Attr.W == CW_USEDEFAULT || Attr.H == CW_USEDEFAULT)
            Attr.W = r.Width(), Attr.H = r.Height();
    }
    // A new child opens maximised while the active one is.
    if (TMDIChild* active = m_mdiClient->GetActiveMDIChild(); active && active->IsZoomed())
        Attr.Style |= WS_MAXIMIZE;
    if (!TFrameWindow::Create())
        return false;
    // The client is told only once the window exists, because it may activate the child at once
    // and needs the handle for that.
    if (m_mdiClient)
        m_mdiClient->ChildCreated(this);
    // Activation sends messages whose handlers may destroy the window, so the handle is asked for
    // again.
    return GetHandle() != nullptr;
}

bool TMDIChild::MakeNative(NativeWindow& native)
{
    // The client publishes the area's viewport as the parent for its children, so the QMdiArea is
    // one level up. Under any other parent the creation fails.
    QWidget* viewport = native.qtParent;
    auto* area = qobject_cast<QMdiArea*>(viewport ? viewport->parentWidget() : nullptr);
    if (!area)
        return false;
    auto* sub = new QMdiSubWindow;
    // The window's Destroy decides when the sub-window goes, not a close in Qt.
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* inner = new HostWidget(sub, Qt::Widget, false);
    sub->setWidget(inner);
    sub->setWindowTitle(ToQString(GetCaption()));
    sub->installEventFilter(new SubWindowWatcher(sub));
    area->addSubWindow(sub);
    // An explicit hide keeps Qt from showing the sub-window along with its parent.
    sub->hide();
    native.widget = sub;
    native.client = inner;
    return true;
}

void TMDIChild::Destroy(int retVal)
{
    // The client needs the live handle to find the sub-window and to send the last WM_MDIACTIVATE,
    // so it is told before the base destroys the window.
    if (GetHandle() && m_mdiClient)
        m_mdiClient->ChildDestroying(this);
    TFrameWindow::Destroy(retVal);
}

void TMDIChild::ClientGone()
{
    // Posted, not sent, so that the child closes from the message loop after the call that
    // reported the client's end has returned.
    if (GetHandle())
        PostMessage(WM_CLOSE);
}

void TMDIChild::SetMenuDescr(const TMenuDescr& descr)
{
    // The child keeps its own copy of the descriptor. An inactive child's menu waits for its next
    // activation.
    m_childDescr = std::make_unique<TMenuDescr>(descr);
    if (m_mdiClient && m_mdiClient->GetActiveMDIChild() == this)
        if (auto* frame = dynamic_cast<TFrameWindow*>(m_mdiClient->GetParentO()))
            frame->MergeMenu(*m_childDescr);
}

void TMDIChild::EvMDIActivate(HWND activated, HWND deactivated)
{
    auto* frame = m_mdiClient ? dynamic_cast<TFrameWindow*>(m_mdiClient->GetParentO()) : nullptr;
    if (!frame)
        return;
    if (activated == GetHandle()) {
        if (m_childDescr)
            frame->MergeMenu(*m_childDescr);
        else
            frame->RestoreMenu();
    } else if (deactivated == GetHandle() && !activated) {
        // Reached when no child follows. In a switch from A to B, A gets a non-null `activated`
        // and leaves the menu alone, since B sets it when its own message comes; this avoids an
        // extra menu change.
        frame->RestoreMenu();
    }
}

LRESULT TMDIChild::EvSetText(WPARAM wParam, LPARAM lParam)
{
    // The caption must change first, as the rebuilt Window menu reads it back.
    LRESULT result = DefaultProcessing(WM_SETTEXT, wParam, lParam);
    if (m_mdiClient)
        m_mdiClient->RebuildWindowMenu();
    return result;
}

bool TMDIChild::SetDocTitle(const char16_t* docName, int index)
{
    // A null name counts as an empty one; "Report" with index 2 becomes "Report:2", with index 0
    // it stays "Report".
    std::u16string caption = docName ? docName : u"";
    if (index > 0) {
        std::string number = std::to_string(index);
        caption += u':';
        caption.append(number.begin(), number.end());
    }
    SetCaption(caption.c_str());
    return true;
}

HWND TMDIChild::GetCommandTarget()
{
    HWND self = GetHandle();
    HWND focus = FocusWithin(self);
    // IsChild is false for the child window itself, so focus on the frame part falls through to
    // the client window.
    if (focus && IsChild(self, focus))
        return focus;
    if (GetClientWindow() && GetClientWindow()->GetHandle())
        return GetClientWindow()->GetHandle();
    return self;
}

// ---- frames --------------------------------------------------------------------------

TMDIFrame::TMDIFrame() = default;

TMDIFrame::TMDIFrame(const char16_t* title, TMDIClient& client, TModule* module)
    : TWindow(nullptr, title, module), TFrameWindow(nullptr, title, &client, false, module)
{
    Init(nullptr, title, module);
    InitFrame(&client, false);
}

TMDIClient* TMDIFrame::GetMDIClient() const { return dynamic_cast<TMDIClient*>(GetClientWindow()); }

HWND TMDIFrame::GetCommandTarget()
{
    TMDIClient* client = GetMDIClient();
    if (client && client->GetActiveMDIChild() && client->GetActiveMDIChild()->GetHandle())
        return client->GetActiveMDIChild()->GetCommandTarget();
    return TFrameWindow::GetCommandTarget();
}

HMENU TMDIFrame::FindChildMenu(HMENU bar) const
{
    // The first popup with an MDI command wins, and popups nested deeper are not searched. A null
    // bar skips the loop.
    for (int i = 0; IsMenu(bar) && i < GetMenuItemCount(bar); ++i) {
        HMENU popup = GetSubMenu(bar, i);
        for (int k = 0; popup && k < GetMenuItemCount(popup); ++k)
            if (IsMDICommand(GetMenuItemID(popup, k)))
                return popup;
    }
    const TMenuDescr* descr = GetMenuDescr();
    if (!descr || descr->GetGroupCount(TMenuDescr::WindowGroup) == 0)
        return nullptr;
    return GetSubMenu(bar, descr->GroupStart(TMenuDescr::WindowGroup));
}

void TMDIFrame::SetupWindow()
{
    TFrameWindow::SetupWindow();
    // MenuBarChanged does nothing while the client has no handle, so a bar set before that is
    // picked up here.
    MenuBarChanged();
}

void TMDIFrame::MenuBarChanged()
{
    // A null popup is passed on too: it takes the list of children out of the former menu.
    if (TMDIClient* client = GetMDIClient(); client && client->GetHandle())
        client->SetWindowMenu(FindChildMenu(GetMenu()));
}

TDecoratedMDIFrame::TDecoratedMDIFrame(const char16_t* title, TMDIClient& client, bool trackMenuSelection, TModule* module)
    : TWindow(nullptr, title, module),
      TFrameWindow(nullptr, title, &client, false, module),
      TMDIFrame(title, client, module),
      TDecoratedFrame(nullptr, title, &client, trackMenuSelection, module)
{
}

void TDecoratedMDIFrame::SetupWindow()
{
    // TMDIFrame::SetupWindow is not called, because it would run TFrameWindow::SetupWindow itself;
    // only its menu step is repeated.
    TDecoratedFrame::SetupWindow();
    MenuBarChanged();
}
