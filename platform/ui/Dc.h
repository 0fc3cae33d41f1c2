#pragma once
// A GDI-shaped device context over a painter: text, filled and inverted rectangles,
// regions, mapping of logical to device units, and device capabilities.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"
#include "platform/ui/gdi/GdiObjects.h"

namespace ui_detail {
struct DcState;
}

// A region made of rectangles (kept as GDI keeps them: non-overlapping bands).
class TRegion {
public:
    TRegion() = default;
    explicit TRegion(const TRect& rect);
    // CreatePolygonRgn: the pixels whose centres lie inside the polygon (ALTERNATE or
    // WINDING).
    TRegion(const POINT* points, int count, int fillMode);
    // CreateRoundRectRgn: corners rounded by ellipses of the given width and height.
    static TRegion RoundRect(const TRect& rect, int ellipseWidth, int ellipseHeight);
    static TRegion Ellipse(const TRect& rect);
    void Add(const TRect& rect);  // union
    // CombineRgn of this region with another (RGN_AND, OR, XOR, DIFF, COPY); answers
    // NULLREGION, SIMPLEREGION or COMPLEXREGION.
    int Combine(const TRegion& other, int mode);
    void Offset(int dx, int dy);
    bool Contains(const TPoint& point) const;
    bool IsEmpty() const { return rects_.empty(); }
    int Kind() const { return rects_.empty() ? NULLREGION : rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
    friend bool operator==(const TRegion& a, const TRegion& b) { return a.rects_ == b.rects_; }
    const std::vector<TRect>& Rects() const { return rects_; }
    TRect Bounds() const;
    // GetRegionData: the RGNDATA (32-byte header, then the rectangles) into the buffer;
    // returns the bytes needed when the buffer is null or too small, else the bytes written.
    DWORD GetRegionData(DWORD bufferSize, void* buffer) const;

private:
    std::vector<TRect> rects_;
};

inline constexpr DWORD kRegionHeaderSize = 32;
inline constexpr DWORD RDH_RECTANGLES = 1;

class TFont {
public:
    TFont(const char16_t* face, int height, int weight = 400);  // height in pixels, as CreateFont
    // CreateFont: every field of the logical font.
    TFont(const char16_t* face, int height, int width, int escapement, int orientation, int weight,
          BYTE pitchAndFamily = DEFAULT_PITCH | FF_DONTCARE, BYTE italic = 0, BYTE underline = 0, BYTE strikeOut = 0,
          BYTE charSet = DEFAULT_CHARSET);
    explicit TFont(const LOGFONTW& font);
    const std::u16string& Face() const { return face_; }
    int Height() const { return font_.lfHeight; }
    int Weight() const { return font_.lfWeight; }
    int Escapement() const { return font_.lfEscapement; }
    const LOGFONTW& GetObject() const { return font_; }

private:
    std::u16string face_;
    LOGFONTW font_;
};

// The font of the user interface (DEFAULT_GUI_FONT).
TFont DefaultGuiFont();

class TDC {
public:
    virtual ~TDC();
    TDC(const TDC&) = delete;
    TDC& operator=(const TDC&) = delete;

    int GetDeviceCaps(int index) const;

    TColor SetBkColor(TColor color);
    TColor GetBkColor() const;
    TColor SetTextColor(TColor color);
    TColor GetTextColor() const;
    void SelectObject(const TFont& font);
    void RestoreFont();
    // Pens and brushes stay selected until restored (the default pen is black and one
    // pixel wide, the default brush white).
    void SelectObject(const TPen& pen);
    void SelectObject(const TBrush& brush);
    void SelectStockObject(int index);
    void RestorePen();
    void RestoreBrush();
    // A memory DC draws into the bitmap selected into it.
    bool SelectObject(const TBitmap& bitmap);
    void RestoreBitmap();
    TBitmap GetSelectedBitmap() const;
    const TPen& GetPen() const;
    const TBrush& GetBrush() const;

    int SetROP2(int mode);
    int SetStretchBltMode(int mode);
    int GetStretchBltMode() const;
    int GetROP2() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    UINT SetTextAlign(UINT flags);
    UINT GetTextAlign() const;
    int SetPolyFillMode(int mode);
    bool GetTextMetrics(TEXTMETRICW& metrics) const;
    // The colour the device shows for a colour: itself on a true-colour device, black or
    // white on a monochrome bitmap.
    TColor GetNearestColor(TColor color) const;

    int SetMapMode(int mode);
    int GetMapMode() const;
    TSize SetWindowExt(const TSize& extent);
    TSize GetWindowExt() const;
    TSize SetViewportExt(const TSize& extent);
    TSize GetViewportExt() const;
    TPoint SetWindowOrg(const TPoint& origin);
    TPoint SetViewportOrg(const TPoint& origin);
    TPoint LogicalToDevice(const TPoint& point) const;
    TPoint GetViewportOrg() const;
    TPoint GetWindowOrg() const;
    TPoint OffsetViewportOrg(const TPoint& delta);
    void DPtoLP(POINT* points, int count) const;
    void LPtoDP(POINT* points, int count) const;

