#pragma once
// The drawing objects that do not depend on a window: each owns a rectangle, lays itself
// out on a device (screen, printer, print preview or metafile) and paints itself there.
// Printed pages, clipboard pictures, the zoom view and the modules draw recording data
// with them. A drawing object is owned by whoever makes it; only the faces given to
// modules are counted.
#include <cstdint>
#include <memory>

#include "app/recording_window/drawing/Scale.h"
#include "framework/interfaces/QuonLib.h"
#include "platform/ui/Dc.h"
#include "platform/ui/print/Printer.h"

namespace Kymar {

class FloatingViewPos;

// Millimetres across and down a device, as the channel areas measure them.
inline constexpr double kMillimetresPerInchExact = 0.03937007933143675;

} // namespace Kymar

// The face of a drawing object. A device context stands where the interface has an HDC.
struct IKymarDrawingObj2 : IUnknown {
    static constexpr IID iid = MakeGuid("D9E76DF6-B89F-41BA-943C-F2B1BF97F981");
    virtual HRESULT SetLayout(TDC* dc, TDC* printerDc, RECT rect) = 0;
    // The view-position pixel at which the object's left edge starts.
    virtual HRESULT SetStartPixel(int32_t pixel) = 0;
    virtual HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) = 0;

protected:
    ~IKymarDrawingObj2() = default;
};

namespace Kymar {

// What a drawing entry draws on: the given device, or with a printer a preview over it
// that answers the printer's capabilities, so that sizes follow the printer while the
// picture goes to the given device.
class DrawingDevice {
public:
    DrawingDevice(TDC& dc, TDC* printer);
    DrawingDevice(const DrawingDevice&) = delete;
    DrawingDevice& operator=(const DrawingDevice&) = delete;
    TDC& Get() { return m_preview ? *m_preview : m_dc; }

private:
    TDC& m_dc;
    std::unique_ptr<TPrintPreviewDC> m_preview;
};

// The device whose capabilities a picture follows: a preview's printer, else the device.
TDC& AttributeDC(TDC& dc);
bool IsPreview(const TDC& dc);

// Selections put back when they end.
class PenSelection {
public:
    PenSelection(TDC& dc, const TPen& pen) : m_dc(dc) { dc.SelectObject(pen); }
    ~PenSelection() { m_dc.RestorePen(); }
    PenSelection(const PenSelection&) = delete;
    PenSelection& operator=(const PenSelection&) = delete;

private:
    TDC& m_dc;
};

class BrushSelection {
public:
    BrushSelection(TDC& dc, const TBrush& brush) : m_dc(dc) { dc.SelectObject(brush); }
    ~BrushSelection() { m_dc.RestoreBrush(); }
    BrushSelection(const BrushSelection&) = delete;
    BrushSelection& operator=(const BrushSelection&) = delete;

private:
    TDC& m_dc;
};

class FontSelection {
public:
    FontSelection(TDC& dc, const TFont& font) : m_dc(dc) { dc.SelectObject(font); }
    ~FontSelection() { m_dc.RestoreFont(); }
    FontSelection(const FontSelection&) = delete;
    FontSelection& operator=(const FontSelection&) = delete;

private:
    TDC& m_dc;
};

class TextAlignSelection {
public:
    TextAlignSelection(TDC& dc, UINT align) : m_dc(dc), m_previous(dc.SetTextAlign(align)) {}
    ~TextAlignSelection() { m_dc.SetTextAlign(m_previous); }
    TextAlignSelection(const TextAlignSelection&) = delete;
    TextAlignSelection& operator=(const TextAlignSelection&) = delete;

private:
    TDC& m_dc;
    UINT m_previous;
};

// Output clipped to a rectangle until the selection ends (the clip is then removed).
class ClipSelection {
public:
    ClipSelection(TDC& dc, const TRect& rect) : m_dc(dc) { dc.IntersectClipRect(rect); }
    ~ClipSelection() { m_dc.SelectClipRgn(nullptr); }
    ClipSelection(const ClipSelection&) = delete;
    ClipSelection& operator=(const ClipSelection&) = delete;

private:
    TDC& m_dc;
};

// A 10-point font of the user interface for the device, rotated by the escapement.
std::unique_ptr<TFont> MakeGuiFont(const TDC& dc, int points, int escapement, int* height = nullptr);

class KymarDrawingObj : public IKymarDrawingObj2 {
public:
    KymarDrawingObj() = default;
    virtual ~KymarDrawingObj() = default;
    KymarDrawingObj(const KymarDrawingObj&) = delete;
    KymarDrawingObj& operator=(const KymarDrawingObj&) = delete;

    // Not counted: the owner deletes the object.
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return static_cast<ULONG>(E_NOTIMPL); }
    ULONG Release() override { return static_cast<ULONG>(E_NOTIMPL); }
    HRESULT SetLayout(TDC* dc, TDC* printerDc, RECT rect) override;
    HRESULT SetStartPixel(int32_t pixel) override;
    HRESULT Draw(TDC* dc, TDC* printerDc, int32_t flags) override;

    // A rectangle without width or height gets one pixel of it.
    virtual void SetRect(const TRect& rect);
    virtual void Paint(TDC& dc, int32_t flags) = 0;
    virtual void Layout(TDC& dc) {}

    const TRect& Rect() const { return m_rect; }

protected:
    TRect m_rect{0, 0, 0, 0};
};

// A drawing object that follows a view position (not owned).
class ViewPosDependentObject {
public:
    explicit ViewPosDependentObject(FloatingViewPos* view) : m_view(view) {}
    FloatingViewPos* ViewPos() const { return m_view; }

protected:
    FloatingViewPos* m_view;
};

// A drawing object placed inside a page.
class ChildDrawingObj : public KymarDrawingObj {};

// The axis line of a channel area: its left and bottom edges.
class KymarAxis : public KymarDrawingObj {
public:
    void Paint(TDC& dc, int32_t flags) override;
};

// A scale drawn as a drawing object: a vertical one on the far side, anchored at the
// rectangle's right edge; a horizontal one on the near side.
class DataScale : public KymarDrawingObj, public KymarScale {
public:
    explicit DataScale(int orientation);

    void SetRect(const TRect& rect) override;
    void SetOriginAndExtraLength(int origin, int extraLength)
    {
        m_origin = origin;
        m_extraLength = extraLength;
    }
    void Paint(TDC& dc, int32_t flags) override;
};

// A channel's value range on a page, raw units.
struct ChannelYDataRange {
    double top = 32000;
    double bottom = -32000;
};
struct ChannelTVRange : ChannelYDataRange {
    ChannelTVRange() = default;
    ChannelTVRange(double t, double b)
    {
        top = t;
        bottom = b;
    }
};

// The layout numbers of a channel area on a device.
struct KymarChannelMetrics {
    // For the rectangle; with a title its rotated channel title takes room at the left.
    void Measure(TDC& dc, const TRect& rect, bool withTitle = false);

    int32_t horizontalMargin = 0;
    int32_t verticalMargin = 0;
    int32_t scaleWidth = 0;
    int32_t dataHeight = 0;
    int32_t scaleWidthCopy = 0;
    int32_t leftInset = 0;
    TRect dataWithScale{0, 0, 0, 0};
    TRect dataWithoutScale{0, 0, 0, 0};
    int32_t titleHeight = 0;
    TRect channelRect{0, 0, 0, 0};
};

} // namespace Kymar
