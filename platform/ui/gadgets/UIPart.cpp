/*
 * Paints the edges and faces of classic buttons. TUIBorder turns its style into a DrawEdge call
 * and tells how much room the edge takes, while TUIFace centres a text, or hands over to a picture
 * function, in the colours of the button's state. Neither class calls the other: a caller combines
 * them by placing the face inside the border's client rectangle.
 */
#include "platform/ui/gadgets/UIPart.h"

#include "platform/ui/gdi/Frames.h"

TUIBorder::TUIBorder(const TRect& frame, TStyle style, UINT flags) : m_frame(frame), m_style(style), m_flags(flags) {}

int TUIBorder::GetSize(TStyle style)
{
    switch (style) {
    case None:
        return 0;
    case Plain:
    case Raised:
    case Recessed:
        return 1;
    default:
        return 2;
    }
}

// With ButtonUp the size is 2, so a frame of (0, 0, 22, 22) leaves (2, 2, 20, 20).
TRect TUIBorder::GetClientRect() const
{
    int size = GetSize(m_style);
    return TRect(m_frame.left + size, m_frame.top + size, m_frame.right - size, m_frame.bottom - size);
}

bool TUIBorder::DrawEdge(TDC& dc, const TRect& frame, UINT edge, UINT flags)
{
    // DrawEdge may shrink the rectangle it is given (BF_ADJUST), so it works on a copy.
    TRect r = frame;
    return ::DrawEdge(dc, r, edge, flags);
}

void TUIBorder::Paint(TDC& dc) const
{
    // All four sides are drawn whatever the caller's flags; only the fill and look flags are let
    // through.
    UINT sides = BF_RECT | (m_flags & (BF_MIDDLE | BF_SOFT | BF_FLAT | BF_MONO));
    switch (m_style) {
    case None:
        return;
    case Plain:
        DrawEdge(dc, m_frame, BDR_OUTER, sides | BF_MONO);
        return;
    case Raised:
        DrawEdge(dc, m_frame, BDR_RAISEDINNER, sides);
        return;
    case Recessed:
        DrawEdge(dc, m_frame, BDR_SUNKENOUTER, sides);
        return;
    case Embossed:
        DrawEdge(dc, m_frame, EDGE_BUMP, sides);
        return;
    case Grooved:
        DrawEdge(dc, m_frame, EDGE_ETCHED, sides);
        return;
    case ButtonUp:
        DrawEdge(dc, m_frame, EDGE_RAISED, sides | BF_SOFT);
        return;
    case ButtonDn:
        DrawEdge(dc, m_frame, EDGE_SUNKEN, sides | BF_SOFT);
        return;
    case WndRaised:
        DrawEdge(dc, m_frame, EDGE_RAISED, sides);
        return;
    case WndRecessed:
        DrawEdge(dc, m_frame, EDGE_SUNKEN, sides);
        return;
    case WellSet: {
        TRect r = m_frame;
        ::DrawEdge(dc, r, EDGE_SUNKEN, sides | BF_ADJUST);
        return;
    }
    }
}

TUIFace::TUIFace(const TRect& faceRect, const std::u16string& text, TColor fillColor)
    : m_rect(faceRect), m_text(text), m_fill(fillColor)
{
}

TUIFace::TUIFace(const TRect& faceRect, TPicture picture, TColor fillColor)
    : m_rect(faceRect), m_picture(std::move(picture)), m_fill(fillColor)
{
}

void TUIFace::PaintContent(TDC& dc, const TRect& area, TColor ink) const
{
    if (m_picture) {
        m_picture(dc, area, ink);
        return;
    }
    TColor old = dc.SetTextColor(ink);
    TSize extent = dc.GetTextExtent(m_text.c_str(), int(m_text.size()));
    // A text wider than the area starts left of it: 30 pixels in an area 20 wide at 10 start at 5,
    // and the clipping cuts both ends.
    int x = area.left + (area.Width() - extent.cx) / 2;
    int y = area.top + (area.Height() - extent.cy) / 2;
    dc.ExtTextOut(x, y, ETO_CLIPPED, &area, m_text.c_str(), int(m_text.size()));
    dc.SetTextColor(old);
}

void TUIFace::Paint(TDC& dc, const TPoint& at, TState state, bool pressed, bool fillFace) const
{
    // Only the size of the face's rectangle counts here; its position gives way to the given
    // point.
    TRect area(at, m_rect.Size());
    // The fill comes before the shift below, so the background stays put while the content moves.
    // A down button that is being pressed gets the plain fill.
    if (fillFace)
        dc.FillRect(area, state == Down && !pressed ? TColor(GetSysColor(COLOR_BTNHIGHLIGHT)) : m_fill);
    // Pressed and down together still move the content by one pixel, not two.
    if (pressed || state == Down)
        area.Offset(1, 1);
    switch (state) {
    // The highlight pass shifts a copy, because Offset changes its own rectangle and the shadow
    // pass needs the unshifted one.
    case Disabled:
        // Embossed: the highlight one pixel down and right, the shadow over it.
        PaintContent(dc, TRect(area).Offset(1, 1), GetSysColor(COLOR_BTNHIGHLIGHT));
        PaintContent(dc, area, GetSysColor(COLOR_BTNSHADOW));
        return;
    case Indeterm:
        PaintContent(dc, area, GetSysColor(COLOR_GRAYTEXT));
        return;
    default:
        PaintContent(dc, area, GetSysColor(COLOR_BTNTEXT));
        return;
    }
}
