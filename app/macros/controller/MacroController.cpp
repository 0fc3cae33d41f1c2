/*
 * Turns recordings into macros and macros into menu commands for one document. StartRecording()
 * opens a container on the recorder, StopRecording() lets a dialog decide what becomes of it, and
 * a saved macro gets its command before it is filed in the library. A chosen command comes back
 * through DoCommand(), which finds the macro by its id and sends its name to the target.
 * RebuildMacroCommands() makes the whole command list anew from the library, at creation and after
 * the delete dialog.
 */
#include "app/macros/controller/MacroController.h"

#include <utility>

#include "app/macros/dialogs/MacroDialogs.h"
#include "base/time/TimeDate.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/QuonAccess.h"
#include "framework/client/commands/CommandOverrides.h"
#include "framework/client/commands/MenuModel.h"
#include "platform/com/Guid.h"

namespace Kymar {
namespace {

constexpr char16_t kContainerSuffix[] = u"^CONTAINER|";
constexpr ULONG kNotInMenus = 0x10;

// One family per process: every document's macro commands draw from it.
TQuonId g_lastMacroCommandId = 0;
bool g_familyMade = false;

// Fills in the real dialog for whichever function is empty, so a test can replace one and leave
// the other.
MacroControllerDialogs RealDialogs(MacroControllerDialogs given)
{
    if (!given.newMacro)
        given.newMacro = [](HWND parent, Macro& macro, const Quon::Menu& menus, MacroLibrary& library) {
            return RunNewMacroDialog(parent, macro, menus, library);
        };
    if (!given.deleteMacros)
        given.deleteMacros = [](HWND parent, MacroLibrary& library) {
            return RunDeleteMacroDialog(parent, kMacroDeleteDialogName, library);
        };
    return given;
}

} // namespace

TQuonId NextMacroCommandId()
{
    // The low word counts the ids and the high word is the family. After a low word of 0xFFFF a
    // new family is made first, because the increment would otherwise carry into the high word:
    // 0x1234FFFF would become 0x12350000.
    if (!g_familyMade || (g_lastMacroCommandId & 0xFFFF) > 0xFFFE) {
        GUID family;
        CoCreateGuid(&family);
        g_lastMacroCommandId = QuonIdOf(family, 0);
        g_familyMade = true;
    }
    return ++g_lastMacroCommandId;
}

void ResetMacroCommandIdsForTest()
{
    g_lastMacroCommandId = 0;
    g_familyMade = false;
}

void BuildCurrentMenus(Quon::Menu& menu)
{
    if (IQuonCommandClass* registry = GetCommandRegistry())
        Quon::BuildCommandMenu(menu, registry);
}

MacroController* MacroController::Create(IMessageHandler* target, IUnknown* commandOwner, MacroLibrary* library,
                                         IMacroRecorder* recorder, Quon::CommandOverrideTable* menuSettings,
                                         MacroControllerDialogs dialogs)
{
    // The object starts with one reference, which belongs to the caller; Release() deletes it when
    // the count reaches 0.
    auto* made = new MacroController(target, commandOwner, library, recorder, RealDialogs(std::move(dialogs)));
    made->RebuildMacroCommands(menuSettings);
    return made;
}

MacroController::MacroController(IMessageHandler* target, IUnknown* commandOwner, MacroLibrary* library,
                                 IMacroRecorder* recorder, MacroControllerDialogs dialogs)
    : QuonMessageSender(target, true), m_library(library), m_recorder(recorder), m_commandOwner(commandOwner),
      m_dialogs(std::move(dialogs))
{
    m_commands.reserve(8);
}

MacroController::~MacroController()
{
    // Closes an open recording, so the recorder does not go on filling a container for a
    // controller that is gone.
    if (m_recording)
        CancelRecording();
}

HRESULT MacroController::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (riid == IUnknown::iid || riid == IQuonCommandHandler::iid) {
        *object = static_cast<IQuonCommandHandler*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG MacroController::Release()
{
    const int32_t left = --m_refs;
    if (left == 0)
        delete this;
    return ULONG(left);
}

void MacroController::StartRecording()
{
    if (m_recording || !m_recorder)
        return;
    Macro macro = Macro::New();
    Kel::COMPtr<IMessageContainer> container = macro.Container();
    if (!container)
        return;
    m_recording = true;
    m_inRecording = macro;
    m_recorder->StartRecording(container.get());
}

void MacroController::CancelRecording()
{
    m_recording = false;
    if (m_recorder) {
        Kel::COMPtr<IMessageContainer> closed;
        m_recorder->StopRecording(closed.ClearForOutput());
    }
    m_inRecording.reset();
}

bool MacroController::StopRecording(HWND parent)
{
    if (!m_library || !m_recording || !m_inRecording)
        return false;
    // With no steps there is nothing to name: the recording is dropped without a dialog, and false
    // tells the caller that it is closed.
    if (m_inRecording->GetStepCount() == 0) {
        CancelRecording();
        return false;
    }
    Quon::Menu menus;
    BuildCurrentMenus(menus);
    // The recorder is still open while the dialog runs, so answer 2 can return at once and further
    // steps join the same recording.
    const int result = m_dialogs.newMacro(parent, *m_inRecording, menus, *m_library);
    if (result == 2)
        return true;
    m_recording = false;
    if (m_recorder) {
        Kel::COMPtr<IMessageContainer> closed;
        m_recorder->StopRecording(closed.ClearForOutput());
    }
    Macro macro = std::move(*m_inRecording);
    m_inRecording.reset();
    if (result == 1) {
        // The command id, which this call may assign, and the creation time are set before the
        // macro goes into the library, where DoCommand() looks it up by that id.
        AddMacroCommand(macro);
        TimeDate now;
        now.SetToNow();
        macro.SetCreationTime(now);
        m_library->Add(macro);
    }
    return false;
}

void MacroController::AddMacroCommand(Macro& macro)
{
    const Kel::String top = macro.GetTopMenu();
    const std::u16string topText = top.ToU16String();
    // One container command is made for each new top menu. The set remembers the menus made here
    // and those found by RebuildMacroCommands(), so a second macro in the same menu adds just its
    // own command.
    if (!m_topMenus.count(topText)) {
        m_topMenus.insert(topText);
        Kel::String path(top);
        path += kContainerSuffix;
        if (Kel::COMPtr<IQuonCommand> container =
                MakeCommand(0, path, top, Kel::String(), 0, 0, nullptr, Kel::String(), Kel::String(), Kel::String(),
                            kMacroCommandFlags, nullptr, m_commandOwner))
            m_commands.push_back(container);
    }
    TQuonId id = macro.GetCommandId();
    if (id == 0) {
        id = NextMacroCommandId();
        macro.SetCommandId(id);
    }
    const KeyCombination key = macro.GetAccelerator();
    if (Kel::COMPtr<IQuonCommand> command =
            MakeCommand(id, macro.GetMenuPath(), macro.GetItemText(), Kel::String(), key.Flags(), key.Key(), nullptr,
                        Kel::String(), Kel::String(), Kel::String(), kMacroCommandFlags,
                        static_cast<IQuonCommandHandler*>(this), m_commandOwner))
        m_commands.push_back(command);
}

void MacroController::RebuildMacroCommands(Quon::CommandOverrideTable* menuSettings)
{
    m_commands.clear();
    m_topMenus.clear();
    {
        Quon::Menu menus;
        BuildCurrentMenus(menus);
        // Top menus that exist already need no container. The mnemonic mark is stripped so that
        // the text can match the one from GetTopMenu().
        for (Quon::MenuItem* item = menus.FirstChild(); item; item = item->NextItem())
            if (dynamic_cast<Quon::Menu*>(item) && item->HasText())
                m_topMenus.insert(Quon::StripMnemonic(item->MenuText()).ToU16String());
    }
    if (!m_library)
        return;
    TQuonId oldId = kFirstOldMacroCommandId;
    for (int32_t i = 0; i < m_library->Count(); ++i) {
        Macro& macro = m_library->Entry(i);
        const bool hadId = macro.GetCommandId() != 0;
        AddMacroCommand(macro);
        // The old settings are matched in library order to the macros that came without an id, so
        // oldId moves on for those alone, whether or not a setting is found. If the first macro
        // has an id and two more have none, the second takes the setting of 0x80160001 and the
        // third that of 0x80160002.
        if (hadId || !menuSettings)
            continue;
        if (const Quon::CommandOverrideRecord* old = menuSettings->Find(oldId)) {
            // Copied by value, since the pointer comes from the table that the next two calls
            // change.
            const Quon::CommandOverrideRecord moved = *old;
            menuSettings->Set(macro.GetCommandId(), moved);
            menuSettings->Set(oldId, Quon::CommandOverrideRecord());
        }
        ++oldId;
    }
}

void MacroController::DeleteMacros(HWND parent)
{
    if (!m_library)
        return;
    m_dialogs.deleteMacros(parent, *m_library);
    RebuildMacroCommands(nullptr);
}

HRESULT MacroController::DoCommand(TQuonId commandId)
{
    const Macro* macro = m_library ? m_library->FindByCommandId(commandId) : nullptr;
    if (!macro)
        return S_FALSE;
#pragma pack(push, 1)
    struct PlayRecord {
        TQuonId id;
        uint32_t descriptor;
        IAutoKelString* name;
    };
#pragma pack(pop)
    // The record carries a bare interface pointer, so this string must live until
    // SendDataMessage() returns.
    const Kel::String name = macro->GetName();
    const PlayRecord record{kPlayMacroMessageId, 7, name.Interface()};
    SendDataMessage(Target(), &record, 0);
    return S_OK;
}

HRESULT MacroController::EnableCommand(TQuonId, IQuonCommandEnabler* enabler)
{
    if (enabler)
        enabler->Enable(TRUE);
    return S_OK;
}

} // namespace Kymar
