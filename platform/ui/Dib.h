#pragma once
// A device-independent bitmap: a picture in memory, read from a bitmap file or made from
// pixels.
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

struct HINSTANCE__;

namespace ui_detail {
struct DibImage;
}

class TDib {
public:
    // Reads the picture file; IsOK tells whether it could be read.
    explicit TDib(const char16_t* fileName);
    // width × height pixels, row after row from the top.
    TDib(int width, int height, const std::vector<COLORREF>& pixels);
    // The module's bitmap resource of that number.
    TDib(HINSTANCE__* module, UINT id);
    TDib(const TDib& other);
    TDib& operator=(const TDib& other);
    ~TDib();

    bool IsOK() const;
    int Width() const;
    int Height() const;
    TSize Size() const { return TSize(Width(), Height()); }
    COLORREF GetPixel(int x, int y) const;

    // The standard colours of a button picture to the system's: light grey face to
    // COLOR_BTNFACE (or the given colour), black text to COLOR_BTNTEXT, grey shadow to
    // COLOR_BTNSHADOW, white highlight to COLOR_BTNHIGHLIGHT.
    enum { MapFace = 0x01, MapText = 0x02, MapShadow = 0x04, MapHighlight = 0x08 };
    void MapUIColors(UINT mapColors, const TColor* faceColor = nullptr);
    // Every pixel of one colour to another; answers how many changed.
    int MapColor(TColor from, TColor to);

    const ui_detail::DibImage& Image() const { return *m_image; }

private:
    std::unique_ptr<ui_detail::DibImage> m_image;
};
