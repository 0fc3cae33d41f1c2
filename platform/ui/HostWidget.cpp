// The widget that shows a window of ours: its events become the window's messages.
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <QWheelEvent>

#include "platform/ui/DropFiles.h"
#include "platform/ui/MouseTracking.h"
#include "platform/ui/internal/Native.h"

namespace ui_detail {
namespace {

// The casts keep the sign within 16 bits: x = -5 is stored as 0xFFFB, and PointOf reads it back as
// -5.
LPARAM PointParam(const QPoint& p) { return MAKELPARAM(WORD(int16_t(p.x())), WORD(int16_t(p.y()))); }

POINT ScreenPoint(const QPointF& global)
{
    POINT pt;
    pt.x = LONG(global.x());
    pt.y = LONG(global.y());
    return pt;
}

// Queues the message, so its handler runs later and not inside the toolkit's event. `global` fills
// only the message's screen point; the coordinates in lParam are the caller's choice.
void PostInput(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam, const QPointF& global)
{
    HWND hwnd = HandleOfWidget(widget);
    // With no window at or above the widget there is nobody to address, and the input is dropped.
    if (!hwnd)
        return;
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.pt = ScreenPoint(global);
    PostToQueue(msg);
}

UINT ButtonMessage(Qt::MouseButton button, UINT left, UINT right, UINT middle)
{
    switch (button) {
    case Qt::LeftButton:
        return left;
    case Qt::RightButton:
        return right;
    case Qt::MiddleButton:
        return middle;
    default:
        // PostMouse posts nothing for 0, so the extra buttons of a mouse are ignored.
        return 0;
    }
}

void PostMouse(QWidget* widget, QMouseEvent* e, UINT message)
{
    if (message == 0)
        return;
    // The toolkit's buttons() is the state after the event: a press includes its own button, a
    // release no longer does.
    PostInput(widget, message, MouseKeyFlags(e->buttons(), e->modifiers()), PointParam(e->position().toPoint()),
              e->globalPosition());
}

std::vector<std::u16string> LocalFiles(const QMimeData* data)
{
    std::vector<std::u16string> files;
    if (!data || !data->hasUrls())
        return files;
    // Web addresses among the dropped items are left out, so a mixed drop delivers only its files.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            files.push_back(FromQString(url.toLocalFile()));
    return files;
}

bool AcceptsFiles(QWidget* widget)
{
    WindowRec* rec = FindByWidget(widget);
    return rec && (rec->exStyle & WS_EX_ACCEPTFILES);
}

constexpr UINT kKeyRepeatOnce = 1;
constexpr UINT kKeyWasDown = 1u << 30;
constexpr UINT kKeyReleased = 1u << 31;

}  // namespace

HostWidget::HostWidget(QWidget* parent, Qt::WindowFlags flags, bool dialog) : QWidget(parent, flags), m_dialog(dialog)
{
    // Without tracking the toolkit reports moves only while a button is held, and WM_MOUSEMOVE
    // would be missing the rest of the time.
    setMouseTracking(true);
    // A click gives the widget the focus, but the toolkit's Tab order passes over it.
    setFocusPolicy(Qt::ClickFocus);
    // The window erases its own background (WM_ERASEBKGND), so the toolkit does not fill it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void HostWidget::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    WindowRec* rec = FindByWidget(this);
    // A widget that is not the client area of an owned window gets a plain fill. It has to be done
    // here, since the opaque attribute stops the toolkit from doing it.
    if (!rec || !rec->owner || rec->ClientWidget() != this) {
        painter.fillRect(e->rect(), palette().brush(backgroundRole()));
        return;
    }
    PainterDC dc(painter, *this);
    QRect r = e->rect();
    // QRect's right() is the last pixel inside, while TRect's right is the first one outside: an
    // area 100 wide at 0 has right() 99 and becomes right 100.
    TRect rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    // Copied out because the erase handler may destroy the window and its record; afterwards the
    // handle is looked up again.
    TWindow* owner = rec->owner;
    HWND hwnd = rec->handle;
    // As on the desktop, the window first erases its background or leaves that to the
    // default handling; the answer tells whether the painting still has to erase.
    const bool erased = GuardedSend(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0) != 0;
    if (!Find(hwnd))
        return;
    Guarded([&] { WindowRec::Paint(owner, dc, rect, !erased); });
    // A subclassing alias paints over what the window painted.
    if (WindowRec* again = Find(hwnd); again && again->subclass) {
        TWindow* subclass = again->subclass;
        TRect all = rect;
        Guarded([&] { WindowRec::Paint(subclass, dc, all, !erased); });
    }
}

void HostWidget::closeEvent(QCloseEvent* e)
{
    // Accepting the event would let the toolkit close the widget. Ignoring it leaves the decision
    // to the handler of WM_CLOSE.
    e->ignore();
    if (WindowRec* rec = FindByWidget(this))
        GuardedSend(rec->handle, WM_CLOSE, 0, 0);
}

void HostWidget::keyPressEvent(QKeyEvent* e)
{
    HWND hwnd = HandleOfWidget(this);
    if (!hwnd)
        return QWidget::keyPressEvent(e);
    // Escape in a dialog arrives as a click on Cancel, and the window gets no WM_KEYDOWN or
    // WM_CHAR for it.
    if (m_dialog && e->key() == Qt::Key_Escape) {
        GuardedSend(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    UINT vk = VirtualKeyOf(e->key());
    LPARAM flags = LPARAM(kKeyRepeatOnce | (e->isAutoRepeat() ? kKeyWasDown : 0u));
    if (vk != 0)
        GuardedSend(hwnd, WM_KEYDOWN, vk, flags);
    // Sends one WM_CHAR for each UTF-16 unit, so a character outside the basic plane arrives as
    // two. Control characters other than Enter, Backspace and Tab are dropped, such as the 0x01 of
    // Ctrl+A.
    for (QChar c : e->text())
        if (c.unicode() >= 0x20 || c.unicode() == '\r' || c.unicode() == '\b' || c.unicode() == '\t')
            GuardedSend(hwnd, WM_CHAR, c.unicode(), flags);
}

void HostWidget::keyReleaseEvent(QKeyEvent* e)
{
    HWND hwnd = HandleOfWidget(this);
    UINT vk = VirtualKeyOf(e->key());
    // The toolkit reports a held key as pairs of release and press. Those releases are not real
    // ones, so WM_KEYUP is sent only when the key finally goes up.
    if (!hwnd || vk == 0 || e->isAutoRepeat())
        return QWidget::keyReleaseEvent(e);
    GuardedSend(hwnd, WM_KEYUP, vk, LPARAM(kKeyRepeatOnce | kKeyWasDown | kKeyReleased));
}

void HostWidget::mousePressEvent(QMouseEvent* e)
{
    PostMouse(this, e, ButtonMessage(e->button(), WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN));
}

void HostWidget::mouseReleaseEvent(QMouseEvent* e)
{
    PostMouse(this, e, ButtonMessage(e->button(), WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP));
}

void HostWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    PostMouse(this, e, ButtonMessage(e->button(), WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK));
}

void HostWidget::mouseMoveEvent(QMouseEvent* e)
{
    // The window may set the cursor for the point first, as the desktop asks it to.
    if (HWND hwnd = HandleOfWidget(this); hwnd && rect().contains(e->position().toPoint()))
        GuardedSend(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(WORD(HTCLIENT), WORD(WM_MOUSEMOVE)));
    PostMouse(this, e, WM_MOUSEMOVE);
}

void HostWidget::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    HWND hwnd = HandleOfWidget(this);
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->trackLeave)
        return;
    // One request gives one WM_MOUSELEAVE. The flag is cleared before the send, so that the
    // handler can ask for tracking again without losing its request.
    rec->trackLeave = false;
    GuardedSend(hwnd, WM_MOUSELEAVE, 0, 0);
}

