/*
 * Implements the tooltip window on top of Qt: it keeps a list of tools, waits for the mouse to
 * rest on one and shows that tool's text in a small popup. Callers drive it through TTM_ messages,
 * which DefaultProcessing handles; mouse moves come in as TTM_RELAYEVENT, from the caller or from
 * the event filter put on a tool's widget. A move onto a new tool makes it current and starts the
 * show timer, the timer calls ShowTip, and Hide ends the display. The current tool is remembered
 * by window and id and looked up again at each use, so a deleted tool is simply not found.
 */
#include "platform/ui/gadgets/Tooltip.h"

#include <QCursor>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QApplication>

#include <algorithm>

#include "platform/resource/Resource.h"
#include "platform/ui/Dc.h"
#include "platform/ui/internal/Native.h"

using namespace ui_detail;

namespace {

constexpr int kPadding = 2;     // between the border and the text
constexpr int kBelowCursor = 20; // the tip shows this far below the mouse

// A value below 0x10000 is a string resource number packed into the pointer, so it must not be
// dereferenced.
bool IsIntResource(const char16_t* text) { return reinterpret_cast<uintptr_t>(text) < 0x10000; }

// A tool's identity is the pair of window and id; the same id may occur under two windows.
bool SameTool(const TOOLINFOW& a, HWND hwnd, UINT_PTR id) { return a.hwnd == hwnd && a.uId == id; }

// The casts through int16_t keep the bit pattern of negative coordinates, which the TTM_RELAYEVENT
// handler turns back into signed values.
LPARAM PointParam(const QPoint& p) { return MAKELPARAM(WORD(int16_t(p.x())), WORD(int16_t(p.y()))); }

// The mouse messages of a tool's window, passed to the tooltip as they happen
// (TTF_SUBCLASS); leaving the window counts as a move to nowhere.
class RelayFilter : public QObject {
public:
    // The filter is a child of the widget it watches, so Qt deletes it together with that widget.
    RelayFilter(QObject* parent, HWND watched, HWND tooltip) : QObject(parent), m_watched(watched), m_tooltip(tooltip) {}
    HWND Tooltip() const { return m_tooltip; }

protected:
    // Passes the event on to the base class in every branch, so the watched widget still receives
    // its mouse input.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        UINT message = 0;
        // The point a Leave event reports: it lies outside a window's client area, so ToolAt finds
        // no tool there and the tip goes away.
        QPoint at(-32768, -32768);
        switch (event->type()) {
        case QEvent::MouseMove:
            message = WM_MOUSEMOVE;
            at = static_cast<QMouseEvent*>(event)->position().toPoint();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            message = static_cast<QMouseEvent*>(event)->button() == Qt::RightButton ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
            at = static_cast<QMouseEvent*>(event)->position().toPoint();
            break;
        case QEvent::Leave:
            message = WM_MOUSEMOVE;
            break;
        default:
            return QObject::eventFilter(watched, event);
        }
        // The filter lives as long as the watched widget, which can outlast the tooltip window.
        if (!IsWindow(m_tooltip))
            return QObject::eventFilter(watched, event);
        // The TTM_RELAYEVENT handler reads just these three fields.
        MSG relayed;
        relayed.hwnd = m_watched;
        relayed.message = message;
        relayed.lParam = PointParam(at);
        GuardedSend(m_tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
        return QObject::eventFilter(watched, event);
    }

private:
    HWND m_watched;
    HWND m_tooltip;
};

// Puts one filter per tooltip on a widget. Several tools in the same window share it; a second
// filter would relay each mouse event twice.
void WatchTool(HWND watched, HWND tooltip)
{
    WindowRec* rec = ui_detail::Find(watched);
    QWidget* widget = rec ? rec->ClientWidget() : nullptr;
    if (!widget)
        return;
    for (QObject* child : widget->children())
        if (auto* filter = dynamic_cast<RelayFilter*>(child); filter && filter->Tooltip() == tooltip)
            return;
    // Without tracking, Qt reports moves only while a button is held, and hovering would go
    // unnoticed.
    widget->setMouseTracking(true);
    widget->installEventFilter(new RelayFilter(widget, watched, tooltip));
}

}  // namespace

