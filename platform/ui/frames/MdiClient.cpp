/*
 * Runs the client area of a multiple-document interface: it tracks the children, decides which is
 * active, lays them out and lists them in the Window menu. Children report their creation and
 * destruction, while activation by message, key, menu or mouse ends in ActivateChild, which
 * updates the lists, the Qt area, the focus and the menu. Three lists are kept apart: creation
 * order for stepping and the menu, recent use for succession and layout, and the entries now shown
 * in the menu. The m_syncing counter tells Qt activations caused by this code from the user's own.
 */
#include "platform/ui/frames/Mdi.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/ui/Accelerator.h"
#include "platform/ui/frames/internal/MdiNative.h"

using namespace ui_detail;

namespace {

constexpr int kMinimumShare = 2;  // a cascaded window keeps at least half the client's size
constexpr size_t kFewWindows = 3;  // up to three windows tile in a single row or column

// The "&n " prefix of the n-th entry of the Window menu.
std::u16string EntryText(size_t number, const std::u16string& title)
{
    // Number 2 with the title "Notes" gives "&2 Notes". Digits are plain ASCII, so each narrow
    // character widens to one UTF-16 unit.
    std::string digits = std::to_string(number);
    std::u16string text = u"&";
    text.append(digits.begin(), digits.end());
    text += u' ';
    return text + title;
}

}  // namespace

DEFINE_RESPONSE_TABLE1(TMDIClient, TWindow)
    EV_COMMAND(CM_CASCADECHILDREN, CmCascadeChildren),
    EV_COMMAND(CM_TILECHILDREN, CmTileChildren),
    EV_COMMAND(CM_TILECHILDRENHORIZ, CmTileChildrenHoriz),
    EV_COMMAND(CM_ARRANGEICONS, CmArrangeIcons),
    EV_COMMAND(CM_CLOSECHILDREN, CmCloseChildren),
    EV_COMMAND_ENABLE(CM_CASCADECHILDREN, CmChildActionEnable),
    EV_COMMAND_ENABLE(CM_TILECHILDREN, CmChildActionEnable),
    EV_COMMAND_ENABLE(CM_TILECHILDRENHORIZ, CmChildActionEnable),
    EV_COMMAND_ENABLE(CM_ARRANGEICONS, CmChildActionEnable),
    EV_COMMAND_ENABLE(CM_CLOSECHILDREN, CmChildActionEnable),
END_RESPONSE_TABLE;

TMDIClient::TMDIClient(TModule* module) : TWindow(nullptr, nullptr, module)
{
    Init(nullptr, nullptr, module);
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;
    Attr.Id = kMDIClientId;
}

TMDIClient::~TMDIClient()
{
    // The window goes first, while the client's lists still exist. Child objects that remain then
    // lose their pointer to the client, so that their own Destroy does not call into a client that
    // is gone.
    Destroy();
    for (TWindow* c : GetChildren())
        if (auto* child = dynamic_cast<TMDIChild*>(c))
            child->m_mdiClient = nullptr;
}

bool TMDIClient::MakeNative(NativeWindow& native)
{
    if (!native.qtParent)
        return false;  // the client lives in a frame
    auto* area = new QMdiArea(native.qtParent);
    area->setFrameShape(QFrame::NoFrame);
    area->setBackground(QBrush(ToQColor(GetSysColor(COLOR_APPWORKSPACE))));
    // Qt would otherwise maximise the newly active sub-window by itself; ActivateChild carries the
    // maximised state over instead.
    area->setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    // The area is the connection's context, so the connection ends with it. Qt also emits this
    // signal with a null sub-window when none is active; that is ignored and m_active stays as it
    // was.
    QObject::connect(area, &QMdiArea::subWindowActivated, area, [area](QMdiSubWindow* sub) {
        auto* client = dynamic_cast<TMDIClient*>(TWindow::FromHandle(HandleOfWidget(area)));
        TMDIChild* child = sub ? ChildFromHandle(HandleOfWidget(sub)) : nullptr;
        if (client && child)
            Guarded([&] { client->ChildActivatedByUser(child); });
    });
    native.widget = area;
    // Children get this viewport as their Qt parent and find the area from it.
    native.client = area->viewport();
    return true;
}