void HostWidget::wheelEvent(QWheelEvent* e)
{
    // One notch of a usual wheel is 120 in the toolkit's units and in WM_MOUSEWHEEL alike, so the
    // value needs no scaling.
    int delta = e->angleDelta().y();
    if (delta == 0)
        return;
    WPARAM keys = MouseKeyFlags(e->buttons(), e->modifiers());
    QPoint global = e->globalPosition().toPoint();
    // Unlike the other mouse messages, this one carries screen coordinates in lParam. A delta of
    // -120 travels as 0xFF88 in the high word, and WheelThunk restores its sign.
    PostInput(this, WM_MOUSEWHEEL, MAKEWPARAM(WORD(keys), WORD(int16_t(delta))), PointParam(global), e->globalPosition());
}

void HostWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    WindowRec* rec = FindByWidget(this);
    if (!rec)
        return;
    // The window's outer widget and its client area may be two widgets or the same one. The outer
    // one reports a change of the whole window, the client one sends WM_SIZE; when they are the
    // same, both steps run.
    if (rec->widget == this)
        UserResized(*rec, rec->lastGeometry);
    if (rec->ClientWidget() == this)
        NotifySize(*rec);
}

void HostWidget::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    WindowRec* rec = FindByWidget(this);
    // A separate client widget that moves inside its frame does not move the window.
    if (!rec || rec->widget != this)
        return;
    NoteMoved(*rec);
    GuardedSend(rec->handle, WM_MOVE, 0, PointParam(e->pos()));
}

