// Pens, brushes, lines, shapes, clipping and paths of the device context.
#include <QPaintEngine>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/internal/GdiState.h"

using ui_detail::DcState;
using ui_detail::ToQRect;

// Draws a TDC's lines, shapes, paths and clipping with a QPainter. Logical coordinates are first
// mapped to device pixels, then the pen and brush on top of the stacks in DcState become a QPen
// and QBrush, painted with a composition mode that stands for the ROP2 mode. While a path is open,
// lines, rectangles, ellipses, rounded rectangles and polygons are added to it in device
// coordinates and not painted. EndPath makes it ready, and FillPath, StrokePath or SelectClipPath
// then uses it up. The clip region is kept in DcState in device coordinates and handed to the
// painter after a change.
static_assert(sizeof(POINT) == sizeof(QPoint) && alignof(POINT) == alignof(QPoint),
              "points go to the painter without copying");

namespace ui_detail {

// Maps two opposite corners and sorts the results, because a mapping with a negative extent flips
// an axis. Corners that land on (10, 50) and (30, 20) give left 10, top 20, right 30, bottom 50,
// so callers can rely on left <= right and top <= bottom.
TRect RectToDevice(const TDC& dc, const TRect& r)
{
    TPoint a = dc.LogicalToDevice(r.TopLeft());
    TPoint b = dc.LogicalToDevice(TPoint(r.right, r.bottom));
    return TRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

// Equal extents mean a scale of one whatever their size, and both origins must be zero. A true
// result lets PolyPolyline pass the caller's points to the painter unconverted.
bool IsIdentityMapping(const DcState& s)
{
    return s.windowOrg == TPoint() && s.viewportOrg == TPoint() && s.windowExt == s.viewportExt;
}

// The default covers more than R2_COPYPEN. R2_BLACK and R2_WHITE also paint plainly, since
// ColourForRop2 has already swapped the colour for them. R2_NOP would paint as a copy here, which
// is why StrokeWithPen and FillInRop2 return before they get this far.
QPainter::CompositionMode CompositionFor(int rop2)
{
    switch (rop2) {
    case R2_NOTMERGEPEN:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case R2_MASKNOTPEN:
        return QPainter::RasterOp_NotSourceAndDestination;
    case R2_NOTCOPYPEN:
        return QPainter::RasterOp_NotSource;
    case R2_MASKPENNOT:
        return QPainter::RasterOp_SourceAndNotDestination;
    case R2_NOT:
        return QPainter::RasterOp_NotDestination;
    case R2_XORPEN:
        return QPainter::RasterOp_SourceXorDestination;
    case R2_NOTMASKPEN:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case R2_MASKPEN:
        return QPainter::RasterOp_SourceAndDestination;
    case R2_NOTXORPEN:
        return QPainter::RasterOp_NotSourceXorDestination;
    case R2_MERGENOTPEN:
        return QPainter::RasterOp_NotSourceOrDestination;
    case R2_MERGEPENNOT:
        return QPainter::RasterOp_SourceOrNotDestination;
    case R2_MERGEPEN:
        return QPainter::RasterOp_SourceOrDestination;
    default:
        return QPainter::CompositionMode_SourceOver;
    }
}

namespace {

// The colour the ROP2 mode puts where it does not use the pen's.
QColor ColourForRop2(int rop2, const QColor& colour)
{
    if (rop2 == R2_BLACK)
        return Qt::black;
    if (rop2 == R2_WHITE)
        return Qt::white;
    return colour;
}

// Builds one 8 by 8 tile that the brush repeats. For HS_BDIAGONAL the ink is at x = 7 - y, so row
// 0 has it in column 7 and row 7 in column 0, and neighbouring tiles join into unbroken lines. The
// format has an alpha channel because the background may be fully transparent.
QImage HatchImage(int hatch, QRgb ink, QRgb background)
{
    constexpr int kSide = 8;
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            bool on = false;
            switch (hatch) {
            case HS_HORIZONTAL:
                on = y == kSide - 1;
                break;
            case HS_VERTICAL:
                on = x == kSide - 1;
                break;
            case HS_FDIAGONAL:
                on = x == y;
                break;
            case HS_BDIAGONAL:
                on = x == kSide - 1 - y;
                break;
            case HS_CROSS:
                on = x == kSide - 1 || y == kSide - 1;
                break;
            default:
                on = x == y || x == kSide - 1 - y;
                break;
            }
            image.setPixel(x, y, on ? ink : background);
        }
    return image;
}

}  // namespace

// The result depends on the DC's ROP2 mode, background mode and colours at the time of the call,
// so it has to be built anew for a drawing call and not kept across changes of state. A pattern
// brush without data counts as no brush.
QBrush ToolkitBrush(const DcState& state, const TBrush& brush)
{
    QColor colour = ColourForRop2(state.rop2, ToQColor(brush.Color()));
    switch (brush.Style()) {
    case BS_NULL:
        return Qt::NoBrush;
    case BS_HATCHED: {
        // In the TRANSPARENT mode the pixels between the hatch lines get alpha 0, so what lies
        // under them stays visible.
        QRgb background = state.bkMode == OPAQUE ? ToQRgb(state.bkColor) : qRgba(0, 0, 0, 0);
        return QBrush(HatchImage(brush.Hatch(), colour.rgb(), background));
    }
    case BS_PATTERN: {
        const auto& data = brush.Pattern().Data();
        if (!data)
            return Qt::NoBrush;
        if (!data->monochrome)
            return QBrush(data->image);
        // Black takes the text colour, white the background colour.
        QImage image = data->image.copy();
        // The loop works on a copy, so the brush's own image keeps its black and white and can be
        // coloured again when the DC's colours change. Rows are read as QRgb, which requires 32
        // bits a pixel. Red alone decides, as in a black and white image it is zero for black and
        // nonzero for white.
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = qRed(row[x]) ? ToQRgb(state.bkColor) : ToQRgb(state.textColor);
        }
        return QBrush(image);
    }
    default:
        return QBrush(colour);
    }
}

