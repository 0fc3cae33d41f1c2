// A stimulus in the running program: the first document's stimulator is set to pulses
// through its settings object and the parameter messages its panel sends, a run is started
// with the recording window's sampling control, the amplitude is changed and a burst fired
// during it, the run is stopped, and the simulated unit tells what its output and pulse
// source were sent. The child's side of the program test.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/documents/manager/KymarDocMan.h"
#include "app/documents/recording/KymarDocument.h"
#include "app/documents/settings/SettingsRep.h"
#include "app/recording_window/panes/SamplingControlPane.h"
#include "app/recording_window/view/KymarWindowView.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "app/shell/tests/ProgramWindows.h"
#include "app/shell/tests/ProgramFakes.h"
#include "app/shell/tests/ProgramUnits.h"
#include "framework/client/messages/ChannelMessages.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/UiTesting.h"
#include "platform/ui/docview/DocManager.h"

namespace {

// The panel's change of one parameter.
void SendParameter(Stimulator& stimulator, uint32_t id, double value)
{
    Kel::COMPtr<IMessage> message(
        new KelDravex::SetParamMessage(id, StimIds::kParameterMessageFlags, StimIds::kParameterWord, 0, value));
    stimulator.DispatchKelMessage(message.get());
}

std::string Values(const std::vector<int64_t>& values)
{
    std::string text;
    for (int64_t value : values)
        text += " " + std::to_string(value);
    return text;
}

void RunTheStimulus(const std::function<void(const std::string&)>& report)
{
    Kymar::DKymarDocument* document = FirstRecording();
    Kymar::KymarWindowView* window = document ? RecordingWindowOf(*document) : nullptr;
    Kymar::KymarSettingsRep* rep = document ? document->GetSettingsRep() : nullptr;
    ProxyTorvel* proxy = rep ? Kymar::UnitSettingsProxy(rep->UnitSettings()) : nullptr;
    if (!window || !proxy) {
        report(std::string("no recording window on the unit: window ") + (window ? "yes" : "no"));
        return;
    }
    DXSettings& settings = proxy->SettingsForWrite();
    for (int32_t i = 2; i < settings.GetNumChannels(); ++i)
        settings.GetChannelSetupForWrite(i).On = false;

    // The document's stimulator, as its dialog and panel reach it.
    Kel::COMPtr<IUnknown> object;
    proxy->GetSettingsObject(ProxyTorvel::kStimulatorSettingsId, 0, object.ClearForOutput());
    auto* stimulator = dynamic_cast<Stimulator*>(object.get());
    report(std::string("stimulator ") + (stimulator ? "yes" : "no"));
    if (!stimulator)
        return;
    stimulator->SetKind(Stimulator::kPulse);
    stimulator->SetPulseRepeatMode(Stimulator::kContinuous);
    stimulator->SetOn(true);
    stimulator->SetFrequency(20, 0);
    SendParameter(*stimulator, StimIds::kPulseWidth, 0.001);
    SendParameter(*stimulator, StimIds::kBaseline, 0.5);
    SendParameter(*stimulator, StimIds::kAmplitude, 2.0);
    report("stimulator pulses on " + std::string(stimulator->IsOutputOff() ? "no" : "yes") + " base counts " +
           std::to_string(stimulator->LevelToCounts(0.5)) + " amplitude counts " +
           std::to_string(stimulator->LevelToCounts(2.0)));

    StreamingUsbUnit().nodes->ClearLog();
    ClickStartStop(*window);
    const bool started = PumpUntil([&] { return window->WindowDocument().IsUnitSampling(); },
                                      std::chrono::milliseconds(1000));
    report(std::string("sampling ") + (started ? "on" : "off"));
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    // During the run: a lower amplitude from the panel, then one burst.
    SendParameter(*stimulator, StimIds::kAmplitude, 1.0);
    stimulator->FireBurst();
    report("stimulator during the run amplitude counts " + std::to_string(stimulator->LevelToCounts(1.0)));
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    ClickStartStop(*window);
    const bool stopped = PumpUntil([&] { return !window->WindowDocument().IsSampling(); },
                                      std::chrono::milliseconds(3000));
    report(std::string("stopped ") + (stopped ? "yes" : "no"));

    // What the unit was sent, in order: the pulse source's programme, the output sampler's
    // streams, the start, and the output's values.
    for (const SimulatedNodes::Request& request : StreamingUsbUnit().nodes->Log()) {
        const bool pulses = request.classCode == "TPul";
        const bool streams = request.classCode == "TOwS" && (request.selector == 2502 || request.selector == 2503);
        const bool start = request.classCode == "TInS" && (request.selector == 2304 || request.selector == 2350);
        const bool value = request.classCode == "TStO" && request.selector == 2500;
        if (pulses || streams || start || value)
            report("unit got " + request.classCode + " " + std::to_string(request.selector) + Values(request.values));
    }
    AnswerClosingBoxesNo(report);
}

} // namespace

// Once the program has made its first document: the stimulus run, then the program closes.
void StimulateThroughTheFirstRecordingWindow(const std::function<void(const std::string&)>& report)
{
    static DeferredScenario* run = nullptr;
    if (!run)
        run = new DeferredScenario([report] { RunTheStimulus(report); });
}
