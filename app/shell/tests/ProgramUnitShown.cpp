// What the running program shows of the units its start-up scan finds, beyond the scan
// itself: a second unit on the SCSI transport, the front ends in the configuration report.
// The child's side of the program tests; only the devices are simulated.
#include <functional>
#include <string>

#include "app/shell/AppCommands.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ShowConfigDlg.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/links/scsi/SCSIAccessLayer.h"
#include "hardware/driver/links/scsi/SCSIConnection.h"
#include "hardware/driver/testing/FakeScsiPorts.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "hardware/driver/testing/SimulatedIicChain.h"
#include "platform/device/scsi/ScsiPorts.h"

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
