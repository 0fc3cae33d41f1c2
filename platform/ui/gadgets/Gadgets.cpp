// The gadgets: borders and margins, separators, texts, controls and buttons.
#include "platform/ui/gadgets/Gadgets.h"

#include <QApplication>
#include <QFont>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/gdi/Frames.h"

namespace {

// Lays out, draws and drives the small windowless parts of a gadget window, which hold their own
// bounds and ask the window to repaint or lay out again. Layout asks a gadget for its desired
// size, built up from borders and margins, then hands back bounds. Painting and hit tests use
// coordinates starting at the gadget's own top left corner, while the bounds themselves are in
// window coordinates. A button turns mouse messages into a pressed flag, a state and a posted
// command, and depends on the window for capture, timers, hints and the list of neighbouring
// gadgets.
constexpr int kScreenDpi = 96;

std::u16string SystemFace()
{
    // The toolkit must be up before the application font is asked for. The returned string is a
    // copy, because the utf16 pointer lives no longer than the local family string.
    EnsureToolkit();
    QString family = QApplication::font().family();
    return std::u16string(reinterpret_cast<const char16_t*>(family.utf16()), size_t(family.size()));
}

}  // namespace

// The font layer has no italic yet: an italic gadget font is drawn upright.
TGadgetWindowFont::TGadgetWindowFont(int pointSize, bool bold, bool)
    : TFont(SystemFace().c_str(), -MulDiv(pointSize, kScreenDpi, 72), bold ? 700 : 400)
{
}

// Only face, height and weight carry over from the given font.
TGadgetWindowFont::TGadgetWindowFont(const TFont& font) : TFont(font.Face().c_str(), font.Height(), font.Weight()) {}

// Turns each margin into pixels by its unit. Layout units are eighths of the font height, so 4
// units with a 16 pixel font give MulDiv(4, 16, 8) = 8 pixels. Border units count system border
// widths, taken as at least 1 so that a margin does not vanish when the system reports 0.
void TMargins::GetPixels(int& left, int& right, int& top, int& bottom, int fontHeight) const
{
    auto convert = [&](int value) {
        switch (Units) {
        case LayoutUnits:
            return MulDiv(value, fontHeight, 8);
        case BorderUnits:
            return value * std::max(1, GetSystemMetrics(SM_CXBORDER));
        default:
            return value;
        }
    };
    left = convert(Left), right = convert(Right), top = convert(Top), bottom = convert(Bottom);
}

// ---- the gadget ------------------------------------------------------------------------

TGadget::TGadget(int id, TBorderStyle borderStyle) : m_id(id), m_borderStyle(borderStyle)
{
    m_margins = TMargins(TMargins::Pixels, 0, 0, 0, 0);
    SetBorderStyle(borderStyle);
}

TGadget::~TGadget()
{
    // The window holds plain pointers to its gadgets, so a gadget takes itself out before its
    // memory goes.
    if (m_window)
        m_window->Remove(*this);
}

// Setting what a gadget already has lays nothing out again: a gadget may set its border as it
// paints, and a new layout would paint the window once more, for ever.
void TGadget::SetBorderStyle(TBorderStyle style)
{
    int size = TUIBorder::GetSize(style);
    const TBorders borders{size, size, size, size};
    // Both must match. The constructor has already stored the style when it calls this, but the
    // widths still have to be worked out, and SetBorders may have changed the widths under an
    // unchanged style.
    if (style == m_borderStyle && borders == m_borders)
        return;
    m_borderStyle = style;
    m_borders = borders;
    if (m_window)
        m_window->LayoutSession();
}

// Changes the widths alone and leaves the drawn style. A later SetBorderStyle replaces these
// widths with those of its style.
void TGadget::SetBorders(const TBorders& borders)
{
    if (borders == m_borders)
        return;
    m_borders = borders;
    if (m_window)
        m_window->LayoutSession();
}

void TGadget::SetMargins(const TMargins& margins)
{
    if (margins == m_margins)
        return;
    m_margins = margins;
    if (m_window)
        m_window->LayoutSession();
}

// Only records the choice. Unlike the border and margin setters it asks for no layout, so the new
// flags count from the next time the desired size is asked for.
void TGadget::SetShrinkWrap(bool width, bool height)
{
    m_shrinkWrapWidth = width;
    m_shrinkWrapHeight = height;
}

