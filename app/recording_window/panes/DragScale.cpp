/*
 * Draws an axis scale with its label and lets the mouse stretch or shift its range. ButtonDown
 * records the range and the grabbed zone, MouseMove computes a new range from that record, and
 * ButtonUp snaps it to the grid and reports the zone. Paint draws the scale into a one-bit mask,
 * which a background painter chosen at construction merges with the background. The scales share
 * one keyboard hook, which passes modifier keys to the scale under the mouse so that its cursor
 * follows them.
 */
#include "app/recording_window/panes/DragScale.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "platform/resource/Module.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/Hooks.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {

namespace {

constexpr UINT kWmPrintClient = 0x0318;
// Ternary raster operation: where the source is white the destination stays, where it is black the
// selected brush is painted.
constexpr DWORD kRopBrushWhereBlack = 0xB8074A;
constexpr int kModifierShift = 16;
constexpr int kModifierControl = 17;
constexpr int kModifierAlt = 18;
constexpr int kLabelMaxChars = 127;
constexpr double kMiddleFraction = 0.45;
constexpr double kSoftSnapPixels = 10;
// Bits of the keyboard hook's lParam: bit 30 says the key was already down, bit 31 that it is
// being released.
constexpr uint32_t kKeyWasDown = 1u << 30;
constexpr uint32_t kKeyReleased = 1u << 31;

// The cursors of the drag zones: vertical, vertical on the far side, horizontal.
constexpr resource::PlainPicture MakeCursor(UINT id, COLORREF fill)
{
    return resource::PlainPicture{id, 16, 16, fill, RGB(0, 0, 0), POINT{8, 8}};
}
// Three groups of four ids, eight apart, matching the 8 and 16 that SetCursorFor and MouseMove add
// for the far side and for horizontal scales.
constexpr resource::PlainPicture kCursorPictures[] = {
    MakeCursor(1300, RGB(255, 255, 255)), MakeCursor(1301, RGB(255, 224, 224)), MakeCursor(1302, RGB(224, 255, 224)),
    MakeCursor(1303, RGB(224, 224, 255)), MakeCursor(1308, RGB(240, 240, 240)), MakeCursor(1309, RGB(240, 208, 208)),
    MakeCursor(1310, RGB(208, 240, 208)), MakeCursor(1311, RGB(208, 208, 240)), MakeCursor(1316, RGB(224, 224, 224)),
    MakeCursor(1317, RGB(224, 192, 192)), MakeCursor(1318, RGB(192, 224, 192)), MakeCursor(1319, RGB(192, 192, 224)),
};

void RegisterCursors()
{
    // A function-local static, so the pictures are registered once however many scales are built.
    static const resource::PictureRegistration registration(resource::ProgramModule(), RT_GROUP_CURSOR_ID,
                                                            std::span(kCursorPictures));
}

// State common to the scales: the hook lives while the count is above zero, and hover is a plain
// pointer that the destructor must clear.
struct SharedHook {
    HHOOK hook = nullptr;
    int scales = 0;
    DragScale* hover = nullptr;
};

SharedHook& Hook()
{
    static SharedHook shared;
    return shared;
}

TPoint PointOf(LPARAM lParam)
{
    // The casts to int16_t keep the sign: during a captured drag the mouse can be left of or above
    // the window, and 0xFFFF must read as -1.
    return TPoint(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
                  static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam) >> 16)));
}

// With several keys down the first one tested wins: Shift, then Control, then Alt. A negative
// GetKeyState means the key is down.
int ModifierNow()
{
    if (GetKeyState(VK_SHIFT) < 0)
        return kModifierShift;
    if (GetKeyState(VK_CONTROL) < 0)
        return kModifierControl;
    if (GetKeyState(VK_MENU) < 0)
        return kModifierAlt;
    return 0;
}

} // namespace

COLORREF ControlColour(int index)
{
    switch (index) {
    case kBackgroundButtonText:
        return GetSysColor(COLOR_BTNTEXT);
    case kBackgroundButtonShadow:
        return GetSysColor(COLOR_BTNSHADOW);
    case kBackgroundButtonHighlight:
        return GetSysColor(COLOR_BTNHIGHLIGHT);
    case kBackgroundWhite:
        return RGB(255, 255, 255);
    case kBackgroundWindow:
        return GetSysColor(COLOR_WINDOW);
    default:
        return GetSysColor(COLOR_BTNFACE);
    }
}

// ---- background painters ----------------------------------------------------------------

void BackgroundPainter::EraseBackground(TDC&, const TRect&, const TPoint&) {}

