// The gadget window and the bars made of it.
#include <QEvent>
#include <QWidget>

#include <algorithm>

#include "platform/resource/Resource.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/frames/LayoutWindow.h"
#include "platform/ui/gadgets/Gadgets.h"
#include "platform/ui/gdi/Frames.h"
#include "platform/ui/internal/Native.h"

namespace {

// The mouse leaving the window: the gadget under it hears it went.
class LeaveWatcher : public QObject {
public:
    // Qt deletes the filter along with its parent. The window is held by reference, so it has to
    // outlive the filter.
    LeaveWatcher(QObject* parent, TGadgetWindow& window) : QObject(parent), m_window(window) {}

protected:
    // Looks on without consuming: the result is the base class's, so the widget still handles the
    // event itself.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Leave)
            ui_detail::Guarded([this] { TGadgetWindowAccess::MouseLeft(m_window); });
        return QObject::eventFilter(watched, event);
    }

private:
    TGadgetWindow& m_window;
};

// A hint string may hold the status-bar text, a new line, and the tooltip text.
std::u16string HintPart(const std::u16string& text, bool tooltip)
{
    // For a hint made of "Opens a file", a new line and "Open", the status bar gets the first part
    // and the tooltip the second. Without a new line both get the whole string.
    size_t newLine = text.find(u'\n');
    if (newLine == std::u16string::npos)
        return text;
    return tooltip ? text.substr(newLine + 1) : text.substr(0, newLine);
}

// Goes through int16_t so that negative coordinates survive packing: -5 becomes 0xFFFB, which
// reads back as -5 when taken as signed.
LPARAM PointParam(const TPoint& p) { return MAKELPARAM(WORD(int16_t(p.x)), WORD(int16_t(p.y))); }

// Turns window coordinates into the gadget's own, with its top left corner at 0, 0.
TPoint Local(const TGadget& gadget, const TPoint& point)
{
    return TPoint(point.x - gadget.GetBounds().left, point.y - gadget.GetBounds().top);
}

}  // namespace

DEFINE_RESPONSE_TABLE1(TGadgetWindow, TWindow)
    EV_WM_MOUSEMOVE,
    EV_WM_LBUTTONDOWN,
    EV_WM_LBUTTONUP,
    EV_WM_LBUTTONDBLCLK,
    EV_WM_RBUTTONDOWN,
    EV_WM_RBUTTONUP,
    EV_WM_TIMER,
    EV_WM_SIZE,
END_RESPONSE_TABLE;

// Does not call InitGadgetWindow, so a class built this way has to do so to get the style,
// margins, direction and font set there.
TGadgetWindow::TGadgetWindow() = default;

TGadgetWindow::TGadgetWindow(TWindow* parent, TTileDirection direction, TFont* font, TModule* module)
    : TWindow(parent, nullptr, module)
{
    Init(parent, nullptr, module);
    InitGadgetWindow(direction, font);
}

void TGadgetWindow::InitGadgetWindow(TTileDirection direction, TFont* font)
{
    // The set-up happens once. A later call returns here and changes nothing, and it does not take
    // over the font passed to it either.
    if (m_initialised)
        return;
    m_initialised = true;
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN;
    m_margins = TMargins(TMargins::Pixels, 2, 2, 2, 2);
    m_background = GetSysColor(COLOR_BTNFACE);
    m_direction = direction;
    // The window hugs its gadgets across the tiling direction: a horizontal bar fits its height to
    // them and has its width set from outside.
    m_shrinkWrapWidth = direction == Vertical;
    m_shrinkWrapHeight = direction == Horizontal;
    // SetFont takes ownership, so a font passed in must come from new and not be deleted by the
    // caller.
    SetFont(font ? font : new TGadgetWindowFont);
}

TGadgetWindow::~TGadgetWindow()
{
    // Keeps Remove from laying out the remaining gadgets once for each one deleted.
    m_destroying = true;
    while (!m_gadgets.empty())
        delete m_gadgets.back();  // each gadget takes itself out
    m_tooltip.reset();
}

