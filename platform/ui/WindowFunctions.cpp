// The Win32 functions over window handles.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/EventHandler.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/WindowShape.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

// Works out each call by looking the handle up through Find at the moment of the call and acting
// on the record and Qt widget found there, so a handle whose window has gone yields a failure
// value instead of a stale pointer. Sizes, visibility and show state are read from the widget
// itself, while styles, order, timers and shape live in the record. Calls that change a window may
// run its handlers, which may destroy it, so the record is looked up again before it is used
// afterwards. Focus and capture are kept in two file-level handles shared by the functions around
// them.
int MulDiv(int number, int numerator, int denominator)
{
    // A zero denominator and a result that does not fit in 32 bits both give -1, which a caller
    // can't tell from a true result of -1.
    if (denominator == 0)
        return -1;
    // The product is formed in 64 bits, where two ints can't overflow.
    int64_t product = int64_t(number) * numerator;
    // Half the divisor is added to the magnitude before dividing, so the result rounds to nearest
    // with halves away from zero: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
    int64_t half = std::abs(int64_t(denominator)) / 2;
    int64_t q = (product >= 0) == (denominator > 0) ? (std::abs(product) + half) / std::abs(int64_t(denominator))
                                                     : -((std::abs(product) + half) / std::abs(int64_t(denominator)));
    if (q > INT32_MAX || q < INT32_MIN)
        return -1;
    return int(q);
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    // The answer tells whether the window was disabled before the call, not whether the call
    // worked: enabling a disabled window gives TRUE, enabling an enabled one FALSE.
    bool wasDisabled = !rec->widget->isEnabled();
    // Nothing changes when the state is already the wanted one, so WM_ENABLE goes out only for a
    // real change.
    if (wasDisabled == (enable == FALSE))
        return wasDisabled ? TRUE : FALSE;
    rec->widget->setEnabled(enable != FALSE);
    GuardedSend(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget || !rec->widget->isEnabled())
        return FALSE;
    // A window a modal dialog blocks takes no input: to its callers it is disabled, as the
    // owner of a modal dialog is on the system this layer stands in for.
    QWidget* window = rec->widget;
    // Only a top-level window is tested against the modal one; a control answers by its own
    // enabled state.
    QWidget* modal = window->isWindow() ? QApplication::activeModalWidget() : nullptr;
    if (!modal || modal == window)
        return TRUE;
    // An application-modal window blocks all other top-level windows. A window-modal one blocks
    // only those on its own parent chain, which the loop below climbs.
    if (modal->windowModality() == Qt::ApplicationModal)
        return FALSE;
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget())
        if (owner == window)
            return FALSE;
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    QWidget* w = rec->widget;
    bool wasVisible = w->isVisible();
    // The count goes up before the widget changes and down afterwards. Being a count and not a
    // flag, it stays balanced when a handler run by the change places the same window again.
    ++rec->placing;
    switch (cmdShow) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        w->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        w->showNormal();
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        // The attribute must be set before show(), which reads it to leave the active window as it
        // is.
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->show();
        break;
    default:
        w->show();
        break;
    }
    // Showing or hiding runs handlers that may destroy the window, so rec is not used past this
    // point; if the window is gone there is no count left to bring down.
    if (WindowRec* r = Find(hwnd)) {
        --r->placing;
        NotifySize(*r);
    }
    return wasVisible;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return FALSE;
    if (!rect) {
        rec->ClientWidget()->update();
        return TRUE;
    }
    // An empty or inverted rectangle marks nothing, yet the call still succeeds.
    if (rect->right > rect->left && rect->bottom > rect->top)
        rec->ClientWidget()->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec && rec->widget && rec->widget->isVisible();
}

BOOL IsZoomed(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec && rec->widget && rec->widget->isMaximized();
}

BOOL IsIconic(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec && rec->widget && rec->widget->isMinimized();
}

namespace {

// What the frame adds to a window's width and height. It is zero for a child, and also for a
// top-level window whose frame is not known yet, which SetWindowPos tests with isNull().
QSize FrameExtra(QWidget* w) { return w->isWindow() ? w->frameGeometry().size() - w->geometry().size() : QSize(0, 0); }

}  // namespace

