#pragma once
// Pens, brushes and bitmaps: the objects a device context draws with. Copies of a bitmap
// share its pixels, as copies of a handle do.
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/gdi/Gdi.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HINSTANCE__;

class TDC;
class TDib;

namespace ui_detail {
struct BitmapData;
}

class TBitmap {
public:
    TBitmap() = default;
    // CreateBitmap: rows from the top, each padded to 16 bits. With one plane of one bit
    // the bitmap is monochrome (a set bit is white); 24 or 32 bits give blue, green, red
    // bytes per pixel. Without bits the pixels are black.
    TBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
    // CreateCompatibleBitmap: the colour format of the DC (monochrome on a memory DC that
    // still holds its first bitmap), black.
    TBitmap(const TDC& dc, int width, int height);
    explicit TBitmap(const TDib& dib);
    // LoadBitmap: the module's bitmap resource of that number; IsOK tells whether it exists.
    TBitmap(HINSTANCE__* module, UINT id);

    bool IsOK() const { return m_data != nullptr; }
    int Width() const;
    int Height() const;
    TSize Size() const { return TSize(Width(), Height()); }
    bool IsMonochrome() const;
    int BitsPixel() const { return IsMonochrome() ? 1 : 32; }
    COLORREF GetPixel(int x, int y) const;
    HBITMAP GetHandle() const { return reinterpret_cast<HBITMAP>(m_data.get()); }

    explicit TBitmap(std::shared_ptr<ui_detail::BitmapData> data) : m_data(std::move(data)) {}
    const std::shared_ptr<ui_detail::BitmapData>& Data() const { return m_data; }

private:
    std::shared_ptr<ui_detail::BitmapData> m_data;
};

class TBrush {
public:
    TBrush() = default;  // white
    TBrush(TColor color) : m_color(color) {}
    // A hatched brush: HS_* lines in the colour, the background colour between them
    // unless the background mode is TRANSPARENT.
    TBrush(int hatchStyle, TColor color) : m_style(BS_HATCHED), m_color(color), m_hatch(hatchStyle) {}
    // A pattern brush: the bitmap tiled from the device origin. A monochrome pattern
    // paints its black in the text colour and its white in the background colour.
    explicit TBrush(const TBitmap& pattern) : m_style(BS_PATTERN), m_pattern(pattern) {}
    explicit TBrush(const LOGBRUSH& brush);
    static TBrush Null();

    UINT Style() const { return m_style; }
    TColor Color() const { return m_color; }
    int Hatch() const { return m_hatch; }
    const TBitmap& Pattern() const { return m_pattern; }

private:
    UINT m_style = BS_SOLID;
    TColor m_color = TColor::White;
    int m_hatch = 0;
    TBitmap m_pattern;
};

// An 8 x 8 pattern: a set bit (most significant first) in the foreground colour.
class THatch8x8Brush : public TBrush {
public:
    explicit THatch8x8Brush(const BYTE hatch[8], TColor foreground = TColor::White, TColor background = TColor::Black);
    static const BYTE Hatch22F1[8];
    static const BYTE Hatch13F1[8];
    static const BYTE Hatch11F1[8];  // every other pixel, as a chequer board
};

class TPen {
public:
    // CreatePen: up to one pixel wide it is cosmetic and keeps its style; wider pens
    // are geometric with round ends, and only solid, null and inside-frame styles stay.
    TPen(TColor color = TColor::Black, int width = 1, DWORD style = PS_SOLID);
    // ExtCreatePen: PS_COSMETIC (one pixel wide, PS_ALTERNATE allowed) or PS_GEOMETRIC
    // with the end cap and join bits; the brush gives the colour. User styles give
    // alternating dash and gap lengths.
    TPen(DWORD penStyle, int width, const LOGBRUSH& brush, DWORD styleCount = 0, const DWORD* styles = nullptr);
    static TPen Null() { return TPen(TColor::Black, 1, PS_NULL); }

    DWORD Style() const { return m_style & PS_STYLE_MASK; }
    DWORD EndCap() const { return m_style & PS_ENDCAP_MASK; }
    DWORD Join() const { return m_style & PS_JOIN_MASK; }
    bool IsGeometric() const { return (m_style & PS_TYPE_MASK) == PS_GEOMETRIC; }
    int Width() const { return m_width; }
    TColor Color() const { return m_color; }
    const std::vector<DWORD>& UserStyle() const { return m_userStyle; }

private:
    DWORD m_style = PS_SOLID;
    int m_width = 1;
    TColor m_color = TColor::Black;
    std::vector<DWORD> m_userStyle;
};
