#pragma once
// The drag scales the program itself uses: one that takes its scaling from a channel's
// shared units conversion, and one with controls beside the numbers (a menu button for
// the scale modes and the range dialog, two buttons that expand or shrink the data).
#include <cstdint>
#include <memory>

#include "app/recording_window/panes/DragScale.h"
#include "app/shell/DragScaleFace.h"
#include "base/containers/SmartPtr.h"
#include "controls/bars/ButtonGadgets.h"

class PopupMenu;

namespace Kymar {

// More style flags of the drag-scale controls.
namespace DragScaleStyle {
inline constexpr uint32_t kNoMenuButton = 0x8;
inline constexpr uint32_t kExpandShrinkButtons = 0x10;
inline constexpr uint32_t kFlatControls = 0x80;
} // namespace DragScaleStyle

// The menu of the menu button and its commands.
inline constexpr UINT kDragScaleMenu = 10300;
inline constexpr UINT kCmScaleBipolar = 21200;
inline constexpr UINT kCmScaleSettings = 21201;
inline constexpr UINT kCmScaleInvert = 21202;
inline constexpr UINT kCmScalePositive = 21203;
inline constexpr UINT kCmScaleAuto = 21204;
inline constexpr UINT kIdsScaleBipolar = 22004;
inline constexpr UINT kIdsScaleDefault = 22005;
inline constexpr int kDragScaleMenuButtonId = 100;
inline constexpr int kDragScaleMenuButtonSize = 16;
// The button ids: + 2 on a horizontal scale, + 4 on the far side, + 1 for shrink.
inline constexpr int kDragScaleFirstButton = 256;

// The events the controls notify.
inline constexpr int kDragScaleEventRangeDialog = 9;
inline constexpr int kDragScaleEventInvert = 10;
inline constexpr int kDragScaleEventShrink = 11;
inline constexpr int kDragScaleEventExpand = 12;

bool operator==(const ScaleScaling& a, const ScaleScaling& b);

class KymarDragScale : public DragScale {
public:
    KymarDragScale(TWindow* parent, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                   int orientation, double maxPixelsPerRawUnit, TModule* module = nullptr);
    KymarDragScale(HWND handle, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                   int orientation, double maxPixelsPerRawUnit, TModule* module = nullptr);

    // The scaling, and unless collapsed the label and grab areas repainted.
    void ApplyScaling(const ScaleScaling& scaling);
    void ApplyScalingIfDifferent(const ScaleScaling& scaling);
    // The channel's conversion; null stands for the default (1, 0, no units).
    IUnitsConversion* SharedScaling() const { return m_sharedScaling.get(); }

protected:
    Kel::COMPtr<IUnitsConversion> m_sharedScaling;
};

// The expand and shrink buttons: the library's button, or with kFlat a flat one framed in
// black on the window colour.
class ButtonGadgetWithStyle : public Kel::SizableButtonGadget {
public:
    static constexpr uint32_t kFlat = 0x4000;
    static constexpr int kBorderKindButton = 2;

    ButtonGadgetWithStyle(TResId glyph, int id, uint32_t style);
    uint32_t GetStyle() const { return m_style; }
    void Paint(TDC& dc) override;
    void PaintBorder(TDC& dc) override;

private:
    int m_borderKind = kBorderKindButton;
    uint32_t m_style = 0;
};

class DragScaleControl : public KymarDragScale, public DragScaleFace {
public:
    DragScaleControl(TWindow* parent, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                     int orientation, double maxPixelsPerRawUnit, TModule* module = nullptr);
    // An aliased window: the controls are made at once.
    DragScaleControl(HWND handle, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
                     int orientation, double maxPixelsPerRawUnit, TModule* module = nullptr);
    ~DragScaleControl() override;

    void SetRect(const TRect& rect) override;
    void AutoScaleAndNotify() override;
    int GetMinimumWidth() const override { return 18; }
    bool EnableWindow(bool enable) override;

    // The data get smaller (the range grows), or larger (the range shrinks).
    void ShrinkData();
    void ExpandData();
    // 1 while Ctrl is held, 2 while Alt is held, else the anchor mode.
    int GetEffectiveAnchorMode() const;
    void UpdateMenu(uint32_t style);
    // Holds the conversion and applies its scaling.
    using Scale::SetScaling;
    void SetScaling(IUnitsConversion* conversion);
    // False, without change, when it is the conversion held already.
    bool SetScalingIfChanged(IUnitsConversion* conversion);
    // The modal range dialog, then event 9.
    void RunRangeDialog();
    // What a vertical control needs: the shared label width + 18.
    static int PreferredControlWidth();

    PopupMenu* MenuButton() const { return m_menuButton.get(); }
    Kel::NoBkgndEraseGadgetWindow* ButtonBar() const { return m_buttonBar.get(); }
    ButtonGadgetWithStyle* ExpandButton() const { return m_expand; }
    ButtonGadgetWithStyle* ShrinkButton() const { return m_shrink; }
    int ExpandButtonId() const;

    // The range dialog's face, in displayed units and public order.
    double GetEndA() const override;
    double GetEndB() const override;
    double GetLowestValue() const override { return CheckLower(); }
    double GetHighestValue() const override { return CheckUpper(); }
    bool IsVertical() const override { return Scale::IsVertical(); }
    uint32_t GetScaleFlags() const override { return Style(); }
    Kel::String GetUnits() const override { return Units(); }
    using Scale::CheckRange;
    bool CheckRange(double a, double b, Kel::String& message) override;
    void SetEnds(double a, double b) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // The expand and shrink buttons are answered in WindowProc, not through a response table:
    // they are offered while the scale is.
    void EvCommandEnable(TCommandEnabler& enabler) override;
    // A chosen menu command.
    virtual void MenuCommand(UINT command);

private:
    void BuildControls(uint32_t style, bool aliased);
    void InitMenuPopup();

    std::unique_ptr<PopupMenu> m_menuButton;
    std::unique_ptr<Kel::NoBkgndEraseGadgetWindow> m_buttonBar;
    ButtonGadgetWithStyle* m_expand = nullptr; // owned by the bar
    ButtonGadgetWithStyle* m_shrink = nullptr; // owned by the bar
};

} // namespace Kymar