void BackgroundPainter::Compose(TDC& dc, TDC& source, const TRect& rect, const TPoint& sourceOrigin)
{
    // Relies on the caller having selected the brush and set text black and background white,
    // because GDI uses those two colours to turn the one-bit source into colour.
    dc.BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), source, sourceOrigin.x, sourceOrigin.y,
              kRopBrushWhereBlack);
}

// The rectangle is ignored here: the scale is invalidated as a whole, without an erase.
void BackgroundPainter::InvalidateRect(const TRect&) { m_scale.Invalidate(false); }

void ColoredBackgroundPainter::EraseBackground(TDC& dc, const TRect& rect, const TPoint&)
{
    const TColor old = dc.SetBkColor(TColor(ControlColour(m_scale.BackgroundColour())));
    // An opaque text call with no characters just fills the rectangle with the background colour,
    // so no brush has to be made.
    dc.ExtTextOut(0, 0, ETO_OPAQUE, &rect, u"", 0);
    dc.SetBkColor(old);
}

void TransparentBackgroundPainter::EraseBackground(TDC& dc, const TRect&, const TPoint&)
{
    const HWND parent = m_scale.GetParentH();
    if (!parent)
        return;
    ::SendMessage(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(&dc), 0);
    ::SendMessage(parent, kWmPrintClient, reinterpret_cast<WPARAM>(&dc), 0);
}

// Builds the finished picture off screen and copies it in one step, so no half-drawn state shows.
// The copy replaces whatever dc held in the rectangle, which is why Paint skips its own erase for
// an enabled transparent scale.
void TransparentBackgroundPainter::Compose(TDC& dc, TDC& source, const TRect& rect, const TPoint& sourceOrigin)
{
    TMemoryDC work(rect.Width(), rect.Height());
    // The button face colour is what remains when there is no parent to draw the background.
    work.FillRect(TRect(0, 0, rect.Width(), rect.Height()), TBrush(TColor(GetSysColor(COLOR_BTNFACE))));
    work.SelectObject(TBrush(TColor::Black));
    work.SetTextColor(TColor::Black);
    work.SetBkColor(TColor::White);
    EraseBackground(work, TRect(0, 0, rect.Width(), rect.Height()), TPoint(0, 0));
    work.BitBlt(0, 0, rect.Width(), rect.Height(), source, sourceOrigin.x, sourceOrigin.y, kRopBrushWhereBlack);
    work.RestoreBrush();
    dc.BitBlt(rect.left, rect.top, rect.Width(), rect.Height(), work, 0, 0, SRCCOPY);
}

// ---- construction -----------------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(DragScale, TWindow)
    EV_WM_SIZE,
END_RESPONSE_TABLE;

DragScale::DragScale(TWindow* parent, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                     int orientation, double maxPixelsPerRawUnit, TModule* module)
    : Scale((style & DragScaleStyle::kFarSide) != 0, origin, extraLength, 1, 2, orientation, maxPixelsPerRawUnit),
      TWindow(parent, u"", module), m_id(id)
{
    Attr.Style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    Construct(style, backgroundColour);
}

// Attaches to an existing window instead of creating one. The aliased flag is set in the
// initialiser list because Construct chooses the painter by it.
DragScale::DragScale(HWND handle, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                     int orientation, double maxPixelsPerRawUnit, TModule* module)
    : Scale((style & DragScaleStyle::kFarSide) != 0, origin, extraLength, 1, 2, orientation, maxPixelsPerRawUnit),
      TWindow(handle, module), m_id(id), m_aliased(true)
{
    Construct(style, backgroundColour);
}

void DragScale::Construct(uint32_t style, int backgroundColour)
{
    RegisterCursors();
    m_style = style;
    SetStyleFlags(static_cast<int32_t>(style));
    // The window-background style overrides the colour passed in.
    m_backgroundColour = (style & DragScaleStyle::kWindowBackground) ? kBackgroundWindow : backgroundColour;
    SharedHook& shared = Hook();
    // The first scale installs the hook; later ones only raise the count.
    if (!shared.hook)
        shared.hook = SetWindowsHookEx(WH_KEYBOARD, &DragScale::KeyboardHook);
    ++shared.scales;
    // Transparency is tested first, so an aliased scale with that style gets the transparent
    // painter too.
    if (style & DragScaleStyle::kTransparent)
        m_painter = std::make_unique<TransparentBackgroundPainter>(*this);
    else if (m_aliased)
        m_painter = std::make_unique<BackgroundPainter>(*this);
    else
        m_painter = std::make_unique<ColoredBackgroundPainter>(*this);
}

