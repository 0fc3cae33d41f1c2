/*
 * Implements menu and toolbar commands, the process-wide table that gives them menu ids, the
 * groups that hold them, and the class objects that create and dispatch them. A creation call
 * builds a CommandImpl, fills it and registers it in a table slot; the slot index plus
 * kFirstCommandMenuId is its menu id. Menu calls come back with that id, find the command through
 * CommandTable::AtMenuId and go on to the handler obtained from its owner. The table holds plain
 * pointers, so a command clears its slot when it is destroyed or gives up its id.
 * RegisterCommandClassObjects hands both class objects to the factory.
 */
#include "framework/client/commands/Commands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/containers/SmartPtr.h"
#include "base/errors/Errors.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/internal/Text.h"
#include "platform/com/Enumerator.h"
#include "platform/resource/Resource.h"

namespace Quon {
namespace {

using internal::GiveString;

// These are the Windows resource types RT_BITMAP and RT_ACCELERATOR, given as numbers for
// MAKEINTRESOURCEW.
constexpr uintptr_t kBitmapResourceType = 2;
constexpr uintptr_t kAcceleratorResourceType = 9;
constexpr size_t kAcceleratorEntrySize = 8;
constexpr BYTE kAcceleratorFlagMask = 0x7F; // 0x80 marks the table's last entry
constexpr size_t kInitialTableCapacity = 32;

// The program's own texts of the locked-command box.
const std::array<resource::StringResource, 2> kCommandTexts{{
    {kCommandLockedStringId, u"This command is currently locked."},
    {kCommandNotAvailableStringId, u"Command not available"},
}};
const resource::StringTableRegistration kCommandTextRegistration(resource::ProgramModule(),
                                                                 MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                                                 kCommandTexts);

// The process-wide command table: slots hold no references.
struct Table {
    // A freed slot becomes null and is not removed, because erasing it would shift the later
    // commands and change their menu ids.
    std::vector<CommandImpl*> slots;
    // Counts registrations and is not reset when slots are reused, so it gives the order of
    // registration where the slot index cannot.
    uint32_t nextSequence = 0;
    Table() { slots.reserve(kInitialTableCapacity); }
};

Table& TheTable()
{
    static Table table;
    return table;
}

Kel::String StringOf(IAutoKelString* text) { return Kel::String(text); }

// Does the command of the duplicate rule already exist?
bool IsDuplicate(const CommandImpl& command)
{
    // A command with an id of its own, or without a menu text, is not checked and can share its
    // path with others.
    if (command.Id() != 0 || command.MenuText().IsEmpty())
        return false;
    for (CommandImpl* other : TheTable().slots) {
        if (!other || other == &command || !(other->KeyPath() == command.KeyPath()))
            continue;
        // A new command without a context owner clashes with an equal path under whatever owner.
        // One with owner A clashes only with a command of owner A, not with one that has no owner.
        if (!command.ContextOwner() || other->ContextOwner() == command.ContextOwner())
            return true;
    }
    return false;
}

uint32_t ReadU32(const uint8_t* bytes)
{
    uint32_t value;
    // Copying avoids an unaligned read, since the bytes may start at an address that does not suit
    // a uint32_t.
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The size of a packed DIB from its header: header, colour table, bits.
size_t PackedDibSize(const uint8_t* dib)
{
    constexpr uint32_t kMinHeader = 40;
    constexpr uint32_t kMaxHeader = 124;
    constexpr uint32_t kBitFields = 3;
    constexpr int32_t kMaxSide = 1 << 15;
    // The function gets no buffer length, so the caller must pass a pointer to a complete header.
    // The result 0 means that the header is not accepted.
    const uint32_t headerSize = ReadU32(dib);
    if (headerSize < kMinHeader || headerSize > kMaxHeader)
        return 0;
    const int32_t width = static_cast<int32_t>(ReadU32(dib + 4));
    int32_t height = static_cast<int32_t>(ReadU32(dib + 8));
    uint16_t bitCount;
    std::memcpy(&bitCount, dib + 14, sizeof bitCount);
    const uint32_t compression = ReadU32(dib + 16);
    const uint32_t imageSize = ReadU32(dib + 20);
    const uint32_t coloursUsed = ReadU32(dib + 32);
    // A negative height marks a bitmap stored top row first; the size depends on the number of
    // rows alone.
    if (height < 0)
        height = -height;
    if (width <= 0 || width > kMaxSide || height > kMaxSide || bitCount == 0 || bitCount > 32)
        return 0;
    // A count of 0 means the full palette for up to 8 bits per pixel, such as 16 colours at 4
    // bits. Deeper bitmaps then have no colour table.
    size_t colours = coloursUsed;
    if (colours == 0 && bitCount <= 8)
        colours = size_t(1) << bitCount;
    // With the 40-byte header the three 4-byte colour masks follow it separately; the longer
    // headers already include them.
    size_t masks = (compression == kBitFields && headerSize == kMinHeader) ? 12 : 0;
    // Rows are padded to 4 bytes. A 16 by 16 bitmap at 4 bits has (64 + 31) / 32 * 4 = 8 bytes a
    // row, so 128 bytes of bits; with the 40-byte header and 16 colours of 4 bytes the total is
    // 232.
    size_t stride = ((size_t(width) * bitCount + 31) / 32) * 4;
    size_t bits = imageSize ? imageSize : stride * size_t(height);
    return headerSize + masks + colours * 4 + bits;
}

std::vector<uint8_t> ResourceBytes(HINSTANCE module, uintptr_t type, UINT id)
{
    // A missing or empty resource gives an empty vector. The bytes are copied, so the result does
    // not depend on the module staying loaded.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (!found)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (!bytes || size == 0)
        return {};
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The first entry of the accelerator table resource, or the empty key.
KeyCombination FirstAccelerator(HINSTANCE module, UINT id)
{
    std::vector<uint8_t> table = ResourceBytes(module, kAcceleratorResourceType, id);
    if (table.size() < kAcceleratorEntrySize)
        return {};
    // In an entry the flags come first and the key code starts at byte 2. A flag byte of 0x8B, the
    // last entry of its table, becomes 0x0B under the mask.
    uint16_t key = 0;
    std::memcpy(&key, table.data() + 2, sizeof key);
    return KeyCombination(key, table[0] & kAcceleratorFlagMask);
}

using CommandEnumerator = Enumerator<IQuonEnumCommand, Kel::COMPtr<IQuonCommand>, InterfaceCopy<IQuonCommand>>;

// What both creation slots of the command class take the same way.
CommandImpl::Arguments CreationArguments(TQuonId id, IAutoKelString* toolbarPlacement, IAutoKelString* toolbarName,
                                         ULONG flags, IUnknown* handlerOwner, IUnknown* contextOwner)
{
    // Path, texts, tool tip and key are left unset, because the two callers get them from
    // different sources: parameters in one case, module resources in the other.
    CommandImpl::Arguments arguments;
    arguments.id = id;
    arguments.toolbarPlacement = StringOf(toolbarPlacement);
    arguments.toolbarName = StringOf(toolbarName);
    arguments.flags = flags;
    arguments.handlerOwner = handlerOwner;
    arguments.contextOwner = contextOwner;
    return arguments;
}

// Registers a new command and hands it out with one reference.
HRESULT HandOutCommand(CommandImpl* created, IQuonCommand** command)
{
    // Register may leave the command without a slot, as a duplicate or because the table is full.
    // The caller still receives the object and S_OK.
    created->Register();
    created->AddRef();
    *command = created;
    return S_OK;
}

} // namespace

// Text helpers of menu paths.

Kel::String NormaliseMenuPath(const Kel::String& path)
{
    // For example, "&File|&Open" becomes "file|open", so spelling differences in case and access
    // keys do not make two paths differ.
    return internal::LowerCase(internal::WithoutAmpersands(path));
}

Kel::String MenuKeyPath(const Kel::String& normalisedPath)
{
    if (normalisedPath.Find(u'^') < 0)
        return normalisedPath;
    // Drops each stretch from a '^' up to the next '|', and keeps the bars. For example,
    // "file^10|open^20" becomes "file|open", so paths that differ only in those parts compare
    // equal in the duplicate check.
    std::u16string keyPath;
    bool inKey = false;
    for (char16_t c : normalisedPath.View()) {
        if (c == u'|') {
            inKey = false;
            keyPath += c;
        } else if (c == u'^') {
            inKey = true;
        } else if (!inKey) {
            keyPath += c;
        }
    }
    return Kel::String(std::u16string_view(keyPath));
}

// Bitmaps

std::unique_ptr<CommandBitmap> CommandBitmap::FromHandle(CommandBitmapHandle handle)
{
    if (!handle)
        return nullptr;
    // The handle is used as a pointer to a packed DIB, and its length comes from the header alone.
    // The bytes are copied, so the new object does not depend on the caller's memory.
    const auto* dib = static_cast<const uint8_t*>(handle);
    const size_t size = PackedDibSize(dib);
    if (size == 0)
        return nullptr;
    return std::make_unique<CommandBitmap>(std::vector<uint8_t>(dib, dib + size));
}

std::unique_ptr<CommandBitmap> CommandBitmap::FromResource(HINSTANCE module, UINT id)
{
    std::vector<uint8_t> bytes = ResourceBytes(module, kBitmapResourceType, id);
    if (bytes.size() < 4 || PackedDibSize(bytes.data()) == 0)
        return nullptr;
    return std::make_unique<CommandBitmap>(std::move(bytes));
}

// The command table

ULONG CommandTable::Count() { return static_cast<ULONG>(TheTable().slots.size()); }

CommandImpl* CommandTable::AtMenuId(ULONG menuId)
{
    auto& slots = TheTable().slots;
    // This check must come before the subtraction, which is unsigned and would wrap to a huge
    // index. An id in range can still give null if its slot has been freed.
    if (menuId < kFirstCommandMenuId)
        return nullptr;
    const ULONG index = menuId - kFirstCommandMenuId;
    return index < slots.size() ? slots[index] : nullptr;
}

bool IsValidMenuId(ULONG menuId) { return CommandTable::AtMenuId(menuId) != nullptr; }

// CommandImpl

CommandImpl::CommandImpl(const Arguments& a)
    : ComObjectBase(0), m_toolTip(a.toolTip), m_statusText(a.statusText), m_path(a.path), m_menuText(a.menuText),
      m_toolbarName(a.toolbarName), m_toolbarPlacement(a.toolbarPlacement), m_key(a.key), m_id(a.id),
      m_handlerOwner(a.handlerOwner), m_contextOwner(a.contextOwner), m_flags(a.flags)
{
    // Runs after the initialisers because it rewrites m_path and may add a bit to m_flags.
    ParsePath();
}

// The table does not own its commands, so a slot left filled would point to a destroyed object.
CommandImpl::~CommandImpl() { ReleaseMenuCommandId(); }

// Normalises the path, derives the key path and counts the bars as depth. A bar at the very end is
// not counted but marks the command as always enabled: "&File|&New|" becomes "file|new|" with
// depth 1 and that flag, while "&File|&New" has depth 1 without it.
void CommandImpl::ParsePath()
{
    if (m_path.IsEmpty())
        return;
    m_path = NormaliseMenuPath(m_path);
    m_keyPath = MenuKeyPath(m_path);
    m_depth = 0;
    const std::u16string_view path = m_path.View();
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] != u'|')
            continue;
        if (i + 1 == path.size()) {
            m_flags |= kCommandAlwaysEnabled;
            break;
        }
        ++m_depth;
    }
}