// Adds margin and border for each side. Without a window there is no font to measure, so layout
// units are converted with a height of 16.
void TGadget::GetOuterSizes(int& left, int& right, int& top, int& bottom) const
{
    int fontHeight = m_window ? m_window->GetFontHeight() : 16;
    m_margins.GetPixels(left, right, top, bottom, fontHeight);
    left += m_borders.Left;
    right += m_borders.Right;
    top += m_borders.Top;
    bottom += m_borders.Bottom;
}

// The area left for content, in the gadget's own coordinates. With a width of 100, a border of 1
// and a margin of 2 it runs from 3 to 97. Nothing is clamped, so bounds smaller than the outer
// sizes give a negative width or height.
TRect TGadget::GetInnerRect() const
{
    int left = 0, right = 0, top = 0, bottom = 0;
    GetOuterSizes(left, right, top, bottom);
    return TRect(left, top, m_bounds.Width() - right, m_bounds.Height() - bottom);
}

void TGadget::Invalidate(bool erase) { InvalidateRect(TRect(0, 0, m_bounds.Width(), m_bounds.Height()), erase); }

// The rectangle is not used: the whole window is invalidated, and nothing happens before the
// window has a handle.
void TGadget::InvalidateRect(const TRect&, bool erase)
{
    if (m_window && m_window->GetHandle())
        m_window->Invalidate(erase);
}

void TGadget::Update()
{
    if (m_window && m_window->GetHandle())
        m_window->UpdateWindow();
}

void TGadget::SetEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    Invalidate(true);
}

// A shrink-wrapped axis starts from borders and margins alone, to which derived classes add their
// content. An axis that is not wrapped keeps its present size, so derived classes must add nothing
// there.
void TGadget::GetDesiredSize(TSize& size)
{
    int left = 0, right = 0, top = 0, bottom = 0;
    GetOuterSizes(left, right, top, bottom);
    size = TSize(m_shrinkWrapWidth ? left + right : m_bounds.Width(), m_shrinkWrapHeight ? top + bottom : m_bounds.Height());
}

// Equal bounds return early, so Moved runs, and the window repaints, only on a real change.
void TGadget::SetBounds(const TRect& bounds)
{
    if (bounds == m_bounds)
        return;
    m_bounds = bounds;
    Moved();
}

bool TGadget::IdleAction(long) { return false; }
void TGadget::CommandEnable() {}
void TGadget::SysColorChange() {}
void TGadget::Created() {}
void TGadget::Inserted() {}
void TGadget::Moved() { Invalidate(true); }
void TGadget::Removed() {}

bool TGadget::PtIn(const TPoint& point) { return TRect(0, 0, m_bounds.Width(), m_bounds.Height()).Contains(point); }

void TGadget::Paint(TDC& dc) { PaintBorder(dc); }

void TGadget::PaintBorder(TDC& dc)
{
    TUIBorder(TRect(0, 0, m_bounds.Width(), m_bounds.Height()), m_borderStyle).Paint(dc);
}

void TGadget::MouseEnter(UINT, const TPoint&) { m_mouseInGadget = true; }
void TGadget::MouseMove(UINT, const TPoint&) {}
void TGadget::MouseLeave(UINT, const TPoint&) { m_mouseInGadget = false; }

// Capture keeps the mouse with this gadget until LButtonUp releases it; TButtonGadget::MouseMove
// checks it to know that a press is still under way.
void TGadget::LButtonDown(UINT, const TPoint&)
{
    if (m_window)
        m_window->GadgetSetCapture(*this);
}

void TGadget::LButtonUp(UINT, const TPoint&)
{
    if (m_window)
        m_window->GadgetReleaseCapture(*this);
}

void TGadget::RButtonDown(UINT, const TPoint&) {}
void TGadget::RButtonUp(UINT, const TPoint&) {}

// ---- separators and texts ---------------------------------------------------------------

TSeparatorGadget::TSeparatorGadget(int size, int id, bool showSeparator) : TGadget(id, None), m_size(size), m_show(showSeparator)
{
}

