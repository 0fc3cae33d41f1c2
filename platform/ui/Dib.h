#pragma once
// A device-independent bitmap: a picture in memory, read from a bitmap file or made from
// pixels.
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace ui_detail {
struct DibImage;
}

class TDib {
public:
    // Reads the picture file; IsOK tells whether it could be read.
    explicit TDib(const char16_t* fileName);
    // width × height pixels, row after row from the top.
    TDib(int width, int height, const std::vector<COLORREF>& pixels);
    TDib(const TDib& other);
    TDib& operator=(const TDib& other);
    ~TDib();

    bool IsOK() const;
    int Width() const;
    int Height() const;
    TSize Size() const { return TSize(Width(), Height()); }
    COLORREF GetPixel(int x, int y) const;

    const ui_detail::DibImage& Image() const { return *m_image; }

private:
    std::unique_ptr<ui_detail::DibImage> m_image;
};
