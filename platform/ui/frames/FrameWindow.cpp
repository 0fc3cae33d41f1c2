/*
 * Joins a frame to its client window, its menu bar and the routing of commands. The client fills
 * the frame's client area, or with wfShrinkToClient the frame follows the client's size;
 * m_shrinking keeps these two from setting each other off. Menus may be set before the window
 * exists and are shown by SetupWindow. Commands and enable queries go first to the focused child
 * or the client and may come back up, and RoutingScope marks that trip so that the frame then
 * answers for itself.
 */
#include "platform/ui/frames/FrameWindow.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>

#include "platform/ui/Accelerator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Monitor.h"
#include "platform/ui/frames/internal/MenuBarView.h"
#include "platform/ui/gdi/internal/GdiState.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {

// Tells the frame when its client window changes size (a shrink-to-client frame follows)
// and when the client's window goes.
class ClientWatcher : public QObject {
public:
    explicit ClientWatcher(TFrameWindow& frame) : m_frame(frame) {}
    // Follows one widget at a time: the old one's filter and connection are dropped first. Null
    // just ends the watching.
    void Watch(QWidget* widget)
    {
        // The QPointer is null once its widget has been destroyed, so a dead widget is not
        // touched.
        if (m_watched)
            m_watched->removeEventFilter(this);
        disconnect(m_gone);
        m_watched = widget;
        if (!widget)
            return;
        widget->installEventFilter(this);
        m_gone = connect(widget, &QObject::destroyed, this, [this] { Guarded([this] { m_frame.ClientGone(); }); });
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::Resize && watched == m_watched)
            Guarded([this] { m_frame.ClientResized(); });
        // The event is only observed; false lets it go on to the widget.
        return false;
    }

private:
    TFrameWindow& m_frame;
    QPointer<QWidget> m_watched;
    QMetaObject::Connection m_gone;
};

namespace {

// The whole frame: menu bar and client area; closing and sizing go to the window.
class FrameWidget : public QMainWindow {
public:
    using QMainWindow::QMainWindow;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Qt must not close the widget itself: whether the frame closes is for the handler of
        // WM_CLOSE to say.
        e->ignore();
        if (WindowRec* rec = FindByWidget(this))
            GuardedSend(rec->handle, WM_CLOSE, 0, 0);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QMainWindow::resizeEvent(e);
        if (WindowRec* rec = FindByWidget(this); rec && rec->widget == this)
            UserResized(*rec, rec->lastGeometry);
    }
    void moveEvent(QMoveEvent* e) override
    {
        QMainWindow::moveEvent(e);
        WindowRec* rec = FindByWidget(this);
        if (!rec || rec->widget != this)
            return;
        NoteMoved(*rec);
        // The position travels as two signed 16-bit halves, so a frame left of the main screen
        // keeps its sign: x = -5 is packed as 0xFFFB.
        GuardedSend(rec->handle, WM_MOVE, 0, MAKELPARAM(WORD(int16_t(e->pos().x())), WORD(int16_t(e->pos().y()))));
    }
};

// An enabler that only learns the state (for an accelerator's command).
class ProbeEnabler : public TCommandEnabler {
public:
    using TCommandEnabler::TCommandEnabler;
    // There is no menu item behind the probe, so text and check marks have nowhere to go.
    void SetText(const char16_t*) override {}
    void SetCheck(int) override {}
};

}  // namespace
}  // namespace ui_detail

using namespace ui_detail;

DEFINE_RESPONSE_TABLE1(TFrameWindow, TWindow)
    EV_WM_SETFOCUS,
    EV_WM_INITMENUPOPUP,
END_RESPONSE_TABLE;

TFrameWindow::TFrameWindow() = default;

TFrameWindow::TFrameWindow(TWindow* parent, const char16_t* title, TWindow* clientWnd, bool shrinkToClient, TModule* module)
    : TWindow(parent, title, module)
{
    Init(parent, title, module);
    InitFrame(clientWnd, shrinkToClient);
}

