/*
 * Lets the text of an edit be stepped by a sibling window of two arrows, by the Up and Down keys
 * or from a popup menu. The spinner turns mouse presses and timer ticks into StepUp and StepDown
 * calls on its edit, which reads its text, works out the next value and writes it back. The text
 * is the real state: range and list edits parse it again in UpdateArrows, refresh m_current from
 * it and tell the spinner which arrows are live. Typed text passes through EvChangeNotice at each
 * change and, by default, through Validate when the edit loses the focus.
 */
#include "controls/spin/SpinEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kernel/Profile.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Dc.h"
#include "platform/ui/controls/PopupMenu.h"
#include "platform/ui/gdi/Frames.h"

namespace Kel {
namespace {

constexpr int kReadLimit = 9;  // characters of the text that GetValue reads
constexpr int kListReadLimit = 99;

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The edit's text read as _wtof does: the leading number of at most `limit` characters.
double LeadingNumber(const std::u16string& text, int limit, bool* overflow = nullptr)
{
    // Anything outside ASCII becomes '?', which ends the number for strtod just as a unit suffix
    // does, so "12 ms" reads as 12. Empty text or text without a leading number reads as 0.
    std::string narrow;
    for (char16_t c : text.substr(0, size_t(limit)))
        narrow += c < 0x80 ? char(c) : '?';
    double value = std::strtod(narrow.c_str(), nullptr);
    // strtod can return infinity or NaN. Callers get 0 instead, and the flag is the only way to
    // tell that 0 from a typed one.
    const bool bad = !std::isfinite(value);
    if (overflow)
        *overflow = bad;
    return bad ? 0 : value;
}

bool EqualNoCase(const String& a, const std::u16string& b)
{
    return a.EqualsNoCase(String(std::u16string_view(b)));
}

bool StartsNoCase(const String& item, const std::u16string& prefix)
{
    // A prefix longer than the item cannot match, and Mid is then never asked for more characters
    // than there are. An empty prefix matches every item, so callers rule it out first.
    if (int(prefix.size()) > item.Length())
        return false;
    return item.Mid(0, int(prefix.size())).EqualsNoCase(String(std::u16string_view(prefix)));
}

}  // namespace

// ---- the spinner -------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TSpinner, TControl)
EV_WM_LBUTTONDOWN, EV_WM_LBUTTONUP, EV_WM_MOUSEMOVE, EV_WM_RBUTTONDOWN, EV_WM_TIMER,
END_RESPONSE_TABLE;

// The spinner is a child of the edit's parent, not of the edit, so the two windows sit side by
// side. The owner is still being constructed here, so its pointer may only be stored.
TSpinner::TSpinner(TWindow* parent, TSpinEdit* owner)
    : TWindow(parent, nullptr, nullptr), TControl(parent, kControlId, u"", 0, 0, 0, 0), m_owner(owner)
{
    // Without a tab stop the keyboard reaches only the edit, which handles the arrow keys itself.
    Attr.Style &= ~WS_TABSTOP;
    Attr.Style |= WS_CHILD | WS_VISIBLE;
}

void TSpinner::SetupWindow()
{
    TControl::SetupWindow();
    // The edit's SetupWindow makes the mirrored test, so whichever of the two windows is created
    // second divides the edit's rectangle between them. Doing it in both would take the spinner's
    // width off the edit twice.
    if (m_owner->GetHandle())
        m_owner->PlaceSpinner(MapWindowRect(m_owner->GetHandle(), GetParentH()));
}

TRect TSpinner::UpArrowRect() const
{
    TRect r = GetClientRect();
    r = TRect(r.left + m_margin, r.top + m_margin, r.right - m_margin, r.bottom - m_margin);
    // Adding the margin back turns half the inner height into a client coordinate. A client height
    // of 20 with margin 2 leaves 2 to 18, so the middle is 8 + 2 = 10 and the arrows cover 2 to 10
    // and 10 to 18.
    const int mid = (r.Height() >> 1) + m_margin;
    r.bottom = mid;
    return r;
}

TRect TSpinner::DownArrowRect() const
{
    TRect r = GetClientRect();
    r = TRect(r.left + m_margin, r.top + m_margin, r.right - m_margin, r.bottom - m_margin);
    const int mid = (r.Height() >> 1) + m_margin;
    r.top = mid;
    return r;
}

// A disabled arrow is never hit. This also ends auto-repeat at a limit: once a step disables the
// held arrow, the test in EvTimer fails.
int TSpinner::HitArrow(const TPoint& point) const
{
    if (m_upEnabled && UpArrowRect().Contains(point))
        return kArrowUp;
    if (m_downEnabled && DownArrowRect().Contains(point))
        return kArrowDown;
    return kArrowNone;
}

void TSpinner::EnableUpArrow(bool enable)
{
    if (enable == m_upEnabled)
        return;
    // The flag may change before the window exists; only the repaint needs a handle.
    m_upEnabled = enable;
    if (GetHandle())
        Invalidate(false);
}

void TSpinner::EnableDownArrow(bool enable)
{
    if (enable == m_downEnabled)
        return;
    m_downEnabled = enable;
    if (GetHandle())
        Invalidate(false);
}

void TSpinner::DrawArrow(TDC& dc, int arrow, bool pressed)
{
    const TRect r = arrow == kArrowUp ? UpArrowRect() : DownArrowRect();
    if (r.IsEmpty())
        return;
    DrawFrameControl(dc, r, DFC_SCROLL, (arrow == kArrowUp ? DFCS_SCROLLUP : DFCS_SCROLLDOWN) | (pressed ? DFCS_PUSHED : 0));
    TPoint c(r.left + (r.Width() >> 1), r.top + (r.Height() >> 1));
    if (pressed)
        c.x += 1, c.y += 1;
    // The sign flips the triangle: around a centre of (7, 6) the up arrow has its tip at (7, 5)
    // and its base from (5, 7) to (9, 7).
    const int apex = arrow == kArrowUp ? -1 : 1;
    const POINT triangle[3] = {{c.x, c.y + apex}, {c.x - 2, c.y - apex}, {c.x + 2, c.y - apex}};
    const bool enabled = arrow == kArrowUp ? m_upEnabled : m_downEnabled;
    const TColor colour(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_BTNSHADOW));
    dc.SelectObject(TPen(colour));
    dc.SelectObject(TBrush(colour));
    dc.Polygon(triangle, 3);
    dc.RestoreBrush();
    dc.RestorePen();
    if (!enabled) {
        // Embossed: a highlight line under the lower edge.
        const int lower = std::max(triangle[0].y, triangle[1].y) + 1;
        dc.SelectObject(TPen(TColor(GetSysColor(COLOR_BTNHIGHLIGHT))));
        dc.MoveTo(c.x - 2, lower);
        // LineTo leaves out its end point, so c.x + 3 is needed to cover the base up to c.x + 2.
        dc.LineTo(c.x + 3, lower);
        dc.RestorePen();
    }
    (arrow == kArrowUp ? m_upDrawnPressed : m_downDrawnPressed) = pressed;
}

