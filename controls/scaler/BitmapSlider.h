#pragma once
// A slider without a track: a thumb drawn from a bitmap moves along a narrow window so that
// its hot spot points at the row (or column) where the value is drawn beside it. Dragging
// the thumb reports to the parent with the scroll-bar notifications (WM_VSCROLL for a
// vertical slider, WM_HSCROLL for a horizontal one, the slider's handle as lParam).
#include <cstdint>
#include <memory>

#include "controls/scaler/DataScaling.h"
#include "platform/ui/Window.h"

class TVBitmapSlider;

class TVBitmapSliderButton : public TWindow {
public:
    TVBitmapSliderButton(TVBitmapSlider* slider, UINT bitmapId);

    void SetBitmapId(UINT bitmapId) { m_bitmapId = bitmapId; }
    UINT GetBitmapId() const { return m_bitmapId; }
    bool IsDragging() const { return m_dragging; }

protected:
    void Paint(TDC& dc, bool erase, TRect& rect) override;
    void EvLButtonDown(UINT keys, const TPoint& point);
    void EvMouseMove(UINT keys, const TPoint& point);
    void EvLButtonUp(UINT keys, const TPoint& point);

private:
    UINT m_bitmapId;
    TPoint m_pressPoint;
    bool m_dragging = false;
    TVBitmapSlider* m_slider;

    DECLARE_RESPONSE_TABLE(TVBitmapSliderButton);
};

class TVBitmapSlider : public TWindow, public TVVToPixScaling {
public:
    static constexpr double kDefaultMinimum = -32000.0;
    static constexpr double kDefaultMaximum = 32000.0;

    // horizontal 0: the thumb travels vertically.
    TVBitmapSlider(TWindow* parent, UINT bitmapId, int32_t hotSpot, int32_t horizontal);

    void SetBitmap(UINT bitmapId, int32_t hotSpot);
    void SetValue(double value);
    double GetValue() const { return m_value; }
    void SetRange(double minimum, double maximum);
    double GetMinimum() const { return m_minimum; }
    double GetMaximum() const { return m_maximum; }
    // The mapping of the window beside it: pixel = (value - offset) x factor.
    void SetScaling(double factor, double offset);
    bool IsVertical() const { return m_horizontal == 0; }

    // The thumb's drag, by the displacement from the press point.
    void Drag(const TSize& delta);
    void EndDrag();
    void PositionThumb();
    TVBitmapSliderButton& Thumb() { return *m_thumb; }

protected:
    void SetupWindow() override;
    void EvSize(UINT sizeType, const TSize& size) override;

private:
    friend class TVBitmapSliderButton;
    void NotifyParent(UINT code);

    double m_value = 0.0;
    double m_minimum = kDefaultMinimum;
    double m_maximum = kDefaultMaximum;
    int32_t m_horizontal;
    TSize m_thumbSize{0, 0};
    int32_t m_centringOffset = 0;
    int32_t m_hotSpot = 0;
    std::unique_ptr<TVBitmapSliderButton> m_thumb;
};
