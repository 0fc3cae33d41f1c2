// The documents' macros as the program keeps them: each settings holds a macro library, and
// each recording document a controller that records into it and makes its macros commands.
#include "app/shell/program/MacroParts.h"

#include "app/documents/recording/KymarDocument.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/dialogs/MacroDialogs.h"
#include "app/macros/library/MacroLibrary.h"
#include "app/macros/recorder/MacroRecorder.h"

namespace Kymar {
namespace {

class ProgramMacroStore final : public MacroStore {
public:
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
        auto* from = dynamic_cast<const ProgramMacroStore*>(&other);
        return from ? m_library->ImportMacros(*from->Library(), parent, yesToAll, &RunMacroReplaceQuery) : 0;
    }

    MacroLibrary* Library() const { return m_library.get(); }

private:
    Kel::COMPtr<MacroLibrary> m_library;
};

class ProgramMacroController final : public DocumentMacroController {
public:
    explicit ProgramMacroController(MacroController* controller) : m_controller(controller) {}
    ~ProgramMacroController() override
    {
        if (m_controller->IsRecording())
            m_controller->CancelRecording();
        m_controller->Release();
    }
    bool IsRecording() override { return m_controller->IsRecording(); }
    void CancelRecording() override { m_controller->CancelRecording(); }
    void MacrosChanged() override { m_controller->RebuildMacroCommands(nullptr); }

    MacroController* Controller() const { return m_controller; }

private:
    MacroController* m_controller;
};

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
    const Macro* macro = library ? library->FindByName(name) : nullptr;
    return macro ? macro->Container() : Kel::COMPtr<IMessageContainer>();
}

std::unique_ptr<DocumentMacroController> NewProgramMacroController(IMessageHandler* handler, IDocument* document,
                                                                   MacroStore* store)
{
    MacroLibrary* library = LibraryOf(store);
    if (!library)
        return nullptr;
    return std::make_unique<ProgramMacroController>(
        MacroController::Create(handler, document, library, &GetMacroRecorder(), nullptr));
}

MacroController* ProgramMacroControllerOf(DKymarDocument& document)
{
    auto* own = dynamic_cast<ProgramMacroController*>(document.MacroController());
    return own ? own->Controller() : nullptr;
}

} // namespace Kymar