void CommandImpl::Register()
{
    // A duplicate gets neither slot nor sequence number, so menu ids, enumeration and FindCommand
    // do not reach it.
    if (IsDuplicate(*this))
        return;
    auto& table = TheTable();
    // The first gap is reused before the table grows, so a menu id given up by one command can
    // later belong to another. A table at its size limit still accepts a command if it has a gap.
    auto empty = std::find(table.slots.begin(), table.slots.end(), nullptr);
    if (empty == table.slots.end() && table.slots.size() >= kCommandTableSlots)
        return; // every menu id is taken: the command stays without one
    m_sequence = table.nextSequence++;
    if (empty != table.slots.end()) {
        *empty = this;
        m_slot = static_cast<int>(empty - table.slots.begin());
        return;
    }
    table.slots.push_back(this);
    m_slot = static_cast<int>(table.slots.size() - 1);
}

// Takes ownership of both bitmaps and destroys the previous ones; a null argument leaves that
// place empty.
void CommandImpl::SetBitmaps(std::unique_ptr<CommandBitmap> first, std::unique_ptr<CommandBitmap> second)
{
    m_firstBitmap = std::move(first);
    m_secondBitmap = std::move(second);
}

void CommandImpl::SetTexts(const Kel::String& menuText, const Kel::String& statusText, const Kel::String& toolTip)
{
    m_menuText = menuText;
    m_statusText = statusText;
    m_toolTip = toolTip;
}