void TGadgetWindow::SetFont(TFont* font)
{
    m_font.reset(font);
    TMemoryDC dc(1, 1);
    dc.SelectObject(*m_font);
    static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    TSize extent = dc.GetTextExtent(kAlphabet, 52);
    m_fontHeight = std::max<int>(1, extent.cy);
    // The text holds 26 letter pairs, so cx / 26 is the width of a pair, and adding 1 before
    // halving rounds up. A width of 390 gives a pair of 15 and an average of 8. The floor of 1
    // keeps later sizes from collapsing to zero.
    m_fontAverage = std::max(1, (extent.cx / 26 + 1) / 2);
    if (GetHandle())
        LayoutSession();
}

int TGadgetWindow::GetFontHeight() const { return m_fontHeight; }
int TGadgetWindow::GetFontAverageWidth() const { return m_fontAverage; }

// Without a sibling, Before means the front and After the end. With one, the gadget goes next to
// it. A sibling that is not in this window puts the gadget at the end whatever the placement.
void TGadgetWindow::Insert(TGadget& gadget, TPlacement placement, TGadget* sibling)
{
    // A gadget belongs to one window at a time, so it leaves its old one first.
    if (gadget.m_window)
        gadget.m_window->Remove(gadget);
    auto at = sibling ? std::find(m_gadgets.begin(), m_gadgets.end(), sibling) : m_gadgets.end();
    if (at == m_gadgets.end())
        at = placement == Before && !sibling ? m_gadgets.begin() : m_gadgets.end();
    else if (placement == After)
        ++at;
    m_gadgets.insert(at, &gadget);
    gadget.m_window = this;
    gadget.Inserted();
    // Before the window exists Created is put off: SetupWindow calls it then for each gadget and
    // lays them out together.
    if (GetHandle()) {
        gadget.Created();
        LayoutSession();
    }
}

// Takes the gadget out without deleting it, so the caller gets it back to keep or delete. Returns
// null when it is not in this window.
TGadget* TGadgetWindow::Remove(TGadget& gadget)
{
    auto at = std::find(m_gadgets.begin(), m_gadgets.end(), &gadget);
    if (at == m_gadgets.end())
        return nullptr;
    // The repeat is stopped while the gadget still has its place in the list, because EvTimer
    // finds the button by its index there.
    if (auto* button = dynamic_cast<TButtonGadget*>(&gadget))
        button->StopRepeat();
    // The capture and the gadget under the mouse are plain pointers. Left as they are, the next
    // mouse message would go to a gadget that is no longer here.
    if (m_capture == &gadget)
        GadgetReleaseCapture(gadget);
    if (m_atMouse == &gadget)
        m_atMouse = nullptr;
    m_gadgets.erase(at);
    gadget.Removed();
    gadget.m_window = nullptr;
    if (!m_destroying && GetHandle())
        LayoutSession();
    return &gadget;
}

TGadget* TGadgetWindow::NextGadget(TGadget& gadget) const
{
    auto at = std::find(m_gadgets.begin(), m_gadgets.end(), &gadget);
    // The last gadget and one that is not in this window both give null.
    return at == m_gadgets.end() || at + 1 == m_gadgets.end() ? nullptr : *(at + 1);
}

TGadget* TGadgetWindow::GadgetFromPoint(const TPoint& point) const
{
    // The bounds are tested first, then the gadget's own PtIn in its own coordinates, so a gadget
    // can refuse points inside its rectangle. The first match in order wins.
    for (TGadget* g : m_gadgets)
        if (g->GetBounds().Contains(point) && g->PtIn(Local(*g, point)))
            return g;
    return nullptr;
}

TGadget* TGadgetWindow::GadgetWithId(int id) const
{
    // Ids need not be unique, as with the id 0 of the mode indicators; the first in order is
    // returned.
    for (TGadget* g : m_gadgets)
        if (g->GetId() == id)
            return g;
    return nullptr;
}