// Handles arrive in messages from outside, so one that belongs to no child, or to another client's
// child, gives null.
TMDIChild* TMDIClient::ChildOf(HWND hwnd) const
{
    TMDIChild* child = ChildFromHandle(hwnd);
    return child && std::find(m_children.begin(), m_children.end(), child) != m_children.end() ? child : nullptr;
}

void TMDIClient::ChildCreated(TMDIChild* child)
{
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end())
        return;
    m_children.push_back(child);
    // A hidden child goes to the front of the recent-use list as well, but it is not activated;
    // the searches through that list skip hidden windows.
    m_zorder.insert(m_zorder.begin(), child);
    if (child->IsWindowVisible())
        ActivateChild(child);
    RebuildWindowMenu();
}

void TMDIClient::ChildDestroying(TMDIChild* child)
{
    // Destroy may be called again for the same child, for instance from its destructor. The second
    // call finds nothing to erase and stops here, so no message is sent twice.
    auto erased = std::erase(m_children, child);
    std::erase(m_zorder, child);
    if (erased == 0)
        return;
    if (QMdiSubWindow* sub = SubWindowOf(*child); sub && AreaOf(*this)) {
        // Removing the sub-window can make Qt activate another one. The counter keeps that choice
        // out, as the successor is picked below from the recent-use list.
        ++m_syncing;
        AreaOf(*this)->removeSubWindow(sub);
        --m_syncing;
    }
    if (m_active == child) {
        // Cleared before the messages, so that ActivateChild sees no previous child and neither
        // restores nor notifies the one that is going.
        m_active = nullptr;
        // The child that was active before it takes over.
        TMDIChild* next = nullptr;
        // With A, B and C activated in that order the list reads C, B, A. Closing C leaves B, A,
        // so B follows, or A when B is hidden.
        for (TMDIChild* c : m_zorder)
            if (c->IsWindowVisible()) {
                next = c;
                break;
            }
        ::SendMessage(child->GetHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child->GetHandle()),
                      reinterpret_cast<LPARAM>(next ? next->GetHandle() : nullptr));
        if (next)
            ActivateChild(next);
    }
    RebuildWindowMenu();
}

void TMDIClient::ChildActivatedByUser(TMDIChild* child)
{
    if (m_syncing == 0)
        ActivateChild(child);
}

void TMDIClient::ActivateChild(TMDIChild* child)
{
    // Besides null and foreign children this stops the child that is already active. As m_active
    // is set before the toolkit and the message handlers are called, a nested request for the same
    // child ends here.
    if (!child || child == m_active || !child->GetHandle() || !ChildOf(child->GetHandle()))
        return;
    TMDIChild* previous = m_active;
    // Read before the toolkit switches windows, since the switch below may change the state.
    bool carryMaximized = previous && previous->GetHandle() && previous->IsZoomed();
    m_active = child;
    std::erase(m_zorder, child);
    m_zorder.insert(m_zorder.begin(), child);
    if (QMdiArea* area = AreaOf(*this); area && SubWindowOf(*child)) {
        ++m_syncing;
        // A hidden child becomes active only in this code's own lists; Qt is not asked to activate
        // it.
        if (child->IsWindowVisible())
            area->setActiveSubWindow(SubWindowOf(*child));
        SubWindowOf(*child)->raise();
        --m_syncing;
    }
    if (carryMaximized) {
        // Restoring the previous child makes the toolkit activate it again: not a user's choice.
        ++m_syncing;
        previous->Show(SW_RESTORE);
        child->Show(SW_SHOWMAXIMIZED);
        --m_syncing;
    }
    // The handlers of the messages below may destroy either window. The handle is kept in a local
    // and tested with IsWindow before each use.
    HWND childHandle = child->GetHandle();
    // The child that loses the activation is told first, then the one that gains it. Both get the
    // same parameter layout, the old handle in wParam and the new one in lParam.
    if (previous && previous->GetHandle())
        ::SendMessage(previous->GetHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(previous->GetHandle()),
                      reinterpret_cast<LPARAM>(childHandle));
    if (::IsWindow(childHandle))
        ::SendMessage(childHandle, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(previous ? previous->GetHandle() : nullptr),
                      reinterpret_cast<LPARAM>(childHandle));
    if (::IsWindow(childHandle))
        ::SetFocus(childHandle);
    RebuildWindowMenu();
}

