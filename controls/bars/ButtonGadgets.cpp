/*
 * Sizes, paints and runs the button gadgets of a bar, and sets up the windows that hold them. A
 * held button of the repeating type keeps a command timer on the bar's parent window, which stops
 * when the pointer leaves, the button is released or the gadget is destroyed. Release over the
 * button goes through Activate, which settles the up or down state first and posts the command
 * last. The text button puts a label beside an optional glyph, and its measuring and painting must
 * agree on font and gap. Face colours sit in one shared table that LoadFaceColours refills.
 */
#include "controls/bars/ButtonGadgets.h"

#include <algorithm>

#include "platform/ui/CommandTimer.h"
#include "platform/ui/gdi/Frames.h"

namespace Kel {
namespace {

constexpr int kTextMargin = 2;
constexpr int kFaceInset = 3;
constexpr int kGlyphGap = 4;
constexpr int kTextExtraHeight = 2;

TColor g_faceColours[kFaceColourCount] = {TColor(0, 0, 0),       TColor(128, 128, 128), TColor(192, 192, 192),
                                          TColor(255, 255, 255), TColor(255, 255, 255), TColor(255, 255, 255)};

bool HasGlyph(const TResId& glyph) { return glyph.IsNumber() ? glyph.Number() != 0 : !glyph.Name().empty(); }

TEXTMETRICW MetricsOf(const TFont& font)
{
    TScreenDC dc;
    dc.SelectObject(font);
    TEXTMETRICW metrics;
    dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    return metrics;
}

}  // namespace

// TWindow is a virtual base, so the most derived class constructs it; that is why the derived bars
// below name it in their own initializer lists too.
FixedGadgetWindow::FixedGadgetWindow(TWindow* parent, TTileDirection direction, TFont* font, TModule* module)
    : TWindow(parent, nullptr, module), TGadgetWindow(parent, direction, font, module)
{
    SetHintMode(NoHints);
}

BorderlessGadgetWindow::BorderlessGadgetWindow(TWindow* parent, TTileDirection direction, TFont* font, TModule* module)
    : TWindow(parent, nullptr, module), FixedGadgetWindow(parent, direction, font, module)
{
    Attr.Style = (Attr.Style & ~WS_BORDER) | WS_CHILD;
}

NoBkgndEraseGadgetWindow::NoBkgndEraseGadgetWindow(TWindow* parent, TTileDirection direction, TFont* font,
                                                   TModule* module)
    : TWindow(parent, nullptr, module), BorderlessGadgetWindow(parent, direction, font, module)
{
    SetEraseBackground(false);
}

// An interval of 0 turns repeating off: StartRepeatTimer then returns at once, so the mouse
// handlers can call it whatever the button's type.
SizableButtonGadget::SizableButtonGadget(TResId glyph, int id, TType type, bool enabled, TState state, bool sharedGlyph,
                                         bool commandToOwnWindow)
    : TButtonGadget(std::move(glyph), id, type, enabled, state, sharedGlyph),
      m_repeatInterval(type == RepeatCmd ? kRepeatInterval : 0), m_commandToOwnWindow(commandToOwnWindow)
{
}

SizableButtonGadget::~SizableButtonGadget() { StopRepeatTimer(); }

void SizableButtonGadget::StartRepeatTimer()
{
    // A timer already running is kept, since a second one would overwrite the id needed to kill
    // the first.
    if (m_repeatInterval == 0 || m_repeatTimer != 0 || !m_window)
        return;
    HWND parent = m_window->GetParentH();
    if (!parent)
        return;
    m_repeatTimer = SetCommandTimer(parent, UINT_PTR(m_id), UINT(m_repeatInterval));
    // Remembered so that the timer is killed on the window it was started on, even if the gadget's
    // window has another parent by then.
    m_timerWindow = m_repeatTimer ? parent : nullptr;
}

void SizableButtonGadget::StopRepeatTimer()
{
    if (m_repeatTimer == 0)
        return;
    KillCommandTimer(m_timerWindow, m_repeatTimer);
    m_repeatTimer = 0;
    m_timerWindow = nullptr;
}

void SizableButtonGadget::GetDesiredSize(TSize& size)
{
    TGadget::GetDesiredSize(size);
    if (!m_haveCels)
        BuildCelArray();
    if (m_shrinkWrapWidth)
        size.cx += m_celSize.cx;
    if (m_shrinkWrapHeight)
        size.cy += m_celSize.cy;
}

void SizableButtonGadget::MouseEnter(UINT modKeys, const TPoint& point)
{
    if (m_pressed)
        StartRepeatTimer();
    TButtonGadget::MouseEnter(modKeys, point);
}

void SizableButtonGadget::MouseLeave(UINT modKeys, const TPoint& point)
{
    StopRepeatTimer();
    TButtonGadget::MouseLeave(modKeys, point);
}

void SizableButtonGadget::MouseMove(UINT modKeys, const TPoint& point)
{
    // The base handler may flip m_pressed as the pointer crosses the button's edge, so the state
    // before and after is compared to stop or restart the repeat.
    bool wasPressed = m_pressed;
    TButtonGadget::MouseMove(modKeys, point);
    if (wasPressed && !m_pressed)
        StopRepeatTimer();
    else if (!wasPressed && m_pressed)
        StartRepeatTimer();
}

void SizableButtonGadget::LButtonDown(UINT modKeys, const TPoint& point)
{
    if (m_enabled)
        StartRepeatTimer();
    TButtonGadget::LButtonDown(modKeys, point);
}

void SizableButtonGadget::LButtonUp(UINT modKeys, const TPoint& point)
{
    StopRepeatTimer();
    bool held = m_pressed;
    TGadget::LButtonUp(modKeys, point);
    // Every type activates on release over the button, the repeating one included.
    if (held && PtIn(point))
        Activate(point);
    else
        CancelPressed(point, false);
}

void SizableButtonGadget::BeginPressed(const TPoint&)
{
    // The repeat is this gadget's own timer, so the platform button's repeat stays off.
    m_pressed = true;
    Invalidate(false);
    if (m_window && m_window->GetHintMode() == TGadgetWindow::PressHints)
        m_window->SetHintCommand(m_id);
}

// An enabled exclusive button posts its command even when already down. A semi-exclusive one that
// is down goes up and posts nothing, while a non-exclusive one toggles and posts either way.
void SizableButtonGadget::Activate(const TPoint& point)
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
    // Ends the press before the early returns below, so no path leaves the button held.
    CancelPressed(point, false);
    if ((m_type == Exclusive || m_type == SemiExclusive) && m_state != Down)
        return;
    if (!m_enabled || !m_window)
        return;
    // The command is posted rather than sent, so the receiver runs after this mouse handling has
    // returned.
    HWND target = m_commandToOwnWindow ? m_window->GetHandle() : m_window->GetParentH();
    if (target)
        ::PostMessage(target, WM_COMMAND, WPARAM(m_id), 0);
}