void TGadgetWindow::SetDirection(TTileDirection direction)
{
    if (direction == m_direction)
        return;
    m_direction = direction;
    // Swapped along with the direction, so that the bar goes on hugging its gadgets across the new
    // direction: no width and yes height become the reverse.
    std::swap(m_shrinkWrapWidth, m_shrinkWrapHeight);
    LayoutSession();
}

void TGadgetWindow::SetMargins(const TMargins& margins)
{
    m_margins = margins;
    LayoutSession();
}

void TGadgetWindow::SetShrinkWrap(bool width, bool height)
{
    m_shrinkWrapWidth = width;
    m_shrinkWrapHeight = height;
    LayoutSession();
}

void TGadgetWindow::GetInnerRect(TRect& rect) const
{
    int left = 0, right = 0, top = 0, bottom = 0;
    m_margins.GetPixels(left, right, top, bottom, m_fontHeight);
    // Without a window the size planned in Attr stands in for the client area.
    TRect client = GetHandle() ? GetClientRect() : TRect(0, 0, Attr.W, Attr.H);
    rect = TRect(client.left + left, client.top + top, client.right - right, client.bottom - bottom);
}

// Adds the gadgets up along the direction and takes the largest across it. Three gadgets of 24 by
// 22 in a row, with no spacing and margins of 2, make 76 by 26. A side that is not shrink-wrapped
// reports its present size instead.
void TGadgetWindow::GetDesiredSize(TSize& size)
{
    int left = 0, right = 0, top = 0, bottom = 0;
    m_margins.GetPixels(left, right, top, bottom, m_fontHeight);
    int along = 0;
    int across = 0;
    bool horizontal = m_direction == Horizontal;
    for (size_t i = 0; i < m_gadgets.size(); ++i) {
        TSize desired;
        m_gadgets[i]->GetDesiredSize(desired);
        along += (horizontal ? desired.cx : desired.cy) + (i > 0 ? m_spacing : 0);
        across = std::max<int>(across, horizontal ? desired.cy : desired.cx);
    }
    TSize content = horizontal ? TSize(along, across) : TSize(across, along);
    TRect client = GetHandle() ? GetClientRect() : TRect(0, 0, Attr.W, Attr.H);
    size.cx = m_shrinkWrapWidth ? content.cx + left + right : client.Width();
    size.cy = m_shrinkWrapHeight ? content.cy + top + bottom : client.Height();
}

// The first pass measures the gadgets and counts the wide ones; the second hands out the spare
// room and sets the bounds.
void TGadgetWindow::PositionGadgets()
{
    TRect inner;
    GetInnerRect(inner);
    bool horizontal = m_direction == Horizontal;
    std::vector<TSize> sizes(m_gadgets.size());
    int used = 0;
    int wide = 0;
    for (size_t i = 0; i < m_gadgets.size(); ++i) {
        m_gadgets[i]->GetDesiredSize(sizes[i]);
        used += (horizontal ? sizes[i].cx : sizes[i].cy) + (i > 0 ? m_spacing : 0);
        if (m_gadgets[i]->WideAsPossible)
            ++wide;
    }
    // What the row leaves over goes to the gadgets that take as much as they can.
    int room = (horizontal ? inner.Width() : inner.Height()) - used;
    // Spare room is shared evenly and the remainder goes out a pixel at a time from the front: 11
    // pixels for two wide gadgets become 6 and 5. When room is short nothing is added, and the
    // gadgets run on past the inner edge.
    int share = wide > 0 ? std::max(0, room) / wide : 0;
    int extra = wide > 0 ? std::max(0, room) % wide : 0;
    int pos = horizontal ? inner.left : inner.top;
    for (size_t i = 0; i < m_gadgets.size(); ++i) {
        TGadget* g = m_gadgets[i];
        TSize s = sizes[i];
        if (g->WideAsPossible) {
            int add = share + (extra-- > 0 ? 1 : 0);
            (horizontal ? s.cx : s.cy) += add;
        }
        // Across the row a gadget keeps its own size if it shrink-wraps that way; otherwise it
        // fills the inner area.
        TRect bounds = horizontal ? TRect(pos, inner.top, pos + s.cx, inner.top + (g->GetShrinkWrapHeight() ? s.cy : inner.Height()))
                                  : TRect(inner.left, pos, inner.left + (g->GetShrinkWrapWidth() ? s.cx : inner.Width()), pos + s.cy);
        g->SetBounds(bounds);
        pos += (horizontal ? s.cx : s.cy) + m_spacing;
    }
}