// Takes room along the window's direction only and asks for 0 across it. Without a window the
// direction counts as horizontal.
void TSeparatorGadget::GetDesiredSize(TSize& size)
{
    bool horizontal = !m_window || m_window->GetDirection() == TGadgetWindow::Horizontal;
    size = horizontal ? TSize(m_size, 0) : TSize(0, m_size);
}

void TSeparatorGadget::Paint(TDC& dc)
{
    if (!m_show)
        return;
    bool horizontal = !m_window || m_window->GetDirection() == TGadgetWindow::Horizontal;
    TRect r(0, 0, m_bounds.Width(), m_bounds.Height());
    if (horizontal) {
        // Centres a two pixel etched line: a width of 6 gives x = 2, so the line covers 2 to 4.
        int x = r.Width() / 2 - 1;
        TUIBorder::DrawEdge(dc, TRect(x, r.top, x + 2, r.bottom), EDGE_ETCHED, BF_LEFT);
    } else {
        int y = r.Height() / 2 - 1;
        TUIBorder::DrawEdge(dc, TRect(r.left, y, r.right, y + 2), EDGE_ETCHED, BF_TOP);
    }
}

TTextGadget::TTextGadget(int id, TBorderStyle style, TAlign align, UINT numChars, const char16_t* text, TFont* font)
    : TGadget(id, style), m_text(text ? text : u""), m_align(align), m_numChars(numChars), m_font(font),
      m_bkColor(GetSysColor(COLOR_BTNFACE)), m_textColor(GetSysColor(COLOR_BTNTEXT))
{
    m_margins = TMargins(TMargins::Pixels, 2, 2, 0, 0);
}

TTextGadget::~TTextGadget() = default;

void TTextGadget::SetText(const char16_t* text)
{
    std::u16string next = text ? text : u"";
    if (next == m_text)
        return;
    m_text = std::move(next);
    // Lays out again only when the text no longer fits. With 40 pixels inside, a text of 55 asks
    // for a new layout, while one of 35 is just repainted and the gadget keeps its width.
    if (m_window && m_shrinkWrapWidth && TextWidth() > GetInnerRect().Width())
        m_window->LayoutSession();
    // No erase is needed, since Paint fills the face behind the text itself.
    Invalidate(false);
}

// Measures in a one pixel memory DC, which serves only to hold the font. The font chosen here must
// match the one Paint selects, or the layout would reserve the wrong width.
int TTextGadget::TextWidth() const
{
    if (!m_window || m_text.empty())
        return 0;
    TMemoryDC dc(1, 1);
    if (m_font)
        dc.SelectObject(*m_font);
    else
        dc.SelectObject(m_window->GetFont());
    return dc.GetTextExtent(m_text.c_str(), int(m_text.size())).cx;
}

void TTextGadget::SetBkColor(TColor color)
{
    m_bkColor = color;
    Invalidate(true);
}

void TTextGadget::SetTextColor(TColor color)
{
    m_textColor = color;
    Invalidate(false);
}

void TTextGadget::GetDesiredSize(TSize& size)
{
    TGadget::GetDesiredSize(size);
    if (!m_window)
        return;
    int average = m_window->GetFontAverageWidth();
    int height = m_window->GetFontHeight();
    if (m_font) {
        TMemoryDC dc(1, 1);
        dc.SelectObject(*m_font);
        // A gadget with its own font takes its height from a sample with a capital and a descender
        // rather than from the window's font.
        height = dc.GetTextExtent(u"Ag", 2).cy;
    }
    // Never narrower than the text it shows: a figure is read whole or not at all.
    if (m_shrinkWrapWidth)
        size.cx += std::max(int(m_numChars) * average, TextWidth());
    if (m_shrinkWrapHeight)
        size.cy += height;
}

