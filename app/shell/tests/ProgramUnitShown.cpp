// What the running program shows of the units its start-up scan finds, beyond the scan
// itself: a second unit on the SCSI transport, the front ends in the configuration report.
// The child's side of the program tests; only the devices are simulated.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/acquisition_ui/proxy/DravexClass.h"
#include "app/acquisition_ui/proxy/ProxyTorvel.h"
#include "app/documents/settings/SettingsServices.h"
#include "app/shell/AppCommands.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ShowConfigDlg.h"
#include "app/shell/program/UnitSettingsParts.h"
#include "base/number/NumberText.h"
#include "base/zxml/ZXML.h"
#include "framework/interfaces/IEnumValues.h"
#include "framework/quon/fwmessages/FrameworkMessages.h"
#include "hardware/frontends/settings/DXSettings.h"
#include "hardware/frontends/settings/Setups.h"
#include "hardware/frontends/stimulator/Stimulator.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/trigger/StandardTrigger.h"
#include "hardware/driver/sampling/DataHandler.h"
#include "hardware/driver/signalpath/DataStreamTransfer.h"
#include "hardware/driver/live/TVRingBuffer.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/BootFirmware.h"
#include "hardware/driver/testing/EnablerImageWriter.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/testing/FakeScsiPorts.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/driver/model/DXChannel.h"
#include "hardware/unit/DXGlobal.h"
#include "platform/com/CodePage.h"
#include "platform/device/scsi/ScsiPorts.h"
#include "platform/kernel/ModulePath.h"
#include "platform/storage/Storage.h"

void PrepareSimulatedUsbUnit();

namespace {

void SplitLines(const std::string& prefix, std::u16string_view text, const std::function<void(const std::string&)>& report)
{
    std::string line;
    for (const char16_t ch : text) {
        if (ch == u'\r')
            continue;
        if (ch != u'\n') {
            line += ch < 0x80 ? static_cast<char>(ch) : '?';
            continue;
        }
        report(prefix + line);
        line.clear();
    }
    if (!line.empty())
        report(prefix + line);
}

} // namespace

// Besides the unit on USB, a second one behind SCSI host adapter 1 at target 3, reached
// through the program's own SCSI transport and access layer over ports held in memory.
// Adapter 0 lists a device that is not a unit, so it keeps its number.
void PrepareSimulatedUsbAndScsiUnits()
{
    PrepareSimulatedUsbUnit();
    static SimulatedDravex* second = new SimulatedDravex;
    // Nothing on its front-end bus.
    static SimulatedIicChain* chain = new SimulatedIicChain;
    chain->Install(second->unit, second->root->InstanceId());
    second->selectedSlot = [] { return chain->Selected(); };
    static FakeScsiPorts* ports = new FakeScsiPorts;
    const size_t first = ports->AddPort();
    ports->AddDevice(first, 1, "OTHERCO SCANNER ");
    const size_t adapter = ports->AddPort();
    ports->AddDevice(adapter, 3, "KEL     Dravex  ", &second->unit);
    SCSIAccessLayer::Instance().Reset();
    RegisterScsiTransport();
}

// Each section of the configuration report, as the main window's command opens it: "section
// NAME" and then its lines as "NAME| line".
void ReportTheConfigurationSections(const std::function<void(const std::string&)>& report)
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    KymarMDIFrame* frame = application ? application->Frame() : nullptr;
    if (!frame || !application->Commands()) {
        report("no main window");
        return;
    }
    frame->SendMessage(WM_COMMAND, AppCommand::kCmConfigReport);
    application->PumpWaitingMessages();
    auto* dialog = dynamic_cast<ShowConfigDlg*>(application->Commands()->ConfigReport());
    if (!dialog) {
        report("no report dialog");
        return;
    }
    for (int i = 0; i < dialog->Tabs().GetCount(); ++i) {
        std::string name;
        SplitLines("", dialog->Tabs().GetItemText(i), [&name](const std::string& line) { name += line; });
        report("section " + name);
        dialog->Tabs().SetSel(i);
        NMHDR change{dialog->Tabs().GetHandle(), static_cast<UINT_PTR>(kConfigTabs), TCN_SELCHANGE};
        dialog->SendMessage(WM_NOTIFY, kConfigTabs, reinterpret_cast<LPARAM>(&change));
        SplitLines(name + "| ", dialog->Text().GetText(), report);
    }
    dialog->Destroy(IDCANCEL);
    application->PumpWaitingMessages();
}

