/*
 * Turns a copied selection into each clipboard format on request: a compound file, tab-separated
 * text, an enhanced metafile, a link stream and a link descriptor. Every Produce works from the
 * SelectedData passed in, which supplies the recording, the range, the options and the link
 * moniker, and returns a handle or interface pointer that the caller then owns, or null when
 * nothing could be made. The text and link renderers first call ChooseTextOptions, since the
 * export settings and the moniker depend on the answer. Text and picture failures are logged here
 * and end as null instead of leaving Produce as exceptions.
 */
#include "app/documents/clipboard/Renderers.h"

#include <cstring>

#include "app/data/segments/KymarDataTextWriter.h"
#include "app/documents/clipboard/ClipboardServices.h"
#include "app/documents/settings/SettingsServices.h"
#include "base/bootlog/BootLog.h"
#include "base/errors/Errors.h"
#include "base/progress/Progress.h"
#include "base/text/GlobalMemStream.h"
#include "base/winops/MainWindow.h"
#include "base/winops/WindowOps.h"
#include "controls/fonts/ReferenceDC.h"
#include "platform/com/TaskMemory.h"
#include "platform/kernel/FileSystem.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/ole/Moniker.h"
#include "platform/storage/Storage.h"

namespace Kymar {
namespace {

constexpr DWORD kTemporaryStorageMode = 0x04001012; // delete on release, create, exclusive, read-write
constexpr UINT kSharedZeroed = 0x2042;              // moveable, zero-filled, shared
constexpr UINT kShared = 0x2002;                    // moveable, shared
constexpr UINT kSharedShrink = 0x2012;              // moveable, no compacting, shared
constexpr UINT kWarningIcon = 0x30;
constexpr int32_t kLinesPerStep = 128;
constexpr uint32_t kAlwaysSeconds = 0x80000000;
constexpr DWORD kDescriptorStatus = 64;
constexpr double kProbeTop = 32000;
constexpr double kProbeBottom = -32000;

// XKel carries its own message, so it is tried first; other exceptions have only what().
Kel::String ExceptionText(const std::exception& failure)
{
    if (const auto* kel = dynamic_cast<const XKel*>(&failure))
        return kel->Message();
    return Kel::String(failure.what());
}

void LogFailure(std::u16string_view prefix, const Kel::String& text)
{
    std::u16string line(prefix);
    line += text.View();
    BootLogLine(line);
}

// An installed factory takes precedence over the standard progress display, so a host can replace
// it. The factory may return null, which is why WriteText tests the pointer before stepping.
std::shared_ptr<IProgress> MakeProgress(unsigned steps, const Kel::String& message)
{
    if (const auto& make = GetClipboardServices().makeProgress)
        return make(steps, message);
    return std::make_shared<Kel::ShowProgress>(steps, Services().ApplicationName(), message);
}

TextExportSettings ExportSettingsOf(const SelectionRecord& record)
{
    TextExportSettings settings;
    settings.channelMask = record.channelMask;
    // A reduction of 0 or less would give no usable step, so it becomes 1, meaning every row; a
    // reduction of 5 stays 5.
    settings.step = std::max(record.reduction, 1);
    settings.timeColumn = record.includeTime;
    settings.alwaysSeconds = record.alwaysSeconds;
    settings.comments = record.includeComments;
    settings.headers = record.includeSettings;
    settings.clipOutOfRange = record.clipOutOfRange;
    return settings;
}

// True only if the recording has at least one segment, the range check succeeds and it reports the
// range as valid. An XKel thrown by the check counts as an invalid range; other exceptions pass
// through.
bool HasValidRange(SelectedData& owner)
{
    KymarMemData& recording = owner.GetRecording();
    int32_t segments = 0;
    recording.GetNumSegments(&segments);
    if (segments <= 0)
        return false;
    try {
        short valid = 0;
        return SUCCEEDED(recording.IsValidRange(owner.RenderStart(), owner.RenderEnd(), &valid)) && valid;
    } catch (const XKel&) {
        return false;
    }
}

// Writes the owner's text into memory; throws on failure, cancel included.
HGLOBAL WriteText(SelectedData& owner, HGLOBAL& buffer)
{
    // The caller's buffer variable is kept up to date during the whole export, because after an
    // exception the caller has to free the block. A failed allocation returns null without
    // throwing.
    const SelectionRecord& record = owner.Options().record;
    uint32_t timeFlags = owner.DisplayTimeFormat();
    if (record.alwaysSeconds)
        timeFlags |= kAlwaysSeconds;
    KymarDataTextWriter writer(&owner.GetRecording(), owner.RenderStart(), owner.RenderEnd(), ExportSettingsOf(record),
                               timeFlags);
    // Sized once from the writer's upper estimate: the text is written straight into it.
    buffer = GlobalAlloc(kShared, static_cast<SIZE_T>(writer.EstimateSize()) * sizeof(char16_t));
    if (!buffer)
        return nullptr;
    std::streamoff written = 0;
    {
        // The inner scope destroys the stream before the block is resized below.
        Kel::GlobalMemOStream out(buffer);
        if (record.ignoreRegional)
            out.ImbueClassic();
        WaitCursor busy;
        busy.Show();
        // One step stands for 128 rows, so 1000 rows announce 7 steps.
        std::shared_ptr<IProgress> progress =
            MakeProgress(static_cast<unsigned>(writer.RowCount() / kLinesPerStep), ClipboardText(kIdsFormattingText));
        int32_t lines = 0;
        for (bool more = true; more;) {
            more = writer.WriteNextLine(out);
            // Writing may make the stream reallocate its memory, so the current handle is fetched
            // after each line. A stale one would make the caller free the wrong block if a later
            // step throws.
            buffer = out.Buffer().Handle();
            // Step() is asked only after every 128th line, and a result of 1 means cancel. The
            // E_ABORT thrown here reaches KymarDataAsText::Produce, which frees the buffer and
            // returns null.
            if (++lines % kLinesPerStep == 0 && progress && progress->Step() == 1)
                throw XKel(E_ABORT);
        }
        // The terminator goes through the stream so that tellp() counts it, and it may move the
        // block once more, hence the last handle update.
        out << u'\0';
        buffer = out.Buffer().Handle();
        if (!out.good())
            throw XKel(HRESULT_FROM_WIN32(GetLastError()));
        written = out.tellp();
        progress.reset();
        busy.Restore();
    }
    // The position counts characters, not bytes: the text "abc" with its terminator gives 4, so
    // the block shrinks to 8 bytes. If the resize fails, the old block is still valid and is
    // returned at its estimated size.
    if (written > 0)
        if (HGLOBAL shrunk = GlobalReAlloc(buffer, static_cast<SIZE_T>(written) * sizeof(char16_t), kSharedShrink))
            buffer = shrunk;
    return buffer;
}

// Draws the page through the installed PageKit. Without a kit, mapping or page it returns quietly,
// and the caller then delivers a metafile with nothing drawn in it.
void DrawPage(SelectedData& owner, TDC& dc, const TRect& rect)
{
    const std::shared_ptr<PageKit>& kit = GetClipboardServices().pageKit;
    if (!kit)
        return;
    std::unique_ptr<PageMapping> mapping = kit->MakeMapping(owner.GetRecording(), owner.RenderStart(), owner.RenderEnd(), dc);
    if (!mapping)
        return;
    // The contents hold pointers into the owner's snapshot, not copies, so the snapshot must not
    // be replaced until drawing is finished.
    const SelectionSnapshot& snapshot = owner.Snapshot();
    PageContents contents;
    contents.channelFlags = &snapshot.arrays.flags;
    contents.channelTops = &snapshot.arrays.tops;
    contents.channelRanges = &snapshot.arrays.ranges;
    contents.title = ClipboardText(kIdsPictureTitle);
    contents.showTitle = true;
    contents.displayInfo = &snapshot.displayInfo;
    contents.channelNames = &snapshot.channelNames;
    std::unique_ptr<PageOfData> page = kit->MakePage(*mapping, contents);
    // The data width is measured on the target device and stored in the mapping before Layout, as
    // the page was built on that same mapping.
    mapping->SetPixelWidth(kit->ProbeDataWidth(*mapping, 0, kProbeTop, kProbeBottom, rect, dc));
    if (!page)
        return;
    page->Layout(rect, dc);
    page->Prepare();
    page->Draw(dc);
}

} // namespace

// Windows returns the same identifier for the same registered name, so repeated calls agree and no
// value needs caching.
CLIPFORMAT OwnClipboardFormat() { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kOwnFormatName)); }