namespace {

// The child windows of a parent in their order.
std::vector<WindowRec*> OrderedChildren(HWND parent)
{
    std::vector<WindowRec*> children;
    for (HWND h : AllHandles()) {
        WindowRec* rec = Find(h);
        if (rec && rec->parent == parent && (rec->style & WS_CHILD))
            children.push_back(rec);
    }
    // Records of equal order keep the sequence in which AllHandles gave them.
    std::stable_sort(children.begin(), children.end(),
                     [](const WindowRec* a, const WindowRec* b) { return a->order < b->order; });
    return children;
}

// Moves a child window to just after a sibling, or to the end: the siblings keep the places
// they had between them, so windows elsewhere are not affected.
void PlaceAmongSiblings(WindowRec& rec, HWND insertAfter)
{
    // The sorted order numbers are dealt out again to the new sequence. With A, B, C at 3, 7, 9,
    // moving A after C gives the sequence B, C, A, so B gets 3, C gets 7 and A gets 9. The record
    // must itself be a child window, so that it is in the list and there are as many places as
    // siblings.
    std::vector<WindowRec*> siblings = OrderedChildren(rec.parent);
    std::vector<uint64_t> places;
    for (const WindowRec* sibling : siblings)
        places.push_back(sibling->order);
    std::erase(siblings, &rec);
    auto at = siblings.end();
    if (insertAfter != HWND_BOTTOM) {
        at = std::find_if(siblings.begin(), siblings.end(),
                          [&](const WindowRec* sibling) { return sibling->handle == insertAfter; });
        // When insertAfter is no sibling, the order is left as it was.
        if (at == siblings.end())
            return;
        ++at;
    }
    siblings.insert(at, &rec);
    for (size_t i = 0; i < siblings.size(); ++i)
        siblings[i]->order = places[i];
}

}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    QWidget* w = rec->widget;
    ++rec->placing;
    if (!(flags & SWP_NOSIZE))
        ApplySizeLimits(*rec);
    if (rec->wantedOuter && FrameExtra(w).isNull()) {
        // The frame is not known yet: the rectangle is put back once it is.
        if (!(flags & SWP_NOMOVE))
            rec->wantedOuter->moveTo(x, y);
        if (!(flags & SWP_NOSIZE))
            rec->wantedOuter->setSize(QSize(std::max(0, cx), std::max(0, cy)));
    }
    // The widget is moved and sized even when the wanted rectangle was noted above, so its
    // geometry is current in the meantime.
    if (!(flags & SWP_NOMOVE))
        w->move(x, y);
    if (!(flags & SWP_NOSIZE)) {
        // The size given is the outer size, frame included.
        QSize frame = FrameExtra(w);
        QSize old = w->size();
        w->resize(std::max(0, cx - frame.width()), std::max(0, cy - frame.height()));
        SettleGeometry(w, old);
    }
    if (flags & SWP_SHOWWINDOW)
        w->show();
    if (flags & SWP_HIDEWINDOW)
        w->hide();
    if (!(flags & SWP_NOZORDER)) {
        // A child placed after a sibling, or last, takes that place in its parent's order (the
        // dialog keys' order); the top only raises it, and so does any place for a top-level
        // window. A control moved in over a placeholder stays drawn on top of it.
        // Showing or hiding it above may have ended the window: it is looked up again.
        WindowRec* placed = Find(hwnd);
        if (!placed)
            return TRUE;
        if (insertAfter == HWND_TOP || !(placed->style & WS_CHILD) || insertAfter == hwnd)
            w->raise();
        else if (insertAfter == HWND_BOTTOM) {
            PlaceAmongSiblings(*placed, insertAfter);
            w->lower();
        } else
            PlaceAmongSiblings(*placed, insertAfter);
    }
    // The record is fetched afresh once more, because the steps above may have ended the window.
    // Its new geometry is stored before NotifySize, whose handlers may place the window again.
    rec = Find(hwnd);
    if (!rec)
        return TRUE;
    --rec->placing;
    rec->lastGeometry = w->geometry();
    // A hidden widget hears of its new size only when shown; the window hears now.
    NotifySize(*rec);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget || !rect)
        return FALSE;
    QWidget* w = rec->widget;
    // A child has no frame, so its rectangle is its own area in screen coordinates. The far edges
    // are left plus width and top plus height because QRect's right() and bottom() name the last
    // pixel inside, while a RECT's edges lie one past it.
    QRect g = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = TRect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget() || !rect)
        return FALSE;
    QWidget* client = rec->ClientWidget();
    *rect = TRect(0, 0, client->width(), client->height());
    return TRUE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget || !placement)
        return FALSE;
    QWidget* w = rec->widget;
    // Hidden is tested first, so a maximized window that is hidden reports SW_HIDE.
    placement->showCmd = !w->isVisible() ? SW_HIDE : w->isMinimized() ? SW_SHOWMINIMIZED : w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    QRect normal = w->isWindow() ? w->normalGeometry() : w->geometry();
    // Without a valid normal rectangle the current one stands in for it.
    if (!normal.isValid())
        normal = w->geometry();
    // The outer rectangle, as GetWindowRect gives it and SetWindowPos takes it: Qt keeps
    // the normal place without the frame.
    if (w->isWindow()) {
        const QRect inner = w->geometry();
        const QRect outer = w->frameGeometry();
        // Each margin is the distance between the inner and outer edge on its side: an inner
        // corner at (104, 130) in a frame at (100, 100) gives 4 on the left and 30 on top. The
        // margins are those of the present state, added to the normal rectangle.
        normal = normal.marginsAdded(QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                              outer.right() - inner.right(), outer.bottom() - inner.bottom()));
    }
    placement->rcNormalPosition =
        TRect(normal.left(), normal.top(), normal.left() + normal.width(), normal.top() + normal.height());
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement)
{
    if (!placement || !Find(hwnd))
        return FALSE;
    TRect r(placement->rcNormalPosition);
    // The window is restored first so that the rectangle applies to its normal state; the wanted
    // show state comes last, as restoring would undo it.
    ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, int(placement->showCmd));
    return TRUE;
}

