#pragma once
// A rectangle outline drawn inverted over a window (or the screen): it shows while the
// object lives, drawn when made and drawn again, which removes it, when deleted.
#include "platform/ui/Geometry.h"
#include "platform/ui/Win.h"

namespace Kymar {

class XorOutline {
public:
    // The rectangle in the owner's client coordinates (screen coordinates without one).
    XorOutline(HWND owner, const TRect& rect, int penWidth);
    ~XorOutline();
    XorOutline(const XorOutline&) = delete;
    XorOutline& operator=(const XorOutline&) = delete;

    const TRect& Rect() const { return m_rect; }
    int PenWidth() const { return m_penWidth; }

private:
    void Draw() const;

    HWND m_owner;
    TRect m_rect;
    int m_penWidth;
};

} // namespace Kymar