void TMDIClient::ActivateNext(bool previous)
{
    if (m_children.empty())
        return;
    auto at = std::find(m_children.begin(), m_children.end(), m_active);
    size_t index = at == m_children.end() ? 0 : size_t(at - m_children.begin());
    size_t n = m_children.size();
    // Hidden children are passed over. Adding n - step goes backwards without an unsigned value
    // below zero: with four children and index 1 active, the steps reach 0, 3, 2 and then 1. The
    // last step is the active child itself, for which ActivateChild does nothing.
    for (size_t step = 1; step <= n; ++step) {
        TMDIChild* candidate = m_children[(index + (previous ? n - step : step)) % n];
        if (candidate->IsWindowVisible()) {
            ActivateChild(candidate);
            return;
        }
    }
}

TRect TMDIClient::DefaultChildRect() const
{
    TRect area = GetClientRect();
    int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    int w = area.Width() * 2 / 3;
    int h = area.Height() * 2 / 3;
    // The number of offsets at which a window of two thirds still fits. In an area of 900 by 600
    // with a step of 30 the window is 600 by 400, which gives min(10, 6) + 1 = 7.
    int fits = std::max(1, std::min((area.Width() - w) / std::max(1, step), (area.Height() - h) / std::max(1, step)) + 1);
    // The new child is not in the list yet, so the first gets offset 0; with 7 places the eighth
    // starts at the corner again.
    int k = int(m_children.size()) % fits;
    return TRect(TPoint(k * step, k * step), TSize(w, h));
}

std::vector<TMDIChild*> TMDIClient::Arrangeable(bool minimized) const
{
    std::vector<TMDIChild*> out;
    // Least recently active first, so that the active child is placed last, on top.
    for (auto it = m_zorder.rbegin(); it != m_zorder.rend(); ++it)
        if ((*it)->IsWindowVisible() && bool((*it)->IsIconic()) == minimized)
            out.push_back(*it);
    return out;
}

void TMDIClient::CascadeChildren()
{
    std::vector<TMDIChild*> children = Arrangeable(false);
    if (children.empty())
        return;
    TRect area = GetClientRect();
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
    const int n = int(children.size());
    // Windows shrink by one step for each further child, but not below half the area. With 800 by
    // 600, a step of 30 and 4 children each is 710 by 510. With 20 children the limit gives 400 by
    // 300, so 11 offsets fit and the twelfth window returns to the corner.
    const int w = std::max(area.Width() - (n - 1) * step, area.Width() / kMinimumShare);
    const int h = std::max(area.Height() - (n - 1) * step, area.Height() / kMinimumShare);
    // Offsets start again at the corner when the next window would leave the area.
    const int fits = std::max(1, std::min((area.Width() - w) / step, (area.Height() - h) / step) + 1);
    for (int i = 0; i < n; ++i) {
        TMDIChild* child = children[size_t(i)];
        // A maximised child is restored first, so that the new rectangle applies to its normal
        // state.
        if (child->IsZoomed())
            child->Show(SW_RESTORE);
        int offset = (i % fits) * step;
        // Without SWP_NOZORDER the null handle means HWND_TOP, so each window is put above the one
        // before and the active child ends on top.
        child->SetWindowPos(nullptr, offset, offset, w, h, SWP_NOACTIVATE);
    }
}

void TMDIClient::TileChildren(UINT how)
{
    std::vector<TMDIChild*> children = Arrangeable(false);
    if (children.empty())
        return;
    // The active child takes the first cell.
    std::reverse(children.begin(), children.end());
    TRect area = GetClientRect();
    const size_t n = children.size();
    // MDITILE_VERTICAL is zero and cannot be tested as a bit, so side by side is the case without
    // the horizontal flag.
    const bool sideBySide = (how & MDITILE_HORIZONTAL) == 0;
    // Five windows make ceil(sqrt(5)) = 3 lines, holding 1, 2 and 2 windows.
    const size_t lines = n <= kFewWindows ? n : size_t(std::ceil(std::sqrt(double(n))));
    const int across = sideBySide ? area.Width() : area.Height();
    const int along = sideBySide ? area.Height() : area.Width();
    size_t next = 0;
    for (size_t line = 0; line < lines; ++line) {
        // The last lines take one window more when the windows do not divide evenly.
        size_t inLine = n / lines + (line >= lines - n % lines ? 1 : 0);
        // Each edge is computed from the whole width, so one line ends exactly where the next
        // begins and rounding leaves no gap: 800 over three lines gives 0, 266, 533 and 800. The
        // 64-bit product cannot overflow.
        int a0 = int(int64_t(across) * int64_t(line) / int64_t(lines));
        int a1 = int(int64_t(across) * int64_t(line + 1) / int64_t(lines));
        for (size_t k = 0; k < inLine && next < n; ++k, ++next) {
            int b0 = int(int64_t(along) * int64_t(k) / int64_t(inLine));
            int b1 = int(int64_t(along) * int64_t(k + 1) / int64_t(inLine));
            TMDIChild* child = children[next];
            if (child->IsZoomed())
                child->Show(SW_RESTORE);
            if (sideBySide)
                child->SetWindowPos(nullptr, a0, b0, a1 - a0, b1 - b0, SWP_NOACTIVATE | SWP_NOZORDER);
            else
                child->SetWindowPos(nullptr, b0, a0, b1 - b0, a1 - a0, SWP_NOACTIVATE | SWP_NOZORDER);
        }
    }
}

