// Block transfers with raster operations, and the bitmaps of memory DCs.
#include <QImage>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/internal/GdiState.h"

using ui_detail::DcState;

namespace {

using namespace ui_detail;

constexpr QRgb kOpaque = 0xFF000000u;

// The operation's third byte is its truth table: bit P*4 + S*2 + D holds the result for one
// combination of pattern, source and destination bits. SRCCOPY, 0x00CC0020, gives 0xCC, whose set
// bits 7, 6, 3 and 2 are exactly those with S = 1.
uint8_t TruthTable(DWORD rop) { return uint8_t((rop >> 16) & 0xFF); }
// Each test compares the half of the table where one input is 1 with the half where it is 0; if
// they agree, that input has no effect. For 0xCC the two nibbles are equal, so no pattern is
// needed.
bool UsesPattern(uint8_t t) { return ((t >> 4) & 0x0F) != (t & 0x0F); }
// For 0xCC this compares 0x33 with 0x00, so the source counts.
bool UsesSource(uint8_t t) { return ((t >> 2) & 0x33) != (t & 0x33); }
// For 0xCC both sides are 0x44, so the destination is not read.
bool UsesDestination(uint8_t t) { return ((t >> 1) & 0x55) != (t & 0x55); }

// The source's pixels of a device rectangle as the destination takes them: a
// monochrome source into a colour destination in the destination's text and background
// colours, a colour source into a monochrome one black but for the source's background.
QImage SourcePixels(const DcState& source, const DcState& dest, const QRect& rect)
{
    // A null image tells the callers that there is nothing to read from.
    if (!source.surface)
        return {};
    // The copy is detached from the surface, so the recolouring below leaves the source untouched.
    // Parts of the rectangle outside the surface come out as zero pixels.
    QImage pixels = source.surface->copy(rect).convertToFormat(QImage::Format_RGB32);
    bool toColour = source.monochrome && !dest.monochrome;
    bool toMono = !source.monochrome && dest.monochrome;
    if (!toColour && !toMono)
        return pixels;
    QRgb text = ToQRgb(dest.textColor), background = ToQRgb(dest.bkColor);
    // Alpha is masked off here and in the comparisons below, so that only the colour decides a
    // match.
    QRgb sourceBackground = ToQRgb(source.bkColor) & kColourBits;
    for (int y = 0; y < pixels.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // In a monochrome source any pixel that is not black takes the background colour, and
            // black takes the text colour.
            if (toColour)
                row[x] = (row[x] & kColourBits) ? background : text;
            else
                row[x] = (row[x] & kColourBits) == sourceBackground ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        }
    }
    return pixels;
}

// The selected brush over a device rectangle, aligned to the device origin.
QImage PatternPixels(const DcState& dest, const TBrush& brush, const QRect& rect)
{
    QImage pattern(rect.size(), QImage::Format_RGB32);
    // A new image holds undefined pixels; black gives a definite value wherever the brush paints
    // nothing.
    pattern.fill(Qt::black);
    QPainter p(&pattern);
    // Pixel (0, 0) of this image stands for the rectangle's top-left corner on the device, so the
    // origin moves back by that much. With left = 10, a pattern 8 pixels wide starts at its column
    // 2, and neighbouring fills join without a seam.
    p.setBrushOrigin(-rect.left(), -rect.top());
    p.fillRect(pattern.rect(), ToolkitBrush(dest, brush));
    return pattern;
}

