/*
 * Gives a memory DC a screen-compatible bitmap that stays selected until destruction, and measures
 * a font's cell on a temporary screen DC.
 */
#include "controls/drawing/ScreenBitMapDC.h"

#include "base/errors/Errors.h"
#include "platform/kernel/FileSystem.h"

namespace Kel {

ScreenBitMapDC::ScreenBitMapDC(int width, int height) : m_height(height), m_width(width)
{
    if (width <= 0 || height <= 0)
        return;
    TScreenDC screen;
    m_bitmap = TBitmap(screen, width, height);
    if (!m_bitmap.IsOK()) {
        const DWORD error = GetLastError();
        // Packs a Win32 error into an HRESULT: 8 becomes 0x80070008.
        const HRESULT code = error > 0 ? HRESULT(0x80070000u | (error & 0xFFFFu)) : HRESULT(error);
        throw XKel(String(u"ScreenBitMapDC:: ctor fail"), code);
    }
    SelectObject(m_bitmap);
}

ScreenBitMapDC::~ScreenBitMapDC()
{
    SetViewportOrg(TPoint(0, 0));
    SetWindowOrg(TPoint(0, 0));
    // Members are destroyed after this body, and GDI does not delete a bitmap that is still
    // selected into a DC.
    if (m_bitmap.IsOK())
        RestoreBitmap();
}

TSize GetFontCellSize(const TFont& font)
{
    TScreenDC dc;
    dc.SelectObject(font);
    TEXTMETRICW metrics{};
    const bool ok = dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    if (!ok)
        return TSize(0, 0);
    return TSize(metrics.tmAveCharWidth, metrics.tmHeight + metrics.tmExternalLeading);
}

}  // namespace Kel
