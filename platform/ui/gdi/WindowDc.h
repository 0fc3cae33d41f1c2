#pragma once
// Drawing on a window outside its painting (drag outlines, tracking frames) and
// scrolling a window's pixels.
//
// What such a DC draws shows over the window (its children included) until it is drawn
// away again: a DC starts from what the window shows, and when it is done the pixels it
// changed are laid over the window. Drawing an inverting frame twice thus removes it;
// the window's own repainting underneath goes on.
#include <memory>

#include "platform/ui/Dc.h"

class QWidget;
class WindowDcOverlay;

class TWindowSurfaceDC : public TDC {
public:
    ~TWindowSurfaceDC() override;

protected:
    // Draws on the widget's pixels; logical (0, 0) is `origin` of the widget. With a clip
    // region (device units) known from the start, only its pixels are kept and compared, so
    // a DC for a small area costs little on a large window.
    TWindowSurfaceDC(QWidget* widget, const TPoint& origin, const TRegion* clip = nullptr);

private:
    struct Surface;
    // Ends a DC that drew in place: compares the kept clip and hands the picture back.
    void FinishInPlace(WindowDcOverlay& overlay);
    std::unique_ptr<Surface> m_surface;
};

// The client area of a window.
class TClientDC : public TWindowSurfaceDC {
public:
    explicit TClientDC(HWND hwnd);
    // Drawing only within the clip region (client coordinates).
    TClientDC(HWND hwnd, const TRegion& clip);
};

// The whole window: frame, caption and menu bar included.
class TWindowDC : public TWindowSurfaceDC {
public:
    explicit TWindowDC(HWND hwnd);
};

// GetDCEx: DCX_WINDOW gives the whole window; DCX_PARENTCLIP draws on the parent's
// client area, the origin at the window's top-left corner. The clip region, when
// given, is in the DC's logical units. Null for a bad window.
std::unique_ptr<TDC> GetDCEx(HWND hwnd, const TRegion* clip, DWORD flags);

// Moves the pixels of the rectangle (the whole client area when null) by dx, dy, within
// the clip rectangle when given; the uncovered part is repainted (SW_INVALIDATE) and
// returned in `update` and `updateRect`. SW_SCROLLCHILDREN moves the child windows too
// (with the whole client area only). Answers the update region's kind, ERROR for a bad
// window.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, TRegion* update, RECT* updateRect,
                   UINT flags);
// ScrollWindowEx that invalidates and, without a rectangle, moves the children.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