// A derived frame's constructor calls this again after the base constructor has run; the flag
// makes the second call do nothing, so the client and attributes already set are kept.
void TFrameWindow::InitFrame(TWindow* clientWnd, bool shrinkToClient)
{
    if (m_frameInitialised)
        return;
    m_frameInitialised = true;
    // Made before SetClientWindow below, which uses it even for a null client.
    m_watcher = std::make_unique<ClientWatcher>(*this);
    // The plain title is kept apart from the caption, because SetDocTitle builds each new caption
    // from it.
    m_title = GetCaption();
    Attr.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    Attr.X = Attr.Y = Attr.W = Attr.H = CW_USEDEFAULT;
    if (shrinkToClient)
        SetFlag(wfShrinkToClient);
    SetClientWindow(clientWnd);
}

TFrameWindow::~TFrameWindow()
{
    // Destroyed here while m_watcher and the menu members still exist, as CleanupWindow uses the
    // watcher. The merged menu goes only after the window that showed it.
    Destroy();
    if (m_ownsMenu)
        DestroyMergedMenu(m_menu);
}

TWindow* TFrameWindow::GetClientWindow() const
{
    // A deleted window leaves its parent's list, and the client is the frame's child.
    const auto& children = GetChildren();
    return std::find(children.begin(), children.end(), m_client) != children.end() ? m_client : nullptr;
}

