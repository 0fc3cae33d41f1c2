// The settings dialogs opened by the recording's own commands while a macro records, and
// answered as a user would: what the program test of these dialogs runs inside the program.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentCommandIds.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/library/Macro.h"
#include "app/macros/menueditor/EditMenuDialog.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/tests/DialogTestSupport.h"
#include "app/shell/tests/ProgramFakes.h"
#include "app/shell/tests/ProgramWindows.h"
#include "platform/ui/Window.h"

namespace {

// The ids of a macro's steps, and of the parts of each composite step.
std::string DescribeSteps(const Kymar::Macro& macro)
{
    std::string text;
    Kel::COMPtr<IMessageContainer> steps = macro.Container();
    Kel::COMPtr<IEnumMessages> each;
    // Without steps to enumerate the text stays empty, which the caller's "none" for a missing
    // macro keeps apart.
    if (!steps || FAILED(steps->EnumMessages(each.ClearForOutput())) || !each)
        return text;
    IMessage* next = nullptr;
    ULONG fetched = 0;
    while (each->Next(1, &next, &fetched) == S_OK && next) {
        Kel::COMPtr<IMessage> step;
        // Takes over the reference that Next handed out, so each step is released at the end of
        // its turn.
        step.Attach(next);
        TQuonId id = 0;
        step->GetId(&id);
        char hex[16];
        // Eight hex digits and the terminator need 9 of the 16 characters.
        std::snprintf(hex, sizeof hex, "%08X", unsigned(id));
        text += std::string(text.empty() ? "" : " ") + hex;
        Kel::COMPtr<IMessageContainer> parts;
        ULONG count = 0;
        // A step that is itself a container is a composite and gets its number of parts. A
        // composite 80010014 with one part followed by a plain step 5 reads "80010014(1)
        // 00000005". If the count fails, only the id is shown.
        if (SUCCEEDED(step->QueryInterface(IMessageContainer::iid, parts.ClearForOutputVoid())) && parts &&
            SUCCEEDED(parts->GetCount(&count)))
            text += "(" + std::to_string(count) + ")";
    }
    return text;
}

} // namespace

void RecordTheDisplaySettingsInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    Kymar::MacroController* controller = document ? Kymar::ProgramMacroControllerOf(*document) : nullptr;
    if (!document || !document->GetDocDataInfo() || !controller || !document->GetSettingsRep()) {
        report("no document");
        return;
    }
    auto* commands = static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo());
    // Kept as a value before the dialog opens. The click turns the box over, so comparing before
    // and after works whichever state the recording was saved with.
    const bool before = document->GetSettingsRep()->DisplayInfo().ShowComments();
    commands->DoCommand(Kymar::DocCommandIds::kMacroRecording);
    report(std::string("recording ") + (controller->IsRecording() ? "yes" : "no"));
    // Show comments turned over, then OK.
    AnswerWhenShown answer(u"Display Settings", [](HWND dialog) {
        dialog_test::Click(GetDlgItem(dialog, 102));
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    commands->DoCommand(Kymar::DocCommandIds::kDisplaySettings);
    report(std::string("display answered ") + (answer.Answered() ? "yes" : "no"));
    const bool after = document->GetSettingsRep()->DisplayInfo().ShowComments();
    report(std::string("comments shown changed ") + (before != after ? "yes" : "no"));
    // The macro is described before CancelRecording, while it is still the one in recording.
    const Kymar::Macro* recorded = controller->MacroInRecording();
    report("display steps " + (recorded ? DescribeSteps(*recorded) : std::string("none")));
    controller->CancelRecording();
}

void EditTheMenusOfTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    if (!document || !document->GetDocDataInfo()) {
        report("no document");
        return;
    }
    // Selects a list entry by its exact text, searching from the top (-1). LB_SETCURSEL sends no
    // notification, so LBN_SELCHANGE is sent by hand. A text that is not found gives -1, which
    // clears the selection and returns false.
    auto choose = [](HWND dialog, int list, const char16_t* text) {
        HWND control = GetDlgItem(dialog, list);
        const LRESULT at = SendMessage(control, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text));
        SendMessage(control, LB_SETCURSEL, WPARAM(at), 0);
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(list, LBN_SELCHANGE), LPARAM(control));
        return at >= 0;
    };
    using Editor = Kymar::EditMenuDialog;
    AnswerWhenShown answer(u"Edit Menus", [&](HWND dialog) {
        auto* editor = dynamic_cast<Editor*>(TWindow::FromHandle(dialog));
        // The menu is chosen first because the items list follows it; a failed step skips the ones
        // after it.
        const bool found = editor && choose(dialog, Editor::kMenus, u"Commands") &&
                           choose(dialog, Editor::kItems, u"Add Comment");
        report(std::string("editor found the item ") + (found ? "yes" : "no"));
        if (found) {
            // Add Comment gets Ctrl+Shift+K; Find Next leaves the menu.
            editor->SetEditedKey(KeyCombination('K', KeyCombination::kVirtualKey | KeyCombination::kControl |
                                                          KeyCombination::kShift));
            SendMessage(dialog, WM_COMMAND, Editor::kSet, 0);
            // The list is clicked only when Find Next was found, so that a missing entry does not
            // change some other item.
            if (choose(dialog, Editor::kItems, u"Find Next"))
                editor->ListClicked(editor->ItemsList(), 5);
            // Read before OK, while the dialog and its editor object are still there.
            report("editor changes " + std::to_string(editor->Changes().size()));
        }
        // Sent even when the item was not found; otherwise the dialog would stay open and the
        // command below would not return.
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo())->DoCommand(Kymar::DocCommandIds::kMenuPreferences);
    report(std::string("editor answered ") + (answer.Answered() ? "yes" : "no"));
    // Counted after the dialog has closed, so this shows what reached the document's settings,
    // whereas the earlier count shows what the editor held.
    if (Kymar::KymarSettingsRep* settings = document->GetSettingsRep())
        report("menu settings " + std::to_string(settings->MenuOverrides().Size()));
}
