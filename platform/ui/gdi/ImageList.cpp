/*
 * Cuts bitmaps into equally sized images with transparency in their alpha channel and paints them
 * by index through the painter of a device context. A strip passes through AddStrip and Slice,
 * where a mask bitmap or a mask colour becomes alpha 0; later drawing looks at alpha alone. Draw
 * and DrawDisabled recolour a temporary copy, so the stored images stay as added. The bitmap
 * button at the end keeps an untouched original beside the shown bitmap and recomputes one from
 * the other.
 */
#include "platform/ui/gdi/ImageList.h"

#include <QImage>
#include <QPainter>

#include <vector>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/internal/GdiState.h"

using ui_detail::BitmapData;
using ui_detail::kColourBits;
using ui_detail::ToQRgb;

namespace {

// One image of the strip, its left-out pixels transparent.
QImage Slice(const QImage& strip, int index, const QSize& size, const QImage* mask, COLORREF maskColour)
{
    // Image n starts n widths from the left: index 2 at width 16 begins at x = 32. The copy owns
    // its pixels, so the strip may go away afterwards, and ARGB32 allows the rows below to be read
    // as QRgb.
    QImage image = strip.copy(index * size.width(), 0, size.width(), size.height()).convertToFormat(QImage::Format_ARGB32);
    QImage maskPart;
    if (mask)
        maskPart = mask->copy(index * size.width(), 0, size.width(), size.height());
    QRgb key = ToQRgb(maskColour) & kColourBits;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // A mask bitmap takes precedence over the mask colour, and any mask pixel that is not
            // black leaves its pixel out, not just pure white.
            bool leftOut = mask ? (maskPart.pixel(x, y) & kColourBits) != 0
                                : maskColour != CLR_NONE && (row[x] & kColourBits) == key;
            if (leftOut)
                row[x] = 0;  // transparent black
        }
    }
    return image;
}

}  // namespace

struct TImageList::Impl {
    // FromHandle gets from the handle, which points to this structure, back to the list. The
    // pointer stays right because lists cannot be copied.
    const TImageList* owner = nullptr;
    QSize size;
    bool ok = true;
    COLORREF background = CLR_NONE;
    std::vector<QImage> images;

    // Answers the index of the first image added, or -1 with the list unchanged. With 16 x 16
    // images and three already present, a 64 x 16 strip adds indexes 3 to 6 and gives 3; a strip
    // 60 wide is refused. Of a taller strip the top rows are used.
    int AddStrip(const QImage& strip, const QImage* mask, COLORREF maskColour)
    {
        // The width test must stand before the remainder, which would otherwise divide by zero.
        if (strip.isNull() || size.width() <= 0 || strip.height() < size.height() || strip.width() % size.width())
            return -1;
        int first = int(images.size());
        for (int i = 0; i < strip.width() / size.width(); ++i)
            images.push_back(Slice(strip, i, size, mask, maskColour));
        return first;
    }
};

TImageList::TImageList(const TSize& imageSize, UINT, int initialCount, int) : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
    m_impl->size = QSize(imageSize.cx, imageSize.cy);
    m_impl->ok = imageSize.cx > 0 && imageSize.cy > 0;
    m_impl->images.reserve(size_t(std::max(0, initialCount)));
}

TImageList::TImageList(const TBitmap& strip, int imageWidth, TColor mask) : m_impl(std::make_unique<Impl>())
{
    m_impl->owner = this;
    m_impl->size = QSize(imageWidth, strip.Height());
    m_impl->ok = strip.IsOK() && m_impl->AddStrip(strip.Data()->image, nullptr, mask) >= 0;
}

TImageList::TImageList(HINSTANCE__* module, UINT bitmapId, int imageWidth, int, TColor mask)
    : TImageList(TBitmap(module, bitmapId), imageWidth, mask)
{
}

// Defined here, where Impl is complete, since unique_ptr needs the full type to delete it.
TImageList::~TImageList() = default;

const TImageList* TImageList::FromHandle(HIMAGELIST handle)
{
    // No table is consulted: the handle must come from GetHandle of a list that still exists.
    return handle ? reinterpret_cast<const Impl*>(handle)->owner : nullptr;
}

bool TImageList::IsOK() const { return m_impl->ok; }

int TImageList::Add(const TBitmap& image, const TBitmap* mask)
{
    if (!image.IsOK())
        return -1;
    QImage maskImage;
    if (mask && mask->IsOK())
        maskImage = mask->Data()->image;
    return m_impl->AddStrip(image.Data()->image, maskImage.isNull() ? nullptr : &maskImage, CLR_NONE);
}

int TImageList::Add(const TBitmap& image, TColor mask)
{
    if (!image.IsOK())
        return -1;
    return m_impl->AddStrip(image.Data()->image, nullptr, mask);
}

int TImageList::AddIcon(HICON icon)
{
    QImage image = ui_detail::IconImage(icon);
    if (image.isNull())
        return -1;
    // The icon is stretched to the list's size without keeping its proportions; its own alpha
    // serves as the mask.
    m_impl->images.push_back(image.convertToFormat(QImage::Format_ARGB32).scaled(m_impl->size));
    return int(m_impl->images.size()) - 1;
}

bool TImageList::Replace(int index, const TBitmap& image, const TBitmap* mask)
{
    if (index < 0 || index >= GetImageCount() || !image.IsOK() || image.Width() != m_impl->size.width())
        return false;
    QImage maskImage;
    if (mask && mask->IsOK())
        maskImage = mask->Data()->image;
    m_impl->images[size_t(index)] = Slice(image.Data()->image, 0, m_impl->size, maskImage.isNull() ? nullptr : &maskImage, CLR_NONE);
    return true;
}