    // Lines: the pen in the ROP2 mode, the end point of each line left out.
    TPoint MoveTo(int x, int y);
    TPoint GetCurrentPosition() const;
    bool LineTo(int x, int y);
    bool Polyline(const POINT* points, int count);
    bool PolylineTo(const POINT* points, int count);
    // counts[i] points make polyline i; an entry below 2 is an error.
    bool PolyPolyline(const POINT* points, const DWORD* counts, int polylines);
    // Shapes: outlined with the pen (inside the rectangle for solid pens, so that each
    // pixel is drawn once) and filled with the brush.
    bool Rectangle(int left, int top, int right, int bottom);
    bool Rectangle(const TRect& rect) { return Rectangle(rect.left, rect.top, rect.right, rect.bottom); }
    bool Ellipse(int left, int top, int right, int bottom);
    bool RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
    bool Polygon(const POINT* points, int count);
    COLORREF SetPixel(int x, int y, TColor color);
    bool FillRect(const TRect& rect, const TBrush& brush);
    bool FrameRect(const TRect& rect, const TBrush& brush);
    bool FillRgn(const TRegion& region, const TBrush& brush);
    bool DrawFocusRect(const TRect& rect);

    // Raster operations: the result is the ternary operation's formula, bit by bit, of
    // pattern (the selected brush), source and destination. A monochrome source paints
    // its black in this DC's text colour and its white in the background colour; a
    // colour source into a monochrome bitmap turns the source DC's background colour
    // white and every other colour black.
    bool PatBlt(int x, int y, int width, int height, DWORD rop);
    bool BitBlt(int x, int y, int width, int height, const TDC& source, int sx, int sy, DWORD rop);
    bool StretchBlt(int x, int y, int width, int height, const TDC& source, int sx, int sy, int sw, int sh,
                    DWORD rop);
    // Copies all but the pixels of the transparent colour; false when a size is not
    // above 0.
    bool TransparentBlt(int x, int y, int width, int height, const TDC& source, int sx, int sy, int sw, int sh,
                        TColor transparent);
    bool DrawBitmap(int x, int y, const TBitmap& bitmap, DWORD rop = SRCCOPY);

    // Clipping, in logical units: a copy of the region is kept in device units.
    int SelectClipRgn(const TRegion* region);
    int ExtSelectClipRgn(const TRegion* region, int mode);
    int IntersectClipRect(const TRect& rect);
    int ExcludeClipRect(const TRect& rect);
    int GetClipBox(TRect& rect) const;
    // Paths: figures drawn between BeginPath and EndPath are kept, not drawn; the path
    // may then become the clip region.
    bool BeginPath();
    bool EndPath();
    bool AbortPath();
    bool SelectClipPath(int mode);
    bool FillPath();
    bool StrokePath();

    // With ETO_OPAQUE the rectangle is filled with the background colour first.
    bool ExtTextOut(int x, int y, UINT options, const TRect* rect, const char16_t* text, int count,
                    const int* dx = nullptr);
    bool TextOut(int x, int y, const char16_t* text, int count = -1);
    // The text laid out in the rectangle by the DT_ format; answers the text's height (the
    // offset from the top for DT_VCENTER and DT_BOTTOM included), 0 on failure. With
    // DT_CALCRECT the rectangle is set to the text's and nothing is drawn; with
    // DT_MODIFYSTRING and an ellipsis the shortened text is written back, as the system
    // does, into the text (the buffer has room for four more characters).
    int DrawText(const char16_t* text, int count, TRect& rect, UINT format);
    int DrawText(const char16_t* text, int count, const TRect& rect, UINT format);
    // Text whose tabs go to the given positions (every 8 average characters when none is
    // given; one position gives the distance between stops), measured from tabOrigin;
    // answers the width in the low word and the height in the high word.
    LONG TabbedTextOut(int x, int y, const char16_t* text, int count, int tabCount, const int* tabPositions,
                       int tabOrigin);
    TSize GetTextExtent(const char16_t* text, int count) const;
    // The number of characters that fit in maxExtent (when fit is given), the extent of
    // each prefix (when dx is given) and the whole text's extent.
    bool GetTextExtentExPoint(const char16_t* text, int count, int maxExtent, int* fit, int* dx, TSize& size) const;
    bool FillRect(const TRect& rect, TColor color);
    bool InvertRect(const TRect& rect);
    bool InvertRgn(const TRegion& region);
    COLORREF GetPixel(int x, int y) const;

protected:
    TDC();
    std::unique_ptr<ui_detail::DcState> state_;
    friend struct ui_detail::DcState;
};

// Drawing into a picture in memory, of the given size in pixels (white to begin with).
class TMemoryDC : public TDC {
public:
    TMemoryDC(int width, int height);
    // CreateCompatibleDC: a DC holding a 1 x 1 monochrome bitmap, until a bitmap is selected.
    TMemoryDC();
    explicit TMemoryDC(const TDC& compatible);
    // A DC with the bitmap selected.
    explicit TMemoryDC(const TBitmap& bitmap);
    ~TMemoryDC() override;
};

// The screen as a reference device: its capabilities and a scratch surface.
class TScreenDC : public TDC {
public:
    TScreenDC();
    ~TScreenDC() override;
};

COLORREF GetSysColor(int index);
