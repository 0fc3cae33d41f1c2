#pragma once
// The command interfaces shared by the host and every module: commands, the command
// registry, command groups, enablers, handlers and their enumerator, in slot order.
#include "base/string/AutoKelString.h"
#include "framework/interfaces/ObjectFactory.h"
#include "framework/interfaces/QuonTypes.h"
#include "framework/interfaces/StaticClassIds.h"

struct HINSTANCE__;

// A packed device-independent bitmap as the commands pass it around.
using CommandBitmapHandle = void*;

struct IQuonCommandEnabler;

struct IQuonCommand : IUnknown {
    static constexpr IID iid = MakeGuid("812082B0-B7F0-11D3-80C8-005004AD3C53");
    virtual HRESULT SetMenuPath(IAutoKelString* path, IAutoKelString* menuText) = 0;
    virtual HRESULT SetKey(ULONG packedKey) = 0;
    virtual HRESULT SetBitmap(CommandBitmapHandle bitmap) = 0;
    virtual HRESULT SetToolbarTexts(IAutoKelString* toolbarName, IAutoKelString* toolbarPlacement) = 0;
    virtual HRESULT SetToolTipText(IAutoKelString* text) = 0;
    virtual HRESULT SetStatusText(IAutoKelString* text) = 0;
    virtual HRESULT GetKey(ULONG* packedKey) = 0;
    virtual HRESULT GetId(TQuonId* id) = 0;
    virtual HRESULT GetMenuPath(IAutoKelString** path) = 0;
    virtual HRESULT GetMenuText(IAutoKelString** text) = 0;
    virtual HRESULT GetFlags(ULONG* flags) = 0;
    virtual HRESULT GetToolbarInfo(CommandBitmapHandle* bitmap, IAutoKelString** name, IAutoKelString** placement) = 0;
    virtual HRESULT GetMenuCommandId(ULONG* menuId) = 0;
    virtual HRESULT ReleaseMenuCommandId() = 0;
    virtual HRESULT GetAccelerator(BYTE* fVirt, uint16_t* key, uint16_t* menuId) = 0;
    virtual HRESULT GetBitmap(ULONG kind, CommandBitmapHandle* bitmap) = 0;
    virtual HRESULT ModifyFlags(ULONG set, ULONG clear) = 0;

protected:
    ~IQuonCommand() = default;
};

struct IQuonEnumCommand : IUnknown {
    static constexpr IID iid = MakeGuid("812082B2-B7F0-11D3-80C8-005004AD3C53");
    virtual HRESULT Next(ULONG count, IQuonCommand** items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IQuonEnumCommand** copy) = 0;

protected:
    ~IQuonEnumCommand() = default;
};

struct IQuonCommandGroup : IUnknown {
    static constexpr IID iid = MakeGuid("812082B3-B7F0-11D3-80C8-005004AD3C53");
    virtual HRESULT AddCommand(IQuonCommand* command) = 0;
    virtual HRESULT RemoveAll() = 0;

protected:
    ~IQuonCommandGroup() = default;
};

struct IQuonCommandEnabler : IUnknown {
    static constexpr IID iid = MakeGuid("812082B4-B7F0-11D3-80C8-005004AD3C53");
    virtual HRESULT SetText(IAutoKelString* text) = 0;
    virtual HRESULT Enable(BOOL enable) = 0;
    virtual HRESULT ModifyFlags(ULONG set, ULONG clear) = 0;

protected:
    ~IQuonCommandEnabler() = default;
};

struct IQuonCommandHandler : IUnknown {
    static constexpr IID iid = MakeGuid("812082B5-B7F0-11D3-80C8-005004AD3C53");
    // S_OK when handled, S_FALSE when not.
    virtual HRESULT DoCommand(TQuonId commandId) = 0;
    virtual HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) = 0;

protected:
    ~IQuonCommandHandler() = default;
};

// The window context a command list is made for.
struct IQuonContextDescription : IUnknown {
    static constexpr IID iid = MakeGuid("EEF25970-E039-11D3-80E6-005004AD3C53");
    virtual LONG GetValue() = 0;
    // S_OK when the identity belongs to the context, S_FALSE when not.
    virtual HRESULT Contains(IUnknown* identity) = 0;
    virtual HRESULT Reserved5() = 0;

protected:
    ~IQuonContextDescription() = default;
};