DragScale::~DragScale()
{
    SharedHook& shared = Hook();
    // Without this the hook would call ModifierChanged on a destroyed scale at the next key press.
    if (shared.hover == this)
        shared.hover = nullptr;
    // The last scale to go removes the hook, and clearing the handle lets a later scale install it
    // again.
    if (--shared.scales == 0 && shared.hook) {
        UnhookWindowsHookEx(shared.hook);
        shared.hook = nullptr;
    }
}

DragScale* DragScale::HoverScale() { return Hook().hover; }

bool DragScale::EnableWindow(bool enable)
{
    // Compared before the base call changes the state. A repaint is needed because Paint leaves
    // out the scale and its label while the window is disabled.
    if (enable != IsWindowEnabled())
        Invalidate(false);
    return TWindow::EnableWindow(enable);
}

// ---- range changes ----------------------------------------------------------------------

void DragScale::AfterRangeChange()
{
    if (IsCollapsed())
        return;
    // The old ticks belong to the old range; once they are cleared, HitZone computes new ones if
    // it finds none.
    ClearTicks();
    Redraw();
    m_painter->InvalidateRect(m_labelRect);
}

void DragScale::AutoScale()
{
    Scale::AutoScale();
    AfterRangeChange();
}

void DragScale::Invert()
{
    Scale::Invert();
    AfterRangeChange();
}

void DragScale::SetFullRange()
{
    Scale::SetFullRange();
    AfterRangeChange();
}

void DragScale::SetHalfRange()
{
    Scale::SetHalfRange();
    AfterRangeChange();
}

void DragScale::SetRange(double start, double end)
{
    // Both ends are snapped together before the base class sees them, so the stored range starts
    // from grid values that do not coincide.
    SnapPair(start, end);
    Scale::SetRange(start, end);
    AfterRangeChange();
}

void DragScale::SetSnap(double step, double origin)
{
    m_snapStep = step;
    m_snapOrigin = origin;
    // Setting the present range again moves it onto the new grid. A step of zero or less turns
    // snapping off, and the range then passes through SnapPair unchanged.
    SetRange(Start(), End());
}

void DragScale::SetLimits(double upper, double lower)
{
    // Limits beyond 1e20 either way are cut to that value, so the bounds used in drag arithmetic
    // stay finite.
    SetCheckBounds(std::min(upper, 1e20), std::max(lower, -1e20));
    double start = Start();
    double end = End();
    SnapPair(start, end);
    const double oldStart = Start();
    const double oldEnd = End();
    Scale::SetRange(start, end);
    // Limits that leave the range as it was cause no redraw.
    if (!IsCollapsed() && (Start() != oldStart || End() != oldEnd)) {
        ClearTicks();
        Redraw();
        m_painter->InvalidateRect(m_grabArea);
    }
}

void DragScale::SetLabelText(const Kel::String& text)
{
    m_labelText = text;
    if (GetHandle())
        m_painter->InvalidateRect(m_labelRect);
}

int DragScale::SetColourSwatch(bool show, TColor colour)
{
    m_showSwatch = show;
    // Hiding the swatch keeps the earlier colour. This method requests no repaint itself.
    if (show)
        m_swatchColour = colour;
    return 0;
}

int DragScale::PreferredWidth(bool vertical) const
{
    // Only a vertical scale has a preferred width; a horizontal one answers 0.
    return vertical ? GetSharedLabelWidth(true) + GetMinimumWidth() : 0;
}

int DragScale::PreferredWidthForDigits(int digits) const { return GetExtentForDigits(digits) + GetMinimumWidth(); }

void DragScale::InvalidateScale()
{
    m_painter->InvalidateRect(m_labelRect);
    m_painter->InvalidateRect(m_scaleRect);
}

// ---- snapping ---------------------------------------------------------------------------

double DragScale::HardSnap(double value) const
{
    const double s = m_snapStep;
    if (!(s > 0))
        return value;
    // Rounds to the nearest grid value, halves upwards. With step 5 and origin 0, 7.4 gives
    // floor(9.9 / 5) * 5 = 5, while 7.5 gives 10 and -7.5 gives -5.
    return std::floor((s / 2 + value - m_snapOrigin) / s) * s + m_snapOrigin;
}

double DragScale::SoftSnap(double value) const
{
    // With step 10, origin 0 and 2 pixels per unit, 23 has remainder 3, which is 6 pixels, and
    // becomes 20; 27 has remainder 7, more than half a step, and stays. Likewise -23 becomes -20.
    const double s = m_snapStep;
    if (!(s > 0))
        return value;
    // The remainder keeps the sign of the distance from the origin: a value snaps only to the
    // grid line it passed, and only when that lies under half a step and 10 pixels away.
    const double r = std::fmod(value - m_snapOrigin, s);
    if (std::fabs(r) < s / 2 && std::fabs(r) * std::fabs(PixelsPerUnit()) < kSoftSnapPixels)
        return value - r;
    return value;
}

