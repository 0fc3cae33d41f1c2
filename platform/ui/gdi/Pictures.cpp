/*
 * Turns picture resources into QImages and hands out icon and cursor handles for them. The
 * functions in namespace resource encode pixels as a device-independent bitmap and register it;
 * LoadPicture finds such a resource again and ReadDib decodes it. LoadIcon and LoadCursor go
 * through LoadShared, which keeps one Picture per module, type and number in a table guarded by a
 * mutex. A handle is the address of that Picture and is looked up in the table before it is used.
 * Drawing, measuring and setting the cursor start from that lookup.
 */
#include "platform/ui/gdi/Pictures.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QStyle>
#include <QWidget>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/ui/Application.h"
#include "platform/ui/gdi/internal/GdiState.h"

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint16_t kTrueColourBits = 32;
constexpr uint32_t kNoCompression = 0;
constexpr int kLargestSide = 16384;
constexpr size_t kHotSpotBytes = 4;
constexpr int kSystemIconSide = 32;

// Copies bytes because a field may lie at an unaligned address. The value is read in the machine's
// byte order, which has to be low byte first to agree with PutU32.
uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A device-independent bitmap as a module file holds it: the information header, the
// colour table for up to 8 bits per pixel, then the rows (bottom-up unless the height
// is negative), each padded to 32 bits.
QImage ReadDib(const uint8_t* data, size_t size)
{
    if (!data || size < kInfoHeaderSize)
        return {};
    uint32_t headerSize = ReadU32(data);
    int32_t width = int32_t(ReadU32(data + 4));
    int32_t height = int32_t(ReadU32(data + 8));
    uint16_t bits = ReadU16(data + 14);
    uint32_t compression = ReadU32(data + 16);
    uint32_t coloursUsed = ReadU32(data + 32);
    bool topDown = height < 0;
    if (topDown)
        height = -height;
    if (headerSize < kInfoHeaderSize || headerSize > size || width <= 0 || height <= 0 || width > kLargestSide ||
        height > kLargestSide || compression != kNoCompression)
        return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return {};
    // Zero colours used means the full table: 16 entries for 4 bits. From 24 bits up no table is
    // expected and the rows follow the header.
    size_t paletteSize = bits <= 8 ? (coloursUsed ? coloursUsed : (1u << bits)) : 0;
    if (paletteSize > 256)
        return {};
    size_t paletteAt = headerSize;
    size_t bitsAt = paletteAt + paletteSize * 4;
    // In bytes: 5 pixels of 4 bits are 20 bits and take 4 bytes; 13 pixels of 24 bits are 39 bytes
    // and take 40.
    size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // The first test keeps the subtraction from wrapping below zero; dividing by the stride
    // compares row counts without a product that could overflow.
    if (bitsAt > size || (size - bitsAt) / stride < size_t(height))
        return {};
    QImage image(width, height, bits == 32 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + bitsAt + stride * size_t(topDown ? y : height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            if (bits >= 24) {
                const uint8_t* px = row + size_t(x) * (bits / 8);
                out[x] = qRgba(px[2], px[1], px[0], bits == 32 ? px[3] : 0xFF);
                continue;
            }
            size_t bit = size_t(x) * bits;
            // Pixels fill a byte from the high bits down. With 4 bits, x = 3 starts at bit 12:
            // byte 1, shift 8 - 4 - 4 = 0, the low half; x = 2 gives shift 4, the high half.
            unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // A table may be shorter than the index range. Reading past it would take pixel rows
            // for colours, so the whole picture is refused.
            if (index >= paletteSize)
                return {};
            const uint8_t* entry = data + paletteAt + index * 4;
            out[x] = qRgb(entry[2], entry[1], entry[0]);
        }
    }
    return image;
}

// Encodes for ReadDib: pixels come in from the top row, left to right, width * height of them, and
// go out with the bottom row first, as a positive height announces.
std::vector<uint8_t> WriteDib(int width, int height, const COLORREF* pixels)
{
    std::vector<uint8_t> out;
    PutU32(out, kInfoHeaderSize);
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    PutU16(out, 1);
    PutU16(out, kTrueColourBits);
    PutU32(out, kNoCompression);
    PutU32(out, uint32_t(width * height * 4));
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            COLORREF c = pixels[size_t(y) * size_t(width) + size_t(x)];
            out.push_back(GetBValue(c));
            out.push_back(GetGValue(c));
            out.push_back(GetRValue(c));
            // ReadDib takes this byte as alpha; 0 would make the pixel invisible.
            out.push_back(0xFF);
        }
    return out;
}

