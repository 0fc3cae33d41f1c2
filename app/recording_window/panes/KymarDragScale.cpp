/*
 * Adds a units scaling to the mouse-driven scale and, in the control variant, a menu button and a
 * pair of expand and shrink buttons. Style bits decide at construction which controls exist, and
 * SetRect places them. Button and menu commands arrive in WindowProc, which hands them to a method
 * that changes the range and then calls NotifyEvent, so that derived classes can react to the new
 * range. The scaling takes a separate path: it is stored in the Scale base and only the affected
 * areas are invalidated.
 */
#include "app/recording_window/panes/KymarDragScale.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "app/shell/ScaleRange.h"
#include "controls/buttons/PopupMenu.h"
#include "platform/resource/Module.h"
#include "platform/resource/Resource.h"
#include "platform/ui/Accelerator.h"
#include "platform/ui/CommandEnabler.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/gadgets/UIPart.h"

namespace Kymar {

namespace {

constexpr resource::StringResource kDragScaleTexts[] = {
    {kIdsScaleBipolar, u"Bipolar"},
    {kIdsScaleDefault, u"Default"},
};

// The program's module as a window module, for the menu resource of the menu button.
TModule& ScaleModule()
{
    // Both statics are initialised on the first call, so the menu template is added once however
    // many scales are built, and before the module is handed to a caller.
    static TModule module(u"");
    static const bool registered = [] {
        MenuTemplate menu;
        MenuItemTemplate popup;
        popup.flags = MF_POPUP;
        popup.items = {
            {MF_STRING, kCmScaleAuto, u"Automatic scale", {}},
            {MF_STRING, kCmScalePositive, u"Positive data only", {}},
            {MF_STRING, kCmScaleBipolar, u"Bipolar", {}},
            {MF_STRING, kCmScaleInvert, u"Invert scale and data", {}},
            {MF_STRING, kCmScaleSettings, u"Scale settings...", {}},
        };
        menu.items.push_back(std::move(popup));
        AddMenuTemplate(resource::ProgramModule(), TResId(int(kDragScaleMenu)), std::move(menu));
        return true;
    }();
    (void)registered;
    return module;
}

const Kel::String& ScaleText(UINT id)
{
    // The string table is registered before the two strings naming its ids are constructed; keep
    // this order of the statics. An id other than kIdsScaleDefault yields the bipolar text.
    static const resource::StringTableRegistration registration(resource::ProgramModule(), LANG_NEUTRAL,
                                                                std::span(kDragScaleTexts));
    static const Kel::String bipolar(resource::ProgramModule(), kIdsScaleBipolar, true);
    static const Kel::String standard(resource::ProgramModule(), kIdsScaleDefault, true);
    return id == kIdsScaleDefault ? standard : bipolar;
}

// The glyphs: arrows pointing apart (the data grow) or together (the data shrink).
void DrawScaleGlyph(TDC& dc, const TRect& area, TColor ink, bool expand, bool vertical)
{
    const TPen pen(ink);
    dc.SelectObject(pen);
    const int cx = (area.left + area.right) / 2;
    const int cy = (area.top + area.bottom) / 2;
    for (int side : {-1, 1}) {
        for (int i = 0; i < 3; ++i) {
            // Arrow heads: three lines getting shorter toward the tip.
            const int tip = expand ? 5 : 1;
            // When expanding, i = 0, 1, 2 gives distances 5, 4, 3 from the centre with lines of 1,
            // 3 and 5 pixels, so the tip points outward. When shrinking, the distances are 1, 2, 3
            // and the tip points inward. LineTo leaves out its end pixel, hence the + 1 below.
            const int along = side * (expand ? tip - i : tip + i);
            if (vertical) {
                dc.MoveTo(cx - i, cy + along);
                dc.LineTo(cx + i + 1, cy + along);
            } else {
                dc.MoveTo(cx + along, cy - i);
                dc.LineTo(cx + along, cy + i + 1);
            }
        }
    }
    // The pen is a local object, so it has to leave the device context before it is destroyed.
    dc.RestorePen();
}

} // namespace

bool operator==(const ScaleScaling& a, const ScaleScaling& b)
{
    // The factors and offsets are compared exactly, without a tolerance, so the smallest
    // difference counts as a new scaling.
    return a.factor == b.factor && a.offset == b.offset && a.units == b.units;
}

// ---- KymarDragScale --------------------------------------------------------------------------

KymarDragScale::KymarDragScale(TWindow* parent, int id, int origin, int extraLength, uint32_t style,
                               int backgroundColour, int orientation, double maxPixelsPerRawUnit, TModule* module)
    : DragScale(parent, id, origin, extraLength, style, backgroundColour, orientation, maxPixelsPerRawUnit, module)
{
    // The qualified call goes straight to Scale and passes over ApplyScaling, so nothing is
    // invalidated while the object is still being constructed.
    Scale::SetScaling(ScaleScaling(nullptr));
}

KymarDragScale::KymarDragScale(HWND handle, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                               int orientation, double maxPixelsPerRawUnit, TModule* module)
    : DragScale(handle, id, origin, extraLength, style, backgroundColour, orientation, maxPixelsPerRawUnit, module)
{
    Scale::SetScaling(ScaleScaling(nullptr));
}

void KymarDragScale::ApplyScaling(const ScaleScaling& scaling)
{
    // The scaling is stored before the collapsed test, so a collapsed scale still has the right
    // one when it is opened again; only the invalidation is skipped.
    Scale::SetScaling(scaling);
    if (IsCollapsed())
        return;
    Painter().InvalidateRect(LabelRect());
    Painter().InvalidateRect(GrabArea());
}

void KymarDragScale::ApplyScalingIfDifferent(const ScaleScaling& scaling)
{
    // Scale hands out its scaling only in parts here, so they are gathered into one value for the
    // comparison. An equal scaling causes no invalidation, which lets callers repeat the call
    // freely.
    ScaleScaling held;
    held.factor = Factor();
    held.offset = Offset();
    held.units = Units();
    if (!(held == scaling))
        ApplyScaling(scaling);
}

// ---- ButtonGadgetWithStyle --------------------------------------------------------------------

ButtonGadgetWithStyle::ButtonGadgetWithStyle(TResId glyph, int id, uint32_t style)
    : SizableButtonGadget(std::move(glyph), id, Command, true), m_style(style)
{
    SetBorderStyle(Raised);
}

void ButtonGadgetWithStyle::PaintBorder(TDC& dc)
{
    // The frame starts at 0, 0 because a gadget paints in its own coordinates and not in those of
    // the bar. The flat look fills the whole area, so Paint must call this before it draws the
    // glyph.
    const TRect frame(0, 0, GetBounds().Width(), GetBounds().Height());
    if (m_style & kFlat) {
        dc.FillRect(frame, TBrush(TColor(GetSysColor(COLOR_WINDOW))));
        dc.FrameRect(frame, TBrush(TColor::Black));
        return;
    }
    if (m_borderKind != kBorderKindButton) {
        SizableButtonGadget::PaintBorder(dc);
        return;
    }
    // An indeterminate button looks pressed as well. The border style is set again on each paint,
    // so it follows the state without help from the code that changes it.
    const bool recessed = m_pressed || m_state == Indeterminate;
    SetBorderStyle(recessed ? Recessed : Raised);
    TUIBorder(frame, recessed ? TUIBorder::Recessed : TUIBorder::Embossed).Paint(dc);
}

void ButtonGadgetWithStyle::Paint(TDC& dc)
{
    if (!(m_style & kFlat)) {
        SizableButtonGadget::Paint(dc);
        return;
    }
    PaintBorder(dc);
    // The cels are built at the first flat paint, and this must come before m_celSize is used for
    // centring below.
    if (!m_haveCels)
        BuildCelArray();
    const TRect inner(1, 1, GetBounds().Width() - 1, GetBounds().Height() - 1);
    // A pressed glyph moves one pixel right and down. In a button 17 pixels wide the inner width
    // is 15, so a glyph of 11 starts at 1 + (15 - 11) / 2 = 3, or at 4 when pressed.
    const int shift = m_pressed ? 1 : 0;
    const int x = inner.left + (inner.Width() - m_celSize.cx) / 2 + shift;
    const int y = inner.top + (inner.Height() - m_celSize.cy) / 2 + shift;
    TUIFace::TPicture picture(m_painter);
    if (picture && m_celSize.cx > 0 && m_celSize.cy > 0) {
        const TUIFace face(TRect(TPoint(0, 0), m_celSize), picture, TColor(GetSysColor(COLOR_WINDOW)));
        face.Paint(dc, TPoint(x, y), GetEnabled() ? TUIFace::Normal : TUIFace::Disabled, false, false);
    }
}

// ---- DragScaleControl ------------------------------------------------------------------------

DragScaleControl::DragScaleControl(TWindow* parent, int id, int origin, int extraLength, uint32_t style,
                                   int backgroundColour, int orientation, double maxPixelsPerRawUnit, TModule* module)
    : KymarDragScale(parent, id, origin, extraLength, style, backgroundColour, orientation, maxPixelsPerRawUnit,
                     module)
{
    BuildControls(style, false);
}

DragScaleControl::DragScaleControl(HWND handle, int id, int origin, int extraLength, uint32_t style,
                                   int backgroundColour, int orientation, double maxPixelsPerRawUnit, TModule* module)
    : KymarDragScale(handle, id, origin, extraLength, style, backgroundColour, orientation, maxPixelsPerRawUnit,
                     module)
{
    BuildControls(style, true);
}

DragScaleControl::~DragScaleControl()
{
    // The controls' windows go before the scale's own.
    m_buttonBar.reset();
    m_menuButton.reset();
}

int DragScaleControl::ExpandButtonId() const
{
    // The id carries the layout: the offset is 0 or 2 for the direction plus 0 or 4 for the side,
    // and the shrink button takes the next id. A horizontal far-side scale thus uses offsets 6 and
    // 7. WindowProc reads these bits back, which needs a first id whose low three bits are clear.
    return kDragScaleFirstButton + (Scale::IsVertical() ? 0 : 2) + (FarSide() ? 4 : 0);
}

void DragScaleControl::BuildControls(uint32_t style, bool aliased)
{
    constexpr uint32_t kNothingOffered = DragScaleStyle::kNoPositive | DragScaleStyle::kNoInvert |
                                         DragScaleStyle::kNoBipolar | DragScaleStyle::kNoShift;
    // The menu button is left out when all four refusal bits are set and automatic scaling is not
    // offered. One missing refusal is enough to keep it.
    const bool nothingLeft = (style & kNothingOffered) == kNothingOffered && !(style & DragScaleStyle::kAutoOffered);
    if (!(style & DragScaleStyle::kNoMenuButton) && !nothingLeft) {
        uint32_t menuStyle = 0;
        if (style & DragScaleStyle::kFlatControls)
            menuStyle |= PopupMenu::kFlat;
        m_menuButton = std::make_unique<PopupMenu>(this, kDragScaleMenuButtonId, 0, 0, kDragScaleMenuButtonSize,
                                                   kDragScaleMenuButtonSize, TResId(int(kDragScaleMenu)), nullptr,
                                                   this, menuStyle, &ScaleModule());
        UpdateMenu(style);
        // An aliased scale already has its window, so the child window is created at once. For a
        // new scale the child is only constructed here, as its parent has no handle yet.
        if (aliased)
            m_menuButton->Create();
    }
    if (style & DragScaleStyle::kExpandShrinkButtons) {
        const bool vertical = Scale::IsVertical();
        auto bar = std::make_unique<Kel::NoBkgndEraseGadgetWindow>(
            this, vertical ? TGadgetWindow::Vertical : TGadgetWindow::Horizontal, new TGadgetWindowFont(8));
        bar->SetShrinkWrap(true, true);
        const int first = ExpandButtonId();
        const uint32_t buttonStyle = (style & DragScaleStyle::kFlatControls) ? ButtonGadgetWithStyle::kFlat : 0;
        m_expand = new ButtonGadgetWithStyle(TResId(u"DragScaleExpand"), first, buttonStyle);
        m_shrink = new ButtonGadgetWithStyle(TResId(u"DragScaleShrink"), first + 1, buttonStyle);
        // The painters capture the direction by value, so the arrows keep the one the scale had
        // when it was built.
        m_expand->SetGlyphPainter([vertical](TDC& dc, const TRect& area, TColor ink) {
            DrawScaleGlyph(dc, area, ink, true, vertical);
        }, TSize(11, 11));
        m_shrink->SetGlyphPainter([vertical](TDC& dc, const TRect& area, TColor ink) {
            DrawScaleGlyph(dc, area, ink, false, vertical);
        }, TSize(11, 11));
        m_expand->SetShrinkWrap(true, true);
        m_shrink->SetShrinkWrap(true, true);
        // Expand ends up on top in a vertical bar and on the right in a horizontal one. Inserting
        // hands the gadgets to the bar, so m_expand and m_shrink are plain pointers that must not
        // be used after the bar is gone.
        if (vertical) {
            bar->Insert(*m_expand);
            bar->Insert(*m_shrink);
        } else {
            bar->Insert(*m_shrink);
            bar->Insert(*m_expand);
        }
        m_buttonBar = std::move(bar);
        if (aliased)
            static_cast<TWindow&>(*m_buttonBar).Create();
    }
}

int DragScaleControl::PreferredControlWidth() { return GetSharedLabelWidth(true) + 18; }

void DragScaleControl::UpdateMenu(uint32_t style)
{
    if (!m_menuButton)
        return;
    HMENU menu = m_menuButton->GetPopupMenu();
    if (!menu)
        return;
    // The entry changes its text but keeps its command, so MenuCommand treats both wordings alike.
    // ModifyMenu also replaces the state of the entry, so the enabling has to follow it.
    const bool bipolarIsDefault = (style & DragScaleStyle::kBipolarIsDefault) != 0;
    ::ModifyMenu(menu, kCmScaleBipolar, MF_BYCOMMAND | MF_STRING, kCmScaleBipolar,
                 ScaleText(bipolarIsDefault ? kIdsScaleDefault : kIdsScaleBipolar).c_str());
    auto enable = [menu](UINT command, bool enabled) {
        ::EnableMenuItem(menu, command, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
    };
    // Automatic scaling is grey unless a bit offers it, while the others are available unless a
    // bit refuses them. Bipolar stays available despite a refusal when it serves as the default.
    enable(kCmScaleAuto, (style & DragScaleStyle::kAutoOffered) != 0);
    enable(kCmScalePositive, !(style & DragScaleStyle::kNoPositive));
    enable(kCmScaleInvert, !(style & DragScaleStyle::kNoInvert));
    enable(kCmScaleBipolar, !(style & DragScaleStyle::kNoBipolar) || bipolarIsDefault);
    enable(kCmScaleSettings, !(style & DragScaleStyle::kNoShift));
}

void DragScaleControl::InitMenuPopup()
{
    HMENU menu = m_menuButton ? m_menuButton->GetPopupMenu() : nullptr;
    if (!menu)
        return;
    // Pixel rows count downward, so an upright vertical scale has a negative factor: 100 at row 0
    // and 0 at row 200 give -2 pixels per unit and no check mark. A horizontal scale has the
    // opposite sign.
    const bool inverted = Scale::IsVertical() ? PixelsPerRawUnit() > 0 : PixelsPerRawUnit() < 0;
    ::CheckMenuItem(menu, kCmScaleInvert, MF_BYCOMMAND | (inverted ? MF_CHECKED : MF_UNCHECKED));
    ::EnableMenuItem(menu, kCmScaleInvert,
                     MF_BYCOMMAND | ((Style() & DragScaleStyle::kNoInvert) ? MF_GRAYED : MF_ENABLED));
}

bool DragScaleControl::EnableWindow(bool enable)
{
    // The menu button is a window of its own and can be switched only once it has a handle; the
    // two gadgets have no window and just take a flag.
    if (m_menuButton && m_menuButton->GetHandle())
        m_menuButton->EnableWindow(enable);
    if (m_expand)
        m_expand->SetEnabled(enable);
    if (m_shrink)
        m_shrink->SetEnabled(enable);
    return DragScale::EnableWindow(enable);
}

void DragScaleControl::SetScaling(IUnitsConversion* conversion)
{
    m_sharedScaling = Kel::COMPtr<IUnitsConversion>(conversion);
    ApplyScaling(ScaleScaling(conversion));
}

bool DragScaleControl::SetScalingIfChanged(IUnitsConversion* conversion)
{
    // The comparison is by object and not by content: a conversion that was altered in place
    // counts as unchanged and needs a direct call of SetScaling.
    if (conversion == m_sharedScaling.get())
        return false;
    SetScaling(conversion);
    return true;
}

void DragScaleControl::AutoScaleAndNotify()
{
    // Scale's version is called directly, passing over the DragScale override, and the event is
    // added, which the inherited AutoScaleAndNotify does not send.
    Scale::AutoScale();
    NotifyEvent(kDragScaleEventAuto);
}

int DragScaleControl::GetEffectiveAnchorMode() const
{
    // A held key overrides the stored mode for this call only, and Ctrl wins over Alt. Mode 1
    // keeps v[1] in place, mode 2 keeps v[0], and other modes keep the centre.
    if (GetKeyState(VK_CONTROL) < 0)
        return 1;
    if (GetKeyState(VK_MENU) < 0)
        return 2;
    return AnchorMode();
}

void DragScaleControl::ShrinkData()
{
    double v[2] = {0, 0};
    GetRange(v);
    double d = v[0] - v[1];
    // With snapping on, the span is widened by a tenth of a step in its own direction: a step of
    // 10 turns 100 into 101. A span of zero counts as positive, so it can still grow.
    if (SnapStep() > 0)
        d += std::copysign(0.1 * SnapStep(), d);
    // The range doubles, which makes the data look smaller. Without snapping, 100 to 0 becomes 200
    // to 0 in mode 1, 100 to -100 in mode 2, and 150 to -50 around the centre.
    switch (GetEffectiveAnchorMode()) {
    case 1:
        v[0] = v[1] + 2 * d;
        break;
    case 2:
        v[1] = v[0] - 2 * d;
        break;
    default: {
        const double c = (v[0] + v[1]) / 2;
        v[0] = c + d;
        v[1] = c - d;
        break;
    }
    }
    SetRangeOriented(v);
    NotifyEvent(kDragScaleEventShrink);
}

void DragScaleControl::ExpandData()
{
    double v[2] = {0, 0};
    GetRange(v);
    const double d = v[0] - v[1];
    const double h = d / 2;
    // The range halves: 100 to 0 becomes 50 to 0 in mode 1, 100 to 50 in mode 2, and 75 to 25
    // around the centre. The sign of d is kept, so 0 to 100 becomes 25 to 75 and stays inverted.
    switch (GetEffectiveAnchorMode()) {
    case 1:
        v[0] = v[1] + h;
        break;
    case 2:
        v[1] = v[0] - h;
        break;
    default: {
        const double c = (v[0] + v[1]) / 2;
        v[0] = c + d / 4;
        v[1] = c - d / 4;
        break;
    }
    }
    SetRangeOriented(v);
    NotifyEvent(kDragScaleEventExpand);
}

void DragScaleControl::RunRangeDialog()
{
    ScaleRange dialog(this);
    dialog.Execute();
    // The result of Execute is not looked at, so the event is sent however the dialog ends.
    NotifyEvent(kDragScaleEventRangeDialog);
}

void DragScaleControl::MenuCommand(UINT command)
{
    // The range is changed before the event goes out, so a receiver that reads it gets the new
    // ends. The automatic and settings entries notify inside the methods they call.
    switch (command) {
    case kCmScaleAuto:
        AutoScaleAndNotify();
        break;
    case kCmScalePositive:
        SetHalfRange();
        NotifyEvent(kDragScaleEventPositive);
        break;
    case kCmScaleBipolar:
        SetFullRange();
        NotifyEvent(kDragScaleEventBipolar);
        break;
    case kCmScaleInvert:
        Invert();
        NotifyEvent(kDragScaleEventInvert);
        break;
    case kCmScaleSettings:
        RunRangeDialog();
        break;
    default:
        break;
    }
}

void DragScaleControl::EvCommandEnable(TCommandEnabler& enabler)
{
    const UINT id = enabler.GetId();
    // The two buttons follow the enabled state of the scale's window, and a scale without a handle
    // disables them. Other ids go to the base class.
    if (m_buttonBar && (int(id) == ExpandButtonId() || int(id) == ExpandButtonId() + 1)) {
        enabler.Enable(GetHandle() && ::IsWindowEnabled(GetHandle()));
        return;
    }
    DragScale::EvCommandEnable(enabler);
}

LRESULT DragScaleControl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND) {
        const UINT id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (id >= 256 && id <= 511) {
            const bool horizontalId = (id & 2) != 0;
            const bool farSideId = (id & 4) != 0;
            // Only ids that match this scale's direction and side are acted on. Among the low
            // three bits, 5 means vertical, far side and shrink. Unlike a menu choice, the message
            // then still goes on to the base class.
            if (horizontalId == !Scale::IsVertical() && farSideId == FarSide()) {
                if (id & 1)
                    ShrinkData();
                else
                    ExpandData();
            }
        } else if (code == 0xF000 && m_menuButton && reinterpret_cast<HWND>(lParam) == m_menuButton->GetHandle()) {
            // The message only says that a choice was made; the command itself is fetched from the
            // button and cut to its low 16 bits.
            MenuCommand(m_menuButton->GetSelectedId() & 0xFFFF);
            return 0;
        }
    } else if (msg == WM_INITMENUPOPUP && m_menuButton &&
               reinterpret_cast<HMENU>(wParam) == m_menuButton->GetPopupMenu()) {
        // The check mark is refreshed each time this popup opens, so it follows inversions made
        // elsewhere. Popups of other menus go to the base class.
        InitMenuPopup();
        return 0;
    }
    return DragScale::WindowProc(msg, wParam, lParam);
}