// A device that reports no physical size gives an empty rectangle, which also avoids a division by
// zero. For 1920 by 1080 pixels on 527 by 296 mm, the width is 1920 * 19000 / 52700 = 692 and the
// height 1080 * 13000 / 29600 = 474.
TRect PictureRect(int horzRes, int vertRes, int horzSizeMm, int vertSizeMm)
{
    if (horzSizeMm <= 0 || vertSizeMm <= 0)
        return TRect(0, 0, 0, 0);
    const double width = static_cast<double>(horzRes) * kPictureFrameWidth / (static_cast<double>(horzSizeMm) * 100);
    const double height = static_cast<double>(vertRes) * kPictureFrameHeight / (static_cast<double>(vertSizeMm) * 100);
    return TRect(0, 0, static_cast<int>(width), static_cast<int>(height));
}

namespace KelRenderer {

// ---- "KymarData" ------------------------------------------------------------------------

KymarDataAsCustom::KymarDataAsCustom(HWND owner) : Renderer(OwnClipboardFormat(), owner) {}

// Writes the copied range into a temporary compound file and passes its reference to the caller.
// Each step runs only if the one before succeeded, so a single check decides between success and
// the warning.
IStorage* KymarDataAsCustom::Produce(SelectedData& owner)
{
    // A live object holds no copy to write.
    KymarDataSubRange* copy = owner.Copy();
    if (!copy)
        return nullptr;
    Kel::COMPtr<IStorage> storage;
    HRESULT hr = StgCreateDocfile(nullptr, kTemporaryStorageMode, 0, storage.ClearForOutput());
    if (SUCCEEDED(hr))
        hr = copy->WriteToStorage(storage.get());
    if (SUCCEEDED(hr))
        hr = storage->Commit(0);
    if (SUCCEEDED(hr))
        return storage.Detach();
    // Releasing the storage first deletes the temporary file, so it does not linger while the
    // message box waits for the user.
    storage.Reset();
    Kel::MessageBoxCall call;
    call.owner = Kel::GetAppMainWindow();
    call.text = ClipboardText(kIdsCannotRenderData);
    call.caption = Services().ApplicationName();
    call.style = kWarningIcon;
    Kel::AppMessageBox(call);
    return nullptr;
}

// ---- Text -------------------------------------------------------------------------------

KymarDataAsText::KymarDataAsText(HWND owner) : Renderer(CF_UNICODETEXT, owner) {}

HGLOBAL KymarDataAsText::Produce(SelectedData& owner)
{
    if (!HasValidRange(owner))
        return nullptr;
    // A cancelled dialog yields two zero bytes, a valid empty string, whereas null is kept for a
    // range or export that failed.
    if (!owner.ChooseTextOptions(OwnerWindow(), false))
        return GlobalAlloc(kSharedZeroed, sizeof(char16_t)); // an empty text
    // Declared outside the try block so that the handlers can finish and the block can still be
    // freed after WriteText has thrown.
    HGLOBAL buffer = nullptr;
    try {
        return WriteText(owner, buffer);
    } catch (const std::exception& failure) {
        LogFailure(u"KymarDataAsText::Render exception :", ExceptionText(failure));
    } catch (...) {
        LogFailure(u"KymarDataAsText::Render exception :", Kel::String(u"unknown"));
    }
    if (buffer)
        GlobalFree(buffer);
    return nullptr;
}

// ---- Picture ----------------------------------------------------------------------------

KymarDataAsMetafileRenderer::KymarDataAsMetafileRenderer(HWND owner) : Renderer(CF_ENHMETAFILE, owner) {}

// The frame is given to the metafile in 0.01 mm, while the page is laid out in the reference
// device's pixels; PictureRect converts one to the other so both describe the same area.
HENHMETAFILE KymarDataAsMetafileRenderer::Produce(SelectedData& owner)
{
    Kel::ReferenceDC reference;
    const TRect frame(0, 0, kPictureFrameWidth, kPictureFrameHeight);
    const TRect rect = PictureRect(reference.GetDeviceCaps(HORZRES), reference.GetDeviceCaps(VERTRES),
                                   reference.GetDeviceCaps(HORZSIZE), reference.GetDeviceCaps(VERTSIZE));
    TEnhMetaFileDC dc(reference.GetDC(), &frame);
    try {
        DrawPage(owner, dc, rect);
        return dc.Close();
    } catch (const std::exception& failure) {
        LogFailure(u"KymarDataAsMetafileRenderer::Render exception : ", ExceptionText(failure));
    } catch (...) {
        LogFailure(u"KymarDataAsMetafileRenderer::Render exception : ", Kel::String(u"unknown"));
    }
    // After an exception the metafile is still open. It has to be closed to obtain a handle, and
    // only that handle can be deleted.
    if (HENHMETAFILE drawn = dc.Close())
        DeleteEnhMetaFile(drawn);
    return nullptr;
}

// ---- Link source ------------------------------------------------------------------------

KymarDataAsLink::KymarDataAsLink(HWND owner)
    : Renderer(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kLinkSourceFormatName)), owner)
{
}

