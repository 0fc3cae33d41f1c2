// A macro's start-sampling step in the running program: while a macro records, the first
// document's recording window's Start is answered in the start-sampling dialog with a fixed
// time, the step is recorded without sampling, and playing the macro samples the start-up
// scan's simulated unit for that time. What the program test of the step runs inside the
// program.
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/datainfo/DocDataInfo.h"
#include "app/documents/manager/DocManFace.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/DocumentServices.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/DocumentCommandIds.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/macros/controller/MacroController.h"
#include "app/macros/dialogs/MacroStepDialogs.h"
#include "app/recording_window/panes/SamplingControlPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/program/MacroParts.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "app/shell/tests/ProgramWindows.h"
#include "app/shell/tests/ProgramFakes.h"
#include "app/shell/tests/ProgramUnits.h"
#include "framework/client/messages/ChannelMessages.h"
#include "framework/quon/fwmessages/Macro.h"
#include "platform/com/CodePage.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/docview/DocManager.h"

namespace {

using StepClock = std::chrono::steady_clock;

// The recorded steps that are start-sampling steps, as text.
std::vector<std::string> SamplingSteps(IMessageContainer* steps)
{
    std::vector<std::string> found;
    Kel::COMPtr<IEnumMessages> each;
    // A missing container, a failed call or a null enumerator all give an empty list, so the
    // caller then prints no step lines.
    if (!steps || FAILED(steps->EnumMessages(each.ClearForOutput())) || !each)
        return found;
    IMessage* next = nullptr;
    ULONG fetched = 0;
    // Each turn fetches one message, and the loop ends at the first result that is not S_OK.
    // Attach takes over the reference that came with the message, so it is released at the end of
    // the turn whatever its type.
    while (each->Next(1, &next, &fetched) == S_OK && next) {
        Kel::COMPtr<IMessage> step;
        step.Attach(next);
        // Steps of other types are skipped, so this list can be shorter than the step count
        // reported beside it. Mode 0, 1.5 s and a set flag give "mode 0 seconds 1.500000 wait
        // yes": std::to_string writes six decimals, and the program test compares the whole text.
        if (auto* start = dynamic_cast<KelDravex::StartSamplingMsg*>(step.get()))
            found.push_back("mode " + std::to_string(start->Data().mode) + " seconds " +
                            std::to_string(start->Data().time.GetSeconds()) + " wait " +
                            (start->Data().flag ? "yes" : "no"));
    }
    return found;
}

void RunTheSamplingStep(const std::function<void(const std::string&)>& report);

void RunTheSamplingStep(const std::function<void(const std::string&)>& report)
{
    Kymar::DKymarDocument* document = FirstRecording();
    Kymar::KymarWindowView* window = document ? RecordingWindowOf(*document) : nullptr;
    Kymar::MacroController* controller = document ? Kymar::ProgramMacroControllerOf(*document) : nullptr;
    auto* dataInfo = document ? static_cast<Kymar::DocDataInfo*>(document->GetDocDataInfo()) : nullptr;
    // Without a document the window is null too, so the test stops before document is dereferenced
    // for its data.
    if (!window || !controller || !dataInfo || !document->GetMemData()) {
        report("no recording window");
        return;
    }
    // Two channels are sampled: the document's others are turned off.
    Kymar::KymarSettingsRep* rep = document->GetSettingsRep();
    ProxyTorvel* proxy = rep ? Kymar::UnitSettingsProxy(rep->UnitSettings()) : nullptr;
    if (proxy) {
        DXSettings& settings = proxy->SettingsForWrite();
        // Indexes count from 0, so with eight channels 2 to 7 go off, while 0 and 1 keep the state
        // they had.
        for (int32_t i = 2; i < settings.GetNumChannels(); ++i)
            settings.GetChannelSetupForWrite(i).On = false;
    }

    // Recording has to be on before Start is clicked: in this state Start leads to the dialog and
    // a recorded step instead of a run.
    dataInfo->DoCommand(Kymar::DocCommandIds::kMacroRecording);
    report(std::string("recording ") + (controller->IsRecording() ? "yes" : "no"));
    using D = Kymar::StartSamplingDialog;
    // Set up before the click, because the dialog is answered while ClickStartStop is still at
    // work; Answered is read straight after it.
    AnswerWhenShown answer(u"Start Sampling", [&](HWND dialog) {
        HWND mode = GetDlgItem(dialog, D::kStopMode);
        // The preset is read before anything is changed, so the line shows what the dialog itself
        // offers.
        report("preset " + Utf16ToUtf8(GetWindowText(mode)) + " " + Utf16ToUtf8(GetWindowText(GetDlgItem(dialog, D::kHours))) +
               " h " + Utf16ToUtf8(GetWindowText(GetDlgItem(dialog, D::kMinutes))) + " min " +
               Utf16ToUtf8(GetWindowText(GetDlgItem(dialog, D::kSeconds))) + " s");
        // A fixed time of 1.5 s, the macro waiting for its end.
        SendMessage(mode, CB_SETCURSEL, 1, 0);
        // CB_SETCURSEL does not notify the parent window, so the selection change is sent by hand
        // for the dialog to take note of it.
        SendMessage(dialog, WM_COMMAND, MAKEWPARAM(D::kStopMode, CBN_SELCHANGE), LPARAM(mode));
        // Hours and minutes keep their preset of 0, which makes the whole time 1.5 s.
        SetWindowText(GetDlgItem(dialog, D::kSeconds), u"1.500");
        SendMessage(dialog, WM_COMMAND, IDOK, 0);
    });
    ClickStartStop(*window);
    report(std::string("answered ") + (answer.Answered() ? "yes" : "no"));
    // The condition is never true, so messages are pumped for the full 200 ms; a run started by
    // mistake has time to show before the next line looks for it.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    report(std::string("sampling while recording ") + (window->WindowDocument().IsSampling() ? "yes" : "no"));
    const Kymar::Macro* recorded = controller->MacroInRecording();
    // The smart pointer holds the container on its own, so the steps can still be played after
    // CancelRecording, when recorded is no longer used.
    Kel::COMPtr<IMessageContainer> steps = recorded ? recorded->Container() : Kel::COMPtr<IMessageContainer>();
    report("steps " + std::to_string(recorded ? recorded->GetStepCount() : 0));
    for (const std::string& step : SamplingSteps(steps.get()))
        report("step " + step);
    // Cancelled ahead of the check below, so that recording is ended on the early return too.
    controller->CancelRecording();
    if (!steps)
        return;

    // Played, the step samples the unit for the time and the macro waits for its end.
    Kymar::KymarMemData& data = *document->GetMemData();
    // The tick total covers the whole document, so the count before playing is taken off at the
    // end to leave this run's share.
    int32_t ticksBefore = 0;
    data.GetTotalTicks(&ticksBefore);
    const auto began = StepClock::now();
    // The call returns while the macro is still playing; its steps go on as the waits below pump
    // messages.
    Kymar::DocServices().PlayMacro(steps.get(), document->GetIDocument(), 0);
    const bool started = PumpUntil([&] { return window->WindowDocument().IsUnitSampling(); },
                                             std::chrono::milliseconds(1000));
    report(std::string("played sampling ") + (started ? "on" : "off"));
    report(std::string("playing while sampling ") + (Kymar::DocServices().IsMacroPlaying() ? "yes" : "no"));
    // Both must be over: the sampling and the macro that waits for it. On a timeout the elapsed
    // time is at least 6 s, so the next check prints the seconds instead of "yes".
    const bool ended = PumpUntil(
        [&] { return !window->WindowDocument().IsSampling() && !Kymar::DocServices().IsMacroPlaying(); },
        std::chrono::milliseconds(6000));
    const double seconds = std::chrono::duration<double>(StepClock::now() - began).count();
    report(std::string("stopped by itself ") + (ended ? "yes" : "no"));
    // The limits are wide because the time includes the start of the run and the pumping. 1.7 s
    // gives "yes"; 0.3 s gives "0.300000", so a failing test shows the measured value.
    report(std::string("took the fixed time ") + (seconds >= 1.4 && seconds < 5 ? "yes" : std::to_string(seconds)));
    int32_t ticks = 0;
    data.GetTotalTicks(&ticks);
    // 1.5 s at 1 kHz, give or take the run's start and end.
    const int32_t sampled = ticks - ticksBefore;
    report(std::string("sampled about the time ") +
           (sampled >= 1200 && sampled <= 2500 ? "yes" : std::to_string(sampled)));
    AnswerClosingBoxesNo(report);
}

} // namespace

void RecordAndPlayASamplingStep(const std::function<void(const std::string&)>& report)
{
    // Only the first call makes a scenario; later calls do nothing, even with another report. The
    // lambda keeps its own copy of report because the scenario outlives this call, and the object
    // stays until the process ends.
    static DeferredScenario* run = nullptr;
    if (!run)
        run = new DeferredScenario([report] { RunTheSamplingStep(report); });
}