namespace {

constexpr uint16_t kRestartSelector = 2266;
// An update record the boot firmware takes as it comes.
constexpr uint16_t kPatchSelector = 2901;

BootFirmware* g_bootFirmware = nullptr;

EnablerImageWriter::Record RecordOf(uint16_t selector, std::vector<uint8_t> payload)
{
    EnablerImageWriter::Record record;
    record.selector = selector;
    record.payload = std::move(payload);
    return record;
}

} // namespace

// A newer unit on USB whose firmware still lacks the update, and the program's own firmware
// updater with an enabler in the program's folder: it patches the unit and restarts it, and
// the unit comes back running the update. The unit is made by the program's own unit maker.
void PrepareSimulatedUnitNeedingItsEnabler(bool enablerPresent)
{
    static SimulatedDravex* dravex = new SimulatedDravex;
    static SimulatedIicChain* chain = new SimulatedIicChain;
    chain->Install(dravex->unit, dravex->root->InstanceId());
    dravex->selectedSlot = [] { return chain->Selected(); };
    // Its boot firmware answers the descriptors the set-up reads, and the update records.
    g_bootFirmware = new BootFirmware(dravex->unit);
    g_bootFirmware->SetValue("vROM", 0x01002001);
    g_bootFirmware->SetValue("vPat", 0x01100000);
    EnablerImageWriter image;
    image.Version(0x01120000).VersionKey(0x07FF64DA);
    image.ImageCondition(EnablerImageWriter::Condition::Equals("vROM", 0x01002001));
    image.Block(EnablerImageWriter::Condition::Always(),
                {RecordOf(kPatchSelector, {0x12, 0x34}), RecordOf(kRestartSelector, {})});
    const std::vector<uint8_t> bytes = image.Bytes();
    const std::filesystem::path folder = std::filesystem::path(Utf16ToUtf8(kernel::ProgramFolder())) / "Essential Files";
    std::filesystem::create_directories(folder);
    if (enablerPresent)
        std::ofstream(folder / "Dravex Blue.enabler", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    else
        std::filesystem::remove(folder / "Dravex Blue.enabler");

    UnregisterTransportMaker(Kel::String(u"SCSI"));
    RegisterLoopbackTransport(Kel::String(u"USB"), dravex->unit, TVConnection::kUsbKind,
                              {Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#SIM002#{5d1e}")});
}

// What the unit's boot firmware took, and how often the unit's link was reconnected.
void ReportTheFirmwareUpdate(const std::function<void(const std::string&)>& report)
{
    if (!g_bootFirmware)
        return;
    report("unit restarts " + std::to_string(g_bootFirmware->Restarts()));
    std::string selectors;
    for (const UnitSimulator::Message& record : g_bootFirmware->Records())
        selectors += " " + std::to_string(record.selector);
    report("update records" + selectors);
    CIArray<DXGlobal>& units = mDXGlobals();
    if (units.Count() == 0)
        return;
    auto* link = dynamic_cast<LoopbackConnection*>(units[0]->GetConnection());
    report("link reconnects " + std::to_string(link ? link->Reconnects() : -1));
}

namespace {

constexpr int32_t kIntegralMode = 13;

void ReportTree(const ZXMLElement& element, const std::string& path, const std::function<void(const std::string&)>& report)
{
    std::string line = "tree " + path + element.GetName();
    std::string code;
    if (element.GetAttribute("value-code", code))
        line += " [" + code + "]";
    if (!element.GetText().empty())
        line += ": " + element.GetText();
    report(line);
    for (const ZXMLElement* child : element.GetChildren())
        ReportTree(*child, path + element.GetName() + "/", report);
}

std::string TextUnitShown(const Kel::String& text) { return Utf16ToUtf8(text.View()); }

void ReportSetUp(const std::string& prefix, const DXSettings& settings, const std::function<void(const std::string&)>& report)
{
    report(prefix + " inputs " + std::to_string(settings.GetNumInputSetups()) + " channels " +
           std::to_string(settings.GetNumChannelSetups()) + " outputs " + std::to_string(settings.GetNumOutputSetups()));
    std::string on;
    for (int32_t i = 0; i < settings.GetNumChannelSetups(); ++i)
        if (settings.IsChannelOn(i))
            on += " " + std::to_string(i);
    report(prefix + " on" + on);
    if (settings.GetNumChannelSetups() > 1) {
        const ChannelSetup& channel = settings.GetChannelSetup(1);
        report(prefix + " channel 2 " + TextUnitShown(channel.GetName()) + " mode " + std::to_string(channel.GetInputMode()) +
               " input " + std::to_string(channel.GetSourceInput()));
    }
    const TriggerSetup& trigger = settings.GetTriggerSetup();
    report(prefix + " trigger source " + std::to_string(trigger.source) + " cycles " + std::to_string(trigger.cycleCount));
    Stimulator* stimulator = settings.GetStimulator();
    report(prefix + " stimulator " + (stimulator ? "pulses " + std::to_string(stimulator->GetPulseCount()) : "none"));
}

} // namespace

// The unit settings a new document gets on the found unit: the set-up per input, channel and
// output with its trigger and stimulator; a user's change as the channel messages of one
// step; the set-up saved with the document and read back; its settings tree, described by
// the found unit's own options.
void ReportTheDocumentsUnitSetUp(const std::function<void(const std::string&)>& report)
{
    Kymar::SettingsServices& services = Kymar::Services();
    std::unique_ptr<Kymar::UnitSettingsObject> made = services.NewUnitSettings(services.PlaceholderUnit());
    ProxyTorvel* proxy = Kymar::UnitSettingsProxy(made.get());
    if (!proxy) {
        report("no document proxy");
        return;
    }
    ReportSetUp("new", proxy->Settings(), report);

    // The user names channel 2, makes it integrate its input and triggers from channel 3 for two
    // cycles, with five pulses of the stimulator.
    const DXSettings before = proxy->Settings();
    DXSettings& settings = proxy->SettingsForWrite();
    ChannelSetup& channel = settings.GetChannelSetupForWrite(1);
    channel.SetName(Kel::String(u"Heart rate"));
    channel.SetInputMode(kIntegralMode);
    TriggerSetup& trigger = settings.GetTriggerSetup();
    trigger.source = 4;
    trigger.cycleCount = 2;
    if (Stimulator* stimulator = settings.GetStimulator())
        stimulator->SetPulseCount(5);
    Kel::COMPtr<Quon::CompositeMessage> step(new Quon::CompositeMessage);
    Kel::COMPtr<IMessageContainer> messages;
    step->QueryInterface(IMessageContainer::iid, messages.ClearForOutputVoid());
    ULONG count = 0;
    if (messages) {
        DXSettings::BuildChangeMessages(before, settings, messages.get());
        messages->GetCount(&count);
    }
    report("change messages " + std::to_string(count));

    ILockBytes* bytes = nullptr;
    CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes);
    Kel::COMPtr<IStorage> storage;
    StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, storage.ClearForOutput());
    bytes->Release();
    report("saved " + std::to_string(static_cast<unsigned>(made->SaveSettingsToStorage(storage))));
    Kel::COMPtr<ProxyTorvel> reader(new ProxyTorvel(&GetDravexClassObject()->Placeholder()));
    report("read " + std::to_string(static_cast<unsigned>(reader->ReadSettings(storage))));
    ReportSetUp("reopened", reader->Settings(), report);

    DXGlobal* unit = proxy->GetGlobal();
    ZXMLElement root;
    root.SetName("Settings");
    proxy->Settings().GetInputSettings().Describe(&root, unit);
    proxy->Settings().GetChannelSettings().Describe(&root, unit);
    if (Stimulator* stimulator = proxy->Settings().GetStimulator())
        stimulator->Describe(&root);
    proxy->Settings().GetTriggerSetup().Describe(&root);
    ReportTree(root, "", report);
}

namespace {

SimulatedDravex* g_recordingUnit = nullptr;

std::string FourChars(uint32_t code)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text += static_cast<char>((code >> shift) & 0xFF);
    return text;
}

// The requests the unit took since its log was cleared, as "class:selector", in order.
std::string RequestsOf(SimulatedDravex& dravex)
{
    std::string text;
    for (const UnitSimulator::Message& request : dravex.unit.Requests())
        text += " " + FourChars(dravex.objects.ClassOf(request.target)) + ":" + std::to_string(request.selector);
    return text;
}

} // namespace