void HostWidget::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    if (HWND hwnd = HandleOfWidget(this))
        GuardedSend(hwnd, WM_SETFOCUS, 0, 0);
}

void HostWidget::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    if (HWND hwnd = HandleOfWidget(this))
        GuardedSend(hwnd, WM_KILLFOCUS, 0, 0);
}

// Tab and Shift+Tab in a dialog step through its controls in the dialog's order (that of its
// child windows), whichever control has the focus, not in the order the toolkit made them. The
// toolkit also asks this when it hides or disables the focus control: that stays its own move.
bool HostWidget::focusNextPrevChild(bool next)
{
    HWND hwnd = m_dialog && isWindow() ? HandleOfWidget(this) : nullptr;
    const QWidget* focus = QApplication::focusWidget();
    // Only a focus control that is still visible and enabled means that a key asked for the move.
    const bool keyMove = focus && focus->isVisible() && focus->isEnabled() && isAncestorOf(focus);
    if (!hwnd || !keyMove)
        return QWidget::focusNextPrevChild(next);
    // With a second parameter of 0 the first one is a direction: 0 for the next control, 1 for the
    // previous.
    GuardedSend(hwnd, WM_NEXTDLGCTL, next ? 0 : 1, 0);
    // Reported as done whatever the dialog did, so that the toolkit does not move the focus a
    // second time.
    return true;
}

