/*
 * Paints classic 3-D edges, control pictures and stateful text or images out of plain one-colour
 * rectangle fills, so apart from text and callback pictures no pens or bitmaps are involved.
 * DrawFrameControl picks a helper from the kind and the low byte of the state; push buttons,
 * scroll buttons and caption buttons first get a face from PushButton, which goes through
 * DrawEdge, and then a glyph on top. DrawEdge builds an edge from up to two one-pixel rings,
 * handing the same shrinking rectangle from one ring to the next. DrawState stands apart: it
 * changes the DC's text colour, background mode and viewport origin while drawing and puts them
 * back before returning.
 */
#include "platform/ui/gdi/Frames.h"

#include <algorithm>

namespace {

// The first colour paints the top and left sides of a ring, the second the bottom and right sides.
struct EdgeColours {
    TColor topLeft;
    TColor bottomRight;
};

// The colours of one ring of an edge: raised rings are light above and to the left,
// sunken ones dark there.
EdgeColours RingColours(UINT edge, bool outer, UINT flags)
{
    // Mono is tested before flat, so it wins when both flags are set; neither case looks at the
    // edge bits.
    if (flags & BF_MONO)
        return {GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME)};
    if (flags & BF_FLAT) {
        TColor c = outer ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_BTNFACE);
        return {c, c};
    }
    // Only the raised bit is read, so an edge value carrying both raised and sunken bits counts as
    // raised. BF_SOFT swaps the two light colours between the outer and inner raised rings and
    // leaves sunken rings alone.
    bool raised = outer ? (edge & BDR_RAISEDOUTER) != 0 : (edge & BDR_RAISEDINNER) != 0;
    if (outer)
        return raised ? EdgeColours{GetSysColor((flags & BF_SOFT) ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)}
                      : EdgeColours{GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)};
    return raised ? EdgeColours{GetSysColor((flags & BF_SOFT) ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)}
                  : EdgeColours{GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)};
}

// Paints one ring just inside r, then shrinks r by one pixel on the sides that were drawn, so the
// next ring or the fill starts where this one ended.
void DrawRing(TDC& dc, TRect& r, const EdgeColours& colours, UINT flags)
{
    if (r.IsEmpty())
        return;
    if (flags & BF_TOP)
        dc.FillRect(TRect(r.left, r.top, r.right, r.top + 1), colours.topLeft);
    if (flags & BF_LEFT)
        dc.FillRect(TRect(r.left, r.top, r.left + 1, r.bottom), colours.topLeft);
    // Bottom and right come after top and left, so the top-right and bottom-left corner pixels end
    // up in the bottomRight colour.
    if (flags & BF_BOTTOM)
        dc.FillRect(TRect(r.left, r.bottom - 1, r.right, r.bottom), colours.bottomRight);
    if (flags & BF_RIGHT)
        dc.FillRect(TRect(r.right - 1, r.top, r.right, r.bottom), colours.bottomRight);
    // The shrinking waits until the strips are painted, because they are all measured from the
    // full rectangle.
    if (flags & BF_LEFT)
        ++r.left;
    if (flags & BF_TOP)
        ++r.top;
    if (flags & BF_RIGHT)
        --r.right;
    if (flags & BF_BOTTOM)
        --r.bottom;
}

// A filled triangle pointing in the direction, centred in the rectangle.
void Arrow(TDC& dc, const TRect& r, UINT direction, TColor color)
{
    // The triangle is a stack of one-pixel strips of widths 1, 3, 5 and so on. In a 16 by 16
    // rectangle at the origin, size is 5 and the centre is (8, 8); the up arrow runs from its
    // one-pixel tip at row 6 to a nine-pixel base at row 10.
    int size = std::max(2, std::min(r.Width(), r.Height()) / 3);
    int cx = r.left + r.Width() / 2;
    int cy = r.top + r.Height() / 2;
    for (int i = 0; i < size; ++i) {
        switch (direction) {
        case DFCS_SCROLLUP:
            dc.FillRect(TRect(cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1), color);
            break;
        case DFCS_SCROLLLEFT:
            dc.FillRect(TRect(cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1), color);
            break;
        case DFCS_SCROLLRIGHT:
            dc.FillRect(TRect(cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy + i + 1), color);
            break;
        default:  // down, and the combo box's drop-down arrow
            dc.FillRect(TRect(cx - i, cy + size / 2 - i, cx + i + 1, cy + size / 2 - i + 1), color);
            break;
        }
    }
}