namespace {

// The screen position of a window's client origin; false for an invalid handle.
bool ClientOrigin(HWND hwnd, QPoint& origin)
{
    // A null handle means the screen, whose origin is (0, 0). Callers for which null is an error
    // must refuse it beforehand, as ScreenToClient and ClientToScreen do.
    if (!hwnd) {
        origin = QPoint(0, 0);
        return true;
    }
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return false;
    origin = rec->ClientWidget()->mapToGlobal(QPoint(0, 0));
    return true;
}

}  // namespace

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    QPoint a, b;
    // Both origins are found before any point changes, so a failure leaves the array as it was.
    if (!ClientOrigin(from, a) || !ClientOrigin(to, b))
        return 0;
    // With client origins at (300, 200) and (100, 50) the offset is (200, 150), and a point (10,
    // 10) becomes (210, 160). A negative offset is cut to 16 bits in the result, so a caller must
    // read each word as signed. Zero is also the honest answer when both origins coincide.
    const int dx = a.x() - b.x();
    const int dy = a.y() - b.y();
    // With a null array only the offset is worked out.
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return int(MAKELONG(WORD(dx), WORD(dy)));
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    if (!hwnd || !point || !Find(hwnd))
        return FALSE;
    MapWindowPoints(nullptr, hwnd, point, 1);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    if (!hwnd || !point || !Find(hwnd))
        return FALSE;
    MapWindowPoints(hwnd, nullptr, point, 1);
    return TRUE;
}

LONG SetWindowLong(HWND hwnd, int index, LONG value)
{
    // The record alone is changed; the widget's look does not follow a new style here.
    WindowRec* rec = Find(hwnd);
    if (!rec || (index != GWL_STYLE && index != GWL_EXSTYLE))
        return 0;
    LONG previous = GetWindowLong(hwnd, index);
    // Visibility, enabling and the show state follow their own calls; the other bits are kept.
    constexpr DWORD kLive = WS_VISIBLE | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE;
    if (index == GWL_STYLE)
        rec->style = (rec->style & kLive) | (DWORD(value) & ~kLive);
    else
        rec->exStyle = DWORD(value);
    return previous;
}

