#pragma once
// Off-screen drawing helpers: a memory DC with its own screen-compatible bitmap, and the
// character cell of a font.
#include "platform/ui/Dc.h"

namespace Kel {

class ScreenBitMapDC : public TMemoryDC {
public:
    // Without a positive width and height no bitmap is made; a bitmap that cannot be made
    // raises XKel.
    ScreenBitMapDC(int width, int height);
    ~ScreenBitMapDC() override;
    ScreenBitMapDC(const ScreenBitMapDC&) = delete;
    ScreenBitMapDC& operator=(const ScreenBitMapDC&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool HasBitmap() const { return m_bitmap.IsOK(); }

private:
    int32_t m_height;
    int32_t m_width;
    TBitmap m_bitmap;
};

// Average character width and character height plus external leading of the font, on a
// screen DC.
TSize GetFontCellSize(const TFont& font);

}  // namespace Kel