// Fills rows from the bottom left, in creation order, and moves up a row when the next icon would
// pass the right edge.
void TMDIClient::ArrangeIcons()
{
    TRect area = GetClientRect();
    int x = 0;
    int bottom = area.bottom;
    for (TMDIChild* child : m_children) {
        if (!child->IsWindowVisible() || !child->IsIconic())
            continue;
        TRect r = child->GetWindowRect();
        // The test for x > 0 lets an icon wider than the area stand alone in its row instead of
        // leaving an empty row below it.
        if (x > 0 && x + r.Width() > area.Width()) {
            x = 0;
            bottom -= r.Height();
        }
        child->SetWindowPos(nullptr, x, bottom - r.Height(), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        x += r.Width();
    }
}

bool TMDIClient::CloseChildren()
{
    // Destroying a child edits m_children, so both loops run over a copy. Everyone is asked before
    // anything is destroyed: a refusal by the last child leaves all of them open.
    std::vector<TMDIChild*> children = m_children;
    for (TMDIChild* child : children)
        if (child->GetHandle() && !child->CanClose())
            return false;
    for (TMDIChild* child : children)
        if (ChildOf(child->GetHandle()))
            child->Destroy();
    return true;
}

void TMDIClient::CmChildActionEnable(TCommandEnabler& enabler) { enabler.Enable(!m_children.empty()); }

void TMDIClient::SetWindowMenu(HMENU menu)
{
    if (menu == m_windowMenu)
        return;
    HMENU old = m_windowMenu;
    // No menu is set while the old list is removed. The old handle may already be destroyed, which
    // IsMenu finds out.
    m_windowMenu = nullptr;
    if (IsMenu(old)) {
        // The list leaves the menu it was in.
        for (int i = GetMenuItemCount(old) - 1; i >= 0; --i) {
            UINT id = GetMenuItemID(old, i);
            // Adding 1 to the id includes the separator, which lies just below the first entry.
            // For a popup the id is UINT(-1), which wraps to 0 and is kept.
            if (id + 1 >= kFirstMDIChildId && id < kFirstMDIChildId + kMaxMDIChildEntries)
                DeleteMenu(old, UINT(i), MF_BYPOSITION);
        }
    }
    m_windowMenu = IsMenu(menu) ? menu : nullptr;
    RebuildWindowMenu();
}

void TMDIClient::RebuildWindowMenu()
{
    // Cleared even when there is no menu, so that EvCommand accepts no entry ids without a list.
    m_listed.clear();
    HMENU menu = m_windowMenu;
    if (!IsMenu(menu))
        return;
    // The list's separator carries the id before the first entry's, to be found again.
    const UINT separatorId = kFirstMDIChildId - 1;
    // Counts down because a deletion shifts the positions of the items after it.
    for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
        UINT id = GetMenuItemID(menu, i);
        if (id >= separatorId && id < kFirstMDIChildId + kMaxMDIChildEntries)
            DeleteMenu(menu, UINT(i), MF_BYPOSITION);
    }
    // Hidden children are left out and the list ends at 256 entries, so an entry's number is its
    // place among the listed children, not in m_children.
    for (TMDIChild* child : m_children)
        if (child->GetHandle() && child->IsWindowVisible() && m_listed.size() < kMaxMDIChildEntries)
            m_listed.push_back(child);
    if (!m_listed.empty())
        AppendMenu(menu, MF_SEPARATOR, separatorId, nullptr);
    for (size_t i = 0; i < m_listed.size(); ++i) {
        TMDIChild* child = m_listed[i];
        UINT flags = MF_STRING | (child == m_active ? MF_CHECKED : MF_UNCHECKED);
        AppendMenu(menu, flags, kFirstMDIChildId + UINT(i), EntryText(i + 1, child->GetCaption()).c_str());
    }
    if (TWindow* frame = GetParentO(); frame && frame->GetHandle())
        ::DrawMenuBar(frame->GetHandle());
}