// Applies the ternary operation to a device rectangle. Per bit, the result depends on
// the destination as D & A ^ B, where A and B follow from pattern and source alone; so
// two raster passes of the painter (AND, then XOR) give any operation exactly.
bool ApplyRop(DcState& dest, const QRect& target, const QImage* source, const TBrush& brush, DWORD rop)
{
    QPainter* p = dest.painter;
    // An empty target counts as done; only a missing painter is a failure.
    if (!p || target.isEmpty())
        return p != nullptr;
    uint8_t table = TruthTable(rop);
    // The loop below reads source and target with the same x and y, so their sizes have to be
    // equal.
    if (UsesSource(table) && (!source || source->size() != target.size()))
        return false;
    QImage pattern;
    if (UsesPattern(table))
        pattern = PatternPixels(dest, brush, target);
    QImage andMask(target.size(), QImage::Format_RGB32);
    QImage xorMask(target.size(), QImage::Format_RGB32);
    bool andNeeded = false, xorNeeded = false;
    for (int y = 0; y < target.height(); ++y) {
        const QRgb* s = source && UsesSource(table) ? reinterpret_cast<const QRgb*>(source->constScanLine(y)) : nullptr;
        const QRgb* pt = pattern.isNull() ? nullptr : reinterpret_cast<const QRgb*>(pattern.constScanLine(y));
        auto* a = reinterpret_cast<QRgb*>(andMask.scanLine(y));
        auto* b = reinterpret_cast<QRgb*>(xorMask.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            uint32_t pv = pt ? pt[x] : 0, sv = s ? s[x] : 0;
            // The operation is evaluated for a destination of all zeros and of all ones. With A =
            // zero ^ one and B = zero, D & A ^ B gives zero for D = 0 and one for D = 1. For
            // SRCINVERT and a source bit of 1, zero is 1 and one is 0, so A = 1 and B = 1, which
            // flips D.
            uint32_t zero = EvaluateRop3(table, pv, sv, 0) & kColourBits;
            uint32_t one = EvaluateRop3(table, pv, sv, 0xFFFFFFFFu) & kColourBits;
            // With the alpha bits set in the mask, the AND pass keeps the destination's alpha.
            a[x] = kOpaque | (zero ^ one);
            b[x] = kOpaque | zero;
            // A pass that would change nothing is skipped: AND when every mask is all ones, as for
            // SRCINVERT, and XOR when every mask is zero, as for SRCAND.
            andNeeded = andNeeded || (zero ^ one) != kColourBits;
            xorNeeded = xorNeeded || zero != 0;
        }
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Without the destination, zero equals one, so the XOR mask already is the finished picture
    // and is simply copied.
    if (!UsesDestination(table)) {
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->drawImage(target.topLeft(), xorMask);
        p->restore();
        return true;
    }
    // The AND has to come first, since the XOR mask is meant for the destination already masked.
    if (andNeeded) {
        p->setCompositionMode(QPainter::RasterOp_SourceAndDestination);
        p->drawImage(target.topLeft(), andMask);
    }
    if (xorNeeded) {
        p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p->drawImage(target.topLeft(), xorMask);
        // The XOR flipped the alpha bits as well; set them again.
        p->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        p->fillRect(target, QColor(0, 0, 0));
    }
    p->restore();
    return true;
}

// A copy, AND or OR of an unstretched source of the destination's depth, wholly within
// its picture: the painter's own raster operation takes it straight from the picture,
// with no masks built and no pixels copied. The result is the two passes' above.
bool BlitDirect(DcState& dest, const DcState& source, const QRect& target, const QRect& from, DWORD rop)
{
    QPainter* p = dest.painter;
    const QImage* picture = source.surface;
    // A surface copied onto itself is refused, because source and target could overlap; the
    // general way takes its own copy of the pixels first. False here means nothing was drawn and
    // the caller may still use that way.
    if (!p || !picture || picture == dest.surface || source.monochrome != dest.monochrome)
        return false;
    if (from.size() != target.size() || !picture->rect().contains(from) || picture->format() != QImage::Format_RGB32)
        return false;
    // Only a shift by whole pixels maps each picture pixel to exactly one device pixel; any other
    // transform would resample.
    const QTransform& device = p->deviceTransform();
    if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) ||
        device.dy() != std::floor(device.dy()) || p->testRenderHint(QPainter::Antialiasing))
        return false;
    QPainter::CompositionMode mode = QPainter::CompositionMode_Source;
    // These three need a single painter operation each. For SRCPAINT the two masks would give D &
    // ~S ^ S, which equals D | S.
    switch (rop) {
    case SRCCOPY:
        break;
    case SRCAND:
        mode = QPainter::RasterOp_SourceAndDestination;
        break;
    case SRCPAINT:
        mode = QPainter::RasterOp_SourceOrDestination;
        break;
    default:
        return false;
    }
    if (target.isEmpty())
        return true;
    // Only the composition mode is changed, so it is put back by hand instead of saving the whole
    // painter state.
    const QPainter::CompositionMode before = p->compositionMode();
    p->setCompositionMode(mode);
    p->drawImage(target.topLeft(), *picture, from);
    p->setCompositionMode(before);
    return true;
}

QRect DeviceRect(const TDC& dc, int x, int y, int width, int height)
{
    TRect r = RectToDevice(dc, TRect(x, y, x + width, y + height));
    return ToQRect(r);
}

}  // namespace

bool TDC::PatBlt(int x, int y, int width, int height, DWORD rop)
{
    uint8_t table = TruthTable(rop);
    // There is no source here, so an operation whose result depends on one is refused.
    if (UsesSource(table))
        return false;
    return ApplyRop(*state_, DeviceRect(*this, x, y, width, height), nullptr, GetBrush(), rop);
}

bool TDC::BitBlt(int x, int y, int width, int height, const TDC& source, int sx, int sy, DWORD rop)
{
    // Both sizes are the same in logical units, but each DC maps them to its own device, so the
    // pixels may still be scaled.
    return StretchBlt(x, y, width, height, source, sx, sy, width, height, rop);
}