// The owner is asked on first use and the answer is kept without a reference. A failed query is
// not remembered, so the next call asks again.
IQuonCommandHandler* CommandImpl::Handler()
{
    if (!m_handler && m_handlerOwner) {
        IQuonCommandHandler* handler = nullptr;
        if (SUCCEEDED(m_handlerOwner->QueryInterface(IQuonCommandHandler::iid, reinterpret_cast<void**>(&handler))) &&
            handler) {
            m_handler = handler;
            handler->Release(); // the owner outlives its commands
        }
    }
    return m_handler;
}

IUnknown* CommandImpl::ContextIdentity()
{
    // COM promises one fixed IUnknown pointer per object, whereas the owner may have been passed
    // as another interface. Comparing against a filter therefore needs this pointer.
    if (!m_contextIdentity && m_contextOwner) {
        IUnknown* identity = nullptr;
        if (SUCCEEDED(m_contextOwner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) && identity) {
            m_contextIdentity = identity;
            identity->Release();
        }
    }
    return m_contextIdentity;
}

HRESULT CommandImpl::SetMenuPath(IAutoKelString* path, IAutoKelString* menuText)
{
    m_path = StringOf(path);
    m_menuText = StringOf(menuText);
    // ParsePath returns at once for an empty path, so without this reset the old key path and
    // depth would remain. The slot is kept and the duplicate check is not repeated.
    m_keyPath = Kel::String();
    m_depth = 0;
    ParsePath();
    return S_OK;
}

