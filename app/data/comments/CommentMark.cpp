// The mark of a text comment: a small numbered box, a dotted line through the data and,
// when the comment allows it, its text running up beside the line.
#include <algorithm>
#include <string>

#include "app/data/comments/CommentDraw.h"
#include "app/data/comments/KymarComment.h"
#include "base/errors/Errors.h"
#include "platform/ui/gdi/Frames.h"

namespace Kymar {

namespace {

// Measures and paints the numbered mark. DrawMark is the entry: it paints or merely measures the
// box, derives the line's end from the box height, then draws the text and the line up to that
// end. The box height travels through a file-wide variable that each measurement overwrites, so a
// measurement for the same comment must come directly before its use. Where the line ended and how
// far right the box reached are kept in the object for the caller to read afterwards.
constexpr int kBoxPadding = 6;
constexpr int32_t kColumnHeight = 2000;
// Destination = source AND (destination XOR pattern) XOR pattern: the source's black
// becomes the brush, its white keeps the destination.
constexpr DWORD kDotsOverBackground = 0xB8074A;
constexpr char16_t kNarrowestBox[] = u"999";
constexpr char16_t kWideBox[] = u"9999999";
constexpr size_t kNarrowestDigits = 3;
// What the flat button frame takes from the box on each side.
constexpr int kFrameWidth = 1;

// Both are 0 until the first measurement and then describe the latest one, whichever comment or
// device it was for.
int gBoxHeight = 0;
int gBoxHalfWidth = 0;

// The dotted column blitted into screen columns, made on first use and kept.
TMemoryDC& DottedColumn()
{
    // The initialiser runs once. The context is not deleted, so references to it stay valid until
    // the process ends.
    static TMemoryDC* column = [] {
        auto* dc = new TMemoryDC(TBitmap(1, kColumnHeight, 1, 1, nullptr));
        dc->FillRect(TRect(0, 0, 1, kColumnHeight), TColor::White);
        dc->SelectObject(TPen(TColor::Black, 1, PS_DOT));
        dc->MoveTo(0, 0);
        dc->LineTo(0, kColumnHeight);
        dc->RestorePen();
        return dc;
    }();
    return *column;
}

std::u16string NumberText(int32_t number)
{
    // Digits and the minus sign are ASCII, so each char widens directly to one UTF-16 unit.
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

int CommentBoxHeight() { return gBoxHeight; }
int CommentBoxHalfWidth() { return gBoxHalfWidth; }

TSize KymarCommentBase::MeasureNumberBox(TDC& dc, TDC& attributeDc, const char16_t* text)
{
    const std::u16string_view given = text ? std::u16string_view(text) : std::u16string_view();
    // Texts under three characters, and null, are measured as three nines, so that short numbers
    // get boxes of one width.
    const std::u16string_view measured = given.size() < kNarrowestDigits ? std::u16string_view(kNarrowestBox) : given;
    dc.SelectObject(DPIFontMap::Instance().Horizontal(attributeDc, 0));
    TSize size = dc.GetTextExtent(measured.data(), static_cast<int>(measured.size()));
    dc.RestoreFont();
    gBoxHeight = size.cy + 1;
    // The added 1 rounds up: text 20 wide gives 13, text 21 wide gives 14. The returned width has
    // the padding too, but the returned height is the bare text height, one less than gBoxHeight.
    gBoxHalfWidth = (size.cx + kBoxPadding + 1) / 2;
    size.cx += kBoxPadding;
    return size;
}

TSize KymarCommentBase::MeasureWideNumberBox(TDC& dc) { return MeasureNumberBox(dc, dc, kWideBox); }

// Channel in the high word, number in the low one: channel 2, number 5 gives 0x20005. Only the low
// 16 bits of each survive, so numbers 5 and 65541 yield the same key.
uint32_t KymarCommentBase::GetKey() const
{
    return (static_cast<uint32_t>(m_channel) << 16) | (static_cast<uint32_t>(m_number) & 0xFFFF);
}

TRect KymarCommentBase::DrawNumberBox(TDC& dc, TDC& attributeDc, int32_t x, int32_t bottom, bool selected)
{
    const std::u16string text = NumberText(m_number);
    const TSize size = MeasureNumberBox(dc, attributeDc, text.c_str());
    TRect box;
    box.left = x - size.cx / 2;
    box.right = box.left + size.cx;
    box.bottom = bottom - 1;
    box.top = box.bottom - size.cy;
    dc.SelectObject(DPIFontMap::Instance().Horizontal(attributeDc, 0));
    const UINT oldAlign = dc.SetTextAlign(TA_CENTER | TA_TOP);
    DrawFrameControl(dc, box, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_FLAT);
    TRect inside(box.left + kFrameWidth, box.top + kFrameWidth, box.right - kFrameWidth, box.bottom - kFrameWidth);
    // The opaque flag fills the inside with the background colour before the digits are drawn,
    // leaving just the frame of the button visible.
    dc.ExtTextOut(x + 1, inside.top, ETO_CLIPPED | ETO_OPAQUE, &inside, text.c_str(), static_cast<int>(text.size()));
    // Inverting comes last so that frame, background and digits all flip together.
    if (selected)
        dc.InvertRect(box);
    dc.SetTextAlign(oldAlign);
    dc.RestoreFont();
    m_drawState = selected ? 1 : 0;
    // The painted box ends one row above the given bottom; the returned rectangle includes that
    // row.
    box.bottom = bottom;
    return box;
}

void KymarCommentBase::DrawDottedLine(TDC& dc, TDC&, int32_t x, int32_t y0, int32_t y1)
{
    const int32_t top = std::min(y0, y1);
    const int32_t length = std::abs(y1 - y0);
    // The prepared column is 2000 rows high, so a longer line is drawn with a pen even on a
    // display.
    if (length > kColumnHeight || dc.GetDeviceCaps(TECHNOLOGY) != DT_RASDISPLAY) {
        // Printers and metafiles scale a pen; a blitted picture of dots they would not.
        dc.SelectObject(TPen(TColor::Black, 1, PS_DOT));
        dc.MoveTo(x, y0);
        dc.LineTo(x, y1);
        dc.RestorePen();
        return;
    }
    dc.SelectStockObject(BLACK_BRUSH);
    // Blitting a monochrome bitmap to a colour device turns its 0 bits into the text colour and
    // its 1 bits into the background colour. The raster operation relies on these being pure black
    // and white.
    const TColor text = dc.SetTextColor(TColor::Black);
    const TColor back = dc.SetBkColor(TColor::White);
    dc.BitBlt(x, top, 1, length, DottedColumn(), 0, 0, kDotsOverBackground);
    dc.SetBkColor(back);
    dc.SetTextColor(text);
    dc.RestoreBrush();
}

void KymarCommentBase::DrawText(TDC& dc, TDC& attributeDc, const Kel::String& text, int32_t x, int32_t top,
                                int32_t bottom)
{
    dc.SelectObject(DPIFontMap::Instance().Vertical(attributeDc, 0));
    // For text turned upwards its bottom edge faces right, so this alignment puts the text against
    // the left of the line, starting at the bottom. The clip cuts what would rise above top.
    const UINT oldAlign = dc.SetTextAlign(TA_BOTTOM | TA_LEFT);
    const TRect clip(0, top, x, bottom);
    dc.ExtTextOut(x, bottom, ETO_CLIPPED, &clip, text.c_str(), static_cast<int>(text.Length()));
    dc.SetTextAlign(oldAlign);
    dc.RestoreFont();
}

void KymarCommentBase::DrawMark(TDC& dc, TDC& attributeDc, const CommentDrawContext* request)
{
    if (!request || request->size < kMinDrawContextSize)
        throw XKel(Kel::String(u"The comment mark request is incomplete"), E_INVALIDARG);
    const int oldRop = dc.SetROP2(R2_COPYPEN);
    dc.SelectStockObject(BLACK_PEN);
    const bool selected = (request->flags & kDrawSelected) != 0;
    // Without a box the reported right edge is the line itself.
    m_lastBoxRight = request->x;
    if (request->flags & kDrawNumberBox) {
        m_lastBoxRight = DrawNumberBox(dc, attributeDc, request->x, request->bottom, selected).right;
    } else {
        // The line still stops where a box would begin.
        MeasureNumberBox(dc, attributeDc, NumberText(m_number).c_str());
    }
    // With a text height of 13 the box height is 14, so a bottom of 100 ends the line at 86. That
    // is the box's top row, and as the end is exclusive the two touch without overlapping.
    const int32_t lineEnd = (request->flags & kDrawToAltBottom) ? request->altBottom : request->bottom - gBoxHeight;
    if ((m_flags & kCommentMayShowText) && (request->flags & kDrawText))
        DrawText(dc, attributeDc, m_text, request->x, request->top, lineEnd - 1);
    if (request->flags & kDrawDottedLine)
        DrawDottedLine(dc, attributeDc, request->x, request->top, lineEnd);
    dc.RestorePen();
    dc.SetROP2(oldRop);
    m_lastMarkEnd = lineEnd;
}

} // namespace Kymar
