#pragma once
// The dialogs the recording document's host messages open, as the program runs them: each
// settings dialog sends its changes into one composite message, which reaches the document
// when the dialog closes, so that a recording macro keeps the dialog as one step.
#include "app/macros/dialogs/RepeatSelectEveryDlg.h"
#include "base/string/KelString.h"
#include "framework/interfaces/MessageInterfaces.h"

class TWindow;

namespace Kymar {

class DKymarDocument;

// The main window, or null before it exists.
TWindow* ProgramMainWindow();

// Display settings (0x800C0014), cursor preferences (0x800C0016), the menu editor
// (0x800C0018), find (0x800C0043) and the automatic Data Pad addition (0x800C0052).
void RunProgramHostDialog(DKymarDocument& document, TQuonId messageId);
// Whether the recording's command opens one of these dialogs in this program.
bool OffersProgramDialog(TQuonId commandId);
// The repeat-select-every dialog of Multiple Add to Data Pad over the main window, with its
// caption, on what it reads of the document; its result. While a macro records it only
// chooses the settings of the step.
int RunProgramMultipleAddDialog(const Kel::String& caption, const RepeatSelectDocument& source, RepeatSelectData& data);
// The new-document-settings dialog: its button.
int RunProgramDefaultSettingsDialog(DKymarDocument& document);

} // namespace Kymar