// Holds either a decoded image with its hot spot or, for the built-in cursors, a shape alone with
// a null image.
struct Picture {
    QImage image;
    QPoint hotSpot;
    int shape = -1;  // a toolkit cursor shape for the system's cursors
};

// The map owns the pictures and the set lists their addresses for checking; both change together
// under the mutex. The unique_ptr keeps an address fixed while the map grows.
struct PictureTable {
    std::mutex mutex;
    std::map<std::tuple<HMODULE, uintptr_t, uintptr_t>, std::unique_ptr<Picture>> loaded;
    std::set<const Picture*> handles;
};

PictureTable& Table()
{
    static auto* table = new PictureTable;  // handles stay valid until the process ends
    return *table;
}

// Compares the address with the known ones before anything is read through it, so null or a
// foreign value gives null. The result may be used after the lock is released because no entry is
// erased.
const Picture* FindPicture(HICON icon)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto* picture = reinterpret_cast<const Picture*>(icon);
    return table.handles.count(picture) ? picture : nullptr;
}

// Loading happens between Cached and this call without the lock, so two threads may bring the same
// picture. try_emplace keeps the first, the second is dropped and both callers get the same
// handle.
HICON Remember(HMODULE module, uintptr_t type, uintptr_t id, std::unique_ptr<Picture> picture)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto key = std::make_tuple(module, type, id);
    auto [at, added] = table.loaded.try_emplace(key, std::move(picture));
    table.handles.insert(at->second.get());
    return reinterpret_cast<HICON>(at->second.get());
}

HICON Cached(HMODULE module, uintptr_t type, uintptr_t id)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.loaded.find(std::make_tuple(module, type, id));
    return found == table.loaded.end() ? nullptr : reinterpret_cast<HICON>(found->second.get());
}

// The same numbers name other pictures among the icons: 32512 is the arrow here and the computer
// icon in IconPixmapOf. The type in the table key keeps them apart. -1 makes LoadShared fail.
int CursorShapeOf(uintptr_t id)
{
    switch (id) {
    case 32512:
        return Qt::ArrowCursor;
    case 32513:
        return Qt::IBeamCursor;
    case 32514:
        return Qt::WaitCursor;
    case 32515:
        return Qt::CrossCursor;
    case 32516:
        return Qt::UpArrowCursor;
    case 32642:
        return Qt::SizeFDiagCursor;
    case 32643:
        return Qt::SizeBDiagCursor;
    case 32644:
        return Qt::SizeHorCursor;
    case 32645:
        return Qt::SizeVerCursor;
    case 32646:
        return Qt::SizeAllCursor;
    case 32648:
        return Qt::ForbiddenCursor;
    case 32649:
        return Qt::PointingHandCursor;
    case 32650:
        return Qt::BusyCursor;
    case 32651:
        return Qt::WhatsThisCursor;
    default:
        return -1;
    }
}

int IconPixmapOf(uintptr_t id)
{
    switch (id) {
    case 32512:
        return QStyle::SP_ComputerIcon;
    case 32513:
        return QStyle::SP_MessageBoxCritical;
    case 32514:
        return QStyle::SP_MessageBoxQuestion;
    case 32515:
        return QStyle::SP_MessageBoxWarning;
    case 32516:
        return QStyle::SP_MessageBoxInformation;
    default:
        return -1;
    }
}

HICON LoadShared(HMODULE module, LPCWSTR name, uintptr_t type)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    auto id = reinterpret_cast<uintptr_t>(name);
    if (HICON cached = Cached(module, type, id))
        return cached;
    auto picture = std::make_unique<Picture>();
    // The built-in cursors need no image and no running toolkit yet; ToolkitCursor makes the
    // cursor from the shape.
    if (!module && type == RT_GROUP_CURSOR_ID) {
        picture->shape = CursorShapeOf(id);
        if (picture->shape < 0)
            return nullptr;
        return Remember(module, type, id, std::move(picture));
    }
    if (!module) {
        int pixmap = IconPixmapOf(id);
        if (pixmap < 0)
            return nullptr;
        // The style below belongs to the application object, so the toolkit has to be up first.
        EnsureToolkit();
        picture->image = QApplication::style()
                             ->standardIcon(QStyle::StandardPixmap(pixmap))
                             .pixmap(kSystemIconSide, kSystemIconSide)
                             .toImage();
        // A style may have no such icon. A transparent square then keeps the handle valid and its
        // size 32 x 32.
        if (picture->image.isNull()) {
            picture->image = QImage(kSystemIconSide, kSystemIconSide, QImage::Format_ARGB32);
            picture->image.fill(Qt::transparent);
        }
        return Remember(module, type, id, std::move(picture));
    }
    picture->image = ui_detail::LoadPicture(module, type, name, &picture->hotSpot);
    if (picture->image.isNull())
        return nullptr;
    return Remember(module, type, id, std::move(picture));
}