TToolInfo::TToolInfo(HWND window, const TRect& rect, UINT toolId, const char16_t* text)
{
    hwnd = window;
    uId = toolId;
    this->rect = rect;
    lpszText = const_cast<char16_t*>(text);
}

TToolInfo::TToolInfo(HWND parent, HWND toolWindow, const char16_t* text)
{
    // With TTF_IDISHWND the id is the tool window's handle and the tool covers that window's whole
    // client area, so no rectangle is given.
    uFlags = TTF_IDISHWND;
    hwnd = parent;
    uId = reinterpret_cast<UINT_PTR>(toolWindow);
    lpszText = const_cast<char16_t*>(text);
}

TTooltip::TTooltip(TWindow* parent, bool alwaysTip, TModule* module) : TWindow(parent, nullptr, module)
{
    Attr.Style = WS_POPUP | (alwaysTip ? TTS_ALWAYSTIP : 0);
    Attr.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    // A placeholder size; ShowTip sizes the window to its text before showing it.
    Attr.W = Attr.H = 1;
}

TTooltip::~TTooltip() = default;

bool TTooltip::MakeNative(NativeWindow& native)
{
    // A frameless top-level widget that takes neither focus nor activation, so the user's window
    // keeps the keyboard while a tip shows.
    auto* widget = new HostWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus, false);
    widget->setAttribute(Qt::WA_ShowWithoutActivating);
    native.widget = widget;
    return true;
}

TTooltip::Tool* TTooltip::FindTool(HWND hwnd, UINT_PTR id)
{
    for (Tool& t : m_tools)
        if (SameTool(t.info, hwnd, id))
            return &t;
    return nullptr;
}

// Finds the tool under a client point of `hwnd`. Tools are tried in list order, so where
// rectangles overlap the first one wins.
TTooltip::Tool* TTooltip::ToolAt(HWND hwnd, const TPoint& point)
{
    for (Tool& t : m_tools) {
        if (t.info.uFlags & TTF_IDISHWND) {
            RECT client;
            if (reinterpret_cast<HWND>(t.info.uId) == hwnd && ::GetClientRect(hwnd, &client) && TRect(client).Contains(point))
                return &t;
            continue;
        }
        if (t.info.hwnd == hwnd && TRect(t.info.rect).Contains(point))
            return &t;
    }
    return nullptr;
}

// Stores a tool and resolves its text at once, unless the text is to be asked for later. The text
// is either a string to copy, a resource number to load from `hinst`, or absent, which leaves it
// empty.
void TTooltip::SetTool(Tool& tool, const TOOLINFOW& info)
{
    tool.info = info;
    // Tested first, because the callback marker is a special pointer value and not the address of
    // a string.
    tool.callback = info.lpszText == LPSTR_TEXTCALLBACKW;
    if (!tool.callback && info.lpszText && !IsIntResource(info.lpszText))
        tool.text = info.lpszText;
    else if (!tool.callback && info.lpszText && info.hinst)
        tool.text = resource::LoadText(info.hinst, UINT(reinterpret_cast<uintptr_t>(info.lpszText)));
    else
        tool.text.clear();
    // The text has been copied, so the caller's pointer, which may not outlive the message, is
    // dropped.
    tool.info.lpszText = nullptr;
}

// Gives the stored text, or for a callback tool asks its window with TTN_GETDISPINFOW. The answer
// may be a resource number, a string pointer or the text written into szText, and they are tried
// in that order.
std::u16string TTooltip::TextOf(Tool& tool)
{
    if (!tool.callback)
        return tool.text;
    NMTTDISPINFOW info;
    info.hdr.hwndFrom = GetHandle();
    info.hdr.idFrom = tool.info.uId;
    info.hdr.code = TTN_GETDISPINFOW;
    info.uFlags = tool.info.uFlags;
    info.lParam = tool.info.lParam;
    HWND asked = tool.info.hwnd;
    ::SendMessage(asked, WM_NOTIFY, WPARAM(tool.info.uId), reinterpret_cast<LPARAM>(&info));
    if (info.lpszText && info.hinst && IsIntResource(info.lpszText))
        return resource::LoadText(info.hinst, UINT(reinterpret_cast<uintptr_t>(info.lpszText)));
    if (info.lpszText && !IsIntResource(info.lpszText) && info.lpszText != LPSTR_TEXTCALLBACKW)
        return info.lpszText;
    // The asked window may have filled the array to its last character, so the end is forced
    // before it is read as a string.
    info.szText[std::size(info.szText) - 1] = 0;
    return info.szText;
}

