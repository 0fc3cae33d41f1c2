/*
 * Keeps accelerator tables in one process-wide map and turns matching key messages into
 * WM_COMMAND. A handle is a number used as the map key, not a pointer to follow, so an unknown or
 * destroyed handle is simply not found. Tables loaded from a resource are decoded and then made by
 * the same call as tables built at run time. Translation reads the held modifiers through
 * GetKeyState, which takes them from the toolkit.
 */
#include "platform/ui/Accelerator.h"

#include <map>

#include "platform/resource/Resource.h"
#include "platform/ui/internal/Native.h"

namespace {

constexpr size_t kResourceEntrySize = 8;
constexpr WORD kLastEntryFlag = 0x80;
constexpr BYTE kModifierFlags = FSHIFT | FCONTROL | FALT;
// Negative as a SHORT, so a caller may test a key state by its sign or by this bit.
constexpr SHORT kKeyDown = SHORT(0x8000);
constexpr uintptr_t kFirstAcceleratorHandle = 0x40000;
constexpr uintptr_t kAcceleratorHandleStep = 4;

struct AcceleratorTables {
    std::map<uintptr_t, std::vector<ACCEL>> tables;
    uintptr_t next = kFirstAcceleratorHandle;
};

AcceleratorTables& Tables()
{
    // Never deleted, so destructors of static objects that run at exit can still use the tables.
    static AcceleratorTables* tables = new AcceleratorTables;
    return *tables;
}

// The answer points into the map: adding or destroying other tables leaves it valid, destroying
// this one does not.
const std::vector<ACCEL>* Entries(HACCEL table)
{
    auto& all = Tables().tables;
    auto found = all.find(reinterpret_cast<uintptr_t>(table));
    return found == all.end() ? nullptr : &found->second;
}

WORD ReadWord(const uint8_t* p) { return WORD(p[0] | (p[1] << 8)); }

BYTE HeldModifiers()
{
    BYTE held = 0;
    if (GetKeyState(VK_SHIFT) & kKeyDown)
        held |= FSHIFT;
    if (GetKeyState(VK_CONTROL) & kKeyDown)
        held |= FCONTROL;
    if (GetKeyState(VK_MENU) & kKeyDown)
        held |= FALT;
    return held;
}

// A virtual-key entry needs exactly its own modifiers: fVirt 0x09 (FVIRTKEY, FCONTROL) matches
// held 0x08 but not 0x0C, where Shift is down too. FNOINVERT is masked out of the comparison.
bool EntryMatches(const ACCEL& entry, const MSG& msg, BYTE held)
{
    bool keyMessage = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    if (entry.fVirt & FVIRTKEY)
        return keyMessage && entry.key == msg.wParam && (entry.fVirt & kModifierFlags) == held;
    // A character entry: the character typed, with Alt as the only modifier it names.
    bool charMessage = msg.message == WM_CHAR;
    return charMessage && entry.key == msg.wParam && ((entry.fVirt & FALT) != 0) == ((held & FALT) != 0);
}

}  // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    auto& tables = Tables();
    uintptr_t key = tables.next;
    // Numbers are not reused after a table is destroyed, so an old handle cannot name a newer
    // table.
    tables.next += kAcceleratorHandleStep;
    tables.tables[key] = std::vector<ACCEL>(entries, entries + count);
    return reinterpret_cast<HACCEL>(key);
}

BOOL DestroyAcceleratorTable(HACCEL table) { return Tables().tables.erase(reinterpret_cast<uintptr_t>(table)) ? TRUE : FALSE; }

int CopyAcceleratorTable(HACCEL table, ACCEL* entries, int count)
{
    const std::vector<ACCEL>* found = Entries(table);
    if (!found)
        return 0;
    if (!entries)
        return int(found->size());
    int n = std::min(count, int(found->size()));
    // A count of 5 on a table of 3 copies 3; a negative count is clamped to 0.
    std::copy_n(found->begin(), std::max(0, n), entries);
    return std::max(0, n);
}

HACCEL LoadAccelerators(HINSTANCE module, const TResId& name)
{
    LPCWSTR resName = name.IsNumber() ? MAKEINTRESOURCEW(uintptr_t(name.Number())) : reinterpret_cast<LPCWSTR>(name.Name().c_str());
    HRSRC found = FindResourceW(module, resName, MAKEINTRESOURCEW(RT_ACCELERATOR_ID));
    if (!found)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (!bytes)
        return nullptr;
    std::vector<ACCEL> entries;
    // Stops at the flagged entry or at the last whole one: 20 bytes give entries at 0 and 8, and
    // the 4 left over are ignored.
    for (size_t at = 0; at + kResourceEntrySize <= size; at += kResourceEntrySize) {
        WORD flags = ReadWord(bytes + at);
        // The end mark is dropped from the stored flags: 0x89 becomes 0x09.
        entries.push_back(ACCEL{BYTE(flags & ~kLastEntryFlag), ReadWord(bytes + at + 2), ReadWord(bytes + at + 4)});
        if (flags & kLastEntryFlag)
            break;
    }
    return entries.empty() ? nullptr : CreateAcceleratorTable(entries.data(), int(entries.size()));
}

int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg)
{
    const std::vector<ACCEL>* entries = Entries(table);
    if (!entries || !msg || !IsWindow(hwnd))
        return 0;
    BYTE held = HeldModifiers();
    for (const ACCEL& entry : *entries) {
        if (!EntryMatches(entry, *msg, held))
            continue;
        // The first match wins. Returning right after the send also matters because the command's
        // handler may destroy the table being walked.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, WORD(kAcceleratorNotifyCode)), 0);
        return 1;
    }
    return 0;
}

SHORT GetKeyState(int virtualKey)
{
    Qt::KeyboardModifiers held = ui_detail::CurrentModifiers();
    bool down = false;
    switch (virtualKey) {
    case VK_SHIFT:
        down = held & Qt::ShiftModifier;
        break;
    case VK_CONTROL:
        down = held & Qt::ControlModifier;
        break;
    case VK_MENU:
        down = held & Qt::AltModifier;
        break;
    default:
        break;
    }
    return down ? kKeyDown : SHORT(0);
}

SHORT GetAsyncKeyState(int virtualKey)
{
    if (virtualKey != int(VK_ESCAPE))
        return GetKeyState(virtualKey);
    SHORT state = ui_detail::TakeEscapePressed() ? SHORT(0x0001) : SHORT(0);
    // Both bits can be set together: pressed since the last query and still down gives 0x8001.
    if (ui_detail::EscapeDown())
        state = SHORT(state | kKeyDown);
    return state;
}
