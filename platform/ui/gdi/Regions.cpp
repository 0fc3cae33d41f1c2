// Regions of other shapes than rectangles, and their combinations.
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/internal/GdiState.h"

using ui_detail::FromQRect;
using ui_detail::ToQRect;

namespace {

// Adding each rectangle forms a union, so overlapping ones are merged and an empty list gives an
// empty region.
QRegion ToQRegion(const std::vector<TRect>& rects)
{
    QRegion region;
    for (const TRect& r : rects)
        region += ToQRect(r);
    return region;
}

// The rectangles of a QRegion do not overlap, so neither do those returned.
std::vector<TRect> FromQRegion(const QRegion& region)
{
    std::vector<TRect> rects;
    for (const QRect& r : region)
        rects.push_back(FromQRect(r));
    return rects;
}

// The pixels whose centres lie inside the path.
QRegion RegionOfPath(const QPainterPath& path)
{
    // The smallest whole-pixel rectangle around the path, so the image misses no part of it.
    QRect bounds = path.boundingRect().toAlignedRect();
    if (bounds.isEmpty())
        return {};
    QImage image(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Without antialiasing a pixel is either painted or not, so the alpha test below is a plain
    // yes or no.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.translate(-bounds.left(), -bounds.top());
    p.fillPath(path, Qt::black);
    p.end();
    QRegion region;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            if (!qAlpha(row[x])) {
                ++x;
                continue;
            }
            // Each run of painted pixels becomes a rectangle one pixel high: columns 3 to 6 give
            // start = 3, x = 7 and a width of 4. Adding the bounds' corner undoes the translation
            // above.
            int start = x;
            while (x < image.width() && qAlpha(row[x]))
                ++x;
            region += QRect(bounds.left() + start, bounds.top() + y, x - start, 1);
        }
    }
    return region;
}

}  // namespace

TRegion::TRegion(const POINT* points, int count, int fillMode)
{
    // Fewer than three points enclose no area, so the region stays empty.
    if (!points || count < 3)
        return;
    QPolygonF polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPointF(points[i].x, points[i].y);
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    // The fill rule matters where outlines cross: the middle of a five-pointed star drawn in one
    // stroke is inside with WINDING and a hole with any other mode.
    path.setFillRule(fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    rects_ = FromQRegion(RegionOfPath(path));
}

TRegion TRegion::RoundRect(const TRect& rect, int ellipseWidth, int ellipseHeight)
{
    TRegion region;
    if (rect.IsEmpty())
        return region;
    QPainterPath path;
    // The painter path takes radii, so the ellipse's full width and height are halved: 20 becomes
    // 10.
    path.addRoundedRect(QRectF(ToQRect(rect)), ellipseWidth / 2.0, ellipseHeight / 2.0);
    region.rects_ = FromQRegion(RegionOfPath(path));
    return region;
}

TRegion TRegion::Ellipse(const TRect& rect)
{
    TRegion region;
    if (rect.IsEmpty())
        return region;
    QPainterPath path;
    path.addEllipse(QRectF(ToQRect(rect)));
    region.rects_ = FromQRegion(RegionOfPath(path));
    return region;
}

int TRegion::Combine(const TRegion& other, int mode)
{
    // Both operands are converted before rects_ is replaced, so a region may be combined with
    // itself.
    QRegion a = ToQRegion(rects_), b = ToQRegion(other.rects_);
    switch (mode) {
    case RGN_AND:
        a &= b;
        break;
    case RGN_OR:
        a |= b;
        break;
    case RGN_XOR:
        a ^= b;
        break;
    case RGN_DIFF:
        a -= b;
        break;
    case RGN_COPY:
        a = b;
        break;
    default:
        // An unknown mode leaves the region as it was.
        return ERROR;
    }
    rects_ = FromQRegion(a);
    return Kind();
}

void TRegion::Offset(int dx, int dy)
{
    // Moving all rectangles by the same amount keeps them disjoint, so the region needs no
    // rebuilding.
    for (TRect& r : rects_)
        r.Offset(dx, dy);
}

bool TRegion::Contains(const TPoint& point) const
{
    for (const TRect& r : rects_)
        if (r.Contains(point))
            return true;
    return false;
}
