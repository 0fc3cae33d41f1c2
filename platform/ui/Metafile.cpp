/*
 * Records drawings as QPicture objects and plays them back through a transform that fits them to
 * the target. Closing a recording DC puts an enhanced picture into a handle table, where the other
 * functions look it up. GetWinMetaFileBits redraws such a picture for another reference device and
 * writes it out behind a small header; SetMetaFileBitsEx reads those bytes into a record of a
 * second table, which PlayMetaFile draws. Lookups return shared pointers, so a record outlives the
 * deletion of its handle while it is in use.
 */
#include "platform/ui/Metafile.h"

#include <QPainter>
#include <QPicture>
#include <QTransform>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/ui/Application.h"
#include "platform/ui/internal/Native.h"

using ui_detail::DcState;

namespace {

// The picture is in pixels of the device that the header describes; without szlDevice and
// szlMillimeters its frame could not be turned back into pixels.
struct EnhancedPicture {
    QPicture picture;
    ENHMETAHEADER header;
};

struct WindowsPicture {
    QPicture picture;
    int mapMode = MM_TEXT;
    // Origin and extent are in the pixels of the reference device the bits were made for, the same
    // units as the drawing.
    TPoint windowOrg;
    TSize windowExt; // 0 by 0 when the picture does not scale
};

// Handles are numbers of this table; 0 is never one.
template <typename Record, typename Handle>
class HandleTable {
public:
    Handle Add(std::shared_ptr<Record> record)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counting up before use makes the first handle 1. Numbers are not reused after Remove, so
        // a stale handle finds nothing instead of a newer picture.
        const uintptr_t id = ++last_;
        records_[id] = std::move(record);
        return reinterpret_cast<Handle>(id);
    }
    std::shared_ptr<Record> Find(Handle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = records_.find(reinterpret_cast<uintptr_t>(handle));
        return it == records_.end() ? nullptr : it->second;
    }
    bool Remove(Handle handle)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_.erase(reinterpret_cast<uintptr_t>(handle)) > 0;
    }

private:
    std::mutex mutex_;
    uintptr_t last_ = 0;
    std::map<uintptr_t, std::shared_ptr<Record>> records_;
};

HandleTable<EnhancedPicture, HENHMETAFILE>& EnhancedTable()
{
    static HandleTable<EnhancedPicture, HENHMETAFILE> table;
    return table;
}

HandleTable<WindowsPicture, HMETAFILE>& WindowsTable()
{
    static HandleTable<WindowsPicture, HMETAFILE> table;
    return table;
}

// Copied from the reference device when recording starts. Close reads the resolution and the size
// in millimetres back for the header, so those four must stay in the list.
constexpr int kReferenceCaps[] = {HORZRES, VERTRES, HORZSIZE, VERTSIZE, LOGPIXELSX, LOGPIXELSY, BITSPIXEL, TECHNOLOGY};
constexpr int kHundredthsPerMm = 100;

// The bits of a Windows metafile: a marker, the version, the map mode, the window
// origin and extent, the length of the drawing and the drawing.
constexpr char kBitsMarker[4] = {'K', 'W', 'M', 'F'};
constexpr uint32_t kBitsVersion = 1;
// 32 bytes: marker at 0, version at 4, map mode at 8, origin at 12 and 16, extent at 20 and 24,
// drawing length at 28. GetWinMetaFileBits writes this order and SetMetaFileBitsEx reads it by
// offset, so both must change together.
constexpr size_t kBitsHeaderSize = 4 + 4 * 7;

