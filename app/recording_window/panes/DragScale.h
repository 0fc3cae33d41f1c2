#pragma once
// A window that shows a Scale and lets the user change its range with the mouse: dragging
// the numbers stretches the range from one end, dragging between two numbers shifts it,
// Shift, Ctrl and Alt force a kind of drag, and a double click cycles through the scale
// modes. It does not know what it scales: after a change it calls Redraw and NotifyEvent,
// which derived classes route to the channel, the data panes or observers. One keyboard
// hook of the thread, shared by all drag scales, follows the modifier keys.
#include <cstdint>
#include <memory>

#include "app/recording_window/drawing/Scale.h"
#include "platform/ui/Window.h"

namespace Kymar {

// Style flags of a drag scale (the same word is the Scale's style flags).
namespace DragScaleStyle {
inline constexpr uint32_t kFarSide = 0x2;
inline constexpr uint32_t kNoPositive = 0x100;
inline constexpr uint32_t kAutoOffered = 0x200;
inline constexpr uint32_t kNoInvert = 0x400;
inline constexpr uint32_t kNoBipolar = 0x800;
inline constexpr uint32_t kNoShift = 0x1000;
inline constexpr uint32_t kBipolarIsDefault = 0x2000;
inline constexpr uint32_t kFrame = 0x4000;
inline constexpr uint32_t kAliasOwnPaint = 0x10000;
inline constexpr uint32_t kWindowBackground = 0x20000;
inline constexpr uint32_t kTransparent = 0x40000;
} // namespace DragScaleStyle

// The zones of a drag.
namespace DragZone {
inline constexpr int kUndecided = 0;
inline constexpr int kStart = 1;  // the start end moves (top, or left)
inline constexpr int kEnd = 2;    // the end end moves (bottom, or right)
inline constexpr int kShift = 3;
inline constexpr int kNone = 4;
} // namespace DragZone

// The events a double click notifies.
inline constexpr int kDragScaleEventBipolar = 6;
inline constexpr int kDragScaleEventPositive = 7;
inline constexpr int kDragScaleEventAuto = 8;

// The cursors of the zones: + 8 for a vertical far-side scale, + 16 for a horizontal one.
inline constexpr UINT kDragScaleCursorBase = 1300;

// The shared control colours a background may take.
inline constexpr int kBackgroundButtonText = 0;
inline constexpr int kBackgroundButtonShadow = 1;
inline constexpr int kBackgroundButtonFace = 2;
inline constexpr int kBackgroundButtonHighlight = 3;
inline constexpr int kBackgroundWhite = 4;
inline constexpr int kBackgroundWindow = 5;
COLORREF ControlColour(int index);

class DragScale;

// How a drag scale's background is painted and its picture put on it.
class BackgroundPainter {
public:
    explicit BackgroundPainter(DragScale& scale) : m_scale(scale) {}
    virtual ~BackgroundPainter() = default;
    virtual void EraseBackground(TDC& dc, const TRect& rect, const TPoint& origin);
    // Where the monochrome source is black the selected (black) brush is painted; where it
    // is white the destination stays.
    virtual void Compose(TDC& dc, TDC& source, const TRect& rect, const TPoint& sourceOrigin);
    virtual void InvalidateRect(const TRect& rect);

protected:
    DragScale& m_scale;
};

class ColoredBackgroundPainter : public BackgroundPainter {
public:
    using BackgroundPainter::BackgroundPainter;
    void EraseBackground(TDC& dc, const TRect& rect, const TPoint& origin) override;
};

class TransparentBackgroundPainter : public BackgroundPainter {
public:
    using BackgroundPainter::BackgroundPainter;
    void EraseBackground(TDC& dc, const TRect& rect, const TPoint& origin) override;
    void Compose(TDC& dc, TDC& source, const TRect& rect, const TPoint& sourceOrigin) override;
};

class DragScale : public Scale, public TWindow {
public:
    DragScale(TWindow* parent, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
              int orientation, double maxPixelsPerRawUnit, TModule* module = nullptr);
    // An aliased window (a dialog's control, for example); its style is left as it is.
    DragScale(HWND handle, int id, int origin, int extraLength, uint32_t style, int backgroundColour,
              int orientation, double maxPixelsPerRawUnit, TModule* module = nullptr);
    ~DragScale() override;

    std::u16string GetClassName() const override { return u"Kel:DragScale"; }
    virtual bool EnableWindow(bool enable);

