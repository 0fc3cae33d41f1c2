/*
 * Puts the tab control's messages on top of a QTabBar. The public methods send TCM_ messages to
 * their own window, and DefaultProcessing answers them from the bar, which holds the tabs and the
 * selection. A user's change goes the other way: the bar's currentChanged signal becomes a
 * WM_NOTIFY to the parent. Signals are blocked while a message is handled, which keeps the two
 * directions apart. While there is no bar, messages go to the base class.
 */
#include "platform/ui/controls/TabControl.h"

#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

// Null for an unknown handle and for a widget that is gone or of another kind. Callers look the
// bar up each time instead of keeping a pointer to it.
QTabBar* TabBarOf(HWND hwnd)
{
    WindowRec* rec = Find(hwnd);
    return rec ? qobject_cast<QTabBar*>(rec->widget.data()) : nullptr;
}

} // namespace

TTabControl::TTabControl(TWindow* parent, int id, int x, int y, int w, int h, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, id, nullptr, x, y, w, h, module)
{
    // Set before the window exists, so it is created as a tab stop; the resource constructor does
    // not add the style.
    Attr.Style |= WS_TABSTOP;
}

TTabControl::TTabControl(TWindow* parent, int resourceId, TModule* module)
    : TWindow(parent, nullptr, module), TStdControl(parent, resourceId, module)
{
}

bool TTabControl::MakeNative(NativeWindow& native)
{
    auto* bar = new QTabBar(native.qtParent);
    // Tabs keep their natural width and full text: no stretching, no scroll buttons, no ellipsis.
    bar->setExpanding(false);
    bar->setDrawBase(true);
    bar->setUsesScrollButtons(false);
    bar->setElideMode(Qt::ElideNone);
    native.widget = bar;
    return true;
}

void TTabControl::HookNative(QWidget* widget)
{
    auto* bar = qobject_cast<QTabBar*>(widget);
    if (!bar)
        return;
    HWND self = GetHandle();
    // The handle is captured, not the object, and looked up when the signal comes, so a window
    // without a record or a parent is ignored. With bar as the context, the connection ends when
    // the bar does.
    QObject::connect(bar, &QTabBar::currentChanged, bar, [self](int) {
        WindowRec* rec = ui_detail::Find(self);
        if (!rec || !rec->parent)
            return;
        NMHDR info;
        info.hwndFrom = self;
        info.idFrom = UINT_PTR(rec->id);
        info.code = TCN_SELCHANGE;
        // The structure is on this stack frame, so it has to be sent and not posted.
        GuardedSend(rec->parent, WM_NOTIFY, WPARAM(rec->id), reinterpret_cast<LPARAM>(&info));
    });
    WatchDialogKeys(bar);
}

LRESULT TTabControl::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    QTabBar* bar = TabBarOf(GetHandle());
    if (!bar)
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    QSignalBlocker quiet(bar); // the program's changes are not the user's
    // Going through intptr_t brings back a negative index: WPARAM(-1) becomes -1 and fails the
    // range test instead of passing as a huge number.
    const int index = int(intptr_t(wParam));
    const bool valid = index >= 0 && index < bar->count();
    switch (msg) {
    case TCM_GETITEMCOUNT:
        return bar->count();
    case TCM_GETCURSEL:
        return bar->currentIndex();
    case TCM_SETCURSEL: {
        if (!valid)
            return -1;
        const int previous = bar->currentIndex();
        bar->setCurrentIndex(index);
        return previous;
    }
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        // An index past the end is accepted here, so valid is not used: 7 in a bar of 3 tabs
        // becomes min(7, 3) = 3 and the tab is appended.
        if (!item || index < 0)
            return -1;
        const QString text = (item->mask & TCIF_TEXT) && item->pszText ? ToQString(item->pszText) : QString();
        return bar->insertTab(std::min(index, bar->count()), text);
    }
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        if (!item || !valid)
            return FALSE;
        if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            const std::u16string text = FromQString(bar->tabText(index));
            // One place is kept for the closing zero, so a cchTextMax of 256 takes at most 255
            // UTF-16 units; longer text is cut.
            const size_t n = std::min(text.size(), size_t(item->cchTextMax - 1));
            std::copy_n(text.begin(), n, item->pszText);
            item->pszText[n] = 0;
        }
        return TRUE;
    }
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || !valid)
            return FALSE;
        // Built from width and height because QRect::right() and bottom() lie one pixel inside the
        // edge that a RECT names.
        const QRect r = bar->tabRect(index);
        *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
        return TRUE;
    }
    case TCM_DELETEALLITEMS:
        // Removing from the end leaves the remaining indexes unshifted.
        while (bar->count() > 0)
            bar->removeTab(bar->count() - 1);
        return TRUE;
    default:
        return TStdControl::DefaultProcessing(msg, wParam, lParam);
    }
}

int TTabControl::Add(const char16_t* text)
{
    TCITEMW item;
    item.mask = TCIF_TEXT;
    // The cast drops const only to fit the structure; inserting just reads the text.
    item.pszText = const_cast<char16_t*>(text);
    return int(SendMessage(TCM_INSERTITEMW, WPARAM(GetCount()), reinterpret_cast<LPARAM>(&item)));
}

int TTabControl::GetCount() const { return int(Send(TCM_GETITEMCOUNT)); }

int TTabControl::GetSel() const { return int(Send(TCM_GETCURSEL)); }

int TTabControl::SetSel(int index) { return int(SendMessage(TCM_SETCURSEL, WPARAM(index))); }

std::u16string TTabControl::GetItemText(int index) const
{
    char16_t buffer[256] = {};
    TCITEMW item;
    item.mask = TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = int(std::size(buffer));
    // A bad index gives an empty string, the same as a tab without text. Text over 255 units comes
    // back cut.
    if (!Send(TCM_GETITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&item)))
        return {};
    return buffer;
}

bool TTabControl::GetItemRect(int index, TRect& rect) const
{
    // A local RECT takes the answer, so the caller's rect is unchanged on failure.
    RECT r{};
    if (!Send(TCM_GETITEMRECT, WPARAM(index), reinterpret_cast<LPARAM>(&r)))
        return false;
    rect = TRect(r.left, r.top, r.right, r.bottom);
    return true;
}

void TTabControl::DeleteAll() { SendMessage(TCM_DELETEALLITEMS); }