struct IQuonCommandClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("812082B1-B7F0-11D3-80C8-005004AD3C53");
    virtual HRESULT CreateCommand(TQuonId id, IAutoKelString* path, IAutoKelString* menuText,
                                  IAutoKelString* statusText, ULONG packedKey, CommandBitmapHandle bitmap,
                                  IAutoKelString* toolbarPlacement, IAutoKelString* toolTip,
                                  IAutoKelString* toolbarName, ULONG flags, IUnknown* handlerOwner,
                                  IUnknown* contextOwner, IQuonCommand** command) = 0;
    virtual HRESULT CreateResourceCommand(TQuonId id, HINSTANCE__* module, ULONG firstStringId,
                                          IAutoKelString* path, ULONG bitmapId, IAutoKelString* toolbarPlacement,
                                          IAutoKelString* toolbarName, ULONG flags, IUnknown* handlerOwner,
                                          IUnknown* contextOwner, IQuonCommand** command) = 0;
    virtual HRESULT EnumCommands(IQuonContextDescription* filter, IQuonEnumCommand** commands) = 0;
    // Not an HRESULT: 1 when no command holds the id, 0 when one does.
    virtual HRESULT IsFreeMenuId(ULONG menuId) = 0;
    virtual HRESULT DoMenuCommand(ULONG menuId) = 0;
    virtual HRESULT EnableMenuCommand(ULONG menuId, IQuonCommandEnabler* enabler) = 0;
    virtual HRESULT GetToolTipText(ULONG menuId, IAutoKelString** text) = 0;
    virtual HRESULT GetStatusText(ULONG menuId, IAutoKelString** text) = 0;
    virtual HRESULT GetCommandByMenuId(ULONG menuId, IQuonCommand** command) = 0;
    virtual HRESULT FindCommand(TQuonId id, IQuonCommand** command) = 0;

protected:
    ~IQuonCommandClass() = default;
};

struct IQuonCommandGroupClass : IQuonClassObject {
    static constexpr IID iid = MakeGuid("812082B6-B7F0-11D3-80C8-005004AD3C53");
    virtual HRESULT CreateCommandGroup(const GUID* family, IUnknown* handlerOwner, IUnknown* contextOwner,
                                       IQuonCommandGroup** group) = 0;

protected:
    ~IQuonCommandGroupClass() = default;
};

namespace Quon {

inline constexpr TQuonId kCommandClassId = kClassCommandRegistry;
inline constexpr TQuonId kCommandGroupClassId = kClassCommandGroup;
// Told to the registry's observers when commands were added or changed.
inline constexpr TQuonId kCommandsChangedEvent = 0x08009000;

// Command flags.
inline constexpr ULONG kCommandLocked = 0x0001;
inline constexpr ULONG kCommandInMenu = 0x0002;
inline constexpr ULONG kCommandOnToolbar = 0x0008;
inline constexpr ULONG kCommandNotInMacroMenus = 0x0010;
inline constexpr ULONG kCommandHidden = 0x0020;
inline constexpr ULONG kCommandAlwaysEnabled = 0x0040;
inline constexpr ULONG kCommandToolbarNoBitmap = 0x0080;
inline constexpr ULONG kCommandSecondBitmap = 0x0400;
inline constexpr ULONG kCommandInPopupMenu = 0x2000;
inline constexpr ULONG kCommandAlwaysDisabled = 0x8000;
// What the convenience creators give a new command: in the menu bar and on its toolbar.
inline constexpr ULONG kCommandDefaultFlags = kCommandInMenu | kCommandOnToolbar;

// Menu command ids: 4096 + the command's table slot.
inline constexpr ULONG kFirstCommandMenuId = 4096;
inline constexpr ULONG kLastCommandMenuId = 8191;
inline constexpr ULONG kCommandTableSlots = kLastCommandMenuId - kFirstCommandMenuId + 1;
// What a command without a slot answers.
inline constexpr ULONG kNoCommandMenuId = kFirstCommandMenuId - 1;

// GetBitmap kinds.
inline constexpr ULONG kFirstBitmap = 0;
inline constexpr ULONG kSecondBitmap = 1024;

} // namespace Quon

// The low 16 bits of a Windows id lie in the command range.
inline bool IsCommandMenuId(ULONG windowsId)
{
    const ULONG id = windowsId & 0xFFFF;
    return id >= Quon::kFirstCommandMenuId && id <= Quon::kLastCommandMenuId;
}