LRESULT TMDIClient::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Commands from a control have a window handle and go on to the base even with an id in this
    // range. From the menu, 0xFE02 selects m_listed[2], the entry that starts with "&3".
    if (!control && id >= kFirstMDIChildId && id < kFirstMDIChildId + m_listed.size()) {
        TMDIChild* child = m_listed[id - kFirstMDIChildId];
        if (child->IsIconic())
            child->Show(SW_RESTORE);
        ActivateChild(child);
        return 0;
    }
    return TWindow::EvCommand(id, control, notifyCode);
}

void TMDIClient::EvCommandEnable(TCommandEnabler& enabler)
{
    UINT id = enabler.GetId();
    // The entries' ids are not in the response table, so they are recognised by range here and in
    // HasCommandHandler.
    if (id >= kFirstMDIChildId && id < kFirstMDIChildId + m_listed.size()) {
        enabler.Enable(true);
        return;
    }
    TWindow::EvCommandEnable(enabler);
}

bool TMDIClient::HasCommandHandler(UINT id)
{
    if (id >= kFirstMDIChildId && id < kFirstMDIChildId + m_listed.size())
        return true;
    return TWindow::HasCommandHandler(id);
}

bool TMDIClient::PreProcessMsg(MSG& msg)
{
    constexpr SHORT kDown = SHORT(0x8000);
    // GetKeyState sets the high bit while a key is down. Combinations with Alt are left alone,
    // which also covers AltGr, reported as Ctrl+Alt on many layouts.
    if (msg.message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & kDown) && !(GetKeyState(VK_MENU) & kDown)) {
        bool shift = (GetKeyState(VK_SHIFT) & kDown) != 0;
        // Goes through WM_SYSCOMMAND, the same way as a close from the system menu, so the child
        // can still refuse.
        if (msg.wParam == VK_F4 && m_active && !shift) {
            ::SendMessage(m_active->GetHandle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        if (msg.wParam == VK_F6 || msg.wParam == VK_TAB) {
            // The key is consumed even when there is no child to activate.
            ActivateNext(shift);
            return true;
        }
    }
    return TWindow::PreProcessMsg(msg);
}

LRESULT TMDIClient::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_MDIACTIVATE:
        // An unknown handle becomes null here, which ActivateChild ignores.
        ActivateChild(ChildOf(reinterpret_cast<HWND>(wParam)));
        return 0;
    case WM_MDINEXT:
        ActivateNext(lParam != 0);
        return 0;
    case WM_MDICASCADE:
        CascadeChildren();
        return TRUE;
    case WM_MDITILE:
        TileChildren(UINT(wParam));
        return TRUE;
    case WM_MDIICONARRANGE:
        ArrangeIcons();
        return 0;
    case WM_MDIGETACTIVE:
        // The caller may pass no address for the maximised flag.
        if (lParam)
            *reinterpret_cast<BOOL*>(lParam) = m_active && m_active->IsZoomed();
        return reinterpret_cast<LRESULT>(m_active ? m_active->GetHandle() : nullptr);
    case WM_MDIDESTROY:
        // Destroys without asking CanClose, unlike CloseChildren.
        if (TMDIChild* child = ChildOf(reinterpret_cast<HWND>(wParam)))
            child->Destroy();
        return 0;
    case WM_MDIMAXIMIZE:
        if (TMDIChild* child = ChildOf(reinterpret_cast<HWND>(wParam)))
            child->Show(SW_SHOWMAXIMIZED);
        return 0;
    case WM_MDIRESTORE:
        if (TMDIChild* child = ChildOf(reinterpret_cast<HWND>(wParam)))
            child->Show(SW_RESTORE);
        return 0;
    case WM_MDISETMENU:
        // A null handle leaves the current Window menu in place.
        if (lParam)
            SetWindowMenu(reinterpret_cast<HMENU>(lParam));
        return 0;
    default:
        return TWindow::WindowProc(msg, wParam, lParam);
    }
}

