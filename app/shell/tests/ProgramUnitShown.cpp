// What the running program shows of the units its start-up scan finds, beyond the scan
// itself: a second unit on the SCSI transport, the front ends in the configuration report.
// The child's side of the program tests; only the devices are simulated.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/AppCommands.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ShowConfigDlg.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/BootFirmware.h"
#include "hardware/driver/testing/EnablerImageWriter.h"
#include "hardware/driver/testing/LoopbackConnection.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/testing/FakeScsiPorts.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "hardware/unit/DXGlobal.h"
#include "platform/com/CodePage.h"
#include "platform/device/scsi/ScsiPorts.h"
#include "platform/kernel/ModulePath.h"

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
