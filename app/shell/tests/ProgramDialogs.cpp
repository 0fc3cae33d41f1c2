// The find dialog and the wait step's dialog opened by the recording's own commands and
// answered as a user would: what the program test of these dialogs runs inside the program.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/data/recording/KymarMemData.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentCommandIds.h"
#include "app/editing/dialogs/FindDialog.h"
#include "app/editing/find/FindRequest.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/dialogs/MacroStepDialogs.h"
#include "app/macros/dialogs/RepeatSelectEveryDlg.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/tests/ProgramFakes.h"
#include "app/shell/tests/ProgramWindows.h"
#include "framework/quon/fwmessages/Macro.h"
#include "platform/com/CodePage.h"
#include "platform/ui/Window.h"

namespace {

// Selects an entry as a click would. A list box sends its parent no LBN_SELCHANGE after
// LB_SETCURSEL, so the notification is sent by hand; without it the dialog would not be told of
// the new choice.
void Choose(HWND dialog, int list, int index)
{
    HWND control = GetDlgItem(dialog, list);
    SendMessage(control, LB_SETCURSEL, WPARAM(index), 0);
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(list, LBN_SELCHANGE), LPARAM(control));
}

// Returns the first index from start on whose value is above level after an earlier one was not,
// or -1. With level 3, {5, 1, 5} gives 2: the leading 5 does not count, the 1 arms the search and
// the next 5 is the hit. {5, 5} gives -1.
int64_t RiseAbove(const std::vector<float>& values, int64_t start, double level)
{
    bool armed = false;
    for (int64_t i = start; i < int64_t(values.size()); ++i) {
        // A NaN compares false, so it counts as not above and arms the search.
        const bool above = double(values[size_t(i)]) > level;
        if (!armed)
            armed = !above;
        else if (above)
            return i;
    }
    return -1;
}

} // namespace

// Works out from the data the tick where the value first rises above a level, then has the real
// dialog search for the same level. The "expected" and "selection at" lines are meant to be
// compared.
void FindThroughTheDialogInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    if (!document || !document->GetMemData() || !document->GetDocDataInfo()) {
        report("no document");
        return;
    }
    constexpr int32_t kChannel = 1;
    Kymar::KymarMemData& data = *document->GetMemData();
    int32_t total = 0;
    data.GetTotalTicks(&total);
    std::vector<float> values;
    for (int32_t tick = 0; tick < total; ++tick) {
        uint32_t position = 0;
        // Starts at 0 for each tick, and one entry is pushed per tick whatever the calls return,
        // so an index in values is also a tick number.
        float value = 0;
        data.TickToPosition(uint32_t(tick), &position);
        data.GetValueFloat(kAutomaticDataFlags, position, kChannel, nullptr, &value);
        values.push_back(value);
    }
    // For an empty range minmax_element returns the end iterator, which must not be dereferenced
    // below.
    if (values.empty()) {
        report("no values");
        return;
    }
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    double scaling[2] = {1, 0};
    data.GetUnitsScaling(0xC0002000, 0, kChannel, scaling);
    // Halfway between the extremes plus 0.25 in raw values, then converted to units as (raw +
    // scaling[1]) * scaling[0]. With extremes 0 and 10 and scaling {2, 1}, that is (5 + 0.25 + 1)
    // * 2 = 12.5.
    const double level = ((double(*low) + double(*high)) / 2 + 0.25 + scaling[1]) * scaling[0];
    const std::string levelText = std::to_string(level);
    // Works the raw level back from the typed text, because to_string keeps six decimals and the
    // float rounds again. In the example above, 12.5 / 2 - 1 gives 5.25.
    const double usedRaw = double(float(std::stod(levelText))) / scaling[0] - scaling[1];
    report("expected " + std::to_string(RiseAbove(values, 0, usedRaw)));
    report(std::string("request before ") + (Kymar::HasFindRequest(*document) ? "yes" : "no"));

    IAutoKymarSelection* selection = document->GetDocumentSelection();
    selection->Clear();
    selection->SetRange(0, 0);
    const ChannelExtent extent{32000.0, -32000.0};
    selection->SelectChannel(kChannel, &extent);

    using Ids = Kymar::KymarFindDialog;
    // Set up before the command, because Answered() is read as soon as DoCommand returns. The
    // lambda refers to levelText and report, which are declared earlier and so outlive it.
    AnswerWhenShown answer(u"Find", [&](HWND dialog) {
        report("dialog channel " + Utf16ToUtf8(GetWindowText(GetDlgItem(dialog, Ids::kChannel))));
        report("dialog criterion " +
               std::to_string(SendMessage(GetDlgItem(dialog, Ids::kCategory), LB_GETCURSEL, 0, 0)) + " " +
               std::to_string(SendMessage(GetDlgItem(dialog, Ids::kCriterion), LB_GETCURSEL, 0, 0)));
        // Data above a level, on channel 1 (after the current-channel entry), found at the left edge.
        Choose(dialog, Ids::kCategory, 1);
        // SendMessage returns only once the dialog has handled the message, so the category change
        // is complete before this index is set.
        Choose(dialog, Ids::kCriterion, 2);
        SendMessage(GetDlgItem(dialog, Ids::kChannel), CB_SETCURSEL, 1 + kChannel, 0);
        // Widening char by char is enough here, since to_string yields plain ASCII. It is the same
        // text that usedRaw was computed from.
        SetWindowText(GetDlgItem(dialog, 1008), std::u16string(levelText.begin(), levelText.end()).c_str());
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo())->DoCommand(Kymar::DocCommandIds::kFind);
    report(std::string("answered ") + (answer.Answered() ? "yes" : "no"));
    report(std::string("request after ") + (Kymar::HasFindRequest(*document) ? "yes" : "no"));
    if (Kel::COMPtr<Kymar::FindDlgMessage> stored = Kymar::StoredFindRequest(*document))
        report("stored channel " + std::to_string(stored->channel));
    ULONG start = 0, end = 0;
    selection->GetRange(&start, &end);
    int32_t tick = -1;
    // Turns the position back into a tick, the measure RiseAbove counted in. The preset -1 remains
    // if the call writes nothing.
    data.PositionToTick(start, &tick);
    report("selection at " + std::to_string(tick));
}