// Makes the window fit first, then places the gadgets, because their places depend on the new
// client area. The tooltip's rectangles come after that, since they copy the gadgets' bounds.
// Without a window it does nothing; SetupWindow calls it later.
void TGadgetWindow::LayoutSession()
{
    if (!GetHandle())
        return;
    TSize desired;
    GetDesiredSize(desired);
    TRect client = GetClientRect();
    bool resized = false;
    if ((m_shrinkWrapWidth && desired.cx != client.Width()) || (m_shrinkWrapHeight && desired.cy != client.Height())) {
        TRect window = GetWindowRect();
        // The desired size is a client size, so only the difference is applied and the borders are
        // kept: a window of 100 with a client of 98 that wants 120 becomes 122.
        int w = window.Width() + (m_shrinkWrapWidth ? desired.cx - client.Width() : 0);
        int h = window.Height() + (m_shrinkWrapHeight ? desired.cy - client.Height() : 0);
        Attr.W = w, Attr.H = h;
        SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        resized = true;
    }
    PositionGadgets();
    RegisterTools();
    Invalidate(true);
    // A frame that places its decorations by their sizes places them again.
    if (resized)
        if (auto* layout = dynamic_cast<TLayoutWindow*>(GetParentO()))
            layout->Layout();
}

bool TGadgetWindow::Create()
{
    if (GetHandle())
        return true;
    // A shrink-wrapped window is made at the size of its gadgets.
    TSize desired;
    // This is a client size without the border. LayoutSession, run from SetupWindow, makes up for
    // whatever the border takes away.
    GetDesiredSize(desired);
    if (m_shrinkWrapWidth)
        Attr.W = desired.cx;
    if (m_shrinkWrapHeight)
        Attr.H = desired.cy;
    return TWindow::Create();
}

void TGadgetWindowAccess::MouseLeft(TGadgetWindow& window)
{
    // The far-off point lies over no gadget, so MoveOver sends the last one its MouseLeave. While
    // a gadget has the capture nothing changes, as it goes on receiving the moves from outside the
    // window.
    if (!window.m_capture)
        window.MoveOver(0, TPoint(-32768, -32768));
}

void TGadgetWindow::SetupWindow()
{
    TWindow::SetupWindow();
    // The watcher is made a child of the widget it watches, so the two go together.
    if (ui_detail::WindowRec* rec = ui_detail::Find(GetHandle()); rec && rec->ClientWidget())
        rec->ClientWidget()->installEventFilter(new LeaveWatcher(rec->ClientWidget(), *this));
    // Makes up for an EnableTooltip that was called before there was a window.
    if (m_wantTooltip && !m_tooltip) {
        m_tooltip = std::make_unique<TTooltip>(this);
        m_tooltip->Create();
    }
    // Goes over a copy, so that a gadget whose Created adds or removes others does not upset the
    // loop.
    for (TGadget* g : std::vector<TGadget*>(m_gadgets))
        g->Created();
    LayoutSession();
}

void TGadgetWindow::CleanupWindow()
{
    // Repeats are stopped while the window that receives their timer messages is still there.
    for (TGadget* g : m_gadgets)
        if (auto* button = dynamic_cast<TButtonGadget*>(g))
            button->StopRepeat();
    if (m_tooltip)
        m_tooltip->Destroy();
    TWindow::CleanupWindow();
}

