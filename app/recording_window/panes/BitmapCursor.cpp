/*
 * Paints a cursor bitmap by exclusive or, so white pixels invert what lies there and black ones
 * leave it, with the hot spot landing on the position that Show stored.
 */
#include "app/recording_window/panes/BitmapCursor.h"

#include "platform/ui/gdi/GdiObjects.h"

namespace Kymar {

void Cursor::Show(TDC& dc, const TPoint& position)
{
    if (m_shown)
        return;
    m_position = position;
    Draw(dc);
    m_shown = true;
}

void Cursor::Hide(TDC& dc)
{
    if (!m_shown)
        return;
    Draw(dc);
    m_shown = false;
}

BitmapCursor::BitmapCursor(HINSTANCE module, uint32_t bitmapId, int hotSpotX, int hotSpotY)
    : m_bitmapId(bitmapId), m_module(module), m_hotSpot(hotSpotX, hotSpotY)
{
}

void BitmapCursor::Draw(TDC& dc)
{
    TBitmap bitmap(m_module, m_bitmapId);
    // When the bitmap cannot be loaded, neither Show nor Hide changes a pixel, though m_shown
    // still flips.
    if (!bitmap.IsOK())
        return;
    TMemoryDC memory(bitmap);
    dc.BitBlt(m_position.x - m_hotSpot.x, m_position.y - m_hotSpot.y, bitmap.Width(), bitmap.Height(), memory, 0, 0,
              SRCINVERT);
}

} // namespace Kymar