bool TImageList::Remove(int index)
{
    if (index == -1) {
        m_impl->images.clear();
        return true;
    }
    if (index < 0 || index >= GetImageCount())
        return false;
    // Later images move down by one, so indexes that callers keep for them change.
    m_impl->images.erase(m_impl->images.begin() + index);
    return true;
}

int TImageList::GetImageCount() const { return int(m_impl->images.size()); }
TSize TImageList::GetImageSize() const { return TSize(m_impl->size.width(), m_impl->size.height()); }

TColor TImageList::SetBkColor(TColor color)
{
    TColor old = m_impl->background;
    m_impl->background = color;
    return old;
}

TColor TImageList::GetBkColor() const { return m_impl->background; }

bool TImageList::Draw(int index, TDC& dc, int x, int y, UINT style) const
{
    auto& state = ui_detail::DcState::Of(dc);
    if (index < 0 || index >= GetImageCount() || !state.painter)
        return false;
    // Shares pixels with the stored image until the first write; scanLine then detaches it, which
    // keeps the list unchanged.
    QImage image = m_impl->images[size_t(index)];
    if (style & ILD_MASK) {
        QImage mask(image.size(), QImage::Format_RGB32);
        for (int row = 0; row < image.height(); ++row)
            for (int col = 0; col < image.width(); ++col)
                mask.setPixel(col, row, qAlpha(image.pixel(col, row)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        image = mask;
    } else if (style & (ILD_BLEND25 | ILD_BLEND50)) {
        QRgb highlight = ToQRgb(GetSysColor(COLOR_HIGHLIGHT));
        int share = (style & ILD_BLEND50) ? 2 : 4;  // 1/2 or 1/4 of the highlight
        for (int row = 0; row < image.height(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int col = 0; col < image.width(); ++col) {
                if (!qAlpha(line[col]))
                    continue;
                // Moves a towards b by one part in share: 100 towards 200 gives 125 for a quarter
                // and 150 for a half.
                auto mix = [&](int a, int b) { return a + (b - a) / share; };
                line[col] = qRgb(mix(qRed(line[col]), qRed(highlight)), mix(qGreen(line[col]), qGreen(highlight)),
                                 mix(qBlue(line[col]), qBlue(highlight)));
            }
        }
    }
    // The position alone goes through the mapping; the image keeps its size in device pixels.
    TPoint at = dc.LogicalToDevice(TPoint(x, y));
    ui_detail::PreparePlain(state);
    if (!(style & (ILD_TRANSPARENT | ILD_MASK)) && m_impl->background != CLR_NONE)
        state.painter->fillRect(QRect(at.x, at.y, image.width(), image.height()), ui_detail::ToQColor(m_impl->background));
    state.painter->drawImage(QPoint(at.x, at.y), image);
    return true;
}

bool TImageList::DrawDisabled(int index, TDC& dc, int x, int y) const
{
    auto& state = ui_detail::DcState::Of(dc);
    if (index < 0 || index >= GetImageCount() || !state.painter)
        return false;
    QImage image = m_impl->images[size_t(index)];
    const QRgb face = ToQRgb(GetSysColor(COLOR_BTNFACE));
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < image.width(); ++col) {
            if (!qAlpha(line[col]))
                continue;
            // Pure red has qGray 87; with a face of 192 each channel becomes (87 + 192) / 2 = 139.
            // qRgb also makes partly transparent pixels opaque.
            const int grey = qGray(line[col]);
            line[col] = qRgb((grey + qRed(face)) / 2, (grey + qGreen(face)) / 2, (grey + qBlue(face)) / 2);
        }
    }
    TPoint at = dc.LogicalToDevice(TPoint(x, y));
    ui_detail::PreparePlain(state);
    state.painter->drawImage(QPoint(at.x, at.y), image);
    return true;
}

// ---- bitmap buttons ------------------------------------------------------------------

const TColor TBtnBitmap::DefaultFaceColor(192, 192, 192);

namespace {

std::shared_ptr<BitmapData> CopyOf(const TBitmap& bitmap)
{
    if (!bitmap.IsOK())
        return nullptr;
    auto data = std::make_shared<BitmapData>(*bitmap.Data());
    // Copying BitmapData still shares the QImage's pixels; detaching gives the button a buffer of
    // its own.
    data->image.detach();
    return data;
}

}  // namespace

TBtnBitmap::TBtnBitmap(HINSTANCE__* module, UINT id, TColor faceColor)
    : TBitmap(CopyOf(TBitmap(module, id))), m_original(module, id), m_faceColor(faceColor)
{
    UpdateFaceColor();
}

// Starts from the original each time. Replacing in place would lose the face colour after the
// first call, and a later system colour could not be applied. Since it writes into the shared
// data, copies of this bitmap change too.
void TBtnBitmap::UpdateFaceColor()
{
    if (!IsOK() || !m_original.IsOK())
        return;
    const QImage& from = m_original.Data()->image;
    QImage& to = Data()->image;
    QRgb face = ToQRgb(m_faceColor) & kColourBits;
    QRgb system = ToQRgb(GetSysColor(COLOR_BTNFACE));
    for (int y = 0; y < from.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(from.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(to.scanLine(y));
        for (int x = 0; x < from.width(); ++x)
            out[x] = (in[x] & kColourBits) == face ? system : in[x];
    }
}