HRESULT CommandImpl::SetKey(ULONG packedKey)
{
    m_key = KeyCombination::FromPacked(packedKey);
    return S_OK;
}

HRESULT CommandImpl::SetBitmap(CommandBitmapHandle bitmap)
{
    // Replaces the first bitmap only. A null handle or a header that is not accepted removes it,
    // and the call still succeeds.
    m_firstBitmap = CommandBitmap::FromHandle(bitmap);
    return S_OK;
}

HRESULT CommandImpl::SetToolbarTexts(IAutoKelString* toolbarName, IAutoKelString* toolbarPlacement)
{
    m_toolbarName = StringOf(toolbarName);
    m_toolbarPlacement = StringOf(toolbarPlacement);
    return S_OK;
}

HRESULT CommandImpl::SetToolTipText(IAutoKelString* text)
{
    m_toolTip = StringOf(text);
    return S_OK;
}

HRESULT CommandImpl::SetStatusText(IAutoKelString* text)
{
    m_statusText = StringOf(text);
    return S_OK;
}

HRESULT CommandImpl::GetKey(ULONG* packedKey)
{
    if (!packedKey)
        return E_POINTER;
    *packedKey = m_key.Packed();
    return S_OK;
}

HRESULT CommandImpl::GetId(TQuonId* id)
{
    if (!id)
        return E_POINTER;
    *id = m_id;
    return S_OK;
}