IStream* KymarDataAsLink::Produce(SelectedData& owner)
{
    // The choice comes before the moniker is fetched, because confirming it rebuilds the moniker
    // with the chosen channels, options and link mode.
    const bool confirmed = owner.ChooseTextOptions(OwnerWindow(), true);
    Kel::COMPtr<IMoniker> moniker;
    if (FAILED(owner.GetLinkMoniker(moniker.ClearForOutput())))
        return nullptr;
    Kel::COMPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ClearForOutput())))
        return nullptr;
    // A cancelled choice leaves the stream empty.
    if (confirmed) {
        // The order is fixed by the Link Source format: the moniker with its own class identifier,
        // then the class of the linked object.
        if (FAILED(OleSaveToStream(moniker.get(), stream.get())) || FAILED(WriteClassStm(stream.get(), kLinkClassId)))
            return nullptr;
        LARGE_INTEGER start{};
        // Writing left the position at the end, so it is moved back for a reader that starts at
        // the current position.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
    }
    return stream.Detach();
}

// ---- Link source descriptor -------------------------------------------------------------

KymarDataAsLinkSrcDescriptor::KymarDataAsLinkSrcDescriptor()
    : Renderer(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(kLinkSourceDescriptorFormatName)), nullptr)
{
}

// Builds one block: the fixed 52-byte head, the user type name, then the source text, both with
// terminators. With a 4-character name and a 6-character source, the name starts at 52, the source
// at 62, and cbSize is 76.
HGLOBAL KymarDataAsLinkSrcDescriptor::Produce(SelectedData& owner)
{
    std::u16string name;
    LPOLESTR userType = nullptr;
    if (SUCCEEDED(static_cast<IOleObject&>(owner).GetUserType(USERCLASSTYPE_FULL, &userType)) && userType) {
        // The string is copied before it is freed, since GetUserType leaves its release to the
        // caller.
        name = userType;
        CoTaskMemFree(userType);
    }
    Kel::String source;
    if (FAILED(owner.GetSourceText(source)))
        source = Kel::String();
    const size_t head = sizeof(ObjectDescriptor);
    const size_t nameBytes = (name.size() + 1) * sizeof(char16_t);
    const size_t sourceLength = static_cast<size_t>(source.Length());
    const size_t sourceBytes = (sourceLength + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(kSharedZeroed, head + nameBytes + sourceBytes);
    if (!memory)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(GlobalLock(memory));
    if (!bytes) {
        GlobalFree(memory);
        return nullptr;
    }
    ObjectDescriptor descriptor;
    descriptor.cbSize = static_cast<ULONG>(head + nameBytes + sourceBytes);
    descriptor.clsid = kLinkClassId;
    descriptor.dwDrawAspect = DVASPECT_CONTENT;
    descriptor.dwStatus = kDescriptorStatus;
    // Offsets count from the start of the descriptor, and 0 tells the reader that the string is
    // absent. An empty string still occupies its terminator, so the size formula needs no special
    // case.
    descriptor.dwFullUserTypeName = name.empty() ? 0 : static_cast<DWORD>(head);
    descriptor.dwSrcOfCopy = sourceLength == 0 ? 0 : static_cast<DWORD>(head + nameBytes);
    std::memcpy(bytes, &descriptor, head);
    std::memcpy(bytes + head, name.c_str(), nameBytes);
    std::memcpy(bytes + head + nameBytes, source.c_str(), sourceBytes);
    GlobalUnlock(memory);
    return memory;
}

} // namespace KelRenderer
} // namespace Kymar