// Turns a pen into its QPen in two ways: a pen that is not geometric becomes a cosmetic one-pixel
// line with dashes counted in pixels, while a geometric one keeps its width, caps and joins and
// has its dashes counted in pen widths. A PS_NULL pen gives Qt::NoPen.
QPen ToolkitPen(const DcState& state, const TPen& tpen)
{
    if (tpen.Style() == PS_NULL)
        return Qt::NoPen;
    QColor colour = ColourForRop2(state.rop2, ToQColor(tpen.Color()));
    QPen pen(colour);
    if (!tpen.IsGeometric()) {
        // One pixel wide; the end point of a line is not drawn.
        pen.setWidth(0);
        pen.setCosmetic(true);
        pen.setCapStyle(Qt::FlatCap);
        switch (tpen.Style()) {
        case PS_DASH:
            pen.setDashPattern({18, 6});
            break;
        case PS_DOT:
            pen.setDashPattern({3, 3});
            break;
        case PS_DASHDOT:
            pen.setDashPattern({9, 6, 3, 6});
            break;
        case PS_DASHDOTDOT:
            pen.setDashPattern({9, 3, 3, 3, 3, 3});
            break;
        case PS_ALTERNATE:
            pen.setDashPattern({1, 1});
            break;
        default:
            break;
        }
        return pen;
    }
    pen.setWidth(tpen.Width());
    switch (tpen.EndCap()) {
    case PS_ENDCAP_SQUARE:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case PS_ENDCAP_FLAT:
        pen.setCapStyle(Qt::FlatCap);
        break;
    default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (tpen.Join()) {
    case PS_JOIN_BEVEL:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case PS_JOIN_MITER:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }
    // Dash lengths are in pen widths; a flat dash of one width is a square dot.
    switch (tpen.Style()) {
    case PS_DASH:
        pen.setDashPattern({3, 1});
        break;
    case PS_DOT:
        pen.setDashPattern({1, 1});
        break;
    case PS_DASHDOT:
        pen.setDashPattern({3, 1, 1, 1});
        break;
    case PS_DASHDOTDOT:
        pen.setDashPattern({3, 1, 1, 1, 1, 1});
        break;
    case PS_USERSTYLE: {
        QList<qreal> pattern;
        // User lengths are divided by the width because QPen counts dashes in pen widths: a length
        // of 12 with a width of 4 becomes 3. The lower bound keeps a length of zero positive, as
        // QPen expects positive entries.
        for (DWORD length : tpen.UserStyle())
            pattern.append(std::max<qreal>(1e-3, qreal(length) / tpen.Width()));
        // QPen wants dash and gap in pairs, so an odd list has its last length repeated: {3, 1, 2}
        // becomes {3, 1, 2, 2}.
        if (pattern.size() % 2)
            pattern.append(pattern.back());
        if (!pattern.isEmpty())
            pen.setDashPattern(pattern);
        break;
    }
    default:
        break;
    }
    return pen;
}

// Sets the painter up for outlines. The empty brush matters, since drawEllipse, drawRoundedRect
// and drawPath would otherwise fill the shape with whatever brush an earlier call left behind. The
// painter must not be null; callers check that first.
void PreparePen(DcState& state, const QPen& pen)
{
    QPainter* p = state.painter;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setCompositionMode(CompositionFor(state.rop2));
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
}

// Sets the painter up for fills that do not follow the ROP2 mode, such as FillRect, FrameRect and
// SetPixel. The mode is set here because an earlier stroke may have left a raster operation on the
// painter. The fixed brush origin keeps pattern tiles aligned from one fill to the next.
void PreparePlain(DcState& state)
{
    QPainter* p = state.painter;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setBrushOrigin(0, 0);
}

}  // namespace ui_detail

