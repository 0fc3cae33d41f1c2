/*
 * Draws a small picture into a device context, puts back the pixels it covered, and hands out the
 * position, channel and value of a placed marker. LoadBitmaps must succeed first: until then
 * drawing and restoring do nothing and the size is 0 by 0. The two pictures are shared by the
 * whole process, but each marker has its own bitmap for the covered pixels. DrawMarker fills it
 * and RestoreMarker copies it back, so a restore needs the same point as the draw before it.
 */
#include "app/data/segments/Marker.h"

#include <cmath>

#include "platform/resource/Module.h"
#include "platform/ui/Window.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/Pictures.h"

namespace Kymar {

namespace {

// The brush where the source is 1, the destination where it is 0.
constexpr DWORD kPaintBrushThroughMask = 0x00E20746;

// Plain project pictures: the mask paints the marker's square white, the image is laid
// over it.
const resource::PlainPicture kMarkerPictures[] = {
    {kMarkerMaskBitmap, 11, 11, RGB(255, 255, 255), RGB(255, 255, 255), {}},
    {kMarkerImageBitmap, 11, 11, RGB(255, 0, 0), RGB(0, 0, 0), {}},
};
const resource::PictureRegistration kRegistration(resource::ProgramModule(), RT_BITMAP_ID, kMarkerPictures);

struct SharedBitmaps {
    TBitmap mask;
    TBitmap image;
};

SharedBitmaps*& Shared()
{
    // Loaded once and kept until the process ends.
    static SharedBitmaps* shared = nullptr;
    return shared;
}

} // namespace

HRESULT Marker::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    // With an outer object set, IUnknown is left to the outer, so that both show one identity, as
    // COM requires of an aggregated object.
    if (riid == IDataMarker::iid || (riid == IUnknown::iid && !m_outer)) {
        *object = static_cast<IDataMarker*>(this);
        AddRef();
        return S_OK;
    }
    if (m_outer)
        return m_outer->QueryInterface(riid, object);
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Marker::GetMarkerPosition(uint32_t* outPosition, int32_t* outChannel)
{
    if (!IsPlaced())
        return E_FAIL;
    if (outPosition)
        *outPosition = position;
    if (outChannel)
        *outChannel = channel;
    return S_OK;
}

HRESULT Marker::GetMarkerValue(short* outValue)
{
    if (!IsPlaced())
        return E_FAIL;
    // The fraction is dropped toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (outValue)
        *outValue = static_cast<short>(std::trunc(value));
    return S_OK;
}

void Marker::LoadBitmaps(HINSTANCE__* instance)
{
    // The pointer is set even when a picture fails to load, so there is no second try; the IsOK
    // tests below then keep the marker unloaded.
    if (!Shared())
        Shared() = new SharedBitmaps{TBitmap(instance, kMarkerMaskBitmap), TBitmap(instance, kMarkerImageBitmap)};
    if (m_loaded || !Shared()->mask.IsOK() || !Shared()->image.IsOK())
        return;
    TScreenDC screen;
    m_saveUnder = TBitmap(screen, Shared()->mask.Width(), Shared()->mask.Height());
    m_loaded = true;
}

SIZE Marker::GetMarkerSize()
{
    if (!m_loaded)
        return SIZE{0, 0};
    return SIZE{Shared()->image.Width(), Shared()->image.Height()};
}

// Callers check m_loaded first, because Shared() is null before the first LoadBitmaps. For an 11
// by 11 picture at (100, 100), left is 100 - 5 = 95 and top is 100 - 5 + 1 = 96; right 106 and
// bottom 107 lie just outside.
RECT Marker::DrawRect(POINT point) const
{
    const int width = Shared()->image.Width();
    const int height = Shared()->image.Height();
    const LONG left = point.x - width / 2;
    const LONG top = point.y - height / 2 + 1;
    return RECT{left, top, left + width, top + height};
}

RECT Marker::GetMarkerRect(POINT point) const
{
    const int width = m_saveUnder.IsOK() ? m_saveUnder.Width() : 0;
    const int height = m_saveUnder.IsOK() ? m_saveUnder.Height() : 0;
    const LONG left = point.x - width / 2;
    const LONG top = point.y - height + 1;
    return RECT{left, top, left + width, top + height};
}

void Marker::DrawMarker(TDC& dc, POINT point)
{
    if (!m_loaded)
        return;
    const RECT at = DrawRect(point);
    const int width = at.right - at.left;
    const int height = at.bottom - at.top;
    {
        // The copy has to come before any painting. A second draw at the same point without a
        // restore would save the marker's own pixels.
        TMemoryDC save(m_saveUnder);
        save.BitBlt(0, 0, width, height, dc, at.left, at.top, SRCCOPY);
    }
    // The raster operation below paints with the selected brush, so white must be selected first.
    // ANDing the image onto white then gives the image's own colours.
    dc.SelectObject(TBrush(TColor::White));
    TMemoryDC mask(Shared()->mask);
    dc.BitBlt(at.left, at.top, width, height, mask, 0, 0, kPaintBrushThroughMask);
    TMemoryDC image(Shared()->image);
    dc.BitBlt(at.left, at.top, width, height, image, 0, 0, SRCAND);
    dc.RestoreBrush();
}

void Marker::RestoreMarker(TDC& dc, POINT point)
{
    if (!m_loaded)
        return;
    const RECT at = DrawRect(point);
    TMemoryDC save(m_saveUnder);
    dc.BitBlt(at.left, at.top, at.right - at.left, at.bottom - at.top, save, 0, 0, SRCCOPY);
}

void Marker::DrawMarkerAt(TDC& dc, POINT point)
{
    if (!m_loaded)
        return;
    point.y -= Shared()->image.Height() / 2;
    DrawMarker(dc, point);
}

void Marker::RestoreMarkerAt(TDC& dc, POINT point)
{
    if (!m_loaded)
        return;
    point.y -= Shared()->image.Height() / 2;
    RestoreMarker(dc, point);
}

void Marker::InvalidateMarker(HWND window, POINT)
{
    // The window layer invalidates whole windows only.
    if (TWindow* shown = TWindow::FromHandle(window))
        shown->Invalidate();
}

// Before loading, the size is 0 and no point hits. With 11 by 11 and the marker at (100, 100), x
// from 95 to 105 and y from 90 to 100 hit.
bool Marker::HitTestMarker(POINT point, POINT markerPoint)
{
    const SIZE size = GetMarkerSize();
    const LONG left = markerPoint.x - size.cx / 2;
    const LONG top = markerPoint.y - size.cy + 1;
    return point.x >= left && point.x < left + size.cx && point.y >= top && point.y < top + size.cy;
}

} // namespace Kymar
