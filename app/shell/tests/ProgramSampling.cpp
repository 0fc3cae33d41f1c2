// A sampling run in the running program: the start-up scan's simulated unit streams two
// channels at 1 kHz in real time, the first document's recording window starts a run with its
// sampling control and stops it again, and the recording is compared with what the unit sent. What the program
// test of sampling runs inside the program.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/data/recording/KymarMemData.h"
#include "app/documents/manager/DocManFace.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/recording_window/panes/SamplingControlPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "app/shell/tests/ProgramWindows.h"
#include "app/shell/tests/ProgramFakes.h"
#include "app/shell/tests/ProgramUnits.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/unit/TriggerSetup.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "platform/ui/Application.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/docview/DocManager.h"

namespace {

// Joins the channel's raw samples from all segments, in segment order. Segments that lack the
// channel or its raw block are passed over, so the result can be shorter than the recording's tick
// count.
std::vector<int16_t> RawSamples(Kymar::KymarMemData& data, size_t channel)
{
    std::vector<int16_t> values;
    for (const Kymar::AllChanRef& segment : data.Segments()) {
        if (!segment || channel >= segment->Count() || !segment->At(channel) || !segment->At(channel)->m_rawBlock)
            continue;
        void* first = nullptr;
        void* last = nullptr;
        // The span is half open: last points one past the final sample, as insert expects. A null
        // first means there is nothing to copy.
        segment->At(channel)->m_rawBlock->GetSampleSpan(&first, &last);
        if (first)
            values.insert(values.end(), static_cast<int16_t*>(first), static_cast<int16_t*>(last));
    }
    return values;
}

} // namespace

namespace {

// Declared ahead because the public function below hands it to the deferred scenario before its
// definition.
void RunTheScenario(const std::function<void(const std::string&)>& report);

} // namespace

// The static pointer makes the scenario start once per program run; later calls do nothing, and
// their report is not used. The lambda copies report, so it doesn't depend on the caller's object
// still being there when it runs.
void SampleThroughTheFirstRecordingWindow(const std::function<void(const std::string&)>& report)
{
    static DeferredScenario* run = nullptr;
    if (!run)
        run = new DeferredScenario([report] { RunTheScenario(report); });
}