namespace {

using namespace ui_detail;

// Used while no pen is selected. It is static because GetPen hands out a reference to it.
const TPen& DefaultPen()
{
    static const TPen pen;
    return pen;
}

const TBrush& DefaultBrush()
{
    static const TBrush brush(TColor::White);
    return brush;
}

bool IsStyled(const TPen& pen)
{
    DWORD style = pen.Style();
    return style != PS_SOLID && style != PS_NULL && style != PS_INSIDEFRAME;
}

// Converts the points in order to device pixels; a count of zero or less gives an empty vector.
std::vector<QPoint> ToDevicePoints(const TDC& dc, const POINT* points, int count)
{
    std::vector<QPoint> out(size_t(std::max(0, count)));
    for (int i = 0; i < count; ++i) {
        TPoint d = dc.LogicalToDevice(points[i]);
        out[size_t(i)] = QPoint(d.x, d.y);
    }
    return out;
}

// Draws lines with the DC's pen; a styled pen in the OPAQUE mode fills its gaps with the
// background colour first.
template <typename Draw>
void StrokeWithPen(DcState& state, Draw draw)
{
    // The pen is a reference into the stack, so draw must not select or restore pens. It must also
    // be repeatable, because a styled pen in the OPAQUE mode runs it twice.
    const TPen& pen = state.pens.empty() ? DefaultPen() : state.pens.back();
    if (pen.Style() == PS_NULL || state.rop2 == R2_NOP)
        return;
    QPen qpen = ToolkitPen(state, pen);
    // The gap pass is limited to R2_COPYPEN because the dashes are painted over the solid line of
    // the first pass. In a mode such as R2_XORPEN those pixels would be combined with the surface
    // twice.
    if (IsStyled(pen) && state.bkMode == OPAQUE && state.rop2 == R2_COPYPEN) {
        QPen gaps = qpen;
        gaps.setStyle(Qt::SolidLine);
        gaps.setColor(ToQColor(state.bkColor));
        PreparePen(state, gaps);
        draw();
    }
    PreparePen(state, qpen);
    draw();
}

// Vertical and horizontal lines of a solid one-pixel pen, copied over an unscaled raster
// device, as the rectangles of their pixels: the toolkit's stroker hands each pixel of a
// vertical line on as a span of its own, which makes the dense columns of a trace slow.
// The rectangles are what the stroker draws, step for step: each line cut to the
// device's bounds widened by a pixel (nothing left: nothing drawn), then the pixels from
// its lower end up to but not including its higher one; the higher one as well for a line
// running up (left) straight after one the stroker drew running down (right). A line of
// no length is its one pixel.
// Neighbouring columns of the same rows fill as one. False (nothing drawn) where a line
// is slanted or the device is another.
bool FillStraightLines(DcState& state, const QPoint* ends, int lines)
{
    // Beyond this the toolkit's own coordinates could overflow.
    constexpr int kLimit = 1 << 20;
    constexpr int kRasterLimit = 32767;
    const TPen& tpen = state.pens.empty() ? DefaultPen() : state.pens.back();
    // Returning false here and below tells the caller to draw the lines through StrokeWithPen
    // instead, so a case that is refused costs speed but loses no lines.
    if (state.rop2 != R2_COPYPEN || IsStyled(tpen) || tpen.IsGeometric() || tpen.Style() == PS_NULL)
        return false;
    QPainter* p = state.painter;
    const QTransform& device = p->deviceTransform();
    // Only a move by whole pixels lets a rectangle be placed on exact pixels. With scaling,
    // rotation or a fraction of a pixel in the transform, the pixels worked out below would not be
    // the ones painted.
    if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) ||
        device.dy() != std::floor(device.dy()) || std::abs(device.dx()) > kLimit || std::abs(device.dy()) > kLimit ||
        p->opacity() != 1.0)
        return false;
    QPaintEngine* engine = p->paintEngine();
    const QPaintDevice* surface = engine ? engine->paintDevice() : nullptr;
    if (!surface || engine->type() != QPaintEngine::Raster)
        return false;
    const QPen pen = ToolkitPen(state, tpen);
    if (pen.style() != Qt::SolidLine || !pen.isCosmetic() || pen.widthF() != 0 || pen.color().alpha() != 255)
        return false;
    // The whole list is checked before anything is painted. Were a slanted line found halfway
    // through the drawing, the caller would draw the earlier lines a second time.
    for (int i = 0; i < 2 * lines; i += 2) {
        const QPoint& a = ends[i];
        const QPoint& b = ends[i + 1];
        if ((a.x() != b.x() && a.y() != b.y()) || std::abs(a.x()) > kLimit || std::abs(a.y()) > kLimit ||
            std::abs(b.x()) > kLimit || std::abs(b.y()) > kLimit)
            return false;
    }
    PreparePen(state, pen);
    const QColor colour = pen.color();
    const int dx = int(device.dx());
    const int dy = int(device.dy());
    // The bounds reach one pixel past the surface on either side: for a surface 100 wide, x runs
    // from -1 to 101.
    const int xMin = -1;
    const int yMin = -1;
    const int xMax = std::min(kRasterLimit, surface->width()) + 1;
    const int yMax = std::min(kRasterLimit, surface->height()) + 1;
    enum Direction { kNone, kDown, kUp, kRight, kLeft };
    Direction last = kNone;
    QRect run;
    // Collects pixels in run and paints it once a rectangle comes that cannot join. Columns at x =
    // 5 and x = 6 with the same top and height become one fill two pixels wide; a column to the
    // left of the run starts a new one. Positions are moved back by the device offset, because
    // fillRect applies the painter's transform again.
    auto fill = [&](const QRect& pixels) {
        const QRect logical = pixels.translated(-dx, -dy);
        if (!run.isEmpty() && logical.left() == run.right() + 1 && logical.top() == run.top() &&
            logical.height() == run.height()) {
            run.setRight(logical.right());
            return;
        }
        if (!run.isEmpty())
            p->fillRect(run, colour);
        run = logical;
    };
    for (int i = 0; i < 2 * lines; i += 2) {
        int x1 = ends[i].x() + dx;
        int y1 = ends[i].y() + dy;
        int x2 = ends[i + 1].x() + dx;
        int y2 = ends[i + 1].y() + dy;
        if (x1 == x2 && y1 == y2) {
            // A single point leaves last unchanged, so a line running up after it is still judged
            // against the line drawn before the point.
            fill(QRect(x1, y1, 1, 1));
            continue;
        }
        // Lines wholly outside the widened bounds are skipped before clamping, which would
        // otherwise pull them onto the border. Like a point, a skipped line leaves last as it was.
        if ((x1 < xMin && x2 <= xMin) || (x1 > xMax && x2 >= xMax) || (y1 < yMin && y2 <= yMin) ||
            (y1 > yMax && y2 >= yMax))
            continue;
        x1 = std::clamp(x1, xMin, xMax);
        x2 = std::clamp(x2, xMin, xMax);
        y1 = std::clamp(y1, yMin, yMax);
        y2 = std::clamp(y2, yMin, yMax);
        if (x1 == x2 && y1 == y2)
            continue;
        // A line down from y = 10 to y = 14 fills rows 10 to 13. The same line drawn upwards also
        // fills 10 to 13, but directly after a downward line turn adds one and row 14 is filled
        // too. Horizontal lines follow the same rule with columns.
        if (x1 == x2) {
            const Direction way = y1 < y2 ? kDown : kUp;
            const int turn = way == kUp && last == kDown ? 1 : 0;
            last = way;
            fill(QRect(x1, std::min(y1, y2), 1, std::abs(y2 - y1) + turn));
        } else {
            const Direction way = x1 < x2 ? kRight : kLeft;
            const int turn = way == kLeft && last == kRight ? 1 : 0;
            last = way;
            fill(QRect(std::min(x1, x2), y1, std::abs(x2 - x1) + turn, 1));
        }
    }
    // The last run is still waiting at this point, as fill paints a run only when the next
    // rectangle does not fit it.
    if (!run.isEmpty())
        p->fillRect(run, colour);
    return true;
}

}  // namespace