// Low byte first on every machine: 0x01020304 is written as 04 03 02 01.
void PutWord(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Reads byte by byte, so the data needs no alignment; the caller must have checked that four bytes
// are there.
uint32_t GetWord(const BYTE* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

bool IsScalable(int mapMode) { return mapMode == MM_ANISOTROPIC || mapMode == MM_ISOTROPIC; }

// 0.01 mm to device pixels and back, for a device of that many pixels and millimetres.
int HundredthsToPixels(int value, int pixels, int mm) { return MulDiv(value, pixels, mm * kHundredthsPerMm); }
// On a device 1920 pixels and 480 mm wide, 96 pixels give 96 * 48000 / 1920 = 2400, that is 24 mm.
// pixels must not be 0.
int PixelsToHundredths(int value, int pixels, int mm) { return MulDiv(value, mm * kHundredthsPerMm, pixels); }

TRect FrameInPixels(const ENHMETAHEADER& h)
{
    const SIZE& px = h.szlDevice;
    const SIZE& mm = h.szlMillimeters;
    return TRect(HundredthsToPixels(h.rclFrame.left, px.cx, mm.cx), HundredthsToPixels(h.rclFrame.top, px.cy, mm.cy),
                 HundredthsToPixels(h.rclFrame.right, px.cx, mm.cx),
                 HundredthsToPixels(h.rclFrame.bottom, px.cy, mm.cy));
}

// The corners are sorted because a map mode whose y axis points up swaps top and bottom: device y
// values 100 and 20 become top 20, bottom 100.
TRect DeviceRect(const TDC& dc, const RECT& r)
{
    TPoint a = dc.LogicalToDevice(TPoint(r.left, r.top));
    TPoint b = dc.LogicalToDevice(TPoint(r.right, r.bottom));
    return TRect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

void DrawMapped(QPainter& painter, const QPicture& picture, const QTransform& transform)
{
    painter.save();
    // Combined with the transform the painter already has, not put in its place; the new one acts
    // on the picture's points first.
    painter.setTransform(transform, true);
    painter.drawPicture(0, 0, picture);
    painter.restore();
}

} // namespace

struct TEnhMetaFileDC::Recording {
    QPicture picture;
    TRect frame;
    bool hasFrame = false;
    bool closed = false;
};

TEnhMetaFileDC::TEnhMetaFileDC(const TDC& reference, const TRect* frame) : recording_(std::make_unique<Recording>())
{
    EnsureToolkit();
    for (int cap : kReferenceCaps)
        state_->fixedCaps[cap] = reference.GetDeviceCaps(cap);
    if (frame) {
        recording_->frame = *frame;
        recording_->hasFrame = true;
    }
    // The DC state points into recording_, which therefore has to stay alive as long as these
    // pointers are set.
    state_->device = &recording_->picture;
    state_->ownedPainter = std::make_unique<QPainter>(&recording_->picture);
    state_->painter = state_->ownedPainter.get();
}

TEnhMetaFileDC::~TEnhMetaFileDC()
{
    // The painter draws into the recording, which goes first.
    state_->ownedPainter.reset();
    // The base class's destructor runs after recording_ is gone, so no pointer into it may remain.
    state_->painter = nullptr;
    state_->device = nullptr;
}

HENHMETAFILE TEnhMetaFileDC::Close()
{
    if (recording_->closed)
        return nullptr;
    recording_->closed = true;
    // Destroying the painter ends the recording; the picture's data is complete only then and must
    // not be copied earlier.
    state_->ownedPainter.reset();
    state_->painter = nullptr;

    auto record = std::make_shared<EnhancedPicture>();
    record->picture = recording_->picture;
    ENHMETAHEADER& h = record->header;
    h.szlDevice = SIZE{GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES)};
    h.szlMillimeters = SIZE{GetDeviceCaps(HORZSIZE), GetDeviceCaps(VERTSIZE)};
    const QRect bounds = record->picture.boundingRect();
    // Right and bottom lie one past the last pixel, unlike QRect::right(): left 10 and width 5
    // give 15, not 14.
    h.rclBounds = TRect(bounds.left(), bounds.top(), bounds.left() + bounds.width(), bounds.top() + bounds.height());
    if (recording_->hasFrame) {
        h.rclFrame = recording_->frame;
    } else if (h.szlDevice.cx > 0 && h.szlDevice.cy > 0) {
        // Without a given frame the drawn bounds are converted to 0.01 mm; a device without pixels
        // leaves the frame empty, and PlayEnhMetaFile then refuses the picture.
        const RECT& b = h.rclBounds;
        h.rclFrame = TRect(PixelsToHundredths(b.left, h.szlDevice.cx, h.szlMillimeters.cx),
                           PixelsToHundredths(b.top, h.szlDevice.cy, h.szlMillimeters.cy),
                           PixelsToHundredths(b.right, h.szlDevice.cx, h.szlMillimeters.cx),
                           PixelsToHundredths(b.bottom, h.szlDevice.cy, h.szlMillimeters.cy));
    }
    return EnhancedTable().Add(std::move(record));
}

UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header)
{
    auto record = EnhancedTable().Find(metafile);
    if (!record)
        return 0;
    if (!header)
        return UINT(sizeof(ENHMETAHEADER));
    // A buffer smaller than the whole header gets nothing, not a part of it.
    if (size < sizeof(ENHMETAHEADER))
        return 0;
    *header = record->header;
    return UINT(sizeof(ENHMETAHEADER));
}

