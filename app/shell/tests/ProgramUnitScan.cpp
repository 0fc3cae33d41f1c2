// A simulated unit the program's start-up scan finds on the USB transport, and what the
// running program then tells of its units: what the program test of the scan runs inside
// the program.
#include <functional>
#include <string>

#include "app/shell/AppSeams.h"
#include "app/shell/ProgramParts.h"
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

void ReportTheUnits(const std::function<void(const std::string&)>& report)
{
    const ProgramParts& parts = GetProgramParts();
    report("units " + std::to_string(parts.unitCount ? parts.unitCount() : -1));
    UnitsAccess* units = GetUnitsAccess();
    if (!units)
        return;
    Kel::OStringStream text;
    const bool any = units->WriteUnitsReport(text, true);
    report(std::string("units report ") + (any ? "written" : "empty"));
    std::string line;
    for (const char16_t ch : text.str().View()) {
        if (ch == u'\r')
            continue;
        if (ch != u'\n') {
            line += ch < 0x80 ? static_cast<char>(ch) : '?';
            continue;
        }
        report("unit line " + line);
        line.clear();
    }
}