// ---- objects -------------------------------------------------------------------------

void TDC::SelectObject(const TPen& pen) { state_->pens.push_back(pen); }
void TDC::SelectObject(const TBrush& brush) { state_->brushes.push_back(brush); }

// Selected pens form a stack: SelectObject pushes, and this takes off the top one so that the pen
// selected before it is current again. With nothing selected it does nothing. Brushes work the
// same way on a stack of their own.
void TDC::RestorePen()
{
    if (!state_->pens.empty())
        state_->pens.pop_back();
}

void TDC::RestoreBrush()
{
    if (!state_->brushes.empty())
        state_->brushes.pop_back();
}

// The reference points into the stack or at the shared default, so it must not be used after the
// pen it refers to has been restored.
const TPen& TDC::GetPen() const { return state_->pens.empty() ? DefaultPen() : state_->pens.back(); }
const TBrush& TDC::GetBrush() const { return state_->brushes.empty() ? DefaultBrush() : state_->brushes.back(); }

// Goes through SelectObject, so a stock pen or brush also lands on its stack and needs a matching
// RestorePen or RestoreBrush. An unknown index selects nothing.
void TDC::SelectStockObject(int index)
{
    switch (index) {
    case WHITE_BRUSH:
        return SelectObject(TBrush(TColor::White));
    case LTGRAY_BRUSH:
        return SelectObject(TBrush(TColor(192, 192, 192)));
    case GRAY_BRUSH:
        return SelectObject(TBrush(TColor(128, 128, 128)));
    case DKGRAY_BRUSH:
        return SelectObject(TBrush(TColor(64, 64, 64)));
    case BLACK_BRUSH:
        return SelectObject(TBrush(TColor::Black));
    case NULL_BRUSH:
        return SelectObject(TBrush::Null());
    case WHITE_PEN:
        return SelectObject(TPen(TColor::White));
    case BLACK_PEN:
        return SelectObject(TPen(TColor::Black));
    case NULL_PEN:
        return SelectObject(TPen::Null());
    case DEFAULT_GUI_FONT:
        return SelectObject(DefaultGuiFont());
    default:
        return;
    }
}

// Returns the previous mode even when the new one is out of range and ignored, so a caller cannot
// tell a refusal from the result. SetBkMode and SetPolyFillMode behave alike.
int TDC::SetROP2(int mode)
{
    int old = state_->rop2;
    if (mode >= R2_BLACK && mode <= R2_WHITE)
        state_->rop2 = mode;
    return old;
}

int TDC::GetROP2() const { return state_->rop2; }

int TDC::SetBkMode(int mode)
{
    int old = state_->bkMode;
    if (mode == TRANSPARENT || mode == OPAQUE)
        state_->bkMode = mode;
    return old;
}

int TDC::GetBkMode() const { return state_->bkMode; }

int TDC::SetPolyFillMode(int mode)
{
    int old = state_->polyFillMode;
    if (mode == ALTERNATE || mode == WINDING)
        state_->polyFillMode = mode;
    return old;
}

