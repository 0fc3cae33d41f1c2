/*
 * Collects blocks between OpenClipboard and CloseClipboard in one state shared by the whole
 * process, then puts them on the OLE clipboard as a single rendered data object. The other calls
 * fail unless the clipboard is open.
 */
#include "platform/ui/clipboard/WinClipboard.h"

#include <cstring>
#include <vector>

#include "platform/kernel/GlobalMemory.h"
#include "platform/ui/clipboard/Clipboard.h"
#include "platform/ui/clipboard/internal/Media.h"

namespace {

struct OpenState {
    bool open = false;
    std::vector<ui_detail::RenderedFormat> formats;
};

OpenState& State()
{
    static OpenState state;
    return state;
}

} // namespace

BOOL OpenClipboard(HWND)
{
    OpenState& state = State();
    if (state.open)
        return FALSE;
    state.open = true;
    state.formats.clear();
    return TRUE;
}

BOOL EmptyClipboard()
{
    OpenState& state = State();
    if (!state.open)
        return FALSE;
    state.formats.clear();
    return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL memory)
{
    OpenState& state = State();
    HGLOBAL block = memory;
    if (!state.open || !block)
        return nullptr;
    const SIZE_T size = GlobalSize(block);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
    // On this path, as on the one above, the block is not freed and stays with the caller.
    if (!bytes && size > 0)
        return nullptr;
    ui_detail::RenderedFormat rendered{};
    rendered.format.cfFormat = CLIPFORMAT(format);
    rendered.format.tymed = TYMED_HGLOBAL;
    rendered.bytes.assign(bytes, bytes + size);
    GlobalUnlock(block);
    GlobalFree(block);
    // Setting a format again replaces its earlier data.
    std::erase_if(state.formats, [&](const ui_detail::RenderedFormat& f) { return f.format.cfFormat == format; });
    state.formats.push_back(std::move(rendered));
    return memory;
}

BOOL CloseClipboard()
{
    OpenState& state = State();
    if (!state.open)
        return FALSE;
    state.open = false;
    // With nothing set, OleSetClipboard is not called.
    if (state.formats.empty())
        return TRUE;
    IDataObject* data = ui_detail::CreateRenderedData(std::move(state.formats));
    // A moved-from vector has no promised content, so it is cleared explicitly.
    state.formats.clear();
    const HRESULT set = OleSetClipboard(data);
    // Drops the creating reference; the clipboard holds its own.
    data->Release();
    return SUCCEEDED(set);
}