void TSpinner::Paint(TDC& dc, bool, TRect&)
{
    const TRect r = GetClientRect();
    if (m_frame) {
        dc.SelectObject(TPen(TColor(GetSysColor(COLOR_BTNSHADOW))));
        dc.MoveTo(r.left, r.bottom - 2);
        dc.LineTo(r.left, r.top);
        dc.LineTo(r.right - 1, r.top);
        dc.RestorePen();
        dc.SelectObject(TPen(TColor(GetSysColor(COLOR_BTNHIGHLIGHT))));
        // Drawing goes on from the top right corner where the shadow line ended; changing the pen
        // does not move the current position, so these lines depend on the order of the ones
        // before.
        dc.LineTo(r.right - 1, r.bottom - 1);
        dc.LineTo(r.left - 1, r.bottom - 1);
        dc.RestorePen();
        // The second ring lies one pixel further in, so it is drawn only when the margin of 2
        // leaves room for it beside the arrows.
        if (m_margin == 2) {
            dc.SelectObject(TPen(TColor(GetSysColor(COLOR_WINDOWFRAME))));
            dc.MoveTo(r.left + 1, r.bottom - 3);
            dc.LineTo(r.left + 1, r.top + 1);
            dc.LineTo(r.right - 2, r.top + 1);
            dc.RestorePen();
            dc.SelectObject(TPen(TColor(GetSysColor(COLOR_BTNFACE))));
            dc.LineTo(r.right - 2, r.bottom - 2);
            dc.LineTo(r.left, r.bottom - 2);
            dc.RestorePen();
        }
    }
    // An arrow looks pressed only while it is held and the pointer is still over it, the same
    // condition that lets the repeat timer step.
    DrawArrow(dc, kArrowUp, m_pressed == kArrowUp && HitArrow(m_mouse) == kArrowUp);
    DrawArrow(dc, kArrowDown, m_pressed == kArrowDown && HitArrow(m_mouse) == kArrowDown);
}