void TGadgetWindow::EnableTooltip(bool enable)
{
    // Before the window exists only the wish is kept, and SetupWindow makes the tooltip.
    m_wantTooltip = enable;
    if (!enable) {
        m_tooltip.reset();
        // These ids were known to the tooltip just deleted; kept, they would be taken off a new
        // one that never had them.
        m_tools.clear();
    } else if (!m_tooltip && GetHandle()) {
        m_tooltip = std::make_unique<TTooltip>(this);
        m_tooltip->Create();
        RegisterTools();
    }
}

// Brings the tooltip into line with the gadgets: it adds a tool for each gadget with a command,
// then takes off those left from the previous call whose gadget has gone. It runs after each
// placement because the tools carry copies of the bounds.
void TGadgetWindow::RegisterTools()
{
    if (!m_tooltip || !m_tooltip->GetHandle())
        return;
    std::vector<UINT_PTR> now;
    for (TGadget* g : m_gadgets) {
        if (g->GetId() <= 0 || dynamic_cast<TControlGadget*>(g))
            continue;  // no tip for separators, texts without a command and controls
        // The tool's id is the command id, which EvNotify gets back as idFrom when the text is
        // wanted.
        TToolInfo tool(GetHandle(), g->GetBounds(), UINT(g->GetId()));
        tool.uFlags |= TTF_SUBCLASS;  // so that leaving the window takes the tip away
        m_tooltip->AddTool(tool);
        now.push_back(tool.uId);
    }
    for (UINT_PTR id : m_tools)
        if (std::find(now.begin(), now.end(), id) == now.end())
            m_tooltip->DeleteTool(TToolInfo(GetHandle(), TRect(), UINT(id)));
    m_tools = std::move(now);
}

void TGadgetWindow::Paint(TDC& dc, bool, TRect& rect)
{
    if (m_eraseBackground)
        dc.FillRect(GetClientRect(), m_background);
    for (TGadget* g : m_gadgets) {
        const TRect& b = g->GetBounds();
        // Right and bottom edges lie outside a rectangle, so a gadget that merely touches the area
        // to paint is skipped.
        if (b.IsEmpty() || b.right <= rect.left || b.left >= rect.right || b.bottom <= rect.top || b.top >= rect.bottom)
            continue;
        // Moves the origin to the gadget, which then paints from 0, 0: in a gadget at 30, its x of
        // 5 lands at 35. The old origin has to come back, or the next gadget would be drawn with
        // the wrong one in force.
        TPoint origin = dc.SetViewportOrg(TPoint(b.left, b.top));
        g->Paint(dc);
        dc.SetViewportOrg(origin);
    }
}

// Finds the text for a tip from three sources in turn: the parent, the command's enabler, then the
// string resource. Other notifications, and those from another tooltip, go to the base class.
LRESULT TGadgetWindow::EvNotify(UINT id, NMHDR& info)
{
    if (info.code != TTN_GETDISPINFOW || !m_tooltip || info.hwndFrom != m_tooltip->GetHandle())
        return TWindow::EvNotify(id, info);
    // The header is the first member of the larger record, so the notification code checked above
    // makes this cast valid.
    auto& tip = reinterpret_cast<NMTTDISPINFOW&>(info);
    // The program may give the text (its window above this one hears the request first,
    // then the command's handler chain through a tooltip enabler); else the hint of the
    // command's string resource.
    if (HWND parent = GetParentH()) {
        ::SendMessage(parent, WM_NOTIFY, WPARAM(id), reinterpret_cast<LPARAM>(&info));
        // Either a pointer other than the callback mark or text in the buffer counts as an answer
        // from the parent, and is left as it is.
        if ((tip.lpszText && tip.lpszText != LPSTR_TEXTCALLBACKW) || tip.szText[0])
            return 0;
    }
    TTooltipEnabler enabler(UINT(info.idFrom), GetHandle());
    SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&enabler));
    std::u16string text;
    if (enabler.HasText()) {
        text = enabler.GetText();
    } else if (HMODULE module = GetModule() ? GetModule()->GetHandle() : nullptr) {
        text = HintPart(resource::LoadText(module, UINT(info.idFrom)), true);
    }
    // Longer text is cut to the buffer, keeping one place for the closing zero.
    size_t n = std::min(text.size(), std::size(tip.szText) - 1);
    std::copy_n(text.begin(), n, tip.szText);
    tip.szText[n] = 0;
    // Points into the record itself, so the text lasts as long as the record and not just as long
    // as the local string.
    tip.lpszText = tip.szText;
    return 0;
}

