#pragma once
// A document's macro controller: it opens and closes a recording on the process's recorder,
// has a finished recording named and filed in the document's library, makes every macro of
// the library a menu command (with its hot key) in the menu chosen for it, and answers those
// commands by asking the document to play the macro.
#include <functional>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/macros/interfaces/MacroInterfaces.h"
#include "app/macros/library/MacroLibrary.h"
#include "base/containers/SmartPtr.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/interfaces/CommandInterfaces.h"
#include "platform/ui/Win.h"

namespace Quon {
class CommandOverrideTable;
class Menu;
} // namespace Quon

namespace Kymar {

// The first of the ids under which older files kept the menu settings of their macros.
inline constexpr TQuonId kFirstOldMacroCommandId = 0x80160001;
// Macro commands and their containers are shown in menus, not on the toolbar.
inline constexpr ULONG kMacroCommandFlags = 10;

// The next id of this run's macro command family: (family << 16) | n, a new family made
// from a fresh GUID at the first call and after 0xFFFE ids.
TQuonId NextMacroCommandId();
// Tests start the family again.
void ResetMacroCommandIdsForTest();

// The dialogs the controller runs; the real ones unless a test gives its own.
struct MacroControllerDialogs {
    // 1 save, 2 keep recording, 3 discard.
    std::function<int(HWND parent, Macro& macro, const Quon::Menu& menus, MacroLibrary& library)> newMacro;
    std::function<int(HWND parent, MacroLibrary& library)> deleteMacros;
};

class MacroController final : public IQuonCommandHandler, private QuonMessageSender {
public:
    // Holds the target (counted); the library (not counted) outlives the controller.
    static MacroController* Create(IMessageHandler* target, IUnknown* commandOwner, MacroLibrary* library,
                                   IMacroRecorder* recorder, Quon::CommandOverrideTable* menuSettings,
                                   MacroControllerDialogs dialogs = {});

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override;
    // IQuonCommandHandler: S_OK when one of the library's macros has the id.
    HRESULT DoCommand(TQuonId commandId) override;
    HRESULT EnableCommand(TQuonId commandId, IQuonCommandEnabler* enabler) override;

    bool IsRecording() const { return m_recording; }
    void StartRecording();
    // True when the recording stays open.
    bool StopRecording(HWND parent);
    void CancelRecording();
    void RebuildMacroCommands(Quon::CommandOverrideTable* menuSettings);
    void DeleteMacros(HWND parent);
    void AddMacroCommand(Macro& macro);

    const std::vector<Kel::COMPtr<IQuonCommand>>& Commands() const { return m_commands; }
    MacroLibrary* Library() const { return m_library; }
    // The macro being recorded; null while none is.
    const Macro* MacroInRecording() const { return m_inRecording ? &*m_inRecording : nullptr; }

private:
    MacroController(IMessageHandler* target, IUnknown* commandOwner, MacroLibrary* library, IMacroRecorder* recorder,
                    MacroControllerDialogs dialogs);
    ~MacroController() override;

    int32_t m_refs = 1;
    MacroLibrary* m_library;
    Kel::COMPtr<IMacroRecorder> m_recorder;
    std::vector<Kel::COMPtr<IQuonCommand>> m_commands;
    std::unordered_set<std::u16string> m_topMenus;
    std::optional<Macro> m_inRecording;
    IUnknown* m_commandOwner;
    MacroControllerDialogs m_dialogs;
    bool m_recording = false;
};

// The menu model of the program's commands, those left out of the menus excepted.
void BuildCurrentMenus(Quon::Menu& menu);

} // namespace Kymar
