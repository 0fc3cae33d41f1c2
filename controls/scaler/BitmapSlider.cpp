/*
 * Draws and drags a bitmap thumb whose position stands for a clamped value. The thumb is a child
 * window that captures the mouse and hands displacements to the slider, which turns them into a
 * new value, moves the thumb and then notifies its parent. Setters and size changes all end in
 * PositionThumb, which waits for the thumb's window to exist. A press sends one tracking notice,
 * each move another, and the release sends the final position followed by the end of scrolling.
 */
#include "controls/scaler/BitmapSlider.h"

#include <algorithm>

#include "platform/ui/Dc.h"
#include "platform/ui/controls/ControlMessages.h"
#include "platform/ui/gdi/GdiObjects.h"

namespace {

HINSTANCE ModuleHandle(const TWindow& window)
{
    TModule* module = window.GetModule();
    return module ? module->GetHandle() : nullptr;
}

}  // namespace

// ---- TVBitmapSliderButton ---------------------------------------------------------------

DEFINE_RESPONSE_TABLE1(TVBitmapSliderButton, TWindow)
EV_WM_LBUTTONDOWN,
EV_WM_MOUSEMOVE,
EV_WM_LBUTTONUP,
END_RESPONSE_TABLE;

TVBitmapSliderButton::TVBitmapSliderButton(TVBitmapSlider* slider, UINT bitmapId)
    : TWindow(slider, nullptr), m_bitmapId(bitmapId), m_slider(slider)
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
}

void TVBitmapSliderButton::Paint(TDC& dc, bool, TRect&)
{
    TBitmap bitmap(ModuleHandle(*this), m_bitmapId);
    if (!bitmap.IsOK())
        return;
    TMemoryDC image(bitmap);
    dc.BitBlt(0, 0, bitmap.Width(), bitmap.Height(), image, 0, 0, SRCCOPY);
}

void TVBitmapSliderButton::EvLButtonDown(UINT, const TPoint& point)
{
    // A second press during a drag must not replace the reference point.
    if (m_dragging)
        return;
    m_pressPoint = point;
    m_dragging = true;
    // With the capture, moves and the release still arrive once the mouse has left the small
    // thumb.
    SetCapture(GetHandle());
    // The value has not changed yet, so the parent can record its state from before the drag.
    m_slider->NotifyParent(SB_THUMBTRACK);
}

void TVBitmapSliderButton::EvMouseMove(UINT, const TPoint& point)
{
    // The thumb moves under the mouse: the press point stays the reference.
    if (m_dragging)
        m_slider->Drag(TSize(point.x - m_pressPoint.x, point.y - m_pressPoint.y));
}

void TVBitmapSliderButton::EvLButtonUp(UINT, const TPoint&)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    ReleaseCapture();
    m_slider->EndDrag();
}

// ---- TVBitmapSlider ---------------------------------------------------------------------

TVBitmapSlider::TVBitmapSlider(TWindow* parent, UINT bitmapId, int32_t hotSpot, int32_t horizontal)
    : TWindow(parent, nullptr), m_horizontal(horizontal), m_thumb(std::make_unique<TVBitmapSliderButton>(this, bitmapId))
{
    Attr.Style = WS_CHILD | WS_VISIBLE;
    SetBitmap(bitmapId, hotSpot);
}

void TVBitmapSlider::SetBitmap(UINT bitmapId, int32_t hotSpot)
{
    m_hotSpot = hotSpot;
    TWindow* parent = GetParentO();
    TBitmap bitmap(ModuleHandle(parent ? *parent : *this), bitmapId);
    // A bitmap that does not load gives a thumb of no size.
    m_thumbSize = bitmap.IsOK() ? bitmap.Size() : TSize(0, 0);
    m_thumb->SetBitmapId(bitmapId);
    if (GetHandle())
        Invalidate(false);
}

void TVBitmapSlider::SetupWindow()
{
    TWindow::SetupWindow();
    PositionThumb();
}

void TVBitmapSlider::SetValue(double value)
{
    m_value = std::max(std::min(value, m_maximum), m_minimum);
    PositionThumb();
}

void TVBitmapSlider::SetRange(double minimum, double maximum)
{
    // The limits are expected in ascending order; if they cross, the clamp below yields the
    // minimum.
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = std::max(std::min(m_value, maximum), minimum);
    PositionThumb();
}

void TVBitmapSlider::SetScaling(double factor, double offset)
{
    m_pixelFactor = factor;
    // ValueToPixel adds its offset, while callers give one to subtract, hence the sign change:
    // factor 2 and offset 10 put value 15 at pixel 10.
    m_pixelOffset = -offset;
    PositionThumb();
}

void TVBitmapSlider::PositionThumb()
{
    if (!m_thumb->GetHandle())
        return;
    const int32_t p = ValueToPixel(m_value);
    // The hot spot is taken off along the direction of travel only, so that this point of the
    // bitmap, not its edge, lies on the value's pixel.
    const int x = IsVertical() ? m_centringOffset : p - m_hotSpot;
    const int y = IsVertical() ? p - m_hotSpot : m_centringOffset;
    m_thumb->SetWindowPos(nullptr, x, y, m_thumbSize.cx, m_thumbSize.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    m_thumb->Invalidate(false);
}

void TVBitmapSlider::EvSize(UINT sizeType, const TSize& size)
{
    TWindow::EvSize(sizeType, size);
    TRect client = GetClientRect();
    m_centringOffset = IsVertical() ? (client.Width() - m_thumbSize.cx) / 2 : (client.Height() - m_thumbSize.cy) / 2;
    PositionThumb();
}

// Works from the thumb's current pixel, because the displacement is measured in the thumb's own
// moving coordinates. With factor -0.5 and offset 100, value 40 lies at pixel 30; a move of 5
// gives pixel 35 and, by the inverse mapping, value 30.
void TVBitmapSlider::Drag(const TSize& delta)
{
    const int32_t d = IsVertical() ? delta.cy : delta.cx;
    const int32_t p = ValueToPixel(m_value);
    // A flat mapping gives no value for a pixel: the value stays.
    if (m_pixelFactor != 0)
        m_value = std::max(std::min(double(p + d) / m_pixelFactor - m_pixelOffset, m_maximum), m_minimum);
    PositionThumb();
    // Sent after the value is stored, since the parent reads it back while handling the notice.
    NotifyParent(SB_THUMBTRACK);
}

void TVBitmapSlider::EndDrag()
{
    NotifyParent(SB_THUMBPOSITION);
    NotifyParent(SB_ENDSCROLL);
}

void TVBitmapSlider::NotifyParent(UINT code)
{
    TWindow* parent = GetParentO();
    if (parent && parent->GetHandle())
        parent->SendMessage(IsVertical() ? WM_VSCROLL : WM_HSCROLL, code, reinterpret_cast<LPARAM>(GetHandle()));
}