void HostWidget::dragEnterEvent(QDragEnterEvent* e)
{
    // The toolkit delivers a drop only to a widget that accepted the drag, so refusing here also
    // keeps dropEvent from running.
    if (AcceptsFiles(this) && !LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
    else
        e->ignore();
}

void HostWidget::dropEvent(QDropEvent* e)
{
    std::vector<std::u16string> files = LocalFiles(e->mimeData());
    HWND hwnd = HandleOfWidget(this);
    // Checked again, because the window's style may have changed during the drag.
    if (!AcceptsFiles(this) || files.empty() || !hwnd) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    QPoint p = e->position().toPoint();
    POINT point;
    point.x = p.x();
    point.y = p.y();
    // The point is in the widget's own coordinates, and the last argument tells whether it lies
    // inside. The handle then travels in the queued message, and DropFilesThunk wraps it for the
    // handler.
    HDROP drop = MakeDrop(std::move(files), point, rect().contains(p));
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = WM_DROPFILES;
    msg.wParam = reinterpret_cast<WPARAM>(drop);
    PostToQueue(msg);
}

void NotifySize(WindowRec& rec)
{
    QWidget* client = rec.ClientWidget();
    if (!client)
        return;
    TSize size(client->width(), client->height());
    // Repeated resize events of the same size send nothing, including the one the toolkit delivers
    // on showing a window that SettleGeometry has already told.
    if (size == rec.lastSize)
        return;
    // Stored before the send, so a handler that causes another resize event of this size does not
    // start the message again.
    rec.lastSize = size;
    WPARAM kind = SIZE_RESTORED;
    if (rec.widget && rec.widget->isMaximized())
        kind = SIZE_MAXIMIZED;
    else if (rec.widget && rec.widget->isMinimized())
        kind = SIZE_MINIMIZED;
    // The client size goes in two 16-bit halves: 800 by 600 becomes 0x02580320.
    GuardedSend(rec.handle, WM_SIZE, kind, MAKELPARAM(WORD(size.cx), WORD(size.cy)));
}

void ApplySizeLimits(WindowRec& rec)
{
    QWidget* w = rec.widget;
    if (!w || !rec.sizeLimits)
        return;
    TRect work = GetWorkArea();
    // Filled with defaults first, because a handler changes only the fields it cares about and the
    // rest are used as they stand.
    MINMAXINFO info;
    info.ptMaxSize = {work.Width(), work.Height()};
    info.ptMaxPosition = {work.left, work.top};
    info.ptMinTrackSize = {0, 0};  // the program may make any window small; only its own limits hold
    info.ptMaxTrackSize = {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    HWND hwnd = rec.handle;
    GuardedSend(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The handler may have destroyed the window; `rec` and `w` must not be touched then.
    if (!Find(hwnd))
        return;
    // The limits are of the whole window; the widget's exclude what the desktop draws round it.
    QSize frame = w->isWindow() ? w->frameGeometry().size() - w->geometry().size() : QSize(0, 0);
    // A minimum of 300 for the window with a frame 16 wide gives the widget 284. A limit smaller
    // than the frame becomes 0.
    QSize minimum(std::max(0, int(info.ptMinTrackSize.x) - frame.width()), std::max(0, int(info.ptMinTrackSize.y) - frame.height()));
    // QWIDGETSIZE_MAX is the largest size the toolkit takes, so larger limits are cut to it.
    QSize maximum(std::clamp(int(info.ptMaxTrackSize.x) - frame.width(), 0, QWIDGETSIZE_MAX),
                  std::clamp(int(info.ptMaxTrackSize.y) - frame.height(), 0, QWIDGETSIZE_MAX));
    if (w->minimumSize() != minimum)
        w->setMinimumSize(minimum);
    if (w->maximumSize() != maximum)
        w->setMaximumSize(maximum);
}

void SettleGeometry(QWidget* w, const QSize& oldSize)
{
    if (!w)
        return;
    // Places the children first, so that a client widget inside the layout has its final size
    // before the resize is told.
    if (QLayout* layout = w->layout())
        layout->activate();
    // The toolkit holds back the resize event of a hidden widget until it is shown. It is sent by
    // hand here, so the window learns its size at once; a visible widget has had its event
    // already.
    if (w->isVisible() || w->size() == oldSize)
        return;
    QResizeEvent resize(w->size(), oldSize);
    QCoreApplication::sendEvent(w, &resize);
}

// Takes the rectangle of the whole window in screen coordinates; a child's corner is converted to
// its parent's coordinates.
void SetWindowGeometry(QWidget* w, const TRect& rect)
{
    if (!w->isWindow()) {
        QPoint origin = w->parentWidget() ? w->parentWidget()->mapFromGlobal(QPoint(rect.left, rect.top)) : QPoint(rect.left, rect.top);
        w->setGeometry(origin.x(), origin.y(), std::max(0, rect.Width()), std::max(0, rect.Height()));
        return;
    }
    // The widget's geometry leaves out the frame that the desktop draws round it.
    QPoint inset = w->geometry().topLeft() - w->frameGeometry().topLeft();
    QSize frame = w->frameGeometry().size() - w->geometry().size();
    // For a window 500 by 400 at (100, 100), an inset of (8, 30) and a frame of 16 by 38 put the
    // widget at (108, 130) with size 484 by 362.
    w->setGeometry(rect.left + inset.x(), rect.top + inset.y(), std::max(0, rect.Width() - frame.width()),
                   std::max(0, rect.Height() - frame.height()));
}

namespace {

// WM_WINDOWPOSCHANGED with the window's place now; `flags` tell what stayed.
void NotifyPositionChanged(HWND hwnd, UINT flags)
{
    WindowRec* rec = Find(hwnd);
    if (!rec || !rec->widget)
        return;
    QWidget* w = rec->widget;
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return;
    WINDOWPOS pos;
    pos.hwnd = hwnd;
    pos.flags = flags | SWP_NOZORDER | SWP_NOACTIVATE;
    // A top-level window reports its screen position, a child its position within its parent.
    pos.x = w->isWindow() ? int(r.left) : w->x();
    pos.y = w->isWindow() ? int(r.top) : w->y();
    pos.cx = int(r.right - r.left);
    pos.cy = int(r.bottom - r.top);
    GuardedSend(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
}

}  // namespace

void NoteMoved(WindowRec& rec)
{
    // lastGeometry stays as it was here, since UserResized needs the old place to tell which edges
    // moved.
    if (!rec.widget || rec.widget->size() != rec.lastGeometry.size())
        return;  // the resize that comes with the move tells both
    rec.lastGeometry = rec.widget->geometry();
    NotifyPositionChanged(rec.handle, SWP_NOSIZE);
}

namespace {

// Works out which edge or corner was dragged from the edges that differ. Growing from 100 by 100
// to 120 by 130 at the same corner changes right and bottom, giving WMSZ_BOTTOMRIGHT. WMSZ_RIGHT
// is also the answer when nothing differs, so the caller checks for a change of size first.
WPARAM SizingEdge(const QRect& before, const QRect& after)
{
    bool left = after.left() != before.left();
    bool top = after.top() != before.top();
    bool right = after.right() != before.right();
    if (top)
        return left ? WMSZ_TOPLEFT : (right ? WMSZ_TOPRIGHT : WMSZ_TOP);
    bool bottom = after.bottom() != before.bottom();
    if (left)
        return bottom ? WMSZ_BOTTOMLEFT : WMSZ_LEFT;
    if (bottom)
        return right ? WMSZ_BOTTOMRIGHT : WMSZ_BOTTOM;
    return WMSZ_RIGHT;
}

}  // namespace

namespace {
void CorrectUserResize(WindowRec& rec, const QRect& before);
}  // namespace

void UserResized(WindowRec& rec, const QRect& previous)
{
    const QRect before = previous;  // the caller may pass the record's own geometry
    // The handle and the two comparisons are taken before the correction, whose WM_SIZING handler
    // may destroy the window and the record with it.
    HWND hwnd = rec.handle;
    const bool resized = rec.widget && rec.widget->size() != before.size();
    const bool moved = rec.widget && rec.widget->geometry().topLeft() != before.topLeft();
    CorrectUserResize(rec, before);
    // An invalid earlier rectangle means there was no size to change from, so nothing is told. The
    // handle is looked up anew inside, and a window destroyed meanwhile gets no message.
    if (resized && before.isValid())
        NotifyPositionChanged(hwnd, moved ? 0 : SWP_NOMOVE);
}

namespace {

void CorrectUserResize(WindowRec& rec, const QRect& before)
{
    QWidget* w = rec.widget;
    if (!w)
        return;
    QRect after = w->geometry();
    // Recorded before the checks, so that sizes set by the program also become the base for the
    // next comparison.
    rec.lastGeometry = after;
    // A count above 0 marks a correction being applied below; asking again then would send
    // WM_SIZING for the window's own answer.
    if (rec.placing > 0 || !before.isValid() || before.size() == after.size() || !rec.sizeLimits)
        return;
    RECT r;
    if (!GetWindowRect(rec.handle, &r))
        return;
    TRect proposed(r);
    // The handler edits this copy through the pointer, and a difference from `proposed` means that
    // it wants another size.
    TRect asked = proposed;
    HWND hwnd = rec.handle;
    GuardedSend(hwnd, WM_SIZING, SizingEdge(before, after), reinterpret_cast<LPARAM>(&asked));
    if (!Find(hwnd) || asked == proposed)
        return;
    // The window corrected the size the user dragged to: applied once the desktop's
    // report of the drag has been handled (its frame is known then).
    QPointer<QWidget> widget = w;
    QMetaObject::invokeMethod(
        w,
        [widget, hwnd, asked] {
            WindowRec* r = Find(hwnd);
            if (!widget || !r || r->widget != widget)
                return;
            // Raised around the placing because the resize event comes back through UserResized.
            ++r->placing;
            SetWindowGeometry(widget, asked);
            // Placing the window sends it messages that may destroy it, so the record is looked up
            // again before the count is lowered.
            if (WindowRec* again = Find(hwnd)) {
                --again->placing;
                again->lastGeometry = widget->geometry();
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

}  // namespace ui_detail
