#pragma once
// The macro player and recorder as the program's start-up installs them.
#include <memory>

#include "app/documents/recording/DocumentServices.h"
#include "app/documents/settings/SettingsServices.h"

namespace Kymar {

class MacroPlayer;
class MacroController;

// The player made for the main window and released after it; null before and after.
MacroPlayer* ProgramMacroPlayer();

// A settings' macro library; a document's macro controller over it (null for a store
// that is not the program's); the macro of a library by name, null when none has it.
std::unique_ptr<MacroStore> NewProgramMacroStore();
std::unique_ptr<DocumentMacroController> NewProgramMacroController(IMessageHandler* handler, IDocument* document,
                                                                   MacroStore* store,
                                                                   Quon::CommandOverrideTable* menuSettings);
Kel::COMPtr<IMessageContainer> FindProgramMacro(MacroStore* store, const Kel::String& name);
// The controller of a document, null while it has none.
MacroController* ProgramMacroControllerOf(DKymarDocument& document);

} // namespace Kymar