void DragScaleControl::SetRect(const TRect& rect)
{
    DragScale::SetRect(rect);
    const int a = m_menuButton ? kDragScaleMenuButtonSize : 0;
    TSize bar(0, 0);
    if (m_buttonBar && m_buttonBar->GetHandle()) {
        // The bar shrinks to fit its buttons, so its size is read from the window. Without a
        // handle the size stays 0 and the bar takes no room.
        const TRect r = m_buttonBar->GetWindowRect();
        bar = TSize(r.Width(), r.Height());
    }
    if (Scale::IsVertical()) {
        if (m_menuButton && m_menuButton->GetHandle())
            m_menuButton->MoveWindow(TRect(TPoint(FarSide() ? rect.left + 2 : rect.right - a - 2, rect.top + 2),
                                           TSize(a, a)));
        if (m_buttonBar && m_buttonBar->GetHandle()) {
            const int x = FarSide() ? rect.left + 2 : rect.right - static_cast<int>(bar.cx) - 2;
            // The bar sits at the bottom but never climbs over the menu button. With a = 14, a
            // rectangle from 0 to 40 and a bar of 30, the bottom rule gives 8 and the maximum
            // moves it to 16, just below the button.
            const int y = std::max<int>(rect.top + a + 2, rect.bottom - static_cast<int>(bar.cy) - 2);
            m_buttonBar->MoveWindow(TRect(TPoint(x, y), bar));
        }
        // The label is centred in what the controls leave free, so the band must be set after the
        // bar has been measured.
        SetLabelBand(m_menuButton ? rect.top + a + 2 : rect.top,
                     m_buttonBar ? rect.bottom - static_cast<int>(bar.cy) : rect.bottom);
    } else {
        if (m_menuButton && m_menuButton->GetHandle())
            m_menuButton->MoveWindow(TRect(TPoint(rect.right - a - 2, rect.bottom - a - 2), TSize(a, a)));
        if (m_buttonBar && m_buttonBar->GetHandle())
            m_buttonBar->MoveWindow(TRect(TPoint(rect.left + 2, rect.bottom - static_cast<int>(bar.cy) - 2), bar));
        SetLabelBand(rect.top, rect.bottom);
    }
}

double DragScaleControl::GetEndA() const
{
    double v[2] = {0, 0};
    GetRange(v);
    // The ends come in the order of GetRange and are not sorted here; SetEnds takes them back in
    // the same order.
    return v[0];
}

double DragScaleControl::GetEndB() const
{
    double v[2] = {0, 0};
    GetRange(v);
    return v[1];
}

bool DragScaleControl::CheckRange(double a, double b, Kel::String& message)
{
    return Scale::CheckRange(a, b, &message);
}

void DragScaleControl::SetEnds(double a, double b)
{
    // This method itself neither calls CheckRange nor sends an event. A caller checks the ends
    // beforehand, and for the range dialog the event comes from RunRangeDialog.
    const double v[2] = {a, b};
    SetRangeOriented(v);
}

} // namespace Kymar
