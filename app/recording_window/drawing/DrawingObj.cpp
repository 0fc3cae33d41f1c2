/*
 * Takes the drawing entries of objects that need no window. SetLayout and Draw put the caller's
 * device into a DrawingDevice, pass it to the virtual SetRect and Layout, or to Paint, and turn
 * the exceptions caught on the way into results. Draw works with the rectangle that the last
 * SetLayout stored, so a layout has to come first. The axis, the data scale and the measuring of a
 * channel area build on the same device helpers.
 */
#include "app/recording_window/drawing/DrawingObj.h"

#include <algorithm>
#include <new>

#include "base/errors/Errors.h"
#include "controls/fonts/Fonts.h"

namespace Kymar {

namespace {

constexpr int kTitlePoints = 10;
constexpr int kTitleEscapement = 900;

// The drawing entries turn what goes wrong inside into results.
template <typename Body>
HRESULT Guarded(Body body)
{
    try {
        body();
        return S_OK;
    } catch (const XKel& error) {
        return error.Code();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

} // namespace

DrawingDevice::DrawingDevice(TDC& dc, TDC* printer) : m_dc(dc)
{
    // A null printer or one that is no TPrintDC fails the cast and leaves m_preview empty, so Get
    // answers dc itself.
    auto* printDc = dynamic_cast<TPrintDC*>(printer);
    if (!printDc)
        return;
    // One printer pixel to one pixel of dc: the caller's own mapping of dc applies.
    const TRect page(0, 0, printDc->GetDeviceCaps(HORZRES), printDc->GetDeviceCaps(VERTRES));
    m_preview = std::make_unique<TPrintPreviewDC>(dc, *printDc, page);
}

TDC& AttributeDC(TDC& dc)
{
    if (auto* preview = dynamic_cast<TPrintPreviewDC*>(&dc))
        return preview->GetAttributeDC();
    return dc;
}

bool IsPreview(const TDC& dc) { return dynamic_cast<const TPrintPreviewDC*>(&dc) != nullptr; }

std::unique_ptr<TFont> MakeGuiFont(const TDC& dc, int points, int escapement, int* height)
{
    auto made = Kel::ConstructGuiFont(dc, points, escapement, false, false);
    if (height)
        *height = made->metrics.tmHeight;
    return std::make_unique<TFont>(made->font);
}

HRESULT KymarDrawingObj::QueryInterface(REFIID, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOTIMPL;
}

HRESULT KymarDrawingObj::SetLayout(TDC* dc, TDC* printerDc, RECT rect)
{
    if (!dc)
        return E_POINTER;
    return Guarded([&] {
        DrawingDevice device(*dc, printerDc);
        SetRect(TRect(rect.left, rect.top, rect.right, rect.bottom));
        Layout(device.Get());
    });
}

HRESULT KymarDrawingObj::SetStartPixel(int32_t) { return S_OK; }

HRESULT KymarDrawingObj::Draw(TDC* dc, TDC* printerDc, int32_t flags)
{
    if (!dc)
        return E_POINTER;
    return Guarded([&] {
        DrawingDevice device(*dc, printerDc);
        Paint(device.Get(), flags);
    });
}

void KymarDrawingObj::SetRect(const TRect& rect)
{
    m_rect = rect;
    // A zero extent grows to one pixel (left 10, right 10 becomes 10 to 11); a reversed rectangle
    // keeps its negative size.
    if (m_rect.right == m_rect.left)
        m_rect.right = m_rect.left + 1;
    if (m_rect.bottom == m_rect.top)
        m_rect.bottom = m_rect.top + 1;
}

void KymarAxis::Paint(TDC& dc, int32_t)
{
    PenSelection pen(dc, TPen(TColor::Black, 1));
    const POINT corners[3] = {{m_rect.left, m_rect.top}, {m_rect.left, m_rect.bottom}, {m_rect.right, m_rect.bottom}};
    dc.Polyline(corners, 3);
}

DataScale::DataScale(int orientation)
    : KymarScale(orientation == kScaleVertical, 0, 0, 0, 2, orientation, kScaleMaxPixelsPerRawUnit)
{
}

void DataScale::SetRect(const TRect& rect)
{
    // The base call comes first because it may widen the rectangle, and the anchor and size below
    // are read from the result.
    KymarDrawingObj::SetRect(rect);
    m_left = m_rect.right;
    m_top = m_rect.top;
    Scale::Layout(m_rect.Size());
}

void DataScale::Paint(TDC& dc, int32_t)
{
    CreateFonts(dc);
    Scale::Draw(&dc, false);
}

void KymarChannelMetrics::Measure(TDC& dc, const TRect& rect, bool withTitle)
{
    channelRect = rect;
    titleHeight = 0;
    if (withTitle) {
        int height = 0;
        // The font is dropped at once and its height kept: the escapement of 900 tenths of a
        // degree stands the title upright, so its line height is the room it takes across.
        MakeGuiFont(dc, kTitlePoints, kTitleEscapement, &height);
        titleHeight = height + 2;
        channelRect.left += titleHeight;
    }
    const double across = dc.GetDeviceCaps(LOGPIXELSX) * kMillimetresPerInchExact;
    const double down = dc.GetDeviceCaps(LOGPIXELSY) * kMillimetresPerInchExact;
    Scale measure(false, 0, 0, 0, 2, kScaleVertical, kScaleMaxPixelsPerRawUnit);
    measure.CreateFonts(dc);
    scaleWidth = measure.GetLabelWidth(dc);
    // Half a millimetre in pixels, truncated: at 600 dots per inch across is about 23.6, which
    // gives a margin of 11.
    horizontalMargin = static_cast<int32_t>(across / 2);
    verticalMargin = static_cast<int32_t>(down / 2);
    // Never below 0, so an area lower than its margin gets empty data rectangles instead of
    // reversed ones.
    dataHeight = std::max(0, channelRect.Height() - verticalMargin - 2);
    scaleWidthCopy = scaleWidth;
    leftInset = 0;
    const TRect& r = channelRect;
    dataWithoutScale = TRect(r.left + leftInset + horizontalMargin, r.top, r.right, r.top + dataHeight);
    dataWithScale = TRect(r.left + scaleWidth + horizontalMargin, r.top, r.right, r.top + dataHeight);
}

} // namespace Kymar