// The cursor last set. Null stands for a hidden cursor as well as for none set yet.
HCURSOR g_cursor = nullptr;

}  // namespace

namespace resource {

void AddPicture(HMODULE module, uintptr_t type, UINT id, int width, int height, const COLORREF* pixels, POINT hotSpot)
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    std::vector<uint8_t> dib = WriteDib(width, height, pixels);
    std::vector<uint8_t> bytes;
    // Sized up front: a cursor's hot spot comes before its picture.
    bytes.reserve(4 + dib.size());
    // LoadPicture strips these four bytes for the same two types, so the conditions must stay
    // equal.
    if (type == RT_GROUP_CURSOR_ID || type == RT_CURSOR_ID) {
        PutU16(bytes, uint16_t(hotSpot.x));
        PutU16(bytes, uint16_t(hotSpot.y));
    }
    bytes.insert(bytes.end(), dib.begin(), dib.end());
    AddResource(module, MAKEINTRESOURCEW(type), MAKEINTRESOURCEW(id), 0, std::move(bytes));
}

void AddPlainPictures(HMODULE module, uintptr_t type, std::span<const PlainPicture> pictures)
{
    for (const PlainPicture& picture : pictures) {
        int w = picture.width, h = picture.height;
        if (w <= 0 || h <= 0)
            continue;
        std::vector<COLORREF> pixels(size_t(w) * size_t(h), picture.fill);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool frame = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                // Compares x / w with y / h without division. At 32 x 16 the line has one pixel in
                // a row, at x = 2 * y; at 16 x 32 it touches every second row.
                bool diagonal = x * h == y * w;
                if (frame || diagonal)
                    pixels[size_t(y) * size_t(w) + size_t(x)] = picture.ink;
            }
        AddPicture(module, type, picture.id, w, h, pixels.data(), picture.hotSpot);
    }
}

void AddDrawnPictures(HMODULE module, uintptr_t type, std::span<const DrawnPicture> pictures,
                      std::span<const PictureInk> inks, COLORREF background)
{
    for (const DrawnPicture& picture : pictures) {
        if (picture.rows.empty() || !picture.rows.front())
            continue;
        const size_t width = std::strlen(picture.rows.front());
        const size_t height = picture.rows.size();
        if (width == 0)
            continue;
        std::vector<COLORREF> pixels(width * height, background);
        for (size_t y = 0; y < height; ++y) {
            // A null row stays background too, as does a character without an ink; of several inks
            // with one code the last wins.
            const char* row = picture.rows[y];
            // A short row leaves the rest of its pixels in the background.
            for (size_t x = 0; row && x < width && row[x]; ++x)
                for (const PictureInk& ink : inks)
                    if (ink.code == row[x])
                        pixels[y * width + x] = ink.colour;
        }
        AddPicture(module, type, picture.id, int(width), int(height), pixels.data());
    }
}

}  // namespace resource

namespace ui_detail {

namespace {

// The system's check-box images, drawn plainly: a white box with a grey-black frame, and
// a check mark in black (grey on the pushed ones' button-face ground).
QImage SystemCheckBoxes()
{
    constexpr int kSide = 13;
    QImage image(kSide * 4, kSide * 3, QImage::Format_RGB32);
    image.fill(QColor(192, 192, 192));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) {
            int x0 = column * kSide, y0 = row * kSide;
            bool pushed = column >= 2, checked = column % 2 == 1;
            QRgb ground = pushed ? qRgb(192, 192, 192) : qRgb(255, 255, 255);
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x) {
                    bool frame = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
                    image.setPixel(x0 + x, y0 + y, frame ? qRgb(64, 64, 64) : ground);
                }
            if (!checked)
                continue;
            // A tick from (3, 6) down to (5, 8) and up to (9, 4), three pixels thick.
            for (int k = 0; k < 3; ++k) {
                for (int i = 0; i <= 2; ++i)
                    image.setPixel(x0 + 3 + i, y0 + 6 + i + k - 1, qRgb(0, 0, 0));
                // Starts at (5, 8), where the first stroke ends. With k from 0 to 2 the tick
                // covers y = 3 to 9, inside the frame.
                for (int i = 0; i <= 4; ++i)
                    image.setPixel(x0 + 5 + i, y0 + 8 - i + k - 1, qRgb(0, 0, 0));
            }
        }
    return image;
}

}  // namespace