HRESULT CommandImpl::GetMenuPath(IAutoKelString** path)
{
    if (!path)
        return E_POINTER;
    // This is the normalised path, in lower case and without ampersands, not the spelling that was
    // passed in.
    return GiveString(m_path, path);
}

HRESULT CommandImpl::GetMenuText(IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    return GiveString(m_menuText, text);
}

HRESULT CommandImpl::GetFlags(ULONG* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = m_flags;
    return S_OK;
}

HRESULT CommandImpl::GetToolbarInfo(CommandBitmapHandle* bitmap, IAutoKelString** name, IAutoKelString** placement)
{
    if (bitmap)
        *bitmap = m_firstBitmap ? m_firstBitmap->Handle() : nullptr;
    GiveString(m_toolbarName, name);
    GiveString(m_toolbarPlacement, placement);
    return S_OK;
}

HRESULT CommandImpl::GetMenuCommandId(ULONG* menuId)
{
    // After the slot has been released m_slot is -1, which gives the id just below
    // kFirstCommandMenuId; AtMenuId finds no command for it.
    if (!menuId)
        return E_POINTER;
    *menuId = static_cast<uint16_t>(m_slot + kFirstCommandMenuId);
    return S_OK;
}

HRESULT CommandImpl::ReleaseMenuCommandId()
{
    // A repeated call is harmless, which matters because the destructor calls this again after an
    // explicit release.
    if (m_slot < 0)
        return S_FALSE;
    TheTable().slots[static_cast<size_t>(m_slot)] = nullptr;
    m_slot = -1;
    return S_OK;
}

// Each output is optional. The menu id is computed as in GetMenuCommandId, so a translated
// shortcut arrives as the same id as the menu item.
HRESULT CommandImpl::GetAccelerator(BYTE* fVirt, uint16_t* key, uint16_t* menuId)
{
    if (fVirt)
        *fVirt = static_cast<BYTE>(m_key.Flags());
    if (key)
        *key = static_cast<uint16_t>(m_key.Key());
    if (menuId)
        *menuId = static_cast<uint16_t>(m_slot + kFirstCommandMenuId);
    return S_OK;
}

