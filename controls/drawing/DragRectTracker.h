#pragma once
// An inverted (XOR) rectangle that follows a drag: each move inverts only the difference
// between the old and the new rectangle, also on displays that wrap around horizontally.
#include "platform/ui/Dc.h"

namespace Kel {

class DragRectTracker {
public:
    explicit DragRectTracker(TWindow* owner) : m_owner(owner) {}

    // Inverts, on a DC of the owner's client area, what differs between the shown and
    // the new rectangle (all of the new one when none is shown).
    void MoveTo(const TRect& rect);
    // As MoveTo on the given DC; the old rectangle less `kept` stands for the old one.
    void MoveToKeeping(TDC& dc, const TRect& rect, const TRect& kept);
    // The region to invert for the new rectangle; the rectangle becomes the shown one.
    TRegion ComputeRegion(const TRect& rect, const TRect* kept, bool redrawAll);
    // Inverts the shown rectangle's part within `rect` again (after that part was repainted).
    void ReinvertWithin(TDC& dc, const TRect& rect);
    // Removes the shown rectangle.
    void Hide();
    // Moves the rectangle by dx, cut to the bounds (empty once wholly outside them).
    void Scroll(int dx);
    // Inverts the shape where a display shifted by dx with wrap-around within the bounds
    // shows it.
    void InvertRegionWrapped(TDC& dc, const TRegion& region, int dx);
    void InvertRectWrapped(TDC& dc, const TRect& rect, int dx) { InvertRegionWrapped(dc, TRegion(rect), dx); }
    void MoveToWrapped(TDC& dc, const TRect& rect, const TRect* kept, bool redrawAll, int dx);

    void SetBounds(const TRect& bounds) { m_bounds = bounds; }
    const TRect& Bounds() const { return m_bounds; }
    const TRect& Current() const { return m_current; }
    bool IsShown() const { return m_shown; }

private:
    TWindow* m_owner;
    TRect m_current{0, 0, 0, 0};
    TRect m_bounds{0, 0, 0, 0};
    bool m_shown = false;
};

// The rectangle with left <= right and top <= bottom.
TRect NormalizedRect(const TRect& rect);
// The common part of two rectangles; empty (all zero) when they do not meet.
TRect IntersectRects(const TRect& a, const TRect& b);

}  // namespace Kel