// On a monochrome DC the weighted brightness decides: pure green gives 255 * 59 / 100 = 150 and
// becomes white, pure red gives 76 and becomes black. Other DCs return the colour unchanged.
TColor TDC::GetNearestColor(TColor color) const
{
    if (!state_->monochrome)
        return color;
    // The brighter half goes to white.
    int luminance = (color.Red() * 30 + color.Green() * 59 + color.Blue() * 11) / 100;
    return luminance >= 128 ? TColor::White : TColor::Black;
}

// ---- mapping -------------------------------------------------------------------------

TPoint TDC::GetViewportOrg() const { return state_->viewportOrg; }
TPoint TDC::GetWindowOrg() const { return state_->windowOrg; }

TPoint TDC::OffsetViewportOrg(const TPoint& delta)
{
    TPoint old = state_->viewportOrg;
    state_->viewportOrg = TPoint(old.x + delta.x, old.y + delta.y);
    return old;
}

void TDC::LPtoDP(POINT* points, int count) const
{
    for (int i = 0; i < count; ++i)
        points[i] = LogicalToDevice(points[i]);
}

// Undoes the mapping in place: take off the viewport origin, scale, add the window origin. With a
// window extent of 1000, a viewport extent of 500, a viewport origin of 10 and a window origin of
// 0, device x = 60 becomes 50 * 1000 / 500 = 100. A viewport extent of zero is taken as 1 to keep
// the divisor valid.
void TDC::DPtoLP(POINT* points, int count) const
{
    const DcState& s = *state_;
    int vx = s.viewportExt.cx ? s.viewportExt.cx : 1;
    int vy = s.viewportExt.cy ? s.viewportExt.cy : 1;
    for (int i = 0; i < count; ++i) {
        POINT& p = points[i];
        p = POINT{MulDiv(p.x - s.viewportOrg.x, s.windowExt.cx, vx) + s.windowOrg.x,
                  MulDiv(p.y - s.viewportOrg.y, s.windowExt.cy, vy) + s.windowOrg.y};
    }
}

// ---- lines ---------------------------------------------------------------------------

TPoint TDC::MoveTo(int x, int y)
{
    // The position is stored in logical units and converted when a line is drawn, so a change of
    // mapping between MoveTo and LineTo also moves the line's start.
    TPoint old = state_->position;
    state_->position = TPoint(x, y);
    if (state_->inPath) {
        TPoint d = LogicalToDevice(state_->position);
        state_->path.moveTo(d.x, d.y);
    }
    return old;
}

TPoint TDC::GetCurrentPosition() const { return state_->position; }

bool TDC::LineTo(int x, int y)
{
    POINT to{x, y};
    return PolylineTo(&to, 1);
}

// Puts the current position in front of the points and draws them as one polyline. The position
// moves to the last point before drawing, so it advances even if Polyline then returns false for
// want of a painter.
bool TDC::PolylineTo(const POINT* points, int count)
{
    if (!points || count < 1)
        return false;
    std::vector<POINT> all;
    all.reserve(size_t(count) + 1);
    all.push_back(state_->position);
    all.insert(all.end(), points, points + count);
    state_->position = points[count - 1];
    return Polyline(all.data(), int(all.size()));
}

bool TDC::Polyline(const POINT* points, int count)
{
    if (!points || count < 2)
        return false;
    std::vector<QPoint> device = ToDevicePoints(*this, points, count);
    // The path is handled before the painter is looked at, so a path can be recorded on a DC
    // without a painter. The other shapes keep this order too.
    if (state_->inPath) {
        state_->path.moveTo(device.front());
        for (size_t i = 1; i < device.size(); ++i)
            state_->path.lineTo(device[i]);
        return true;
    }
    if (!state_->painter)
        return false;
    // One line (a move and a line to) may fill as its pixels' rectangle.
    if (device.size() == 2 && FillStraightLines(*state_, device.data(), 1))
        return true;
    StrokeWithPen(*state_, [&] { state_->painter->drawPolyline(device.data(), int(device.size())); });
    return true;
}

bool TDC::PolyPolyline(const POINT* points, const DWORD* counts, int polylines)
{
    if (!points || !counts || polylines <= 0)
        return false;
    // The counts are all checked first, so a polyline of fewer than two points makes the call fail
    // with nothing drawn. The total is needed to convert the points in one go, and allPairs picks
    // the faster ways: counts {2, 2, 2} can go out as three separate lines, while {2, 3} is drawn
    // as polylines starting at points 0 and 2.
    size_t total = 0;
    bool allPairs = true;
    for (int i = 0; i < polylines; ++i) {
        if (counts[i] < 2)
            return false;
        total += counts[i];
        allPairs = allPairs && counts[i] == 2;
    }
    if (state_->inPath) {
        for (int i = 0, at = 0; i < polylines; at += int(counts[i]), ++i)
            Polyline(points + at, int(counts[i]));
        return true;
    }
    QPainter* p = state_->painter;
    if (!p)
        return false;
    // Device pixels go to the painter as they are; other mappings are converted once.
    std::vector<QPoint> mapped;
    const QPoint* device = reinterpret_cast<const QPoint*>(points);
    if (!IsIdentityMapping(*state_)) {
        mapped = ToDevicePoints(*this, points, int(total));
        device = mapped.data();
    }
    if (allPairs && FillStraightLines(*state_, device, polylines))
        return true;
    StrokeWithPen(*state_, [&] {
        if (allPairs) {
            p->drawLines(device, polylines);
            return;
        }
        for (int i = 0, at = 0; i < polylines; at += int(counts[i]), ++i)
            p->drawPolyline(device + at, int(counts[i]));
    });
    return true;
}