void ArrowInState(TDC& dc, const TRect& r, UINT direction, UINT state)
{
    TRect at = r;
    if (state & DFCS_PUSHED)
        at.Offset(1, 1);
    if (state & DFCS_INACTIVE) {
        // The highlight copy goes down first, one pixel lower and to the right, and the grey arrow
        // then covers most of it, leaving an engraved rim. The offset is applied to a temporary so
        // that `at` stays put for the second arrow.
        Arrow(dc, TRect(at).Offset(1, 1), direction, GetSysColor(COLOR_BTNHIGHLIGHT));
        Arrow(dc, at, direction, GetSysColor(COLOR_GRAYTEXT));
        return;
    }
    Arrow(dc, at, direction, GetSysColor(COLOR_BTNTEXT));
}

// Takes the rectangle by value because DrawEdge needs a modifiable one. BF_ADJUST is not passed,
// so callers place their glyph by the full rectangle.
void PushButton(TDC& dc, TRect r, UINT state)
{
    if (state & DFCS_FLAT) {
        DrawEdge(dc, r, BDR_OUTER, BF_RECT | BF_FLAT | BF_MIDDLE);
        return;
    }
    // A checked push button looks the same as one held down: both get the sunken edge.
    DrawEdge(dc, r, (state & (DFCS_PUSHED | DFCS_CHECKED)) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_SOFT);
}

// A check mark of seven columns in a box of the given size.
void CheckMark(TDC& dc, int left, int top, TColor color)
{
    // Each column is three pixels tall and starts two rows below the entry, so the mark covers
    // rows top + 2 to top + 8: column 0 fills rows 4 to 6, the lowest column 2 fills 6 to 8, and
    // column 6 fills 2 to 4.
    static constexpr int kRows[7] = {2, 3, 4, 3, 2, 1, 0};  // the top row of each column
    for (int i = 0; i < 7; ++i)
        dc.FillRect(TRect(left + i, top + kRows[i] + 2, left + i + 1, top + kRows[i] + 5), color);
}

