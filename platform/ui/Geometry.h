/*
 * Gives the Win32 point, size, rectangle and colour values constructors, comparison and simple
 * arithmetic. The first three derive from the plain structures and add no data, so their pointers
 * can travel in message parameters, as SizingThunk relies on; TColor wraps a COLORREF and converts
 * both ways.
 */
#pragma once
// OWL-shaped value types over the Win32 structures.
#include "platform/ui/Win.h"

class TPoint : public POINT {
public:
    TPoint() = default;
    TPoint(int x_, int y_) { x = x_, y = y_; }
    TPoint(const POINT& p) : POINT(p) {}
    friend bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
};

class TSize : public SIZE {
public:
    TSize() = default;
    TSize(int cx_, int cy_) { cx = cx_, cy = cy_; }
    TSize(const SIZE& s) : SIZE(s) {}
    friend bool operator==(const TSize& a, const TSize& b) { return a.cx == b.cx && a.cy == b.cy; }
};

class TRect : public RECT {
public:
    TRect() = default;
    TRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    TRect(const RECT& r) : RECT(r) {}
    // Right and bottom lie just outside the area: origin (10, 20) with extent (30, 40) gives right
    // 40 and bottom 60, and Width() is 30 again.
    TRect(const TPoint& origin, const TSize& extent)
        : TRect(origin.x, origin.y, origin.x + extent.cx, origin.y + extent.cy) {}

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    TSize Size() const { return {Width(), Height()}; }
    TPoint TopLeft() const { return {left, top}; }
    // An inverted rectangle, whose Width() or Height() is negative, counts as empty too.
    bool IsEmpty() const { return left >= right || top >= bottom; }
    // Points on the right or bottom edge are outside, so two rectangles that share an edge never
    // both contain a point.
    bool Contains(const TPoint& p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    TRect& Offset(int dx, int dy)
    {
        left += dx, right += dx, top += dy, bottom += dy;
        return *this;
    }
    TRect& MoveTo(int x, int y) { return Offset(x - left, y - top); }
    friend bool operator==(const TRect& a, const TRect& b)
    {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    }
};

class TColor {
public:
    TColor() = default;
    TColor(COLORREF value) : value_(value) {}
    // The casts keep the low eight bits and do not clamp: 256 becomes 0.
    TColor(int r, int g, int b) : value_(RGB(BYTE(r), BYTE(g), BYTE(b))) {}
    operator COLORREF() const { return value_; }
    BYTE Red() const { return GetRValue(value_); }
    BYTE Green() const { return GetGValue(value_); }
    BYTE Blue() const { return GetBValue(value_); }
    friend bool operator==(const TColor& a, const TColor& b) { return a.value_ == b.value_; }

    static const TColor Black;
    static const TColor White;

private:
    COLORREF value_ = 0;
};