// A unit on USB that nothing needs bringing up, with nothing on its front-end bus, whose
// input sampler streams in real time once a run starts.
void PrepareSimulatedUsbUnitToRecord()
{
    static SimulatedDravex* dravex = new SimulatedDravex;
    static SimulatedIicChain* chain = new SimulatedIicChain;
    g_recordingUnit = dravex;
    chain->Install(dravex->unit, dravex->root->InstanceId());
    dravex->selectedSlot = [] { return chain->Selected(); };
    dravex->streaming->StreamInRealTime(true);
    UnregisterTransportMaker(Kel::String(u"SCSI"));
    RegisterLoopbackTransport(Kel::String(u"USB"), dravex->unit, TVConnection::kUsbKind,
                              {Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#SIM003#{5d1e}")});
    SetUnitMaker([](std::unique_ptr<TVConnection> connection, const Kel::String& name,
                    TSplashWindow* splash) -> std::unique_ptr<DXGlobal> {
        DXGlobalsS::Startup startup;
        startup.updater = &dravex->Updater();
        return std::make_unique<ScannedUnit>(std::move(connection), name, splash, startup);
    });
}

// A run of a new document's settings on the program's unit, driven as the acquisition
// controller will drive it: the settings put on the unit, the run set up and started, the
// live samples of the first channel read through the unit's live face, and the stop.
void ReportARunOfTheDocumentsSettings(const std::function<void(const std::string&)>& report)
{
    Kymar::SettingsServices& services = Kymar::Services();
    std::unique_ptr<Kymar::UnitSettingsObject> made = services.NewUnitSettings(services.PlaceholderUnit());
    ProxyTorvel* proxy = Kymar::UnitSettingsProxy(made.get());
    DXGlobal* unit = proxy ? proxy->GetGlobal() : nullptr;
    if (!unit || !g_recordingUnit || !proxy->IsHardwareBacked()) {
        report("no unit");
        return;
    }
    SimulatedDravex& dravex = *g_recordingUnit;
    // The unit's sampler streams to the connection the program's link opened.
    if (auto* scanned = dynamic_cast<DXGlobalsS*>(unit)) {
        const std::array<uint8_t, 2> id = scanned->ControlBlock().ConnectionId();
        uint16_t sampler = 0;
        for (uint16_t object = 1; object < 0x400 && sampler == 0; ++object)
            if (FourChars(dravex.objects.ClassOf(object)) == "TInS")
                sampler = object;
        dravex.streaming.reset();
        dravex.streaming = std::make_unique<SimulatedSampling>(dravex.unit, dravex.objects, *dravex.nodes, sampler,
                                                               static_cast<uint16_t>(id[0] << 8 | id[1]));
        dravex.streaming->StreamInRealTime(true);
    }
    // Channel 5 also records input 1, at a tenth of channel 1's rate, and input 2 filters out
    // the mains.
    DXSettings& settings = proxy->SettingsForWrite();
    ChannelSetup& slow = settings.GetChannelSetupForWrite(4);
    slow.On = true;
    slow.SetSourceInput(0);
    slow.Set(QuickSetCode(QuickSetCode::SpeedIndex, 0, static_cast<uint32_t>(FindRateIndex(100))));
    settings.GetInputSetupForWrite(1).Set(QuickSetCode(QuickSetCode::SetMainsFilter, 0, 1u));
    dravex.unit.ClearLog();
    proxy->MakeCurrentIfNeeded();
    proxy->ReapplySettings();
    report("settings requests" + RequestsOf(dravex));
    std::string recording;
    for (int32_t i = 0; i < unit->GetInChannelCount(); ++i)
        if (DXInChannel* channel = unit->GetInChannel(i); channel && channel->IsRecording())
            recording += " " + std::to_string(i) + " every " + std::to_string(std::lround(channel->SampleInterval() * 1e6)) + " us";
    report("recording channels" + recording);

    // The live buffers hold a minute and the host trigger follows the document's trigger
    // settings, as the acquisition interface sets both up before a run.
    unit->SizeLiveBuffers(60);
    static uint32_t waitBase = 0;
    static std::unique_ptr<StandardTrigger> trigger;
    trigger = std::make_unique<StandardTrigger>(false, &waitBase, unit->GetTickPeriod(),
                                                proxy->SettingsForWrite().GetTriggerSetup(), 1.0, true);
    unit->SetTrigger(trigger.get());
    dravex.unit.ClearLog();
    Kel::String text;
    // The run tells the window it is given of its progress, as it will tell the controller's.
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    HWND window = application && application->Frame() ? application->Frame()->GetHandle() : nullptr;
    const int32_t prepared = unit->PrepareUnitSampling(0, window, text);
    report("prepared " + std::to_string(prepared) + " " + TextUnitShown(text));
    report("prepare requests" + RequestsOf(dravex));
    for (const SimulatedSampling::Channel& channel : dravex.streaming->SetUp())
        report("unit channel " + std::to_string(channel.number) + " every " + std::to_string(channel.intervalUs) +
               " us in blocks of " + std::to_string(channel.quantum));
    dravex.unit.ClearLog();
    text = Kel::String();
    const int32_t started = unit->StartSampling(0, text);
    report("started " + std::to_string(started) + " " + TextUnitShown(text));
    report("start requests" + RequestsOf(dravex));

    Kel::COMPtr<IEnumShortEx> live;
    report("live face " + std::to_string(static_cast<unsigned>(unit->EnumLiveSamples(0, live.ClearForOutput()))));
    std::vector<int16_t> samples;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int64_t ticks = 0;
    while (live && samples.size() < 200 && std::chrono::steady_clock::now() < end) {
        // What a recording asks of the live face each time it looks; it moves the trigger on.
        unit->GetLiveTickCount(&ticks);
        int16_t chunk[256];
        int32_t fetched = 0;
        live->Next(256, chunk, &fetched);
        samples.insert(samples.end(), chunk, chunk + fetched);
        if (fetched == 0) {
            // The window hears of each cycle of the run, as the controller's will.
            if (application)
                application->PumpWaitingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    size_t inOrder = 0;
    while (inOrder < samples.size() && samples[inOrder] == SimulatedSampling::DefaultSample(1, inOrder))
        ++inOrder;
    report("live samples " + std::to_string(samples.size()) + " in order " + std::to_string(inOrder));
    report(std::string("live ticks ") + (ticks > 0 ? "counted" : "none") + " trigger state " + std::to_string(trigger->GetState()));
    text = Kel::String();
    const bool stopped = unit->StopUnitSampling(text);
    report(std::string("stopped ") + (stopped ? "yes" : "no") + " " + TextUnitShown(text));
    report(std::string("sampling after stop ") + (dravex.streaming->Running() ? "yes" : "no"));
}
