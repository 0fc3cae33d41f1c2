#include "platform/ui/Dib.h"

#include <QImage>

#include "platform/ui/internal/Native.h"

TDib::TDib(const char16_t* fileName) : m_image(std::make_unique<ui_detail::DibImage>())
{
    if (fileName)
        m_image->image.load(ui_detail::ToQString(fileName));
}

TDib::TDib(int width, int height, const std::vector<COLORREF>& pixels) : m_image(std::make_unique<ui_detail::DibImage>())
{
    if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height))
        return;
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = pixels[size_t(y) * size_t(width) + size_t(x)];
            image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    m_image->image = image;
}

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
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return 0;
    QRgb p = image.pixel(x, y);
    return RGB(BYTE(qRed(p)), BYTE(qGreen(p)), BYTE(qBlue(p)));
}