BOOL PlayEnhMetaFile(TDC& dc, HENHMETAFILE metafile, const RECT* rect)
{
    auto record = EnhancedTable().Find(metafile);
    QPainter* painter = DcState::Of(dc).painter;
    if (!record || !rect || !painter)
        return FALSE;
    const TRect from = FrameInPixels(record->header);
    const TRect to = DeviceRect(dc, *rect);
    // The frame's size is the divisor of the scale below.
    if (from.Width() <= 0 || from.Height() <= 0)
        return FALSE;
    // The calls act on a point in reverse order: shift by the frame's corner, scale, move to the
    // target. With a frame from 40 to 120 and a target from 100 to 260, x = 60 becomes 20, then
    // 40, then 140.
    QTransform t;
    t.translate(to.left, to.top);
    t.scale(double(to.Width()) / from.Width(), double(to.Height()) / from.Height());
    t.translate(-from.left, -from.top);
    DrawMapped(*painter, record->picture, t);
    return TRUE;
}

// Takes away this handle only; the drawing lives on while a copy's handle or a running playback
// shares it.
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile)
{
    return EnhancedTable().Remove(metafile) ? TRUE : FALSE;
}

HENHMETAFILE CopyEnhMetaFile(HENHMETAFILE metafile, LPCWSTR fileName)
{
    if (fileName)
        return nullptr;
    std::shared_ptr<EnhancedPicture> record = EnhancedTable().Find(metafile);
    // The copy is a new handle to the same record, so each handle needs its own delete.
    return record ? EnhancedTable().Add(std::move(record)) : nullptr;  // pictures never change once made
}

