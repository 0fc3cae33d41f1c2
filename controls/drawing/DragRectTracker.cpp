/*
 * Shows a drag rectangle by inverting pixels, and moves it by inverting just the difference
 * between the old and new places. Inverting a pixel twice restores it, so m_current and m_shown
 * must always match what is on the screen. The move methods get their region from ComputeRegion,
 * which also records the new rectangle, and then invert that region once.
 */
#include "controls/drawing/DragRectTracker.h"

#include <algorithm>

#include "platform/ui/gdi/WindowDc.h"

namespace Kel {

TRect NormalizedRect(const TRect& r)
{
    return TRect(std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                 std::max(r.top, r.bottom));
}

TRect IntersectRects(const TRect& a, const TRect& b)
{
    TRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom));
    return r.IsEmpty() ? TRect(0, 0, 0, 0) : r;
}

// The XOR leaves out pixels covered both before and after: moving from x 0..10 to 5..15 yields
// 0..5 and 10..15. Pixels in kept count as no longer inverted, so they are taken out of the old
// region; with redrawAll the old region is ignored altogether. The state changes here, so a result
// that is not drawn leaves screen and record apart.
TRegion DragRectTracker::ComputeRegion(const TRect& rect, const TRect* kept, bool redrawAll)
{
    const TRect next = NormalizedRect(rect);
    TRegion region;
    if (!next.IsEmpty())
        region = TRegion(next);
    if (m_shown && !redrawAll && !m_current.IsEmpty()) {
        TRegion old(m_current);
        if (kept && !kept->IsEmpty())
            old.Combine(TRegion(NormalizedRect(*kept)), RGN_DIFF);
        region.Combine(old, RGN_XOR);
    }
    m_current = next;
    m_shown = true;
    return region;
}

void DragRectTracker::MoveTo(const TRect& rect)
{
    const TRegion region = ComputeRegion(rect, nullptr, false);
    if (region.IsEmpty())
        return;
    // A DC clipped to what changes: the window's other pixels are not touched.
    TClientDC dc(m_owner->GetHandle(), region);
    dc.InvertRgn(region);
}

void DragRectTracker::MoveToKeeping(TDC& dc, const TRect& rect, const TRect& kept)
{
    const TRegion region = ComputeRegion(rect, &kept, false);
    if (!region.IsEmpty())
        dc.InvertRgn(region);
}

// Restores the inversion after the given area has been repainted; m_current does not change.
void DragRectTracker::ReinvertWithin(TDC& dc, const TRect& rect)
{
    if (!m_shown)
        return;
    const TRect part = IntersectRects(m_current, NormalizedRect(rect));
    if (!part.IsEmpty())
        dc.InvertRect(part);
}

void DragRectTracker::Hide()
{
    if (!m_shown)
        return;
    m_shown = false;
    if (m_current.IsEmpty())
        return;
    const TRegion region(m_current);
    TClientDC dc(m_owner->GetHandle(), region);
    dc.InvertRect(m_current);
}

// Moves the record without drawing, for pixels that have themselves been scrolled by dx.
void DragRectTracker::Scroll(int dx)
{
    TRect moved = m_current;
    moved.Offset(dx, 0);
    m_current = IntersectRects(moved, m_bounds);
}

// With a width of 100 and dx = 30, the span 60..80 moves to 90..110. The first pass draws 90..100;
// the second shifts by -100 to -10..10 and draws 0..10. Each pass clips out the other's area so
// that no pixel is inverted twice, and clears the clip afterwards.
void DragRectTracker::InvertRegionWrapped(TDC& dc, const TRegion& region, int dx)
{
    if (dx == 0) {
        dc.InvertRgn(region);
        return;
    }
    const int w = m_bounds.Width();
    const int h = m_bounds.Height();
    const TRect shifted(dx, 0, w, h);  // where the ring's start is shown after the shift
    const TRect wrapped(0, 0, dx, h);  // where its end wraps to
    TRegion part = region;
    part.Offset(dx, 0);
    if (!IntersectRects(part.Bounds(), shifted).IsEmpty()) {
        dc.ExcludeClipRect(wrapped);
        dc.InvertRgn(part);
        dc.SelectClipRgn(nullptr);
    }
    part.Offset(-w, 0);
    if (!IntersectRects(part.Bounds(), wrapped).IsEmpty()) {
        dc.ExcludeClipRect(shifted);
        dc.InvertRgn(part);
        dc.SelectClipRgn(nullptr);
    }
}

void DragRectTracker::MoveToWrapped(TDC& dc, const TRect& rect, const TRect* kept, bool redrawAll, int dx)
{
    const TRegion region = ComputeRegion(rect, kept, redrawAll);
    if (!region.IsEmpty())
        InvertRegionWrapped(dc, region, dx);
}

}  // namespace Kel
