/*
 * Keeps the dropped file names and drop point in a table keyed by handle. MakeDrop adds an entry,
 * the query functions read it, and DragFinish removes it; until then the entry stays. A mutex
 * guards each access, and an unknown handle yields zero or FALSE.
 */
#include "platform/ui/DropFiles.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/ui/internal/Native.h"

namespace {

struct Drop {
    std::vector<std::u16string> files;
    POINT point;
    bool inClient = false;
};

struct DropTable {
    std::mutex mutex;
    std::map<uintptr_t, Drop> drops;
    uintptr_t next = 0x30000;
};

constexpr uintptr_t kDropHandleStep = 4;

DropTable& Drops()
{
    // Allocated once and not deleted, so it stays usable while other static objects are destroyed
    // at exit.
    static DropTable* table = new DropTable;
    return *table;
}

}  // namespace

HDROP ui_detail::MakeDrop(std::vector<std::u16string> files, POINT point, bool inClient)
{
    auto& table = Drops();
    std::lock_guard lock(table.mutex);
    // Handles are numbers rather than pointers, spaced by the step: 0x30000, then 0x30004.
    uintptr_t key = table.next;
    table.next += kDropHandleStep;
    table.drops[key] = Drop{std::move(files), point, inClient};
    return reinterpret_cast<HDROP>(key);
}

void DragAcceptFiles(HWND hwnd, BOOL accept)
{
    ui_detail::WindowRec* rec = ui_detail::Find(hwnd);
    if (!rec)
        return;
    if (accept)
        rec->exStyle |= WS_EX_ACCEPTFILES;
    else
        rec->exStyle &= ~WS_EX_ACCEPTFILES;
    if (QWidget* client = rec->ClientWidget())
        client->setAcceptDrops(accept != FALSE);
}

UINT DragQueryFile(HDROP drop, UINT index, char16_t* buffer, UINT size)
{
    auto& table = Drops();
    std::lock_guard lock(table.mutex);
    auto found = table.drops.find(reinterpret_cast<uintptr_t>(drop));
    if (found == table.drops.end())
        return 0;
    const auto& files = found->second.files;
    // Must precede the range check, which would reject this value as an index.
    if (index == kDragQueryFileCount)
        return UINT(files.size());
    if (index >= files.size())
        return 0;
    const std::u16string& name = files[index];
    if (!buffer)
        return UINT(name.size());
    if (size == 0)
        return 0;
    // One place is kept for the zero: a name of 8 characters with size 5 copies 4.
    size_t n = std::min<size_t>(name.size(), size - 1);
    std::copy_n(name.data(), n, buffer);
    buffer[n] = 0;
    return UINT(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point)
{
    auto& table = Drops();
    std::lock_guard lock(table.mutex);
    auto found = table.drops.find(reinterpret_cast<uintptr_t>(drop));
    if (found == table.drops.end() || !point)
        return FALSE;
    *point = found->second.point;
    // The point is filled in even when the drop lies outside the client area.
    return found->second.inClient ? TRUE : FALSE;
}

void DragFinish(HDROP drop)
{
    auto& table = Drops();
    std::lock_guard lock(table.mutex);
    table.drops.erase(reinterpret_cast<uintptr_t>(drop));
}

std::u16string TDropInfo::FileName(UINT index) const
{
    UINT length = DragQueryFileNameLen(index);
    std::u16string name(length, u'\0');
    // The extra place is the string's own terminator, where the query writes its zero.
    if (length > 0)
        DragQueryFile(index, name.data(), length + 1);
    return name;
}