LONG GetWindowLong(HWND hwnd, int index)
{
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return 0;
    if (index == GWL_ID)
        return rec->id;
    if (index == GWL_EXSTYLE)
        return LONG(rec->exStyle);
    if (index != GWL_STYLE)
        return 0;
    // The maximize and minimize bits come from the widget's present state, not from the stored
    // style.
    DWORD style = rec->style & ~(WS_MAXIMIZE | WS_MINIMIZE);
    if (rec->widget && rec->widget->isVisible())
        style |= WS_VISIBLE;
    if (rec->widget && !rec->widget->isEnabled())
        style |= WS_DISABLED;
    if (rec->widget && rec->widget->isMaximized())
        style |= WS_MAXIMIZE;
    if (rec->widget && rec->widget->isMinimized())
        style |= WS_MINIMIZE;
    return LONG(style);
}

HWND GetParent(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec ? rec->parent : nullptr;
}

HWND GetLastActivePopup(HWND owner)
{
    const HWND active = GetActiveWindow();
    // Climbs from the active window through its parents, so a dialog opened by another dialog
    // still counts for the window at the top. If the owner is active itself, the first test
    // returns it.
    for (HWND window = active; window; window = GetParent(window))
        if (window == owner)
            return active;
    return owner;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    if (!parent)
        return FALSE;
    // Climbing stops at the first window without WS_CHILD, so a dialog is no child of its owner,
    // nor are the controls in it. A window is not its own child either.
    for (WindowRec* rec = Find(hwnd); rec && (rec->style & WS_CHILD); rec = Find(rec->parent))
        if (rec->parent == parent)
            return TRUE;
    return FALSE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!Find(dialog))
        return nullptr;
    // Only direct children are searched, and of several with the same id the first in AllHandles'
    // sequence is returned.
    for (HWND h : AllHandles()) {
        WindowRec* rec = Find(h);
        if (rec && rec->parent == dialog && (rec->style & WS_CHILD) && rec->id == id)
            return h;
    }
    return nullptr;
}

BOOL SetWindowText(HWND hwnd, const char16_t* text)
{
    if (!Find(hwnd))
        return FALSE;
    // The text goes by message, so the window's own handler decides what to do with it.
    // SendMessage returns after the handling, so the pointer need only last for this call.
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    return TRUE;
}

std::u16string GetWindowText(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return {};
    // The text is read straight from the widget, with no message sent. Each kind of control keeps
    // its text elsewhere; whatever is none of these answers with its window title.
    QWidget* w = rec->widget;
    if (auto* label = qobject_cast<QLabel*>(w))
        return FromQString(StaticText(label));
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return FromQString(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return FromQString(edit->text());
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w))
        return FromQString(edit->toPlainText());
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return FromQString(combo->currentText());
    return FromQString(w->windowTitle());
}

BOOL DestroyWindow(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return FALSE;
    // A window held by its own object is destroyed through that object, so that an overridden
    // Destroy takes part.
    if (rec->owner && TWindow::FromHandle(hwnd) == rec->owner) {
        rec->owner->Destroy();
        return TRUE;
    }
    // The widget is noted before Unregister, after which the record is no longer used, and the
    // QPointer turns null if the widget goes meanwhile. The handle stops being valid at once,
    // while deleteLater leaves the widget until control is back in the event loop, in case one of
    // its handlers is still running.
    QPointer<QWidget> widget = rec->widget;
    Unregister(hwnd);
    if (widget)
        widget->deleteLater();
    return TRUE;
}

HWND FindWindow(const char16_t* className, const char16_t* title)
{
    // Only top-level windows are considered. A null class name or title matches anything; a given
    // one must match exactly, case included.
    for (HWND h : AllHandles()) {
        WindowRec* rec = Find(h);
        if (!rec || (rec->style & WS_CHILD))
            continue;
        if (className && rec->className != className)
            continue;
        if (title && GetWindowText(h) != title)
            continue;
        return h;
    }
    return nullptr;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    rec->widget->raise();
    rec->widget->activateWindow();
    return TRUE;
}

