#pragma once
// A GDI-shaped device context over a painter: text, filled and inverted rectangles,
// regions, mapping of logical to device units, and device capabilities.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Window.h"

namespace ui_detail {
struct DcState;
}

// A region made of rectangles (kept as GDI keeps them: non-overlapping bands).
class TRegion {
public:
    TRegion() = default;
    explicit TRegion(const TRect& rect);
    void Add(const TRect& rect);  // union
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
    const std::u16string& Face() const { return face_; }
    int Height() const { return height_; }
    int Weight() const { return weight_; }

private:
    std::u16string face_;
    int height_;
    int weight_;
};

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

    int SetMapMode(int mode);
    int GetMapMode() const;
    TSize SetWindowExt(const TSize& extent);
    TSize GetWindowExt() const;
    TSize SetViewportExt(const TSize& extent);
    TSize GetViewportExt() const;
    TPoint SetWindowOrg(const TPoint& origin);
    TPoint SetViewportOrg(const TPoint& origin);
    TPoint LogicalToDevice(const TPoint& point) const;

    // With ETO_OPAQUE the rectangle is filled with the background colour first.
    bool ExtTextOut(int x, int y, UINT options, const TRect* rect, const char16_t* text, int count,
                    const int* dx = nullptr);
    bool TextOut(int x, int y, const char16_t* text, int count = -1);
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
    ~TMemoryDC() override;
};

// The screen as a reference device: its capabilities and a scratch surface.
class TScreenDC : public TDC {
public:
    TScreenDC();
    ~TScreenDC() override;
};

COLORREF GetSysColor(int index);