namespace {

void RunTheScenario(const std::function<void(const std::string&)>& report)
{
    Kymar::DKymarDocument* document = FirstRecording();
    Kymar::KymarWindowView* window = document ? RecordingWindowOf(*document) : nullptr;
    // The window is null whenever the document is, so the first test also covers the document
    // before it is dereferenced. The report tells which of the two was missing.
    if (!window || !document->GetMemData()) {
        report(std::string("no recording window: document ") + (document ? "yes" : "no") + " window " +
               (window ? "yes" : "no") + " views " + std::to_string(document ? document->GetViews().size() : 0));
        return;
    }
    Kymar::KymarSettingsRep* rep = document->GetSettingsRep();
    // This can be null, so each later use tests it first; the run itself is started through the
    // window and not through the proxy.
    ProxyTorvel* proxy = rep ? Kymar::UnitSettingsProxy(rep->UnitSettings()) : nullptr;
    report(std::string("document on the unit ") + (proxy && proxy->IsHardwareBacked() ? "yes" : "no") + " proxy " +
           (proxy ? "yes" : "no") + " units " + std::to_string(Kymar::ProgramUnitCount()) + " controller " +
           (proxy && proxy->Hardware().Controller() ? "yes" : "no") + " drives " +
           (proxy && proxy->MayDriveHardware() ? "yes" : "no"));
    report(std::string("can sample ") + (window->WindowDocument().CanSampleNow() ? "yes" : "no"));
    if (proxy) {
        // The run records two channels at 1 kHz: the document's others are turned off.
        DXSettings& settings = proxy->SettingsForWrite();
        // Indexes 0 and 1 keep the setting they had, and those from 2 up are turned off: with 8
        // channels, 2 to 7. This has to precede the start click for the run to use it.
        for (int32_t i = 2; i < settings.GetNumChannels(); ++i)
            settings.GetChannelSetupForWrite(i).On = false;
        // Counted from the settings after the change. The loop above turns nothing on, so the
        // count is 2 only if both first channels were on already.
        int on = 0;
        for (int32_t i = 0; i < settings.GetNumChannels(); ++i)
            on += settings.GetChannelSetup(i).On ? 1 : 0;
        report("settings channels " + std::to_string(settings.GetNumChannels()) + " on " + std::to_string(on) +
               " owner " + (proxy->IsOwner() ? "yes" : "no"));
        const TriggerSetup& trigger = settings.GetTriggerSetup();
        report("trigger source " + std::to_string(trigger.source) + " start " + std::to_string(trigger.startMode) +
               " stop " + std::to_string(trigger.stopMode) + " after " + std::to_string(trigger.StopSeconds()) +
               " timed " + (trigger.UserTriggerOnly ? "yes" : "no"));
    }

    Kymar::KymarMemData& data = *document->GetMemData();
    ClickStartStop(*window);
    // Messages are pumped while waiting, and the result is false if the unit hasn't begun within
    // 500 ms. The steps below still run then, so the reports show how far it got.
    const bool started = PumpUntil([&] { return window->WindowDocument().IsUnitSampling(); },
                                   std::chrono::milliseconds(500));
    report(std::string("sampling ") + (started ? "on" : "off"));
    if (proxy && proxy->Hardware().Controller()) {
        DXGlobal& unit = proxy->Hardware().Controller()->Global();
        std::string states;
        // Each channel adds "r" if it is recording or "-" if not, followed by its sample interval.
        // Indexes without a channel are left out.
        for (int32_t i = 0; i < unit.GetInChannelCount(); ++i)
            if (DXInChannel* channel = unit.GetInChannel(i))
                states += std::string(channel->IsRecording() ? "r" : "-") + std::to_string(channel->SampleInterval()) + " ";
        report("unit channels " + states + " owner " + (proxy->IsOwner() ? "yes" : "no"));
    }
    if (started) {
        // Asked only after a start that was seen, as the running channels mean something only
        // during a run.
        const auto channels = StreamingUsbUnit().streaming->RunChannels();
        report("unit runs " + std::to_string(channels.size()) + " channels");
    }
    // Within 2 s the live window has moved on and shows the run.
    int32_t liveAtStart = -1;
    data.GetTotalTicks(&liveAtStart);
    const bool advanced = PumpUntil(
        [&] {
            int32_t ticks = 0;
            data.GetTotalTicks(&ticks);
            // Both must hold in the same check. At 1 kHz, 200 ticks are 0.2 s of data, which
            // leaves ample room within the 2 s allowed.
            return window->IsSamplingShown() && ticks > liveAtStart + 200;
        },
        std::chrono::milliseconds(2000));
    report(std::string("live window advanced ") + (advanced ? "yes" : "no"));
    report(std::string("indicator ") + (window->IsSamplingShown() ? "on" : "off"));

    // The same control that started the run now ends it. The wait asks the document for its own
    // sampling state and allows 3 s.
    ClickStartStop(*window);
    const bool stopped = PumpUntil([&] { return !window->WindowDocument().IsSampling(); },
                                   std::chrono::milliseconds(3000));
    report(std::string("stopped ") + (stopped ? "yes" : "no"));
    report(std::string("indicator after stop ") + (window->IsSamplingShown() ? "on" : "off"));

    int32_t total = 0;
    data.GetTotalTicks(&total);
    // The exact length depends on timing and differs between runs, so above 200 ticks just "many"
    // is told; a shorter recording gives its number.
    report("recorded ticks " + std::string(total > 200 ? "many" : std::to_string(total)));
    // Each channel holds the unit's samples in order, from one common first index.
    for (size_t c = 0; c < 2; ++c) {
        const std::vector<int16_t> values = RawSamples(data, c);
        // Finds which of the unit's samples came first by trying indexes 0 to 63 and keeping the
        // lowest that matches. No match, or no values, leaves -1. The unit counts channels from 1,
        // hence c + 1.
        int64_t offset = -1;
        for (int64_t o = 0; o < 64 && offset < 0 && !values.empty(); ++o)
            if (values[0] == SimulatedSampling::DefaultSample(static_cast<int16_t>(c + 1), static_cast<uint64_t>(o)))
                offset = o;
        // The length must equal the recording's ticks, so a channel with missing samples fails
        // even when the rest is in order. With an offset of 5, values[10] must be the unit's
        // sample 15; the loop stops at the first difference.
        bool inOrder = offset >= 0 && values.size() == static_cast<size_t>(total);
        for (size_t k = 0; inOrder && k < values.size(); ++k)
            inOrder = values[k] == SimulatedSampling::DefaultSample(static_cast<int16_t>(c + 1),
                                                                    static_cast<uint64_t>(offset) + k);
        report("channel " + std::to_string(c + 1) + " holds the unit's samples " + (inOrder ? "yes" : "no") +
               " from " + std::to_string(offset) + " count " + std::to_string(values.size()));
    }
    // Comes last, as the recording now holds unsaved samples and closing the program would ask
    // about them.
    AnswerClosingBoxesNo(report);
}

} // namespace