HRESULT CommandImpl::GetBitmap(ULONG kind, CommandBitmapHandle* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    // A known kind without a bitmap succeeds with a null handle; an unknown kind fails, also with
    // null.
    if (kind == kFirstBitmap) {
        *bitmap = m_firstBitmap ? m_firstBitmap->Handle() : nullptr;
        return S_OK;
    }
    if (kind == kSecondBitmap) {
        *bitmap = m_secondBitmap ? m_secondBitmap->Handle() : nullptr;
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CommandImpl::ModifyFlags(ULONG set, ULONG clear)
{
    // Clearing comes first, so a bit named in both arguments ends up set: flags 0110 with set 0001
    // and clear 0011 give 0100, then 0101.
    m_flags = set | (m_flags & ~clear);
    return S_OK;
}

// CommandEnabler

HRESULT CommandEnabler::SetText(IAutoKelString* text)
{
    m_text = StringOf(text);
    return S_OK;
}

HRESULT CommandEnabler::Enable(BOOL enable)
{
    // Only the low 16 bits count: 1 and -1 enable, while 0x10000 disables.
    m_enabled = (enable & 0xFFFF) != 0;
    return S_OK;
}

HRESULT CommandEnabler::ModifyFlags(ULONG set, ULONG clear)
{
    // Here too a bit in both arguments ends up set.
    m_checkFlags = set | (m_checkFlags & ~clear);
    return S_OK;
}

// CommandGroupImpl

CommandGroupImpl::CommandGroupImpl(DynId family, IUnknown* handlerOwner, IUnknown* contextOwner)
    : ComObjectBase(0), m_family(family), m_handlerOwner(handlerOwner), m_contextOwner(contextOwner)
{
}

CommandGroupImpl::~CommandGroupImpl()
{
    // Drops the group's references without touching menu ids, unlike RemoveAll. A command held
    // elsewhere therefore keeps its slot.
    for (IQuonCommand* command : m_commands)
        command->Release();
}

HRESULT CommandGroupImpl::AddCommand(IQuonCommand* command)
{
    if (!command)
        return E_POINTER;
    // Refusing a second entry keeps it to one reference per command, matching the single Release
    // on removal.
    if (std::find(m_commands.begin(), m_commands.end(), command) != m_commands.end())
        return E_FAIL;
    // Only the registry's own commands have gaps the group can fill.
    if (auto* own = dynamic_cast<CommandImpl*>(command)) {
        // Values the command already has are kept. Other implementations of IQuonCommand, such as
        // the override wrappers, fail the cast above and are added unchanged.
        if (!own->HandlerOwner())
            own->SetHandlerOwner(m_handlerOwner);
        if (!own->ContextOwner())
            own->SetContextOwner(m_contextOwner);
        // An id without a family takes the group's and keeps its number. This may happen after
        // registration, and FindCommand then finds the command under the new id.
        if (FamilyOf(own->Id()) == 0)
            own->SetId(MakeQuonId(m_family, NumberOf(own->Id())));
    }
    command->AddRef();
    m_commands.push_back(command);
    return S_OK;
}

HRESULT CommandGroupImpl::RemoveAll()
{
    std::vector<IQuonCommand*> commands;
    // The member list is emptied before any outside call, so code that calls back into the group
    // sees it empty.
    commands.swap(m_commands);
    // Menu ids are given up in a pass of their own while the group still holds the commands.
    // Commands that others keep alive lose their ids too.
    for (IQuonCommand* command : commands)
        command->ReleaseMenuCommandId();
    for (IQuonCommand* command : commands)
        command->Release();
    return S_OK;
}

// CommandClass

CommandClass::CommandClass() : CommandClassObject(kCommandClassId, u"CommandClass") {}

HRESULT CommandClass::CreateCommand(TQuonId id, IAutoKelString* path, IAutoKelString* menuText,
                                    IAutoKelString* statusText, ULONG packedKey, CommandBitmapHandle bitmap,
                                    IAutoKelString* toolbarPlacement, IAutoKelString* toolTip,
                                    IAutoKelString* toolbarName, ULONG flags, IUnknown* handlerOwner,
                                    IUnknown* contextOwner, IQuonCommand** command)
{
    if (!command)
        return E_POINTER;
    CommandImpl::Arguments arguments =
        CreationArguments(id, toolbarPlacement, toolbarName, flags, handlerOwner, contextOwner);
    arguments.path = StringOf(path);
    arguments.menuText = StringOf(menuText);
    arguments.statusText = StringOf(statusText);
    arguments.key = KeyCombination::FromPacked(packedKey);
    arguments.toolTip = StringOf(toolTip);
    auto* created = new CommandImpl(arguments);
    // This way of creation supplies the first bitmap only; the second stays empty.
    if (bitmap)
        created->SetBitmaps(CommandBitmap::FromHandle(bitmap), nullptr);
    return HandOutCommand(created, command);
}

HRESULT CommandClass::CreateResourceCommand(TQuonId id, HINSTANCE__* module, ULONG firstStringId,
                                            IAutoKelString* path, ULONG bitmapId, IAutoKelString* toolbarPlacement,
                                            IAutoKelString* toolbarName, ULONG flags, IUnknown* handlerOwner,
                                            IUnknown* contextOwner, IQuonCommand** command)
{
    if (!command)
        return E_POINTER;
    auto* created =
        new CommandImpl(CreationArguments(id, toolbarPlacement, toolbarName, flags, handlerOwner, contextOwner));
    if (module && bitmapId != 0) {
        auto first = CommandBitmap::FromResource(module, bitmapId);
        std::unique_ptr<CommandBitmap> second;
        // The second bitmap is expected under the next id, for example 201 when bitmapId is 200.
        if (flags & kCommandSecondBitmap)
            second = CommandBitmap::FromResource(module, bitmapId + 1);
        created->SetBitmaps(std::move(first), std::move(second));
    }
    // The accelerator table shares its number with the first string. With firstStringId 100, table
    // 100 gives the shortcut, and strings 100, 101 and 102 give menu text, status text and tool
    // tip.
    if (module)
        created->SetShortcut(FirstAccelerator(module, firstStringId));
    // Must precede SetTexts, since it overwrites the menu text with the null passed here. Both
    // must precede registration, which reads the key path and the menu text for the duplicate
    // check.
    created->SetMenuPath(path, nullptr);
    if (module)
        created->SetTexts(Kel::String(module, firstStringId), Kel::String(module, firstStringId + 1),
                          Kel::String(module, firstStringId + 2));
    return HandOutCommand(created, command);
}

HRESULT CommandClass::EnumCommands(IQuonContextDescription* filter, IQuonEnumCommand** commands)
{
    if (!commands)
        return E_POINTER;
    *commands = nullptr;
    return Kel::GuardedCall([&] {
        std::vector<CommandImpl*> kept;
        for (CommandImpl* command : TheTable().slots) {
            if (!command)
                continue;
            // Commands without a context owner, or whose owner gives no identity, pass the filter.
            // For the others anything but S_OK, including S_FALSE, leaves the command out.
            if (filter && command->ContextOwner()) {
                IUnknown* identity = command->ContextIdentity();
                if (identity && filter->Contains(identity) != S_OK)
                    continue;
            }
            kept.push_back(command);
        }
        // Shallow paths come first, so "file" with depth 0 precedes "file|open" with depth 1 even
        // if it was registered later. At equal depth the order of registration decides, not the
        // slot.
        std::sort(kept.begin(), kept.end(), [](const CommandImpl* a, const CommandImpl* b) {
            if (a->Depth() != b->Depth())
                return a->Depth() < b->Depth();
            return a->Sequence() < b->Sequence();
        });
        CommandEnumerator::Items items(kept.begin(), kept.end());
        *commands = CommandEnumerator::Create(std::move(items));
        return *commands ? S_OK : E_OUTOFMEMORY;
    });
}

// Both results are success codes, so callers must compare the value: 1 (S_FALSE) means no command
// has the id, 0 (S_OK) means one has. Ids outside the table also give 1.
HRESULT CommandClass::IsFreeMenuId(ULONG menuId) { return CommandTable::AtMenuId(menuId) ? 0 : 1; }

HRESULT CommandClass::DoMenuCommand(ULONG menuId)
{
    CommandImpl* command = CommandTable::AtMenuId(menuId);
    if (!command)
        return E_FAIL;
    IQuonCommandHandler* handler = command->Handler();
    // S_FALSE tells a command without a handler apart from an unknown menu id, which gives E_FAIL.
    // Otherwise the handler's own result is returned.
    if (!handler)
        return S_FALSE;
    return handler->DoCommand(command->Id());
}

HRESULT CommandClass::EnableMenuCommand(ULONG menuId, IQuonCommandEnabler* enabler)
{
    CommandImpl* command = CommandTable::AtMenuId(menuId);
    if (!command || !enabler)
        return E_FAIL;
    // The flags decide before the handler is asked, and always-enabled wins if both are set. A
    // path that ends in a bar takes this branch.
    if (command->Flags() & kCommandAlwaysEnabled) {
        enabler->Enable(TRUE);
        return S_OK;
    }
    if (command->Flags() & kCommandAlwaysDisabled) {
        enabler->Enable(FALSE);
        return S_OK;
    }
    IQuonCommandHandler* handler = command->Handler();
    if (!handler)
        return S_FALSE;
    return handler->EnableCommand(command->Id(), enabler);
}

namespace {

// One of the texts of the command behind a menu id.
HRESULT GiveCommandText(ULONG menuId, const Kel::String& (CommandImpl::*which)() const, IAutoKelString** text)
{
    if (!text)
        return E_POINTER;
    // The accessor is passed as a member pointer so that tool tip and status text share the
    // lookup. For an unknown id the output is set to null along with E_FAIL.
    CommandImpl* command = CommandTable::AtMenuId(menuId);
    if (!command) {
        *text = nullptr;
        return E_FAIL;
    }
    return GiveString((command->*which)(), text);
}

} // namespace

HRESULT CommandClass::GetToolTipText(ULONG menuId, IAutoKelString** text)
{
    return GiveCommandText(menuId, &CommandImpl::ToolTip, text);
}

HRESULT CommandClass::GetStatusText(ULONG menuId, IAutoKelString** text)
{
    return GiveCommandText(menuId, &CommandImpl::StatusText, text);
}

HRESULT CommandClass::GetCommandByMenuId(ULONG menuId, IQuonCommand** command)
{
    if (!command)
        return E_POINTER;
    CommandImpl* found = CommandTable::AtMenuId(menuId);
    *command = found;
    if (!found)
        return E_FAIL;
    // The table holds no reference of its own, so the caller needs one to keep the command alive.
    found->AddRef();
    return S_OK;
}

HRESULT CommandClass::FindCommand(TQuonId id, IQuonCommand** command)
{
    if (!command)
        return E_POINTER;
    *command = nullptr;
    // Several commands may have the same id; the earliest registered wins. Slot order would not
    // do: if a command with sequence 7 reuses slot 0 and one with sequence 2 sits in slot 1, the
    // latter is returned.
    CommandImpl* first = nullptr;
    for (CommandImpl* candidate : TheTable().slots)
        if (candidate && candidate->Id() == id && (!first || candidate->Sequence() < first->Sequence()))
            first = candidate;
    // S_FALSE is a success code, so callers must also check the pointer, which is null here.
    if (!first)
        return S_FALSE;
    first->AddRef();
    *command = first;
    return S_OK;
}

// CommandGroupClass

CommandGroupClass::CommandGroupClass() : CommandClassObject(kCommandGroupClassId, u"CommandGroupClass") {}

HRESULT CommandGroupClass::CreateCommandGroup(const GUID* family, IUnknown* handlerOwner, IUnknown* contextOwner,
                                              IQuonCommandGroup** group)
{
    if (!group)
        return E_POINTER;
    // Without a family the group has family 0, and AddCommand then has no family to give to the
    // ids.
    const DynId id = family ? QueryDynamicId(*family) : 0;
    auto* created = new CommandGroupImpl(id, handlerOwner, contextOwner);
    created->AddRef();
    *group = created;
    return S_OK;
}

HRESULT RegisterCommandClassObjects(IObjectFactory* factory)
{
    if (!factory)
        return E_POINTER;
    auto* commands = new CommandClass;
    // The object has a reference during the call and gives it up afterwards, on failure too. From
    // then on only references taken by the registration keep it alive.
    commands->AddRef();
    HRESULT hr = factory->RegisterClassObject(static_cast<IQuonCommandClass*>(commands));
    commands->Release();
    if (FAILED(hr))
        return hr;
    auto* groups = new CommandGroupClass;
    groups->AddRef();
    // If this second registration fails its error is returned, and the first one is not undone.
    hr = factory->RegisterClassObject(groups);
    groups->Release();
    return hr;
}

} // namespace Quon