// Keeps a dragged end at least one step from the fixed end, so snapping cannot close the range.
// With step 10 and the other end at 50, 56 becomes 60, 47 becomes 40, and 50 itself goes up to 60.
double DragScale::KeepAway(double value, double other) const
{
    const double s = m_snapStep;
    if (!(s > 0) || std::fabs(value - other) >= s)
        return value;
    return value >= other ? other + s : other - s;
}

void DragScale::SnapPair(double& start, double& end) const
{
    const double s = m_snapStep;
    if (!(s > 0))
        return;
    const double snappedStart = HardSnap(start);
    const double snappedEnd = HardSnap(end);
    // Snapped values lie a whole number of steps apart, so half a step separates "same grid value"
    // from "different" without tripping over rounding errors.
    if (std::fabs(snappedStart - snappedEnd) >= s / 2) {
        start = snappedStart;
        end = snappedEnd;
        return;
    }
    // Too close: the end that moved less stays, the other goes one step away from it.
    const double direction = start >= end ? 1 : -1;
    // With step 10, a range from 12 to 14 snaps to 10 and 10. The start moved 2 and the end 4, so
    // the start stays at 10 and the end becomes 20. The direction keeps an inverted range
    // inverted; equal ends count as start above end.
    if (std::fabs(snappedStart - start) <= std::fabs(snappedEnd - end)) {
        start = snappedStart;
        end = snappedStart - direction * s;
    } else {
        end = snappedEnd;
        start = snappedEnd + direction * s;
    }
}

// ---- layout and hit zones ---------------------------------------------------------------

void DragScale::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    // A scale with its own window fills the client area; an aliased one keeps the rectangle given
    // to SetRect.
    if (!m_aliased)
        SetRect(GetClientRect());
}

// Splits the rectangle into the strip that can be grabbed and the strip for the label. If a
// vertical near-side scale is 60 wide and needs a minimum of 20, the left 40 pixels can be grabbed
// and the right 20 hold the label; on the far side the order is mirrored. A rectangle below the
// minimum leaves a grab strip of width 0.
void DragScale::SetRect(const TRect& rect)
{
    const TSize size = rect.Size();
    m_scaleRect = rect;
    m_minimumWidth = GetMinimumWidth();
    m_labelBand[0] = rect.top;
    m_labelBand[1] = rect.bottom;
    // The base class works from a zero origin. Mouse points therefore have m_scaleRect's corner
    // subtracted before HitZone, and Paint draws into a bitmap of its own.
    Scale::SetRect(TRect(0, 0, size.cx, size.cy));
    if (IsVertical()) {
        m_grabZoneWidth = std::max(0, static_cast<int32_t>(size.cx) - m_minimumWidth);
        m_grabArea = FarSide() ? TRect(rect.right - m_grabZoneWidth, rect.top, rect.right, rect.bottom)
                               : TRect(rect.left, rect.top, rect.left + m_grabZoneWidth, rect.bottom);
        m_labelRect = FarSide() ? TRect(rect.left, rect.top, m_grabArea.left, rect.bottom)
                                : TRect(m_grabArea.right, rect.top, rect.right, rect.bottom);
        if (m_aliased) {
            // For an aliased scale the label area reaches half a label past both ends, rounded up:
            // a label size of 11 adds 6 pixels at each.
            const int half = (LabelSize() + 1) / 2;
            m_labelRect.top -= half;
            m_labelRect.bottom += half;
        }
    } else {
        m_grabZoneWidth = std::max(0, static_cast<int32_t>(size.cy) - m_minimumWidth);
        m_grabArea = FarSide() ? TRect(rect.left, rect.bottom - m_grabZoneWidth, rect.right, rect.bottom)
                               : TRect(rect.left, rect.top, rect.right, rect.top + m_grabZoneWidth);
        m_labelRect = FarSide() ? TRect(rect.left, rect.top, rect.right, m_grabArea.top)
                                : TRect(rect.left, m_grabArea.bottom, rect.right, rect.bottom);
    }
    if (!IsCollapsed()) {
        ClearTicks();
        Redraw();
    }
}