// ---- shapes --------------------------------------------------------------------------

namespace {

// Fills a device rectangle in the DC's ROP2 mode with a brush.
void FillInRop2(DcState& state, const QRect& rect, const QBrush& brush)
{
    // Rectangle relies on the check for emptiness: in a small rectangle the inside or the side
    // bands can come out with no width or height, and they are then left out.
    if (rect.isEmpty() || brush.style() == Qt::NoBrush || state.rop2 == R2_NOP)
        return;
    QPainter* p = state.painter;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setBrushOrigin(0, 0);
    p->setCompositionMode(CompositionFor(state.rop2));
    p->fillRect(rect, brush);
}

}  // namespace

// The pen lies wholly inside the rectangle. For (0, 0, 10, 6) with a solid pen of width 1, the
// brush fills 8 by 4 pixels from (1, 1), the top and bottom bands are 10 by 1, and the side bands
// are 1 by 4 at x = 0 and x = 9. Styled pens cannot be drawn as bands and go through
// StrokeWithPen.
bool TDC::Rectangle(int left, int top, int right, int bottom)
{
    TRect d = RectToDevice(*this, TRect(left, top, right, bottom));
    if (state_->inPath) {
        state_->path.addRect(ToQRect(d));
        return true;
    }
    if (!state_->painter)
        return false;
    const TPen& pen = GetPen();
    bool solid = pen.Style() == PS_SOLID || pen.Style() == PS_INSIDEFRAME;
    int w = pen.Style() == PS_NULL ? 0 : pen.Width();
    if (pen.Style() == PS_NULL) {
        // Without a pen the filled area is one pixel smaller on the right and bottom.
        FillInRop2(*state_, QRect(d.left, d.top, d.Width() - 1, d.Height() - 1), ToolkitBrush(*state_, GetBrush()));
        return true;
    }
    FillInRop2(*state_, QRect(d.left + w, d.top + w, d.Width() - 2 * w, d.Height() - 2 * w),
               ToolkitBrush(*state_, GetBrush()));
    if (solid) {
        // The frame as four bands that do not overlap, so that inverting modes touch
        // every pixel once.
        QBrush ink = ToolkitPen(*state_, pen).brush();
        // Without this cap a pen wider than the rectangle would paint bands that reach outside it.
        w = std::min({w, (d.Width() + 1) / 2, (d.Height() + 1) / 2});
        FillInRop2(*state_, QRect(d.left, d.top, d.Width(), w), ink);
        FillInRop2(*state_, QRect(d.left, d.bottom - w, d.Width(), w), ink);
        FillInRop2(*state_, QRect(d.left, d.top + w, w, d.Height() - 2 * w), ink);
        FillInRop2(*state_, QRect(d.right - w, d.top + w, w, d.Height() - 2 * w), ink);
        return true;
    }
    // Right and bottom are exclusive, so the outline runs along the last pixels inside them. The
    // first corner is repeated to close the frame.
    QPoint corners[5] = {{d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1}, {d.left, d.bottom - 1},
                         {d.left, d.top}};
    StrokeWithPen(*state_, [&] { state_->painter->drawPolyline(corners, 5); });
    return true;
}

bool TDC::Ellipse(int left, int top, int right, int bottom)
{
    TRect d = RectToDevice(*this, TRect(left, top, right, bottom));
    if (state_->inPath) {
        state_->path.addEllipse(ToQRect(d));
        return true;
    }
    QPainter* p = state_->painter;
    if (!p)
        return false;
    // An outline one pixel wide covers one pixel more than the size of its QRect, so the size is
    // cut by one: for a width of 10 the QRect is 9 wide and the outline stays in columns 0 to 9.
    QRect r(d.left, d.top, d.Width() - 1, d.Height() - 1);
    QBrush brush = ToolkitBrush(*state_, GetBrush());
    // Inside and outline are painted separately so that the fill has no pen and StrokeWithPen can
    // handle gaps and PS_NULL. The outline comes second, on top of the fill. RoundRect and Polygon
    // do the same.
    if (brush.style() != Qt::NoBrush && state_->rop2 != R2_NOP) {
        p->setCompositionMode(CompositionFor(state_->rop2));
        p->setPen(Qt::NoPen);
        p->setBrush(brush);
        p->setBrushOrigin(0, 0);
        p->drawEllipse(r);
    }
    StrokeWithPen(*state_, [&] { p->drawEllipse(r); });
    return true;
}