std::vector<std::u16string> TTooltip::Lines() const
{
    // Lines break at new lines, and (with a maximum width) between words.
    std::vector<std::u16string> lines;
    QFontMetrics metrics(QApplication::font());
    std::u16string current;
    auto width = [&](const std::u16string& s) { return metrics.horizontalAdvance(ToQString(s)); };
    std::u16string word;
    // Adds the pending word to the current line, or starts a new line if it would not fit. With a
    // maximum of 60 pixels, if "Save the" takes 48 and "Save the file" 70, the lines become "Save
    // the" and "file". A word wider than the maximum stays whole on its own line.
    auto flushWord = [&] {
        std::u16string joined = current.empty() ? word : current + u" " + word;
        if (m_maxWidth > 0 && !current.empty() && width(joined) > m_maxWidth) {
            lines.push_back(current);
            current = word;
        } else {
            current = joined;
        }
        word.clear();
    };
    for (char16_t c : m_text) {
        if (c == u'\n' || c == u'\r') {
            // Skipping the carriage return makes a CR LF pair count as one break.
            if (c == u'\r')
                continue;
            flushWord();
            lines.push_back(current);
            current.clear();
        } else if (c == u' ' && m_maxWidth > 0) {
            flushWord();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no space or new line after it to flush it. An empty text thus still yields
    // one empty line.
    flushWord();
    lines.push_back(current);
    return lines;
}

void TTooltip::ShowTip(Tool& tool, const TPoint& screenPoint)
{
    std::u16string text = TextOf(tool);
    // Checked after TextOf, since a callback runs the owner's code, which may destroy this window.
    if (!GetHandle())
        return;
    if (text.empty()) {
        Hide();
        return;
    }
    // Lines and Paint work from this copy, so it must be set before the size is measured.
    m_text = text;
    SetCaption(text.c_str());
    NMHDR show;
    show.hwndFrom = GetHandle();
    show.idFrom = tool.info.uId;
    show.code = TTN_SHOW;
    ::SendMessage(tool.info.hwnd, WM_NOTIFY, WPARAM(tool.info.uId), reinterpret_cast<LPARAM>(&show));
    QFontMetrics metrics(QApplication::font());
    int w = 0;
    std::vector<std::u16string> lines = Lines();
    for (const std::u16string& line : lines)
        w = std::max(w, metrics.horizontalAdvance(ToQString(line)));
    int h = int(lines.size()) * metrics.height();
    // Leaves room on each side for the padding and a one-pixel border: a text of 100 by 30 pixels
    // gives a window of 106 by 36.
    SetWindowPos(nullptr, screenPoint.x, screenPoint.y + kBelowCursor, w + 2 * (kPadding + 1), h + 2 * (kPadding + 1),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    m_shown = true;
    Invalidate();
    // Restarting the timer gives a tip that is shown again its full time. With m_autoPop at zero
    // or less no timer runs, and the tip stays until something hides it.
    KillTimer(kPopTimer);
    if (m_autoPop > 0)
        SetTimer(kPopTimer, UINT(m_autoPop));
}

void TTooltip::Hide()
{
    // Both timers stop even when no tip is visible, which also cancels a tip still waiting for its
    // delay.
    KillTimer(kShowTimer);
    KillTimer(kPopTimer);
    if (!m_shown)
        return;
    // Cleared before TTN_POP is sent, so that a Hide called from the owner's handler returns early
    // and sends no second notification.
    m_shown = false;
    Show(SW_HIDE);
    if (Tool* tool = m_hasCurrent ? FindTool(m_currentHwnd, m_currentId) : nullptr) {
        NMHDR pop;
        pop.hwndFrom = GetHandle();
        pop.idFrom = tool->info.uId;
        pop.code = TTN_POP;
        ::SendMessage(tool->info.hwnd, WM_NOTIFY, WPARAM(tool->info.uId), reinterpret_cast<LPARAM>(&pop));
    }
}

void TTooltip::EvTimer(UINT timerId)
{
    if (timerId == kPopTimer) {
        Hide();
        return;
    }
    if (timerId != kShowTimer)
        return;
    // The timer would repeat otherwise; one tick per tool is wanted.
    KillTimer(kShowTimer);
    Tool* tool = m_hasCurrent ? FindTool(m_currentHwnd, m_currentId) : nullptr;
    if (tool && m_active)
        ShowTip(*tool, m_lastScreen);
}

void TTooltip::Paint(TDC& dc, bool, TRect&)
{
    TRect all = GetClientRect();
    // Filling the whole area in the text colour and then all but the outermost pixel in the
    // background colour leaves a one-pixel border.
    dc.FillRect(all, GetSysColor(COLOR_INFOTEXT));
    dc.FillRect(TRect(all.left + 1, all.top + 1, all.right - 1, all.bottom - 1), GetSysColor(COLOR_INFOBK));
    TColor old = dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    // Text cells would otherwise take the DC's default background colour.
    int oldMode = dc.SetBkMode(TRANSPARENT);
    // The font metrics must match those in ShowTip, which sized the window for these lines.
    QFontMetrics metrics(QApplication::font());
    int y = kPadding + 1;
    for (const std::u16string& line : Lines()) {
        dc.TextOut(kPadding + 1, y, line.c_str(), int(line.size()));
        y += metrics.height();
    }
    dc.SetBkMode(oldMode);
    dc.SetTextColor(old);
}

LRESULT TTooltip::DefaultProcessing(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case TTM_ACTIVATE:
        m_active = wParam != 0;
        if (!m_active)
            Hide();
        return 0;
    case TTM_ADDTOOLW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!info)
            return FALSE;
        Tool* tool = FindTool(info->hwnd, info->uId);
        // Adding a tool whose window and id are already listed replaces its data instead of making
        // a duplicate.
        if (!tool) {
            m_tools.emplace_back();
            tool = &m_tools.back();
        }
        SetTool(*tool, *info);
        if (info->uFlags & TTF_SUBCLASS)
            WatchTool((info->uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(info->uId) : info->hwnd, GetHandle());
        return TRUE;
    }
    case TTM_DELTOOLW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!info)
            return 0;
        // Done before the erase, because Hide looks the tool up to send its TTN_POP.
        if (m_hasCurrent && m_currentHwnd == info->hwnd && m_currentId == info->uId) {
            Hide();
            m_hasCurrent = false;
        }
        std::erase_if(m_tools, [&](const Tool& t) { return SameTool(t.info, info->hwnd, info->uId); });
        return 0;
    }
    case TTM_NEWTOOLRECTW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (Tool* tool = info ? FindTool(info->hwnd, info->uId) : nullptr)
            tool->info.rect = info->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXTW: {
        auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (Tool* tool = info ? FindTool(info->hwnd, info->uId) : nullptr) {
            // Works on a copy so that the flags, rectangle and owner data stay as they were and
            // just the text source changes.
            TOOLINFOW copy = tool->info;
            copy.lpszText = info->lpszText;
            copy.hinst = info->hinst;
            SetTool(*tool, copy);
            // A visible tip of this tool is measured and drawn again at the last mouse position.
            if (m_shown && m_hasCurrent && SameTool(tool->info, m_currentHwnd, m_currentId))
                ShowTip(*tool, m_lastScreen);
        }
        return 0;
    }
    case TTM_GETTOOLINFOW:
    case TTM_SETTOOLINFOW: {
        auto* info = reinterpret_cast<TOOLINFOW*>(lParam);
        Tool* tool = info ? FindTool(info->hwnd, info->uId) : nullptr;
        if (!tool)
            return FALSE;
        if (msg == TTM_SETTOOLINFOW) {
            SetTool(*tool, *info);
        } else {
            char16_t* buffer = info->lpszText;
            *info = tool->info;
            info->lpszText = tool->callback ? LPSTR_TEXTCALLBACKW : buffer;
        }
        return TRUE;
    }
    case TTM_GETTEXTW: {
        // The text of the tool, into the caller's buffer of wParam characters.
        auto* info = reinterpret_cast<TOOLINFOW*>(lParam);
        Tool* tool = info ? FindTool(info->hwnd, info->uId) : nullptr;
        if (!tool || !info->lpszText)
            return 0;
        std::u16string text = TextOf(*tool);
        // The room includes the closing zero, and a wParam of 0 stands for 80 characters. With
        // room for 5, "Hello" is cut to "Hell" and 4 is returned.
        size_t room = wParam ? size_t(wParam) : 80;
        size_t n = std::min(room - 1, text.size());
        std::copy_n(text.begin(), n, info->lpszText);
        info->lpszText[n] = 0;
        return LRESULT(n);
    }
    case TTM_GETTOOLCOUNT:
        return LRESULT(m_tools.size());
    case TTM_SETMAXTIPWIDTH: {
        int old = m_maxWidth;
        m_maxWidth = int(lParam);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return m_maxWidth;
    case TTM_SETDELAYTIME:
        // TTDT_AUTOMATIC sets both times from one value: 500 gives an initial delay of 500 ms and
        // a display time of 5000 ms.
        if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC)
            m_initialDelay = int(LOWORD(DWORD(lParam)));
        if (wParam == TTDT_AUTOPOP || wParam == TTDT_AUTOMATIC)
            m_autoPop = wParam == TTDT_AUTOMATIC ? int(LOWORD(DWORD(lParam))) * 10 : int(LOWORD(DWORD(lParam)));
        return 0;
    case TTM_RELAYEVENT: {
        auto* relayed = reinterpret_cast<const MSG*>(lParam);
        if (!relayed || !m_active)
            return 0;
        if (relayed->message != WM_MOUSEMOVE) {
            // A click takes the tip away until the mouse goes to another tool.
            if (relayed->message == WM_LBUTTONDOWN || relayed->message == WM_RBUTTONDOWN || relayed->message == WM_MBUTTONDOWN)
                Hide();
            return 0;
        }
        TPoint point(static_cast<int16_t>(LOWORD(relayed->lParam)), static_cast<int16_t>(HIWORD(relayed->lParam)));
        POINT screen = point;
        ::ClientToScreen(relayed->hwnd, &screen);
        // Updated on every relayed move, even within the same tool, so the tip appears where the
        // mouse is when the delay ends and not where it entered.
        m_lastScreen = screen;
        Tool* tool = ToolAt(relayed->hwnd, point);
        bool same = tool && m_hasCurrent && SameTool(tool->info, m_currentHwnd, m_currentId);
        // The delay is not restarted inside a tool. As a click leaves the current tool set, this
        // also keeps the tip away until the mouse has left the tool.
        if (same)
            return 0;
        // Must come before the current tool changes, since Hide sends TTN_POP to the tool that is
        // still recorded.
        Hide();
        m_hasCurrent = tool != nullptr;
        if (!tool)
            return 0;
        m_currentHwnd = tool->info.hwnd;
        m_currentId = tool->info.uId;
        SetTimer(kShowTimer, UINT(std::max(1, m_initialDelay)));
        return 0;
    }
    case TTM_POPUP: {
        if (!m_active)
            return 0;
        // Shows a tip at once, without the delay. If there is no current tool, the first in the
        // list becomes current.
        Tool* tool = m_hasCurrent ? FindTool(m_currentHwnd, m_currentId) : nullptr;
        if (!tool && !m_tools.empty()) {
            tool = &m_tools.front();
            m_currentHwnd = tool->info.hwnd;
            m_currentId = tool->info.uId;
            m_hasCurrent = true;
        }
        if (tool) {
            // The cursor is asked directly, as there may have been no relayed move to set
            // m_lastScreen.
            QPoint at = QCursor::pos();
            ShowTip(*tool, TPoint(at.x(), at.y()));
        }
        return 0;
    }
    case TTM_POP:
        Hide();
        return 0;
    case TTM_UPDATE:
        // Showing the tip again asks a callback tool for its text anew.
        if (Tool* tool = m_hasCurrent ? FindTool(m_currentHwnd, m_currentId) : nullptr; tool && m_shown)
            ShowTip(*tool, m_lastScreen);
        return 0;
    default:
        return TWindow::DefaultProcessing(msg, wParam, lParam);
    }
}