void TTextGadget::Paint(TDC& dc)
{
    PaintBorder(dc);
    TRect inner = GetInnerRect();
    // The face leaves out the borders but includes the margins, so the background colour fills the
    // margins too, while the text is placed within the inner rectangle.
    TRect face(m_borders.Left, m_borders.Top, m_bounds.Width() - m_borders.Right, m_bounds.Height() - m_borders.Bottom);
    TColor oldBk = dc.SetBkColor(m_bkColor);
    TColor oldText = dc.SetTextColor(m_enabled ? m_textColor : TColor(GetSysColor(COLOR_GRAYTEXT)));
    if (m_font)
        dc.SelectObject(*m_font);
    else if (m_window)
        dc.SelectObject(m_window->GetFont());
    TSize extent = dc.GetTextExtent(m_text.c_str(), int(m_text.size()));
    int x = inner.left;
    // With an inner left of 4, an inner width of 60 and a text of 40, centred text starts at 4 +
    // 10 = 14. A text wider than the inner area starts left of it and is clipped to the face.
    if (m_align == Center)
        x = inner.left + (inner.Width() - extent.cx) / 2;
    else if (m_align == Right)
        x = inner.right - extent.cx;
    int y = inner.top + (inner.Height() - extent.cy) / 2;
    dc.ExtTextOut(x, y, ETO_OPAQUE | ETO_CLIPPED, &face, m_text.c_str(), int(m_text.size()));
    // The DC is shared with whatever is painted next, so font and colours are put back.
    dc.RestoreFont();
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBk);
}

// ---- controls ------------------------------------------------------------------------------

TControlGadget::TControlGadget(TWindow& control, TBorderStyle style) : TGadget(control.Attr.Id, style), m_control(&control)
{
    // A window cannot be popup and child at once, so the popup bit is cleared before the child bit
    // is set.
    m_control->Attr.Style = (m_control->Attr.Style & ~WS_POPUP) | WS_CHILD | WS_VISIBLE;
}

TControlGadget::~TControlGadget()
{
    // Removal happens here and not just in the base destructor, because by then virtual calls
    // would no longer reach this class and the control would already be deleted.
    if (m_window)
        m_window->Remove(*this);
    // The gadget owns its control.
    delete m_control;
}

void TControlGadget::GetDesiredSize(TSize& size)
{
    TGadget::GetDesiredSize(size);
    // Before the control has a handle its size comes from the creation attributes, afterwards from
    // the real window.
    TSize control(m_control->Attr.W, m_control->Attr.H);
    if (m_control->GetHandle())
        control = m_control->GetWindowRect().Size();
    if (m_shrinkWrapWidth)
        size.cx += control.cx;
    if (m_shrinkWrapHeight)
        size.cy += control.cy;
}

