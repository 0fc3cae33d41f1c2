/*
 * Implements device contexts on top of QPainter, with the regions and system colours that go with
 * them. Each TDC keeps its colours, mapping, painter and device in one DcState; drawing calls map
 * logical units to device units and then paint, while text measuring maps the other way. Memory
 * and screen contexts own both a picture and the painter open on it, whereas PainterDC borrows
 * them from its caller. A context with no painter refuses to fill or invert, and one with no
 * picture cannot read pixels.
 */
#include "platform/ui/Dc.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QRegion>
#include <QScreen>

#include <cstring>

#include "platform/ui/Application.h"
#include "platform/ui/gdi/internal/GdiState.h"
#include "platform/ui/internal/Native.h"

using ui_detail::DcState;

const TColor TColor::Black(0, 0, 0);
const TColor TColor::White(255, 255, 255);

QColor ui_detail::ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

namespace {

using ui_detail::ToQColor;
using ui_detail::ToQRect;

COLORREF FromQColor(const QColor& c) { return RGB(BYTE(c.red()), BYTE(c.green()), BYTE(c.blue())); }

// Takes the cursor by reference and moves it on, so successive calls lay fields end to end. memcpy
// lets the caller's buffer have any alignment.
void WriteDword(unsigned char*& out, DWORD v)
{
    std::memcpy(out, &v, 4);
    out += 4;
}

// Writes 16 bytes, the size per rectangle that GetRegionData counts with.
void WriteRect(unsigned char*& out, const RECT& r)
{
    for (LONG v : {r.left, r.top, r.right, r.bottom}) {
        std::memcpy(out, &v, 4);
        out += 4;
    }
}

}  // namespace

// ---- regions -------------------------------------------------------------------------

TRegion::TRegion(const TRect& rect) { Add(rect); }