// The press itself changes no value. It fixes the step from the modifier keys for the whole hold
// and starts the delay; the value changes on release over the arrow or by the repeat timer.
void TSpinner::EvLButtonDown(UINT keys, const TPoint& point)
{
    const int arrow = HitArrow(point);
    if (arrow == kArrowNone)
        return;
    m_step = m_owner->ChosenStep((keys & MK_CONTROL) != 0, (keys & MK_SHIFT) != 0);
    m_mouse = point;
    // With the capture the release is delivered here even when the pointer has left the window, so
    // the timers get stopped.
    SetCapture(GetHandle());
    m_pressed = arrow;
    Invalidate(false);
    ::SendMessage(GetParentH(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(m_owner->GetHandle()), 1);
    // The default setting of 2 gives 2 * 3 + 250 = 256 ms before repeating begins.
    const int delay = int(GetProfileIntW(u"Windows", u"KeyboardDelay", 2));
    m_timerId = SetTimer(kDelayTimer, UINT(delay * 3 + 250));
}

void TSpinner::EvTimer(UINT timerId)
{
    if (timerId == kDelayTimer) {
        // Windows timers are periodic, so the delay timer is killed on its first tick and the
        // repeat timer takes over.
        KillTimer(kDelayTimer);
        const int speed = int(GetProfileIntW(u"Windows", u"KeyboardSpeed", 31));
        // A speed of 31 gives 500 - 465 = 35 ms. From 34 upwards the difference is negative, and
        // the lower bound keeps the interval positive.
        m_timerId = SetTimer(kRepeatTimer, UINT(std::max(1, 500 - speed * 15)));
        return;
    }
    if (timerId == kRepeatTimer) {
        // Dragging off the arrow pauses the repeat without ending the press; coming back resumes
        // it.
        if (m_pressed != kArrowNone && HitArrow(m_mouse) == m_pressed)
            Step();
        return;
    }
    TControl::EvTimer(timerId);
}

void TSpinner::Step()
{
    if (m_pressed == kArrowUp)
        m_owner->StepUp(m_step);
    else if (m_pressed == kArrowDown)
        m_owner->StepDown(m_step);
}

void TSpinner::EvMouseMove(UINT, const TPoint& point)
{
    if (m_pressed == kArrowNone)
        return;
    // The old position has to be tested before m_mouse is overwritten. Only crossing the arrow's
    // edge changes the picture, so other moves cause no repaint.
    const bool wasOver = HitArrow(m_mouse) == m_pressed;
    m_mouse = point;
    if (wasOver != (HitArrow(point) == m_pressed))
        Invalidate(false);
}

void TSpinner::StopTimer()
{
    KillTimer(kDelayTimer);
    KillTimer(kRepeatTimer);
    m_timerId = 0;
}

void TSpinner::EvLButtonUp(UINT, const TPoint& point)
{
    if (m_pressed == kArrowNone)
        return;
    m_mouse = point;
    // Worked out before Step, because the step may disable the arrow and HitArrow would then miss
    // it. Step also needs m_pressed, so that is reset only afterwards.
    const bool over = HitArrow(point) == m_pressed;
    if (over)
        Step();
    // Tells the edit's next focus loss to clear this flag instead of validating.
    m_clicked = over;
    ReleaseCapture();
    m_pressed = kArrowNone;
    StopTimer();
    // The step can send messages to the parent, so the handle is tested again before the repaint.
    if (GetHandle())
        Invalidate(false);
}

void TSpinner::EvRButtonDown(UINT keys, const TPoint& point)
{
    // The point is relative to the spinner, which does no harm: the edit's handler ignores it and
    // the menu opens at the cursor.
    m_owner->SendMessage(WM_RBUTTONDOWN, keys, MAKELPARAM(WORD(point.x), WORD(point.y)));
}

// ---- the attributes ----------------------------------------------------------------

void TSpinAttr::SetRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = maximum;
    // Only the stored value changes. A range edit writes it to its text in SetupWindow, so a range
    // set after that leaves the text as it was.
    m_current = minimum;
}

