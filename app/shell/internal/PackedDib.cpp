/*
 * Turns a packed DIB, one block of header, optional colour masks, palette and pixel rows, into a
 * TBitmap. The header fields are checked first, then the palette and row positions are derived
 * from them, and each pixel is unpacked into an array whose first row is the top one. No length is
 * passed in, so the block must be as long as its header implies.
 */
#include "app/shell/internal/PackedDib.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ui/Dib.h"

namespace shell_detail {
namespace {

uint32_t ReadU32(const uint8_t* bytes)
{
    // Copying avoids an aligned read, which a byte pointer does not promise.
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

uint16_t ReadU16(const uint8_t* bytes)
{
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

constexpr uint32_t kMinDibHeader = 40;
constexpr uint32_t kMaxDibHeader = 124;
constexpr uint32_t kDibRgb = 0;
constexpr uint32_t kDibBitFields = 3;
constexpr int32_t kMaxDibSide = 4096;

} // namespace

std::optional<TBitmap> BitmapFromPackedDib(const void* dib)
{
    if (!dib)
        return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(dib);
    const uint32_t headerSize = ReadU32(bytes);
    if (headerSize < kMinDibHeader || headerSize > kMaxDibHeader)
        return std::nullopt;
    const int32_t width = static_cast<int32_t>(ReadU32(bytes + 4));
    int32_t height = static_cast<int32_t>(ReadU32(bytes + 8));
    const uint16_t bitCount = ReadU16(bytes + 14);
    const uint32_t compression = ReadU32(bytes + 16);
    const uint32_t coloursUsed = ReadU32(bytes + 32);
    // A negative height marks rows stored from the top; otherwise the bottom row comes first.
    const bool topDown = height < 0;
    if (topDown)
        height = -height;
    // This limit keeps the pixel array at 4096 * 4096 = 16777216 entries or fewer.
    if (width <= 0 || height <= 0 || width > kMaxDibSide || height > kMaxDibSide)
        return std::nullopt;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return std::nullopt;
    if (compression != kDibRgb && !(compression == kDibBitFields && bitCount == 32))
        return std::nullopt;
    size_t colours = 0;
    // Zero stands for a full palette, so 4 bits give 16 colours.
    if (bitCount <= 8)
        colours = coloursUsed ? coloursUsed : (size_t(1) << bitCount);
    if (colours > 256)
        return std::nullopt;
    // After a 40-byte header the three 4-byte masks stand before the pixels and must be stepped
    // over.
    const size_t masks = (compression == kDibBitFields && headerSize == kMinDibHeader) ? 12 : 0;
    const uint8_t* palette = bytes + headerSize + masks;
    const uint8_t* bits = palette + colours * 4;
    // Rows are padded to four bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8, so 32
    // bytes.
    const size_t stride = ((size_t(width) * bitCount + 31) / 32) * 4;

    std::vector<COLORREF> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + stride * size_t(topDown ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            COLORREF colour = 0;
            if (bitCount <= 8) {
                const size_t bit = size_t(x) * bitCount;
                // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 shifts by 4 and
                // x = 1 by 0.
                const unsigned shift = 8 - bitCount - unsigned(bit % 8);
                const size_t index = (row[bit / 8] >> shift) & ((1u << bitCount) - 1);
                // An index past the palette takes entry 0. Entries are stored blue, green, red.
                const uint8_t* entry = palette + 4 * (index < colours ? index : 0);
                colour = RGB(entry[2], entry[1], entry[0]);
            } else {
                const uint8_t* p = row + size_t(x) * (bitCount / 8);
                colour = RGB(p[2], p[1], p[0]);
            }
            pixels[size_t(y) * size_t(width) + size_t(x)] = colour;
        }
    }
    return TBitmap(TDib(width, height, pixels));
}

} // namespace shell_detail