// Shows the command's hint in the first message bar among the parent's other children; a negative
// id ends the hint. Without a module the hint is an empty text, which still covers the bar's
// normal one.
void TGadgetWindow::SetHintCommand(int id)
{
    TWindow* parent = GetParentO();
    if (!parent)
        return;
    for (TWindow* sibling : parent->GetChildren()) {
        auto* bar = dynamic_cast<TMessageBar*>(sibling);
        if (!bar || bar == this)
            continue;
        if (id < 0) {
            bar->SetHintText(nullptr);
            return;
        }
        HMODULE module = GetModule() ? GetModule()->GetHandle() : nullptr;
        std::u16string text = module ? HintPart(resource::LoadText(module, UINT(id)), false) : std::u16string();
        bar->SetHintText(text.c_str());
        return;
    }
}

bool TGadgetWindow::GadgetSetCapture(TGadget& gadget)
{
    // One gadget at a time can have the mouse. Another one asking is refused, while the holder may
    // ask again.
    if (m_capture && m_capture != &gadget)
        return false;
    m_capture = &gadget;
    ::SetCapture(GetHandle());
    return true;
}

void TGadgetWindow::GadgetReleaseCapture(TGadget& gadget)
{
    if (m_capture != &gadget)
        return;
    // Cleared before the system call, so that anything it sets off already finds no gadget with
    // the capture. The system capture is given up only if this window still has it.
    m_capture = nullptr;
    if (::GetCapture() == GetHandle())
        ::ReleaseCapture();
}

bool TGadgetWindow::IdleAction(long idleCount)
{
    bool more = false;
    // The gadget's call stands before the ||, so each gadget gets its turn even after an earlier
    // one asked for more. The copy lets a gadget change the list meanwhile.
    for (TGadget* g : std::vector<TGadget*>(m_gadgets))
        more = g->IdleAction(idleCount) || more;
    return TWindow::IdleAction(idleCount) || more;
}

void TGadgetWindow::EvTimer(UINT timerId)
{
    // The timer's id is the base plus the button's index, so base + 2 means the third gadget. An
    // id in this range ends here even if that gadget is not a button.
    if (timerId >= kRepeatTimerBase && timerId < kRepeatTimerBase + m_gadgets.size()) {
        if (auto* button = dynamic_cast<TButtonGadget*>(m_gadgets[timerId - kRepeatTimerBase]))
            button->RepeatTick();
        return;
    }
    TWindow::EvTimer(timerId);
}

void TGadgetWindow::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // Places the gadgets in the size just given. LayoutSession is not used, since it could resize
    // the window again from within its own size message.
    PositionGadgets();
    RegisterTools();
    Invalidate(true);
}

void TGadgetWindow::RelayToTooltip(UINT msg, UINT modKeys, const TPoint& point)
{
    if (!m_tooltip || !m_tooltip->GetHandle())
        return;
    // Rebuilds the message from its parts, because the tooltip takes whole messages while the
    // handlers get them unpacked.
    MSG relayed;
    relayed.hwnd = GetHandle();
    relayed.message = msg;
    relayed.wParam = modKeys;
    relayed.lParam = PointParam(point);
    m_tooltip->RelayEvent(relayed);
}

// Keeps enter and leave in pairs. Going from gadget A to B, A gets MouseLeave, then B gets
// MouseEnter and MouseMove. Gadgets without TrackMouse are still remembered in m_atMouse but hear
// nothing.
void TGadgetWindow::MoveOver(UINT modKeys, const TPoint& point)
{
    TGadget* under = GadgetFromPoint(point);
    if (under != m_atMouse) {
        if (m_atMouse && m_atMouse->TrackMouse)
            m_atMouse->MouseLeave(modKeys, Local(*m_atMouse, point));
        m_atMouse = under;
        if (under && under->TrackMouse)
            under->MouseEnter(modKeys, Local(*under, point));
    }
    if (under && under->TrackMouse)
        under->MouseMove(modKeys, Local(*under, point));
}