// For ".2 ms" this gives 2 decimals, a small step of 0.01 and a large one of 0.1. Every call
// resets both steps, so SetSteps has to follow it. Null counts as an empty format.
void TSpinAttr::SetFormat(const char16_t* format)
{
    m_format = format ? format : u"";
    m_decimals = 0;
    m_smallStep = 1.0;
    m_largeStep = 10.0;
    if (m_format[0] != u'.')
        return;
    int decimals = 0;
    for (const char16_t* p = m_format + 1; *p >= u'0' && *p <= u'9'; ++p)
        decimals = decimals * 10 + (*p - u'0');
    m_decimals = decimals;
    m_smallStep = std::pow(10.0, -decimals);
    m_largeStep = 10 * m_smallStep;
}

// ---- the spin edit ------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TSpinEdit, TEdit)
EV_NOTIFY_AT_CHILD(EN_KILLFOCUS, EvKillFocusNotice), EV_NOTIFY_AT_CHILD(EN_CHANGE, EvChangeNotice), EV_WM_ENABLE,
EV_WM_RBUTTONDOWN,
END_RESPONSE_TABLE;

TSpinEdit::TSpinEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h, UINT textLimit,
                     TModule* module)
    : TWindow(parent, text, module), TEdit(parent, id, text, x, y, w, h, textLimit, false, module),
      m_spinner(std::make_unique<TSpinner>(parent, this))
{
}

TSpinEdit::TSpinEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TEdit(parent, resourceId, textLimit, module),
      m_spinner(std::make_unique<TSpinner>(parent, this))
{
}

TSpinEdit::~TSpinEdit() = default;

void TSpinEdit::SetupWindow()
{
    TEdit::SetupWindow();
    if (m_spinner->GetHandle())
        PlaceSpinner(MapWindowRect(GetHandle(), GetParentH()));
}

// Takes the rectangle for edit and spinner together, in the parent's coordinates. With 80 pixels
// and a margin of 2 the spinner gets the right 15 and the edit 65. Passing the edit's already
// reduced rectangle would shrink it again.
void TSpinEdit::PlaceSpinner(const TRect& given)
{
    TRect rect = given;
    // An even height lets the spinner split into two arrows of equal size.
    if (rect.Height() % 2)
        rect.bottom += 1;
    const int width = m_spinner->Width();
    if (m_spinner->GetHandle())
        m_spinner->SetWindowPos(GetHandle(), rect.right - width, rect.top, width, rect.Height(), SWP_NOACTIVATE);
    if (GetHandle())
        SetWindowPos(nullptr, rect.left, rect.top, std::max(0, rect.Width() - width), rect.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

// Turns ".2 ms" into "%.2f ms" and " ms" into "%ld ms".
std::u16string TSpinEdit::GetPrintfFormat() const
{
    std::u16string format = u"%";
    const char16_t* rest = m_format;
    if (m_format[0] == u'.') {
        format += u'.';
        const char16_t* p = m_format + 1;
        for (; *p >= u'0' && *p <= u'9'; ++p)
            format += *p;
        format += u'f';
        rest = p;
    } else {
        format += u"ld";
    }
    return format + rest;
}

// Only the number goes through snprintf and the text behind it is appended as it stands, so a
// percent sign there is not taken as a conversion. Without decimals the value is cut toward zero:
// 7.9 shows as 7.
std::u16string TSpinEdit::FormatValue(double value) const
{
    const std::u16string format = GetPrintfFormat();
    char number[64];
    size_t suffix;
    if (format.compare(0, 3, u"%ld") == 0) {
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(value));
        suffix = 3;
    } else {
        // Only digits and the point precede the conversion letter, so the first 'f' is the
        // conversion and not part of the suffix.
        suffix = format.find(u'f') + 1;
        std::snprintf(number, sizeof number, "%.*f", m_decimals, value);
    }
    return Ascii(number) + format.substr(suffix);
}

// Reports the number as typed, without clamping it; the range is only tested. Because of the
// character limit "1234567890" reads as 123456789.
double TSpinEdit::GetValue(bool* inRange)
{
    const double value = LeadingNumber(GetText(), kReadLimit);
    if (inRange)
        *inRange = value >= m_minimum && value <= m_maximum;
    return value;
}

void TSpinEdit::SetOwnText(const std::u16string& text, bool selectAll)
{
    // Setting the text raises a change notification before SetText returns. The flag makes
    // EvChangeNotice ignore it, so correcting a value cannot start another correction, and callers
    // refresh the arrows themselves.
    m_settingText = true;
    SetText(text.c_str());
    m_settingText = false;
    if (selectAll)
        SetSelection(0, -1);
}

void TSpinEdit::SetValue(double value, bool selectAll, bool)
{
    SetOwnText(FormatValue(value), selectAll);
    UpdateArrows();
}

double TSpinEdit::ChosenStep(bool control, bool shift) const
{
    // With a range of 0 to 100 this step reaches a limit from any value, as the step methods
    // clamp. A list edit takes the step as a number of items.
    if (control && shift)
        return m_maximum;
    if (control)
        return m_largeStep;
    return GetSmallStep();
}

bool TSpinEdit::PreProcessMsg(MSG& msg)
{
    if (msg.hwnd == GetHandle() && msg.message == WM_KEYDOWN && (msg.wParam == VK_UP || msg.wParam == VK_DOWN)) {
        const double step = ChosenStep(GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0);
        if (msg.wParam == VK_UP)
            StepUp(step);
        else
            StepDown(step);
        // Reporting the key as handled keeps the edit from moving its caret as well. A held key
        // repeats through further WM_KEYDOWN messages, without the spinner's timers.
        return true;
    }
    return TEdit::PreProcessMsg(msg);
}

LRESULT TSpinEdit::EvCommand(UINT id, HWND control, UINT notifyCode)
{
    // Menu commands carry no control handle, which tells them from notifications of controls. Id
    // 10003 becomes index 3.
    if (!control && id >= kFirstMenuId) {
        ValueMenuChosen(int(id - kFirstMenuId));
        return 0;
    }
    return TEdit::EvCommand(id, control, notifyCode);
}

bool TSpinEdit::Show(int cmdShow)
{
    if (m_spinner->GetHandle())
        m_spinner->Show(cmdShow);
    return TEdit::Show(cmdShow);
}

// The position in the message is a constant 0, so a receiver has to read the value from the edit
// whose handle is passed. The new text must therefore be in place before this call.
void TSpinEdit::NotifyScroll()
{
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(GetHandle()));
}