UINT GetWinMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* buffer, INT mapMode, const TDC& reference)
{
    auto record = EnhancedTable().Find(metafile);
    if (!record)
        return 0;
    const ENHMETAHEADER& h = record->header;
    const int res[2] = {reference.GetDeviceCaps(HORZRES), reference.GetDeviceCaps(VERTRES)};
    const int mm[2] = {reference.GetDeviceCaps(HORZSIZE), reference.GetDeviceCaps(VERTSIZE)};
    // These values are divisors below, so a device that reports no size gives 0 bytes.
    if (res[0] <= 0 || res[1] <= 0 || mm[0] <= 0 || mm[1] <= 0 || h.szlDevice.cx <= 0 || h.szlDevice.cy <= 0 ||
        h.szlMillimeters.cx <= 0 || h.szlMillimeters.cy <= 0)
        return 0;

    // The drawing is redrawn in the pixels of this reference device.
    const double sx = (double(res[0]) / mm[0]) / (double(h.szlDevice.cx) / h.szlMillimeters.cx);
    // The ratio of the two pixel densities: from 4 pixels per mm to 2 the factor is 0.5.
    const double sy = (double(res[1]) / mm[1]) / (double(h.szlDevice.cy) / h.szlMillimeters.cy);
    QPicture converted;
    {
        // The inner block ends the painter before the size and data of the converted picture are
        // read.
        QPainter painter(&converted);
        DrawMapped(painter, record->picture, QTransform::fromScale(sx, sy));
    }

    TPoint origin;
    TSize extent;
    // Other map modes keep an extent of 0 by 0, which tells PlayMetaFile not to scale.
    if (IsScalable(mapMode)) {
        const RECT& f = h.rclFrame;
        origin = TPoint(HundredthsToPixels(f.left, res[0], mm[0]), HundredthsToPixels(f.top, res[1], mm[1]));
        extent = TSize(HundredthsToPixels(f.right - f.left, res[0], mm[0]),
                       HundredthsToPixels(f.bottom - f.top, res[1], mm[1]));
    }

    std::string bits(kBitsMarker, sizeof kBitsMarker);
    PutWord(bits, kBitsVersion);
    PutWord(bits, uint32_t(mapMode));
    PutWord(bits, uint32_t(origin.x));
    PutWord(bits, uint32_t(origin.y));
    PutWord(bits, uint32_t(extent.cx));
    PutWord(bits, uint32_t(extent.cy));
    PutWord(bits, converted.size());
    bits.append(converted.data(), converted.size());

    if (!buffer)
        return UINT(bits.size());
    if (size < bits.size())
        return 0;
    std::memcpy(buffer, bits.data(), bits.size());
    return UINT(bits.size());
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data)
{
    // The size is tested first, so that the marker and the header words are read only when they
    // are present.
    if (!data || size < kBitsHeaderSize || std::memcmp(data, kBitsMarker, sizeof kBitsMarker) != 0 ||
        GetWord(data + 4) != kBitsVersion)
        return nullptr;
    const uint32_t drawingSize = GetWord(data + 28);
    // Subtracting cannot go below 0 after the check above, and adding the header to a huge length
    // could overflow. With 40 bytes in all, a length of 9 is refused because only 8 remain.
    if (drawingSize > size - kBitsHeaderSize)
        return nullptr;
    auto record = std::make_shared<WindowsPicture>();
    record->mapMode = int32_t(GetWord(data + 8));
    // The casts bring negative values back: -5 was stored as 0xFFFFFFFB.
    record->windowOrg = TPoint(int32_t(GetWord(data + 12)), int32_t(GetWord(data + 16)));
    record->windowExt = TSize(int32_t(GetWord(data + 20)), int32_t(GetWord(data + 24)));
    if (drawingSize > 0) {
        // setData copies the bytes, so the caller may free its buffer afterwards. A length of 0
        // skips this and yields an empty picture.
        record->picture.setData(reinterpret_cast<const char*>(data + kBitsHeaderSize), drawingSize);
        if (record->picture.isNull()) // the toolkit could not read the drawing
            return nullptr;
    }
    return WindowsTable().Add(std::move(record));
}

BOOL PlayMetaFile(TDC& dc, HMETAFILE metafile)
{
    auto record = WindowsTable().Find(metafile);
    DcState& state = DcState::Of(dc);
    if (!record || !state.painter)
        return FALSE;
    // Stays the identity when the picture or the player's map mode does not scale; the drawing
    // then keeps its recorded pixel size.
    QTransform t;
    const TSize ext = record->windowExt;
    if (ext.cx != 0 && ext.cy != 0 && IsScalable(dc.GetMapMode())) {
        // As the metafile's own records would: the window is the frame, the player's
        // viewport stays as it set it.
        dc.SetWindowOrg(record->windowOrg);
        // The new window origin and extent stay set on dc after the call; a caller that needs the
        // old ones must save them.
        dc.SetWindowExt(ext);
        const TSize vp = dc.GetViewportExt();
        t.translate(state.viewportOrg.x, state.viewportOrg.y);
        // With window origin 50, window extent 200, viewport origin 10 and viewport extent 100, x
        // = 150 becomes 100, then 50, then 60.
        t.scale(double(vp.cx) / ext.cx, double(vp.cy) / ext.cy);
        t.translate(-record->windowOrg.x, -record->windowOrg.y);
    }
    DrawMapped(*state.painter, record->picture, t);
    return TRUE;
}

// A METAFILEPICT that still holds the handle is not updated; playing it afterwards gives FALSE, as
// does a second delete.
BOOL DeleteMetaFile(HMETAFILE metafile)
{
    return WindowsTable().Remove(metafile) ? TRUE : FALSE;
}
