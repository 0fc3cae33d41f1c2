// The documents' macros as the program keeps them: each settings holds a macro library, and
// each recording document a controller that records into it and makes its macros commands.
#include "app/shell/program/MacroParts.h"

#include "app/documents/recording/KymarDocument.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/dialogs/MacroDialogs.h"
#include "app/macros/library/MacroLibrary.h"
#include "app/macros/recorder/MacroRecorder.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/handlers/MessageHandler.h"
#include "framework/client/messages/TypedMessages.h"

namespace Kymar {
namespace {

// Puts a MacroLibrary behind the settings' MacroStore interface: each call goes straight to the
// library, which holds the macros. The functions below get back to the library by a dynamic_cast
// to this class, so a store of another kind has no library for them.
class ProgramMacroStore final : public MacroStore {
public:
    // Attach takes over the caller's reference and adds none, so the library passed in must come
    // with a reference to give away, as those from Copy and MacroLibrary::Create do here. A
    // borrowed pointer would be released once too often.
    explicit ProgramMacroStore(MacroLibrary* library) { m_library.Attach(library); }

    std::unique_ptr<MacroStore> Copy() const override
    {
        return std::make_unique<ProgramMacroStore>(m_library->Copy());
    }
    bool LoadFromStorage(IStorage* storage) override { return m_library->LoadFromStorage(storage); }
    bool Save(IStorage* storage) override { return m_library->Save(storage); }
    bool ReadMacros(IBinInStream* stream) override { return m_library->ReadMacros(stream); }
    void Clear() override { m_library->Clear(); }
    size_t Count() const override { return size_t(m_library->Count()); }
    int32_t ImportFrom(const MacroStore& other, ::HWND__* parent, bool yesToAll) override
    {
        // Libraries can be merged only between two stores of this class; a store of another kind
        // imports nothing and gives 0. RunMacroReplaceQuery is handed on as the library's replace
        // question.
        auto* from = dynamic_cast<const ProgramMacroStore*>(&other);
        return from ? m_library->ImportMacros(*from->Library(), parent, yesToAll, &RunMacroReplaceQuery) : 0;
    }

    // Borrowed: the store keeps the reference, so the pointer must not be used after the store is
    // gone unless the caller adds its own.
    MacroLibrary* Library() const { return m_library.get(); }

private:
    Kel::COMPtr<MacroLibrary> m_library;
};

// Ties a document's macro controller to the document: recording calls are passed on, and a change
// of the macros is carried to the menus and the views.
class ProgramMacroController final : public DocumentMacroController {
public:
    ProgramMacroController(MacroController* controller, IMessageHandler* document,
                           Quon::CommandOverrideTable* menuSettings)
        : m_controller(controller), m_document(document), m_menuSettings(menuSettings)
    {
    }
    ~ProgramMacroController() override
    {
        // A recording still running is cancelled while the controller is surely alive; Release
        // then gives back the reference taken in the constructor.
        if (m_controller->IsRecording())
            m_controller->CancelRecording();
        m_controller->Release();
    }
    bool IsRecording() override { return m_controller->IsRecording(); }
    void CancelRecording() override { m_controller->CancelRecording(); }
    // The new commands reach the menus, and the views rebuild theirs.
    void MacrosChanged() override
    {
        // The commands are rebuilt first, so that whoever answers the notification or the refresh
        // message below finds the new ones. Without a document handler the rebuild and the
        // notification still take place, and just the message to the views is left out.
        m_controller->RebuildMacroCommands(m_menuSettings);
        NotifyCommandsChanged();
        if (!m_document)
            return;
        Kel::COMPtr<IMessage> refresh(new ActiveViewSpecificMessage(kRefreshViewMenus, kRefreshCommands));
        QuonMessageSender(m_document.get(), false).Send(m_document.get(), refresh.get());
    }

    MacroController* Controller() const { return m_controller; }

private:
    // The views' refresh of their menus, as after the document's other command changes.
    static constexpr TQuonId kRefreshViewMenus = 0x800C0019;
    static constexpr ULONG kRefreshCommands = 0x101;

    // Holds one reference in a raw pointer, given back by the destructor.
    MacroController* m_controller;
    Kel::COMPtr<IMessageHandler> m_document;
    // The document's settings keep the table; a new controller is made when they are applied.
    Quon::CommandOverrideTable* m_menuSettings;
};

// Null for a null store as well as for one of another kind, since dynamic_cast passes null
// through; the callers need just one test.
MacroLibrary* LibraryOf(MacroStore* store)
{
    auto* own = dynamic_cast<ProgramMacroStore*>(store);
    return own ? own->Library() : nullptr;
}

} // namespace

std::unique_ptr<MacroStore> NewProgramMacroStore()
{
    return std::make_unique<ProgramMacroStore>(MacroLibrary::Create());
}

Kel::COMPtr<IMessageContainer> FindProgramMacro(MacroStore* store, const Kel::String& name)
{
    MacroLibrary* library = LibraryOf(store);
    // A foreign store and an unknown name both end as a null macro, and so as an empty pointer for
    // the caller.
    const Macro* macro = library ? library->FindByName(name) : nullptr;
    return macro ? macro->Container() : Kel::COMPtr<IMessageContainer>();
}

std::unique_ptr<DocumentMacroController> NewProgramMacroController(IMessageHandler* handler, IDocument* document,
                                                                   MacroStore* store,
                                                                   Quon::CommandOverrideTable* menuSettings)
{
    MacroLibrary* library = LibraryOf(store);
    if (!library)
        return nullptr;
    // The new wrapper takes over the controller that Create returns. The handler and the menu
    // table go to both: the controller is made with them, and MacrosChanged uses them again later.
    return std::make_unique<ProgramMacroController>(
        MacroController::Create(handler, document, library, &GetMacroRecorder(), menuSettings), handler, menuSettings);
}

MacroController* ProgramMacroControllerOf(DKymarDocument& document)
{
    auto* own = dynamic_cast<ProgramMacroController*>(document.MacroController());
    return own ? own->Controller() : nullptr;
}

} // namespace Kymar