// Finds the drag zone for a point relative to the scale's corner. The value to hold under the
// mouse goes to grabValue, which may be null and is left untouched when the answer is kNone.
int DragScale::HitZone(const TPoint& point, double* grabValue) const
{
    if (IsCollapsed())
        return DragZone::kNone;
    // The ticks of the last layout; a range change since then clears them.
    if (MajorTicks().empty())
        const_cast<DragScale*>(this)->ComputeTicks();
    if (MajorTicks().empty())
        return DragZone::kNone;
    const bool vertical = IsVertical();
    const int along = vertical ? point.y : point.x;
    const int across = vertical ? point.x : point.y;
    const int extent = vertical ? m_scaleRect.Width() : m_scaleRect.Height();
    const int distance = FarSide() ? extent - across : across;
    std::vector<int32_t> ticks(MajorTicks());
    // Ticks may run in either direction, and both the range test and the binary search below need
    // them ascending.
    std::sort(ticks.begin(), ticks.end());
    // Only the stretch between the outermost ticks reacts. This also guarantees that lower_bound
    // finds a tick, so it can be dereferenced.
    if (along < ticks.front() || along > ticks.back() || distance < 0 || distance > m_grabZoneWidth)
        return DragZone::kNone;
    const bool styleStretch = (m_style & DragScaleStyle::kNoShift) && m_anchorMode == 1;
    // Inverse of the scale's mapping from value to pixel.
    auto valueAt = [this](double pixel) { return Start() + (pixel + Origin()) / PixelsPerUnit(); };
    // A modifier key or an anchor mode fixes the zone wherever the point lies. Control and Alt
    // pick opposite ends, and which end each means is swapped between vertical and horizontal
    // scales.
    if (styleStretch || m_modifier == kModifierControl || m_anchorMode == 2 || m_modifier == kModifierAlt ||
        m_modifier == kModifierShift) {
        if (grabValue)
            *grabValue = valueAt(along);
        if (styleStretch || m_modifier == kModifierControl)
            return vertical ? DragZone::kStart : DragZone::kEnd;
        if (m_anchorMode == 2 || m_modifier == kModifierAlt)
            return vertical ? DragZone::kEnd : DragZone::kStart;
        return DragZone::kShift;
    }
    // Takes the two ticks around the point. With ticks at 40 and 80 a quarter is 10: a point at 55
    // is in the middle part, so it shifts the range and grabs the value at pixel 60, while a point
    // at 45 grabs the tick at 40. On the first tick low and high are equal, which rules out a
    // shift.
    const auto after = std::lower_bound(ticks.begin(), ticks.end(), along);
    const int32_t high = *after;
    const int32_t low = after == ticks.begin() ? high : *(after - 1);
    const double quarter = (high - low) / 4.0;
    if (high > low && along - low > quarter && high - along > quarter) {
        if (grabValue)
            *grabValue = valueAt((low + high) / 2.0);
        if (!(m_style & DragScaleStyle::kNoShift))
            return DragZone::kShift;
    } else if (grabValue) {
        *grabValue = valueAt(along - low <= high - along ? low : high);
    }
    const int length = PixelLength();
    // For a length of 200 this is 90: points below 90 drag the start, those above 110 the end. In
    // between the zone stays undecided until MouseMove sees which way the mouse goes.
    const auto m = static_cast<int>(length * kMiddleFraction);
    if (along < m)
        return DragZone::kStart;
    if (along > length - m)
        return DragZone::kEnd;
    return DragZone::kUndecided;
}

// ---- cursor and keys ---------------------------------------------------------------------

bool DragScale::SetCursorFor(const TPoint& point)
{
    // The cursor chosen when the drag began stays, even if the mouse leaves its zone.
    if (m_dragging)
        return true;
    Hook().hover = this;
    // This test uses window coordinates, unlike HitZone. Outside the grab area the hover pointer
    // is dropped, so key changes no longer reach this scale, and false leaves the cursor to
    // others.
    if (!m_grabArea.Contains(point)) {
        Hook().hover = nullptr;
        return false;
    }
    const TPoint local(point.x - m_scaleRect.left, point.y - m_scaleRect.top);
    const int zone = IsCollapsed() ? DragZone::kNone : HitZone(local);
    if (zone == DragZone::kNone) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return true;
    }
    UINT id = kDragScaleCursorBase + static_cast<UINT>(zone);
    if (!IsVertical())
        id += 16;
    else if (FarSide())
        id += 8;
    SetCursor(LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(id)));
    return true;
}

void DragScale::ModifierChanged(int modifier)
{
    m_modifier = modifier;
    // Re-evaluates the last known mouse point, because a key press brings no coordinates; a
    // negative x is skipped.
    if (m_lastPoint.x >= 0)
        SetCursorFor(m_lastPoint);
}

