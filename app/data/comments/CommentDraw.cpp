// The drawing of comments: numbered labels, event marks with their dotted line, and the
// hit tests on them. Only this and the marker draw in the data model, through the window
// layer's device contexts.
#include "app/data/comments/CommentDraw.h"

#include <algorithm>

#include "app/data/comments/KymarComment.h"
#include "base/errors/Errors.h"
#include "controls/fonts/Fonts.h"
#include "platform/ui/gdi/GdiObjects.h"

namespace Kymar {

namespace {

// Draws and hit-tests a comment in one of two looks, the event mark or the numbered label. Drawing
// goes to one device context while resolution and fonts come from a second, the attribute context,
// which falls back to the first when null. Each look takes its rectangle from one place or one
// piece of arithmetic, so a hit test agrees with what was painted. A comment that is not numbered
// hands the call to a temporary event-style object. Label fonts come from a process-wide cache
// that fills itself on first use.
constexpr int kBaseDpi = 96;
constexpr int kMarkRadiusAt96 = 3;
constexpr COLORREF kLineColour = 0xC0C0C0;
constexpr int kVerticalEscapement = 900;

int HorizontalDpi(const TDC& dc)
{
    return dc.GetDeviceCaps(LOGPIXELSX);
}

int FontHeight(TDC& dc, const TFont& font)
{
    dc.SelectObject(font);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(metrics);
    dc.RestoreFont();
    return metrics.tmHeight;
}

// Left and top belong to the rectangle, right and bottom do not, as in GDI: a mark from 97 to 104
// is hit at 97 to 103.
bool PointInRect(const RECT& rect, const POINT& point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

} // namespace

// Resolutions below 96 count as 96 and fractions are cut off: 96 and 120 dpi give 3, 144 gives 4
// (from 4.5), 192 gives 6.
int EventMarkRadius(int dpi)
{
    return static_cast<int>(kMarkRadiusAt96 * std::max(static_cast<double>(dpi) / kBaseDpi, 1.0));
}

int EventLineWidth(int dpi)
{
    return static_cast<int>(std::max(static_cast<double>(dpi) / kBaseDpi, 1.0));
}

// The extra 1 makes the width odd, so x is the exact middle column: at 96 dpi, x 100 and top 10
// give (97, 10) - (104, 17), 7 pixels each way.
RECT EventMarkRect(int dpi, int x, int top)
{
    const int r = EventMarkRadius(dpi);
    return RECT{x - r, top, x + r + 1, top + 2 * r + 1};
}

DPIFontMap& DPIFontMap::Instance()
{
    static DPIFontMap map;
    return map;
}

// The returned reference stays valid while other fonts are added, because a std::map does not move
// its nodes and nothing here erases any.
const DPI_FONT& DPIFontMap::Entry(const TDC& dc, int points)
{
    // Replaced before the lookup, so that 0 and the explicit default size share one entry.
    if (points == 0)
        points = Kel::DefaultFontPointSize();
    const int dpi = HorizontalDpi(dc);
    auto found = m_fonts.find({points, dpi});
    if (found != m_fonts.end())
        return found->second;
    DPI_FONT entry;
    entry.points = points;
    entry.dpi = dpi;
    entry.vertical = Kel::ConstructShellDlgFont(dc, points, kVerticalEscapement, false, false);
    entry.horizontal = Kel::ConstructShellDlgFont(dc, points, 0, false, false);
    // Measuring selects a font into the context, which a const one does not allow; FontHeight puts
    // the old font back, so the caller sees no change.
    auto& measuring = const_cast<TDC&>(dc);
    entry.verticalHeight = FontHeight(measuring, entry.vertical);
    entry.horizontalHeight = FontHeight(measuring, entry.horizontal);
    return m_fonts.emplace(std::make_pair(points, dpi), std::move(entry)).first->second;
}

const TFont& DPIFontMap::Horizontal(const TDC& dc, int points)
{
    return Entry(dc, points).horizontal;
}

const TFont& DPIFontMap::Vertical(const TDC& dc, int points)
{
    return Entry(dc, points).vertical;
}

int DPIFontMap::VerticalHeight(const TDC& dc, int points)
{
    return Entry(dc, points).verticalHeight;
}

// ---- event comments ----

RECT EventCommentBase::MarkRect(TDC&, TDC& attributeDc, const CommentDrawContext& context) const
{
    return EventMarkRect(HorizontalDpi(attributeDc), context.x, context.top);
}

RECT EventCommentBase::GetMarkRect(TDC& dc, TDC& attributeDc, const CommentDrawContext& context) const
{
    return MarkRect(dc, attributeDc, context);
}

// Paints the label, then the line, then the mark, so that the mark covers the start of the line.
// The result structure is left untouched in this look.
HRESULT EventCommentBase::Draw(TDC* dc, TDC* attributeDc, const CommentDrawContext* context, CommentDrawResult*,
                               int32_t)
{
    if (!dc || !context)
        return E_POINTER;
    TDC& attributes = attributeDc ? *attributeDc : *dc;
    const int dpi = HorizontalDpi(attributes);
    const bool toAlt = (context->flags & kDrawToAltBottom) != 0;
    if (m_flags != 0 && (context->flags & kDrawLabel) && m_text.Length() > 0) {
        DPIFontMap& fonts = DPIFontMap::Instance();
        dc->SelectObject(fonts.Vertical(attributes, 0));
        const TColor oldColour = dc->SetTextColor(TColor::Black);
        const UINT oldAlign = dc->SetTextAlign(TA_LEFT | TA_TOP);
        const int y = toAlt ? context->altBottom : context->bottom;
        // The text runs upwards, so its height extends sideways: starting at x minus height minus
        // 2 leaves a gap of 2 before the line. With a height of 13 and x 100 it fills 85 to 98.
        dc->TextOut(context->x - fonts.VerticalHeight(attributes, 0) - 2, y - 1, m_text.c_str(), m_text.Length());
        dc->SetTextAlign(oldAlign);
        dc->SetTextColor(oldColour);
        dc->RestoreFont();
    }
    if (context->flags & (kDrawLine | kDrawLineToo)) {
        // An alternative bottom of 0 or less counts as not given, and the line then runs to the
        // normal bottom.
        const int end = toAlt && context->altBottom > 0 ? context->altBottom : context->bottom;
        const int width = EventLineWidth(dpi);
        // A raster display gets the alternate-pixel pen; printers and metafiles a dotted
        // geometric one, which scales.
        const bool raster = attributeDc == nullptr || attributeDc == dc;
        LOGBRUSH brush;
        brush.lbColor = kLineColour;
        const TPen pen = raster && (dc->GetDeviceCaps(TECHNOLOGY) & 1)
                             ? TPen(PS_COSMETIC | PS_ALTERNATE, 1, brush)
                             : TPen(PS_GEOMETRIC | PS_DOT, width, brush);
        dc->SelectObject(pen);
        dc->MoveTo(context->x, context->top);
        dc->LineTo(context->x, end);
        dc->RestorePen();
    }
    const RECT mark = MarkRect(*dc, attributes, *context);
    dc->SelectObject(TPen(TColor::Black));
    dc->SelectObject(TBrush(TColor(GetColour((context->flags & kDrawSelected) != 0))));
    dc->Ellipse(mark.left, mark.top, mark.right, mark.bottom);
    dc->RestoreBrush();
    dc->RestorePen();
    return S_OK;
}

// Only the mark counts, not the line or the label. A miss is S_FALSE, which is also a success
// code, so callers must compare with S_OK instead of using SUCCEEDED.
HRESULT EventCommentBase::HitTest(TDC* dc, const CommentDrawContext* context, const POINT* point, int32_t)
{
    if (!dc || !context || !point)
        return E_POINTER;
    return PointInRect(MarkRect(*dc, *dc, *context), *point) ? S_OK : S_FALSE;
}

// ---- Comment: numbered labels, or the event look without bit 24 ----

RECT Comment::LabelRect(TDC& dc, int32_t x, int32_t y) const
{
    // Must stay in step with the box arithmetic of DrawNumberBox. A measured size of 24 x 13 at x
    // 100, y 50 gives (88, 36) - (112, 49). Measuring also overwrites the shared box height and
    // half width.
    const Kel::String label = Kel::String(std::to_string(m_number).c_str());
    const TSize size = MeasureNumberBox(dc, dc, label.c_str());
    const int left = x - size.cx / 2;
    return RECT{left, y - 1 - size.cy, left + size.cx, y - 1};
}

HRESULT Comment::Draw(TDC* dc, TDC* attributeDc, const CommentDrawContext* context, CommentDrawResult* result,
                      int32_t flags)
{
    if (!dc || !context)
        return E_POINTER;
    if (!IsNumbered()) {
        // The event look is built from this comment for the one call and let go on return.
        Kel::COMPtr<IKymarComment> look(new LegacyEventComment(*this));
        return look->Draw(dc, attributeDc, context, result, flags);
    }
    // DrawMark reports a bad request by throwing; the exception is turned into its HRESULT here so
    // that it does not cross the interface.
    try {
        DrawMark(*dc, attributeDc ? *attributeDc : *dc, context);
    } catch (const XKel& error) {
        return error.Code();
    }
    // The caller states the size of its structure, and a smaller one is left unwritten. Both
    // values were set by the DrawMark call just before.
    if (result && result->size >= sizeof(CommentDrawResult)) {
        result->values[0] = LastMarkEnd();
        result->values[1] = LastBoxRight();
    }
    return S_OK;
}

HRESULT Comment::HitTest(TDC* dc, const CommentDrawContext* context, const POINT* point, int32_t flags)
{
    if (!dc || !context || !point)
        return E_POINTER;
    if (!IsNumbered()) {
        Kel::COMPtr<IKymarComment> look(new LegacyEventComment(*this));
        return look->HitTest(dc, context, point, flags);
    }
    return PointInRect(LabelRect(*dc, context->x, context->bottom), *point) ? S_OK : S_FALSE;
}

} // namespace Kymar