    void AutoScale() override;
    void Invert() override;
    void SetFullRange() override;
    void SetHalfRange() override;
    void SetRange(double start, double end) override;
    void SetRect(const TRect& rect) override;
    virtual void AutoScaleAndNotify() { Scale::AutoScale(); }
    virtual int GetMinimumWidth() const { return LabelSize() + 2; }
    virtual void Redraw() = 0;
    virtual void NotifyEvent(int event) {}
    virtual void NotifyState(int state) {}

    void SetSnap(double step, double origin);
    void SetLimits(double upper, double lower);
    void SetLabelText(const Kel::String& text);
    const Kel::String& LabelText() const { return m_labelText; }
    void SetId(int id) { m_id = id; }
    int Id() const { return m_id; }
    void SetShowUnits(bool show) { m_showUnits = show; }
    void SetEnabledLook(bool look) { m_enabledLook = look; }
    int SetColourSwatch(bool show, TColor colour);
    int PreferredWidth(bool vertical) const;
    int PreferredWidthForDigits(int digits) const;
    void InvalidateScale();
    void SetAnchorMode(int mode) { m_anchorMode = mode; }
    int AnchorMode() const { return m_anchorMode; }
    double SnapStep() const { return m_snapStep; }
    uint32_t Style() const { return m_style; }
    int BackgroundColour() const { return m_backgroundColour; }

    // The zone of a point of the scale rectangle (and the grab value there, displayed).
    int HitZone(const TPoint& point, double* grabValue = nullptr) const;
    int DragZoneNow() const { return m_dragZone; }
    bool IsDragging() const { return m_dragging; }
    int Modifier() const { return m_modifier; }
    const TRect& ScaleRect() const { return m_scaleRect; }
    const TRect& GrabArea() const { return m_grabArea; }
    // The drag scale under the pointer, if any.
    static DragScale* HoverScale();

    double HardSnap(double value) const;
    double SoftSnap(double value) const;

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void EvSize(UINT sizeType, const TSize& size) override;

    void ButtonDown(const TPoint& point);
    void MouseMove(const TPoint& point);
    void ButtonUp();
    void DoubleClick(const TPoint& point);
    bool SetCursorFor(const TPoint& point);
    void ModifierChanged(int modifier);
    void DrawLabel(TDC& dc);
    // Both ends hard-snapped and moved apart when they come closer than half a step.
    void SnapPair(double& start, double& end) const;
    double KeepAway(double value, double other) const;
    void AfterRangeChange();
    // The band along the scale in which the label text is centred.
    void SetLabelBand(int32_t first, int32_t last)
    {
        m_labelBand[0] = first;
        m_labelBand[1] = last;
    }
    const TRect& LabelRect() const { return m_labelRect; }
    BackgroundPainter& Painter() const { return *m_painter; }

private:
    void Construct(uint32_t style, int backgroundColour);
    static LRESULT KeyboardHook(int code, WPARAM wParam, LPARAM lParam);

    bool m_showSwatch = false;
    TColor m_swatchColour{0, 255, 0};
    double m_snapStep = 0;
    double m_snapOrigin = 0;
    int32_t m_labelBand[2] = {0, 0};
    int32_t m_minimumWidth = 0;
    int32_t m_anchorMode = 0;
    double m_dragValue = 0;
    double m_dragPixelsPerRawUnit = 1;
    double m_dragSpan = 0;
    double m_dragCentre = 0;
    double m_dragUnitsPerPixel = 1;
    int32_t m_backgroundColour = kBackgroundButtonFace;
    int32_t m_id = 0;
    TRect m_scaleRect{0, 0, 0, 0};
    TRect m_grabArea{0, 0, 0, 0};
    TRect m_labelRect{0, 0, 0, 0};
    int32_t m_grabZoneWidth = 60;
    int32_t m_dragZone = DragZone::kNone;
    int32_t m_grabCoordinate = 0;
    int32_t m_currentCoordinate = 0;
    int32_t m_startPixelAtGrab = 0;
    int32_t m_modifier = 0;
    Kel::String m_labelText;
    bool m_dragging = false;
    bool m_showUnits = false;
    bool m_enabledLook = true;
    std::unique_ptr<BackgroundPainter> m_painter;
    uint32_t m_style = 0;
    bool m_aliased = false;
    TPoint m_lastPoint{-1, -1};

    DECLARE_RESPONSE_TABLE(DragScale);
};

} // namespace Kymar