LRESULT DragScale::KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    SharedHook& shared = Hook();
    const auto key = static_cast<int>(wParam);
    const auto flags = static_cast<uint32_t>(lParam);
    // Passes on first presses and releases but not auto-repeats, which arrive with bit 30 set and
    // bit 31 clear.
    if (code == HC_ACTION && (key == kModifierShift || key == kModifierControl || key == kModifierAlt) &&
        (!(flags & kKeyWasDown) || (flags & kKeyReleased)) && shared.hover) {
        shared.hover->ModifierChanged((flags & kKeyReleased) ? 0 : key);
    }
    // The key is handed on in any case, so the hook only observes it.
    return CallNextHookEx(shared.hook, code, wParam, lParam);
}

// ---- mouse --------------------------------------------------------------------------------

LRESULT DragScale::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == GetHandle() && !m_dragging) {
            // Reads the keys afresh, since they may have changed while no scale was under the
            // mouse and the hook had nobody to tell.
            m_modifier = ModifierNow();
            if (m_lastPoint.x >= 0 && SetCursorFor(m_lastPoint))
                return TRUE;
        }
        break;
    case WM_MOUSEMOVE:
        m_lastPoint = PointOf(lParam);
        if (m_dragging) {
            MouseMove(m_lastPoint);
            return 0;
        }
        SetCursorFor(m_lastPoint);
        break;
    case WM_LBUTTONDOWN: {
        const TPoint point = PointOf(lParam);
        m_lastPoint = point;
        // Clicks outside the scale's rectangle go on to the base class, which matters when the
        // rectangle covers just part of the window.
        if (m_dragging || m_scaleRect.Contains(point)) {
            ButtonDown(point);
            return 0;
        }
        break;
    }
    case WM_LBUTTONUP:
        if (m_dragging) {
            ButtonUp();
            return 0;
        }
        break;
    case WM_LBUTTONDBLCLK: {
        const TPoint point = PointOf(lParam);
        if (m_scaleRect.Contains(point)) {
            DoubleClick(point);
            return 0;
        }
        break;
    }
    default:
        break;
    }
    return TWindow::WindowProc(msg, wParam, lParam);
}

void DragScale::ButtonDown(const TPoint& point)
{
    if (IsCollapsed() || m_dragging)
        return;
    const TPoint local(point.x - m_scaleRect.left, point.y - m_scaleRect.top);
    double grab = 0;
    const int zone = HitZone(local, &grab);
    if (zone == DragZone::kNone)
        return;
    NotifyState(zone);
    m_dragZone = zone;
    m_dragValue = grab;
    // From here to m_dragUnitsPerPixel the state at the grab is frozen. MouseMove measures from it
    // rather than from the previous move, so rounding and soft snapping do not add up during a
    // drag.
    m_grabCoordinate = m_currentCoordinate = IsVertical() ? local.y : local.x;
    m_startPixelAtGrab = StartPixel();
    m_dragPixelsPerRawUnit = PixelsPerRawUnit();
    // Signed: negative when the start lies below the end, which MouseMove uses to choose the bound
    // for each end.
    m_dragSpan = Start() - End();
    m_dragCentre = (Start() + End()) / 2;
    m_dragUnitsPerPixel = UnitsPerPixel();
    m_dragging = true;
    // Capture keeps moves and the button release coming while the mouse is outside the window.
    SetCapture(GetHandle());
    m_painter->InvalidateRect(m_grabArea);
}

