/*
 * Builds bitmaps, brushes and pens and brings their arguments to forms the drawing code can work
 * with. The bitmap constructors here store 32-bit RGB whatever the source, with a separate flag
 * for monochrome, so pixel code can treat rows as QRgb. A bitmap that cannot be made stays without
 * data and answers IsOK false, while some pen and brush styles are replaced by simpler ones. The
 * hatch brush is a pattern brush over a small bitmap drawn here.
 */
#include "platform/ui/gdi/GdiObjects.h"

#include <QImage>

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Dib.h"
#include "platform/ui/gdi/Pictures.h"
#include "platform/ui/gdi/internal/GdiState.h"

using ui_detail::BitmapData;

namespace {

std::shared_ptr<BitmapData> MakeBitmap(int width, int height, bool monochrome)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto data = std::make_shared<BitmapData>();
    data->image = QImage(width, height, QImage::Format_RGB32);
    // QImage leaves new pixels undefined, so black has to be written.
    data->image.fill(Qt::black);
    data->monochrome = monochrome;
    return data;
}

}  // namespace

TBitmap::TBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits)
{
    bool monochrome = planes == 1 && bitsPerPixel == 1;
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return;
    m_data = MakeBitmap(width, height, monochrome);
    if (!m_data || !bits)
        return;
    const auto* in = static_cast<const uint8_t*>(bits);
    // Rows are padded to 16 bits, as CreateBitmap takes them.
    size_t stride = ((size_t(width) * bitsPerPixel + 15) / 16) * 2;
    for (int y = 0; y < height; ++y) {
        // The buffer must hold height * stride bytes, since its length is not known here. A row of
        // 10 one-bit pixels takes 2 bytes; 3 pixels of 24 bits need 9 bytes and take 10.
        const uint8_t* row = in + stride * size_t(y);
        auto* out = reinterpret_cast<QRgb*>(m_data->image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (monochrome) {
                // The leftmost pixel is the top bit: x = 10 reads byte 1 with mask 0x20.
                bool white = row[x / 8] & (0x80 >> (x % 8));
                out[x] = white ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                continue;
            }
            const uint8_t* px = row + size_t(x) * (bitsPerPixel / 8);
            out[x] = qRgb(px[2], px[1], px[0]);
        }
    }
}

TBitmap::TBitmap(const TDC& dc, int width, int height)
{
    const auto& state = ui_detail::DcState::Of(dc);
    m_data = MakeBitmap(width, height, state.monochrome);
}

TBitmap::TBitmap(const TDib& dib)
{
    if (!dib.IsOK())
        return;
    m_data = std::make_shared<BitmapData>();
    m_data->image = dib.Image().image.convertToFormat(QImage::Format_RGB32);
}

TBitmap::TBitmap(HINSTANCE__* module, UINT id)
{
    QImage image = ui_detail::LoadPicture(module, RT_BITMAP_ID, MAKEINTRESOURCEW(id));
    if (image.isNull())
        return;
    m_data = std::make_shared<BitmapData>();
    m_data->image = image.convertToFormat(QImage::Format_RGB32);
}

int TBitmap::Width() const { return m_data ? m_data->image.width() : 0; }
int TBitmap::Height() const { return m_data ? m_data->image.height() : 0; }
bool TBitmap::IsMonochrome() const { return m_data && m_data->monochrome; }

COLORREF TBitmap::GetPixel(int x, int y) const
{
    constexpr COLORREF kInvalid = 0xFFFFFFFF;
    if (!m_data || !m_data->image.rect().contains(x, y))
        return kInvalid;
    return ui_detail::FromQRgb(m_data->image.pixel(x, y));
}

TBrush::TBrush(const LOGBRUSH& brush) : m_style(brush.lbStyle), m_color(brush.lbColor), m_hatch(int(brush.lbHatch))
{
    // A LOGBRUSH gives no TBitmap to tile, so BS_PATTERN and unknown styles turn into a solid
    // brush of lbColor.
    if (m_style != BS_SOLID && m_style != BS_NULL && m_style != BS_HATCHED)
        m_style = BS_SOLID;
}

TBrush TBrush::Null()
{
    LOGBRUSH brush;
    brush.lbStyle = BS_NULL;
    return TBrush(brush);
}

const BYTE THatch8x8Brush::Hatch22F1[8] = {0x99, 0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC};
const BYTE THatch8x8Brush::Hatch13F1[8] = {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22};
const BYTE THatch8x8Brush::Hatch11F1[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

namespace {

TBitmap HatchBitmap(const BYTE hatch[8], TColor foreground, TColor background)
{
    constexpr int kSide = 8;
    // 32 bits keep the two colours fixed; a monochrome pattern would take the device context's
    // text and background colours instead. Bit 7 is the left pixel, so a row 0xAA puts the
    // foreground at x = 0, 2, 4 and 6.
    TBitmap bitmap(kSide, kSide, 1, 32, nullptr);
    QImage& image = bitmap.Data()->image;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            image.setPixel(x, y, ui_detail::ToQRgb((hatch[y] & (0x80 >> x)) ? foreground : background));
    return bitmap;
}

}  // namespace

THatch8x8Brush::THatch8x8Brush(const BYTE hatch[8], TColor foreground, TColor background)
    : TBrush(HatchBitmap(hatch, foreground, background))
{
}

TPen::TPen(TColor color, int width, DWORD style) : m_style(style & PS_STYLE_MASK), m_width(std::max(1, width)), m_color(color)
{
    if (width <= 1)
        return;
    // Still reads the masked style set above: a dashed pen of width 3 becomes solid, while PS_NULL
    // stays null.
    m_style = PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND |
              ((m_style == PS_NULL || m_style == PS_INSIDEFRAME) ? m_style : PS_SOLID);
}

TPen::TPen(DWORD penStyle, int width, const LOGBRUSH& brush, DWORD styleCount, const DWORD* styles)
    : m_style(penStyle), m_width(std::max(1, width)), m_color(brush.lbColor)
{
    if (!IsGeometric())
        m_width = 1;
    // Swaps the style field alone and has to precede the user-style test, so that a null pen takes
    // over no dash lengths.
    if (brush.lbStyle == BS_NULL)
        m_style = (m_style & ~PS_STYLE_MASK) | PS_NULL;
    if (Style() == PS_USERSTYLE && styles)
        m_userStyle.assign(styles, styles + styleCount);
}