// Starts a macro recording, adds two steps through their dialogs and reads the unfinished macro
// after each. The early return comes before recording starts, so it leaves nothing to cancel.
void RecordAWaitStepInTheRecording(const std::u16string& title, std::function<void(const std::string&)> report)
{
    Kymar::DKymarDocument* document = OpenRecording(title);
    Kymar::MacroController* controller = document ? Kymar::ProgramMacroControllerOf(*document) : nullptr;
    if (!document || !document->GetDocDataInfo() || !controller) {
        report("no document");
        return;
    }
    static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo())->DoCommand(Kymar::DocCommandIds::kMacroRecording);
    report(std::string("recording ") + (controller->IsRecording() ? "yes" : "no"));
    AnswerWhenShown answer(u"Wait Step", [&](HWND dialog) {
        SetWindowText(GetDlgItem(dialog, Kymar::MacroWaitDlg::kSeconds), u"3");
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo())->DoCommand(Kymar::DocCommandIds::kWaitStep);
    report(std::string("answered ") + (answer.Answered() ? "yes" : "no"));
    const Kymar::Macro* recorded = controller->MacroInRecording();
    report("steps " + std::to_string(recorded ? recorded->GetStepCount() : 0));
    // The step is looked into only when it is the sole one, so the first message fetched must be
    // it.
    if (recorded && recorded->GetStepCount() == 1) {
        Kel::COMPtr<IMessage> step;
        Kel::COMPtr<IMessageContainer> steps = recorded->Container();
        Kel::COMPtr<IEnumMessages> each;
        ULONG fetched = 0;
        IMessage* first = nullptr;
        if (steps && SUCCEEDED(steps->EnumMessages(each.ClearForOutput())) && each &&
            each->Next(1, &first, &fetched) == S_OK && first) {
            // Next hands over a reference with the pointer; Attach takes it without adding
            // another, so the step is released once.
            step.Attach(first);
            if (auto* wait = dynamic_cast<MacroWaitMsg*>(step.get()))
                report("wait mode " + std::to_string(wait->Data().mode) + " seconds " +
                       std::to_string(int(wait->Data().time.GetSeconds())));
        }
    }
    // The repeat-select-every block by comment, as the macro command opens its dialog.
    AnswerWhenShown repeat(u"Repeat Select Every", [&](HWND dialog) {
        HWND kind = GetDlgItem(dialog, Kymar::RepeatSelectEveryDlgImp::kKind);
        SendMessage(kind, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL raises no CBN_SELCHANGE by itself, so the dialog is told by hand, as in
        // Choose.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(Kymar::RepeatSelectEveryDlgImp::kKind, CBN_SELCHANGE), LPARAM(kind));
        // Read after the notification was handled, so this is the button's caption for the new
        // kind.
        report("repeat dialog ok " + Utf16ToUtf8(GetWindowText(GetDlgItem(dialog, IDOK))));
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo())->DoCommand(Kymar::DocCommandIds::kRepeatSelectEvery);
    report(std::string("repeat answered ") + (repeat.Answered() ? "yes" : "no"));
    // Asked for again after the second command instead of relying on the earlier pointer.
    recorded = controller->MacroInRecording();
    report("steps then " + std::to_string(recorded ? recorded->GetStepCount() : 0));
    if (recorded) {
        Kel::COMPtr<IMessageContainer> steps = recorded->Container();
        Kel::COMPtr<IEnumMessages> each;
        if (steps && SUCCEEDED(steps->EnumMessages(each.ClearForOutput())) && each) {
            IMessage* next = nullptr;
            ULONG fetched = 0;
            while (each->Next(1, &next, &fetched) == S_OK && next) {
                Kel::COMPtr<IMessage> step;
                step.Attach(next);
                // Other steps, such as the wait step, fail the cast and are passed over without a
                // line.
                if (auto* block = dynamic_cast<RepeatSelectIntervalMsg*>(step.get()))
                    report("block search kind " + std::to_string(block->Data().SearchKind));
            }
        }
    }
    // Comes last because the reports above read the macro while it is still being recorded.
    controller->CancelRecording();
}