void DragScale::MouseMove(const TPoint& point)
{
    const TPoint local(point.x - m_scaleRect.left, point.y - m_scaleRect.top);
    const int coordinate = IsVertical() ? local.y : local.x;
    const int length = IsVertical() ? m_scaleRect.Height() : m_scaleRect.Width();
    // An eighth of the length plus one, 26 for 200 pixels. It keeps the divisor positive and
    // limits the stretch when the mouse reaches or passes the fixed end.
    const double minimum = length / 8 + 1;
    if (m_dragZone == DragZone::kUndecided) {
        if (coordinate == m_grabCoordinate)
            return;
        // The first real movement settles an undecided zone: towards lower coordinates it becomes
        // the start, otherwise the end. The range itself changes from the next move on.
        m_dragZone = coordinate < m_grabCoordinate ? DragZone::kStart : DragZone::kEnd;
        UINT id = kDragScaleCursorBase + static_cast<UINT>(m_dragZone) + (IsVertical() ? (FarSide() ? 8 : 0) : 16);
        SetCursor(LoadCursor(resource::ProgramModule(), MAKEINTRESOURCEW(id)));
        return;
    }
    const bool reversed = m_dragSpan < 0;
    const double maxPixels = MaxPixelsPerRawUnit();
    double start = Start();
    double end = End();
    // Gives the factor for the span, limited so that a raw unit never takes more than maxPixels.
    // With 2 pixels per raw unit at the grab, a maximum of 3, g = 100 and f = 200, the result
    // would be 4 pixels; f is cut to 150 and the span shrinks to two thirds instead of half.
    auto clampedRatio = [&](double g, double f) {
        const double scaled = f / g * m_dragPixelsPerRawUnit;
        if (std::fabs(scaled) > maxPixels)
            f = maxPixels * g / std::fabs(m_dragPixelsPerRawUnit);
        return g / f;
    };
    if (m_dragZone == DragZone::kStart) {
        // The end stays put and the grabbed value follows the mouse. For a range of 100 to 0 over
        // 200 pixels, dragging from 40 to 80 gives g = 160 and f = 120, so the start becomes
        // 133.3; the value 80, formerly at pixel 40, is now at 80.
        const double g = std::max(length - m_grabCoordinate, 1);
        const double f = std::max<double>(length - coordinate, minimum);
        start = end + m_dragSpan * clampedRatio(g, f);
        start = reversed ? std::max(start, CheckLower()) : std::min(start, CheckUpper());
        // KeepAway comes last because the soft snap could put the start on the fixed end.
        start = KeepAway(SoftSnap(start), end);
    } else if (m_dragZone == DragZone::kEnd) {
        // Mirror case: the start is fixed, so distances are measured from coordinate 0.
        const double g = std::max(m_grabCoordinate, 1);
        const double f = std::max<double>(coordinate, minimum);
        end = start - m_dragSpan * clampedRatio(g, f);
        end = reversed ? std::min(end, CheckUpper()) : std::max(end, CheckLower());
        end = KeepAway(SoftSnap(end), start);
    } else if (m_dragZone == DragZone::kShift) {
        const double delta = (m_grabCoordinate - coordinate) * m_dragUnitsPerPixel;
        start = m_dragCentre + m_dragSpan / 2 + delta;
        end = m_dragCentre - m_dragSpan / 2 + delta;
        const double high = std::max(start, end);
        const double low = std::min(start, end);
        // Both ends move back by the overshoot, so the range stops at the bound without shrinking:
        // with an upper bound of 100, 70 to 120 becomes 50 to 100.
        if (high > CheckUpper()) {
            start -= high - CheckUpper();
            end -= high - CheckUpper();
        } else if (low < CheckLower()) {
            start += CheckLower() - low;
            end += CheckLower() - low;
        }
        start = SoftSnap(start);
        end = SoftSnap(end);
    } else {
        return;
    }
    SetRangeAndLayout(start, end);
    DeriveRawMapping();
    m_painter->InvalidateRect(m_grabArea);
    m_currentCoordinate = coordinate;
}

void DragScale::ButtonUp()
{
    m_dragging = false;
    ReleaseCapture();
    double start = HardSnap(Start());
    double end = HardSnap(End());
    // If both ends round to one grid value the range would be empty, so the unsnapped range is
    // kept. With step 50 and origin 0, 10 and 20 both give 0.
    if (start == end)
        start = Start(), end = End();
    SetRangeAndLayout(start, end);
    DeriveRawMapping();
    m_painter->InvalidateRect(m_grabArea);
    // Compares the mapping with the one saved at the grab, so it must follow DeriveRawMapping; a
    // drag that ends where it began skips the full redraw.
    if (StartPixel() != m_startPixelAtGrab || PixelsPerRawUnit() != m_dragPixelsPerRawUnit) {
        ClearTicks();
        Redraw();
    }
    // A click without movement is reported too, and its zone may still be kUndecided.
    NotifyEvent(m_dragZone);
}

void DragScale::DoubleClick(const TPoint&)
{
    if (IsCollapsed())
        return;
    // Modes above the positive one count as positive, which keeps the cycle within three values.
    const int current = std::min(Mode(), kScaleModePositive);
    auto offered = [this](int mode) {
        switch (mode) {
        case kScaleModeBipolar:
            // Bipolar stays available when it is the default, even if the style also excludes it.
            return !(m_style & DragScaleStyle::kNoBipolar) || (m_style & DragScaleStyle::kBipolarIsDefault);
        case kScaleModeAuto:
            return (m_style & DragScaleStyle::kAutoOffered) != 0;
        default:
            return !(m_style & DragScaleStyle::kNoPositive);
        }
    };
    int chosen = -1;
    // Tries the modes after the current one in turn; the third step comes back to the current
    // mode, so if that alone is offered it is applied again.
    for (int step = 1; step <= 3; ++step) {
        const int mode = (current + step) % 3;
        if (offered(mode)) {
            chosen = mode;
            break;
        }
    }
    if (chosen < 0)
        return;
    switch (chosen) {
    case kScaleModeBipolar:
        SetFullRange();
        NotifyEvent(kDragScaleEventBipolar);
        break;
    case kScaleModeAuto:
        AutoScaleAndNotify();
        NotifyEvent(kDragScaleEventAuto);
        break;
    default:
        SetHalfRange();
        NotifyEvent(kDragScaleEventPositive);
        break;
    }
}