// Places the control inside borders and margins. Bounds of 10, 5 to 110, 29 with 3 pixels on each
// side put it at 13, 8 with a size of 94 by 18. This runs even when the bounds are unchanged,
// since new margins can move the control within them. The attributes are updated as well, so a
// control without a handle keeps its place.
void TControlGadget::SetBounds(const TRect& bounds)
{
    TGadget::SetBounds(bounds);
    int left = 0, right = 0, top = 0, bottom = 0;
    GetOuterSizes(left, right, top, bottom);
    TRect place(bounds.left + left, bounds.top + top, bounds.right - right, bounds.bottom - bottom);
    m_control->Attr.X = place.left, m_control->Attr.Y = place.top;
    m_control->Attr.W = place.Width(), m_control->Attr.H = place.Height();
    if (m_control->GetHandle())
        m_control->SetWindowPos(nullptr, place.left, place.top, place.Width(), place.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Needs m_window to be set already. If the window has no handle yet, the control is not created
// here but in Created.
void TControlGadget::Inserted()
{
    m_control->SetParent(m_window);
    if (m_window->GetHandle() && !m_control->GetHandle())
        m_control->Create();
}

void TControlGadget::Created()
{
    if (!m_control->GetHandle())
        m_control->Create();
}

// The control is hidden and not destroyed, as the gadget still owns it and may be inserted again.
void TControlGadget::Removed()
{
    if (m_control->GetHandle())
        m_control->Show(SW_HIDE);
}

// ---- buttons -------------------------------------------------------------------------------

namespace {

// The state a handler gives a button's command.
class TButtonGadgetEnabler : public TCommandEnabler {
public:
    TButtonGadgetEnabler(HWND window, TButtonGadget& gadget) : TCommandEnabler(UINT(gadget.GetId()), window), m_gadget(gadget) {}
    void Enable(bool enable) override
    {
        TCommandEnabler::Enable(enable);
        m_gadget.SetEnabled(enable);
    }
    // A button shows no text, so a text from the handler is dropped.
    void SetText(const char16_t*) override {}
    void SetCheck(int state) override
    {
        // Marks the command as answered, so a handler that gives only a check state does not make
        // CommandEnable fall back to its own choice of enabled or not.
        m_handled = true;
        m_gadget.SetButtonState(static_cast<TButtonGadget::TState>(state));
    }

private:
    TButtonGadget& m_gadget;
};

}  // namespace

TButtonGadget::TButtonGadget(TResId glyphResIdOrIndex, int id, TType type, bool enabled, TState state, bool sharedGlyph)
    : TGadget(id, ButtonUp), m_glyph(std::move(glyphResIdOrIndex)), m_type(type), m_state(state), m_sharedGlyph(sharedGlyph)
{
    m_enabled = enabled;
    TrackMouse = true;
}

TButtonGadget::~TButtonGadget()
{
    // The timer must stop before the gadget leaves the window, because StopRepeat finds the
    // timer's id from the gadget's place in the window's list.
    StopRepeat();
    if (m_window)
        m_window->Remove(*this);
}

void TButtonGadget::SetGlyphPainter(TGlyphPainter painter, const TSize& celSize)
{
    m_painter = std::move(painter);
    m_celSize = celSize;
    // Marks the size as known, so that BuildCelArray does not replace it with the default.
    m_haveCels = true;
    if (m_window)
        m_window->LayoutSession();
}

void TButtonGadget::GetGlyphDib() {}
void TButtonGadget::ReleaseGlyphDib() {}

// Settles the cel size on first use, by layout or by painting. Glyph number 0 gives an empty cel,
// for which PaintFace draws no picture; a size set with a painter is kept.
void TButtonGadget::BuildCelArray()
{
    // A glyph resource stands for one 16 by 16 cel; a button without one has none.
    if (!m_haveCels)
        m_celSize = (m_glyph.IsNumber() && m_glyph.Number() == 0) ? TSize(0, 0) : TSize(16, 16);
    m_haveCels = true;
}

void TButtonGadget::SetButtonState(TState state)
{
    if (state == m_state)
        return;
    m_state = state;
    Invalidate(false);
}

void TButtonGadget::SetEnabled(bool enabled)
{
    // A button disabled while held is let up first, which also ends a running repeat.
    if (!enabled && m_pressed)
        CancelPressed(TPoint(), false);
    TGadget::SetEnabled(enabled);
}

void TButtonGadget::GetDesiredSize(TSize& size)
{
    TGadget::GetDesiredSize(size);
    if (!m_haveCels)
        BuildCelArray();
    if (m_shrinkWrapWidth)
        size.cx += m_celSize.cx + 2;  // room for the face to move when pressed
    if (m_shrinkWrapHeight)
        size.cy += m_celSize.cy + 2;
}

void TButtonGadget::SetBounds(const TRect& bounds) { TGadget::SetBounds(bounds); }

bool TButtonGadget::IdleAction(long idleCount)
{
    if (idleCount == 0)
        CommandEnable();
    return false;
}

void TButtonGadget::CommandEnable()
{
    if (!m_window || !m_window->GetHandle())
        return;
    // The enabler can live on the stack because SendMessage returns only after the message has
    // been handled.
    TButtonGadgetEnabler enabler(m_window->GetHandle(), *this);
    m_window->SendMessage(WM_COMMAND_ENABLE, 0, reinterpret_cast<LPARAM>(&enabler));
    // No handler gave a state: the button is enabled when someone handles its command.
    if (!enabler.GetHandled())
        SetEnabled(m_window->HasCommandHandler(UINT(m_id)));
}

void TButtonGadget::SysColorChange() { Invalidate(true); }

void TButtonGadget::PaintBorder(TDC& dc)
{
    // Sets the style directly and not through SetBorderStyle, which could ask for a layout in the
    // middle of painting.
    m_borderStyle = (m_pressed || m_state == Down) ? ButtonDn : ButtonUp;
    TGadget::PaintBorder(dc);
}

void TButtonGadget::Paint(TDC& dc)
{
    PaintBorder(dc);
    // The size of the raised border is used in both states, so the face area stays the same when
    // the button goes down.
    int size = TUIBorder::GetSize(ButtonUp);
    PaintFace(dc, TRect(size, size, m_bounds.Width() - size, m_bounds.Height() - size));
}

void TButtonGadget::PaintFace(TDC& dc, const TRect& rect)
{
    if (!m_haveCels)
        BuildCelArray();
    TUIFace::TPicture picture = m_painter ? TUIFace::TPicture(m_painter) : TUIFace::TPicture([](TDC& d, const TRect& area, TColor ink) {
        d.FillRect(TRect(area.left + 2, area.top + 2, area.right - 2, area.bottom - 2), ink);
    });
    TRect cel(TPoint(0, 0), m_celSize);
    TUIFace face(cel, picture);
    // A BitmapOriginX of 0 or more is used as it is, in gadget coordinates; a negative one centres
    // the cel. A face from 2 with a width of 18 and a 16 pixel cel gives x = 3.
    int x = BitmapOriginX >= 0 ? BitmapOriginX : rect.left + (rect.Width() - m_celSize.cx) / 2;
    int y = rect.top + (rect.Height() - m_celSize.cy) / 2;
    // The order matters: a disabled button looks disabled whatever its state.
    TUIFace::TState state = !m_enabled                  ? TUIFace::Disabled
                            : m_state == Indeterminate  ? TUIFace::Indeterm
                            : m_state == Down           ? TUIFace::Down
                                                        : TUIFace::Normal;
    // The face's background: the highlight while down and not held, else the face colour.
    dc.FillRect(rect, (m_state == Down && !m_pressed) ? TColor(GetSysColor(COLOR_BTNHIGHLIGHT)) : TColor(GetSysColor(COLOR_BTNFACE)));
    if (m_celSize.cx > 0 && m_celSize.cy > 0)
        face.Paint(dc, TPoint(x, y), state, m_pressed, false);
}

void TButtonGadget::MouseEnter(UINT modKeys, const TPoint& point)
{
    TGadget::MouseEnter(modKeys, point);
    if (m_window && m_window->GetHintMode() == TGadgetWindow::EnterHints)
        m_window->SetHintCommand(m_id);
}

void TButtonGadget::MouseLeave(UINT modKeys, const TPoint& point)
{
    TGadget::MouseLeave(modKeys, point);
    if (m_window && m_window->GetHintMode() == TGadgetWindow::EnterHints)
        m_window->SetHintCommand(-1);
}

void TButtonGadget::MouseMove(UINT modKeys, const TPoint& point)
{
    TGadget::MouseMove(modKeys, point);
    if (!m_window || m_window->GetCapture() != this)
        return;
    // While held, the button goes up as the mouse leaves it and down as it comes back.
    bool in = PtIn(point);
    // For a repeating button, coming back counts as a new press: BeginPressed sends a command at
    // once and starts the first delay again.
    if (in && !m_pressed)
        BeginPressed(point);
    else if (!in && m_pressed)
        CancelPressed(point, true);
}

void TButtonGadget::LButtonDown(UINT modKeys, const TPoint& point)
{
    // Returns before the base class takes the capture, so later moves cannot press a disabled
    // button.
    if (!m_enabled)
        return;
    TGadget::LButtonDown(modKeys, point);
    BeginPressed(point);
}

// Releasing inside a held button activates it. A repeating button has already sent its command on
// the press, so its release only ends the press, as does a release outside.
void TButtonGadget::LButtonUp(UINT modKeys, const TPoint& point)
{
    bool held = m_pressed;
    TGadget::LButtonUp(modKeys, point);
    if (held && PtIn(point) && m_type != RepeatCmd)
        Activate(point);
    else
        CancelPressed(point, false);
}

void TButtonGadget::BeginPressed(const TPoint&)
{
    m_pressed = true;
    Invalidate(false);
    if (m_window && m_window->GetHintMode() == TGadgetWindow::PressHints)
        m_window->SetHintCommand(m_id);
    if (m_type == RepeatCmd) {
        // The first command at once, the next ones while the button stays down.
        SendCommand();
        StartRepeat(kRepeatDelay);
    }
}

void TButtonGadget::CancelPressed(const TPoint&, bool)
{
    // Comes before the test of m_pressed, so the timer is stopped even if the button is already
    // up.
    StopRepeat();
    if (!m_pressed)
        return;
    m_pressed = false;
    Invalidate(false);
    if (m_window && m_window->GetHintMode() == TGadgetWindow::PressHints)
        m_window->SetHintCommand(-1);
}

// Settles the new state, lets the button up and then sends the command. An exclusive button that
// is already down stays down and sends again. A semi-exclusive one that goes up sends nothing,
// while a non-exclusive one sends on both changes. From Indeterminate, a non-exclusive button goes
// to Up.
void TButtonGadget::Activate(const TPoint& point)
{
    switch (m_type) {
    case Exclusive:
        if (m_state != Down)
            CheckExclusively();
        break;
    case NonExclusive:
        SetButtonState(m_state == Up ? Down : Up);
        break;
    case SemiExclusive:
        if (m_state == Down)
            SetButtonState(Up);
        else
            CheckExclusively();
        break;
    default:
        break;
    }
    CancelPressed(point, false);
    if ((m_type == Exclusive || m_type == SemiExclusive) && m_state != Down)
        return;
    if (!m_enabled)
        return;
    SendCommand();
}

// Puts this button down and its group up. With exclusive buttons A, B and C, a separator and then
// D, pressing B raises A and C but leaves D. A button of another type ends the group just as a
// separator does.
void TButtonGadget::CheckExclusively()
{
    SetButtonState(Down);
    if (!m_window)
        return;
    // The exclusive buttons next to this one, up to anything else, form its group.
    const std::vector<TGadget*>& all = m_window->Gadgets();
    auto at = std::find(all.begin(), all.end(), this);
    if (at == all.end())
        return;
    auto exclusive = [](TGadget* g) {
        auto* b = dynamic_cast<TButtonGadget*>(g);
        return b && (b->m_type == Exclusive || b->m_type == SemiExclusive) ? b : nullptr;
    };
    for (auto it = at + 1; it != all.end() && exclusive(*it); ++it)
        exclusive(*it)->SetButtonState(Up);
    for (auto it = at; it != all.begin() && exclusive(*(it - 1)); --it)
        exclusive(*(it - 1))->SetButtonState(Up);
}

// The target is the notify window if set, else the window's parent, else the window itself.
// Posting lets the mouse handling finish before the command is handled. The id travels as 16 bits,
// so 70000 would arrive as 4464.
void TButtonGadget::SendCommand()
{
    if (!m_window)
        return;
    HWND target = m_notify ? m_notify : m_window->GetParentH();
    if (!target)
        target = m_window->GetHandle();
    ::PostMessage(target, WM_COMMAND, MAKEWPARAM(WORD(m_id), 0), 0);
}

void TButtonGadget::StartRepeat(UINT delay)
{
    if (!m_window || !m_window->GetHandle())
        return;
    const std::vector<TGadget*>& all = m_window->Gadgets();
    auto at = std::find(all.begin(), all.end(), this);
    if (at == all.end())
        return;
    // The timer id carries the gadget's position: the third gadget uses the base plus 2.
    // StopRepeat works the id out again, so the gadget's position must not change while it
    // repeats.
    m_window->SetTimer(TGadgetWindow::kRepeatTimerBase + UINT(at - all.begin()), delay);
    m_repeating = true;
}

void TButtonGadget::StopRepeat()
{
    if (!m_repeating)
        return;
    m_repeating = false;
    if (!m_window || !m_window->GetHandle())
        return;
    const std::vector<TGadget*>& all = m_window->Gadgets();
    auto at = std::find(all.begin(), all.end(), this);
    if (at != all.end())
        m_window->KillTimer(TGadgetWindow::kRepeatTimerBase + UINT(at - all.begin()));
}

// Sends one command per tick and swaps the first, longer-lived setting for the period by stopping
// and starting the timer. A tick that finds the button up or disabled ends the repeat without a
// command.
void TButtonGadget::RepeatTick()
{
    if (!m_pressed || !m_enabled) {
        StopRepeat();
        return;
    }
    SendCommand();
    // After the first delay, the period.
    StopRepeat();
    StartRepeat(kRepeatPeriod);
}