QImage LoadPicture(HMODULE module, uintptr_t type, LPCWSTR name, QPoint* hotSpot)
{
    if (!module && type == RT_BITMAP_ID && name == MAKEINTRESOURCEW(OBM_CHECKBOXES))
        return SystemCheckBoxes();
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(type));
    if (!found)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    size_t size = SizeofResource(module, found);
    if (type == RT_GROUP_CURSOR_ID || type == RT_CURSOR_ID) {
        // Without this test a short resource would be read past its end, and the size would wrap
        // at the subtraction.
        if (!bytes || size < kHotSpotBytes)
            return {};
        if (hotSpot)
            *hotSpot = QPoint(ReadU16(bytes), ReadU16(bytes + 2));
        bytes += kHotSpotBytes;
        size -= kHotSpotBytes;
    }
    return ReadDib(bytes, size);
}

QImage IconImage(HICON icon)
{
    const Picture* picture = FindPicture(icon);
    return picture ? picture->image : QImage();
}

QCursor ToolkitCursor(HCURSOR cursor)
{
    const Picture* picture = FindPicture(cursor);
    if (!picture)
        return QCursor(Qt::ArrowCursor);
    if (picture->shape >= 0)
        return QCursor(Qt::CursorShape(picture->shape));
    return QCursor(QPixmap::fromImage(picture->image), picture->hotSpot.x(), picture->hotSpot.y());
}

}  // namespace ui_detail

HICON LoadIcon(HMODULE module, LPCWSTR name) { return LoadShared(module, name, RT_GROUP_ICON_ID); }
HCURSOR LoadCursor(HMODULE module, LPCWSTR name) { return LoadShared(module, name, RT_GROUP_CURSOR_ID); }

// Loaded pictures are shared, as the system shares the ones it loads from resources.
BOOL DestroyIcon(HICON icon) { return FindPicture(icon) ? TRUE : FALSE; }
// Nothing is freed; the answer tells whether the handle is known, and the handle remains usable.
BOOL DestroyCursor(HCURSOR cursor) { return FindPicture(cursor) ? TRUE : FALSE; }

TSize GetIconSize(HICON icon)
{
    const Picture* picture = FindPicture(icon);
    if (!picture)
        return {};
    if (picture->shape >= 0)
        return TSize(kSystemIconSide, kSystemIconSide);
    return TSize(picture->image.width(), picture->image.height());
}

BOOL DrawIcon(TDC& dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0); }

BOOL DrawIconEx(TDC& dc, int x, int y, HICON icon, int width, int height)
{
    const Picture* picture = FindPicture(icon);
    auto& state = ui_detail::DcState::Of(dc);
    if (!picture || !state.painter || picture->image.isNull())
        return FALSE;
    QImage image = picture->image;
    // Both sides must be positive for a stretch; with one of them 0 the picture keeps its own
    // size.
    if (width > 0 && height > 0 && image.size() != QSize(width, height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    TPoint at = dc.LogicalToDevice(TPoint(x, y));
    ui_detail::PreparePlain(state);
    state.painter->drawImage(QPoint(at.x, at.y), image);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    EnsureToolkit();
    // A widget holding the mouse grab gets the mouse wherever it is, so it comes before the one
    // under the pointer. With neither, the cursor is merely remembered.
    QWidget* target = QWidget::mouseGrabber();
    if (!target)
        target = QApplication::widgetAt(QCursor::pos());
    if (target) {
        if (cursor)
            target->setCursor(ui_detail::ToolkitCursor(cursor));
        else
            target->setCursor(Qt::BlankCursor);
    }
    return old;
}

HCURSOR GetCursor()
{
    // Stores the arrow, so a following SetCursor gives it back as the previous cursor.
    if (!g_cursor)
        g_cursor = LoadCursor(nullptr, IDC_ARROW);
    return g_cursor;
}