void TSpinEdit::NotifyChange()
{
    if (HWND parent = GetParentH())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetId()), EN_CHANGE), reinterpret_cast<LPARAM>(GetHandle()));
}

// A click on the spinner has already left a stepped value, so the first focus loss after it only
// uses up the flag; later ones validate.
void TSpinEdit::EvKillFocusNotice()
{
    if (!m_validateOnLeave)
        return;
    if (m_spinner->WasClicked())
        m_spinner->ClearClicked();
    else
        Validate();
}

void TSpinEdit::EvChangeNotice()
{
    if (m_settingText)
        return;
    // The text is corrected first, so that the arrows follow the final value and not the rejected
    // one.
    ForceIntoRange();
    UpdateArrows();
}

void TSpinEdit::EvEnable(bool enable)
{
    if (m_spinner->GetHandle())
        m_spinner->EnableWindow(enable);
    // The arrows depend on IsWindowEnabled, which already gives the new state when WM_ENABLE
    // arrives.
    UpdateArrows();
}

void TSpinEdit::EvRButtonDown(UINT, const TPoint&)
{
    if (m_valueMenu)
        ShowValueMenu();
}

int TSpinEdit::MenuColumnLength()
{
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    // A screen of 1080 and a caption of 23 give 46 items. The result is at least 1 because the
    // menus divide by it.
    return caption > 0 ? std::max(1, GetSystemMetrics(SM_CYSCREEN) / caption) : 1;
}

// ---- the range edit -------------------------------------------------------------------

void TRangeSpinEdit::SetupWindow()
{
    TSpinEdit::SetupWindow();
    // Replaces the text given at construction with the stored value, and refreshes the arrows
    // through SetValue.
    SetValue(m_current, false);
}

// Adds the scroll message that SetValue alone does not send, after the text has changed.
void TRangeSpinEdit::StepTo(double value)
{
    SetValue(value, true);
    NotifyScroll();
}

// Clamps before it wraps: with a maximum of 100, 95 plus 10 stops at 100, and only a further step
// from there goes to the minimum. A negative step makes the up arrow count down, so the limit it
// is checked against changes too.
void TRangeSpinEdit::StepUp(double s)
{
    const double v = GetValue();
    if ((s > 0 && v < m_maximum) || (s < 0 && v > m_minimum))
        StepTo(s > 0 ? std::min(v + s, m_maximum) : std::max(v + s, m_minimum));
    else if (m_wrap)
        StepTo(m_minimum);
    else
        UpdateArrows();
}