// The earlier client is neither destroyed nor detached here; it is returned to the caller, or null
// if it has already gone.
TWindow* TFrameWindow::SetClientWindow(TWindow* client)
{
    TWindow* previous = GetClientWindow();
    m_client = client;
    if (!client) {
        m_watcher->Watch(nullptr);
        return previous;
    }
    // The client must be a child without a caption, whatever style it was built with.
    client->Attr.Style = (client->Attr.Style & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD | WS_VISIBLE;
    client->SetParent(this);
    if (GetHandle() && !client->GetHandle())
        client->Create();
    // Without a frame window yet, watching and layout are left to SetupWindow.
    if (GetHandle()) {
        if (WindowRec* rec = ui_detail::Find(client->GetHandle()))
            m_watcher->Watch(rec->widget);
        LayoutClient();
    }
    return previous;
}

bool TFrameWindow::MakeNative(NativeWindow& native)
{
    if (native.qtParent)
        return TWindow::MakeNative(native);  // a child frame without a frame of its own
    auto* outer = new FrameWidget;
    outer->setWindowTitle(ToQString(GetCaption()));
    auto* client = new HostWidget(outer, Qt::Widget, false);
    outer->setCentralWidget(client);
    auto* bar = new QMenuBar(outer);
    // Keeps the bar inside the frame on platforms that would otherwise move it to a menu bar
    // shared by the desktop.
    bar->setNativeMenuBar(false);
    bar->hide();
    outer->setMenuBar(bar);
    m_menuBar = std::make_unique<MenuBarView>(bar, nullptr);
    native.widget = outer;
    native.client = client;
    return true;
}

namespace {

HICON LoadFrameIcon(TModule* module, const TResId& id)
{
    // Without a module the icon comes from the program itself.
    HMODULE handle = module ? module->GetHandle() : resource::ProgramModule();
    return id.IsNumber() ? LoadIcon(handle, MAKEINTRESOURCEW(uintptr_t(id.Number())))
                         : LoadIcon(handle, id.Name().c_str());
}

}  // namespace

// The result tells whether the icon was loaded. When neither icon is there, ShowIcon leaves the
// widget's present icon alone.
bool TFrameWindow::SetIcon(TModule* module, const TResId& id)
{
    m_icon = LoadFrameIcon(module, id);
    ShowIcon();
    return m_icon != nullptr;
}

bool TFrameWindow::SetIconSm(TModule* module, const TResId& id)
{
    m_iconSm = LoadFrameIcon(module, id);
    ShowIcon();
    return m_iconSm != nullptr;
}

void TFrameWindow::ShowIcon()
{
    // The caption shows the small icon when there is one.
    HICON icon = m_iconSm ? m_iconSm : m_icon;
    // An icon set before the window exists finds no record here; SetupWindow calls this again.
    WindowRec* rec = ui_detail::Find(GetHandle());
    if (icon && rec && rec->widget)
        rec->widget->setWindowIcon(QIcon(QPixmap::fromImage(IconImage(icon))));
}

void TFrameWindow::SetupWindow()
{
    TWindow::SetupWindow();
    ShowIcon();
    if (m_menuBar)
        m_menuBar->SetFrame(GetHandle());
    TWindow* clientWnd = GetClientWindow();
    if (clientWnd && !clientWnd->GetHandle())
        clientWnd->Create();
    if (clientWnd)
        if (WindowRec* rec = ui_detail::Find(clientWnd->GetHandle()))
            m_watcher->Watch(rec->widget);
    if (m_menuBar) {
        m_menuBar->Show(m_menu);
        // A bar that appears takes room from the client area, so the geometry is settled before
        // the sizes are used below.
        if (WindowRec* rec = ui_detail::Find(GetHandle()))
            SettleGeometry(rec->widget, rec->widget->size());
    }
    // A child frame is placed within its parent, so only a top-level frame is brought back onto a
    // monitor. Its size stays as it is.
    if (!(Attr.Style & WS_CHILD)) {
        TRect r = GetWindowRect();
        if (BringOntoMonitor(r))
            ::SetWindowPos(GetHandle(), nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // This must come before LayoutClient, which would stretch the client to the frame and so lose
    // the size the frame should follow.
    if (IsFlagSet(wfShrinkToClient))
        ClientResized();
    LayoutClient();
}

void TFrameWindow::CleanupWindow()
{
    // Watching ends first, so that the client's widget going away during the teardown is not
    // reported to the frame.
    m_watcher->Watch(nullptr);
    TWindow::CleanupWindow();
}

void TFrameWindow::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // A minimised frame leaves its client at the size it had.
    if (sizeType != SIZE_MINIMIZED)
        LayoutClient();
}

void TFrameWindow::LayoutClient()
{
    TWindow* clientWnd = GetClientWindow();
    if (!clientWnd || !clientWnd->GetHandle() || !GetHandle())
        return;
    TRect area = GetClientRect();
    // Resizing the client sends a resize event to the watcher, and the flag stops ClientResized
    // from answering it. The old value is restored, not cleared, because this may run inside
    // ClientResized's own resizing of the frame.
    bool saved = m_shrinking;
    m_shrinking = true;
    clientWnd->SetWindowPos(nullptr, 0, 0, area.Width(), area.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    m_shrinking = saved;
}

void TFrameWindow::ClientResized()
{
    TWindow* clientWnd = GetClientWindow();
    if (!IsFlagSet(wfShrinkToClient) || m_shrinking || !clientWnd || !clientWnd->GetHandle() || !GetHandle())
        return;
    TRect client = clientWnd->GetWindowRect();
    TRect area = GetClientRect();
    // The frame changes by the difference between client and client area, so borders and menu bar
    // keep their share. A client of 300 by 200 in an area of 280 by 210 turns a frame of 320 by
    // 260 into 340 by 250.
    int dx = client.Width() - area.Width();
    int dy = client.Height() - area.Height();
    if (dx == 0 && dy == 0)
        return;
    TRect frame = GetWindowRect();
    m_shrinking = true;
    ::SetWindowPos(GetHandle(), nullptr, 0, 0, frame.Width() + dx, frame.Height() + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_shrinking = false;
    // The frame's size follows its client, not a rectangle asked for before the desktop's
    // frame was known.
    if (WindowRec* rec = ui_detail::Find(GetHandle()))
        rec->wantedOuter.reset();
}

void TFrameWindow::EvSetFocus(HWND)
{
    // A window noted as wanting the focus comes before the client.
    if (HWND wanted = ui_detail::TakeWantedFocus(GetHandle())) {
        ::SetFocus(wanted);
        return;
    }
    if (TWindow* clientWnd = GetClientWindow(); clientWnd && clientWnd->GetHandle())
        ::SetFocus(clientWnd->GetHandle());
}

// ---- menus ---------------------------------------------------------------------------

void TFrameWindow::ShowMenuBar(HMENU bar, bool ownsBar)
{
    // Only a bar the frame owns is destroyed, and not when the same bar is set again. A menu from
    // SetMenu remains the caller's.
    if (m_ownsMenu && m_menu != bar)
        DestroyMergedMenu(m_menu);
    m_menu = bar;
    m_ownsMenu = ownsBar;
    // Before the window exists the bar is just remembered.
    if (m_menuBar && GetHandle()) {
        m_menuBar->Show(m_menu);
        // The bar's showing or going changes the client area.
        if (WindowRec* rec = ui_detail::Find(GetHandle())) {
            SettleGeometry(rec->widget, rec->widget->size());
            NotifySize(*rec);
        }
    }
    MenuBarChanged();
}

bool TFrameWindow::SetMenu(HMENU menu)
{
    // Null is allowed and takes the menu away; an invalid handle is refused and the present bar
    // stays.
    if (menu && !IsMenu(menu))
        return false;
    ShowMenuBar(menu, false);
    return true;
}

void TFrameWindow::SetMenuDescr(const TMenuDescr& descr)
{
    // The copy is kept because MergeMenu and RestoreMenu build their bars from it later.
    m_descr = std::make_unique<TMenuDescr>(descr);
    ShowMenuBar(m_descr->Merge(nullptr), true);
}

bool TFrameWindow::MergeMenu(const TMenuDescr& childDescr)
{
    // A frame without a description of its own merges the child's with an empty one.
    if (!m_descr)
        m_descr = std::make_unique<TMenuDescr>();
    ShowMenuBar(m_descr->Merge(&childDescr), true);
    return true;
}

bool TFrameWindow::RestoreMenu()
{
    // Nothing to go back to unless SetMenuDescr or MergeMenu came before; a bar from SetMenu alone
    // is left in place.
    if (!m_descr)
        return false;
    ShowMenuBar(m_descr->Merge(nullptr), true);
    return true;
}

void TFrameWindow::DrawMenuBar()
{
    if (m_menuBar)
        m_menuBar->Sync(true);
}

void TFrameWindow::EnableMenuItems(HMENU menu, bool deep)
{
    // The count is read again on each pass, since the handlers called below could change the menu.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            // An item that opens a submenu is no command itself. Its contents are visited only on
            // a deep pass.
            if (deep)
                EnableMenuItems(sub, true);
            continue;
        }
        if (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR)
            continue;
        TMenuItemEnabler enabler(menu, GetMenuItemID(menu, i), GetHandle(), i);
        EvCommandEnable(enabler);
        // A handler may have destroyed the window, and then there is no frame left to ask.
        if (!GetHandle())
            return;
    }
}

void TFrameWindow::EvInitMenuPopup(HMENU popup, UINT, bool sysMenu)
{
    if (sysMenu || !IsMenu(popup))
        return;
    // Only the popup about to open is refreshed, without its submenus. The states are set before
    // SyncPopup carries them to the shown menu.
    EnableMenuItems(popup, false);
    if (m_menuBar)
        m_menuBar->SyncPopup(popup);
}

bool TFrameWindow::IdleAction(long idleCount)
{
    // The full walk through the menu is made once per idle period, on its first pass, not on every
    // one.
    if (idleCount == 0 && IsMenu(m_menu))
        EnableMenuItems(m_menu, true);
    bool more = TWindow::IdleAction(idleCount);
    if (m_menuBar)
        m_menuBar->Sync();
    return more;
}

TFrameWindow::TShownItem TFrameWindow::GetShownMenuItem(UINT id) const
{
    TShownItem item;
    if (!m_menuBar)
        return item;
    // Brings the shown bar up to date first, so that the answer reflects the menu's present state.
    m_menuBar->Sync();
    QAction* action = m_menuBar->FindAction(id);
    if (!action)
        return item;
    item.found = true;
    item.text = FromQString(action->text());
    item.enabled = action->isEnabled();
    item.checked = action->isChecked();
    return item;
}

bool TFrameWindow::ClickShownMenuItem(UINT id)
{
    if (!m_menuBar)
        return false;
    m_menuBar->Sync();
    QAction* action = m_menuBar->FindAction(id);
    // A disabled or missing item cannot be clicked, just as for the user.
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

// ---- command routing -----------------------------------------------------------------

HWND TFrameWindow::GetCommandTarget()
{
    HWND self = GetHandle();
    HWND focus = FocusWithin(self);
    // Focus on the frame itself does not count as a child, so the command then goes to the client,
    // and without one to the frame.
    if (focus && IsChild(self, focus))
        return focus;
    if (TWindow* clientWnd = GetClientWindow(); clientWnd && clientWnd->GetHandle())
        return clientWnd->GetHandle();
    return self;
}

LRESULT TFrameWindow::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Notifications from controls are not routed. With a scope active the command is already on
    // its way, and sending it to the target again would go round without end.
    if (control || RoutingScope::Active())
        return TWindow::EvCommand(id, control, notifyCode);
    // An accelerator can fire without its menu having been opened, so the command's state is asked
    // for now. A disabled command ends here with 0.
    if (notifyCode == kAcceleratorNotifyCode) {
        ProbeEnabler probe(id, GetHandle());
        EvCommandEnable(probe);
        if (!probe.IsEnabled())
            return 0;
    }
    TWindow* target = FromHandle(GetCommandTarget());
    if (target && target != this) {
        // While this scope lives, a command handed back to the frame takes the branch above and is
        // looked up in the frame's own table.
        RoutingScope up(true);
        return target->EvCommand(id, nullptr, notifyCode);
    }
    return TWindow::EvCommand(id, nullptr, notifyCode);
}

// Takes the same path as EvCommand, so the window that would get the command is also the one asked
// about its state.
void TFrameWindow::RouteEnable(TCommandEnabler& enabler)
{
    TWindow* target = FromHandle(GetCommandTarget());
    if (target && target != this) {
        RoutingScope up(true);
        target->EvCommandEnable(enabler);
        return;
    }
    TWindow::EvCommandEnable(enabler);
}

void TFrameWindow::EvCommandEnable(TCommandEnabler& enabler)
{
    // On the way up the frame only offers its own handlers; the default for unanswered enablers is
    // left to the outer call.
    if (RoutingScope::Active()) {
        TWindow::EvCommandEnable(enabler);
        return;
    }
    RouteEnable(enabler);
    // No handler answered the enabler: a command that no one handles shows disabled.
    if (!enabler.GetHandled())
        enabler.Enable(HasCommandHandler(enabler.GetId()));
}

bool TFrameWindow::HasCommandHandler(UINT id)
{
    // Uses the same routing again, so a command counts as handled when the target, or the frame
    // during the trip up, has an entry for it.
    if (RoutingScope::Active())
        return TWindow::HasCommandHandler(id);
    TWindow* target = FromHandle(GetCommandTarget());
    if (target && target != this) {
        RoutingScope up(true);
        return target->HasCommandHandler(id);
    }
    return TWindow::HasCommandHandler(id);
}

bool TFrameWindow::SetDocTitle(const char16_t* docName, int index)
{
    // With the title "Edit", the document "a.txt" and index 2 the caption becomes "Edit -
    // a.txt:2". An index of 0 or less adds no number, and a null or empty name brings back the
    // plain title.
    std::u16string caption = m_title;
    if (docName && *docName) {
        if (!caption.empty())
            caption += u" - ";
        caption += docName;
        if (index > 0) {
            std::string number = std::to_string(index);
            caption += u':';
            caption.append(number.begin(), number.end());
        }
    }
    SetCaption(caption.c_str());
    return true;
}

// ---- handle functions ----------------------------------------------------------------

namespace {

// Null for a window that is not a frame, which the functions below turn into FALSE or a null menu.
TFrameWindow* FrameOf(HWND hwnd) { return dynamic_cast<TFrameWindow*>(TWindow::FromHandle(hwnd)); }

}  // namespace

BOOL SetMenu(HWND hwnd, HMENU menu)
{
    TFrameWindow* frame = FrameOf(hwnd);
    // The caller keeps ownership of the menu; FALSE also covers an invalid menu handle.
    return frame && frame->SetMenu(menu) ? TRUE : FALSE;
}

HMENU GetMenu(HWND hwnd)
{
    TFrameWindow* frame = FrameOf(hwnd);
    return frame ? frame->GetMenu() : nullptr;
}

BOOL DrawMenuBar(HWND hwnd)
{
    TFrameWindow* frame = FrameOf(hwnd);
    if (!frame)
        return FALSE;
    frame->DrawMenuBar();
    return TRUE;
}
