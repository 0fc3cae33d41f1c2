/*
 * Runs the shell's dialogs for a recording document, chosen by the id of the message that asks for
 * them. Most run inside RunThroughComposite, which hands the dialog a target handler; the dialog
 * sends its changes there instead of to the document's own handler. The dialogs open over the main
 * window, which is looked up anew each time and may be null. Multiple Add and the default settings
 * have entry points of their own and return the dialog's result to their caller.
 */
#include "app/shell/program/DialogServicesParts.h"

#include <memory>

#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentCommandIds.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/editing/dialogs/FindDialog.h"
#include "app/macros/composite/CompositeMessageBuilder.h"
#include "app/macros/menueditor/EditMenuDialog.h"
#include "app/shell/PreferenceDlgs.h"
#include "framework/client/CommandCreation.h"
#include "framework/client/messages/MessageClassIds.h"
#include "platform/ui/Application.h"

namespace Kymar {

namespace {

constexpr TQuonId kDisplaySettingsDialog = 0x800C0014;
constexpr TQuonId kCursorPreferencesDialog = 0x800C0016;
constexpr TQuonId kMenuEditorDialog = 0x800C0018;
constexpr TQuonId kFindDialog = 0x800C0043;
constexpr TQuonId kAutoAddDataPadDialog = 0x800C0052;
// Opens no dialog: this is the message that carries the chosen cursor shape to the document.
constexpr TQuonId kCursorShape = 0x800C0002;

// Whether a display-settings composite is kept out of macros; no setting of the program
// asks for that, so the dialog records.
constexpr ULONG kDisplaySettingsCompositeFlags = 0;

HWND MainHandle()
{
    TWindow* main = ProgramMainWindow();
    return main ? main->GetHandle() : nullptr;
}

// The dialog edits only the local shape, which starts at 0 when the document has no settings. The
// document learns of the choice through the message sent to target, so the settings must not be
// written directly here, or the change would miss the composite.
int RunCursorPreferences(DKymarDocument& document, IMessageHandler* target)
{
    KymarSettingsRep* settings = document.GetSettingsRep();
    int32_t shape = settings ? settings->DisplayInfo().Value1() : 0;
    CursorPreferencesDlg dialog(ProgramMainWindow(), &shape);
    const int result = dialog.Execute();
    IStandardMsgFactory* factory = GetStandardMsgFactory();
    // The dialog's result is returned even when OK was pressed but no factory or target exists to
    // carry the change.
    if (result != IDOK || !factory || !target)
        return result;
    Kel::COMPtr<IMessage> chosen;
    if (SUCCEEDED(factory->CreateUint32Message(kCursorShape, 0, 0, 0, nullptr, uint32_t(shape), chosen.ClearForOutput())) &&
        chosen)
        target->DispatchKelMessage(chosen.get());
    return result;
}

} // namespace

TWindow* ProgramMainWindow()
{
    TApplication* application = GetApplicationObject();
    return application ? application->GetMainWindow() : nullptr;
}

void RunProgramHostDialog(DKymarDocument& document, TQuonId messageId)
{
    IMessageHandler* handler = document.MessageHandler();
    switch (messageId) {
    case kDisplaySettingsDialog:
        // The dialog must send to target, not to the captured document's handler, or its changes
        // would bypass the composite.
        RunThroughComposite(handler, messageId, kDisplaySettingsCompositeFlags, [&](IMessageHandler* target) {
            return RunDisplaySettingsDlg(ProgramMainWindow(), document.GetSettingsRegistrar(), target);
        });
        break;
    case kCursorPreferencesDialog:
        RunThroughComposite(handler, messageId, 0,
                            [&](IMessageHandler* target) { return RunCursorPreferences(document, target); });
        break;
    case kMenuEditorDialog:
        RunThroughComposite(handler, messageId, 0, [&](IMessageHandler* target) {
            KymarSettingsRep* settings = document.GetSettingsRep();
            // The menu is built for this one run from the registered commands and the document's
            // overrides, with null overrides when it has no settings. The edits reach the document
            // only through target.
            std::unique_ptr<Quon::Menu> menu =
                BuildEditableMenu(GetCommandRegistry(), settings ? &settings->MenuOverrides() : nullptr);
            menu->RemoveRedundantSeparators();
            return RunEditMenuDialog(MainHandle(), *menu, target);
        });
        break;
    case kFindDialog:
        RunThroughComposite(handler, messageId, 0, [&](IMessageHandler* target) {
            return RunFindDialog(MainHandle(), document, nullptr, target);
        });
        break;
    case kAutoAddDataPadDialog:
        // The exception among these cases: it gets the document's handler directly, with no
        // composite around it.
        RunAutoAddDataPadDialog(ProgramMainWindow(), document.GetSettingsRegistrar(), handler);
        break;
    default:
        break;
    }
}

// Takes a command id, whereas RunProgramHostDialog takes a message id. The two sets differ: the
// default settings are offered here but run through their own function, and find has a case in the
// switch but is not listed here.
bool OffersProgramDialog(TQuonId commandId)
{
    using namespace DocCommandIds;
    // The Data Pad's own commands wait for the Data Pad: without it nothing would be added.
    return commandId == kDisplaySettings || commandId == kCursorPreferences || commandId == kDefaultSettings ||
           commandId == kMenuPreferences;
}

int RunProgramMultipleAddDialog(const Kel::String& caption, const RepeatSelectDocument& source, RepeatSelectData& data)
{
    // The macro state is asked at each call, so a recording begun since the last dialog counts.
    return RunRepeatSelectEveryDialog(MainHandle(), source, true, data, DocServices().IsMacroRecording(), nullptr,
                                      &caption);
}

int RunProgramDefaultSettingsDialog(DKymarDocument& document)
{
    // The dialog gets only the document's title, not its settings or handler.
    NewDocSettsDlg dialog(ProgramMainWindow(), Kel::String(std::u16string_view(document.GetTitle())));
    return dialog.Execute();
}

} // namespace Kymar
