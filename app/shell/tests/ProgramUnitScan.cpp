// A simulated unit the program's start-up scan finds on the USB transport, and what the
// running program then tells of its units: what the program test of the scan runs inside
// the program.
#include <functional>
#include <string>

#include "app/shell/AppCommands.h"
#include "app/shell/AppSeams.h"
#include "app/shell/KymarApp.h"
#include "app/shell/MDIFrame.h"
#include "app/shell/ProgramParts.h"
#include "app/shell/ShowConfigDlg.h"
#include "base/text/MemStreamBuf.h"
#include "hardware/driver/links/TVConnectionFactory.h"
#include "hardware/driver/scan/ScannedUnit.h"
#include "hardware/driver/scan/UnitScan.h"
#include "hardware/driver/testing/SimulatedDravex.h"
#include "platform/com/CodePage.h"

void PrepareSimulatedUsbUnit()
{
    // Made once in the child and kept to its end, as a unit on the bus is.
    static SimulatedDravex* dravex = new SimulatedDravex;
    UnregisterTransportMaker(Kel::String(u"SCSI")); // the machine's own links stay out of the test
    RegisterLoopbackTransport(Kel::String(u"USB"), dravex->unit, TVConnection::kUsbKind,
                              {Kel::String(u"\\\\?\\usb#vid_0eb8&pid_0002#SIM001#{5d1e}")});
    // The simulated unit's firmware needs no enabler files: the set-up is given its updater.
    SetUnitMaker([](std::unique_ptr<TVConnection> connection, const Kel::String& name,
                    TSplashWindow* splash) -> std::unique_ptr<DXGlobal> {
        DXGlobalsS::Startup startup;
        startup.updater = &dravex->Updater();
        return std::make_unique<ScannedUnit>(std::move(connection), name, splash, startup);
    });
}

namespace {

void ReportLines(const std::string& prefix, std::u16string_view text,
                 const std::function<void(const std::string&)>& report)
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

// The configuration report command of the main window, and the text of its unit section.
void ReportTheConfigurationReport(const std::function<void(const std::string&)>& report)
{
    auto* application = dynamic_cast<KymarApp*>(GetApplicationObject());
    KymarMDIFrame* frame = application ? application->Frame() : nullptr;
    if (!frame || !application->Commands())
        return;
    frame->SendMessage(WM_COMMAND, AppCommand::kCmConfigReport);
    application->PumpWaitingMessages();
    auto* dialog = dynamic_cast<ShowConfigDlg*>(application->Commands()->ConfigReport());
    if (!dialog) {
        report("no report dialog");
        return;
    }
    for (int i = 0; i < dialog->Tabs().GetCount(); ++i) {
        // The unit section, named by the product's unit.
        if (dialog->Tabs().GetItemText(i) != u"Dravex")
            continue;
        dialog->Tabs().SetSel(i);
        NMHDR change{dialog->Tabs().GetHandle(), static_cast<UINT_PTR>(kConfigTabs), TCN_SELCHANGE};
        dialog->SendMessage(WM_NOTIFY, kConfigTabs, reinterpret_cast<LPARAM>(&change));
        ReportLines("report line ", dialog->Text().GetText(), report);
    }
    dialog->Destroy(IDCANCEL);
    application->PumpWaitingMessages();
}

} // namespace

void ReportTheUnits(const std::function<void(const std::string&)>& report)
{
    ReportTheConfigurationReport(report);
    const ProgramParts& parts = GetProgramParts();
    report("units " + std::to_string(parts.unitCount ? parts.unitCount() : -1));
    UnitsAccess* units = GetUnitsAccess();
    if (!units)
        return;
    Kel::OStringStream text;
    const bool any = units->WriteUnitsReport(text, true);
    report(std::string("units report ") + (any ? "written" : "empty"));
    ReportLines("unit line ", text.str().View(), report);
}