TextButtonGadget::TextButtonGadget(int id, int alignment, int widthInChars, const char16_t* text, TType type,
                                   bool enabled, TState state, bool sharedGlyph, int glyphPerState)
    : TextButtonGadget(TResId(0), id, alignment, widthInChars, text, type, enabled, state, sharedGlyph, glyphPerState)
{
}

TextButtonGadget::TextButtonGadget(TResId glyph, int id, int alignment, int widthInChars, const char16_t* text,
                                   TType type, bool enabled, TState state, bool sharedGlyph, int glyphPerState)
    : SizableButtonGadget(std::move(glyph), id, type, enabled, state, sharedGlyph, false), m_alignment(alignment),
      m_widthInChars(widthInChars), m_background(GetSysColor(COLOR_BTNFACE)), m_glyphState(state),
      m_glyphPerState(glyphPerState)
{
    TMargins margins = GetMargins();
    margins.Left = margins.Right = kTextMargin;
    SetMargins(margins);
    if (text)
        SetText(text);
}

TextButtonGadget::~TextButtonGadget() = default;

void TextButtonGadget::SetText(const char16_t* text)
{
    // The pointer test catches the gadget's own GetText result. Null removes the text, whereas an
    // empty string is kept as a text of length 0.
    if (m_text && text && (text == m_text->c_str() || *m_text == text))
        return;
    if (!m_text && !text)
        return;
    // The new copy is built before the old one is freed, so text may point into the current
    // string.
    m_text = text ? std::make_unique<std::u16string>(text) : nullptr;
    m_textLength = m_text ? int(m_text->size()) : 0;
    InvalidateGadget(*this);
}

void TextButtonGadget::GetDesiredSize(TSize& size)
{
    TGadget::GetDesiredSize(size);
    if (!m_window)
        return;
    const TFont& font = m_window->GetFont();
    TEXTMETRICW metrics = MetricsOf(font);
    bool glyph = HasGlyph(m_glyph);
    if (glyph && !m_haveCels)
        BuildCelArray();
    TSize cel = glyph ? m_celSize : TSize(0, 0);
    if (m_shrinkWrapWidth) {
        int textWidth = 0;
        if (m_text && m_textLength > 0) {
            TScreenDC dc;
            dc.SelectObject(font);
            textWidth = dc.GetTextExtent(m_text->c_str(), m_textLength).cx;
            dc.RestoreFont();
        }
        // The text is painted beside the glyph, not over it.
        size.cx += cel.cx > 0 && textWidth > 0 ? cel.cx + kGlyphGap + textWidth : std::max(cel.cx, textWidth);
    } else {
        // A fixed width replaces the base result instead of adding to it, and does not count the
        // glyph, so widthInChars has to leave room for one.
        int left = 0, right = 0, top = 0, bottom = 0;
        GetOuterSizes(left, right, top, bottom);
        size.cx = m_widthInChars * metrics.tmAveCharWidth + left + right;
    }
    // With a 16 pixel glyph and a 13 pixel font this adds max(16, 13 + 2) = 16.
    if (m_shrinkWrapHeight)
        size.cy += std::max(cel.cy, int(metrics.tmHeight) + kTextExtraHeight);
}

