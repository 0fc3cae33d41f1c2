/*
 * Holds a picture in a QImage and converts between its QRgb pixels and the COLORREF values callers
 * use. The constructors fill the image from a file, a pixel array or a resource, and one that
 * fails leaves it null, which IsOK reports. The mapping methods then recolour the pixels in place.
 */
#include "platform/ui/Dib.h"

#include <QImage>

#include "platform/ui/Dc.h"
#include "platform/ui/gdi/internal/GdiState.h"
#include "platform/ui/internal/Native.h"

TDib::TDib(const char16_t* fileName) : m_image(std::make_unique<ui_detail::DibImage>())
{
    if (fileName)
        m_image->image.load(ui_detail::ToQString(fileName));
}

TDib::TDib(int width, int height, const std::vector<COLORREF>& pixels) : m_image(std::make_unique<ui_detail::DibImage>())
{
    // Too few pixels or an empty size leaves the image null; surplus pixels are ignored.
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height))
        return;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding: at width 4, the pixel at x 1, y 2 is entry 2
            // * 4 + 1 = 9.
            COLORREF c = pixels[size_t(y) * size_t(width) + size_t(x)];
            image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    m_image->image = image;
}

// Each object owns its DibImage, so recolouring a copy leaves the source as it was.
TDib::TDib(const TDib& other) : m_image(std::make_unique<ui_detail::DibImage>(*other.m_image)) {}

TDib& TDib::operator=(const TDib& other)
{
    *m_image = *other.m_image;
    return *this;
}

TDib::~TDib() = default;

bool TDib::IsOK() const { return !m_image->image.isNull(); }
int TDib::Width() const { return m_image->image.width(); }
int TDib::Height() const { return m_image->image.height(); }

COLORREF TDib::GetPixel(int x, int y) const
{
    const QImage& image = m_image->image;
    // Outside the picture the answer is 0, which is also the value of a black pixel.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return 0;
    QRgb p = image.pixel(x, y);
    return RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
}

TDib::TDib(HINSTANCE__* module, UINT id) : m_image(std::make_unique<ui_detail::DibImage>())
{
    // The mapping methods walk rows as 32-bit QRgb values, which this format provides.
    m_image->image = ui_detail::LoadPicture(module, RT_BITMAP_ID, MAKEINTRESOURCEW(id)).convertToFormat(QImage::Format_RGB32);
}

int TDib::MapColor(TColor from, TColor to)
{
    QImage& image = m_image->image;
    if (image.isNull())
        return 0;
    constexpr QRgb kColourBits = 0x00FFFFFF;
    // The top byte is masked off so that only red, green and blue decide a match.
    QRgb key = ui_detail::ToQRgb(from) & kColourBits, value = ui_detail::ToQRgb(to);
    int changed = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & kColourBits) == key) {
                row[x] = value;
                ++changed;
            }
    }
    return changed;
}

void TDib::MapUIColors(UINT mapColors, const TColor* faceColor)
{
    // One pass over a copy, so that a colour mapped to another standard colour is not
    // mapped twice.
    const QImage original = m_image->image.copy();
    // Matches are read from the copy and written to the image. If the face colour becomes 128
    // grey, the shadow step still sees 192 there and leaves it alone.
    auto mapFrom = [&](TColor from, TColor to) {
        constexpr QRgb kColourBits = 0x00FFFFFF;
        QRgb key = ui_detail::ToQRgb(from) & kColourBits, value = ui_detail::ToQRgb(to);
        for (int y = 0; y < original.height(); ++y) {
            const auto* in = reinterpret_cast<const QRgb*>(original.constScanLine(y));
            auto* out = reinterpret_cast<QRgb*>(m_image->image.scanLine(y));
            for (int x = 0; x < original.width(); ++x)
                if ((in[x] & kColourBits) == key)
                    out[x] = value;
        }
    };
    if (mapColors & MapFace)
        mapFrom(TColor(192, 192, 192), faceColor ? *faceColor : TColor(GetSysColor(COLOR_BTNFACE)));
    if (mapColors & MapText)
        mapFrom(TColor(0, 0, 0), GetSysColor(COLOR_BTNTEXT));
    if (mapColors & MapShadow)
        mapFrom(TColor(128, 128, 128), GetSysColor(COLOR_BTNSHADOW));
    if (mapColors & MapHighlight)
        mapFrom(TColor(255, 255, 255), GetSysColor(COLOR_BTNHIGHLIGHT));
}