bool TDC::RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    TRect d = RectToDevice(*this, TRect(left, top, right, bottom));
    QRect r(d.left, d.top, d.Width() - 1, d.Height() - 1);
    // The corner ellipse is given by its full width and height, while Qt takes radii: 12 by 8
    // becomes 6 and 4.
    qreal rx = ellipseWidth / 2.0, ry = ellipseHeight / 2.0;
    if (state_->inPath) {
        state_->path.addRoundedRect(r, rx, ry);
        return true;
    }
    QPainter* p = state_->painter;
    if (!p)
        return false;
    QBrush brush = ToolkitBrush(*state_, GetBrush());
    if (brush.style() != Qt::NoBrush && state_->rop2 != R2_NOP) {
        p->setCompositionMode(CompositionFor(state_->rop2));
        p->setPen(Qt::NoPen);
        p->setBrush(brush);
        p->setBrushOrigin(0, 0);
        p->drawRoundedRect(r, rx, ry);
    }
    StrokeWithPen(*state_, [&] { p->drawRoundedRect(r, rx, ry); });
    return true;
}

bool TDC::Polygon(const POINT* points, int count)
{
    if (!points || count < 2)
        return false;
    std::vector<QPoint> device = ToDevicePoints(*this, points, count);
    Qt::FillRule rule = state_->polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    if (state_->inPath) {
        state_->path.addPolygon(QPolygonF(QPolygon(QList<QPoint>(device.begin(), device.end()))));
        state_->path.closeSubpath();
        return true;
    }
    QPainter* p = state_->painter;
    if (!p)
        return false;
    QBrush brush = ToolkitBrush(*state_, GetBrush());
    if (brush.style() != Qt::NoBrush && state_->rop2 != R2_NOP) {
        p->setCompositionMode(CompositionFor(state_->rop2));
        p->setPen(Qt::NoPen);
        p->setBrush(brush);
        p->setBrushOrigin(0, 0);
        p->drawPolygon(device.data(), int(device.size()), rule);
    }
    // drawPolygon closes the shape by itself but drawPolyline does not, so the first point is
    // added again after the fill.
    device.push_back(device.front());
    StrokeWithPen(*state_, [&] { p->drawPolyline(device.data(), int(device.size())); });
    return true;
}

// Paints the colour whatever the ROP2 mode and returns the colour asked for, not one read back
// from the surface. Without a painter it returns kFailed.
COLORREF TDC::SetPixel(int x, int y, TColor color)
{
    constexpr COLORREF kFailed = 0xFFFFFFFF;
    if (!state_->painter)
        return kFailed;
    TPoint d = LogicalToDevice(TPoint(x, y));
    PreparePlain(*state_);
    state_->painter->fillRect(QRect(d.x, d.y, 1, 1), ToQColor(color));
    return color;
}

bool TDC::FillRect(const TRect& rect, const TBrush& brush)
{
    if (!state_->painter)
        return false;
    PreparePlain(*state_);
    // ToolkitBrush would turn a solid brush black or white in the R2_BLACK and R2_WHITE modes, so
    // a solid colour is taken straight from the brush below. FrameRect makes the same choice.
    QBrush b = ToolkitBrush(*state_, brush);
    if (brush.Style() == BS_SOLID)
        b = QBrush(ToQColor(brush.Color()));  // fills ignore the ROP2 mode
    state_->painter->fillRect(ToQRect(RectToDevice(*this, rect)), b);
    return true;
}

bool TDC::FrameRect(const TRect& rect, const TBrush& brush)
{
    if (!state_->painter)
        return false;
    TRect d = RectToDevice(*this, rect);
    if (d.IsEmpty())
        return true;
    PreparePlain(*state_);
    QBrush b = brush.Style() == BS_SOLID ? QBrush(ToQColor(brush.Color())) : ToolkitBrush(*state_, brush);
    QPainter* p = state_->painter;
    p->fillRect(QRect(d.left, d.top, d.Width(), 1), b);
    p->fillRect(QRect(d.left, d.bottom - 1, d.Width(), 1), b);
    // The sides start below the top row and stop above the bottom one, so corners are not painted
    // twice: a frame 6 pixels high has sides of 4.
    p->fillRect(QRect(d.left, d.top + 1, 1, d.Height() - 2), b);
    p->fillRect(QRect(d.right - 1, d.top + 1, 1, d.Height() - 2), b);
    return true;
}

// Stops at the first rectangle that fails. An empty region succeeds without painting, even when
// there is no painter.
bool TDC::FillRgn(const TRegion& region, const TBrush& brush)
{
    for (const TRect& r : region.Rects())
        if (!FillRect(r, brush))
            return false;
    return true;
}

