#pragma once
// The command registry of a process: commands with their slots in the process-wide
// command table (menu id = 4096 + slot), command groups, the enabler the frame passes to
// EnableMenuCommand, and the two class objects through which everyone creates them.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/string/KelString.h"
#include "framework/client/ClassObjectT.h"
#include "framework/client/QuonSubject.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "framework/keys/KeyCombination.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComObject.h"

namespace Quon {

// Message and caption of the locked-command box.
inline constexpr UINT kCommandLockedStringId = 18641;
inline constexpr UINT kCommandNotAvailableStringId = 18642;

// An owned packed device-independent bitmap; its handle is the address of its bytes.
class CommandBitmap {
public:
    explicit CommandBitmap(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // A copy of the packed DIB behind a handle; null when the header is not a DIB's.
    static std::unique_ptr<CommandBitmap> FromHandle(CommandBitmapHandle handle);
    // The DIB resource of a module; null when it is missing.
    static std::unique_ptr<CommandBitmap> FromResource(HINSTANCE module, UINT id);
    CommandBitmapHandle Handle() { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
};

class CommandImpl final : public SingleThreadComObject<IQuonCommand> {
public:
    struct Arguments {
        TQuonId id = 0;
        Kel::String path;
        Kel::String menuText;
        Kel::String statusText;
        KeyCombination key;
        Kel::String toolbarPlacement;
        Kel::String toolTip;
        Kel::String toolbarName;
        ULONG flags = 0;
        IUnknown* handlerOwner = nullptr;
        IUnknown* contextOwner = nullptr;
    };

    // Not yet registered; the count starts at 0.
    explicit CommandImpl(const Arguments& arguments);
    ~CommandImpl() override;

    HRESULT SetMenuPath(IAutoKelString* path, IAutoKelString* menuText) override;
    HRESULT SetKey(ULONG packedKey) override;
    HRESULT SetBitmap(CommandBitmapHandle bitmap) override;
    HRESULT SetToolbarTexts(IAutoKelString* toolbarName, IAutoKelString* toolbarPlacement) override;
    HRESULT SetToolTipText(IAutoKelString* text) override;
    HRESULT SetStatusText(IAutoKelString* text) override;
    HRESULT GetKey(ULONG* packedKey) override;
    HRESULT GetId(TQuonId* id) override;
    HRESULT GetMenuPath(IAutoKelString** path) override;
    HRESULT GetMenuText(IAutoKelString** text) override;
    HRESULT GetFlags(ULONG* flags) override;
    HRESULT GetToolbarInfo(CommandBitmapHandle* bitmap, IAutoKelString** name, IAutoKelString** placement) override;
    HRESULT GetMenuCommandId(ULONG* menuId) override;
    HRESULT ReleaseMenuCommandId() override;
    HRESULT GetAccelerator(BYTE* fVirt, uint16_t* key, uint16_t* menuId) override;
    HRESULT GetBitmap(ULONG kind, CommandBitmapHandle* bitmap) override;
    HRESULT ModifyFlags(ULONG set, ULONG clear) override;

    // Takes a slot of the command table unless the duplicate rule or a full table refuses it.
    void Register();
    // Normalises the stored path and derives the key path, depth and flag 0x40.
    void ParsePath();
    void SetBitmaps(std::unique_ptr<CommandBitmap> first, std::unique_ptr<CommandBitmap> second);
    void SetTexts(const Kel::String& menuText, const Kel::String& statusText, const Kel::String& toolTip);
    void SetShortcut(const KeyCombination& key) { m_key = key; }

    TQuonId Id() const { return m_id; }
    void SetId(TQuonId id) { m_id = id; }
    ULONG Flags() const { return m_flags; }
    const Kel::String& Path() const { return m_path; }
    const Kel::String& KeyPath() const { return m_keyPath; }
    const Kel::String& MenuText() const { return m_menuText; }
    const Kel::String& StatusText() const { return m_statusText; }
    const Kel::String& ToolTip() const { return m_toolTip; }
    int Depth() const { return m_depth; }
    uint32_t Sequence() const { return m_sequence; }
    int Slot() const { return m_slot; }
    IUnknown* HandlerOwner() const { return m_handlerOwner; }
    IUnknown* ContextOwner() const { return m_contextOwner; }
    void SetHandlerOwner(IUnknown* owner) { m_handlerOwner = owner; }
    void SetContextOwner(IUnknown* owner) { m_contextOwner = owner; }
    IQuonCommandHandler* Handler();
    IUnknown* ContextIdentity();

private:
    Kel::String m_toolTip;
    Kel::String m_statusText;
    Kel::String m_path;
    Kel::String m_menuText;
    Kel::String m_toolbarName;
    Kel::String m_toolbarPlacement;
    Kel::String m_keyPath;
    std::unique_ptr<CommandBitmap> m_firstBitmap;
    std::unique_ptr<CommandBitmap> m_secondBitmap;
    KeyCombination m_key;
    TQuonId m_id = 0;
    IQuonCommandHandler* m_handler = nullptr;
    IUnknown* m_contextIdentity = nullptr;
    IUnknown* m_handlerOwner = nullptr;
    IUnknown* m_contextOwner = nullptr;
    ULONG m_flags = 0;
    int m_slot = -1;
    uint32_t m_sequence = 0;
    int m_depth = 0;
};

// The process-wide table of registered commands; holds no references.
namespace CommandTable {
// Slots in use, holes included.
ULONG Count();
// The command in the slot of a menu id, null for an id outside the table or an empty slot.
CommandImpl* AtMenuId(ULONG menuId);
} // namespace CommandTable

// The slot index of the menu id lies in the table and holds a command.
bool IsValidMenuId(ULONG menuId);

// The key path of a normalised menu path: every segment without its group key.
Kel::String MenuKeyPath(const Kel::String& normalisedPath);
// '&' removed and lower-cased.
Kel::String NormaliseMenuPath(const Kel::String& path);

class CommandEnabler final : public SingleThreadComObject<IQuonCommandEnabler> {
public:
    CommandEnabler() : ComObjectBase(0) {}
    HRESULT SetText(IAutoKelString* text) override;
    HRESULT Enable(BOOL enable) override;
    HRESULT ModifyFlags(ULONG set, ULONG clear) override;

    const Kel::String& Text() const { return m_text; }
    ULONG CheckFlags() const { return m_checkFlags; }
    // 0 unchecked, 1 checked, 2 indeterminate.
    ULONG CheckState() const { return m_checkFlags & 3; }
    bool IsEnabled() const { return m_enabled; }

private:
    Kel::String m_text;
    ULONG m_checkFlags = 0;
    bool m_enabled = false;
};

class CommandGroupImpl final : public SingleThreadComObject<IQuonCommandGroup> {
public:
    CommandGroupImpl(DynId family, IUnknown* handlerOwner, IUnknown* contextOwner);
    ~CommandGroupImpl() override;
    HRESULT AddCommand(IQuonCommand* command) override;
    HRESULT RemoveAll() override;

    DynId Family() const { return m_family; }
    size_t Size() const { return m_commands.size(); }

private:
    DynId m_family;
    std::vector<IQuonCommand*> m_commands;
    IUnknown* m_handlerOwner;
    IUnknown* m_contextOwner;
};

// The class objects of the registry: counted from 0, no category, a fixed id and name.
template <typename... Entries>
class CommandClassObject : public ClassObjectFacts<SingleThreadComObject<Entries...>> {
protected:
    CommandClassObject(TQuonId id, const char16_t* name)
        : ClassObjectFacts<SingleThreadComObject<Entries...>>(0), m_id(id), m_name(name)
    {
    }

    TQuonId ClassIdValue() const override { return m_id; }
    const GUID* CategoryValue() const override { return nullptr; }
    const char16_t* NameValue() const override { return m_name; }

private:
    TQuonId m_id;
    const char16_t* m_name;
};

// The command registry (static class id 0x80000013). Its subject face lives in the
// framework's event map.
class CommandClass final
    : public CommandClassObject<ComInterface<IQuonCommandClass, IQuonClassObject>, QuonSubject> {
public:
    CommandClass();

    HRESULT CreateCommand(TQuonId id, IAutoKelString* path, IAutoKelString* menuText, IAutoKelString* statusText,
                          ULONG packedKey, CommandBitmapHandle bitmap, IAutoKelString* toolbarPlacement,
                          IAutoKelString* toolTip, IAutoKelString* toolbarName, ULONG flags, IUnknown* handlerOwner,
                          IUnknown* contextOwner, IQuonCommand** command) override;
    HRESULT CreateResourceCommand(TQuonId id, HINSTANCE__* module, ULONG firstStringId, IAutoKelString* path,
                                  ULONG bitmapId, IAutoKelString* toolbarPlacement, IAutoKelString* toolbarName,
                                  ULONG flags, IUnknown* handlerOwner, IUnknown* contextOwner,
                                  IQuonCommand** command) override;
    HRESULT EnumCommands(IQuonContextDescription* filter, IQuonEnumCommand** commands) override;
    HRESULT IsFreeMenuId(ULONG menuId) override;
    HRESULT DoMenuCommand(ULONG menuId) override;
    HRESULT EnableMenuCommand(ULONG menuId, IQuonCommandEnabler* enabler) override;
    HRESULT GetToolTipText(ULONG menuId, IAutoKelString** text) override;
    HRESULT GetStatusText(ULONG menuId, IAutoKelString** text) override;
    HRESULT GetCommandByMenuId(ULONG menuId, IQuonCommand** command) override;
    HRESULT FindCommand(TQuonId id, IQuonCommand** command) override;
};

// The command-group class (static class id 0x80000014).
class CommandGroupClass final : public CommandClassObject<ComInterface<IQuonCommandGroupClass, IQuonClassObject>> {
public:
    CommandGroupClass();
    HRESULT CreateCommandGroup(const GUID* family, IUnknown* handlerOwner, IUnknown* contextOwner,
                               IQuonCommandGroup** group) override;
};

// Creates both class objects and registers them with the object factory (the program
// entry does this before any module loads).
HRESULT RegisterCommandClassObjects(IObjectFactory* factory);

} // namespace Quon