HWND ui_detail::FocusWithin(HWND topLevel)
{
    WindowRec* rec = Find(topLevel);
    if (!rec || !rec->widget)
        return nullptr;
    QWidget* focus = rec->widget->window()->focusWidget();
    return HandleOfWidget(focus);
}

HWND GetFocus()
{
    if (QWidget* focus = QApplication::focusWidget())
        return HandleOfWidget(focus);
    QWidget* active = QApplication::activeWindow();
    return active ? HandleOfWidget(active->focusWidget()) : nullptr;
}

HWND WindowFromPoint(POINT point)
{
    EnsureToolkit();
    return HandleOfWidget(QApplication::widgetAt(point.x, point.y));
}

namespace {

// The window that was given the focus before it was visible, or null. It is kept as a handle, so
// that a window destroyed meanwhile is found out by IsWindow.
HWND g_wantedFocus = nullptr;

}  // namespace

HWND SetFocus(HWND hwnd)
{
    HWND previous = GetFocus();
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return nullptr;
    // The toolkit gives a disabled widget no focus; on the desktop the window takes it all the
    // same and the keys still reach its parents' accelerators. The nearest enabled parent takes
    // the keys here, so that they go up the same chain.
    QWidget* widget = rec->ClientWidget();
    // The climb ends at the top-level window; if that is disabled too, the focus stays where it
    // is.
    while (widget && !widget->isEnabled() && !widget->isWindow())
        widget = widget->parentWidget();
    if (widget && widget->isEnabled()) {
        widget->setFocus(Qt::OtherFocusReason);
        // A window not yet shown and active only notes the focus: the frame that takes the
        // focus when it activates hands it on to this window, where the desktop's focus stays.
        HWND target = HandleOfWidget(widget);
        if (!widget->isVisible())
            g_wantedFocus = target;
        else if (g_wantedFocus && !IsChild(target, g_wantedFocus))
            g_wantedFocus = nullptr;
    }
    return previous;
}

HWND ui_detail::TakeWantedFocus(HWND within)
{
    // The note is handed out once, and only to a window that contains the noted one; for any other
    // caller it stays in place.
    HWND wanted = g_wantedFocus;
    if (!wanted || !IsWindow(wanted) || !within || !IsChild(within, wanted))
        return nullptr;
    g_wantedFocus = nullptr;
    return wanted;
}

namespace {

// The window last given the mouse capture. It may outlive that window, so it is read through
// GetCapture.
HWND g_capture = nullptr;

}  // namespace

BOOL TrackMouseEvent(TRACKMOUSEEVENT* request)
{
    WindowRec* rec = request ? Find(request->hwndTrack) : nullptr;
    if (!rec)
        return FALSE;
    // Each request replaces the one before: without TME_LEAVE it turns the leave notice off.
    rec->trackLeave = (request->dwFlags & TME_LEAVE) != 0;
    return TRUE;
}