// The mirror of StepUp: with a minimum of 0, 5 less 10 stops at 0, and the next step goes to the
// maximum if wrapping is on.
void TRangeSpinEdit::StepDown(double s)
{
    const double v = GetValue();
    if ((s > 0 && v > m_minimum) || (s < 0 && v < m_maximum))
        StepTo(s > 0 ? std::max(v - s, m_minimum) : std::min(v - s, m_maximum));
    else if (m_wrap)
        StepTo(m_maximum);
    else
        UpdateArrows();
}

void TRangeSpinEdit::UpdateArrows()
{
    if (!GetHandle())
        return;
    const double v = GetValue();
    // Keeps the stored value equal to the text, including typed text that lies outside the range.
    m_current = v;
    const double s = GetSmallStep();
    const bool enabled = IsWindowEnabled();
    // With wrapping both arrows stay live at the limits. A negative step swaps the limit that each
    // arrow runs into.
    m_spinner->EnableUpArrow(enabled && (m_wrap || (s > 0 ? v < m_maximum : v > m_minimum)));
    m_spinner->EnableDownArrow(enabled && (m_wrap || (s > 0 ? v > m_minimum : v < m_maximum)));
}

void TRangeSpinEdit::Validate()
{
    // std::clamp requires its upper bound not to be below the lower one. For limits of 10 and 5
    // the inner max makes both bounds 10.
    const double v = std::clamp(GetValueToValidate(), m_minimum, std::max(m_minimum, m_maximum));
    // Written even when the value was in range, which brings the typed text into the edit's own
    // format.
    SetValue(v, true);
}

void TRangeSpinEdit::BuildValueMenu(TMenu& menu)
{
    const double s = GetSmallStep();
    // With such a step the loop below would never reach its end.
    if (s <= 0)
        return;
    const int column = MenuColumnLength();
    const double current = m_current;
    int i = 0;
    // Each value is computed from its index instead of by repeated addition, so rounding errors do
    // not add up and ValueMenuChosen gets the same number. From 0 to 1 by 0.25 the items are 0,
    // 0.25, 0.5, 0.75 and 1.
    for (double value = m_minimum; value < m_maximum + s; value = m_minimum + s * ++i) {
        UINT flags = MF_STRING;
        // Half a step of tolerance marks the nearest item: with a step of 1, a current value of
        // 3.4 checks 3.
        if (std::fabs(value - current) < s / 2)
            flags |= MF_CHECKED;
        if (i > 0 && i % column == 0)
            flags |= MF_MENUBARBREAK;
        menu.AppendMenu(flags, kFirstMenuId + UINT(i), FormatValue(value).c_str());
    }
}

void TRangeSpinEdit::ShowValueMenu()
{
    // BuildValueMenu takes the check mark from m_current, so the text is read first.
    m_current = GetValue();
    TPopupMenu menu;
    BuildValueMenu(menu);
    POINT at{0, 0};
    GetCursorPos(&at);
    // The edit owns the menu, so the chosen command arrives in its EvCommand.
    menu.TrackPopupMenu(TPM_CENTERALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, GetHandle());
}

// Only the index comes back, so minimum and step must still be those the menu was built with. Half
// a step beyond the maximum is accepted and then cut: from 0 to 10 by 4, item 3 gives 12, which is
// set as 10.
void TRangeSpinEdit::ValueMenuChosen(int index)
{
    const double value = m_minimum + GetSmallStep() * index;
    if (value >= m_minimum && value <= m_maximum + GetSmallStep() / 2)
        SetValue(std::min(value, m_maximum), true);
}

UINT TRangeSpinEdit::Transfer(void* buffer, TTransferDirection direction)
{
    if (buffer && direction == tdGetData)
        *static_cast<double*>(buffer) = GetValue();
    else if (buffer && direction == tdSetData)
        SetValue(*static_cast<double*>(buffer), true);
    // The size is returned whatever the direction, and also for a null buffer.
    return sizeof(double);
}

// ---- validated and channel edits --------------------------------------------------------

void TValidatedRangeSpinEdit::SetRange(double minimum, double maximum)
{
    TRangeSpinEdit::SetRange(minimum, maximum);
    // The minus sign is admitted only when the range reaches below zero. The decimal point is in
    // neither set.
    SetValidator(new TFilterValidator(minimum >= 0 ? u"0-9+" : u"0-9+-"));
}

// Acts on each typed change: in a range of 1 to 16, typing 20 at once becomes 16. The bound is
// written as a bare whole number, without the format's suffix, and selected so that the next key
// replaces it.
void TValidatedRangeSpinEdit::ForceIntoRange()
{
    bool inRange = true;
    const double v = GetValue(&inRange);
    if (inRange)
        return;
    const double bound = std::trunc(v) < m_minimum ? m_minimum : m_maximum;
    SetOwnText(Ascii(std::to_string(static_cast<long long>(bound))), true);
    UpdateArrows();
}