// ---- painting ------------------------------------------------------------------------------

void DragScale::Paint(TDC& dc, bool, TRect&)
{
    if (IsCollapsed())
        return;
    const bool enabledLook = IsWindowEnabled() && m_enabledLook;
    const int width = m_scaleRect.Width();
    const int height = m_scaleRect.Height();
    // The scale is drawn as a one-bit mask in which white means background, so the painters can
    // put it over any backdrop.
    TMemoryDC mono;
    const TBitmap bits(width, height, 1, 1, nullptr);
    mono.SelectObject(bits);
    mono.FillRect(TRect(0, 0, width, height), TBrush(TColor::White));
    if (enabledLook) {
        mono.SetTextColor(TColor::Black);
        mono.SetBkColor(TColor::White);
        mono.SetBkMode(TRANSPARENT);
        Draw(&mono, false);
    }
    // A disabled scale gets its background here and nothing more than an optional frame.
    if (!enabledLook || !(m_style & DragScaleStyle::kTransparent))
        m_painter->EraseBackground(dc, m_scaleRect, m_scaleRect.TopLeft());
    if (enabledLook) {
        dc.SelectObject(TBrush(TColor::Black));
        const TColor text = dc.SetTextColor(TColor::Black);
        const TColor back = dc.SetBkColor(TColor::White);
        m_painter->Compose(dc, mono, m_scaleRect, TPoint(0, 0));
        dc.SetTextColor(text);
        dc.SetBkColor(back);
        dc.RestoreBrush();
        // Drawn after Compose, since the transparent painter's copy would cover it.
        DrawLabel(dc);
    }
    if (m_style & DragScaleStyle::kFrame)
        dc.FrameRect(m_scaleRect, TBrush(TColor(GetSysColor(COLOR_BTNSHADOW))));
    // The bitmap must leave the DC first: bits is destroyed before mono, and GDI does not delete a
    // bitmap that is still selected.
    mono.RestoreBitmap();
}

void DragScale::DrawLabel(TDC& dc)
{
    Kel::String text;
    if (m_showUnits) {
        text = Units();
        if (!m_labelText.IsEmpty()) {
            text += u" (";
            text += m_labelText;
            text += u")";
        }
    } else {
        text = m_labelText;
    }
    // Longer labels are cut, and with nothing to write the swatch is omitted as well.
    const int count = std::min(text.Length(), kLabelMaxChars);
    if (count <= 0)
        return;
    const bool vertical = IsVertical();
    const TFont& font = vertical ? (FarSide() ? RisingFont() : FallingFont()) : HorizontalFont();
    dc.SelectObject(font);
    const int mode = dc.SetBkMode(TRANSPARENT);
    const UINT align = dc.SetTextAlign(TA_BOTTOM | TA_CENTER);
    const TSize extent = dc.GetTextExtent(text.c_str(), count);
    if (vertical) {
        const int middle = (m_labelBand[0] + m_labelBand[1]) / 2;
        // The reference point is the bottom of the text. Rising text has its bottom on the right
        // and extends left from x, falling text extends right, so each offset leaves room for one
        // label size.
        const int x = FarSide() ? m_scaleRect.left + LabelSize() + 3 : m_scaleRect.right - LabelSize() - 2;
        dc.TextOut(x, middle, text.c_str(), count);
        // Two thirds of the label size, so 12 gives 8; a swatch of one pixel or less is not drawn.
        const int swatchLength = LabelSize() * 2 / 3;
        if (m_showSwatch && swatchLength > 1) {
            // Next to the end of the text along the band, kept inside it.
            const int textEnd = FarSide() ? middle - extent.cx / 2 - 2 : middle + extent.cx / 2 + 2;
            int top = FarSide() ? textEnd - swatchLength : textEnd;
            // The inner max keeps the upper limit from falling below the lower one in a band
            // shorter than the swatch, which std::clamp does not allow.
            top = std::clamp(top, m_labelBand[0], std::max(m_labelBand[0], m_labelBand[1] - swatchLength));
            const int left = FarSide() ? x - LabelSize() : x;
            dc.FillRect(TRect(left, top, left + LabelSize(), top + swatchLength), TBrush(m_swatchColour));
        }
    } else {
        dc.TextOut(m_scaleRect.left + m_scaleRect.Width() / 2, m_scaleRect.bottom - 2, text.c_str(), count);
    }
    dc.SetTextAlign(align);
    dc.SetBkMode(mode);
    dc.RestoreFont();
}

} // namespace Kymar