HWND SetCapture(HWND hwnd)
{
    HWND previous = GetCapture();
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->ClientWidget())
        return previous;
    rec->ClientWidget()->grabMouse();
    // Set before the message goes out, so that the losing window's handler already sees the new
    // holder. A window that captures again while holding the capture is sent nothing.
    g_capture = hwnd;
    if (previous && previous != hwnd)
        GuardedSend(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

BOOL ReleaseCapture()
{
    HWND losing = GetCapture();
    if (WindowRec* rec = Find(g_capture); rec && rec->ClientWidget())
        rec->ClientWidget()->releaseMouse();
    // Cleared before the message goes out, so a handler that calls ReleaseCapture in turn finds no
    // holder and sends no second message.
    g_capture = nullptr;
    if (losing)
        GuardedSend(losing, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return Find(g_capture) ? g_capture : nullptr; }

BOOL EnumWindows(const std::function<bool(HWND)>& callback)
{
    for (HWND h : AllHandles()) {
        // A window that the callback has destroyed in the meantime gives null here and is passed
        // over.
        WindowRec* rec = Find(h);
        if (!rec || (rec->style & WS_CHILD))
            continue;
        if (!callback(h))
            return FALSE;
    }
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, const std::function<bool(HWND)>& callback)
{
    if (!Find(parent))
        return FALSE;
    // Handles are collected, not records, as a record pointer could dangle once the callback has
    // destroyed a window.
    std::vector<HWND> children;
    for (const WindowRec* rec : OrderedChildren(parent))
        children.push_back(rec->handle);
    // The callback may destroy windows: each is looked up again.
    for (HWND h : children) {
        if (!Find(h))
            continue;
        if (!callback(h))
            return FALSE;
    }
    return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR timerId, UINT elapseMs)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return 0;
    // A timer with the same id is replaced, which keeps at most one Qt timer for each id of the
    // window.
    KillTimer(hwnd, timerId);
    // Qt fires a timer of period 0 whenever the event loop is idle, so the shortest period used is
    // 1 ms.
    int qtId = rec->widget->startTimer(int(std::max<UINT>(elapseMs, 1)));
    if (qtId == 0)
        return 0;
    // One map leads from Qt's timer id to the caller's, the other from the caller's id to the
    // period asked for, before the limit of 1 ms. KillTimer must clear both.
    rec->timers[qtId] = timerId;
    rec->timerPeriods[timerId] = elapseMs;
    return timerId;
}

BOOL KillTimer(HWND hwnd, UINT_PTR timerId)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    // The map is keyed by Qt's id, so the caller's id is searched for among the values. Erasing
    // ends the iterator, hence the return straight afterwards.
    for (auto it = rec->timers.begin(); it != rec->timers.end(); ++it) {
        if (it->second != timerId)
            continue;
        rec->widget->killTimer(it->first);
        rec->timers.erase(it);
        rec->timerPeriods.erase(timerId);
        return TRUE;
    }
    return FALSE;
}

TRect GetWorkArea()
{
    EnsureToolkit();
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen a nominal 800 by 600 is given, the same size as GetSystemMetrics falls back
    // to.
    if (!screen)
        return TRect(0, 0, 800, 600);
    QRect a = screen->availableGeometry();
    return TRect(a.left(), a.top(), a.left() + a.width(), a.top() + a.height());
}

BOOL SystemParametersInfo(UINT action, UINT, void* data, UINT)
{
    if (action != SPI_GETWORKAREA || !data)
        return FALSE;
    *static_cast<RECT*>(data) = GetWorkArea();
    return TRUE;
}

int GetSystemMetrics(int index)
{
    EnsureToolkit();
    // Sizes of the classic look at 96 pixels per inch, and what the toolkit knows.
    constexpr int kCaption = 22;
    // These figures are fixed and do not scale; the screen size, scroll bar width and drag
    // distance below come from the toolkit.
    constexpr int kSmallCaption = 18;
    constexpr int kBorder = 1;
    constexpr int kFrame = 4;
    constexpr int kMenu = 20;
    constexpr int kMinTrackWidth = 136;
    constexpr int kMinTrackHeight = 39;
    constexpr int kScrollBar = 17;
    constexpr int kMenuCheck = 13;
    QStyle* style = QApplication::style();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* screen = QGuiApplication::primaryScreen();
        QSize size = screen ? screen->geometry().size() : QSize(800, 600);
        return index == SM_CXSCREEN ? size.width() : size.height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CXHSCROLL:
        return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : kScrollBar;
    case SM_CYCAPTION:
        return kCaption;
    case SM_CYSMCAPTION:
        return kSmallCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return kFrame;
    case SM_CYMENU:
        return kMenu;
    case SM_CXMINTRACK:
        return kMinTrackWidth;
    case SM_CYMINTRACK:
        return kMinTrackHeight;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return QApplication::startDragDistance();
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
        return kMenuCheck;
    case SM_CMONITORS:
        return int(QGuiApplication::screens().size());
    // An index not handled here gives 0.
    default:
        return 0;
    }
}