void TGadgetWindow::EvMouseMove(UINT modKeys, const TPoint& point)
{
    RelayToTooltip(WM_MOUSEMOVE, modKeys, point);
    // During a capture the holder gets the moves wherever the mouse is, and m_atMouse stays as it
    // was, so no other gadget is entered.
    if (m_capture) {
        m_capture->MouseMove(modKeys, Local(*m_capture, point));
        return;
    }
    MoveOver(modKeys, point);
}

void TGadgetWindow::EvLButtonDown(UINT modKeys, const TPoint& point)
{
    RelayToTooltip(WM_LBUTTONDOWN, modKeys, point);
    TGadget* g = m_capture ? m_capture : GadgetFromPoint(point);
    // A disabled gadget gets no press, even if it has the capture.
    if (g && g->GetEnabled())
        g->LButtonDown(modKeys, Local(*g, point));
}

// The second press of a quick pair arrives as a double click. Treated as a plain press, it makes
// fast clicking count in full.
void TGadgetWindow::EvLButtonDblClk(UINT modKeys, const TPoint& point) { EvLButtonDown(modKeys, point); }

void TGadgetWindow::EvLButtonUp(UINT modKeys, const TPoint& point)
{
    RelayToTooltip(WM_LBUTTONUP, modKeys, point);
    TGadget* g = m_capture ? m_capture : GadgetFromPoint(point);
    // Unlike the press, the release does not ask whether the gadget is enabled, so one disabled
    // while held down can still finish.
    if (g)
        g->LButtonUp(modKeys, Local(*g, point));
}

void TGadgetWindow::EvRButtonDown(UINT modKeys, const TPoint& point)
{
    RelayToTooltip(WM_RBUTTONDOWN, modKeys, point);
    if (TGadget* g = m_capture ? m_capture : GadgetFromPoint(point); g && g->GetEnabled())
        g->RButtonDown(modKeys, Local(*g, point));
}

void TGadgetWindow::EvRButtonUp(UINT modKeys, const TPoint& point)
{
    if (TGadget* g = m_capture ? m_capture : GadgetFromPoint(point))
        g->RButtonUp(modKeys, Local(*g, point));
}

// ---- bars ------------------------------------------------------------------------------------

TControlBar::TControlBar(TWindow* parent, TTileDirection direction, TFont* font, TModule* module)
    : TWindow(parent, nullptr, module), TGadgetWindow(parent, direction, font, module)
{
    SetMargins(TMargins(TMargins::Pixels, 2, 2, 2, 2));
}

// TWindow is a virtual base, so the class actually being made has to pass its arguments; that is
// why each bar names it again.
TMessageBar::TMessageBar(TWindow* parent, TFont* font, TModule* module)
    : TWindow(parent, nullptr, module), TGadgetWindow(parent, Horizontal, font, module)
{
    m_message = new TTextGadget(IDG_MESSAGE, TGadget::None, TTextGadget::Left, 10);
    // The message takes the room the other gadgets leave, which pushes anything inserted after it
    // to the right end.
    m_message->WideAsPossible = true;
    TGadgetWindow::Insert(*m_message);
    SetHintMode(NoHints);
}

void TMessageBar::SetText(const char16_t* text)
{
    // The text is kept even while a hint covers it, and comes back when the hint ends.
    m_text = text ? text : u"";
    if (!m_hinting)
        m_message->SetText(m_text.c_str());
}

void TMessageBar::SetHintText(const char16_t* text)
{
    // Null ends the hint, while an empty string is a hint that shows blank.
    m_hinting = text != nullptr;
    m_message->SetText(text ? text : m_text.c_str());
}

