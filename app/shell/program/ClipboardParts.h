#pragma once
// Gives copying and exporting recording data as text the shell's text options dialog, and
// the program its clipboard service: registered with the framework at start-up, asked to
// flush the clipboard once the program may close.
#include <cstdint>

#include "base/string/KelString.h"

namespace Kymar {

struct TextExportOptions;

void InstallClipboardParts();

// The export's options in the text options dialog over the main window; false unless the
// user confirmed. Installed for the text export.
bool AskExportOptions(const Kel::String& title, uint32_t start, uint32_t end, TextExportOptions& chosen);

} // namespace Kymar