bool GrabWindow(HWND hwnd, WindowImage& image)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return false;
    // The fixed 32-bit format makes every pixel readable in the same way. On a screen with a pixel
    // ratio of 2, a widget of 200 by 100 yields a picture of 400 by 200, which is scaled back
    // below so that At takes window coordinates.
    QImage picture = rec->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The picture is in device pixels; read it in window pixels.
    if (picture.size() != rec->widget->size())
        picture = picture.scaled(rec->widget->size());
    image.width = picture.width();
    image.height = picture.height();
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            QRgb p = picture.pixel(x, y);
            // The channels are taken apart and joined anew because QRgb has red in its high colour
            // byte and COLORREF has it in the lowest.
            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
        }
    return true;
}

TRect MapWindowRect(HWND from, HWND to)
{
    WindowRec* a = Find(from);
    WindowRec* b = Find(to);
    if (!a || !b || !a->widget || !b->widget)
        return {};
    // The position goes through screen coordinates, so the two windows need not be related. Both
    // are measured without their frames.
    QPoint origin = b->widget->mapFromGlobal(a->widget->mapToGlobal(QPoint(0, 0)));
    return TRect(TPoint(origin.x(), origin.y()), TSize(a->widget->width(), a->widget->height()));
}

// ---- registered messages ---------------------------------------------------------------

namespace {

// The names registered so far, keyed in folded form, and the next free number; the mutex guards
// both.
struct RegisteredMessages {
    std::mutex mutex;
    std::map<std::u16string, UINT> byName;
    UINT next = kFirstRegisteredMessage;
};

// Upper-cases a to z only, so "my_Msg1" and "MY_MSG1" share a key, while names that differ in the
// case of other letters stay apart. The name must not be null.
std::u16string Folded(const char16_t* name)
{
    std::u16string key = name;
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
    return key;
}

}  // namespace

UINT RegisterWindowMessage(const char16_t* name)
{
    if (!name || !*name)
        return 0;
    // Created on first use and never deleted, so it can still be used while static objects are
    // being destroyed at exit.
    static RegisteredMessages* messages = new RegisteredMessages;
    std::lock_guard lock(messages->mutex);
    // For a known name emplace leaves the old entry alone, so the same number comes back: two new
    // names get the first number and the one after it, and repeating the first name gives the
    // first number again.
    auto [it, added] = messages->byName.emplace(Folded(name), messages->next);
    if (added) {
        if (messages->next == kLastRegisteredMessage) {
            // Once the numbers run out the new entry is removed, so a later call with that name
            // fails as well instead of finding an entry. Names registered earlier still get
            // theirs.
            messages->byName.erase(it);
            return 0;
        }
        ++messages->next;
    }
    return it->second;
}

UINT GetTimerPeriod(HWND hwnd, UINT_PTR timerId)
{
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return 0;
    auto found = rec->timerPeriods.find(timerId);
    // Gives the period as the caller asked for it; 0 means that no such timer is recorded or that
    // it was set with 0.
    return found == rec->timerPeriods.end() ? 0 : found->second;
}

BOOL SetWindowRgn(HWND hwnd, const TRegion* region, BOOL redraw)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return FALSE;
    if (!region) {
        // Without a region the window is a full rectangle again, and the stored shape goes
        // together with the mask.
        rec->shape.reset();
        rec->widget->clearMask();
    } else {
        // The record keeps its own copy for GetWindowRgn, while the widget gets a mask joined from
        // the region's rectangles.
        rec->shape = *region;
        QRegion mask;
        for (const TRect& r : region->Rects())
            mask += QRect(r.left, r.top, r.Width(), r.Height());
        rec->widget->setMask(mask);
    }
    if (redraw)
        rec->widget->update();
    return TRUE;
}

int GetWindowRgn(HWND hwnd, TRegion& region)
{
    WindowRec* rec = Find(hwnd);
    if (!rec)
        return ERROR;
    // A window with no shape set empties the caller's region and answers NULLREGION; an invalid
    // handle leaves the region untouched.
    region = rec->shape ? *rec->shape : TRegion();
    return rec->shape ? region.Kind() : NULLREGION;
}