void TextButtonGadget::Paint(TDC& dc)
{
    bool down = m_pressed || m_state == Down;
    TBorderStyle saved = m_borderStyle;
    m_borderStyle = down ? ButtonDn : ButtonUp;
    PaintBorder(dc);
    m_borderStyle = saved;

    TRect rect(0, 0, m_bounds.Width(), m_bounds.Height());
    rect.left += kFaceInset, rect.top += kFaceInset, rect.right -= kFaceInset, rect.bottom -= kFaceInset;
    if (m_window)
        dc.SelectObject(m_window->GetFont());
    bool hasText = m_text && m_textLength > 0;
    TSize text = hasText ? dc.GetTextExtent(m_text->c_str(), m_textLength) : TSize(0, 0);
    bool glyph = HasGlyph(m_glyph);
    TSize glyphSize = glyph ? m_celSize : TSize(0, 0);

    int x = rect.left;
    int y = rect.top + (rect.Height() - text.cy) / 2;
    if (down)
        ++x, ++y;
    // For a face 100 wide, text of 40 and a glyph of 16, free is 60 - 20 = 40: centring moves the
    // start by 20, right alignment by 40. Text that fills the face or exceeds it starts at the
    // left.
    if (hasText && m_alignment != AlignLeft && text.cx < rect.Width()) {
        int free = rect.Width() - text.cx;
        if (glyph)
            free -= glyphSize.cx + kGlyphGap;
        x += m_alignment == AlignCentre ? free / 2 : free;
    }
    if (glyph) {
        // x is first the glyph's left edge and then the text's, so the origin must be stored
        // before x moves on.
        BitmapOriginX = x;
        x += glyphSize.cx + kGlyphGap;
    }
    dc.SetBkColor(m_state == Down && !m_pressed ? TColor(GetSysColor(COLOR_BTNHIGHLIGHT))
                                                : TColor(GetSysColor(COLOR_BTNFACE)));
    dc.SetTextColor(TColor(GetSysColor(m_enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)));
    const char16_t* chars = hasText ? m_text->c_str() : u"";
    if (glyph) {
        PaintFace(dc, rect);
        int oldMode = dc.SetBkMode(TRANSPARENT);
        dc.ExtTextOut(x, y, ETO_CLIPPED, &rect, chars, m_textLength);
        dc.SetBkMode(oldMode);
    } else {
        // ETO_OPAQUE fills the face in the same call, even when there are no characters to draw.
        dc.ExtTextOut(x, y, ETO_OPAQUE | ETO_CLIPPED, &rect, chars, hasText ? m_textLength : 0);
    }
    if (!m_enabled && hasText)
        DrawState(dc, TColor::Black, nullptr, 0, std::u16string(chars, size_t(m_textLength)), x, y, 0, 0,
                  DST_TEXT | DSS_DISABLED);
    if (m_window)
        dc.RestoreFont();
}

// Takes a snapshot of the system colours, so it must run again for the table to follow a change.
// Index -1 marks the entry that stays white.
void LoadFaceColours()
{
    const int indices[kFaceColourCount] = {COLOR_BTNTEXT, COLOR_BTNSHADOW, COLOR_BTNFACE, COLOR_BTNHIGHLIGHT, -1,
                                           COLOR_WINDOW};
    for (int i = 0; i < kFaceColourCount; ++i)
        g_faceColours[i] = indices[i] < 0 ? TColor(255, 255, 255) : TColor(GetSysColor(indices[i]));
}

void FillFaceColourRect(TDC& dc, const TRect& rect, int index)
{
    if (index < 0 || index >= kFaceColourCount)
        return;
    // Opaque text output with no characters fills the rectangle with the background colour,
    // without needing a brush.
    TColor previous = dc.SetBkColor(g_faceColours[index]);
    dc.ExtTextOut(0, 0, ETO_OPAQUE, &rect, u"", 0);
    dc.SetBkColor(previous);
}

// The rectangle is relative to the gadget's own corner: bounds of (40, 2, 100, 24) become (0, 0,
// 60, 22).
void InvalidateGadget(TGadget& gadget)
{
    const TRect& bounds = gadget.GetBounds();
    gadget.InvalidateRect(TRect(0, 0, bounds.Width(), bounds.Height()), false);
}

}  // namespace Kel