TChanSpinEdit::TChanSpinEdit(TWindow* parent, int id, const char16_t* text, int x, int y, int w, int h,
                             UINT textLimit, TModule* module)
    : TWindow(parent, text, module), TValidatedRangeSpinEdit(parent, id, text, x, y, w, h, textLimit, module)
{
    Attr.Style &= ~WS_BORDER;
    // The spinner's width is twice the margin plus 11, here 11. PlaceSpinner reads it, so the
    // margin has to be set before the windows are laid out.
    SetSpinnerMargin(0);
    SetSpinnerFrame(0);
}

TChanSpinEdit::TChanSpinEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TValidatedRangeSpinEdit(parent, resourceId, textLimit, module)
{
    SetSpinnerMargin(0);
    SetSpinnerFrame(0);
}

void TChanSpinEdit::SetRange(double minimum, double maximum)
{
    // Passes over the direct base class, whose filter would not let the asterisk be typed.
    TRangeSpinEdit::SetRange(minimum, maximum);
    SetValidator(new TFilterValidator(u"0-9+*"));
}

double TChanSpinEdit::GetValue(bool* inRange)
{
    const std::u16string text = GetText();
    double value = 0;
    bool overflow = false;
    // A leading asterisk leaves the value at 0. A number that is not finite also yields 0, but is
    // reported as out of range and so differs from a real "all channels".
    if (text.empty() || text[0] != u'*')
        value = LeadingNumber(text, kReadLimit, &overflow);
    if (inRange)
        *inRange = !overflow && value >= m_minimum && value <= m_maximum;
    return value;
}

std::u16string TChanSpinEdit::FormatValue(double value) const
{
    return value == 0 ? std::u16string(u"*") : TValidatedRangeSpinEdit::FormatValue(value);
}

// Anything below 1, including emptied text, turns into the asterisk; the minimum plays no part.
// Values above the maximum are cut to it.
void TChanSpinEdit::ForceIntoRange()
{
    const double v = std::trunc(GetValue());
    if (v < 1) {
        // Text that is already "*" is left alone, which also leaves its selection as it is.
        if (GetText() != u"*")
            SetValue(0, true);
    } else if (v > m_maximum) {
        SetValue(std::trunc(m_maximum), true);
    }
}

// ---- the list edit -----------------------------------------------------------------------

TListSpinEdit::TListSpinEdit(TWindow* parent, int resourceId, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TSpinEdit(parent, resourceId, textLimit, module)
{
    m_items.reserve(10);
    m_valueMenu = true;
}

TListSpinEdit::TListSpinEdit(TWindow* parent, int id, int x, int y, int w, int h, UINT textLimit, TModule* module)
    : TWindow(parent, nullptr, module), TSpinEdit(parent, id, u"", x, y, w, h, textLimit, module)
{
    m_items.reserve(10);
    m_valueMenu = true;
}

// Neither the text nor the arrows change here; they follow with SelectIndex, SetupWindow or the
// next UpdateArrows.
void TListSpinEdit::AddItem(const String& text)
{
    if (m_items.size() == m_items.capacity())
        m_items.reserve(std::max<size_t>(2 * m_items.capacity(), 8));
    m_items.push_back(text);
}

// The position is derived from the text each time, so of several items that differ only in case
// the first one counts. The text is cut to 99 characters while the items are not, so a longer item
// is not found.
int TListSpinEdit::FindCurrent(bool* found)
{
    const std::u16string text = GetText().substr(0, kListReadLimit);
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (EqualNoCase(m_items[i], text)) {
            if (found)
                *found = true;
            return int(i);
        }
    }
    if (found)
        *found = false;
    return int(m_items.size());
}

// The index must be valid, as it is not checked here. Callers refresh the arrows afterwards.
void TListSpinEdit::ShowItem(int index)
{
    SetOwnText(m_items[size_t(index)].ToU16String(), true);
    NotifyChange();
}

// An index outside the list, and so any index of an empty list, changes nothing and sends nothing.
void TListSpinEdit::SelectIndex(int index, bool selectAll, bool notify)
{
    if (index < 0 || index >= ItemCount())
        return;
    SetOwnText(m_items[size_t(index)].ToU16String(), selectAll);
    if (notify)
        NotifyChange();
    UpdateArrows();
}