bool TDC::StretchBlt(int x, int y, int width, int height, const TDC& source, int sx, int sy, int sw, int sh,
                     DWORD rop)
{
    if (!state_->painter)
        return false;
    // Opposite signs mirror the picture, equal signs cancel out: widths of -10 and 10 mirror it,
    // -10 and -10 do not.
    bool mirrorX = (width < 0) != (sw < 0), mirrorY = (height < 0) != (sh < 0);
    QRect target = DeviceRect(*this, x, y, width, height);
    // Operations such as PATCOPY never look at the source DC, so it need not have a surface.
    if (!UsesSource(TruthTable(rop)))
        return ApplyRop(*state_, target, nullptr, GetBrush(), rop);
    const DcState& src = DcState::Of(source);
    QRect from = DeviceRect(source, sx, sy, sw, sh);
    if (!mirrorX && !mirrorY && BlitDirect(*state_, src, target, from, rop))
        return true;
    QImage pixels = SourcePixels(src, *state_, from);
    if (pixels.isNull())
        return false;
    // Fast scaling repeats or drops pixels without blending, so no new colours reach the raster
    // operation.
    if (pixels.size() != target.size())
        pixels = pixels.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (mirrorX || mirrorY)
        pixels = pixels.mirrored(mirrorX, mirrorY);
    return ApplyRop(*state_, target, &pixels, GetBrush(), rop);
}

int TDC::SetStretchBltMode(int mode)
{
    // A mode out of range answers 0 and leaves the current one in place; otherwise the mode
    // replaced is returned.
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(state_->stretchMode, mode);
}

int TDC::GetStretchBltMode() const { return state_->stretchMode; }

bool TDC::TransparentBlt(int x, int y, int width, int height, const TDC& source, int sx, int sy, int sw, int sh,
                         TColor transparent)
{
    // Unlike StretchBlt, this takes no negative sizes, so there is no mirroring.
    if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0 || !state_->painter)
        return false;
    const DcState& src = DcState::Of(source);
    QImage pixels = SourcePixels(src, *state_, DeviceRect(source, sx, sy, sw, sh));
    if (pixels.isNull())
        return false;
    QRect target = DeviceRect(*this, x, y, width, height);
    // The key is compared after scaling, which works because fast scaling does not blend it with
    // neighbouring colours.
    if (pixels.size() != target.size())
        pixels = pixels.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage keyed = pixels.convertToFormat(QImage::Format_ARGB32);
    // The key is matched against converted pixels: for a monochrome source on a colour
    // destination, that means the destination's text or background colour. Matching pixels become
    // fully transparent and the rest stay opaque.
    QRgb key = ToQRgb(transparent) & kColourBits;
    for (int row = 0; row < keyed.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(row));
        for (int col = 0; col < keyed.width(); ++col)
            if ((line[col] & kColourBits) == key)
                line[col] = 0;
    }
    PreparePlain(*state_);
    state_->painter->drawImage(target.topLeft(), keyed);
    return true;
}

bool TDC::DrawBitmap(int x, int y, const TBitmap& bitmap, DWORD rop)
{
    if (!bitmap.IsOK())
        return false;
    // The temporary DC turns the bitmap into a source for BitBlt and lasts only for this call.
    TMemoryDC source(bitmap);
    return BitBlt(x, y, bitmap.Width(), bitmap.Height(), source, 0, 0, rop);
}

// ---- bitmaps of memory DCs ------------------------------------------------------------

namespace {

void Attach(DcState& state, QImage& image, bool monochrome)
{
    // A painter can be active on one device at a time, so the old image is released before the new
    // one is begun.
    if (state.ownedPainter->isActive())
        state.ownedPainter->end();
    state.ownedPainter->begin(&image);
    state.surface = &image;
    state.device = &image;
    state.monochrome = monochrome;
    // Beginning on a new image resets the painter, clip included, so the DC's clip is set again.
    if (state.clip)
        state.painter->setClipRegion(*state.clip);
}

}  // namespace

bool TDC::SelectObject(const TBitmap& bitmap)
{
    if (!state_->isMemory || !bitmap.IsOK())
        return false;
    // Selected bitmaps form a stack, which lets RestoreBitmap go back to the one selected before.
    state_->bitmaps.push_back(bitmap);
    Attach(*state_, bitmap.Data()->image, bitmap.IsMonochrome());
    return true;
}

void TDC::RestoreBitmap()
{
    if (!state_->isMemory || state_->bitmaps.empty())
        return;
    state_->bitmaps.pop_back();
    if (!state_->bitmaps.empty()) {
        const TBitmap& top = state_->bitmaps.back();
        Attach(*state_, top.Data()->image, top.IsMonochrome());
        return;
    }
    // With no selected bitmap left, drawing returns to the DC's own image and its own depth.
    Attach(*state_, *state_->image, state_->imageMonochrome);
}

TBitmap TDC::GetSelectedBitmap() const { return state_->bitmaps.empty() ? TBitmap() : state_->bitmaps.back(); }