// Rebuilds the whole list through QRegion, which splits overlaps into separate bands. Adding
// (5,5,15,15) to (0,0,10,10) leaves three rectangles: (0,0,10,5), (0,5,15,10) and (5,10,15,15). An
// empty rectangle changes nothing.
void TRegion::Add(const TRect& rect)
{
    if (rect.IsEmpty())
        return;
    QRegion region;
    for (const TRect& r : rects_)
        region += ToQRect(r);
    region += ToQRect(rect);
    rects_.clear();
    // QRect::right() is the last column inside, one less than the exclusive edge a TRect holds, so
    // the edges are computed from the width and height.
    for (const QRect& r : region)
        rects_.emplace_back(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

TRect TRegion::Bounds() const
{
    if (rects_.empty())
        return {};
    TRect b = rects_.front();
    for (const TRect& r : rects_) {
        b.left = std::min(b.left, r.left), b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right), b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

// Call first with a null buffer to learn the size, then again with the buffer. Three rectangles
// need 32 + 3 * 16 = 80 bytes.
DWORD TRegion::GetRegionData(DWORD bufferSize, void* buffer) const
{
    DWORD rectBytes = DWORD(rects_.size() * 16);
    DWORD needed = kRegionHeaderSize + rectBytes;
    if (!buffer)
        return needed;
    if (bufferSize < needed)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    // Four DWORDs and the bounding rectangle, 16 bytes each way, make up the 32 bytes of
    // kRegionHeaderSize; the order is that of RGNDATAHEADER.
    WriteDword(out, kRegionHeaderSize);
    WriteDword(out, RDH_RECTANGLES);
    WriteDword(out, DWORD(rects_.size()));
    WriteDword(out, rectBytes);
    WriteRect(out, Bounds());
    for (const TRect& r : rects_)
        WriteRect(out, r);
    return needed;
}

// ---- device contexts -----------------------------------------------------------------

TDC::TDC() : state_(std::make_unique<DcState>()) {}

// Defined here because unique_ptr needs the complete DcState to delete it, and the header only
// declares that type.
TDC::~TDC() = default;

// Answers come from the first source that has one: the fixed values, then constants that suit any
// device, then the primary screen for a screen DC, then the paint device. An unknown index gives
// 0.
int TDC::GetDeviceCaps(int index) const
{
    if (auto fixed = state_->fixedCaps.find(index); fixed != state_->fixedCaps.end())
        return fixed->second;
    // Colour planes and palettes: one plane of true colour (or of one bit), no palette.
    switch (index) {
    case PLANES:
        return 1;
    case NUMCOLORS:
        // -1 is GDI's answer for a device with more than 8 bits per pixel.
        return state_->monochrome ? 2 : -1;
    case SIZEPALETTE:
    case RASTERCAPS:
        return 0;
    // The picture behind a monochrome DC can be a 32-bit one, so its own depth would be the wrong
    // answer.
    case BITSPIXEL:
        if (state_->monochrome)
            return 1;
        break;
    default:
        break;
    }
    QPaintDevice* device = state_->device;
    QScreen* screen = QGuiApplication::primaryScreen();
    // A screen DC reports the real screen; its device is only a scratch picture with measures of
    // its own.
    if (state_->isScreen && screen) {
        QSize pixels = screen->geometry().size();
        QSizeF mm = screen->physicalSize();
        switch (index) {
        case HORZRES:
            return pixels.width();
        case VERTRES:
            return pixels.height();
        case HORZSIZE:
            // When the screen gives no physical size, the millimetres follow from the resolution:
            // 1920 pixels at 96 dpi give 1920 * 254 / 960 = 508.
            return mm.width() > 0 ? int(mm.width() + 0.5) : MulDiv(pixels.width(), 254, int(screen->logicalDotsPerInchX() * 10));
        case VERTSIZE:
            return mm.height() > 0 ? int(mm.height() + 0.5) : MulDiv(pixels.height(), 254, int(screen->logicalDotsPerInchY() * 10));
        case LOGPIXELSX:
            return int(screen->logicalDotsPerInchX() + 0.5);
        case LOGPIXELSY:
            return int(screen->logicalDotsPerInchY() + 0.5);
        case BITSPIXEL:
            return screen->depth();
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        default:
            return 0;
        }
    }
    if (!device)
        return 0;
    switch (index) {
    case HORZRES:
        return device->width();
    case VERTRES:
        return device->height();
    case HORZSIZE:
        return device->widthMM();
    case VERTSIZE:
        return device->heightMM();
    case LOGPIXELSX:
        return device->logicalDpiX();
    case LOGPIXELSY:
        return device->logicalDpiY();
    case BITSPIXEL:
        return device->depth();
    case TECHNOLOGY:
        return DT_RASDISPLAY;
    default:
        return 0;
    }
}

TColor TDC::SetBkColor(TColor color)
{
    TColor old = state_->bkColor;
    state_->bkColor = color;
    return old;
}

TColor TDC::GetBkColor() const { return state_->bkColor; }

TColor TDC::SetTextColor(TColor color)
{
    TColor old = state_->textColor;
    state_->textColor = color;
    return old;
}

TColor TDC::GetTextColor() const { return state_->textColor; }

// Going back to MM_TEXT resets both extents to 1:1 but leaves the origins alone. The other modes
// keep the extents they find.
int TDC::SetMapMode(int mode)
{
    int old = state_->mapMode;
    state_->mapMode = mode;
    if (mode == MM_TEXT)
        state_->windowExt = state_->viewportExt = TSize(1, 1);
    return old;
}

int TDC::GetMapMode() const { return state_->mapMode; }

// The extent is taken only in the two scalable modes, so SetMapMode must come first. In other
// modes the call is ignored and still returns the current extent.
TSize TDC::SetWindowExt(const TSize& extent)
{
    TSize old = state_->windowExt;
    if (state_->mapMode == MM_ISOTROPIC || state_->mapMode == MM_ANISOTROPIC)
        state_->windowExt = extent;
    return old;
}

TSize TDC::GetWindowExt() const { return state_->windowExt; }

TSize TDC::SetViewportExt(const TSize& extent)
{
    TSize old = state_->viewportExt;
    if (state_->mapMode == MM_ISOTROPIC || state_->mapMode == MM_ANISOTROPIC)
        state_->viewportExt = extent;
    return old;
}

TSize TDC::GetViewportExt() const { return state_->viewportExt; }

TPoint TDC::SetWindowOrg(const TPoint& origin)
{
    TPoint old = state_->windowOrg;
    state_->windowOrg = origin;
    return old;
}

TPoint TDC::SetViewportOrg(const TPoint& origin)
{
    TPoint old = state_->viewportOrg;
    state_->viewportOrg = origin;
    return old;
}

// Subtracts the window origin, scales by viewport over window extent, then adds the viewport
// origin. With origins 10 and 5 and extents 100 and 200, x = 30 becomes (30 - 10) * 200 / 100 + 5
// = 45.
TPoint TDC::LogicalToDevice(const TPoint& p) const
{
    const DcState& s = *state_;
    // A zero window extent counts as 1, which keeps the divisor valid.
    int wx = s.windowExt.cx ? s.windowExt.cx : 1;
    int wy = s.windowExt.cy ? s.windowExt.cy : 1;
    return TPoint(MulDiv(p.x - s.windowOrg.x, s.viewportExt.cx, wx) + s.viewportOrg.x,
                  MulDiv(p.y - s.windowOrg.y, s.viewportExt.cy, wy) + s.viewportOrg.y);
}

TSize TDC::GetTextExtent(const char16_t* text, int count) const
{
    TSize size;
    // Null for fit and dx skips the measuring of prefixes, so only the whole text is laid out.
    GetTextExtentExPoint(text, count, 0, nullptr, nullptr, size);
    return size;
}

// A negative count is refused here, not read as "up to the null". dx needs room for one entry per
// character, and size covers the whole text even when only part of it fits.
bool TDC::GetTextExtentExPoint(const char16_t* text, int count, int maxExtent, int* fit, int* dx, TSize& size) const
{
    if (!text || count < 0)
        return false;
    QFont font = ui_detail::CurrentQFont(*state_);
    QFontMetrics metrics(font, state_->device);
    QString s = ui_detail::ToQString(text, count);
    int fitting = 0;
    // Each prefix is laid out anew: only for a caller that asks for them.
    for (int i = 1; (fit || dx) && i <= s.size(); ++i) {
        int extent = ui_detail::ToLogicalX(*state_, metrics.horizontalAdvance(s.left(i)));
        if (dx)
            dx[i - 1] = extent;
        // The longest prefix within the limit wins: extents 7, 14 and 21 against maxExtent 15 give
        // a fit of 2. The limit has no effect on dx or size.
        if (extent <= maxExtent)
            fitting = i;
    }
    if (fit)
        *fit = fitting;
    size = TSize(ui_detail::ToLogicalX(*state_, ui_detail::TextAdvance(*state_, metrics, s)),
                 ui_detail::ToLogicalY(*state_, metrics.height()));
    return true;
}

bool TDC::FillRect(const TRect& rect, TColor color)
{
    if (!state_->painter)
        return false;
    ui_detail::PreparePlain(*state_);
    state_->painter->fillRect(ToQRect(ui_detail::RectToDevice(*this, rect)), ToQColor(color));
    return true;
}

namespace {

// Inverts the device rectangle of a 32-bit picture in place, within the clip, as the
// painter's RasterOp_NotDestination does (colour bits inverted, alpha opaque). The
// painter's span machinery hands tall areas to worker threads, whose start-up costs far
// more than inverting a thin strip; only a DC that owns its painter, draws untransformed
// and holds its picture alone is inverted here.
bool InvertInPlace(DcState& state, const QRect& area)
{
    QImage* image = state.surface;
    QPainter* p = state.painter;
    // scanLine() would make a private copy of a shared picture, and a pixel ratio other than 1
    // would break the match between device units and pixels.
    if (!area.isValid() || !image || !p || state.ownedPainter.get() != p || !image->isDetached() || image->devicePixelRatio() != 1.0)
        return false;
    // Both formats hold a pixel in one 32-bit word with alpha in the top byte, which the inversion
    // below relies on.
    if (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    // Only state.clip is applied below, so the painter must be clipping exactly when that clip is
    // set.
    if (!p->transform().isIdentity() || p->hasClipping() != state.clip.has_value())
        return false;
    // Cutting to the picture keeps every row and column index in range. The parts of a QRegion
    // don't overlap, so no pixel is inverted twice.
    QRegion region = QRegion(area) & QRegion(image->rect());
    if (state.clip)
        region &= *state.clip;
    for (const QRect& r : region) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // For example, 0xFF336699 turns into 0x00CC9966, and the OR makes it opaque again:
            // 0xFFCC9966.
            auto* pixel = reinterpret_cast<QRgb*>(image->scanLine(y)) + r.left();
            for (int x = 0; x < r.width(); ++x)
                pixel[x] = ~pixel[x] | 0xFF000000u;
        }
    }
    return true;
}

}  // namespace

bool TDC::InvertRect(const TRect& rect)
{
    QPainter* p = state_->painter;
    if (!p)
        return false;
    // A refusal comes before any pixel is written, so the painter can still do the whole
    // rectangle.
    if (InvertInPlace(*state_, ToQRect(ui_detail::RectToDevice(*this, rect))))
        return true;
    // This operation looks at the destination alone; black merely marks which pixels to invert.
    p->setCompositionMode(QPainter::RasterOp_NotDestination);
    p->fillRect(ToQRect(ui_detail::RectToDevice(*this, rect)), Qt::black);
    // The painter is shared by later calls, which would go on inverting if the mode stayed.
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

// Inverting twice restores a pixel, so this depends on the region's rectangles not overlapping. It
// stops at the first failure, and an empty region succeeds.
bool TDC::InvertRgn(const TRegion& region)
{
    for (const TRect& r : region.Rects())
        if (!InvertRect(r))
            return false;
    return true;
}

COLORREF TDC::GetPixel(int x, int y) const
{
    // RGB leaves the top byte 0, so this value can't be mistaken for a colour.
    constexpr COLORREF kInvalid = 0xFFFFFFFF;
    if (!state_->surface)
        return kInvalid;
    TPoint d = LogicalToDevice(TPoint(x, y));
    // The test is made in device units, after mapping, since those index the picture.
    if (!state_->surface->rect().contains(d.x, d.y))
        return kInvalid;
    return FromQColor(QColor(state_->surface->pixel(d.x, d.y)));
}

// Both objects are borrowed and must outlive their use here. ownedPainter stays empty, so
// InvertRect goes through the painter and not the in-place path.
ui_detail::PainterDC::PainterDC(QPainter& painter, QPaintDevice& device)
{
    state_->painter = &painter;
    state_->device = &device;
    // Only a QImage gives direct access to pixels; on other devices surface stays unset and
    // GetPixel finds nothing to read.
    if (device.devType() == QInternal::Image)
        state_->surface = static_cast<QImage*>(&device);
}

ui_detail::PainterDC::~PainterDC() = default;

TMemoryDC::TMemoryDC(int width, int height)
{
    EnsureToolkit();
    // A size below 1 is raised to 1, because a QImage without pixels can't be painted on.
    state_->image = std::make_unique<QImage>(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
    state_->image->fill(Qt::white);
    state_->device = state_->surface = state_->image.get();
    state_->isMemory = true;
    state_->ownedPainter = std::make_unique<QPainter>(state_->image.get());
    state_->painter = state_->ownedPainter.get();
}

TMemoryDC::TMemoryDC()
{
    EnsureToolkit();
    state_->image = std::make_unique<QImage>(1, 1, QImage::Format_RGB32);
    state_->image->fill(Qt::black);
    state_->device = state_->surface = state_->image.get();
    state_->isMemory = true;
    // The picture has 32 bits per pixel, so this flag is what makes GetDeviceCaps report one bit
    // and two colours.
    state_->monochrome = state_->imageMonochrome = true;
    state_->ownedPainter = std::make_unique<QPainter>(state_->image.get());
    state_->painter = state_->ownedPainter.get();
}

TMemoryDC::TMemoryDC(const TDC& compatible) : TMemoryDC()
{
    const auto& other = ui_detail::DcState::Of(compatible);
    // Only the fixed capabilities are carried over. Colours, mapping and the rest start from their
    // defaults, and other capabilities are worked out from this DC's own picture.
    state_->fixedCaps = other.fixedCaps;
}

TMemoryDC::TMemoryDC(const TBitmap& bitmap) : TMemoryDC() { SelectObject(bitmap); }

TMemoryDC::~TMemoryDC()
{
    // A QPainter must end before its picture is destroyed. Doing it here, ahead of the base
    // destructor, keeps that independent of the member order in DcState.
    state_->ownedPainter.reset();
    state_->painter = nullptr;
}

// Drawing lands in a white picture the size of the primary screen, not on the display, and
// GetPixel reads that picture back. Without a screen the picture is 1 x 1.
TScreenDC::TScreenDC()
{
    EnsureToolkit();
    QScreen* screen = QGuiApplication::primaryScreen();
    QSize size = screen ? screen->geometry().size() : QSize(1, 1);
    state_->isScreen = true;
    state_->image = std::make_unique<QImage>(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_RGB32);
    state_->image->fill(Qt::white);
    state_->device = state_->surface = state_->image.get();
    state_->ownedPainter = std::make_unique<QPainter>(state_->image.get());
    state_->painter = state_->ownedPainter.get();
}

TScreenDC::~TScreenDC()
{
    // The painter goes before the picture it is open on, as in TMemoryDC.
    state_->ownedPainter.reset();
    state_->painter = nullptr;
}

// Takes the colour from the application's palette, so answers can change with the toolkit's style.
// An index with no case gives black.
COLORREF GetSysColor(int index)
{
    // The classic values where no toolkit palette applies.
    if (!QCoreApplication::instance()) {
        switch (index) {
        case COLOR_WINDOW:
        case COLOR_BTNHIGHLIGHT:
            return RGB(255, 255, 255);
        case COLOR_BTNFACE:
        case COLOR_MENU:
            return RGB(240, 240, 240);
        case COLOR_BTNSHADOW:
            return RGB(160, 160, 160);
        case COLOR_HIGHLIGHT:
            return RGB(0, 120, 215);
        case COLOR_INFOBK:
            return RGB(255, 255, 225);
        // Text colours have no case of their own here and come out black through this branch.
        default:
            return RGB(0, 0, 0);
        }
    }
    QPalette pal = QApplication::palette();
    switch (index) {
    case COLOR_WINDOW:
        return FromQColor(pal.color(QPalette::Base));
    case COLOR_WINDOWTEXT:
        return FromQColor(pal.color(QPalette::Text));
    case COLOR_HIGHLIGHT:
        return FromQColor(pal.color(QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
        return FromQColor(pal.color(QPalette::HighlightedText));
    case COLOR_BTNFACE:
        return FromQColor(pal.color(QPalette::Button));
    case COLOR_BTNSHADOW:
        return FromQColor(pal.color(QPalette::Dark));
    // The gray of disabled text lies in the palette's Disabled group, not in a role of its own.
    case COLOR_GRAYTEXT:
        return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case COLOR_BTNTEXT:
        return FromQColor(pal.color(QPalette::ButtonText));
    case COLOR_BTNHIGHLIGHT:
        return FromQColor(pal.color(QPalette::Light));
    case COLOR_3DDKSHADOW:
        return FromQColor(pal.color(QPalette::Shadow));
    case COLOR_3DLIGHT:
        return FromQColor(pal.color(QPalette::Midlight));
    case COLOR_INFOTEXT:
        return FromQColor(pal.color(QPalette::ToolTipText));
    case COLOR_INFOBK:
        return FromQColor(pal.color(QPalette::ToolTipBase));
    case COLOR_WINDOWFRAME:
        return FromQColor(pal.color(QPalette::WindowText));
    // QPalette has no caption roles, so the active caption borrows the selection colours and the
    // inactive one takes Mid and Window.
    case COLOR_ACTIVECAPTION:
        return FromQColor(pal.color(QPalette::Highlight));
    case COLOR_CAPTIONTEXT:
        return FromQColor(pal.color(QPalette::HighlightedText));
    case COLOR_INACTIVECAPTION:
        return FromQColor(pal.color(QPalette::Mid));
    case COLOR_INACTIVECAPTIONTEXT:
        return FromQColor(pal.color(QPalette::Window));
    case COLOR_APPWORKSPACE:
        return FromQColor(pal.color(QPalette::Dark));
    case COLOR_BACKGROUND:
    case COLOR_SCROLLBAR:
    case COLOR_MENU:
        return FromQColor(pal.color(QPalette::Window));
    default:
        return RGB(0, 0, 0);
    }
}