// Up moves toward index 0. Text matching no item counts as just behind the list: with five items
// and a step of 1, 5 becomes 4, the last item. From index 2 a step of 10 gives -8 and stops at 0.
void TListSpinEdit::StepUp(double s)
{
    const int i = FindCurrent();
    if (i == 0)
        return;
    int next = int(i - s);
    if (next < 1)
        next = 0;
    if (next < ItemCount())
        ShowItem(next);
    UpdateArrows();
}

void TListSpinEdit::StepDown(double s)
{
    const int i = FindCurrent();
    // Covers the last item, an empty list and text that matches no item, for which FindCurrent
    // returns the count.
    if (i >= ItemCount() - 1)
        return;
    ShowItem(std::min(int(i + s), ItemCount() - 1));
    UpdateArrows();
}

void TListSpinEdit::UpdateArrows()
{
    if (!GetHandle())
        return;
    bool found = false;
    const int i = FindCurrent(&found);
    // Unknown text is stored as -1 and turns both arrows off, though the Up key can still step
    // from it.
    m_current = found ? i : -1;
    const bool enabled = IsWindowEnabled();
    m_spinner->EnableUpArrow(enabled && found && i > 0);
    m_spinner->EnableDownArrow(enabled && found && i + 1 < ItemCount());
}

// Completes typed text to the first item that starts with it. A full match is looked for first, so
// with "Piano 2" before "Piano" the text "piano" stays. Text that fits no item is kept.
void TListSpinEdit::Validate()
{
    bool found = false;
    FindCurrent(&found);
    const std::u16string text = GetText().substr(0, kListReadLimit);
    if (!found && !text.empty()) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (StartsNoCase(m_items[i], text)) {
                ShowItem(int(i));
                break;
            }
        }
    }
    UpdateArrows();
}

void TListSpinEdit::BuildValueMenu(TMenu& menu)
{
    const int column = MenuColumnLength();
    // For unknown text this is the item count, so no item gets the check mark.
    const int current = FindCurrent();
    for (int i = 0; i < ItemCount(); ++i) {
        UINT flags = MF_STRING;
        if (i == current)
            flags |= MF_CHECKED;
        if (i > 0 && i % column == 0)
            flags |= MF_MENUBARBREAK;
        menu.AppendMenu(flags, kFirstMenuId + UINT(i), m_items[size_t(i)].c_str());
    }
}

void TListSpinEdit::ShowValueMenu()
{
    TPopupMenu menu;
    BuildValueMenu(menu);
    POINT at{0, 0};
    GetCursorPos(&at);
    menu.TrackPopupMenu(TPM_CENTERALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, GetHandle());
}

void TListSpinEdit::ValueMenuChosen(int index)
{
    if (index < 0 || index >= ItemCount())
        return;
    ShowItem(index);
    UpdateArrows();
}

void TListSpinEdit::SetupWindow()
{
    TSpinEdit::SetupWindow();
    // m_current is used as an index here, so an untouched list starts with its first item. This
    // first text is set without NotifyChange.
    const int index = int(m_current);
    if (index >= 0 && index < ItemCount())
        SetOwnText(m_items[size_t(index)].ToU16String(), false);
    UpdateArrows();
}

// ---- the spin window -----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(SpinWin, TWindow)
EV_WM_SIZE, EV_WM_ENABLE,
END_RESPONSE_TABLE;

// The edit starts with no size; EvSize lays it out once this window has one.
SpinWin::SpinWin(TWindow* parent, int editId, const char16_t* editText, TModule* module)
    : TWindow(parent, nullptr, module),
      m_edit(std::make_unique<TChanSpinEdit>(this, editId, editText, 0, 0, 0, 0, 0, module))
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

// Members are destroyed after this body, so the window is closed while the edit and the font still
// exist.
SpinWin::~SpinWin() { Destroy(); }

void SpinWin::SetFont(TFont* font)
{
    m_font.reset(font);
    if (m_font)
        m_edit->SetWindowFont(*m_font, true);
}

void SpinWin::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // The whole client area is passed each time, not the edit's present rectangle, so repeated
    // sizing does not narrow the edit.
    m_edit->PlaceSpinner(GetClientRect());
}

void SpinWin::EvEnable(bool enable)
{
    // The edit hands the state on to its spinner in its own EvEnable.
    if (m_edit->GetHandle())
        m_edit->EnableWindow(enable);
}

}  // namespace Kel