std::u16string TMessageBar::GetShownText() const { return m_message->GetText(); }

namespace {

class SizeGripGadget : public TGadget {
public:
    SizeGripGadget() : TGadget(0, None) {}
    void GetDesiredSize(TSize& size) override
    {
        int side = GetSystemMetrics(SM_CXVSCROLL);
        size = TSize(side, side);
    }
    void Paint(TDC& dc) override
    {
        // Drawn from 0, 0 because Paint of the window has already moved the origin to the gadget.
        DrawFrameControl(dc, TRect(0, 0, m_bounds.Width(), m_bounds.Height()), DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
    }
};

struct IndicatorText {
    TStatusBar::TModeIndicator mode;
    const char16_t* text;
};
// The order here is the order on the bar from left to right, whatever the order of the bits in
// modeIndicators.
constexpr IndicatorText kIndicators[] = {
    {TStatusBar::ExtendSelection, u"EXT"}, {TStatusBar::CapsLock, u"CAPS"}, {TStatusBar::NumLock, u"NUM"},
    {TStatusBar::ScrollLock, u"SCRL"},     {TStatusBar::Overtype, u"OVR"},  {TStatusBar::RecordingMacro, u"REC"},
};

}  // namespace

TStatusBar::TStatusBar(TWindow* parent, TGadget::TBorderStyle borderStyle, UINT modeIndicators, TFont* font, TModule* module)
    : TWindow(parent, nullptr, module), TMessageBar(parent, font, module), m_modes(modeIndicators)
{
    m_message->SetBorderStyle(borderStyle);
    SetSpacing(2);
    for (const IndicatorText& it : kIndicators) {
        if (!(m_modes & it.mode))
            continue;
        // Room for one character more than the label: CAPS gets 5.
        auto* g = new TTextGadget(0, borderStyle, TTextGadget::Center, UINT(std::u16string_view(it.text).size()) + 1, it.text);
        // Grey stands for off, the same colour that SetModeIndicator gives.
        g->SetTextColor(GetSysColor(COLOR_GRAYTEXT));
        // Calls the base Insert on purpose. The one of this class puts a gadget before the first
        // indicator, so EXT would slide to the end behind those added after it.
        TGadgetWindow::Insert(*g);
        m_indicators.emplace_back(it.mode, g);
    }
    if (m_modes & SizeGrip) {
        auto* grip = new SizeGripGadget;
        TGadgetWindow::Insert(*grip);
        // Listed with the indicators so that Insert finds something to stay in front of, even when
        // the bar has a size grip and no indicators.
        m_indicators.emplace_back(SizeGrip, grip);
    }
}

void TStatusBar::Insert(TGadget& gadget, TPlacement placement, TGadget* sibling)
{
    // Without a sibling the placement is ignored and the gadget goes before the first indicator,
    // which keeps the indicators and the grip at the right end.
    if (!sibling && !m_indicators.empty()) {
        TGadgetWindow::Insert(gadget, Before, m_indicators.front().second);
        return;
    }
    TGadgetWindow::Insert(gadget, placement, sibling);
}

TTextGadget* TStatusBar::Indicator(TModeIndicator indicator) const
{
    for (const auto& [mode, gadget] : m_indicators)
        if (mode == indicator)
            return dynamic_cast<TTextGadget*>(gadget);
    return nullptr;
}

bool TStatusBar::GetModeIndicator(TModeIndicator indicator) const { return (m_modesOn & indicator) != 0; }

void TStatusBar::SetModeIndicator(TModeIndicator indicator, bool on)
{
    // The state is kept even if the bar shows no such indicator, so GetModeIndicator and
    // ToggleModeIndicator work without one.
    m_modesOn = on ? (m_modesOn | indicator) : (m_modesOn & ~UINT(indicator));
    if (TTextGadget* g = Indicator(indicator))
        g->SetTextColor(GetSysColor(on ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

void TStatusBar::ToggleModeIndicator(TModeIndicator indicator) { SetModeIndicator(indicator, !GetModeIndicator(indicator)); }