bool TDC::DrawFocusRect(const TRect& rect)
{
    // Every other pixel of the frame inverted: drawing it again removes it.
    if (!state_->painter)
        return false;
    TRect d = RectToDevice(*this, rect);
    QPainter* p = state_->painter;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white inverts a pixel. The choice depends on the device position alone, (4, 4) is
    // inverted and (3, 4) is not, so the same rectangle hits the same pixels again when it is
    // drawn to be removed.
    auto dot = [&](int x, int y) {
        if (((x + y) & 1) == 0)
            p->fillRect(QRect(x, y, 1, 1), Qt::white);
    };
    for (int x = d.left; x < d.right; ++x) {
        dot(x, d.top);
        // In a frame one pixel high the bottom row is the top row, and a second inversion would
        // undo the first. The check on the right column below does the same for a frame one pixel
        // wide.
        if (d.bottom - 1 > d.top)
            dot(x, d.bottom - 1);
    }
    for (int y = d.top + 1; y < d.bottom - 1; ++y) {
        dot(d.left, y);
        if (d.right - 1 > d.left)
            dot(d.right - 1, y);
    }
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

// ---- clipping and paths --------------------------------------------------------------

namespace {

// Brings the painter in line with state.clip. Without a painter the region is still kept in the
// state, so GetClipBox can report it.
void ApplyClip(DcState& state)
{
    if (!state.painter)
        return;
    if (state.clip)
        state.painter->setClipRegion(*state.clip);
    else
        state.painter->setClipping(false);
}

// Stands in for the clip region while none is set: the device's area, or a very large square
// around the origin if there is no device.
QRegion DeviceExtent(const DcState& state)
{
    if (state.device)
        return QRegion(0, 0, state.device->width(), state.device->height());
    return QRegion(-32768, -32768, 65536, 65536);
}

// With no clip region set, the whole device is the starting point, so RGN_DIFF with a rectangle
// leaves the device except that rectangle. An unknown mode returns ERROR before anything changes.
// An empty result is stored as a region, which is not the same as having no clip.
int CombineClip(DcState& state, const QRegion& region, int mode)
{
    QRegion current = state.clip ? *state.clip : DeviceExtent(state);
    QRegion result;
    switch (mode) {
    case RGN_AND:
        result = current & region;
        break;
    case RGN_OR:
        result = current | region;
        break;
    case RGN_XOR:
        result = current ^ region;
        break;
    case RGN_DIFF:
        result = current - region;
        break;
    case RGN_COPY:
        result = region;
        break;
    default:
        return ERROR;
    }
    state.clip = result;
    ApplyClip(state);
    return KindOf(result);
}

QRegion RegionToDevice(const TDC& dc, const TRegion& region)
{
    QRegion out;
    for (const TRect& r : region.Rects())
        out += ToQRect(RectToDevice(dc, r));
    return out;
}

}  // namespace

int TDC::SelectClipRgn(const TRegion* region) { return ExtSelectClipRgn(region, RGN_COPY); }

int TDC::ExtSelectClipRgn(const TRegion* region, int mode)
{
    if (!region) {
        // Only a copy may remove the clip region.
        if (mode != RGN_COPY)
            return ERROR;
        state_->clip.reset();
        ApplyClip(*state_);
        return SIMPLEREGION;
    }
    // The region is converted with the mapping of this moment; later changes of origin or extent
    // do not move the clip.
    return CombineClip(*state_, RegionToDevice(*this, *region), mode);
}

int TDC::IntersectClipRect(const TRect& rect)
{
    return CombineClip(*state_, QRegion(ToQRect(RectToDevice(*this, rect))), RGN_AND);
}

int TDC::ExcludeClipRect(const TRect& rect)
{
    return CombineClip(*state_, QRegion(ToQRect(RectToDevice(*this, rect))), RGN_DIFF);
}

// Gives the box around the clip region in logical units, while the return value describes the
// region itself and not its box.
int TDC::GetClipBox(TRect& rect) const
{
    QRegion region = state_->clip ? *state_->clip : DeviceExtent(*state_);
    TRect device = ui_detail::FromQRect(region.boundingRect());
    POINT corners[2] = {{device.left, device.top}, {device.right, device.bottom}};
    DPtoLP(corners, 2);
    rect = TRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    return KindOf(region);
}

// Drops any earlier path, finished or not, and starts recording.
bool TDC::BeginPath()
{
    state_->inPath = true;
    state_->pathDone = false;
    state_->path = QPainterPath();
    return true;
}

// The path can be filled, stroked or made a clip only after this call, as those methods test
// pathDone. A call without an open path fails and changes nothing.
bool TDC::EndPath()
{
    if (!state_->inPath)
        return false;
    state_->inPath = false;
    state_->pathDone = true;
    return true;
}

bool TDC::AbortPath()
{
    state_->inPath = state_->pathDone = false;
    state_->path = QPainterPath();
    return true;
}

bool TDC::SelectClipPath(int mode)
{
    if (!state_->pathDone)
        return false;
    // The path is copied because AbortPath clears the state's own. It is used up even if the mode
    // is then refused. The fill rule is the one in force now, not the one set while the path was
    // recorded, and toPolygon rounds the outline to whole pixels.
    QPainterPath path = state_->path;
    path.setFillRule(state_->polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    QRegion region(path.toFillPolygon().toPolygon(), path.fillRule());
    AbortPath();
    return CombineClip(*state_, region, mode) != ERROR;
}

bool TDC::FillPath()
{
    // A call that fails here leaves the finished path in place, so it can still be used. Once past
    // this check the path is gone.
    if (!state_->pathDone || !state_->painter)
        return false;
    QPainterPath path = state_->path;
    path.setFillRule(state_->polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    AbortPath();
    QPainter* p = state_->painter;
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setCompositionMode(CompositionFor(state_->rop2));
    p->setBrushOrigin(0, 0);
    p->fillPath(path, ToolkitBrush(*state_, GetBrush()));
    return true;
}

bool TDC::StrokePath()
{
    if (!state_->pathDone || !state_->painter)
        return false;
    QPainterPath path = state_->path;
    AbortPath();
    // A local copy of the path is drawn because StrokeWithPen may run the lambda twice, after the
    // state's path has been cleared.
    StrokeWithPen(*state_, [&] { state_->painter->drawPath(path); });
    return true;
}