void CheckBox(TDC& dc, const TRect& r, UINT state)
{
    constexpr int kBox = 13;
    // The box sits at the left edge and is centred vertically: in a rectangle 20 high it starts 3
    // pixels down.
    TRect box(r.left, r.top + (r.Height() - kBox) / 2, r.left + kBox, r.top + (r.Height() - kBox) / 2 + kBox);
    bool grey = (state & (DFCS_INACTIVE | DFCS_PUSHED)) != 0;
    TRect inner = box;
    if (state & (DFCS_FLAT | DFCS_MONO)) {
        // BF_ADJUST moves `inner` inside the frame, by one pixel here and by two for the sunken
        // edge below. BF_MIDDLE is left out because the fill colour depends on the state.
        DrawEdge(dc, inner, BDR_OUTER, BF_RECT | BF_MONO | BF_ADJUST);  // the fill keeps the frame
        dc.FillRect(inner, GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
    } else {
        DrawEdge(dc, inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        dc.FillRect(inner, GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
    }
    if (state & DFCS_CHECKED)
        CheckMark(dc, box.left + 3, box.top + 2, GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
}

// A round button: rows of a 12-pixel circle, its ring light below and dark above.
void RadioButton(TDC& dc, const TRect& r, UINT state)
{
    // Half the width of each row, measured from the circle's centre at left + 6; a half of 4
    // covers columns 2 to 9.
    static constexpr int kHalfWidths[12] = {2, 4, 5, 5, 6, 6, 6, 6, 5, 5, 4, 2};
    constexpr int kSize = 12;
    int left = r.left;
    int top = r.top + (r.Height() - kSize) / 2;
    bool grey = (state & (DFCS_INACTIVE | DFCS_PUSHED)) != 0;
    for (int row = 0; row < kSize; ++row) {
        int half = kHalfWidths[row];
        TColor ring = GetSysColor(row < kSize / 2 ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
        dc.FillRect(TRect(left + 6 - half, top + row, left + 6 + half, top + row + 1), ring);
        // The row was first painted entirely in the ring colour; this covers all but one pixel at
        // each end. The first and last rows are skipped and so close the ring. In row 1 the ring
        // spans columns 2 to 9 and the inside 3 to 8.
        if (row > 0 && row < kSize - 1 && half > 1)
            dc.FillRect(TRect(left + 7 - half, top + row, left + 5 + half, top + row + 1),
                        GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW));
    }
    if (state & DFCS_CHECKED)
        dc.FillRect(TRect(left + 4, top + 4, left + 8, top + 8), GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
}

void SizeGrip(TDC& dc, const TRect& r)
{
    dc.FillRect(r, GetSysColor(COLOR_BTNFACE));
    int size = std::min(r.Width(), r.Height());
    // Three diagonal ridges towards the bottom-right corner: a light line, then two dark.
    auto diagonal = [&](int distance, TColor color) {
        // Paints the pixels whose steps from the right edge and from the bottom edge add up to
        // `distance`, so a larger distance gives a longer line further from the corner. The size
        // limits keep it within the corner square.
        for (int i = 0; i <= distance && i < size && distance - i < size; ++i)
            dc.FillRect(TRect(r.right - 1 - i, r.bottom - 1 - (distance - i), r.right - i, r.bottom - (distance - i)), color);
    };
    for (int ridge = 0; ridge < 3; ++ridge) {
        // Ridges repeat every four pixels, leaving one line of face colour between them. With size
        // 16 the light lines lie at distances 14, 10 and 6; with size 8 only 6 and 2 are drawn.
        // Stopping below 2 keeps distance - 2 from going negative.
        int distance = size - 2 - 4 * ridge;
        if (distance < 2)
            break;
        diagonal(distance, GetSysColor(COLOR_BTNHIGHLIGHT));
        diagonal(distance - 1, GetSysColor(COLOR_BTNSHADOW));
        diagonal(distance - 2, GetSysColor(COLOR_BTNSHADOW));
    }
}

void CaptionGlyph(TDC& dc, const TRect& r, UINT which, UINT state)
{
    TColor ink = GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT);
    int size = std::max(4, std::min(r.Width(), r.Height()) / 2);
    // A pushed button's glyph moves one pixel right and down. For a 16 by 14 rectangle size is 7,
    // and the glyph starts 4 pixels in and 3 down, or 5 and 4 when pushed.
    int left = r.left + (r.Width() - size) / 2 + ((state & DFCS_PUSHED) ? 1 : 0);
    int top = r.top + (r.Height() - size) / 2 + ((state & DFCS_PUSHED) ? 1 : 0);
    switch (which) {
    case DFCS_CAPTIONCLOSE:
        for (int i = 0; i < size; ++i) {
            dc.FillRect(TRect(left + i, top + i, left + i + 2, top + i + 1), ink);
            dc.FillRect(TRect(left + size - 2 - i, top + i, left + size - i, top + i + 1), ink);
        }
        break;
    case DFCS_CAPTIONMIN:
        dc.FillRect(TRect(left, top + size - 2, left + size, top + size), ink);
        break;
    // A window outline with a two-pixel title bar and one-pixel sides. FillLine leaves out its end
    // coordinate, so passing left + size and top + size stays within the glyph square.
    case DFCS_CAPTIONMAX:
        dc.FillRect(TRect(left, top, left + size, top + 2), ink);
        FillLine(dc, left, top, left, top + size, ink);
        FillLine(dc, left + size - 1, top, left + size - 1, top + size, ink);
        FillLine(dc, left, top + size - 1, left + size, top + size - 1, ink);
        break;
    default:  // restore: two overlapping windows
        // The rear window is shifted two pixels right and up, and only its title bar and right
        // side are drawn; the front window follows with a full outline. Its inside is not filled,
        // so the face shows through.
        dc.FillRect(TRect(left + 2, top, left + size, top + 2), ink);
        FillLine(dc, left + size - 1, top, left + size - 1, top + size - 2, ink);
        dc.FillRect(TRect(left, top + 2, left + size - 2, top + 4), ink);
        FillLine(dc, left, top + 2, left, top + size, ink);
        FillLine(dc, left + size - 3, top + 2, left + size - 3, top + size, ink);
        FillLine(dc, left, top + size - 1, left + size - 2, top + size - 1, ink);
        break;
    }
}

void MenuGlyph(TDC& dc, const TRect& r, UINT which)
{
    TColor ink = TColor::Black;
    switch (which) {
    case DFCS_MENUCHECK:
        CheckMark(dc, r.left + (r.Width() - 7) / 2, r.top + (r.Height() - 9) / 2, ink);
        break;
    case DFCS_MENUBULLET: {
        int cx = r.left + r.Width() / 2;
        int cy = r.top + r.Height() / 2;
        // A block 4 wide and 3 high crossed with one 2 wide and 5 high gives a dot with its
        // corners cut off.
        dc.FillRect(TRect(cx - 2, cy - 1, cx + 2, cy + 2), ink);
        dc.FillRect(TRect(cx - 1, cy - 2, cx + 1, cy + 3), ink);
        break;
    }
    default:
        Arrow(dc, r, DFCS_SCROLLRIGHT, ink);
        break;
    }
}

// The text without its '&' marks, and the index of the character to underline (-1: none).
std::u16string StripPrefix(const std::u16string& text, int& underlined)
{
    std::u16string out;
    underlined = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        // A mark drops out and the character after it is kept, so "&&" yields a plain '&' with no
        // underline. A lone '&' at the very end has nothing to mark and is copied as it is.
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
            // The first mark wins; later ones are removed without effect. The index counts in the
            // stripped text: "A&&B&C" becomes "A&BC" with 3 underlined.
            if (text[i] != u'&' && underlined < 0)
                underlined = int(out.size());
        }
        out.push_back(text[i]);
    }
    return out;
}

void PrefixText(TDC& dc, int x, int y, const std::u16string& text, bool prefix)
{
    int underlined = -1;
    std::u16string shown = prefix ? StripPrefix(text, underlined) : text;
    dc.TextOut(x, y, shown.c_str(), int(shown.size()));
    if (underlined < 0)
        return;
    // The underline spans from the width of the text before the character to the width including
    // it, on the last pixel row of the text's height. It takes the DC's text colour, so it follows
    // whatever colour DrawState has set.
    TSize before = dc.GetTextExtent(shown.c_str(), underlined);
    TSize with = dc.GetTextExtent(shown.c_str(), underlined + 1);
    int base = y + with.cy - 1;
    dc.FillRect(TRect(x + before.cx, base, x + with.cx, base + 1), dc.GetTextColor());
}

}  // namespace

void FillLine(TDC& dc, int x1, int y1, int x2, int y2, TColor color)
{
    // The start is included and the end is not, in either direction: (5, 2) to (5, 6) fills rows 2
    // to 5. When the x values differ the line is drawn horizontally at y1, and y2 is ignored.
    if (x1 == x2)
        dc.FillRect(TRect(x1, std::min(y1, y2), x1 + 1, std::max(y1, y2)), color);
    else
        dc.FillRect(TRect(std::min(x1, x2), y1, std::max(x1, x2), y1 + 1), color);
}

bool DrawEdge(TDC& dc, TRect& rect, UINT edge, UINT flags)
{
    if (rect.IsEmpty())
        return false;
    // The work is done on a copy, so the caller's rectangle changes only with BF_ADJUST, and not
    // at all when it is empty.
    TRect r = rect;
    if (edge & BDR_OUTER)
        DrawRing(dc, r, RingColours(edge, true, flags), flags);
    // The inner ring must follow the outer one, which has already shrunk r. EDGE_RAISED with
    // BF_RECT on a 20 by 20 rectangle leaves 16 by 16 for the fill.
    if (edge & BDR_INNER)
        DrawRing(dc, r, RingColours(edge, false, flags), flags);
    if ((flags & BF_MIDDLE) && !r.IsEmpty())
        dc.FillRect(r, GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
    if (flags & BF_ADJUST)
        rect = r;
    return true;
}

bool DrawFrameControl(TDC& dc, const TRect& rect, UINT kind, UINT state)
{
    if (rect.IsEmpty())
        return false;
    // The low byte names the picture, while pushed, checked and the other state bits lie above it:
    // 0x0203 for a scroll button is a pushed right arrow.
    UINT which = state & 0xFF;
    switch (kind) {
    case DFC_BUTTON:
        // Button types are tested as bits, with push before radio. The plain check box has the
        // value 0 and cannot be tested for, so it is the fallback, which the three-state button
        // shares.
        if (which & DFCS_BUTTONPUSH)
            PushButton(dc, rect, state);
        else if (which & DFCS_BUTTONRADIO)
            RadioButton(dc, rect, state);
        else
            CheckBox(dc, rect, state);
        return true;
    case DFC_SCROLL:
        if (which == DFCS_SCROLLSIZEGRIP) {
            SizeGrip(dc, rect);
            return true;
        }
        // The face has to come first, since its fill would cover the arrow.
        PushButton(dc, rect, state);
        ArrowInState(dc, rect, which == DFCS_SCROLLCOMBOBOX ? DFCS_SCROLLDOWN : which, state);
        return true;
    case DFC_CAPTION:
        PushButton(dc, rect, state);
        CaptionGlyph(dc, rect, which, state);
        return true;
    case DFC_MENU:
        MenuGlyph(dc, rect, which);
        return true;
    default:
        return false;
    }
}

bool DrawState(TDC& dc, TColor monoColor, TDrawStateProc proc, LPARAM data, const std::u16string& text, int x,
               int y, int cx, int cy, UINT flags)
{
    UINT kind = flags & 0x000F;
    bool isText = kind == DST_TEXT || kind == DST_PREFIXTEXT;
    // This returns before the DC is touched, so nothing needs restoring. Any kind other than the
    // two text kinds depends on the callback.
    if (!isText && !proc)
        return false;
    TColor saved = dc.GetTextColor();
    // Only the picture's own ink is drawn: the text's cell never covers what lies around it.
    const int savedMode = dc.SetBkMode(TRANSPARENT);
    auto draw = [&](int atX, int atY, TColor color) {
        dc.SetTextColor(color);
        if (isText)
            PrefixText(dc, atX, atY, text, kind == DST_PREFIXTEXT);
        else {
            // SetViewportOrg returns the previous origin, so the first call serves to read it. The
            // second adds the offset to it, letting the callback draw from (0, 0), and the last
            // puts it back. The callback's result is ignored.
            TPoint origin = dc.SetViewportOrg(TPoint(0, 0));
            dc.SetViewportOrg(TPoint(origin.x + atX, origin.y + atY));
            proc(dc, data, WPARAM(MAKELONG(WORD(cx), WORD(cy))));
            dc.SetViewportOrg(origin);
        }
    };
    // Disabled takes precedence over mono, and mono over union. The shadow copy must come second
    // to lie on top of the highlight; a callback therefore runs twice and embosses only if it
    // draws in the DC's text colour.
    if (flags & DSS_DISABLED) {
        draw(x + 1, y + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        draw(x, y, GetSysColor(COLOR_BTNSHADOW));
    } else if (flags & (DSS_MONO | DSS_UNION)) {
        draw(x, y, (flags & DSS_MONO) ? monoColor : TColor(GetSysColor(COLOR_GRAYTEXT)));
    } else {
        draw(x, y, saved);
    }
    dc.SetTextColor(saved);
    dc.SetBkMode(savedMode);
    return true;
}
